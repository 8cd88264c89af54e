/*
 * Fills a 256-entry table, indexed by SDL scancode, with PC set-1 codes through a constexpr
 * builder. The builder starts from all zeros, so every key it does not list maps to 0.
 * pc_scan_code reads the finished table, and the event code masks scancodes to 8 bits before
 * asking it.
 */
#include "host/scancodes.h"

#include <SDL_scancode.h>

namespace host {

namespace {

constexpr std::array<uint8_t, 256> build_table() {
    std::array<uint8_t, 256> t{};
    // Letters A-Z in usage order.
    constexpr uint8_t letters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                                     0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
    // Relies on SDL_SCANCODE_A to Z being consecutive; the PC codes are not in order, hence the
    // array.
    for (int i = 0; i < 26; ++i) t[SDL_SCANCODE_A + i] = letters[i];
    // 1-9 then 0: 02h-0Bh.
    for (int i = 0; i < 10; ++i) t[SDL_SCANCODE_1 + i] = uint8_t(0x02 + i);
    t[SDL_SCANCODE_RETURN] = 0x1C;
    t[SDL_SCANCODE_ESCAPE] = 0x01;
    t[SDL_SCANCODE_BACKSPACE] = 0x0E;
    t[SDL_SCANCODE_TAB] = 0x0F;
    t[SDL_SCANCODE_SPACE] = 0x39;
    t[SDL_SCANCODE_MINUS] = 0x0C;
    t[SDL_SCANCODE_EQUALS] = 0x0D;
    t[SDL_SCANCODE_LEFTBRACKET] = 0x1A;
    t[SDL_SCANCODE_RIGHTBRACKET] = 0x1B;
    t[SDL_SCANCODE_BACKSLASH] = 0x2B;
    t[SDL_SCANCODE_NONUSHASH] = 0x2B; // the same place on ISO keyboards
    t[SDL_SCANCODE_SEMICOLON] = 0x27;
    t[SDL_SCANCODE_APOSTROPHE] = 0x28;
    t[SDL_SCANCODE_GRAVE] = 0x29;
    t[SDL_SCANCODE_COMMA] = 0x33;
    t[SDL_SCANCODE_PERIOD] = 0x34;
    t[SDL_SCANCODE_SLASH] = 0x35;
    t[SDL_SCANCODE_CAPSLOCK] = 0x3A;
    // F1 to F10 run consecutively on both sides; F11 and F12 do not follow on, so they are set
    // apart.
    for (int i = 0; i < 10; ++i) t[SDL_SCANCODE_F1 + i] = uint8_t(0x3B + i);
    t[SDL_SCANCODE_F11] = 0x57;
    t[SDL_SCANCODE_F12] = 0x58;
    t[SDL_SCANCODE_SCROLLLOCK] = 0x46;
    // From here on, codes of 80h and above are the E0h-prefixed keys, under the header's rule.
    t[SDL_SCANCODE_INSERT] = 0xD2;
    t[SDL_SCANCODE_HOME] = 0xC7;
    t[SDL_SCANCODE_PAGEUP] = 0xC9;
    t[SDL_SCANCODE_DELETE] = 0xD3;
    t[SDL_SCANCODE_END] = 0xCF;
    t[SDL_SCANCODE_PAGEDOWN] = 0xD1;
    t[SDL_SCANCODE_RIGHT] = 0xCD;
    t[SDL_SCANCODE_LEFT] = 0xCB;
    t[SDL_SCANCODE_DOWN] = 0xD0;
    t[SDL_SCANCODE_UP] = 0xC8;
    t[SDL_SCANCODE_NUMLOCKCLEAR] = 0x45;
    t[SDL_SCANCODE_KP_DIVIDE] = 0xB5;
    t[SDL_SCANCODE_KP_MULTIPLY] = 0x37;
    t[SDL_SCANCODE_KP_MINUS] = 0x4A;
    t[SDL_SCANCODE_KP_PLUS] = 0x4E;
    t[SDL_SCANCODE_KP_ENTER] = 0x9C;
    // Keypad 1-9 then 0, then the period.
    constexpr uint8_t keypad[10] = {0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49, 0x52};
    // Relies on SDL's KP_1 to KP_0 being consecutive; the PC codes are not, hence the array.
    for (int i = 0; i < 10; ++i) t[SDL_SCANCODE_KP_1 + i] = keypad[i];
    t[SDL_SCANCODE_KP_PERIOD] = 0x53;
    t[SDL_SCANCODE_SYSREQ] = 0x54;
    t[SDL_SCANCODE_LCTRL] = 0x1D;
    t[SDL_SCANCODE_LSHIFT] = 0x2A;
    t[SDL_SCANCODE_LALT] = 0x38;
    t[SDL_SCANCODE_RCTRL] = 0x9D;
    t[SDL_SCANCODE_RSHIFT] = 0x36;
    t[SDL_SCANCODE_RALT] = 0xB8;
    return t;
}

} // namespace

// Built once at namespace scope; entries never set stay 0, and pc_scan_code hands them out
// unchanged.
const std::array<uint8_t, 256> sdl_scancode_table = build_table();

} // namespace host
