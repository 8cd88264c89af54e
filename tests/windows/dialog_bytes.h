// A little-endian byte writer for hand-made dialog templates.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dialog_test {

struct bytes_t {
    std::vector<uint8_t> v;
    bytes_t& u8(uint8_t b) {
        v.push_back(b);
        return *this;
    }
    bytes_t& u16(uint16_t w) { return u8(uint8_t(w)).u8(uint8_t(w >> 8)); }
    bytes_t& u32(uint32_t d) { return u16(uint16_t(d)).u16(uint16_t(d >> 16)); }
    // A UTF-16 name with its terminator.
    bytes_t& wide(const std::u16string& s) {
        for (char16_t c : s)
            u16(c);
        return u16(0);
    }
    bytes_t& narrow(const std::string& s) {
        for (char c : s)
            u8(uint8_t(c));
        return u8(0);
    }
    bytes_t& align4() {
        while (v.size() % 4)
            v.push_back(0);
        return *this;
    }
};

} // namespace dialog_test
