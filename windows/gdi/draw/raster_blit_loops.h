// The raster-operation blits: one path and one pixel loop, written once over
// the two formats; the units of the blit slots instantiate them beside the
// copy loops of the same destination formats (BLIT_ROP_INTO). The path does all
// per-blit work before the walk (steps, order, translation table, terms);
// the loop's per-pixel work is a source fetch and conversion, a destination
// read, the fixed formula and a store of only the pixel's own bits.
#pragma once

#include <array>
#include <memory>

#include "windows/core/win_constants/gdi.h"
#include "windows/gdi/draw/blit_copy.h"
#include "windows/gdi/draw/clip_walk.h"
#include "windows/gdi/draw/pixel_formats.h"
#include "windows/gdi/draw/raster_blits.h"
#include "windows/gdi/draw/slot_rules.h"

namespace windows::draw {
namespace raster_detail {

// Everything the pixel loop needs for one blit, worked out before the walk.
template <uint32_t SourceBpp, uint32_t Bpp>
struct rop_job_t {
    const rop_blit_context_t& context;
    surface_t from;
    surface_t to;
    pixel_converter_t<SourceBpp, Bpp> convert;

    // One piece of the destination, in the context's directions: four loops,
    // so that the direction is not tested per pixel.
    void draw(const rect_t& piece) const {
        if (piece.empty()) return;
        if (context.left_to_right) {
            if (context.top_down)
                rows<true, true>(piece);
            else
                rows<true, false>(piece);
        } else {
            if (context.top_down)
                rows<false, true>(piece);
            else
                rows<false, false>(piece);
        }
    }

    // Every pixel is read, combined and stored before the next is visited,
    // so inside one bitmap a later read sees the earlier stores, also where
    // neighbouring pixels share a byte. The source positions advance by
    // exact 64-bit additions, so a pixel samples the same source pixel
    // whichever way it is reached and wherever its piece starts.
    template <bool LeftToRight, bool TopDown>
    void rows(const rect_t& piece) const {
        using source_format = pixel_format_t<SourceBpp>;
        using format = pixel_format_t<Bpp>;
        const rop_blit_context_t& c = context;
        const rop3_terms_t terms = c.terms;
        const int32_t count = piece.right - piece.left;
        const int32_t first_x = LeftToRight ? piece.left : piece.right - 1;
        const int64_t first_sx = blit_position(c.source.left, c.destination.left, c.x_step, first_x);
        const int64_t x_step = LeftToRight ? c.x_step : -c.x_step;
        const int64_t y_step = TopDown ? c.y_step : -c.y_step;
        constexpr int32_t x_move = LeftToRight ? 1 : -1;
        constexpr int32_t y_move = TopDown ? 1 : -1;
        int32_t y = TopDown ? piece.top : piece.bottom - 1;
        int64_t sy = blit_position(c.source.top, c.destination.top, c.y_step, y);
        for (int32_t left = piece.bottom - piece.top; left > 0; --left, y += y_move, sy += y_step) {
            const uint8_t* source_row = from.row(int32_t(sy >> 24));
            uint8_t* row = to.row(y);
            if (x_step == x_move * (int64_t(1) << 24)) {
                // One to one: the source column moves with the destination's.
                uint32_t sx = uint32_t(first_sx >> 24);
                int32_t x = first_x;
                for (int32_t i = 0; i < count; ++i, sx += uint32_t(x_move), x += x_move) {
                    const uint32_t value = convert(source_format::read(source_row, sx));
                    format::write(row, uint32_t(x), terms.apply(value, format::read(row, uint32_t(x))));
                }
                continue;
            }
            int64_t sx = first_sx;
            int32_t x = first_x;
            for (int32_t i = 0; i < count; ++i, sx += x_step, x += x_move) {
                const uint32_t value = convert(source_format::read(source_row, uint32_t(sx >> 24)));
                format::write(row, uint32_t(x), terms.apply(value, format::read(row, uint32_t(x))));
            }
        }
    }
};

// The path once both bitmaps are held. A source rectangle outside the
// source's pixels draws nothing (callers clip it; a stray one must not read
// outside the block), as on the copy path.
template <uint32_t SourceBpp, uint32_t Bpp>
void rop_blit(const dc_t& dc, bitmap_t& destination, const bitmap_t& source, const rect_t& to,
              const rect_t& from, uint32_t rop) {
    const surface_t from_surface = surface_of<SourceBpp>(&source);
    const surface_t to_surface = surface_of<Bpp>(&destination);
    if (to.empty() || !inside_surface(from_surface, from) || to_surface.empty()) return;

    rop_blit_context_t c;
    c.source = from;
    c.destination = to;
    c.x_step = blit_step(from.left, from.right, to.left, to.right);
    c.y_step = blit_step(from.top, from.bottom, to.top, to.bottom);
    c.destination_bitmap = &destination;
    c.source_bitmap = &source;
    set_blit_order(c);
    c.terms.clear = rop_terms_t::of_row(rop_row(rop));
    c.terms.set = rop_terms_t::of_row(rop_pattern_row(rop));
    if (rop_uses_pattern(rop)) {
        // The pattern is the DC's brush, solid in its colour as every fill
        // here; without one (or with a hollow one) there is nothing to draw.
        const live_handle_t<brush_t>& brush = static_cast<const live_handle_t<brush_t>&>(dc.brush);
        if (!brush || brush->style == bs_null) return;
        c.terms.pattern = pixel_format_t<Bpp>::value_of(destination, brush->colour);
    }

    // The same source values as the copy path: the copy's translation table
    // for indexed sources, its per-blit nearest-index search for
    // direct-colour sources into indexed destinations.
    std::array<uint32_t, 256> own_table;
    std::unique_ptr<nearest_search_t> nearest;
    if constexpr (indexed_depth<SourceBpp>) {
        c.table = translation_table<SourceBpp, Bpp>(source, destination, own_table);
    } else if constexpr (indexed_depth<Bpp>) {
        nearest = std::make_unique<nearest_search_t>(destination, nearest_search_t::mode::cached);
    }

    const rop_job_t<SourceBpp, Bpp> job{c, from_surface, to_surface, {c.table, nearest.get()}};
    if (&source == &destination) {
        // Inside one bitmap the whole walk follows the copy's order, bands
        // and spans included, so no piece reads what another already wrote.
        walk_clip_ordered(clip_region_of(dc), to_surface.bounds(), to, c.top_down, c.left_to_right,
                          [&](const rect_t& piece) { job.draw(piece); });
    } else {
        walk_dc_clip(dc, to_surface, to, [&](const rect_t& piece) { job.draw(piece); });
    }
}

} // namespace raster_detail

template <uint32_t SourceBpp, uint32_t Bpp>
void blit_rop(dc_t& dc, live_handle_t<bitmap_t> source, const rect_t& destination, const rect_t& source_rect,
              uint32_t rop) {
    {
        slot_bitmap_t target(dc);
        live_handle_t<bitmap_t> from(source);
        if (target.bitmap && from)
            raster_detail::rop_blit<SourceBpp, Bpp>(dc, *target.bitmap, *from, destination, source_rect, rop);
        release_modified_bitmap(from);
    }
    source.reset();
}

} // namespace windows::draw

// The seven source depths into destination depth `depth`.
#define BLIT_ROP_INTO(depth)                                                                                 \
    template void blit_rop<1, depth>(dc_t&, live_handle_t<bitmap_t>, const rect_t&, const rect_t&,           \
                                     uint32_t);                                                              \
    template void blit_rop<2, depth>(dc_t&, live_handle_t<bitmap_t>, const rect_t&, const rect_t&,           \
                                     uint32_t);                                                              \
    template void blit_rop<4, depth>(dc_t&, live_handle_t<bitmap_t>, const rect_t&, const rect_t&,           \
                                     uint32_t);                                                              \
    template void blit_rop<8, depth>(dc_t&, live_handle_t<bitmap_t>, const rect_t&, const rect_t&,           \
                                     uint32_t);                                                              \
    template void blit_rop<16, depth>(dc_t&, live_handle_t<bitmap_t>, const rect_t&, const rect_t&,          \
                                      uint32_t);                                                             \
    template void blit_rop<24, depth>(dc_t&, live_handle_t<bitmap_t>, const rect_t&, const rect_t&,          \
                                      uint32_t);                                                             \
    template void blit_rop<32, depth>(dc_t&, live_handle_t<bitmap_t>, const rect_t&, const rect_t&, uint32_t);
