// The seven rows of the drawing-operation table, each made from the slot
// templates at its depth: no row is written out by hand, so a row cannot
// name a slot of another format.
#include "windows/gdi/draw/drawing_ops.h"

#include <utility>

namespace windows {

namespace {

template <uint32_t Bpp, size_t... Source>
constexpr drawing_ops_t make_row(std::index_sequence<Source...>) {
    return drawing_ops_t{
        &draw::fill_solid<Bpp>,
        &draw::fill_checker<Bpp>,
        &draw::fill_gradient<Bpp>,
        &draw::draw_focus_frame<Bpp>,
        &draw::draw_frame<Bpp>,
        &draw::draw_line<Bpp>,
        &draw::draw_rectangle<Bpp>,
        &draw::draw_round_rect<Bpp>,
        &draw::draw_pie<Bpp>,
        &draw::draw_chord<Bpp>,
        &draw::draw_polygon<Bpp>,
        &draw::draw_text_lines<Bpp>,
        &draw::draw_image_masked<Bpp>,
        &draw::draw_image_alpha<Bpp>,
        {&draw::blit<drawing_row_bpp[Source], Bpp>...},
    };
}

template <size_t... Row>
constexpr std::array<drawing_ops_t, drawing_row_count> make_table(std::index_sequence<Row...>) {
    return {make_row<drawing_row_bpp[Row]>(std::make_index_sequence<drawing_row_count>())...};
}

} // namespace

constinit const std::array<drawing_ops_t, drawing_row_count> drawing_table =
    make_table(std::make_index_sequence<drawing_row_count>());

} // namespace windows
