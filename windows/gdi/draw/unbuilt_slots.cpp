// The slots whose pixel work is not written yet. Each keeps the rules every
// slot keeps (its own bitmap reference, the bitmap marked modified, every
// reference it was given dropped) and draws nothing. A slot's operation
// moves out of this file into its own when it is built, with its explicit
// instantiations for the seven depths.
#include <utility>

#include "windows/gdi/draw/drawing_ops.h"
#include "windows/gdi/draw/slot_rules.h"
#include "windows/gdi/icon.h"

namespace windows::draw {

template <uint32_t Bpp>
void draw_focus_frame(dc_t& dc, const rect_t&) {
    slot_bitmap_t target(dc);
}

template <uint32_t Bpp>
void draw_frame(dc_t& dc, const rect_t&, uint32_t, uint32_t) {
    slot_bitmap_t target(dc);
}

template <uint32_t Bpp>
void draw_line(dc_t& dc, int32_t, int32_t, int32_t, int32_t, live_handle_t<pen_t>) {
    slot_bitmap_t target(dc);
}

template <uint32_t Bpp>
void draw_rectangle(dc_t& dc, const rect_t&, live_handle_t<pen_t>, live_handle_t<brush_t>) {
    slot_bitmap_t target(dc);
}

template <uint32_t Bpp>
void draw_round_rect(dc_t& dc, const rect_t&, int32_t, int32_t, live_handle_t<pen_t>,
                     live_handle_t<brush_t>) {
    slot_bitmap_t target(dc);
}

template <uint32_t Bpp>
void draw_pie(dc_t& dc, const rect_t&, int32_t, int32_t, int32_t, int32_t, live_handle_t<pen_t>,
              live_handle_t<brush_t>) {
    slot_bitmap_t target(dc);
}

template <uint32_t Bpp>
void draw_chord(dc_t& dc, const rect_t&, int32_t, int32_t, int32_t, int32_t, live_handle_t<pen_t>,
                live_handle_t<brush_t>) {
    slot_bitmap_t target(dc);
}

template <uint32_t Bpp>
void draw_polygon(dc_t& dc, const point_t*, int32_t, live_handle_t<pen_t>, live_handle_t<brush_t>) {
    slot_bitmap_t target(dc);
}

template <uint32_t Bpp>
void draw_text_lines(dc_t& dc, const rect_t&, const qel::wstring_t&, const std::vector<text_line_t>&,
                     uint32_t, uint32_t) {
    slot_bitmap_t target(dc);
}

template <uint32_t Bpp>
void draw_image_masked(dc_t& dc, live_handle_t<icon_t>, const rect_t&, const rect_t&) {
    slot_bitmap_t target(dc);
}

template <uint32_t Bpp>
void draw_image_alpha(dc_t& dc, live_handle_t<icon_t>, const rect_t&, const rect_t&) {
    slot_bitmap_t target(dc);
}

// The copy marks the source as well: a blit leaves both bitmaps modified.
template <uint32_t SourceBpp, uint32_t Bpp>
void blit(dc_t& dc, live_handle_t<bitmap_t> source, const rect_t&, const rect_t&, uint32_t) {
    slot_bitmap_t target(dc);
    release_modified_bitmap(source);
}

namespace {

template <uint32_t Bpp, size_t... Source>
constexpr auto instantiate_blits(std::index_sequence<Source...>) {
    return std::array<drawing_ops_t::blit_fn, sizeof...(Source)>{&blit<drawing_row_bpp[Source], Bpp>...};
}

template <uint32_t Bpp>
constexpr drawing_ops_t instantiate_row() {
    return drawing_ops_t{&fill_solid<Bpp>,
                         &fill_checker<Bpp>,
                         &fill_gradient<Bpp>,
                         &draw_focus_frame<Bpp>,
                         &draw_frame<Bpp>,
                         &draw_line<Bpp>,
                         &draw_rectangle<Bpp>,
                         &draw_round_rect<Bpp>,
                         &draw_pie<Bpp>,
                         &draw_chord<Bpp>,
                         &draw_polygon<Bpp>,
                         &draw_text_lines<Bpp>,
                         &draw_image_masked<Bpp>,
                         &draw_image_alpha<Bpp>,
                         instantiate_blits<Bpp>(std::make_index_sequence<drawing_row_count>())};
}

} // namespace

// Taking the addresses here instantiates every unbuilt slot at every depth
// in this file, where the bodies are; the table links to those. External, so
// that the compiler keeps the array and with it the instantiations.
extern const drawing_ops_t unbuilt_rows[drawing_row_count];
constinit const drawing_ops_t unbuilt_rows[drawing_row_count] = {
    instantiate_row<1>(),  instantiate_row<2>(),  instantiate_row<4>(), instantiate_row<8>(),
    instantiate_row<16>(), instantiate_row<24>(), instantiate_row<32>()};

} // namespace windows::draw
