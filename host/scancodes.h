// SDL scancodes (which follow the USB keyboard usages) to the scan codes an
// IBM PC keyboard sends in set 1. Keys that a PC keyboard sends with an E0h
// prefix are stored as their code plus 80h; keys without a PC equivalent
// (Print Screen, Pause, the ISO backslash key, the Windows keys) are 0.
#pragma once

#include <array>
#include <cstdint>

namespace host {

extern const std::array<uint8_t, 256> sdl_scancode_table;

// The table's entry; 0 for scancodes beyond it.
inline uint8_t pc_scan_code(int sdl_scancode) {
    return sdl_scancode >= 0 && sdl_scancode < 256 ? sdl_scancode_table[sdl_scancode] : 0;
}

} // namespace host
