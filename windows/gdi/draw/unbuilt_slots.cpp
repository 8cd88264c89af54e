// The slots whose pixel work is not written yet. Each keeps the rules every
// slot keeps (its own bitmap reference, the bitmap marked modified, every
// reference it was given dropped) and draws nothing. A slot's operation
// moves out of this file into its own when it is built, with its explicit
// instantiations for the seven depths; each block here is whole on its own
// (body and instantiations), so that one can go without touching another.
#include "windows/gdi/draw/drawing_ops.h"
#include "windows/gdi/draw/slot_rules.h"
#include "windows/gdi/icon.h"

namespace windows::draw {

// The explicit instantiations of a one-depth slot at the seven depths.
#define UNBUILT_SLOT_AT_EVERY_DEPTH(slot, ...)                                                               \
    template void slot<1>(__VA_ARGS__);                                                                      \
    template void slot<2>(__VA_ARGS__);                                                                      \
    template void slot<4>(__VA_ARGS__);                                                                      \
    template void slot<8>(__VA_ARGS__);                                                                      \
    template void slot<16>(__VA_ARGS__);                                                                     \
    template void slot<24>(__VA_ARGS__);                                                                     \
    template void slot<32>(__VA_ARGS__);

template <uint32_t Bpp>
void draw_focus_frame(dc_t& dc, const rect_t&) {
    slot_bitmap_t target(dc);
}
UNBUILT_SLOT_AT_EVERY_DEPTH(draw_focus_frame, dc_t&, const rect_t&)

template <uint32_t Bpp>
void draw_frame(dc_t& dc, const rect_t&, uint32_t, uint32_t) {
    slot_bitmap_t target(dc);
}
UNBUILT_SLOT_AT_EVERY_DEPTH(draw_frame, dc_t&, const rect_t&, uint32_t, uint32_t)

template <uint32_t Bpp>
void draw_line(dc_t& dc, int32_t, int32_t, int32_t, int32_t, live_handle_t<pen_t>) {
    slot_bitmap_t target(dc);
}
UNBUILT_SLOT_AT_EVERY_DEPTH(draw_line, dc_t&, int32_t, int32_t, int32_t, int32_t, live_handle_t<pen_t>)

template <uint32_t Bpp>
void draw_rectangle(dc_t& dc, const rect_t&, live_handle_t<pen_t>, live_handle_t<brush_t>) {
    slot_bitmap_t target(dc);
}
UNBUILT_SLOT_AT_EVERY_DEPTH(draw_rectangle, dc_t&, const rect_t&, live_handle_t<pen_t>,
                            live_handle_t<brush_t>)

template <uint32_t Bpp>
void draw_round_rect(dc_t& dc, const rect_t&, int32_t, int32_t, live_handle_t<pen_t>,
                     live_handle_t<brush_t>) {
    slot_bitmap_t target(dc);
}
UNBUILT_SLOT_AT_EVERY_DEPTH(draw_round_rect, dc_t&, const rect_t&, int32_t, int32_t, live_handle_t<pen_t>,
                            live_handle_t<brush_t>)

template <uint32_t Bpp>
void draw_pie(dc_t& dc, const rect_t&, int32_t, int32_t, int32_t, int32_t, live_handle_t<pen_t>,
              live_handle_t<brush_t>) {
    slot_bitmap_t target(dc);
}
UNBUILT_SLOT_AT_EVERY_DEPTH(draw_pie, dc_t&, const rect_t&, int32_t, int32_t, int32_t, int32_t,
                            live_handle_t<pen_t>, live_handle_t<brush_t>)

template <uint32_t Bpp>
void draw_chord(dc_t& dc, const rect_t&, int32_t, int32_t, int32_t, int32_t, live_handle_t<pen_t>,
                live_handle_t<brush_t>) {
    slot_bitmap_t target(dc);
}
UNBUILT_SLOT_AT_EVERY_DEPTH(draw_chord, dc_t&, const rect_t&, int32_t, int32_t, int32_t, int32_t,
                            live_handle_t<pen_t>, live_handle_t<brush_t>)

template <uint32_t Bpp>
void draw_polygon(dc_t& dc, const point_t*, int32_t, live_handle_t<pen_t>, live_handle_t<brush_t>) {
    slot_bitmap_t target(dc);
}
UNBUILT_SLOT_AT_EVERY_DEPTH(draw_polygon, dc_t&, const point_t*, int32_t, live_handle_t<pen_t>,
                            live_handle_t<brush_t>)

template <uint32_t Bpp>
void draw_text_lines(dc_t& dc, const rect_t&, const qel::wstring_t&, const std::vector<text_line_t>&,
                     uint32_t, uint32_t) {
    slot_bitmap_t target(dc);
}
UNBUILT_SLOT_AT_EVERY_DEPTH(draw_text_lines, dc_t&, const rect_t&, const qel::wstring_t&,
                            const std::vector<text_line_t>&, uint32_t, uint32_t)

template <uint32_t Bpp>
void draw_image_masked(dc_t& dc, live_handle_t<icon_t>, const rect_t&, const rect_t&) {
    slot_bitmap_t target(dc);
}
UNBUILT_SLOT_AT_EVERY_DEPTH(draw_image_masked, dc_t&, live_handle_t<icon_t>, const rect_t&, const rect_t&)

template <uint32_t Bpp>
void draw_image_alpha(dc_t& dc, live_handle_t<icon_t>, const rect_t&, const rect_t&) {
    slot_bitmap_t target(dc);
}
UNBUILT_SLOT_AT_EVERY_DEPTH(draw_image_alpha, dc_t&, live_handle_t<icon_t>, const rect_t&, const rect_t&)

#undef UNBUILT_SLOT_AT_EVERY_DEPTH

} // namespace windows::draw
