// The numbers of the host commands. One numbering serves the in-game menus,
// the hot keys, the game manager's buttons and the message boxes, so a menu
// item, a key and a button that mean the same thing issue the same number.
#pragma once

#include <cstdint>

namespace host {

enum host_command_t : int32_t {
    command_previous_menu = 999,
    command_in_game_menu = 4096,
    command_options_menu = 4097,
    command_volume_menu = 4098,
    command_hercules_menu = 4099,
    command_configuration_menu = 4100, // + configuration group
    command_configuration_utility = 4151, // + utility
    command_floppy_menu = 4203,
    command_cdrom_menu = 4204,
    command_resume_game = 4205,
    command_pause = 4206,
    command_about = 4207,
    command_screenshot = 4208,
    command_restart = 4209,
    command_exit = 4210,
    command_show_data_folder = 4211,
    command_toggle_auto_pause = 4212,
    command_toggle_smoothing = 4213,
    command_toggle_aspect = 4214,
    command_toggle_integral = 4215,
    command_toggle_full_screen = 4216,
    command_grow = 4217,
    command_shrink = 4218,
    command_volume_master = 4219,
    command_volume_midi = 4220,
    command_volume_cdda = 4221,
    command_hercules_white = 4222,
    command_hercules_green = 4223,
    command_hercules_amber = 4224,
    command_all_floppies = 4225,
    command_floppy_medium = 4226, // + medium
    command_all_cdroms = 4277,
    command_cdrom_medium = 4278, // + medium
    command_mt32_emulator = 4329,
    command_mt32_soundfont = 4330, // + SoundFont
    command_mt32_port = 4381,      // + port of the MT-32-mode list
    command_gmidi_opl = 4432,
    command_gmidi_soundfont = 4433, // + SoundFont
    command_gmidi_port = 4484,      // + port of the General MIDI list
    command_disc = 4535,         // + disc index from 0
    command_option = 4586,       // + 50 x group + option
    command_option_last = 7085,
};

// The first data word of the window-close event the exit command pushes, so
// that the dispatcher tells it from a close the window manager asked for.
inline constexpr int32_t exit_close_marker = -4211;

} // namespace host
