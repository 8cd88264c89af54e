// The rectangle fills' clip loops (slots 0 to 2 of every row): a solid
// colour, a one-pixel checkerboard and a horizontal gradient, inside the DC's
// clip region. Pixel values come prepared by the slot entries (fills.cpp);
// rectangles are in bitmap coordinates.
#pragma once

#include <array>
#include <cstdint>

#include "windows/gdi/draw/clip_walk.h"
#include "windows/gdi/draw/pixel_formats.h"
#include "windows/gdi/draw/span_fill.h"

namespace windows::draw {

// Every pixel of `target` inside the clip region gets `value`.
template <uint32_t Bpp>
void clip_fill_solid(const dc_t& dc, const bitmap_t* bitmap, const rect_t& target, uint32_t value) {
    const surface_t surface = surface_of<Bpp>(bitmap);
    const row_fill_t<Bpp> fill = row_fill_t<Bpp>::alternating(value, value);
    walk_dc_clip(dc, surface, target, [&](const rect_t& piece) {
        for (int32_t y = piece.top; y < piece.bottom; ++y)
            fill.fill(surface.row(y), surface.row_bytes, uint32_t(piece.left), uint32_t(piece.right));
    });
}

// Pixel (x, y) gets pattern[((y - origin.y) & 1) + ((x - origin.x) & 1)] of
// the pattern {p0, p1, p0}: p0 where the distance from the pattern origin is
// even, p1 where it is odd, in two's complement for points left of or above
// the origin. A row is two values alternating by column, so it fills like a
// solid row.
template <uint32_t Bpp>
void clip_fill_checker(const dc_t& dc, const bitmap_t* bitmap, const rect_t& target,
                       const std::array<uint32_t, 3>& pattern, point_t origin) {
    const surface_t surface = surface_of<Bpp>(bitmap);
    const uint32_t even_x = uint32_t(origin.x) & 1, odd_x = even_x ^ 1;
    // By the row's parity against the origin.
    const row_fill_t<Bpp> rows[2] = {row_fill_t<Bpp>::alternating(pattern[even_x], pattern[odd_x]),
                                     row_fill_t<Bpp>::alternating(pattern[1 + even_x], pattern[1 + odd_x])};
    walk_dc_clip(dc, surface, target, [&](const rect_t& piece) {
        for (int32_t y = piece.top; y < piece.bottom; ++y)
            rows[(uint32_t(y) - uint32_t(origin.y)) & 1].fill(surface.row(y), surface.row_bytes,
                                                              uint32_t(piece.left), uint32_t(piece.right));
    });
}

// The gradient's arithmetic, 8.24 fixed point per channel (red, green, blue):
// the channel of column x is (start + (x - left) * step) >> 24, modulo 2^32.
struct gradient_t {
    int32_t left = 0;
    std::array<uint32_t, 3> start{};
    std::array<uint32_t, 3> step{};

    // From the two colours over `width` columns (at least 1). A rising channel
    // steps by ((right - left) << 24) / width, truncated, and stays below the
    // right colour's value; a falling one steps down by the same rule,
    // ((left - right) << 24) / width, instead of wrapping past 255.
    static gradient_t between(int32_t left, uint32_t width, uint32_t left_colour, uint32_t right_colour);
    // The colour of column x, 0x00RRGGBB.
    uint32_t colour_at(int32_t x) const {
        const uint32_t k = uint32_t(x) - uint32_t(left);
        return ((start[0] + k * step[0]) >> 24) << 16 | ((start[1] + k * step[1]) >> 24) << 8 |
               (start[2] + k * step[2]) >> 24;
    }
};

// Each column gets the pixel value of its colour: the colour itself at 32
// bits (alpha 0) and 24, its r5g6b5 value at 16, the nearest colour-table
// entry at 8 or fewer. A column's value is worked out once per piece and
// written to every row of it.
template <uint32_t Bpp>
void clip_fill_gradient(const dc_t& dc, const bitmap_t* bitmap, const rect_t& target, const gradient_t& gradient) {
    using format = pixel_format_t<Bpp>;
    const surface_t surface = surface_of<Bpp>(bitmap);
    walk_dc_clip(dc, surface, target, [&](const rect_t& piece) {
        constexpr uint32_t chunk = 256;
        uint32_t values[chunk];
        for (uint32_t x0 = uint32_t(piece.left), left = uint32_t(piece.right - piece.left); left != 0;) {
            const uint32_t count = left < chunk ? left : chunk;
            for (uint32_t i = 0; i < count; ++i)
                values[i] = format::value_of(*bitmap, gradient.colour_at(int32_t(x0 + i)));
            for (int32_t y = piece.top; y < piece.bottom; ++y) {
                uint8_t* row = surface.row(y);
                for (uint32_t i = 0; i < count; ++i)
                    format::write(row, x0 + i, values[i]);
            }
            x0 += count;
            left -= count;
        }
    });
}

} // namespace windows::draw
