// The clip loops of the image slots (12 and 13 of every row): an ARGB
// rendering drawn one to one into a destination rectangle, through its mask
// (opaque pixels copied, the others combined by exclusive or) or by its
// alpha. The image column and row of a pixel always count from the
// destination's own corner, whichever clip piece holds it.
#pragma once

#include <cstdint>

#include "qel/bitmap.h"
#include "windows/gdi/draw/clip_walk.h"
#include "windows/gdi/draw/pixel_formats.h"

namespace windows::draw {

// How an image value 0xAARRGGBB meets a pixel of each format. `value` is the
// pixel value of the image's colour: black gives 0 and white the all-ones
// value in every format, so that a black exclusive-or area leaves the
// destination alone and a white one inverts it.
template <uint32_t Bpp>
struct image_pixel_t {
    using format = pixel_format_t<Bpp>;

    // Indexed formats take the low bits of blue as the index itself: an icon
    // drawn on them is a monochrome (or index-carrying) picture, and no
    // colour matching runs per pixel.
    static uint32_t value(uint32_t argb) {
        if constexpr (format::paletted)
            return argb & format::value_mask;
        else if constexpr (Bpp == 16)
            return format::from_rgb(argb);
        else
            return argb & 0xFFFFFF;
    }

    // The old pixel d blended with the image value by alpha a (1 to 254):
    // (old x (256 - a) + new x a) >> 8, on the index and the whole blue byte
    // in the indexed formats, per 5-6-5 field at 16 bits, per byte above (a
    // 32-bit pixel's top byte becomes 0).
    static uint32_t blend(uint32_t d, uint32_t argb, uint32_t a) {
        const uint32_t keep = 256 - a;
        if constexpr (format::paletted) {
            return ((argb & 0xFF) * a + d * keep) >> 8 & format::value_mask;
        } else if constexpr (Bpp == 16) {
            const uint32_t v = format::from_rgb(argb);
            uint32_t out = 0;
            for (const uint32_t mask : {0xF800u, 0x07E0u, 0x001Fu})
                out |= (uint64_t(d & mask) * keep + uint64_t(v & mask) * a) >> 8 & mask;
            return out;
        } else {
            uint32_t out = 0;
            for (uint32_t shift = 0; shift < 24; shift += 8)
                out |= ((d >> shift & 0xFF) * keep + (argb >> shift & 0xFF) * a) >> 8 << shift;
            return out;
        }
    }
};

// What the image entries hand to the loops: the rendering, and the offset
// from a destination pixel (bitmap coordinates) to its image pixel. The
// target rectangle they are given lies inside the image once offset.
struct image_request_t {
    const qel::direct_bitmap_t* image = nullptr;
    // Image column = x - column_offset, image row = y - row_offset.
    int64_t column_offset = 0;
    int64_t row_offset = 0;
};

// Calls pixel_rule::draw(row, x, v) for every pixel of the target rectangle
// inside the DC's clip, with v the image pixel it meets; rows are walked
// left to right through the image's row.
template <uint32_t Bpp, typename pixel_rule>
[[gnu::always_inline]] inline void walk_image(const dc_t& dc, const bitmap_t* bitmap, const rect_t& target,
                                              const image_request_t& request) {
    const surface_t surface = surface_of<Bpp>(bitmap);
    walk_dc_clip(dc, surface, target, [&](const rect_t& piece) {
        for (int32_t y = piece.top; y < piece.bottom; ++y) {
            uint8_t* row = surface.row(y);
            const uint32_t* source = request.image->pixels.data() +
                                     size_t(y - request.row_offset) * request.image->stride +
                                     size_t(piece.left - request.column_offset);
            for (int32_t x = piece.left; x < piece.right; ++x)
                pixel_rule::draw(row, uint32_t(x), *source++);
        }
    });
}

// The masked rule: the pixel takes the image's value where alpha is 80h or
// more (bit 31), and is combined with it by exclusive or elsewhere.
template <uint32_t Bpp>
struct masked_rule_t {
    using format = pixel_format_t<Bpp>;
    using image = image_pixel_t<Bpp>;
    static void draw(uint8_t* row, uint32_t x, uint32_t v) {
        const uint32_t value = image::value(v);
        format::write(row, x, v & 0x80000000u ? value : format::read(row, x) ^ value);
    }
};

// The alpha rule: alpha 0 leaves the pixel, FFh stores the image's value,
// anything between blends.
template <uint32_t Bpp>
struct alpha_rule_t {
    using format = pixel_format_t<Bpp>;
    using image = image_pixel_t<Bpp>;
    static void draw(uint8_t* row, uint32_t x, uint32_t v) {
        const uint32_t a = v >> 24;
        if (a == 0) return;
        format::write(row, x, a == 0xFF ? image::value(v) : image::blend(format::read(row, x), v, a));
    }
};

template <uint32_t Bpp>
void clip_draw_image_masked(const dc_t& dc, const bitmap_t* bitmap, const rect_t& target,
                            const image_request_t& request) {
    walk_image<Bpp, masked_rule_t<Bpp>>(dc, bitmap, target, request);
}

template <uint32_t Bpp>
void clip_draw_image_alpha(const dc_t& dc, const bitmap_t* bitmap, const rect_t& target,
                           const image_request_t& request) {
    walk_image<Bpp, alpha_rule_t<Bpp>>(dc, bitmap, target, request);
}

} // namespace windows::draw
