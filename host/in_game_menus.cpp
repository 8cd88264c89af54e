/*
 * Builds the texts of the in-game dialogs: disc menu labels, the MIDI setup summary, the about
 * text and the library list. Links in these texts use the markup *[label~target]*; classify_link
 * and mail_link_target decide what a clicked target does. get_config_utility picks the
 * configuration utility a menu index stands for and expands its variables.
 */
#include "host/in_game_menus.h"

#include <vector>

#include "catalog/game_config.h"
#include "catalog/variables.h"
#include "filesystem/collection.h"
#include "qel/version.h"

namespace host {

namespace {

// Works on the string's size through a string_view, not on a terminating null.
bool starts_with(const qel::string_t& text, const char* prefix) {
    const std::string_view view(text.c_str(), text.size());
    return view.starts_with(prefix);
}

// The logo glyph of the UI font.
constexpr const char* logo = "\xEE\xA0\x80";

} // namespace

// The first glyph marks the current disc. Disc 2, for example, gives the glyph followed by "
// Insert Disc *_2_* [Alt+2]".
qel::string_t disc_item_label(int disc, bool current) {
    qel::string_t label = current ? "\xE2\x98\x91" : "\xE2\x98\x90";
    label.appendf("  Insert Disc *_%d_* [Alt+%d]", disc, disc);
    return label;
}

qel::string_t midi_setup_text(filesystem_collection_t& sound_folders, bool mt32_library) {
    std::vector<filesystem_entry_t> fonts;
    // Only *.sf2 entries at the root of the sound folders count; directories that match the
    // pattern are skipped.
    sound_folders.enumerate("C:\\*.sf2", fonts, false);
    size_t count = 0;
    for (const filesystem_entry_t& entry : fonts)
        if (!(entry.attributes & attribute_directory)) ++count;
    qel::string_t text;
    // One font gives "1 sound font installed." and three give "3 sound fonts installed.".
    if (count == 0)
        text = "No sound fonts installed.";
    else
        text.appendf("%zu sound font%s installed.", count, count == 1 ? "" : "s");
    const bool control = sound_folders.exists("C:\\mt32_control.rom");
    const bool pcm = sound_folders.exists("C:\\mt32_pcm.rom");
    // Without the library, the ROM state is not reported. With control ROM only, the text names
    // the missing PCM ROM.
    if (!mt32_library)
        text += "\nMT-32 emulation disabled (missing mt32emu library).";
    else if (control && pcm)
        text += "\nMT-32 emulation available.";
    else if (control)
        text += "\nMT-32 emulation disabled (missing PCM sound ROM).";
    else if (pcm)
        text += "\nMT-32 emulation disabled (missing control ROM).";
    else
        text += "\nMT-32 emulation disabled (missing ROMs).";
    return text;
}

qel::string_t about_text(const about_facts_t& facts) {
    qel::string_t text = logo;
    text += "\n\n";
    text += "BRANOX \xE2\x80\x94 classic PC and FM Towns games on today's computers\n";
    text.appendf("Linux x64 %s  \xE2\x80\xA2  SDL %d.%d.%d\n\n", qel::program_version_text, facts.sdl_major,
                 facts.sdl_minor, facts.sdl_patch);
    // Optional sections are left out entirely, and each section present ends with a blank line.
    if (!facts.running_title.empty()) text += qel::string_t("Running ") + facts.running_title + "\n\n";
    text += facts.midi_text + "\n\n";
    if (!facts.documentation.empty())
        text += qel::string_t("Documentation: *[README.md~") + facts.documentation + "]*\n\n";
    // An id of 0 means telemetry is off. The link targets "Telemetry:N" and "Telemetry:Y" are ones
    // that classify_link sorts as telemetry.
    if (facts.telemetry_id != 0)
        text.appendf("Telemetry ID: %u (*[opt out~Telemetry:N]*)\n\n", facts.telemetry_id);
    else
        text += "Telemetry disabled (*[opt in~Telemetry:Y]*)\n\n";
    text += "Thanks to everyone who keeps these games playable.";
    return text;
}

qel::string_t license_text(bool mt32_library) {
    struct line_t {
        const char* name;
        const char* page;
        const char* rest;
    };
    static constexpr line_t built_with[] = {
        {"SDL2", "https://www.libsdl.org/", " (zlib license) for the window, input, joysticks and sound output"},
        {"zlib", "https://zlib.net/", " (zlib license) for ZIP and PNG support"},
        {"libvorbis and libogg", "https://xiph.org/vorbis/", " (BSD license) for Ogg Vorbis CD audio"},
        {"RtMidi", "https://www.music.mcgill.ca/~gary/rtmidi/", " (MIT license) for MIDI port access"},
    };
    static constexpr line_t loaded[] = {
        {"Munt (libmt32emu)", "https://github.com/munt/munt", " (LGPL 2.1 license) for Roland MT-32 emulation"},
    };
    // Each entry becomes a link on its name, followed by the rest of its sentence.
    auto link = [](const line_t& l) { return qel::string_t("*[") + l.name + "~" + l.page + "]*" + l.rest; };
    qel::string_t text = logo;
    text += "\n\nBRANOX is built with the following libraries:\n\n";
    for (size_t i = 0; i < std::size(built_with); ++i) {
        text += link(built_with[i]);
        // Lines are joined without a trailing newline. When the loaded library follows, the last
        // built-in line gets one, and the heading's leading newline then leaves a blank line.
        if (i + 1 < std::size(built_with) || mt32_library) text += "\n";
    }
    if (mt32_library) {
        text += "\nBRANOX loads the following library at run time:\n\n";
        for (size_t i = 0; i < std::size(loaded); ++i) {
            text += link(loaded[i]);
            if (i + 1 < std::size(loaded)) text += "\n";
        }
    }
    return text;
}

// The prefixes are matched case-sensitively in this order; anything else, including an empty
// target, is treated as a path.
link_kind_t classify_link(const qel::string_t& target) {
    if (starts_with(target, "https:") || starts_with(target, "http:")) return link_kind_t::web;
    if (starts_with(target, "mailto:")) return link_kind_t::mail;
    if (starts_with(target, "Telemetry:")) return link_kind_t::telemetry;
    return link_kind_t::path;
}

qel::string_t mail_link_target(const qel::string_t& target, uint32_t telemetry_id) {
    const std::string_view view(target.c_str(), target.size());
    // The search starts at 7 to skip "mailto:". With id 42, "mailto:a?subject=Hi" becomes
    // "mailto:a?subject=Hi [42]"; without a subject, the target is unchanged.
    if (telemetry_id == 0 || !view.starts_with("mailto:") || view.find("subject=", 7) == std::string_view::npos)
        return target;
    qel::string_t out = target;
    out.appendf(" [%u]", telemetry_id);
    return out;
}

// n counts only utilities whose condition holds. With three utilities and the second one failing,
// n = 1 gives the third. No game, or n past the end, gives an empty result.
config_utility_t get_config_utility(game_config_t& config, size_t n) {
    if (config.selection.game == nullptr) return {};
    size_t listed = 0;
    for (const configutil_desc_t& utility : config.selection.game->configutil) {
        if (!config.check_condition(utility.condition)) continue;
        if (listed++ != n) continue;
        return {expand_variables(std::string_view(utility.launch.c_str(), utility.launch.size()), config.vars),
                expand_variables(std::string_view(utility.message.c_str(), utility.message.size()), config.vars)};
    }
    return {};
}

} // namespace host
