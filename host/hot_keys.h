// The host's hot keys: which key, with which modifiers, asks for which host
// command or statistics page, and how the statistics pages step. Plain
// functions of the key, so the table can be checked without a window.
//
// F12 opens the in-game menu whatever the modifiers; every other hot key
// needs an Alt key held. Keys are SDL key codes, so letters follow the
// player's keyboard layout. Alt with any other key is the game's.
#pragma once

#include <SDL.h>

#include <cstdint>

namespace host {

struct hot_key_t {
    int32_t command = 0;        // 0: none
    uint8_t statistics = 0;     // a statistics_page_t to step; 0: none
};

hot_key_t map_hot_key(SDL_Keycode key, uint16_t modifiers);

// The statistics key of `key_page` pressed while `page` shows at `level`:
// another page (or none) starts `key_page` at level 0; the same page goes
// one level deeper and, past its last level, off. CPU: levels 0-2; video:
// 0-3; audio: 0-1.
void step_statistics(uint8_t key_page, uint8_t& page, uint8_t& level);

} // namespace host
