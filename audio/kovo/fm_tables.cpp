// The engine's constant tables, computed once from their defining rules.
#include <cmath>

#include "audio/kovo/fm_engine.h"

namespace kovo {
namespace {

// Entry i is -log2(sin) at the middle of step i of the first quarter of a 1024-step period, times
// 256; the offset 2i+1 keeps sin above zero, so entry 0 is about 2137 and entry 255 rounds to 0.
std::array<uint16_t, 256> make_sine_attenuation() {
    std::array<uint16_t, 256> t{};
    for (int i = 0; i < 256; ++i)
        t[i] = uint16_t(std::lround(-std::log2(std::sin((2 * i + 1) * M_PI / 1024.0)) * 256.0));
    return t;
}

// 2^((255 - i) / 256) x 1024, rounded, then x 4: entries fall from 8168 at i = 0 to 4096 at i =
// 255, the two low bits always clear.
std::array<uint16_t, 256> make_exponential() {
    std::array<uint16_t, 256> t{};
    for (int i = 0; i < 256; ++i)
        t[i] = uint16_t(std::lround(std::exp2((255 - i) / 256.0) * 1024.0) * 4);
    return t;
}

// Value k goes to bits 4k to 4k+3, so each value must be below 16; {0,1,0,1,0,1,0,1} packs to
// 0x10101010.
constexpr uint32_t pack(const uint8_t (&n)[8]) {
    uint32_t v = 0;
    for (int k = 0; k < 8; ++k)
        v |= uint32_t(n[k]) << (4 * k);
    return v;
}

// Rate 53, for instance, uses high row 53 % 4 = 1 times 2, {2,2,2,4,2,2,2,4}, packed as nibbles.
constexpr std::array<uint32_t, 64> make_envelope_increments() {
    constexpr uint8_t low[4][8] = {
        {0, 1, 0, 1, 0, 1, 0, 1},
        {0, 1, 0, 1, 1, 1, 0, 1},
        {0, 1, 1, 1, 0, 1, 1, 1},
        {0, 1, 1, 1, 1, 1, 1, 1},
    };
    constexpr uint8_t high[4][8] = {
        {1, 1, 1, 1, 1, 1, 1, 1},
        {1, 1, 1, 2, 1, 1, 1, 2},
        {1, 2, 1, 2, 1, 2, 1, 2},
        {1, 2, 2, 2, 1, 2, 2, 2},
    };
    std::array<uint32_t, 64> t{};
    for (int rate = 0; rate < 64; ++rate) {
        uint8_t row[8] = {};
        if (rate < 2) {
            // never steps
        } else if (rate < 6) {
            for (int k = 0; k < 8; ++k)
                row[k] = low[0][k];
        } else if (rate < 8) {
            for (int k = 0; k < 8; ++k)
                row[k] = low[2][k];
        } else if (rate < 48) {
            for (int k = 0; k < 8; ++k)
                row[k] = low[rate % 4][k];
        } else if (rate < 60) {
            const uint8_t b = rate < 52 ? 1 : rate < 56 ? 2 : 4;
            for (int k = 0; k < 8; ++k)
                row[k] = uint8_t(b * high[rate % 4][k]);
        } else {
            for (int k = 0; k < 8; ++k)
                row[k] = 8;
        }
        t[rate] = pack(row);
    }
    return t;
}

} // namespace

const std::array<uint16_t, 256> sine_attenuation = make_sine_attenuation();
const std::array<uint16_t, 256> exponential = make_exponential();
const std::array<uint32_t, 64> envelope_increments = make_envelope_increments();
// The output code reads each entry as fields: bit 0, bits 1-3 and bits 4-6 choose the inputs of
// operators 2, 3 and 4, and bits 7-9 add operators 1-3 to the result.
const std::array<uint16_t, 12> algorithm_routing = {53, 58, 100, 113, 305, 787, 769, 896, 53, 180, 305, 644};

} // namespace kovo
