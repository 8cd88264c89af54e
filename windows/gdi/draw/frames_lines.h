// The clip loops of the one-pixel figures (slots 3 to 5 of every row): the
// dotted inverting focus frame, the two-colour frame and the pen line. Each
// works on bitmap coordinates and draws, for every piece the clip walk hands
// it, exactly the part of the figure inside that piece, so the pixels never
// depend on how the clip region is cut into bands and spans.
#pragma once

#include <cstdint>

#include "windows/gdi/draw/clip_walk.h"
#include "windows/gdi/draw/pixel_formats.h"
#include "windows/gdi/draw/span_fill.h"

namespace windows::draw {

// The focus frame's inversion: every bit of an index or a 16-bit pixel, all
// 32 bits of a 32-bit pixel, and the first two bytes (blue and green) of a
// 24-bit pixel, whose red byte stays, so white turns blue there.
template <uint32_t Bpp>
inline void invert_focus_pixel(uint8_t* row, uint32_t x) {
    if constexpr (Bpp == 24) {
        uint8_t* p = row + 3 * size_t(x);
        p[0] = uint8_t(~p[0]);
        p[1] = uint8_t(~p[1]);
    } else if constexpr (Bpp == 32) {
        pixel_format_t<32>::write(row, x, ~pixel_format_t<32>::read(row, x));
    } else {
        pixel_format_t<Bpp>::invert(row, x);
    }
}

// Columns x0 to x1 - 1 of row y set to `value`; nothing when x1 <= x0. The
// caller keeps the span inside the surface.
template <uint32_t Bpp>
inline void store_row_span(const surface_t& surface, int32_t y, int32_t x0, int32_t x1, uint32_t value) {
    if (x1 <= x0) return;
    if constexpr (Bpp == 24) {
        fill_row_24(surface.row(y), uint32_t(x0), uint32_t(x1), value, value);
    } else {
        fill_row_words<Bpp>(surface.row(y), surface.row_bytes, uint32_t(x0), uint32_t(x1),
                            fill_word<Bpp>(value, value));
    }
}

// Whether a and b differ in parity, from the low bits of their two's
// complement difference (so for negative coordinates too).
inline bool odd_distance(int32_t a, int32_t b) {
    return ((uint32_t(a) - uint32_t(b)) & 1) != 0;
}

// Inverts the pixels (x, y) of the outline of `target` (non-empty) whose
// distance (x - left) + (y - top) from the top-left corner is even. The
// steps of two are counted in 64 bits so that none passes the range at a
// piece ending near its top. A pixel
// on two edges is inverted by both (a one-row or one-column frame), so the
// same frame drawn twice always restores the bitmap.
template <uint32_t Bpp>
void clip_draw_focus_frame(const dc_t& dc, const bitmap_t* bitmap, const rect_t& target) {
    // A rectangle the origin has wrapped round to empty has no outline.
    if (target.empty()) return;
    const surface_t surface = surface_of<Bpp>(bitmap);
    const int32_t left = target.left, top = target.top;
    const int32_t last_row = target.bottom - 1, last_column = target.right - 1;
    walk_dc_clip(dc, surface, target, [&](const rect_t& piece) {
        if (piece.top == top) {
            uint8_t* row = surface.row(top);
            for (int64_t x = int64_t(piece.left) + odd_distance(piece.left, left); x < piece.right; x += 2)
                invert_focus_pixel<Bpp>(row, uint32_t(x));
        }
        if (piece.bottom == target.bottom) {
            uint8_t* row = surface.row(last_row);
            const bool shift = odd_distance(piece.left, left) != odd_distance(last_row, top);
            for (int64_t x = int64_t(piece.left) + shift; x < piece.right; x += 2)
                invert_focus_pixel<Bpp>(row, uint32_t(x));
        }
        if (piece.left != left && piece.right != target.right) return;
        const int32_t first = piece.top > top + 1 ? piece.top : top + 1;
        const int32_t end = piece.bottom < last_row ? piece.bottom : last_row;
        if (piece.left == left)
            for (int64_t y = int64_t(first) + odd_distance(first, top); y < end; y += 2)
                invert_focus_pixel<Bpp>(surface.row(int32_t(y)), uint32_t(left));
        if (piece.right == target.right) {
            const bool shift = odd_distance(first, top) != odd_distance(last_column, left);
            for (int64_t y = int64_t(first) + shift; y < end; y += 2)
                invert_focus_pixel<Bpp>(surface.row(int32_t(y)), uint32_t(last_column));
        }
    });
}

// The one-pixel outline of `target` (non-empty): the top row but its last
// pixel and the left column but its last pixel in `first`, the whole bottom
// row and right column in `second`, stored in that order so that the second
// colour wins where they meet.
template <uint32_t Bpp>
void clip_draw_frame(const dc_t& dc, const bitmap_t* bitmap, const rect_t& target, uint32_t first,
                     uint32_t second) {
    using format = pixel_format_t<Bpp>;
    if (target.empty()) return;
    const surface_t surface = surface_of<Bpp>(bitmap);
    const int32_t last_row = target.bottom - 1, last_column = target.right - 1;
    walk_dc_clip(dc, surface, target, [&](const rect_t& piece) {
        if (piece.top == target.top)
            store_row_span<Bpp>(surface, target.top, piece.left,
                                piece.right < last_column ? piece.right : last_column, first);
        if (piece.bottom == target.bottom)
            store_row_span<Bpp>(surface, last_row, piece.left, piece.right, second);
        if (piece.left == target.left) {
            const int32_t end = piece.bottom < last_row ? piece.bottom : last_row;
            for (int32_t y = piece.top; y < end; ++y)
                format::write(surface.row(y), uint32_t(target.left), first);
        }
        if (piece.right == target.right)
            for (int32_t y = piece.top; y < piece.bottom; ++y)
                format::write(surface.row(y), uint32_t(last_column), second);
    });
}

// A line ready to walk, in bitmap coordinates. Pixel i (0 to count - 1) lies
// at major coordinate major0 + i * step and minor coordinate
// floor((minor0 * 2^31 + i * increment) / 2^31). Sums that reach past 32
// bits (the extent of a line between the ends of the coordinate range, the
// widened bounds) are 64-bit.
struct line_t {
    bool y_major = false;
    int32_t major0 = 0;
    int32_t minor0 = 0;
    int32_t step = 1;
    int64_t count = 0;
    int64_t increment = 0;
    // The line's bounding box widened by one pixel on every side, cut to
    // the 32-bit range: the clip walk's target.
    rect_t bounds;

    // The line from (x0, y0) up to but not including (x1, y1); count 0 when
    // the ends coincide.
    static line_t between(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
};

// Stores `value` at every pixel of the line inside the clip region. Each
// piece finds the line's first pixel inside it with one multiplication and
// walks only its own extent on the major axis.
template <uint32_t Bpp>
void clip_draw_line(const dc_t& dc, const bitmap_t* bitmap, const line_t& line, uint32_t value) {
    using format = pixel_format_t<Bpp>;
    if (line.count <= 0) return;
    const surface_t surface = surface_of<Bpp>(bitmap);
    walk_dc_clip(dc, surface, line.bounds, [&](const rect_t& piece) {
        const int64_t lo = line.y_major ? piece.top : piece.left,
                      hi = line.y_major ? piece.bottom : piece.right;
        const int64_t minor_lo = line.y_major ? piece.left : piece.top;
        const int64_t minor_hi = line.y_major ? piece.right : piece.bottom;
        int64_t i = line.step > 0 ? lo - line.major0 : line.major0 - (hi - 1);
        if (i < 0) i = 0;
        int64_t major = line.major0 + i * line.step;
        if (i >= line.count || major < lo || major >= hi) return;
        int64_t accumulator = int64_t(line.minor0) * (int64_t(1) << 31) + i * line.increment;
        for (; i < line.count && major >= lo && major < hi;
             ++i, major += line.step, accumulator += line.increment) {
            const int64_t minor = accumulator >> 31;
            if (minor < minor_lo || minor >= minor_hi) continue;
            if (line.y_major)
                format::write(surface.row(int32_t(major)), uint32_t(minor), value);
            else
                format::write(surface.row(int32_t(minor)), uint32_t(major), value);
        }
    });
}

} // namespace windows::draw
