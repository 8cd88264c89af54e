#pragma once
// Helpers of the workers' primitive assembly: the slot halves of a pair
// word and the four corner copies of a point.
#include <array>
#include <cstdint>

namespace windows::raster {

constexpr std::uint32_t first_slot(std::uint32_t pair_word) {
    return pair_word & 0xFFFF;
}
constexpr std::uint32_t second_slot(std::uint32_t pair_word) {
    return pair_word >> 16;
}

// The longest vertex record of any format: XYZRHW, a normal, the reserved
// word, two colours and fifteen texture pairs.
inline constexpr std::uint32_t max_record_words = 4 + 3 + 1 + 2 + 30;
using point_corners_t = std::array<std::array<std::uint32_t, max_record_words>, 4>;

// Four copies of a point's record, moved by half a pixel to the corners
// (-,-), (+,-), (+,+), (-,+); `words` is the record's length (at most
// max_record_words). Drawn as the triangles (0, 1, 2) and (0, 2, 3).
void expand_point(const std::uint32_t* record, std::uint32_t words, point_corners_t& corners);

} // namespace windows::raster
