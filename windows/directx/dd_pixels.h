// The pixel work of DirectDraw surfaces on plain host memory: fills, the
// stretch copy with and without a source colour key, the row copy of
// BltFast, and the conversion of a texture to 32-bit ARGB. Nothing here
// knows about guests or handles, so the blit and texture paths can be
// measured and tested on their own; every function stays inside the views
// it is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace windows {

// A RECT: right and bottom exclusive.
struct dd_rect_t {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool empty_or_inverted() const { return right <= left || bottom <= top; }
};

// A surface's pixels as the kernels see them: `size` bytes at `pixels`,
// rows `pitch` bytes apart.
struct dd_pixels_t {
    uint8_t* pixels = nullptr;
    size_t size = 0;
    uint32_t pitch = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bits = 0; // 8, 16, 24 or 32

    uint32_t bytes_per_pixel() const { return bits / 8; }
    // Width and height as far as the block really holds them.
    bool fits() const {
        return pixels && bits && bits % 8 == 0 && pitch >= uint64_t(width) * bytes_per_pixel() &&
               uint64_t(pitch) * height <= size;
    }
};

// `r` clipped to the surface's width and height (empty when nothing is left).
dd_rect_t clip_to(const dd_pixels_t& surface, const dd_rect_t& r);

// Every pixel of `r` (clipped to the surface) becomes the low bits of
// `colour`.
void fill_pixels(const dd_pixels_t& target, const dd_rect_t& r, uint32_t colour);

// The stretch copy of source rectangle `s` onto destination rectangle `d`
// (both non-empty; either may reach outside its surface): positions advance
// in 32.32 fixed point, the source pixel of destination (x, y) is at
// (s.left + (x - d.left) * xstep, s.top + (y - d.top) * ystep) truncated,
// with xstep = s width * 2^32 / d width. Destination pixels outside the
// destination, and those whose source pixel lies outside the source, are
// left alone. With `keyed`, source pixels equal to `key` are skipped. Both
// views have the same depth.
void stretch_pixels(const dd_pixels_t& target, const dd_pixels_t& source, const dd_rect_t& d,
                    const dd_rect_t& s, bool keyed, uint32_t key);

// BltFast's copy: source rectangle `s` (clipped to the source) to (x, y) of
// the target, clipped to the target; same depths.
void copy_pixels(const dd_pixels_t& target, uint32_t x, uint32_t y, const dd_pixels_t& source,
                 const dd_rect_t& s);

// The texture formats (alpha, red, green, blue masks) the conversion knows.
enum class texture_format_t { unknown, rgb565, rgb555, xrgb8888, argb1555, argb4444, argb8888 };
// The format those masks name at that bit count; a 16-bit format needs 16
// bits and a 32-bit one 32, so no conversion reads beyond a row.
texture_format_t texture_format(uint32_t bits, uint32_t alpha, uint32_t red, uint32_t green, uint32_t blue);
// The smallest s with 2^s >= width.
uint32_t texel_stride_log2_for(uint32_t width);
// Converts a surface of format `format` into `texels` (entry (y << stride_log2)
// + x); texels must hold height << stride_log2 entries.
void convert_texels(const dd_pixels_t& source, texture_format_t format, uint32_t* texels,
                    uint32_t stride_log2);

} // namespace windows
