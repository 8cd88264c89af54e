// The blit slots (14 to 20 of every row), blit_S_to_D: SRCCOPY takes the
// copy path of blit_copy.h, every other raster operation the path of
// raster_blits.h. Each unit that instantiates them includes this.
#pragma once

#include <cstdint>

#include "windows/core/win_constants/gdi.h"
#include "windows/gdi/draw/blit_copy.h"
#include "windows/gdi/draw/drawing_ops.h"
#include "windows/gdi/draw/raster_blits.h"
#include "windows/gdi/draw/slot_rules.h"

namespace windows::draw {

// The code is compared whole: one differing bit, in the low word too, makes
// it a raster operation. Both bitmaps are marked modified on the copy path
// even when the clip region lets nothing through, the source first; the
// reference handed over is empty on return either way.
template <uint32_t SourceBpp, uint32_t Bpp>
void blit(dc_t& dc, live_handle_t<bitmap_t> source, const rect_t& destination, const rect_t& source_rect,
          uint32_t rop) {
    if (rop != srccopy) {
        blit_rop<SourceBpp, Bpp>(dc, live_handle_t<bitmap_t>(source), destination, source_rect, rop);
        source.reset();
        return;
    }
    {
        slot_bitmap_t target(dc);
        live_handle_t<bitmap_t> from(source);
        if (target.bitmap && from)
            copy_blit<SourceBpp, Bpp>(dc, *target.bitmap, *from, destination, source_rect);
        release_modified_bitmap(from);
    }
    source.reset();
}

} // namespace windows::draw

// The seven source depths into destination depth `depth`.
#define BLIT_SLOTS_INTO(depth)                                                                               \
    template void blit<1, depth>(dc_t&, live_handle_t<bitmap_t>, const rect_t&, const rect_t&, uint32_t);    \
    template void blit<2, depth>(dc_t&, live_handle_t<bitmap_t>, const rect_t&, const rect_t&, uint32_t);    \
    template void blit<4, depth>(dc_t&, live_handle_t<bitmap_t>, const rect_t&, const rect_t&, uint32_t);    \
    template void blit<8, depth>(dc_t&, live_handle_t<bitmap_t>, const rect_t&, const rect_t&, uint32_t);    \
    template void blit<16, depth>(dc_t&, live_handle_t<bitmap_t>, const rect_t&, const rect_t&, uint32_t);   \
    template void blit<24, depth>(dc_t&, live_handle_t<bitmap_t>, const rect_t&, const rect_t&, uint32_t);   \
    template void blit<32, depth>(dc_t&, live_handle_t<bitmap_t>, const rect_t&, const rect_t&, uint32_t);
