// Slot 11 of every row: text that layout_text has broken into lines, drawn in
// the DC's raster font, text colour and background mode. The entry aligns
// each line in the layout rectangle by the DrawText flags, clamps it to the
// rectangle (unless DT_NOCLIP) and hands every clip rectangle the line meets
// to the kernel (text_lines.h). The seven formats share the template; they
// differ only in how a pixel is stored and which span filler underlines.
#include "windows/gdi/draw/text_lines.h"

#include "windows/core/win_constants/gdi.h"
#include "windows/gdi/draw/drawing_ops.h"
#include "windows/gdi/draw/slot_rules.h"
#include "windows/gdi/raster_fonts.h"

namespace windows::draw {

namespace {

int64_t min64(int64_t a, int64_t b) {
    return a < b ? a : b;
}
int64_t max64(int64_t a, int64_t b) {
    return a > b ? a : b;
}

} // namespace

template <uint32_t Bpp>
void draw_text_lines(dc_t& dc, const rect_t& layout, const qel::wstring_t& text,
                     const std::vector<text_line_t>& lines, uint32_t first_line, uint32_t flags) {
    slot_bitmap_t target(dc);
    if (layout.left >= layout.right || layout.top >= layout.bottom || !dc.font || !target.bitmap) return;
    const font_t& font = *dc.font;
    if (!font.raster_font || !font.raster_font->header || !font.glyph_index) return;
    const raster_font_header_t& header = *font.raster_font->header;
    const int64_t line_height = header.height;
    if (line_height <= 0) return;

    // The layout rectangle in bitmap coordinates, in 64 bits: no sum or
    // difference below can wrap, whatever the rectangle and origin.
    const int64_t left = int64_t(layout.left) + dc.origin.x, right = int64_t(layout.right) + dc.origin.x;
    const int64_t top = int64_t(layout.top) + dc.origin.y, bottom = int64_t(layout.bottom) + dc.origin.y;
    const int64_t width = right - left, height = bottom - top;

    // The lines the rectangle's height can show, the last perhaps in part.
    const uint64_t fit = uint64_t(height + line_height - 1) / uint64_t(line_height);
    const uint64_t end = min64(int64_t(first_line) + int64_t(fit), int64_t(lines.size()));
    if (first_line >= end) return;

    text_line_request_t q;
    q.surface = surface_of<Bpp>(target.bitmap.get());
    if (q.surface.empty()) return;
    q.text = text.data();
    q.text_length = text.size();
    q.glyphs = font.lookup();
    q.glyph_bits = font.raster_font->glyph_bits;
    q.cell_height = int32_t(line_height);
    q.ascent = header.ascent;
    q.flags = flags;
    q.opaque = dc.background_mode == opaque;
    q.text_value = pixel_format_t<Bpp>::value_of(*target.bitmap, dc.text_colour);
    if (q.opaque) q.background_value = pixel_format_t<Bpp>::value_of(*target.bitmap, dc.background_colour);

    // Every line moves down by the same amount.
    int64_t shift_down = 0;
    if (flags & dt_vcenter)
        shift_down = (height - line_height) / 2;
    else if (flags & dt_bottom)
        shift_down = height - line_height;
    const bool clamp = !(flags & dt_noclip);
    const rect_t bounds = q.surface.bounds();

    for (uint64_t n = first_line; n < end; ++n) {
        const text_line_t& line = lines[n];
        int64_t x0 = left, x1 = left + line.width;
        if (flags & dt_center) {
            const int64_t d = (width - line.width) / 2;
            x0 += d, x1 += d;
        } else if (flags & dt_right) {
            x0 = right - line.width, x1 = right;
        }
        int64_t y0 = top + int64_t(n - first_line) * line_height + shift_down;
        int64_t y1 = y0 + line_height;
        if (clamp) {
            x0 = max64(x0, left), x1 = min64(x1, right);
            y0 = max64(y0, top), y1 = min64(y1, bottom);
        }
        // Lines only go down: once one starts below the bitmap, so do the rest.
        if (y0 >= bounds.bottom) break;
        const rect_t line_bounds{int32_t(max64(x0, bounds.left)), int32_t(max64(y0, bounds.top)),
                                  int32_t(min64(x1, bounds.right)), int32_t(min64(y1, bounds.bottom))};
        if (line_bounds.empty()) continue;
        q.line = line;
        q.x0 = x0;
        q.top = y0;
        walk_dc_clip(dc, q.surface, line_bounds,
                     [&](const rect_t& clip) { draw_text_line_kernel<Bpp>(q, clip); });
    }
}

template void draw_text_lines<1>(dc_t&, const rect_t&, const qel::wstring_t&, const std::vector<text_line_t>&,
                                 uint32_t, uint32_t);
template void draw_text_lines<2>(dc_t&, const rect_t&, const qel::wstring_t&, const std::vector<text_line_t>&,
                                 uint32_t, uint32_t);
template void draw_text_lines<4>(dc_t&, const rect_t&, const qel::wstring_t&, const std::vector<text_line_t>&,
                                 uint32_t, uint32_t);
template void draw_text_lines<8>(dc_t&, const rect_t&, const qel::wstring_t&, const std::vector<text_line_t>&,
                                 uint32_t, uint32_t);
template void draw_text_lines<16>(dc_t&, const rect_t&, const qel::wstring_t&, const std::vector<text_line_t>&,
                                  uint32_t, uint32_t);
template void draw_text_lines<24>(dc_t&, const rect_t&, const qel::wstring_t&, const std::vector<text_line_t>&,
                                  uint32_t, uint32_t);
template void draw_text_lines<32>(dc_t&, const rect_t&, const qel::wstring_t&, const std::vector<text_line_t>&,
                                  uint32_t, uint32_t);

} // namespace windows::draw
