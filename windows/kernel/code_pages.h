// The code pages and the locale of the emulated Windows: US English (409h)
// and Windows-1252 as both the ANSI and the OEM code page, whatever a program
// names. The cores of MultiByteToWideChar, WideCharToMultiByte, GetCPInfo and
// GetLocaleInfo over host values; the byte table itself is the string
// marshallers' (windows/core/guest_strings.h), so a converted string and a
// string an A function reads come out alike.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace windows {

// --- Code pages ------------------------------------------------------------------------------

inline constexpr uint32_t code_page_ansi = 1252;
inline constexpr uint32_t locale_us_english = 0x409;

// Whether IsValidCodePage and GetCPInfo take the code page: CP_ACP (0),
// CP_OEMCP (1), CP_THREAD_ACP (3) and 1252, every one of them Windows-1252.
bool is_served_code_page(uint32_t code_page);

// The size rule both conversions share. `source` units are to be converted
// into a buffer of `destination_size` units (`has_destination`: a non-null
// buffer). The result to return; `write` says whether to convert and store;
// `insufficient` whether the call fails with ERROR_INSUFFICIENT_BUFFER.
struct conversion_outcome_t {
    uint32_t result = 0;
    bool write = false;
    bool insufficient = false;
};
conversion_outcome_t conversion_outcome(uint32_t source, uint32_t destination_size, bool has_destination);

// --- Upper case ----------------------------------------------------------------------------------

// A character of the ANSI code page upper-cased as Windows' character
// functions do it (AnsiUpper, CharUpper): a-z; the small letters E0h-FEh
// but the division sign F7h, each 20h below; and the four small letters of
// 80h-9Fh: s, oe and z with their marks (9Ah, 9Ch, 9Eh: 8Ah, 8Ch, 8Eh) and
// y with diaeresis (FFh: 9Fh). Sharp s (DFh) and micro (B5h), whose capitals
// the code page lacks, stay; so does every other byte. Our own rule, not the
// host C library's, whose answer follows the host's locale.
constexpr uint8_t ansi_upper(uint8_t c) {
    if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) return uint8_t(c - 0x20);
    if (c == 0x9A || c == 0x9C || c == 0x9E) return uint8_t(c - 0x10);
    if (c == 0xFF) return 0x9F;
    return c;
}

// The same rule for a UTF-16 unit: the characters of the ANSI code page
// change to their capitals there (U+00E0-U+00FE but U+00F7, U+0161, U+0153,
// U+017E, U+00FF); every other unit stays.
constexpr uint16_t ansi_upper_wide(uint16_t c) {
    switch (c) {
    case 0x0161: return 0x0160;
    case 0x0153: return 0x0152;
    case 0x017E: return 0x017D;
    case 0x00FF: return 0x0178;
    default: break;
    }
    // U+0080-U+009F are control characters, not the code page's 80h-9Fh.
    if (c < 0x80 || (c >= 0xA0 && c < 0xFF)) return ansi_upper(uint8_t(c));
    return c;
}

// --- The locale --------------------------------------------------------------------------

namespace locale_type {
// GetLocaleInfo answers with a number (a dword) instead of text.
inline constexpr uint32_t return_number = 0x20000000;
} // namespace locale_type

// The value of a locale information type (its low 16 bits; the flag bits
// above them change nothing), or nullopt for a type the locale lacks, which
// reads as the empty string.
std::optional<std::u16string_view> locale_value(uint32_t type);

// The number in a locale value: optional '-', optional '+', "0x" for
// hexadecimal, else decimal, up to the first character that is no digit of
// the base; 0 without digits.
int32_t locale_number(std::u16string_view value);

} // namespace windows
