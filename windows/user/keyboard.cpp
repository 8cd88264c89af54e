// The keyboard as a guest program reads it: the two key-state arrays of a
// process (asynchronous, following the host at once; synchronous, following
// the messages the program removes), TranslateMessage and ToAscii over the
// PC keyboard's key words, and the lookups of the US-English tables.
#include "windows/user/keyboard.h"

#include "i386/i386.h"
#include "machine/keyboard.h"
#include "windows/core/exports/export_table.h"
#include "windows/core/guest_strings.h"
#include "windows/core/process.h"
#include "windows/core/win_constants/input.h"
#include "windows/core/win_constants/messages.h"
#include "windows/core/win_constants/structures.h"
#include "windows/user/message_queue.h"
#include "windows/user/user_api.h"
#include "windows/user/user_input_api.h"
#include "windows/user/user_state.h"

namespace windows {

namespace {

// The keyboard table's shift states (machine/keyboard.h).
constexpr uint8_t words_plain = 0;
constexpr uint8_t words_shift = 1;
constexpr uint8_t words_ctrl = 3;
// Scan codes from here on type nothing: F11, F12 and the E0 keys.
constexpr uint8_t first_silent_scan = 0x59;

void press_or_release(uint8_t& state, bool down) {
    if (down && !(state & 0x80)) state ^= 1;
    state = uint8_t((state & 0x7F) | (down ? 0x80 : 0));
}

// The character a key types in a shift state of the keyboard table, 0 for
// none (the key word's low byte).
uint8_t key_character(uint8_t scan, bool ctrl, bool shift) {
    if (scan >= first_silent_scan) return 0;
    const uint8_t state = ctrl ? words_ctrl : shift ? words_shift : words_plain;
    return uint8_t(keyboard_t::key_word(scan, state) & 0xFF);
}

bool down(const std::array<uint8_t, 256>& state, uint8_t vk) {
    return (state[vk] & 0x80) != 0;
}

} // namespace

void update_key_state(std::array<uint8_t, 256>& state, uint8_t vk, uint8_t scan, bool pressed) {
    press_or_release(state[vk], pressed);
    uint8_t twin = 0;
    if (vk == vk_shift && (scan == 0x2A || scan == 0x36)) twin = scan == 0x2A ? 0xA0 : 0xA1;
    if (vk == vk_control && (scan == 0x1D || scan == 0x9D)) twin = scan == 0x1D ? 0xA2 : 0xA3;
    if (vk == vk_menu && (scan == 0x38 || scan == 0xB8)) twin = scan == 0x38 ? 0xA4 : 0xA5;
    if (twin) press_or_release(state[twin], pressed);
}

void update_key_state_for_message(windows_process_t& process, const guest_message_t& m) {
    switch (m.message) {
    case wm_keydown:
    case wm_syskeydown:
    case wm_keyup:
    case wm_syskeyup:
        update_key_state(process.user_state->key_state, uint8_t(m.wparam & 0xFF),
                         scan_code_of_key_message(m.lparam),
                         m.message == wm_keydown || m.message == wm_syskeydown);
        return;
    // Client-area buttons only: the non-client forms (A1h and so on) are
    // outside these numbers. A double click is a press.
    case 0x201:
    case 0x203: press_or_release(process.user_state->key_state[0x01], true); return;
    case 0x202: press_or_release(process.user_state->key_state[0x01], false); return;
    case 0x204:
    case 0x206: press_or_release(process.user_state->key_state[0x02], true); return;
    case 0x205: press_or_release(process.user_state->key_state[0x02], false); return;
    case 0x207:
    case 0x209: press_or_release(process.user_state->key_state[0x04], true); return;
    case 0x208: press_or_release(process.user_state->key_state[0x04], false); return;
    default: return;
    }
}

uint32_t GetAsyncKeyState(windows_process_t& process, uint32_t key) {
    return uint32_t(int32_t(int8_t(process.user_state->async_key_state[key & 0xFF])));
}

uint32_t GetKeyState(windows_process_t& process, uint32_t key) {
    return uint32_t(int32_t(int8_t(process.user_state->key_state[key & 0xFF])));
}

uint32_t GetKeyboardState(windows_process_t& process, uint32_t buffer) {
    process.cpu->write_linear(buffer, process.user_state->key_state.data(),
                              uint32_t(process.user_state->key_state.size()));
    return 1;
}

uint32_t GetKeyboardType(windows_process_t& process, uint32_t type) {
    return type == 0 ? 4 : 0;
}

uint32_t MapVirtualKeyA(windows_process_t& process, uint32_t code, uint32_t type) {
    return virtual_key_maps[type & 3][code & 0xFF];
}

uint32_t OemKeyScan(windows_process_t& process, uint32_t character) {
    return oem_scan_table[character & 0xFF];
}

uint32_t TranslateMessage(windows_process_t& process, uint32_t address) {
    uint32_t words[msg_size / 4];
    for (uint32_t i = 0; i < msg_size / 4; ++i)
        words[i] = process.cpu->read_linear32(address + 4 * i);
    const uint32_t window = words[0], message = words[1], lparam = words[3];
    if (message != wm_keydown && message != wm_keyup && message != wm_syskeydown && message != wm_syskeyup)
        return 0;
    if (message == wm_keydown || message == wm_syskeydown) {
        const uint8_t c =
            key_character(scan_code_of_key_message(lparam), down(process.user_state->key_state, vk_control),
                          down(process.user_state->key_state, vk_shift));
        // WM_CHAR for a key-down, WM_SYSCHAR for a system key-down.
        if (c >= 0x01 && c <= 0x7F) PostMessageA(process, window, message + 2, c, lparam);
    }
    return 1;
}

uint32_t ToAscii(windows_process_t& process, uint32_t, uint32_t scan, uint32_t states, uint32_t buffer,
                 uint32_t) {
    std::array<uint8_t, 256> state{};
    process.cpu->read_linear(state.data(), states, uint32_t(state.size()));
    const bool ctrl = down(state, vk_control) || down(state, 0xA2) || down(state, 0xA3);
    const bool shift = down(state, vk_shift) || down(state, 0xA0) || down(state, 0xA1);
    const uint8_t c = key_character(uint8_t(scan & 0xFF), ctrl, shift);
    if (c == 0) return 0;
    process.cpu->write_linear8(buffer, c);
    return 1;
}

uint32_t GetKeyNameTextA(windows_process_t& process, const api_export_t& row, uint32_t lparam,
                         uint32_t buffer, uint32_t size) {
    const std::string_view name = key_names[scan_code_of_key_message(lparam)];
    // The names are ASCII: one UTF-16 unit a byte.
    const std::u16string text(name.begin(), name.end());
    // The wide row shares this handler; a wide caller gets UTF-16, not
    // bytes it would read two at a time.
    if (row.name && std::string_view(row.name) == "GetKeyNameTextW")
        return write_guest_string_w(process, buffer, size, text);
    return write_guest_string_a(process, buffer, size, text);
}

} // namespace windows
