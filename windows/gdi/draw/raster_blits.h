// The raster-operation path of the blit entries: every ROP3 code other than
// SRCCOPY goes here, from the source bitmap into the DC's bitmap, with the
// copy blits' stepping, order and pixel conversion (blit_copy.h).
//
// The operation index (bits 16 to 23 of the code) is the truth table of the
// ternary operation: bit 4p + 2s + d is the result for pattern bit p, source
// bit s and destination bit d. Its low four bits (the row for p = 0) and its
// high four bits (the row for p = 1) are each a function of s and d alone;
// the pattern, the DC's brush colour as a pixel of the destination's format,
// chooses between the two rows bit by bit.
//
// Each row is reduced to seven all-or-nothing masks that one fixed formula
// applies to every bit of a pixel value at once, so the pixel loops never
// branch on the operation.
#pragma once

#include <array>
#include <cstdint>

#include "windows/gdi/draw/blit_copy.h"
#include "windows/gdi/draw/drawing_ops.h"

namespace windows::draw {

// Terms 1 to 7 of each row, every term 0 or -1 (all bits):
//   term 1 lets the destination in, term 2 inverts it;
//   term 3 lets the source in, term 4 inverts it;
//   term 5 ORs the masked source into the kept destination, term 6 XORs it;
//   term 7 inverts the whole result.
inline constexpr std::array<std::array<int32_t, 7>, 16> rop_mask_table = {{
    {0, 0, 0, 0, 0, 0, 0},       // 0     0
    {-1, 0, -1, 0, -1, 0, -1},   // 1     NOT (S OR D)
    {-1, -1, -1, 0, -1, 0, -1},  // 2     D AND NOT S
    {0, 0, -1, -1, -1, 0, 0},    // 3     NOT S
    {-1, 0, -1, -1, -1, 0, -1},  // 4     S AND NOT D
    {-1, -1, 0, 0, 0, 0, 0},     // 5     NOT D
    {-1, 0, -1, 0, 0, -1, 0},    // 6     S XOR D
    {-1, -1, -1, -1, -1, 0, 0},  // 7     NOT (S AND D)
    {-1, -1, -1, -1, -1, 0, -1}, // 8     S AND D
    {-1, 0, -1, 0, 0, -1, -1},   // 9     NOT (S XOR D)
    {-1, 0, 0, 0, 0, 0, 0},      // 10    D
    {-1, 0, -1, -1, -1, 0, 0},   // 11    D OR NOT S
    {0, 0, -1, 0, -1, 0, 0},     // 12    S
    {-1, -1, -1, 0, -1, 0, 0},   // 13    S OR NOT D
    {-1, 0, -1, 0, -1, 0, 0},    // 14    S OR D
    {0, 0, 0, 0, 0, 0, -1},      // 15    all ones
}};

// The row of a ROP3 code where the pattern bit is 0, and where it is 1.
constexpr uint32_t rop_row(uint32_t rop) {
    return (rop >> 16) & 15;
}
constexpr uint32_t rop_pattern_row(uint32_t rop) {
    return (rop >> 20) & 15;
}

// Whether the operation's result depends on the pattern bit.
constexpr bool rop_uses_pattern(uint32_t rop) {
    return rop_row(rop) != rop_pattern_row(rop);
}

// The seven terms of one row, in the order the formula reads them.
struct rop_terms_t {
    uint32_t term4 = 0, term3 = 0, term2 = 0, term1 = 0, term5 = 0, term6 = 0, term7 = 0;

    static constexpr rop_terms_t of_row(uint32_t row) {
        const auto& t = rop_mask_table[row & 15];
        return {uint32_t(t[3]), uint32_t(t[2]), uint32_t(t[1]), uint32_t(t[0]),
                uint32_t(t[4]), uint32_t(t[5]), uint32_t(t[6])};
    }

    // The row's function on every bit of x (the source pixel in the
    // destination's format) and d (the destination pixel). Bits above the
    // pixel's width are left for the store to drop.
    constexpr uint32_t apply(uint32_t x, uint32_t d) const {
        const uint32_t s = (x ^ term4) & term3;
        return (((d ^ term2) & term1) | (s & term5)) ^ (s & term6) ^ term7;
    }
};

// The ternary operation on every bit: where a bit of `pattern` is set the
// pattern-set row decides it, elsewhere the pattern-clear row.
struct rop3_terms_t {
    rop_terms_t clear, set;
    uint32_t pattern = 0;

    constexpr uint32_t apply(uint32_t x, uint32_t d) const {
        return (clear.apply(x, d) & ~pattern) | (set.apply(x, d) & pattern);
    }
};

// What the path hands its pixel loops: the copy context (rectangles, steps,
// directions, bitmaps, translation table) and the operation's terms.
struct rop_blit_context_t : copy_blit_context_t {
    rop3_terms_t terms;
};

// blit_rop_S_to_D: takes the source reference over (it is empty on return),
// marks both bitmaps modified, the source first, also when nothing is drawn.
template <uint32_t SourceBpp, uint32_t Bpp>
void blit_rop(dc_t& dc, live_handle_t<bitmap_t> source, const rect_t& destination, const rect_t& source_rect,
              uint32_t rop);

} // namespace windows::draw
