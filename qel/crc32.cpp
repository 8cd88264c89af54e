#include "qel/crc32.h"

#include <array>

namespace qel {

namespace {

// tables[0] is the classic table: for each byte value, its remainder after
// eight steps through the reflected polynomial. tables[k] advances that
// remainder by k more zero bytes, which lets the loop below fold eight input
// bytes per step ("slicing by eight") with the same result as the
// byte-at-a-time loop. Built at compile time.
constexpr std::array<std::array<uint32_t, 256>, 8> make_tables() {
    std::array<std::array<uint32_t, 256>, 8> tables{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
        tables[0][n] = c;
    }
    for (uint32_t n = 0; n < 256; ++n) {
        for (int k = 1; k < 8; ++k) {
            uint32_t c = tables[k - 1][n];
            tables[k][n] = tables[0][c & 0xFF] ^ (c >> 8);
        }
    }
    return tables;
}

constexpr auto tables = make_tables();

static_assert(tables[0][1] == 0x77073096u);
static_assert(tables[0][255] == 0x2D02EF8Du);

} // namespace

uint32_t crc32(const uint8_t* data, size_t size, uint32_t crc) {
    // The running value is kept complemented; undoing the final complement
    // of an earlier result lets callers chain calls.
    uint32_t c = ~crc;
    const auto& t = tables;
    while (size >= 8) {
        // Little-endian assembly by hand: no alignment or byte-order
        // assumption about the input.
        uint32_t lo = c ^ (uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 |
                           uint32_t(data[3]) << 24);
        c = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
            t[3][data[4]] ^ t[2][data[5]] ^ t[1][data[6]] ^ t[0][data[7]];
        data += 8;
        size -= 8;
    }
    while (size-- > 0)
        c = t[0][(c ^ *data++) & 0xFF] ^ (c >> 8);
    return ~c;
}

} // namespace qel
