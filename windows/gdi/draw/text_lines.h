// The text-line kernel of slot 11 (draw_text_lines): one laid-out line drawn
// inside one clip rectangle, in the glyphs of a built-in raster font. The
// entry (text_lines.cpp) places each line and walks the clip region; the
// kernel starts again at the line's first character for every clip
// rectangle, so that what a pixel shows never depends on how the region is
// cut into rectangles.
//
// Positions are 64-bit: a layout rectangle near the ends of the 32-bit range
// plus the DC origin places its lines exactly, and only the clip rectangle
// (inside the bitmap) is 32-bit.
#pragma once

#include <cstddef>
#include <cstdint>

#include "windows/core/win_constants/gdi.h"
#include "windows/gdi/draw/clip_walk.h"
#include "windows/gdi/draw/pixel_formats.h"
#include "windows/gdi/draw/span_fill.h"
#include "windows/gdi/text_layout.h"

namespace windows::draw {

// What the kernel needs of one line: made by the entry per line, handed to
// the kernel with each clip rectangle.
struct text_line_request_t {
    surface_t surface;
    const char16_t* text = nullptr;
    size_t text_length = 0;
    text_line_t line;
    glyph_lookup_t glyphs;
    const uint8_t* glyph_bits = nullptr;
    // The glyph origin: the pen starts at x0, every glyph's top row is top.
    int64_t x0 = 0;
    int64_t top = 0;
    int32_t cell_height = 0;
    int32_t ascent = 0;
    uint32_t flags = 0;
    bool opaque = false;
    uint32_t text_value = 0;
    uint32_t background_value = 0;

    // A position at or past the end of the text reads as 0.
    char16_t at(uint64_t i) const { return i < text_length ? text[i] : u'\0'; }
};

// Columns [x0, x1) of row y in the text value: the access-key underline.
template <uint32_t Bpp>
inline void text_underline(const text_line_request_t& q, const rect_t& clip, int32_t y, int32_t x0, int32_t x1) {
    if constexpr (Bpp == 24)
        fill_span_24bpp(q.surface, clip, y, x0, x1, q.text_value);
    else
        fill_span<Bpp>(q.surface, y, x0, x1, q.text_value);
}

// One glyph whose bits start at `bits`, left edge gx, inside `clip`. In
// OPAQUE mode the whole byte-padded box of the cell's height is painted, a
// clear bit in the background value; otherwise only set bits are stored.
template <uint32_t Bpp>
inline void draw_glyph(const text_line_request_t& q, const rect_t& clip, const raster_glyph_t& g, int64_t gx) {
    using format = pixel_format_t<Bpp>;
    const int64_t bytes_per_row = (int64_t(g.bitmap_width) + 7) / 8;
    const int64_t box_height = q.opaque ? q.cell_height : g.bitmap_height;
    const int64_t y_begin = q.top > clip.top ? q.top : clip.top;
    const int64_t y_end = q.top + box_height < clip.bottom ? q.top + box_height : clip.bottom;
    // The bytes whose eight pixels meet [clip.left, clip.right).
    const int64_t k_begin = gx >= clip.left ? 0 : (clip.left - gx) / 8;
    int64_t k_end = clip.right - gx <= 0 ? 0 : (clip.right - gx + 7) / 8;
    if (k_end > bytes_per_row) k_end = bytes_per_row;
    if (k_begin >= k_end) return;
    const uint8_t* const glyph = q.glyph_bits + g.bits_offset;
    for (int64_t y = y_begin; y < y_end; ++y) {
        const int64_t r = y - q.top;
        const uint8_t* bits = r < g.bitmap_height ? glyph + r * bytes_per_row : nullptr;
        uint8_t* const row = q.surface.row(int32_t(y));
        for (int64_t k = k_begin; k < k_end; ++k) {
            const uint32_t byte = bits ? bits[k] : 0;
            if (!byte && !q.opaque) continue;
            const int64_t px = gx + 8 * k;
            // The byte's pixels inside the clip: bits b_begin to b_end - 1.
            const uint32_t b_begin = px >= clip.left ? 0 : uint32_t(clip.left - px);
            const uint32_t b_end = px + 8 <= clip.right ? 8 : uint32_t(clip.right - px);
            const uint32_t x = uint32_t(px);
            if (q.opaque && b_begin == 0 && b_end == 8) {
                // The common case: all eight pixels, one store each, no branch.
                for (uint32_t b = 0; b < 8; ++b)
                    format::write(row, x + b, (byte << b) & 0x80 ? q.text_value : q.background_value);
            } else if (q.opaque) {
                for (uint32_t b = b_begin; b < b_end; ++b)
                    format::write(row, x + b, (byte << b) & 0x80 ? q.text_value : q.background_value);
            } else {
                // The set bits inside the clip, leftmost first.
                uint32_t ink = byte & (0xFFu >> b_begin) & (0xFFu << (8 - b_end));
                while (ink) {
                    const uint32_t b = uint32_t(__builtin_clz(ink)) - 24;
                    format::write(row, x + b, q.text_value);
                    ink &= ~(0x80u >> b);
                }
            }
        }
    }
}

// The line of `q` inside `clip` (already inside the line rectangle and the
// bitmap).
template <uint32_t Bpp>
void draw_text_line_kernel(const text_line_request_t& q, const rect_t& clip) {
    const uint64_t first = uint32_t(q.line.first), last = q.line.last;
    const uint64_t stop = q.line.ellipsis ? last + 3 : last;
    const bool prefixes = !(q.flags & dt_noprefix);
    const bool show_underline = !(q.flags & dt_hideprefix);
    const int64_t underline_row = q.top + q.ascent + 1;
    int64_t pen = q.x0;
    bool underline_next = false;
    bool after_prefix = false;
    for (uint64_t i = first; i <= stop && pen < clip.right; ++i) {
        const char16_t ch = i > last ? u'.' : q.at(i);
        if (i <= last && ch == u'&' && prefixes && !after_prefix) {
            // A prefix: no glyph, no advance. Doubled, it stands for one
            // plain '&' that is not underlined.
            underline_next = q.at(i + 1) != u'&';
            after_prefix = true;
            continue;
        }
        after_prefix = false;
        const raster_glyph_t& g = q.glyphs.glyph(ch);
        const bool line_break = i <= last && (ch == u'\r' || ch == u'\n');
        if (!line_break && g.bitmap_width > 0 && g.bitmap_height > 0) {
            const int64_t gx = pen + g.x_offset;
            const int64_t box_height = q.opaque ? q.cell_height : g.bitmap_height;
            if (gx + 8 * ((int64_t(g.bitmap_width) + 7) / 8) > clip.left && q.top + box_height > clip.top)
                draw_glyph<Bpp>(q, clip, g, gx);
            // The underline follows the glyph's existence, not whether its
            // box meets this clip rectangle: each cut draws its own share.
            if (underline_next && show_underline && underline_row >= clip.top && underline_row < clip.bottom) {
                const int64_t u0 = gx > clip.left ? gx : clip.left;
                const int64_t u1 = gx + g.advance < clip.right ? gx + g.advance : clip.right;
                if (u0 < u1) text_underline<Bpp>(q, clip, int32_t(underline_row), int32_t(u0), int32_t(u1));
            }
        }
        // The underline belongs to the character after the prefix alone,
        // drawn or not.
        underline_next = false;
        pen += g.advance;
        // Past the text every position reads as 0, the same glyph at the
        // same pen when it does not advance: drawing it again changes
        // nothing, so a record reaching far past the text ends here.
        if (i >= q.text_length && i < last && g.advance <= 0) i = last;
    }
}

} // namespace windows::draw
