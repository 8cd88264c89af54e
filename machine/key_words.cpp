// The BIOS key words of the PC keyboard by scan code and shift state: the
// scan code in the high byte and the character (or 0 for a special key) in
// the low byte, as INT 16h hands them out.
#include "machine/keyboard.h"

namespace {

struct words_t {
    uint16_t normal, shift, caps, ctrl, alt;
};

constexpr words_t none = {0, 0, 0, 0, 0};

// A letter key: lower case, upper case with shift or caps lock, the control
// character with ctrl, and no character with alt.
constexpr words_t letter(uint8_t sc, char lower) {
    const uint16_t high = uint16_t(sc << 8);
    const uint8_t l = uint8_t(lower);
    return {uint16_t(high | l), uint16_t(high | (l - 0x20)), uint16_t(high | (l - 0x20)),
            uint16_t(high | (l - 0x60)), high};
}

// F1-F10: shift, ctrl and alt move the scan code.
constexpr words_t function_key(uint8_t sc) {
    return {uint16_t(sc << 8), uint16_t((sc + 0x19) << 8), uint16_t(sc << 8), uint16_t((sc + 0x23) << 8),
            uint16_t((sc + 0x2D) << 8)};
}

constexpr words_t same(uint16_t word) {
    return {word, word, word, word, word};
}

// Scan codes 01h-58h.
constexpr words_t table[0x58] = {
    {0x011B, 0x011B, 0x011B, 0x011B, 0x0100}, // 01 Esc
    {0x0231, 0x0221, 0x0231, 0x0000, 0x7800}, // 02 1
    {0x0332, 0x0340, 0x0332, 0x0300, 0x7900}, // 03 2
    {0x0433, 0x0423, 0x0433, 0x0000, 0x7A00}, // 04 3
    {0x0534, 0x0524, 0x0534, 0x0000, 0x7B00}, // 05 4
    {0x0635, 0x0625, 0x0635, 0x0000, 0x7C00}, // 06 5
    {0x0736, 0x075E, 0x0736, 0x071E, 0x7D00}, // 07 6
    {0x0837, 0x0826, 0x0837, 0x0000, 0x7E00}, // 08 7
    {0x0938, 0x092A, 0x0938, 0x0000, 0x7F00}, // 09 8
    {0x0A39, 0x0A28, 0x0A39, 0x0000, 0x8000}, // 0A 9
    {0x0B30, 0x0B29, 0x0B30, 0x0000, 0x8100}, // 0B 0
    {0x0C2D, 0x0C5F, 0x0C2D, 0x0C1F, 0x8200}, // 0C -
    {0x0D3D, 0x0D2B, 0x0D3D, 0x0000, 0x8300}, // 0D =
    {0x0E08, 0x0E08, 0x0E08, 0x0E7F, 0x0E00}, // 0E Backspace
    {0x0F09, 0x0F00, 0x0F09, 0x9400, 0xA500}, // 0F Tab
    letter(0x10, 'q'),
    letter(0x11, 'w'),
    letter(0x12, 'e'),
    letter(0x13, 'r'),
    letter(0x14, 't'),
    letter(0x15, 'y'),
    letter(0x16, 'u'),
    letter(0x17, 'i'),
    letter(0x18, 'o'),
    letter(0x19, 'p'),
    {0x1A5B, 0x1A7B, 0x1A5B, 0x1A1B, 0x1A00}, // 1A [
    {0x1B5D, 0x1B7D, 0x1B5D, 0x1B1D, 0x1B00}, // 1B ]
    {0x1C0D, 0x1C0D, 0x1C0D, 0x1C0A, 0xA600}, // 1C Enter
    none,                                     // 1D Ctrl
    letter(0x1E, 'a'),
    letter(0x1F, 's'),
    letter(0x20, 'd'),
    letter(0x21, 'f'),
    letter(0x22, 'g'),
    letter(0x23, 'h'),
    letter(0x24, 'j'),
    letter(0x25, 'k'),
    letter(0x26, 'l'),
    {0x273B, 0x273A, 0x273B, 0x0000, 0x2700}, // 27 ;
    {0x2827, 0x2822, 0x2827, 0x0000, 0x0000}, // 28 '
    {0x2960, 0x297E, 0x2960, 0x0000, 0x0000}, // 29 `
    none,                                     // 2A left Shift
    {0x2B5C, 0x2B7C, 0x2B5C, 0x2B1C, 0x2600}, // 2B backslash
    letter(0x2C, 'z'),
    letter(0x2D, 'x'),
    letter(0x2E, 'c'),
    letter(0x2F, 'v'),
    letter(0x30, 'b'),
    letter(0x31, 'n'),
    letter(0x32, 'm'),
    {0x332C, 0x333C, 0x332C, 0x0000, 0x0000}, // 33 ,
    {0x342E, 0x343E, 0x342E, 0x0000, 0x0000}, // 34 .
    {0x352F, 0x353F, 0x352F, 0x0000, 0x0000}, // 35 /
    none,                                     // 36 right Shift
    {0x372A, 0x0000, 0x372A, 0x9600, 0x3700}, // 37 keypad *
    none,                                     // 38 Alt
    same(0x3920),                             // 39 Space
    none,                                     // 3A Caps Lock
    function_key(0x3B),
    function_key(0x3C),
    function_key(0x3D),
    function_key(0x3E),
    function_key(0x3F),
    function_key(0x40),
    function_key(0x41),
    function_key(0x42),
    function_key(0x43),
    function_key(0x44),
    same(0x4500),                             // 45 Num Lock
    same(0x4600),                             // 46 Scroll Lock
    {0x4700, 0x4737, 0x4700, 0x7700, 0x9700}, // 47 keypad 7 / Home
    {0x4800, 0x4838, 0x4800, 0x8D00, 0x9800}, // 48 keypad 8 / Up
    {0x4900, 0x4939, 0x4900, 0x8400, 0x9900}, // 49 keypad 9 / PgUp
    {0x4A2D, 0x4A2D, 0x4A2D, 0x8E00, 0x4A00}, // 4A keypad -
    {0x4B00, 0x4B34, 0x4B00, 0x7300, 0x9B00}, // 4B keypad 4 / Left
    {0x0000, 0x4C35, 0x0000, 0x8F00, 0x0000}, // 4C keypad 5
    {0x4D00, 0x4D36, 0x4D00, 0x7400, 0x9D00}, // 4D keypad 6 / Right
    {0x4E2B, 0x4E2B, 0x4E2B, 0x0000, 0x4E00}, // 4E keypad +
    {0x4F00, 0x4F31, 0x4F00, 0x7500, 0x9F00}, // 4F keypad 1 / End
    {0x5000, 0x5032, 0x5000, 0x9100, 0xA000}, // 50 keypad 2 / Down
    {0x5100, 0x5133, 0x5100, 0x7600, 0xA100}, // 51 keypad 3 / PgDn
    {0x5200, 0x5230, 0x5200, 0x9200, 0xA200}, // 52 keypad 0 / Ins
    {0x5300, 0x532E, 0x5300, 0x9300, 0xA300}, // 53 keypad . / Del
    none,                                     // 54
    none,                                     // 55
    none,                                     // 56
    {0x8500, 0x8700, 0x8500, 0x8900, 0x8B00}, // 57 F11
    {0x8600, 0x8800, 0x8600, 0x8A00, 0x8C00}, // 58 F12
};

} // namespace

uint16_t keyboard_t::key_word(uint8_t sc, uint8_t state) {
    if (sc > 0x58) return uint16_t(sc << 8);
    if (sc == 0) return 0;
    const words_t& w = table[sc - 1];
    switch (state) {
    case 1: return w.shift;
    case 2: return w.caps;
    case 3: return w.ctrl;
    case 4: return w.alt;
    default: return w.normal;
    }
}
