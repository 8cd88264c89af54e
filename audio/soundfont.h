// SoundFont 2 banks: the reader of the RIFF "sfbk" file and the lookups the
// synthesiser makes at note-on.
//
// A font is parsed in place from a buffer holding the whole file: the INFO
// texts are copied, the nine tables of the "pdta" list are read into vectors,
// and the sample data stay views into the caller's bytes, which must outlive
// the font. The tables are validated while they are read and fixed up
// afterwards so that every zone, generator and modulator index the
// synthesiser follows lies inside its table; instrument and sample indices
// are tested where the zone lookup uses them.
//
// This part depends on nothing but the foundation library, so that the
// fuzzer can compile it alone.
#pragma once

#include <cstdint>
#include <vector>

#include "qel/exception.h"
#include "qel/safe_buffer.h"
#include "qel/string.h"

namespace qel::soundfont {

// A file that is not a usable SoundFont. Every failure of the parse is one.
class soundfont_parse_error_t : public qel::string_exception_t {
public:
    using string_exception_t::string_exception_t;
};

// Generator numbers the reader and the zone lookup use.
inline constexpr uint16_t gen_instrument = 41;
inline constexpr uint16_t gen_key_range = 43;
inline constexpr uint16_t gen_velocity_range = 44;
inline constexpr uint16_t gen_sample_id = 53;
inline constexpr uint16_t gen_sample_modes = 54;

// A preset ("phdr") or an instrument ("inst").
struct header_t {
    qel::string_t name;           // the 20-byte name up to its first NUL
    bool is_preset = false;       // true for presets
    bool has_global_zone = false; // the first zone holds the defaults of the others
    uint16_t preset_number = 0;   // MIDI program; 0 for instruments
    uint16_t bank = 0;            // 0 for instruments
    uint16_t first_zone = 0;
    uint16_t zone_count = 0;
};

// A zone ("pbag"/"ibag"): its runs of generators and modulators.
struct bag_t {
    uint16_t first_generator = 0;
    uint16_t generator_count = 0;
    uint16_t first_modulator = 0;
    uint16_t modulator_count = 0;
};

// For the key and velocity ranges the amount's low byte is the lower bound
// and its high byte the upper bound. Operators are compared by their low 8 bits.
struct generator_t {
    uint16_t op = 0;
    int16_t amount = 0;
};

// A modulator as in the file, except that a record with an unusable source or
// amount source has its source set to `rejected_source` and is never applied.
struct modulator_t {
    static constexpr uint16_t rejected_source = 0xFFFF;
    uint16_t source = 0;
    uint16_t destination = 0;
    int16_t amount = 0;
    uint16_t amount_source = 0;
    uint16_t transform = 0;
};

struct sample_header_t {
    qel::string_t name;
    uint32_t start = 0; // sample indices into the 16-bit sample data
    uint32_t end = 0;
    uint32_t loop_start = 0;
    uint32_t loop_end = 0;
    uint32_t sample_rate = 0;  // Hz
    uint8_t recorded_key = 0;  // MIDI key at which the sample sounds at its own rate
    int8_t pitch_correction = 0; // cents
    uint16_t sample_link = 0;
    uint16_t sample_type = 0;
};

// The presets' or the instruments' four tables, without terminal records.
struct section_t {
    std::vector<header_t> headers;
    std::vector<bag_t> zones;
    std::vector<generator_t> generators;
    std::vector<modulator_t> modulators;

    // The first generator `number` of `zone`, failing that of the header's
    // global zone when it has one; null when neither has it. `header` and
    // `zone` belong to this section.
    const generator_t* find_generator(const header_t& header, const bag_t& zone, uint16_t number) const;
};

// One zone that sounds for a note: pointers into the font's tables.
struct zone_match_t {
    const bag_t* preset_zone = nullptr;
    const header_t* instrument = nullptr;
    const bag_t* instrument_zone = nullptr;
    const sample_header_t* sample = nullptr;
};

// Where a zone plays its sample: the sample header's points moved by the
// zone's address offsets (fine offset + coarse offset x 32768), each summed in
// 32 bits and taken as unsigned.
struct sample_addresses_t {
    uint32_t start = 0, end = 0, loop_start = 0, loop_end = 0;
};
sample_addresses_t sample_addresses(const sample_header_t& sample, int32_t start_offset, int32_t end_offset,
                                    int32_t loop_start_offset, int32_t loop_end_offset);

// A byte range of the caller's buffer.
struct byte_view_t {
    const uint8_t* data = nullptr;
    uint64_t size = 0;
};

class soundfont_t {
public:
    // The whole file is held in memory and parsed on the thread that builds
    // the machine; larger files are refused before anything is read.
    static constexpr uint64_t max_file_size = 256ull * 1024 * 1024;
    // The most zones one note can sound.
    static constexpr int max_zone_matches = 16;

    // Parses a whole file (little-endian view). Throws soundfont_parse_error_t;
    // a bounds error anywhere in the parse becomes "Read past end of buffer".
    explicit soundfont_t(const safe_buffer_t& file);

    // The zones of `preset` that sound for `key` and `velocity` (0..127), at
    // most 16, in file order. A matching instrument zone whose sample index
    // lies outside the sample table silences the whole note: the result is 0.
    int find_zones(zone_match_t (&out)[max_zone_matches], const header_t& preset, int key, int velocity) const;

    // Number of 16-bit samples in the sample data.
    uint64_t sample_count() const { return sample_data.size / 2; }

    uint16_t version_major = 0, version_minor = 0; // "ifil"
    qel::string_t sound_engine;                    // "isng"
    qel::string_t bank_name;                       // "INAM"
    qel::string_t rom_name;                        // "irom"
    uint16_t rom_version_major = 0, rom_version_minor = 0; // "iver"
    qel::string_t creation_date;                   // "ICRD"
    qel::string_t engineers;                       // "IENG"
    qel::string_t product;                         // "IPRD"
    qel::string_t rights;                          // "ICOP"
    qel::string_t comments;                        // "ICMT"
    qel::string_t tool;                            // "ISFT"
    byte_view_t sample_data;                       // "smpl": signed 16-bit samples
    byte_view_t sample_data_24;                    // "sm24": low bytes of 24-bit samples
    section_t presets;
    section_t instruments;
    std::vector<sample_header_t> samples;
    // What the parse refused without failing (a modulator dropped from a
    // cycle of links, an instrument zone whose loop has no length), one
    // message each, for the caller to log.
    std::vector<qel::string_t> warnings;

private:
    void parse(const safe_buffer_t& file);
    void read_info(const safe_buffer_t& list);
    void read_sdta(const safe_buffer_t& list);
    void read_pdta(const safe_buffer_t& list);
};

// Whether a modulator source operator names a curve type and a controller the
// synthesiser knows (a link counts as known).
bool is_valid_source(uint16_t source);

} // namespace qel::soundfont
