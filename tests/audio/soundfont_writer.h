// A small writer of SoundFont 2 files for the tests: RIFF chunks and lists,
// the nine "pdta" tables from plain records, and a whole "sfbk" file with
// each part replaceable, so that every parse error can be made on purpose.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "audio/soundfont.h"
#include "qel/safe_buffer.h"

namespace soundfont_test {

using bytes_t = std::vector<uint8_t>;

inline void put_u16(bytes_t& out, uint32_t value) {
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}
inline void put_u32(bytes_t& out, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}
inline void put_id(bytes_t& out, const char* id) {
    out.insert(out.end(), id, id + 4);
}
// A fixed 20-byte name, NUL-padded.
inline void put_name(bytes_t& out, const std::string& name) {
    for (size_t i = 0; i < 20; ++i)
        out.push_back(i < name.size() ? uint8_t(name[i]) : 0);
}
inline void append(bytes_t& out, const bytes_t& more) {
    out.insert(out.end(), more.begin(), more.end());
}

// One chunk: identifier, length, data, and no pad byte.
inline bytes_t chunk(const char* id, const bytes_t& data) {
    bytes_t out;
    put_id(out, id);
    put_u32(out, uint32_t(data.size()));
    append(out, data);
    return out;
}
inline bytes_t text_chunk(const char* id, const std::string& text) {
    bytes_t data(text.begin(), text.end());
    data.push_back(0);
    return chunk(id, data);
}
// A "LIST" chunk of the given type holding the given chunks.
inline bytes_t list(const char* type, const std::vector<bytes_t>& chunks) {
    bytes_t data;
    put_id(data, type);
    for (const bytes_t& c : chunks)
        append(data, c);
    return chunk("LIST", data);
}
// The whole file: "RIFF", length, form type, then the chunks.
inline bytes_t riff(const std::vector<bytes_t>& chunks, const char* form = "sfbk") {
    bytes_t data;
    put_id(data, form);
    for (const bytes_t& c : chunks)
        append(data, c);
    bytes_t out;
    put_id(out, "RIFF");
    put_u32(out, uint32_t(data.size()));
    append(out, data);
    return out;
}

// The General MIDI font of Debian's timgm6mb-soundfont package (GPL-2), or
// null when it is not installed: the tests that read a real font skip then.
inline const char* installed_general_midi_font() {
    const char* path = "/usr/share/sounds/sf2/TimGM6mb.sf2";
    return std::filesystem::exists(path) ? path : nullptr;
}

// A font read whole and parsed. Its sample data are views into `bytes`, so
// the two live together.
struct loaded_font_t {
    explicit loaded_font_t(const char* path) : bytes(read(path)), font(bytes) {}
    qel::file_buffer_t bytes;
    const qel::soundfont::soundfont_t font;

private:
    static qel::file_buffer_t read(const char* path) {
        qel::file_buffer_t file;
        file.load(path);
        return file;
    }
};

// The installed General MIDI font above, parsed; null when it is not
// installed (the test then skips itself).
inline std::unique_ptr<const loaded_font_t> load_installed_general_midi_font() {
    const char* path = installed_general_midi_font();
    return path ? std::make_unique<const loaded_font_t>(path) : nullptr;
}

// --- Records of the tables (the terminal record is written like any other) --

struct preset_rec_t {
    std::string name;
    uint16_t preset = 0, bank = 0, first_zone = 0;
};
struct instrument_rec_t {
    std::string name;
    uint16_t first_zone = 0;
};
struct bag_rec_t {
    uint16_t first_generator = 0, first_modulator = 0;
};
struct generator_rec_t {
    uint16_t op = 0;
    int16_t amount = 0;
};
struct modulator_rec_t {
    uint16_t source = 0, destination = 0;
    int16_t amount = 0;
    uint16_t amount_source = 0, transform = 0;
};
struct sample_rec_t {
    std::string name;
    uint32_t start = 0, end = 0, loop_start = 0, loop_end = 0, rate = 44100;
    uint8_t key = 60;
    int8_t correction = 0;
    uint16_t link = 0, type = 1;
};

inline bytes_t phdr(const std::vector<preset_rec_t>& records) {
    bytes_t data;
    for (const preset_rec_t& r : records) {
        put_name(data, r.name);
        put_u16(data, r.preset);
        put_u16(data, r.bank);
        put_u16(data, r.first_zone);
        put_u32(data, 0);
        put_u32(data, 0);
        put_u32(data, 0);
    }
    return chunk("phdr", data);
}
inline bytes_t inst(const std::vector<instrument_rec_t>& records) {
    bytes_t data;
    for (const instrument_rec_t& r : records) {
        put_name(data, r.name);
        put_u16(data, r.first_zone);
    }
    return chunk("inst", data);
}
inline bytes_t bags(const char* id, const std::vector<bag_rec_t>& records) {
    bytes_t data;
    for (const bag_rec_t& r : records) {
        put_u16(data, r.first_generator);
        put_u16(data, r.first_modulator);
    }
    return chunk(id, data);
}
inline bytes_t gens(const char* id, const std::vector<generator_rec_t>& records) {
    bytes_t data;
    for (const generator_rec_t& r : records) {
        put_u16(data, r.op);
        put_u16(data, uint16_t(r.amount));
    }
    return chunk(id, data);
}
inline bytes_t mods(const char* id, const std::vector<modulator_rec_t>& records) {
    bytes_t data;
    for (const modulator_rec_t& r : records) {
        put_u16(data, r.source);
        put_u16(data, r.destination);
        put_u16(data, uint16_t(r.amount));
        put_u16(data, r.amount_source);
        put_u16(data, r.transform);
    }
    return chunk(id, data);
}
inline bytes_t shdr(const std::vector<sample_rec_t>& records) {
    bytes_t data;
    for (const sample_rec_t& r : records) {
        put_name(data, r.name);
        put_u32(data, r.start);
        put_u32(data, r.end);
        put_u32(data, r.loop_start);
        put_u32(data, r.loop_end);
        put_u32(data, r.rate);
        data.push_back(r.key);
        data.push_back(uint8_t(r.correction));
        put_u16(data, r.link);
        put_u16(data, r.type);
    }
    return chunk("shdr", data);
}

// A key or velocity range amount: low byte lower bound, high byte upper.
inline int16_t range(int low, int high) {
    return int16_t(uint16_t(low | (high << 8)));
}

// The parts of a small, valid font: one preset with a global zone and one
// zone that selects instrument 0; the instrument with a global zone and two
// zones split at key 60, each selecting sample 0; one sample of 64 frames.
struct font_parts_t {
    std::vector<bytes_t> info = {chunk("ifil", {2, 0, 1, 0}), text_chunk("INAM", "Test bank"),
                                 text_chunk("isng", "EMU8000")};
    bytes_t smpl = bytes_t(128, 0);
    std::vector<preset_rec_t> presets = {{"Piano", 0, 0, 0}, {"EOP", 0, 0, 2}};
    std::vector<bag_rec_t> pbag = {{0, 0}, {1, 0}, {3, 0}};
    std::vector<modulator_rec_t> pmod = {{}};
    std::vector<generator_rec_t> pgen = {{48, 50}, {43, range(0, 127)}, {41, 0}, {0, 0}};
    std::vector<instrument_rec_t> instruments = {{"Piano inst", 0}, {"EOI", 3}};
    std::vector<bag_rec_t> ibag = {{0, 0}, {1, 0}, {3, 0}, {5, 0}};
    std::vector<modulator_rec_t> imod = {{}};
    std::vector<generator_rec_t> igen = {{48, 100},          {43, range(0, 59)}, {53, 0},
                                         {43, range(60, 127)}, {53, 0},          {0, 0}};
    std::vector<sample_rec_t> samples = {{"Sine", 0, 64, 8, 56}, {"EOS"}};

    bytes_t pdta() const {
        return list("pdta", {phdr(presets), bags("pbag", pbag), mods("pmod", pmod), gens("pgen", pgen),
                             inst(instruments), bags("ibag", ibag), mods("imod", imod), gens("igen", igen),
                             shdr(samples)});
    }
    bytes_t file() const { return riff({list("INFO", info), list("sdta", {chunk("smpl", smpl)}), pdta()}); }
};

} // namespace soundfont_test
