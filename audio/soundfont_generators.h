// SoundFont generators and modulators: how one zone match becomes the 60
// generator values of a voice at note-on, the voice's list of modulators
// (nine defaults plus the modulators of the four zones involved) and its
// evaluation against the voice's controller snapshot; and the conversion
// tables every part of the synthesiser uses (absolute cents to hertz,
// timecents to seconds, centibels to amplitude, the convex curve).
//
// Nothing here runs per sample: setup once per voice per note-on, evaluation
// once per controller change, and table lookups in place of every power,
// logarithm and exponential.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "audio/soundfont.h"

namespace qel::soundfont {

inline constexpr int generator_count = 60;

// Generator numbers used outside the tables.
enum generator_number_t : uint16_t {
    gen_pan = 17,
    gen_initial_attenuation = 48,
    gen_fine_tune = 52,
    gen_scale_tuning = 56,
    gen_pitch = 59,
};

// Where a generator's value comes from: never a zone, the instrument level
// only, or the instrument value (or the default) plus the preset value.
enum class generator_level_t : uint8_t { none, instrument, both };

struct generator_info_t {
    const char* name;
    int16_t default_value;
    int32_t minimum, maximum; // the effective value is clamped to these where used
    generator_level_t level;
};
extern const generator_info_t generator_info[generator_count];

// The controller snapshot of a voice: 0..127 the general controllers of the
// SoundFont model (0 always reads 128, 2 velocity, 3 key, 10 polyphonic
// pressure, 13 channel pressure, 14 pitch wheel high 7 bits, 16 wheel
// sensitivity, 46 wheel low 7 bits, 48 sensitivity fraction), 128..255 MIDI
// controllers 0..127.
using controller_snapshot_t = std::array<uint8_t, 256>;
inline constexpr int snapshot_velocity = 2;
inline constexpr int snapshot_key = 3;

// Level tags of the modulator list: the tag shifted right by 20 is the level.
inline constexpr uint32_t tag_defaults = 0x100000;
inline constexpr uint32_t tag_instrument_global = 0x110000;
inline constexpr uint32_t tag_instrument_zone = 0x120000;
inline constexpr uint32_t tag_preset_global = 0x200000;
inline constexpr uint32_t tag_preset_zone = 0x210000;

inline constexpr int default_modulator_count = 9;
extern const modulator_t default_modulators[default_modulator_count];

class modulator_list_t {
public:
    static constexpr uint16_t no_link = 0xFFFF;

    struct entry_t {
        uint32_t tag = 0;
        uint16_t destination_slot = 0;
        uint16_t link_slot = no_link; // the slot the source reads when it is a link
        const modulator_t* modulator = nullptr;
    };
    // Ids below 60 are generator numbers; others are links (tag + index).
    struct slot_t {
        int32_t id = 0;
        float value = 0;
    };

    // Builds the list for one zone match (either global zone is used when its
    // header has one) and orders it so that every modulator feeding a link is
    // evaluated before the modulator reading that link.
    void build(const soundfont_t& font, const header_t& instrument, const bag_t& instrument_zone,
               const header_t& preset, const bag_t& preset_zone);
    // Evaluates the list against the snapshot and writes each targeted
    // generator's modulation.
    void evaluate(const controller_snapshot_t& snapshot, int16_t (&modulation)[generator_count]);

    std::vector<entry_t> entries;
    std::vector<slot_t> slots;

private:
    uint16_t slot(int32_t id);
    void add_zone(const modulator_t* modulators, uint32_t count, uint32_t tag);
    void order();
};

// The zone-derived part of a voice.
struct voice_generators_t {
    const header_t* preset = nullptr;
    const bag_t* preset_zone = nullptr;
    const header_t* instrument = nullptr;
    const bag_t* instrument_zone = nullptr;
    const sample_header_t* sample = nullptr;
    int16_t key_offset = 0; // key at note-on less 60
    int16_t base[generator_count] = {};
    int16_t modulation[generator_count] = {};
    int16_t parameter_offset[generator_count] = {};
    modulator_list_t modulators;

    // Resolves the generators of the match, builds and evaluates the
    // modulators. Returns true.
    bool setup(const soundfont_t& font, const header_t& preset, const zone_match_t& match,
               const controller_snapshot_t& snapshot);

    // base + modulation + parameter offset, not yet clamped.
    int32_t effective(int number) const {
        return int32_t(base[number]) + modulation[number] + parameter_offset[number];
    }
    // The effective value clamped to the generator's range.
    int32_t clamped(int number) const;
};

// --- Conversions -----------------------------------------------------------

// Fills the computed tables the first time it is called; later calls do nothing.
void init_tables();

// 8.175799 x 2^(c/1200). The tables cover -60000..59999 cents; values outside
// are clamped to that span, so extreme but legal sums (a key-scaled hold or
// decay, a stack of modulators) never read outside the tables.
float absolute_cents_to_hz(int32_t cents);
// 2^(t/1200), over the same clamped span.
float timecents_to_seconds(int32_t timecents);
// 10^(g/200) for g clamped to -3000..999 (negative is quieter).
float centibels_to_amplitude(int32_t centibels);
// The convex curve at x (-1..1), mirrored for negative x; and its concave twin.
float convex_bipolar(float x);
float concave_bipolar(float x);
// A value 0..128 (any value for a link) through a source operator's curve,
// polarity and direction.
float map_source(uint16_t source, float value);

} // namespace qel::soundfont
