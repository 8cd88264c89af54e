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

// The copy marks the source as well: a blit leaves both bitmaps modified.
template <uint32_t SourceBpp, uint32_t Bpp>
void blit(dc_t& dc, live_handle_t<bitmap_t> source, const rect_t&, const rect_t&, uint32_t) {
    slot_bitmap_t target(dc);
    release_modified_bitmap(source);
}
// Every source depth into every destination depth.
#define UNBUILT_BLIT_FROM(source)                                                                            \
    template void blit<source, 1>(dc_t&, live_handle_t<bitmap_t>, const rect_t&, const rect_t&, uint32_t);   \
    template void blit<source, 2>(dc_t&, live_handle_t<bitmap_t>, const rect_t&, const rect_t&, uint32_t);   \
    template void blit<source, 4>(dc_t&, live_handle_t<bitmap_t>, const rect_t&, const rect_t&, uint32_t);   \
    template void blit<source, 8>(dc_t&, live_handle_t<bitmap_t>, const rect_t&, const rect_t&, uint32_t);   \
    template void blit<source, 16>(dc_t&, live_handle_t<bitmap_t>, const rect_t&, const rect_t&, uint32_t);  \
    template void blit<source, 24>(dc_t&, live_handle_t<bitmap_t>, const rect_t&, const rect_t&, uint32_t);  \
    template void blit<source, 32>(dc_t&, live_handle_t<bitmap_t>, const rect_t&, const rect_t&, uint32_t);
UNBUILT_BLIT_FROM(1)
UNBUILT_BLIT_FROM(2)
UNBUILT_BLIT_FROM(4)
UNBUILT_BLIT_FROM(8)
UNBUILT_BLIT_FROM(16)
UNBUILT_BLIT_FROM(24)
UNBUILT_BLIT_FROM(32)
#undef UNBUILT_BLIT_FROM

#undef UNBUILT_SLOT_AT_EVERY_DEPTH

} // namespace windows::draw
