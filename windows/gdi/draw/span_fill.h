// Horizontal span fillers: a run of neighbouring pixels of one row set to a
// value, or to two values alternating by column (the checkerboard). Every
// rectangle fill, frame row and shape span ends here.
//
// Formats of 1, 2, 4, 8, 16 and 32 bits per pixel fill whole 64-bit words:
// the row is seen as words counted from its first byte, word w holding the
// 64 / bpp pixels from column w * 64 / bpp. The end words are merged under a
// mask, the words between are stored outright. A mask is built in pixel
// order (first pixel in the top bits, shifts of all ones) and byte-swapped
// into the order the word has in memory, which serves every format: the
// packed formats keep their first pixel in a byte's top bits, the 16 and
// 32-bit formats keep little-endian lanes, and a mask is whole pixels of
// ones either way. An end word that would reach past the row's own bytes is
// merged byte by byte instead, so no access leaves the row (the last row of
// a bitmap ends its pixel block).
//
// 24 bits per pixel store a pattern of eight pixels, 24 bytes, over the span.
#pragma once

#include <cstdint>
#include <cstring>

#include "windows/gdi/draw/clip_walk.h"
#include "windows/gdi/draw/pixel_formats.h"

namespace windows::draw {

template <uint32_t Bpp>
concept word_filled = Bpp == 1 || Bpp == 2 || Bpp == 4 || Bpp == 8 || Bpp == 16 || Bpp == 32;

// The word whose pixels are `even` at even columns and `odd` at odd ones, in
// memory order. A word holds an even number of pixels and starts at an even
// column, so the same word serves every word of a row.
template <uint32_t Bpp>
requires word_filled<Bpp> constexpr uint64_t fill_word(uint32_t even, uint32_t odd) {
    // The bits a pixel stores (all 32 at 32 bpp, alpha included).
    constexpr uint32_t mask = Bpp == 32 ? ~0u : (1u << Bpp) - 1;
    const uint64_t e = even & mask, o = odd & mask;
    if constexpr (Bpp == 32) {
        return e | o << 32;
    } else if constexpr (Bpp == 16) {
        return (e | o << 16) * 0x0000000100000001ull;
    } else if constexpr (Bpp == 8) {
        return (e | o << 8) * 0x0001000100010001ull;
    } else {
        // Every byte alike: first pixel of the byte in its top bits.
        uint32_t byte = 0;
        for (uint32_t k = 0; k < 8 / Bpp; ++k)
            byte = byte << Bpp | uint32_t(k & 1 ? o : e);
        return byte * 0x0101010101010101ull;
    }
}

// One 64-bit word of `row` at byte `offset`: the bits of `mask` take those of
// `fill`. Bytes past the row's `row_bytes` are never read or written (the
// mask has no bits there: a span ends inside the row).
inline void merge_word(uint8_t* row, uint32_t row_bytes, uint32_t offset, uint64_t mask, uint64_t fill) {
    if (offset + 8 <= row_bytes) {
        uint64_t word;
        std::memcpy(&word, row + offset, 8);
        word = (fill & mask) | (word & ~mask);
        std::memcpy(row + offset, &word, 8);
        return;
    }
    const uint32_t inside = row_bytes - offset;
    for (uint32_t i = 0; i < inside; ++i) {
        const uint8_t m = uint8_t(mask >> 8 * i);
        if (m) row[offset + i] = uint8_t((uint8_t(fill >> 8 * i) & m) | (row[offset + i] & ~m));
    }
}

// Columns x0 to x1 - 1 of `row` from the fill word. 0 <= x0 < x1, and x1
// within the row's width.
template <uint32_t Bpp>
requires word_filled<Bpp> inline void fill_row_words(uint8_t* row, uint32_t row_bytes, uint32_t x0, uint32_t x1,
                                                      uint64_t fill) {
    constexpr uint32_t per_word = 64 / Bpp;
    const uint32_t last = x1 - 1;
    const uint32_t first_word = x0 / per_word, last_word = last / per_word;
    const uint64_t head = __builtin_bswap64(~0ull >> (Bpp * (x0 % per_word)));
    const uint64_t tail = __builtin_bswap64(~0ull << (Bpp * (per_word - 1 - last % per_word)));
    if (first_word == last_word) {
        merge_word(row, row_bytes, 8 * first_word, head & tail, fill);
        return;
    }
    merge_word(row, row_bytes, 8 * first_word, head, fill);
    for (uint32_t w = first_word + 1; w < last_word; ++w)
        std::memcpy(row + 8 * size_t(w), &fill, 8);
    merge_word(row, row_bytes, 8 * last_word, tail, fill);
}

// Columns x0 to x1 - 1 of a 24-bit row: `even` at even columns, `odd` at odd
// ones (blue, green, red from the low bytes up). 0 <= x0 < x1.
inline void fill_row_24(uint8_t* row, uint32_t x0, uint32_t x1, uint32_t even, uint32_t odd) {
    uint8_t pattern[24];
    for (uint32_t i = 0; i < 8; ++i) {
        const uint32_t value = (x0 + i) & 1 ? odd : even;
        pattern[3 * i] = uint8_t(value);
        pattern[3 * i + 1] = uint8_t(value >> 8);
        pattern[3 * i + 2] = uint8_t(value >> 16);
    }
    uint8_t* p = row + 3 * size_t(x0);
    size_t bytes = 3 * size_t(x1 - x0);
    for (; bytes >= sizeof pattern; bytes -= sizeof pattern, p += sizeof pattern)
        std::memcpy(p, pattern, sizeof pattern);
    std::memcpy(p, pattern, bytes);
}

// What a row of a fill is filled with, prepared once per call: the fill word,
// or the two 24-bit values.
template <uint32_t Bpp>
struct row_fill_t {
    uint64_t word = 0;

    static row_fill_t alternating(uint32_t even, uint32_t odd) { return {fill_word<Bpp>(even, odd)}; }
    void fill(uint8_t* row, uint32_t row_bytes, uint32_t x0, uint32_t x1) const {
        fill_row_words<Bpp>(row, row_bytes, x0, x1, word);
    }
};

template <>
struct row_fill_t<24> {
    uint32_t even = 0;
    uint32_t odd = 0;

    static row_fill_t alternating(uint32_t even, uint32_t odd) { return {even, odd}; }
    void fill(uint8_t* row, uint32_t, uint32_t x0, uint32_t x1) const { fill_row_24(row, x0, x1, even, odd); }
};

// The span filler of the shapes, texts and frames: columns x0 to x1 - 1 of
// row y set to `value`. The span is cut to the surface, which changes
// nothing for a span inside it; x1 <= x0 stores nothing.
template <uint32_t Bpp>
requires word_filled<Bpp> void fill_span(const surface_t& surface, int32_t y, int32_t x0, int32_t x1,
                                         uint32_t value) {
    if (y < 0 || y >= surface.height) return;
    if (x0 < 0) x0 = 0;
    if (x1 > surface.width) x1 = surface.width;
    if (x1 <= x0) return;
    fill_row_words<Bpp>(surface.row(y), surface.row_bytes, uint32_t(x0), uint32_t(x1),
                        fill_word<Bpp>(value, value));
}

template <uint32_t Bpp>
requires word_filled<Bpp> void fill_span(const bitmap_t& bitmap, int32_t y, int32_t x0, int32_t x1,
                                         uint32_t value) {
    fill_span<Bpp>(surface_of<Bpp>(&bitmap), y, x0, x1, value);
}

// The 24-bit span filler: the span cut to `clip` (the piece a kernel draws)
// and to the surface first.
inline void fill_span_24bpp(const surface_t& surface, const rect_t& clip, int32_t y, int32_t x0, int32_t x1,
                            uint32_t value) {
    if (y < clip.top || y >= clip.bottom || y < 0 || y >= surface.height) return;
    if (x0 < clip.left) x0 = clip.left;
    if (x1 > clip.right) x1 = clip.right;
    if (x0 < 0) x0 = 0;
    if (x1 > surface.width) x1 = surface.width;
    if (x1 <= x0) return;
    fill_row_24(surface.row(y), uint32_t(x0), uint32_t(x1), value, value);
}

inline void fill_span_24bpp(const bitmap_t& bitmap, const rect_t& clip, int32_t y, int32_t x0, int32_t x1,
                            uint32_t value) {
    fill_span_24bpp(surface_of<24>(&bitmap), clip, y, x0, x1, value);
}

} // namespace windows::draw
