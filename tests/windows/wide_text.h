// Test texts between the host's narrow strings and the guest's UTF-16 (wide
// and narrow: each byte one unit, Latin-1, which is all the test cases spell)
// and UTF-16 file bytes.
#pragma once

#include <cstdint>
#include <string>

#include "qel/string.h"

namespace wide_text {

inline qel::wstring_t wide(const char* text) {
    qel::wstring_t out;
    for (const char* p = text; *p; ++p) out.push_back(char16_t(uint8_t(*p)));
    return out;
}

inline std::string narrow(const qel::wstring_t& text) {
    std::string out;
    for (char16_t unit : text) out.push_back(char(unit));
    return out;
}

// UTF-16 text as the little-endian bytes of a file.
inline std::string utf16le(const std::u16string& text) {
    std::string bytes;
    for (char16_t unit : text) {
        bytes.push_back(char(unit & 0xFF));
        bytes.push_back(char(unit >> 8));
    }
    return bytes;
}

} // namespace wide_text
