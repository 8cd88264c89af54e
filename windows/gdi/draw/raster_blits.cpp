// The raster-operation blits. Their kernels are not written yet: for now the
// path keeps the rules every blit keeps (both bitmaps marked modified, every
// reference dropped) and draws nothing.
#include "windows/gdi/draw/raster_blits.h"

#include "windows/gdi/draw/slot_rules.h"

namespace windows::draw {

// The source reference arrives by value, so the caller's handle moves into this call. The
// rectangles and the operation code are left unnamed because nothing in this body reads them.
template <uint32_t SourceBpp, uint32_t Bpp>
void blit_rop(dc_t& dc, live_handle_t<bitmap_t> source, const rect_t&, const rect_t&, uint32_t) {
    // The destination stays held from here to the closing brace. It therefore goes out of scope
    // only after the release below, which keeps the header's order of the source first and the
    // destination second.
    slot_bitmap_t target(dc);
    // The release comes before the destination's scope ends, so the order holds even though
    // nothing is drawn.
    release_modified_bitmap(source);
}

// Every source depth into every destination depth.
#define BLIT_ROP_FROM(source)                                                                                \
    template void blit_rop<source, 1>(dc_t&, live_handle_t<bitmap_t>, const rect_t&, const rect_t&,          \
                                      uint32_t);                                                             \
    template void blit_rop<source, 2>(dc_t&, live_handle_t<bitmap_t>, const rect_t&, const rect_t&,          \
                                      uint32_t);                                                             \
    template void blit_rop<source, 4>(dc_t&, live_handle_t<bitmap_t>, const rect_t&, const rect_t&,          \
                                      uint32_t);                                                             \
    template void blit_rop<source, 8>(dc_t&, live_handle_t<bitmap_t>, const rect_t&, const rect_t&,          \
                                      uint32_t);                                                             \
    template void blit_rop<source, 16>(dc_t&, live_handle_t<bitmap_t>, const rect_t&, const rect_t&,         \
                                       uint32_t);                                                            \
    template void blit_rop<source, 24>(dc_t&, live_handle_t<bitmap_t>, const rect_t&, const rect_t&,         \
                                       uint32_t);                                                            \
    template void blit_rop<source, 32>(dc_t&, live_handle_t<bitmap_t>, const rect_t&, const rect_t&,         \
                                       uint32_t);
// Seven expansions, one per source depth, each instantiating seven destination depths: 49 explicit
// instantiations, one for every pairing of 1, 2, 4, 8, 16, 24 and 32 bits.
BLIT_ROP_FROM(1)
BLIT_ROP_FROM(2)
BLIT_ROP_FROM(4)
BLIT_ROP_FROM(8)
BLIT_ROP_FROM(16)
BLIT_ROP_FROM(24)
BLIT_ROP_FROM(32)
#undef BLIT_ROP_FROM

} // namespace windows::draw
