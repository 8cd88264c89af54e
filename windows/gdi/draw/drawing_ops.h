// The drawing-operation table: every pixel the GDI draws goes through one of
// 21 operations, which exist once per destination pixel format so that each
// addresses the pixels of its format directly. Seven rows (1, 2, 4, 8, 16,
// 24 and 32 bits per pixel) of 21 slots, in constant data; a device context
// holds a pointer to the row of its bitmap's format and never touches pixels
// itself.
//
// Every slot takes the DC it draws on first and returns nothing. Coordinates
// are logical (the slot adds the DC origin) except where a slot says bitmap
// coordinates. Pens, brushes, icons and source bitmaps come as counted
// references passed by value: the slot owns and drops them. The rules every
// slot keeps are in slot_rules.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "qel/string.h"
#include "windows/core/handles.h"
#include "windows/gdi/gdi_types.h"
#include "windows/gdi/text_layout.h"

namespace windows {

class dc_t;
class bitmap_t;
class brush_t;
class pen_t;
class icon_t;

struct drawing_ops_t {
    using fill_solid_fn = void (*)(dc_t&, const rect_t&, uint32_t colour);
    // Colour A where (x - origin.x) + (y - origin.y) is even, B where odd; the
    // pattern origin is in bitmap coordinates and is not moved.
    using fill_checker_fn = void (*)(dc_t&, const rect_t&, uint32_t a, uint32_t b, point_t pattern_origin);
    using fill_gradient_fn = void (*)(dc_t&, const rect_t&, uint32_t left_colour, uint32_t right_colour);
    using draw_focus_frame_fn = void (*)(dc_t&, const rect_t&);
    using draw_frame_fn = void (*)(dc_t&, const rect_t&, uint32_t top_left, uint32_t bottom_right);
    // Up to but not including (x1, y1).
    using draw_line_fn = void (*)(dc_t&, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                                  live_handle_t<pen_t>);
    using draw_rectangle_fn = void (*)(dc_t&, const rect_t&, live_handle_t<pen_t>, live_handle_t<brush_t>);
    using draw_round_rect_fn = void (*)(dc_t&, const rect_t&, int32_t corner_width, int32_t corner_height,
                                        live_handle_t<pen_t>, live_handle_t<brush_t>);
    // Pie and chord share their arguments: the bounding rectangle and two points.
    using draw_arc_shape_fn = void (*)(dc_t&, const rect_t&, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                       live_handle_t<pen_t>, live_handle_t<brush_t>);
    using draw_polygon_fn = void (*)(dc_t&, const point_t* points, int32_t count, live_handle_t<pen_t>,
                                     live_handle_t<brush_t>);
    using draw_text_lines_fn = void (*)(dc_t&, const rect_t& layout, const qel::wstring_t& text,
                                        const std::vector<text_line_t>& lines, uint32_t first_line,
                                        uint32_t flags);
    // Destination in bitmap coordinates, source part of the image's rendering.
    using draw_image_fn = void (*)(dc_t&, live_handle_t<icon_t>, const rect_t& destination,
                                   const rect_t& source);
    // Destination in bitmap coordinates, source in the source bitmap's.
    using blit_fn = void (*)(dc_t&, live_handle_t<bitmap_t> source, const rect_t& destination,
                             const rect_t& source_rect, uint32_t rop);

    // Slots 0 to 13, in table order.
    fill_solid_fn fill_solid;
    fill_checker_fn fill_checker;
    fill_gradient_fn fill_gradient;
    draw_focus_frame_fn draw_focus_frame;
    draw_frame_fn draw_frame;
    draw_line_fn draw_line;
    draw_rectangle_fn draw_rectangle;
    draw_round_rect_fn draw_round_rect;
    draw_arc_shape_fn draw_pie;
    draw_arc_shape_fn draw_chord;
    draw_polygon_fn draw_polygon;
    draw_text_lines_fn draw_text_lines;
    draw_image_fn draw_image_masked;
    draw_image_fn draw_image_alpha;
    // Slots 14 to 20: blit_from[c] copies from a source whose row is c
    // (blit_from_1bpp ... blit_from_32bpp).
    std::array<blit_fn, 7> blit_from;
};
static_assert(sizeof(drawing_ops_t) == 21 * sizeof(void (*)()), "21 slots, no padding");

inline constexpr size_t drawing_slot_count = 21;
inline constexpr size_t drawing_row_count = 7;
inline constexpr size_t first_blit_slot = 14;

// Bits per pixel of each row's format.
inline constexpr std::array<uint32_t, drawing_row_count> drawing_row_bpp = {1, 2, 4, 8, 16, 24, 32};

// The row of a bitmap of `bits_per_pixel` bits: the narrowest format that
// holds them. Only 0 to 32 are defined (bitmaps of other depths are refused
// before they reach a DC).
constexpr uint8_t row_of_depth(uint32_t bits_per_pixel) {
    uint8_t row = 0;
    while (row + 1 < drawing_row_count && drawing_row_bpp[row] < bits_per_pixel)
        ++row;
    return row;
}

// drawing_row_of_bpp[bits per pixel], 0 to 32: the row of that depth, and the
// source class of a blit (slot 14 + row).
inline constexpr std::array<uint8_t, 33> drawing_row_of_bpp = [] {
    std::array<uint8_t, 33> rows{};
    for (uint32_t bpp = 0; bpp < rows.size(); ++bpp)
        rows[bpp] = row_of_depth(bpp);
    return rows;
}();

// The seven rows, never modified.
extern const std::array<drawing_ops_t, drawing_row_count> drawing_table;

// The row a DC uses for a bitmap of `bits_per_pixel` (row 0 past 32, which
// no DC is given).
inline const drawing_ops_t* drawing_row_for(uint32_t bits_per_pixel) {
    return &drawing_table[bits_per_pixel < drawing_row_of_bpp.size() ? drawing_row_of_bpp[bits_per_pixel]
                                                                     : 0];
}

// The slot functions: one template per operation over the destination depth
// (and the source depth for blits). Each is explicitly instantiated for the
// seven depths in the file that builds it; the table takes their addresses.
namespace draw {

template <uint32_t Bpp>
void fill_solid(dc_t&, const rect_t&, uint32_t);
template <uint32_t Bpp>
void fill_checker(dc_t&, const rect_t&, uint32_t, uint32_t, point_t);
template <uint32_t Bpp>
void fill_gradient(dc_t&, const rect_t&, uint32_t, uint32_t);
template <uint32_t Bpp>
void draw_focus_frame(dc_t&, const rect_t&);
template <uint32_t Bpp>
void draw_frame(dc_t&, const rect_t&, uint32_t, uint32_t);
template <uint32_t Bpp>
void draw_line(dc_t&, int32_t, int32_t, int32_t, int32_t, live_handle_t<pen_t>);
template <uint32_t Bpp>
void draw_rectangle(dc_t&, const rect_t&, live_handle_t<pen_t>, live_handle_t<brush_t>);
template <uint32_t Bpp>
void draw_round_rect(dc_t&, const rect_t&, int32_t, int32_t, live_handle_t<pen_t>, live_handle_t<brush_t>);
template <uint32_t Bpp>
void draw_pie(dc_t&, const rect_t&, int32_t, int32_t, int32_t, int32_t, live_handle_t<pen_t>,
              live_handle_t<brush_t>);
template <uint32_t Bpp>
void draw_chord(dc_t&, const rect_t&, int32_t, int32_t, int32_t, int32_t, live_handle_t<pen_t>,
                live_handle_t<brush_t>);
template <uint32_t Bpp>
void draw_polygon(dc_t&, const point_t*, int32_t, live_handle_t<pen_t>, live_handle_t<brush_t>);
template <uint32_t Bpp>
void draw_text_lines(dc_t&, const rect_t&, const qel::wstring_t&, const std::vector<text_line_t>&, uint32_t,
                     uint32_t);
template <uint32_t Bpp>
void draw_image_masked(dc_t&, live_handle_t<icon_t>, const rect_t&, const rect_t&);
template <uint32_t Bpp>
void draw_image_alpha(dc_t&, live_handle_t<icon_t>, const rect_t&, const rect_t&);
// blit_S_to_D.
template <uint32_t SourceBpp, uint32_t Bpp>
void blit(dc_t&, live_handle_t<bitmap_t>, const rect_t&, const rect_t&, uint32_t);

} // namespace draw

} // namespace windows
