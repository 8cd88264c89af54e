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
