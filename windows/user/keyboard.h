// The keyboard as USER sees it: the fixed tables of the US-English layout
// with scan-code set 1 (user/key_tables.cpp) and the key-state rule that both
// key-state arrays of a process follow (user/keyboard.cpp).
//
// Scan codes here are one byte: the set-1 make code in bits 0-6 and bit 7
// for the keys that send an E0h prefix, as the host's key events and the
// key messages' lParam (bit 24) carry them.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "windows/core/win_constants/input.h"

namespace windows {

// MapVirtualKey's four maps, by map type: 0 virtual key to scan code (the E0
// prefix dropped), 1 scan code to virtual key (no left/right distinction),
// 2 virtual key to its unshifted character (letters upper case), 3 scan code
// to virtual key with the left and right modifier keys told apart. 0: none.
extern const std::array<std::array<uint8_t, 256>, 4> virtual_key_maps;

// OemKeyScan's table by character: (shift state << 16) | scan code of the
// key that types it (shift state 1 Shift, 3 Ctrl and Shift), FFFFFFFFh for
// a character no key types.
extern const std::array<uint32_t, 256> oem_scan_table;

// GetKeyNameText's names by scan code; empty where a code has no name.
extern const std::array<std::string_view, 256> key_names;

// The scan code of a key message's lParam: bits 16-22 and the extended-key
// bit 24 as bit 7.
constexpr uint8_t scan_code_of_key_message(uint32_t lparam) {
    return uint8_t(((lparam >> 16) & 0x7F) | ((lparam >> 17) & 0x80));
}

// One key event in a key-state array: bit 0 toggles at each press from up,
// bit 7 follows the key. VK_SHIFT, VK_CONTROL and VK_MENU carry the state of
// their left or right twin too, picked by the scan code; any other scan
// code leaves the twins alone.
void update_key_state(std::array<uint8_t, 256>& state, uint8_t vk, uint8_t scan, bool down);

} // namespace windows
