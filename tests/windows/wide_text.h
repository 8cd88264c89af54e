// Test texts between the host's narrow strings and the guest's UTF-16: each
// byte is one unit (Latin-1), which is all the test cases spell.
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

} // namespace wide_text
