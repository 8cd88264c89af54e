// The US-English keyboard's tables with scan-code set 1: scan code to
// virtual key, the maps MapVirtualKey reads, the OEM scan codes of the
// printable characters and the key names. The scan-to-key table is written
// out; the other maps follow from it and from the layout's characters, so
// that they cannot disagree with it.
#include "windows/user/keyboard.h"

namespace windows {

namespace {

using byte_map_t = std::array<uint8_t, 256>;

// Scan code (80h and above: E0-prefixed keys) to virtual key, the left and
// right modifier keys with their own codes A0h-A5h. The keypad's keys give
// their navigation keys (Num Lock off), 45h is Num Lock, E0 46h Ctrl+Break.
constexpr byte_map_t scan_to_key = {
    0x00, 0x1B, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x30, 0xBD, 0xBB, 0x08, 0x09, // 0
    0x51, 0x57, 0x45, 0x52, 0x54, 0x59, 0x55, 0x49, 0x4F, 0x50, 0xDB, 0xDD, 0x0D, 0xA2, 0x41, 0x53, // 1
    0x44, 0x46, 0x47, 0x48, 0x4A, 0x4B, 0x4C, 0xBA, 0xDE, 0xC0, 0xA0, 0xDC, 0x5A, 0x58, 0x43, 0x56, // 2
    0x42, 0x4E, 0x4D, 0xBC, 0xBE, 0xBF, 0xA1, 0x6A, 0xA4, 0x20, 0x14, 0x70, 0x71, 0x72, 0x73, 0x74, // 3
    0x75, 0x76, 0x77, 0x78, 0x79, 0x90, 0x91, 0x24, 0x26, 0x21, 0x6D, 0x25, 0x0C, 0x27, 0x6B, 0x23, // 4
    0x28, 0x22, 0x2D, 0x2E, 0x2C, 0x00, 0xE2, 0x7A, 0x7B, 0x0C, 0xEE, 0xF1, 0xEA, 0xF9, 0xF5, 0xF3, // 5
    0x00, 0x00, 0xFB, 0x2F, 0x7C, 0x7D, 0x7E, 0x7F, 0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0xED, // 6
    0x00, 0xE9, 0x00, 0xC1, 0x00, 0x00, 0x87, 0x00, 0x00, 0x00, 0x00, 0xEB, 0x09, 0x00, 0xC2, 0x00, // 7
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // 8
    0xB1, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xB0, 0x00, 0x00, 0x0D, 0xA3, 0x00, 0x00, // 9
    0xAD, 0xB7, 0xB3, 0x00, 0xB2, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xAE, 0x00, // A
    0xAF, 0x00, 0xAC, 0x00, 0x00, 0x6F, 0x00, 0x2C, 0xA5, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // B
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x24, 0x26, 0x21, 0x00, 0x25, 0x00, 0x27, 0x00, 0x23, // C
    0x28, 0x22, 0x2D, 0x2E, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x5B, 0x5C, 0x5D, 0x00, 0x5F, // D
    0x00, 0x00, 0x00, 0x00, 0x00, 0xAA, 0xAB, 0xA8, 0xA9, 0xA7, 0xA6, 0xB6, 0xB4, 0xB5, 0x00, 0x00, // E
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // F
};

// The generic key of a left or right modifier (A0h-A5h: Shift, Ctrl, Alt).
constexpr uint8_t generic_key(uint8_t vk) {
    return vk >= 0xA0 && vk <= 0xA5 ? uint8_t(0x10 + (vk - 0xA0) / 2) : vk;
}

// Virtual key to scan code: the lowest code whose key gives it, so the
// unprefixed key wins over its E0 twin and the left modifier over the
// right; the E0 prefix is dropped. The keypad's digit keys and the Pause
// key (E1 1D 45) give no virtual key of their own in the scan table.
constexpr byte_map_t make_key_to_scan() {
    byte_map_t map{};
    for (int scan = 255; scan >= 1; --scan) {
        const uint8_t vk = scan_to_key[scan];
        if (vk == 0) continue;
        map[vk] = uint8_t(scan & 0x7F);
        // The generic modifier comes from the left-hand key.
        if (generic_key(vk) != vk && (vk & 1) == 0) map[generic_key(vk)] = uint8_t(scan & 0x7F);
    }
    constexpr uint8_t keypad_digits[10] = {0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49};
    for (int digit = 0; digit < 10; ++digit)
        map[0x60 + digit] = keypad_digits[digit];
    map[0x6E] = 0x53; // VK_DECIMAL, the keypad's Del key
    map[0x13] = 0x45; // VK_PAUSE
    return map;
}

constexpr byte_map_t make_scan_to_generic_key() {
    byte_map_t map{};
    for (int scan = 0; scan < 256; ++scan)
        map[scan] = generic_key(scan_to_key[scan]);
    return map;
}

// Virtual key to the character its key types without Shift: letters and
// digits are their own codes, the keypad types its digits and operators.
constexpr byte_map_t make_key_to_char() {
    byte_map_t map{};
    for (int c = '0'; c <= '9'; ++c)
        map[c] = uint8_t(c);
    for (int c = 'A'; c <= 'Z'; ++c)
        map[c] = uint8_t(c);
    for (int digit = 0; digit < 10; ++digit)
        map[0x60 + digit] = uint8_t('0' + digit);
    constexpr struct {
        uint8_t vk;
        char c;
    } others[] = {{0x03, 0x03}, {0x08, 0x08}, {0x09, 0x09}, {0x0D, 0x0D}, {0x1B, 0x1B}, {0x20, ' '},
                  {0x6A, '*'},  {0x6B, '+'},  {0x6D, '-'},  {0x6E, '.'},  {0x6F, '/'},  {0xBA, ';'},
                  {0xBB, '='},  {0xBC, ','},  {0xBD, '-'},  {0xBE, '.'},  {0xBF, '/'},  {0xC0, '`'},
                  {0xDB, '['},  {0xDC, '\\'}, {0xDD, ']'},  {0xDE, '\''}, {0xE2, '\\'}};
    for (const auto& o : others)
        map[o.vk] = uint8_t(o.c);
    return map;
}

// The characters of the main keys by scan code 00h-39h, without and with
// Shift; \1 marks a key that types nothing there.
constexpr std::string_view plain_characters = "\1\1"
                                              "1234567890-="
                                              "\1\1"
                                              "qwertyuiop[]"
                                              "\1\1"
                                              "asdfghjkl;'`"
                                              "\1"
                                              "\\zxcvbnm,./"
                                              "\1\1\1"
                                              " ";
constexpr std::string_view shifted_characters = "\1\1"
                                                "!@#$%^&*()_+"
                                                "\1\1"
                                                "QWERTYUIOP{}"
                                                "\1\1"
                                                "ASDFGHJKL:\"~"
                                                "\1"
                                                "|ZXCVBNM<>?"
                                                "\1\1\1"
                                                "\1";
static_assert(plain_characters.size() == 0x3A && shifted_characters.size() == 0x3A);

constexpr std::array<uint32_t, 256> make_oem_scan_table() {
    std::array<uint32_t, 256> table{};
    for (uint32_t& entry : table)
        entry = 0xFFFFFFFF;
    for (uint32_t scan = 0; scan < plain_characters.size(); ++scan) {
        const uint8_t plain = uint8_t(plain_characters[scan]);
        const uint8_t shifted = uint8_t(shifted_characters[scan]);
        if (plain != 1) table[plain] = scan;
        if (shifted != 1) table[shifted] = 0x10000 | scan;
    }
    // NUL is Ctrl+Shift+2 (Ctrl+@).
    table[0] = 0x30003;
    return table;
}

constexpr std::array<std::string_view, 256> make_key_names() {
    std::array<std::string_view, 256> names{};
    constexpr std::string_view main_keys[] = {
        "",      "Esc",   "1",         "2",       "3",      "4",     "5",           "6",
        "7",     "8",     "9",         "0",       "-",      "=",     "Backspace",   "Tab",
        "Q",     "W",     "E",         "R",       "T",      "Y",     "U",           "I",
        "O",     "P",     "[",         "]",       "Enter",  "Ctrl",  "A",           "S",
        "D",     "F",     "G",         "H",       "J",      "K",     "L",           ";",
        "'",     "`",     "Shift",     "\\",      "Z",      "X",     "C",           "V",
        "B",     "N",     "M",         ",",       ".",      "/",     "Right Shift", "Num *",
        "Alt",   "Space", "Caps Lock", "F1",      "F2",     "F3",    "F4",          "F5",
        "F6",    "F7",    "F8",        "F9",      "F10",    "Pause", "Scroll Lock", "Num 7",
        "Num 8", "Num 9", "Num -",     "Num 4",   "Num 5",  "Num 6", "Num +",       "Num 1",
        "Num 2", "Num 3", "Num 0",     "Num Del", "Sys Req"};
    static_assert(std::size(main_keys) == 0x55);
    for (size_t scan = 0; scan < std::size(main_keys); ++scan)
        names[scan] = main_keys[scan];
    names[0x56] = "\\"; // the 102nd key
    names[0x57] = "F11";
    names[0x58] = "F12";
    names[0x63] = "Help";
    names[0x64] = "F13";
    names[0x65] = "F14";
    names[0x66] = "F15";
    names[0x67] = "F16";
    // The E0-prefixed keys: the letter, digit and punctuation keys keep
    // their names, the rest are the navigation and right-hand keys.
    for (size_t scan = 0x02; scan <= 0x35; ++scan) {
        const bool typing = (scan <= 0x0D) || (scan >= 0x10 && scan <= 0x1B) ||
                            (scan >= 0x1E && scan <= 0x29) || (scan >= 0x2B);
        if (typing) names[0x80 + scan] = names[scan];
    }
    names[0x80] = "<00>";
    names[0x9C] = "Num Enter";
    names[0x9D] = "Right Ctrl";
    names[0xB5] = "Num /";
    names[0xB7] = "Prnt Scrn";
    names[0xB8] = "Right Alt";
    names[0xC5] = "Num Lock";
    names[0xC6] = "Break";
    names[0xC7] = "Home";
    names[0xC8] = "Up";
    names[0xC9] = "Page Up";
    names[0xCB] = "Left";
    names[0xCD] = "Right";
    names[0xCF] = "End";
    names[0xD0] = "Down";
    names[0xD1] = "Page Down";
    names[0xD2] = "Insert";
    names[0xD3] = "Delete";
    names[0xDB] = "Left Windows";
    names[0xDC] = "Right Windows";
    names[0xDD] = "Application";
    return names;
}

} // namespace

const std::array<std::array<uint8_t, 256>, 4> virtual_key_maps = {
    make_key_to_scan(), make_scan_to_generic_key(), make_key_to_char(), scan_to_key};

const std::array<uint32_t, 256> oem_scan_table = make_oem_scan_table();

const std::array<std::string_view, 256> key_names = make_key_names();

} // namespace windows
