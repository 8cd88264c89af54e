#include "frontend/install/szdd.h"

#include <algorithm>
#include <array>

namespace {

constexpr std::array<uint8_t, 8> signature = {'S', 'Z', 'D', 'D', 0x88, 0xF0, 0x27, 0x33};
constexpr uint8_t method_lzss = 'A';

constexpr size_t window_size = 4096;
// COMPRESS starts writing its window this far in, after 4,080 blanks.
constexpr size_t window_start = 4096 - 16;
// A pair encodes 3 to 18 bytes.
constexpr size_t longest_match = 18;

} // namespace

bool is_szdd_header(std::span<const uint8_t> bytes) {
    return bytes.size() >= szdd_header_size &&
           std::equal(signature.begin(), signature.end(), bytes.begin()) && bytes[8] == method_lzss;
}

uint32_t szdd_expanded_size(std::span<const uint8_t> bytes) {
    return uint32_t(bytes[10]) | uint32_t(bytes[11]) << 8 | uint32_t(bytes[12]) << 16 |
           uint32_t(bytes[13]) << 24;
}

std::vector<uint8_t> szdd_expand(std::span<const uint8_t> input, size_t limit) {
    if (!is_szdd_header(input)) return {};
    // The header's size is only a claim: the output is allocated no larger
    // than the data can produce, each of its bytes at most 9 output bytes
    // (a 2-byte pair gives 18).
    const size_t data_bytes = input.size() - szdd_header_size;
    const size_t yield_bound =
        data_bytes > SIZE_MAX / (longest_match / 2) ? SIZE_MAX : data_bytes * (longest_match / 2);
    const size_t size = std::min({size_t(szdd_expanded_size(input)), limit, yield_bound});
    std::vector<uint8_t> output(size, 0);

    std::array<uint8_t, window_size> window;
    window.fill(' ');
    size_t write = window_start;
    size_t out = 0;
    size_t in = szdd_header_size;
    while (out < size && in < input.size()) {
        const uint8_t control = input[in++];
        for (int bit = 0; bit < 8 && out < size && in < input.size(); ++bit) {
            if (control & (1u << bit)) {
                const uint8_t literal = input[in++];
                output[out++] = literal;
                window[write] = literal;
                write = (write + 1) % window_size;
                continue;
            }
            if (in + 1 >= input.size()) return output; // half a pair: the data ends
            const uint8_t b0 = input[in], b1 = input[in + 1];
            in += 2;
            size_t from = size_t(b0) | size_t(b1 >> 4) << 8;
            const size_t length = (b1 & 0x0F) + 3;
            for (size_t k = 0; k < length && out < size; ++k) {
                const uint8_t byte = window[from];
                output[out++] = byte;
                window[write] = byte;
                write = (write + 1) % window_size;
                from = (from + 1) % window_size;
            }
        }
    }
    return output;
}
