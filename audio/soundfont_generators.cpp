/*
 * Turns a font's generators and modulators into the values one voice plays with. generator_info
 * gives each generator number its default, range and the levels at which it may be set, and
 * default_modulators are added ahead of the zones' own. voice_generators_t::setup sums the
 * instrument and preset generators into base. It then has modulator_list_t::build collect the
 * modulators of the defaults, the instrument zones and the preset zones into one list ordered for
 * links, which evaluate turns into per-generator modulation from a controller snapshot. The unit
 * conversions and the curved source mappings read tables that init_tables fills once, so it must
 * run before any of them is used.
 */
#include "audio/soundfont_generators.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace qel::soundfont {

namespace {

using L = generator_level_t;

// 8.175799 x 2^(i/1200), the fraction of an octave that absolute_cents_to_hz scales by
// octave_table; it holds zeros until init_tables runs.
float cents_table[1200];
// 10^(i/200), which centibels_to_amplitude scales by decade_table.
float centibel_table[200];
// Indexed 0..128, with entry 0 fixed at 0 and entry 128 at 1; every curved source mapping reads
// it.
float convex_table[129];

// 2^(n-50) for n = 0..99.
const std::array<float, 100> octave_table = [] {
    std::array<float, 100> t{};
    for (int n = 0; n < 100; ++n)
        t[size_t(n)] = std::ldexp(1.0f, n - 50);
    return t;
}();
// 10^(n-15) for n = 0..19.
constexpr float decade_table[20] = {1e-15f, 1e-14f, 1e-13f, 1e-12f, 1e-11f, 1e-10f, 1e-9f, 1e-8f, 1e-7f, 1e-6f,
                                    1e-5f,  1e-4f,  1e-3f,  1e-2f,  1e-1f,  1e0f,   1e1f, 1e2f, 1e3f, 1e4f};

// Guards the single fill of the three tables above, so concurrent first callers fill them only
// once.
std::once_flag tables_filled;

// The index into the convex table for a value scaled to 0..128.
int convex_index(float x) {
    // Rounds half up by adding 0.5 and truncating. For example, 3.4 gives 3, 127.6 gives 128 and
    // -0.3 gives 0, so no index ever leaves 0..128.
    const float rounded = x + 0.5f;
    if (!(rounded > 0)) return 0; // also catches NaN
    if (rounded >= 128) return 128;
    return int(rounded);
}

// A controller's value from the snapshot: the pitch wheel, its sensitivity and
// MIDI controllers 0..31 take their low part from the index 32 above.
float controller_value(const controller_snapshot_t& snapshot, uint16_t source) {
    // Only the low byte selects the entry, so curve bits in the source are ignored here. For
    // example, index 129 with snapshot[129] = 10 and snapshot[161] = 64 gives 10.5.
    const unsigned index = source & 0xFF;
    float value = snapshot[index];
    if (index == 14 || index == 16 || (index >= 128 && index <= 159))
        value += float(snapshot[(index + 32) & 0xFF]) / 128.0f;
    return value;
}

// The amount is left out, so an entry that replaces another may differ only in its amount.
bool same_kind(const modulator_t& a, const modulator_t& b) {
    return a.source == b.source && a.destination == b.destination && a.amount_source == b.amount_source &&
           a.transform == b.transform;
}

} // namespace

// Each row holds a name, a default, a minimum, a maximum and a level, and the row's position is
// the generator number. Rows with level none never get a base value in setup, and rows whose range
// is 0..0 always come out of clamped as 0.
const generator_info_t generator_info[generator_count] = {
    {"startAddrsOffset", 0, -32768, 32767, L::instrument},
    {"endAddrsOffset", 0, -32768, 32767, L::instrument},
    {"startloopAddrsOffset", 0, -32768, 32767, L::instrument},
    {"endloopAddrsOffset", 0, -32768, 32767, L::instrument},
    {"startAddrsCoarseOffset", 0, -32768, 32767, L::instrument},
    {"modLfoToPitch", 0, -12000, 12000, L::both},
    {"vibLfoToPitch", 0, -12000, 12000, L::both},
    {"modEnvToPitch", 0, -12000, 12000, L::both},
    {"initialFilterFc", 13500, 1500, 13500, L::both},
    {"initialFilterQ", 0, 0, 960, L::both},
    {"modLfoToFilterFc", 0, -12000, 12000, L::both},
    {"modEnvToFilterFc", 0, -12000, 12000, L::both},
    {"endAddrsCoarseOffset", 0, -32768, 32767, L::instrument},
    {"modLfoToVolume", 0, -960, 960, L::both},
    {"unused1", 0, 0, 0, L::none},
    {"chorusEffectsSend", 0, 0, 1000, L::both},
    {"reverbEffectsSend", 0, 0, 1000, L::both},
    {"pan", 0, -500, 500, L::both},
    {"unused2", 0, 0, 0, L::none},
    {"unused3", 0, 0, 0, L::none},
    {"unused4", 0, 0, 0, L::none},
    {"delayModLFO", -12000, -12000, 5000, L::both},
    {"freqModLFO", 0, -16000, 4500, L::both},
    {"delayVibLFO", -12000, -12000, 5000, L::both},
    {"freqVibLFO", 0, -16000, 4500, L::both},
    {"delayModEnv", -12000, -12000, 5000, L::both},
    {"attackModEnv", -12000, -12000, 8000, L::both},
    {"holdModEnv", -12000, -12000, 5000, L::both},
    {"decayModEnv", -12000, -12000, 8000, L::both},
    {"sustainModEnv", 0, 0, 1000, L::both},
    {"releaseModEnv", -12000, -12000, 8000, L::both},
    {"keynumToModEnvHold", 0, -1200, 1200, L::both},
    {"keynumToModEnvDecay", 0, -1200, 1200, L::both},
    {"delayVolEnv", -12000, -12000, 5000, L::both},
    {"attackVolEnv", -12000, -12000, 8000, L::both},
    {"holdVolEnv", -12000, -12000, 5000, L::both},
    {"decayVolEnv", -12000, -12000, 8000, L::both},
    {"sustainVolEnv", 0, 0, 1440, L::both},
    {"releaseVolEnv", -12000, -12000, 8000, L::both},
    {"keynumToVolEnvHold", 0, -1200, 1200, L::both},
    {"keynumToVolEnvDecay", 0, -1200, 1200, L::both},
    {"instrument", 0, 0, 0, L::none},
    {"reserved1", 0, 0, 0, L::none},
    {"keyRange", 0, 0, 0, L::none},
    {"velRange", 0, 0, 0, L::none},
    {"startloopAddrsCoarseOffset", 0, -32768, 32767, L::instrument},
    {"keynum", -1, -1, 127, L::instrument},
    {"velocity", -1, -1, 127, L::instrument},
    {"initialAttenuation", 0, 0, 1440, L::both},
    {"reserved2", 0, 0, 0, L::none},
    {"endLoopAddrsCoarseOffset", 0, -32768, 32767, L::instrument},
    {"coarseTune", 0, -120, 120, L::both},
    {"fineTune", 0, -12700, 12700, L::both},
    {"sampleID", 0, 0, 0, L::none},
    {"sampleModes", 0, 0, 7, L::instrument},
    {"reserved3", 0, 0, 0, L::none},
    {"scaleTuning", 100, 0, 1200, L::both},
    {"exclusiveClass", 0, 0, 127, L::instrument},
    {"overridingRootKey", -1, -1, 127, L::instrument},
    {"pitch", 0, 0, 12700, L::both},
};

// Source, destination, amount, amount source, transform. An amount source of
// 0 reads the always-full controller 0.
const modulator_t default_modulators[default_modulator_count] = {
    {0x0502, gen_initial_attenuation, 960, 0, 0}, // velocity, concave, negative
    {0x000D, 6, 50, 0, 0},                        // channel pressure to vibrato depth
    {0x0081, 6, 50, 0, 0},                        // modulation wheel to vibrato depth
    {0x0587, gen_initial_attenuation, 960, 0, 0}, // volume, concave, negative
    {0x028A, gen_pan, 1000, 0, 0},                // pan, bipolar
    {0x058B, gen_initial_attenuation, 960, 0, 0}, // expression, concave, negative
    {0x00DB, 16, 200, 0, 0},                      // controller 91 to reverb send
    {0x00DD, 15, 200, 0, 0},                      // controller 93 to chorus send
    {0x020E, gen_fine_tune, 12700, 0x0010, 0},    // pitch wheel scaled by its sensitivity
};

// Entry 0 is set apart because log10(0) has no finite value. For example, entry 64 is 1 + (5/24) x
// log10(0.25), about 0.875, and entry 1 is about 0.122.
void init_tables() {
    std::call_once(tables_filled, [] {
        for (int i = 0; i < 1200; ++i)
            cents_table[i] = float(8.175799 * std::pow(2.0, i / 1200.0));
        for (int i = 0; i < 200; ++i)
            centibel_table[i] = float(std::pow(10.0, i / 200.0));
        convex_table[0] = 0;
        for (int i = 1; i < 128; ++i)
            convex_table[i] = float(1.0 + (5.0 / 24.0) * std::log10(double(i) * i / 16384.0));
        convex_table[128] = 1;
    });
}

// The clamp and the shift give 0..119999, split into a position within the octave (c % 1200) and
// an octave index 0..99. For example, 6900 cents gives c = 66900, cents_table[900] of about 13.75,
// and octave_table[55] = 32, so about 440 Hz.
float absolute_cents_to_hz(int32_t cents) {
    const int32_t c = std::clamp<int32_t>(cents, -60000, 59999) + 60000;
    return cents_table[c % 1200] * octave_table[size_t(c / 1200)];
}

float timecents_to_seconds(int32_t timecents) {
    // Shares the clamp of absolute_cents_to_hz. For example, 0 timecents gives 8.175799 x
    // 0.122312196, which is about 1.
    return absolute_cents_to_hz(timecents) * 0.122312196f;
}

float centibels_to_amplitude(int32_t centibels) {
    // The clamp and the shift give 0..3999, split as in the cents conversion. For example, 0 gives
    // g = 3000 and 1 x 10^0 = 1, and -200 gives decade_table[14] = 0.1.
    const int32_t g = std::clamp<int32_t>(centibels, -3000, 999) + 3000;
    return centibel_table[g % 200] * decade_table[g / 200];
}

float convex_bipolar(float x) {
    // Scales the magnitude of x in -1..1 to a table index and mirrors the sign. For example, 0.5
    // gives convex_table[64], about 0.875, and -0.5 gives about -0.875.
    return x >= 0 ? convex_table[convex_index(128 * x)] : -convex_table[convex_index(-128 * x)];
}

float concave_bipolar(float x) {
    // Reflects the table about both axes. For example, 0.5 gives 1 - convex_table[64], about
    // 0.125, 0 gives 0 and 1 gives 1.
    return x >= 0 ? 1 - convex_table[convex_index(128 * (1 - x))] : convex_table[convex_index(128 * (x + 1))] - 1;
}

float map_source(uint16_t source, float c) {
    // Bits 8..11 of the source pick the curve. Types 0..3 are linear, 4..11 read the table, and
    // 12..15 switch at c = 64; the default case covers type 15. For example, type 0 with c = 64
    // gives 0.5, type 2 gives 0, and type 4 with c = 127 gives 1 - convex_table[1].
    switch ((source >> 8) & 15) {
    case 0: return c / 128;
    case 1: return (127 - c) / 128;
    case 2: return (c - 64) / 64;
    case 3: return (63 - c) / 64;
    case 4: return 1 - convex_table[convex_index(128 - c)];
    case 5: return 1 - convex_table[convex_index(c + 1)];
    case 6: return concave_bipolar((c - 64) / 64);
    case 7: return concave_bipolar((63 - c) / 64);
    case 8: return convex_table[convex_index(c)];
    case 9: return convex_table[convex_index(127 - c)];
    case 10: return convex_bipolar((c - 64) / 64);
    case 11: return convex_bipolar((63 - c) / 64);
    case 12: return c >= 64 ? 1.0f : 0.0f;
    case 13: return c >= 64 ? 0.0f : 1.0f;
    case 14: return c >= 64 ? 1.0f : -1.0f;
    default: return c >= 64 ? -1.0f : 1.0f;
    }
}

// --- Modulator list ----------------------------------------------------------

uint16_t modulator_list_t::slot(int32_t id) {
    // A linear search by id; an unseen id gets a new slot whose value starts at 0. Modulators
    // aimed at the same generator number therefore share one slot and sum into it.
    for (size_t i = 0; i < slots.size(); ++i)
        if (slots[i].id == id) return uint16_t(i);
    slots.push_back({id, 0});
    return uint16_t(slots.size() - 1);
}

void modulator_list_t::add_zone(const modulator_t* modulators, uint32_t count, uint32_t tag) {
    for (uint32_t j = 0; j < count; ++j) {
        const modulator_t& m = modulators[j];
        // Records marked by the reader add nothing, not even a slot.
        if (m.source == modulator_t::rejected_source) continue;
        entry_t entry;
        entry.tag = tag;
        entry.modulator = &m;
        // A source whose low byte is 127 takes its value from the slot with id tag + j. A
        // destination with bit 15 set uses id (tag & 0xFF0000) | (destination & 0x7FFF), and the
        // two meet in one slot when their ids are equal.
        if ((m.source & 0xFF) == 127) entry.link_slot = slot(int32_t(tag + j));
        const int32_t destination =
            (m.destination & 0x8000) ? int32_t((tag & 0xFF0000) | (m.destination & 0x7FFF)) : int32_t(m.destination);
        entry.destination_slot = slot(destination);
        // A zone's modulator replaces an identical one of its own level; the
        // preset level adds to the instrument level.
        auto same = std::find_if(entries.begin(), entries.end(), [&](const entry_t& e) {
            // Entries match only when their tags agree above bit 20. A replacement keeps the
            // earlier entry's place in the list, and a match at a different level is appended, so
            // both entries sum.
            return (e.tag >> 20) == (tag >> 20) && same_kind(*e.modulator, m);
        });
        if (same != entries.end())
            *same = entry;
        else
            entries.push_back(entry);
    }
}

void modulator_list_t::build(const soundfont_t& font, const header_t& instrument, const bag_t& instrument_zone,
                             const header_t& preset, const bag_t& preset_zone) {
    // Starts each note with an empty list. The adding order of defaults, instrument global,
    // instrument zone, preset global and preset zone lets a later entry of the same level replace
    // an earlier one.
    entries.clear();
    slots.clear();
    add_zone(default_modulators, default_modulator_count, tag_defaults);
    auto zone_modulators = [](const section_t& section, const bag_t& zone) {
        // Relies on the reader's fix-up keeping first_modulator plus modulator_count inside the
        // table.
        return section.modulators.data() + zone.first_modulator;
    };
    if (instrument.has_global_zone) {
        // A header's global zone is its first zone.
        const bag_t& global = font.instruments.zones[instrument.first_zone];
        add_zone(zone_modulators(font.instruments, global), global.modulator_count, tag_instrument_global);
    }
    add_zone(zone_modulators(font.instruments, instrument_zone), instrument_zone.modulator_count, tag_instrument_zone);
    if (preset.has_global_zone) {
        const bag_t& global = font.presets.zones[preset.first_zone];
        add_zone(zone_modulators(font.presets, global), global.modulator_count, tag_preset_global);
    }
    add_zone(zone_modulators(font.presets, preset_zone), preset_zone.modulator_count, tag_preset_zone);
    // Ordering has to wait until all entries are in, because a feeder can come from any later
    // zone.
    order();
}

// Puts every modulator that feeds a link before the modulator reading it and
// otherwise keeps the list order. The reader refuses cyclic links when it
// loads a font; the in-progress mark still ends the walk should a cycle reach
// this point, so ordering always finishes.
void modulator_list_t::order() {
    // Depth first: before an entry is placed, every entry whose destination slot is its link slot
    // is placed. For example, [A reading slot 5, B writing slot 5] becomes [B, A].
    const size_t n = entries.size();
    std::vector<uint8_t> state(n, 0); // 0 new, 1 in progress, 2 placed
    std::vector<entry_t> ordered;
    ordered.reserve(n);
    auto place = [&](auto&& self, size_t e) -> void {
        if (state[e] != 0) return;
        state[e] = 1;
        if (entries[e].link_slot != no_link)
            for (size_t f = 0; f < n; ++f)
                if (f != e && entries[f].destination_slot == entries[e].link_slot) self(self, f);
        state[e] = 2;
        ordered.push_back(entries[e]);
    };
    for (size_t e = 0; e < n; ++e)
        place(place, e);
    entries = std::move(ordered);
}

// Every slot restarts at 0 for each evaluation. Thanks to the order, a link reader sees the
// finished sum of its feeders as its controller value c.
void modulator_list_t::evaluate(const controller_snapshot_t& snapshot, int16_t (&modulation)[generator_count]) {
    for (slot_t& s : slots)
        s.value = 0;
    for (const entry_t& entry : entries) {
        const modulator_t& m = *entry.modulator;
        const float c = entry.link_slot != no_link ? slots[entry.link_slot].value : controller_value(snapshot, m.source);
        const float p = map_source(m.source, c);
        const float q = map_source(m.amount_source, controller_value(snapshot, m.amount_source));
        float out = float(m.amount) * p * q;
        // Transform 2 takes the absolute value; any other transform leaves the output unchanged.
        if (m.transform == 2) out = std::fabs(out);
        slot_t& destination = slots[entry.destination_slot];
        destination.value += out;
        // The running sum is written after each addition, so the last write holds the slot's
        // total, and link slots whose ids are outside the generator numbers are never written.
        // Generators that no modulator reaches keep the 0 that setup stored.
        if (destination.id >= 0 && destination.id < generator_count)
            modulation[destination.id] = int16_t(std::clamp(destination.value, -32768.0f, 32767.0f));
    }
}

// --- Voice generators ----------------------------------------------------------

bool voice_generators_t::setup(const soundfont_t& font, const header_t& preset_header, const zone_match_t& match,
                               const controller_snapshot_t& snapshot) {
    preset = &preset_header;
    preset_zone = match.preset_zone;
    instrument = match.instrument;
    instrument_zone = match.instrument_zone;
    sample = match.sample;
    // Every pointer in match is dereferenced here, so none may be null.
    modulators.build(font, *instrument, *instrument_zone, *preset, *preset_zone);

    for (int i = 0; i < generator_count; ++i) {
        const generator_info_t& info = generator_info[i];
        int32_t value = 0;
        if (info.level != generator_level_t::none) {
            const generator_t* g = font.instruments.find_generator(*instrument, *instrument_zone, uint16_t(i));
            // The instrument amount, whether from the zone or its global zone, replaces the
            // default, while a preset amount is added to it.
            value = g ? g->amount : info.default_value;
            if (info.level == generator_level_t::both)
                if (const generator_t* p = font.presets.find_generator(*preset, *preset_zone, uint16_t(i)))
                    value += p->amount;
            // The file's attenuation counts at 0.4 of its value.
            if (i == gen_initial_attenuation) value = value * 2 / 5;
        }
        // Two legal 16-bit amounts can sum past 16 bits: saturate, never wrap.
        base[i] = int16_t(std::clamp<int32_t>(value, -32768, 32767));
        modulation[i] = 0;
        parameter_offset[i] = 0;
    }
    // The key's distance from 60, read from the snapshot.
    key_offset = int16_t(snapshot[snapshot_key] - 60);
    // The key's pitch in cents, scaled about key 60.
    const int32_t scale = std::clamp(effective(gen_scale_tuning), 0, 1200);
    // For example, key 72 with scale 100 gives 12 x 100 + 6000 = 7200, and key 48 with scale 50
    // gives 5400. Key offsets up to 67 times 1200 would pass 16 bits, hence the clamp.
    base[gen_pitch] = int16_t(std::clamp<int32_t>(key_offset * scale + 6000, -32768, 32767));
    // Runs after base is complete and modulation has been zeroed, since evaluate writes only the
    // generators its slots reach.
    modulators.evaluate(snapshot, modulation);
    return true;
}

int32_t voice_generators_t::clamped(int number) const {
    const generator_info_t& info = generator_info[number];
    // For example, initialFilterFc is held to 1500..13500, and the key and velocity overrides to
    // -1..127.
    return std::clamp(effective(number), info.minimum, info.maximum);
}

} // namespace qel::soundfont
