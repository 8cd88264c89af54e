/*
 * Turns the 0 to 10 levels into gains, steps and gauge glyphs, and reads a glyph back into its
 * level.
 */
#include "host/volume.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace host {

float volume_gain(int level) {
    if (level <= 0) return 0.0f;
    if (level >= 10) return 1.0f;
    // Level 5 gives 10^-1 = 0.1, and level 9 about 0.63.
    return float(std::pow(10.0, -0.2 * (10 - level)));
}

int step_volume_level(int level, int delta, bool wrap) {
    const int next = level + delta;
    // An overshoot goes to the far end, not by its remainder: 9 + 3 gives 0 with wrap and 10
    // without.
    if (next < 0) return wrap ? 10 : 0;
    if (next > 10) return wrap ? 0 : 10;
    return next;
}

std::string volume_glyph(int level) {
    const unsigned code = 0xE801u + unsigned(std::clamp(level, 0, 10));
    return {char(0xE0 | (code >> 12)), char(0x80 | ((code >> 6) & 0x3F)), char(0x80 | (code & 0x3F))};
}

int volume_glyph_level(const char* text) {
    if (text == nullptr) return -1;
    const auto* b = reinterpret_cast<const uint8_t*>(text);
    // The checks stop at the first byte that differs, so a shorter text is not read past its
    // terminator. U+E801 encodes as 0xEE 0xA0 0x81, and U+E80B ends in 0x8B.
    if (b[0] != 0xEE || b[1] != 0xA0 || b[2] < 0x81 || b[2] > 0x8B) return -1;
    return b[2] - 0x81;
}

} // namespace host
