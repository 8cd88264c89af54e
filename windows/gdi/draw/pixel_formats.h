// The pixel formats of the seven drawing rows: how a pixel is found in a row,
// read, written and inverted, and how an ARGB colour becomes the value a
// pixel of the format holds.
//
// Rows are addressed through bitmap_t::row (y = 0 is the top row on screen,
// bottom-up bitmaps counted from the end of the block). Formats of 8 or fewer
// bits hold a colour-table index, packed leftmost pixel in the most
// significant bits:
//   1 bpp  byte x >> 3, bit 7 - (x & 7)
//   2 bpp  byte x >> 2, two bits at shift 2 x (3 - (x & 3))
//   4 bpp  byte x >> 1, high nibble for even x, low for odd
//   8 bpp  byte x
// Deeper formats hold the colour itself, little-endian: 16 bpp red, green and
// blue in five, six and five bits (r5g6b5, the only 16-bit layout the drawing
// code knows), 24 bpp blue, green, red bytes, 32 bpp the RGB value with a top
// byte that drawing leaves 0 (copies of 32 bpp pixels keep theirs).
#pragma once

#include <cstdint>
#include <cstring>

#include "windows/gdi/gdi_objects.h"

namespace windows::draw {

template <uint32_t Bpp>
struct pixel_format_t;

// The paletted formats.
template <uint32_t Bpp>
requires(Bpp == 1 || Bpp == 2 || Bpp == 4 || Bpp == 8) struct pixel_format_t<Bpp> {
    static constexpr uint32_t bits = Bpp;
    static constexpr bool paletted = true;
    static constexpr uint32_t pixels_per_byte = 8 / Bpp;
    // Every bit of a pixel: XOR with it inverts the pixel.
    static constexpr uint32_t value_mask = (1u << Bpp) - 1;

    static constexpr uint32_t shift(uint32_t x) { return Bpp * (pixels_per_byte - 1 - x % pixels_per_byte); }
    static uint32_t read(const uint8_t* row, uint32_t x) {
        return (row[x / pixels_per_byte] >> shift(x)) & value_mask;
    }
    static void write(uint8_t* row, uint32_t x, uint32_t value) {
        uint8_t& byte = row[x / pixels_per_byte];
        const uint32_t at = shift(x);
        byte = static_cast<uint8_t>((byte & ~(value_mask << at)) | ((value & value_mask) << at));
    }
    static void invert(uint8_t* row, uint32_t x) {
        row[x / pixels_per_byte] ^= static_cast<uint8_t>(value_mask << shift(x));
    }
    // The nearest colour-table index (the first of equally near entries, 0 for
    // an empty table); alpha takes no part. Inline: the look-up is a few
    // loads, and a gradient realises a colour per column.
    [[gnu::always_inline]] static uint32_t value_of(const bitmap_t& bitmap, uint32_t argb) {
        return bitmap.nearest_index(argb);
    }
};

template <>
struct pixel_format_t<16> {
    static constexpr uint32_t bits = 16;
    static constexpr bool paletted = false;
    static constexpr uint32_t value_mask = 0xFFFF;

    static uint32_t read(const uint8_t* row, uint32_t x) {
        uint16_t value;
        std::memcpy(&value, row + 2 * size_t(x), 2);
        return value;
    }
    static void write(uint8_t* row, uint32_t x, uint32_t value) {
        const uint16_t stored = static_cast<uint16_t>(value);
        std::memcpy(row + 2 * size_t(x), &stored, 2);
    }
    static void invert(uint8_t* row, uint32_t x) { write(row, x, read(row, x) ^ value_mask); }
    // The top bits of each channel, truncated.
    static constexpr uint32_t from_rgb(uint32_t argb) {
        return ((argb >> 8) & 0xF800) | ((argb >> 5) & 0x07E0) | ((argb >> 3) & 0x001F);
    }
    static uint32_t value_of(const bitmap_t&, uint32_t argb) { return from_rgb(argb); }
};

template <>
struct pixel_format_t<24> {
    static constexpr uint32_t bits = 24;
    static constexpr bool paletted = false;
    static constexpr uint32_t value_mask = 0xFFFFFF;

    static uint32_t read(const uint8_t* row, uint32_t x) {
        const uint8_t* p = row + 3 * size_t(x);
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    }
    static void write(uint8_t* row, uint32_t x, uint32_t value) {
        uint8_t* p = row + 3 * size_t(x);
        p[0] = static_cast<uint8_t>(value);
        p[1] = static_cast<uint8_t>(value >> 8);
        p[2] = static_cast<uint8_t>(value >> 16);
    }
    static void invert(uint8_t* row, uint32_t x) { write(row, x, read(row, x) ^ value_mask); }
    static uint32_t value_of(const bitmap_t&, uint32_t argb) { return argb & value_mask; }
};

template <>
struct pixel_format_t<32> {
    static constexpr uint32_t bits = 32;
    static constexpr bool paletted = false;
    // Inverting keeps the top byte.
    static constexpr uint32_t value_mask = 0xFFFFFF;

    static uint32_t read(const uint8_t* row, uint32_t x) {
        uint32_t value;
        std::memcpy(&value, row + 4 * size_t(x), 4);
        return value;
    }
    static void write(uint8_t* row, uint32_t x, uint32_t value) {
        std::memcpy(row + 4 * size_t(x), &value, 4);
    }
    static void invert(uint8_t* row, uint32_t x) { write(row, x, read(row, x) ^ value_mask); }
    // GDI leaves the unused top byte of a BI_RGB pixel 0, whatever drew it.
    static uint32_t value_of(const bitmap_t&, uint32_t argb) { return argb & 0xFFFFFF; }
};

} // namespace windows::draw
