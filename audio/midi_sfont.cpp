// The SoundFont MIDI backend.
#include "audio/midi_sfont.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "filesystem/collection.h"
#include "qel/exception.h"
#include "qel/safe_buffer.h"
#include "qel/vpath.h"

namespace {

// Presets whose names tell the two program numberings apart: the MT-32 and
// General MIDI programs of the same instrument differ.
struct layout_hint_t {
    // Lowercase text searched for in a preset's name.
    const char* fragment;
    uint16_t mt32_program;
    uint16_t gm_program;
};
// Example: a preset named "Violin" numbered 52 counts toward MT-32 numbering, and one numbered 40
// toward General MIDI.
constexpr layout_hint_t layout_hints[] = {
    {"honky", 7, 3},    {"accordion", 15, 21}, {"violin", 52, 40},
    {"timpani", 112, 47}, {"bird", 124, 123},  {"piccolo", 74, 72},
};

std::string lower(const qel::string_t& text) {
    std::string out(text.c_str());
    for (char& c : out)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The whole file, refused before anything is read when it is larger than a
// font may be (the parse holds it all in memory on the machine-building
// thread).
std::vector<uint8_t> read_font(filesystem_collection_t& folders, const qel::string_t& path) {
    std::unique_ptr<qel::file_interface_t> file = folders.open(path, open_read);
    if (!file) throw qel::string_exception_t("Error loading soundfont '%s'", path.c_str());
    const uint64_t size = file->size();
    if (size > qel::soundfont::soundfont_t::max_file_size)
        throw qel::string_exception_t("Soundfont '%s' is too large (%llu bytes; the limit is %llu bytes)",
                                      path.c_str(), static_cast<unsigned long long>(size),
                                      static_cast<unsigned long long>(qel::soundfont::soundfont_t::max_file_size));
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    size_t done = 0;
    while (done < bytes.size()) {
        // Reads at most 16 MiB at a time, so the count fits read's 32-bit length.
        const uint32_t got = file->read(bytes.data() + done, uint32_t(std::min<size_t>(bytes.size() - done, 1u << 24)));
        if (got == 0) break;
        done += got;
    }
    // A zero return ends the loop early and only the bytes that arrived are kept; if none arrived,
    // that is an error.
    bytes.resize(done);
    if (bytes.empty()) throw qel::string_exception_t("Error loading soundfont '%s'", path.c_str());
    return bytes;
}

} // namespace

midi_sfont_backend_t::midi_sfont_backend_t(system_t* system, bool mt32, const qel::string_t& requested,
                                           const mount_sound_data_t& mount_sound_data)
    : midi_backend_t(system, mt32 ? midi_mode_mt32_font : midi_mode_gm, "") {
    filesystem_collection_t folders;
    // Every lookup below goes through this table, so the mount function decides which folders can
    // supply the font.
    if (mount_sound_data) mount_sound_data(folders);
    qel::string_t path;
    if (!requested.empty()) {
        const vpath_t candidate(requested);
        // The setting is used only when it names an existing file, not a folder; otherwise the
        // first .sf2 file in listing order is taken.
        if (!candidate.empty() && folders.exists(candidate) && !folders.is_directory(candidate)) path = candidate;
    }
    if (path.empty()) {
        std::vector<filesystem_entry_t> list;
        folders.enumerate("C:\\*.sf2", list, false);
        for (const filesystem_entry_t& entry : list) {
            if (entry.attributes & attribute_directory) continue;
            path = qel::string_t("C:\\") + entry.name;
            break;
        }
        if (path.empty()) throw qel::string_exception_t("No soundfont (.sf2) files found");
    }
    file_bytes = read_font(folders, path);
    load(mt32, path);
}

midi_sfont_backend_t::midi_sfont_backend_t(system_t* system, bool mt32, const qel::string_t& path,
                                           std::vector<uint8_t> bytes)
    : midi_backend_t(system, mt32 ? midi_mode_mt32_font : midi_mode_gm, ""), file_bytes(std::move(bytes)) {
    // Empty bytes fail before any parse, with the same message as an unreadable file.
    if (file_bytes.empty()) throw qel::string_exception_t("Error loading soundfont '%s'", path.c_str());
    load(mt32, path);
}

midi_sfont_backend_t::~midi_sfont_backend_t() {
    // The synthesiser reads the font, and the font reads the bytes.
    synth.reset();
    font.reset();
}

void midi_sfont_backend_t::load(bool mt32, const qel::string_t& path) {
    // Parsing runs before the layout check, so a malformed file throws from here and no
    // synthesiser is made.
    font = std::make_unique<qel::soundfont::soundfont_t>(safe_buffer_t(file_bytes));
    if (is_mt32_set(*font)) {
        // A font numbered for the MT-32 cannot play General MIDI music; with MT-32 music it plays
        // in its own numbering, while any other font gets MT-32 music remapped onto General MIDI.
        if (!mt32)
            throw qel::string_exception_t("Font file '%s' seems to be an MT-32 set, not compatible with GMIDI",
                                          path.c_str());
        translation_mode = midi_mode_mt32_font;
    } else {
        translation_mode = mt32 ? midi_mode_mt32_on_gm : midi_mode_gm;
    }
    synth = std::make_unique<qel::soundfont::synth_t>(font.get());
    synth->master_gain = master_gain;
    name = path;
}

bool midi_sfont_backend_t::is_mt32_set(const qel::soundfont::soundfont_t& font) {
    int mt32_matches = 0, gm_matches = 0;
    for (const layout_hint_t& hint : layout_hints) {
        for (const qel::soundfont::header_t& preset : font.presets.headers) {
            // A preset counts only when its number is one of the hint's two programs and its name
            // contains the fragment, ignoring case; a tie, including no matches at all, means
            // General MIDI numbering.
            if (preset.preset_number != hint.mt32_program && preset.preset_number != hint.gm_program) continue;
            if (lower(preset.name).find(hint.fragment) == std::string::npos) continue;
            if (preset.preset_number == hint.mt32_program) ++mt32_matches;
            if (preset.preset_number == hint.gm_program) ++gm_matches;
        }
    }
    return mt32_matches > gm_matches;
}

void midi_sfont_backend_t::render(float* destination, uint32_t frames, float gain) {
    // The second copy of the frame the last call ended on comes first.
    while (hold_count > 0 && frames > 0) {
        destination[0] += held_left;
        destination[1] += held_right;
        destination += 2;
        --frames;
        --hold_count;
    }
    if (frames == 0) return;
    // Each synthesiser frame fills two output frames, so an odd count asks for one extra frame
    // whose second copy is owed to the next call; for example, 5 frames need 3 and leave
    // hold_count at 1.
    const uint32_t needed = (frames + 1) / 2;
    if (render_buffer.size() < size_t(needed) * 2) render_buffer.resize(size_t(needed) * 2);
    synth->render(float(synth_rate), needed, render_buffer.data());
    const float* source = render_buffer.data();
    for (uint32_t i = 0; i < frames; ++i) {
        if (hold_count == 0) {
            // The gain is applied when a frame is taken, so its owed copy keeps that gain even if
            // the next call's gain differs.
            held_left = source[0] * gain;
            held_right = source[1] * gain;
            source += 2;
            hold_count = 1;
        } else {
            hold_count = 0;
        }
        // Output is added into the destination, mixing with whatever it already holds.
        destination[0] += held_left;
        destination[1] += held_right;
        destination += 2;
    }
}

void midi_sfont_backend_t::send(uint32_t message, const std::vector<uint8_t>& data) {
    // Only channel messages reach the synthesiser; system-exclusive data has
    // nothing to act on here.
    if (!data.empty()) return;
    // The status byte is the message's low byte, and the two data bytes follow in order.
    synth->message(uint8_t(message), uint8_t(message >> 8), uint8_t(message >> 16));
}
