// What the in-game menus show that does not need a window: the texts of the
// about and licence boxes and of the installed MIDI resources, the disc
// items' labels, what a link in a box points at, which group, option and
// utility numbers the menus' command ids can hold, and the configuration
// utilities of a game. Plain functions, checked alone; the menus themselves
// are the desktop host's (host/sdl_menus.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "qel/string.h"

class filesystem_collection_t;
class game_config_t;

namespace host {

// The command ids give each configuration group 50 options (4586 + 50 g +
// k up to 7085) and each group's sub-menu one id below the utilities
// (4100 + n below 4151); the utilities end where the media menus begin
// (4151 + j below 4203). A group, option or utility past these gets no item:
// its id would be another command's.
inline constexpr size_t max_config_groups = 50;
inline constexpr size_t max_group_options = 50;
inline constexpr size_t max_config_utilities = 52;
// Disc ids (4535 + i) end where the option ids begin.
inline constexpr size_t max_discs = 51;

// "☑  Insert Disc *_2_* [Alt+2]" (☐ when not the current disc).
qel::string_t disc_item_label(int disc, bool current);

// What the sound data folders (mounted at "C:\" of the table) hold: the
// SoundFonts counted, then whether MT-32 emulation can run and, when not,
// what it lacks. `mt32_library` says whether the MT-32 library loads.
qel::string_t midi_setup_text(filesystem_collection_t& sound_folders, bool mt32_library);

// The about box's facts and its text.
struct about_facts_t {
    int sdl_major = 0, sdl_minor = 0, sdl_patch = 0;
    qel::string_t running_title; // empty: no game runs
    qel::string_t midi_text;     // midi_setup_text
    qel::string_t documentation; // the folder that holds the documentation
    uint32_t telemetry_id = 0;   // 0: telemetry off
};
qel::string_t about_text(const about_facts_t& facts);

// The licence box: the libraries the program links, each a link to its
// project's page, and the MT-32 library when it was found.
qel::string_t license_text(bool mt32_library);

// Where a link of a box leads.
enum class link_kind_t { web, mail, telemetry, path };
link_kind_t classify_link(const qel::string_t& target);
// A mail link with a subject gets the telemetry id after it (when there is
// one), so a report can be matched with the feedback the program sent.
qel::string_t mail_link_target(const qel::string_t& target, uint32_t telemetry_id);

// The n-th (from 0) configuration utility of the game whose condition holds:
// its launch text and message with the variables expanded; both empty when
// there is none.
struct config_utility_t {
    qel::string_t launch;
    qel::string_t message;
};
config_utility_t get_config_utility(game_config_t& config, size_t n);

} // namespace host
