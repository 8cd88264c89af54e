/*
 * Turns an SDL key code and modifier mask into a host command or a statistics page, and steps the
 * statistics display through its levels. map_hot_key fills at most one field of hot_key_t; the
 * caller passes any statistics page it returns to step_statistics together with its own page and
 * level state.
 */
#include "host/hot_keys.h"

#include "host/host_commands.h"
#include "host/title_statistics.h"

namespace host {

hot_key_t map_hot_key(SDL_Keycode key, uint16_t modifiers) {
    hot_key_t hot;
    if (key == SDLK_F12) {
        hot.command = command_in_game_menu;
        return hot;
    }
    if ((modifiers & KMOD_ALT) == 0) return hot;
    const bool shift = (modifiers & KMOD_SHIFT) != 0;
    // Relies on the key codes 1 to 9 being consecutive. Alt+3, for example, gives command_disc + 2
    // = 4537.
    if (key >= SDLK_1 && key <= SDLK_9) {
        hot.command = command_disc + int32_t(key - SDLK_1);
        return hot;
    }
    switch (key) {
    case SDLK_BACKSPACE: hot.command = command_screenshot; break;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: hot.command = command_toggle_full_screen; break;
    case SDLK_MINUS: hot.command = command_shrink; break;
    case SDLK_EQUALS: hot.command = command_grow; break;
    // Shift selects the statistics page instead of the command. Shift has no effect on any other
    // hot key except B, which only has a shifted meaning.
    case SDLK_a:
        if (shift)
            hot.statistics = statistics_audio;
        else
            hot.command = command_toggle_aspect;
        break;
    case SDLK_b:
        if (shift) hot.statistics = statistics_cpu;
        break;
    case SDLK_c: hot.command = command_cdrom_menu; break;
    case SDLK_f: hot.command = command_floppy_menu; break;
    case SDLK_i: hot.command = command_toggle_integral; break;
    case SDLK_o: hot.command = command_options_menu; break;
    case SDLK_p: hot.command = command_pause; break;
    case SDLK_s: hot.command = command_toggle_smoothing; break;
    case SDLK_u: hot.command = command_in_game_menu; break;
    case SDLK_v:
        if (shift)
            hot.statistics = statistics_video;
        else
            hot.command = command_volume_menu;
        break;
    case SDLK_x:
    // Alt+F4 exits as well as Alt+X; F4 without Alt is left to the game.
    case SDLK_F4: hot.command = command_exit; break;
    default: break;
    }
    return hot;
}

// For example, pressing the video key while video shows at level 3 takes the level to 4, which
// equals its level count, so the display turns off. Pressing CPU while video shows starts CPU at
// level 0.
void step_statistics(uint8_t key_page, uint8_t& page, uint8_t& level) {
    if (page != key_page) {
        page = key_page;
        level = 0;
        return;
    }
    const uint8_t levels = key_page == statistics_cpu ? 3 : key_page == statistics_video ? 4 : 2;
    if (++level >= levels) {
        page = statistics_off;
        level = 0;
    }
}

} // namespace host
