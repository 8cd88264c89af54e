// Slots 12 and 13 of every row: an icon's ARGB rendering at the
// destination's size, drawn through its mask or by its alpha. The
// destination is in bitmap coordinates; of the source rectangle only the
// top-left corner is read, as the image offset.
#include "windows/gdi/draw/images.h"

#include "windows/gdi/draw/drawing_ops.h"
#include "windows/gdi/draw/slot_rules.h"
#include "windows/gdi/icon.h"

namespace windows::draw {

namespace {

int64_t larger(int64_t a, int64_t b) {
    return a > b ? a : b;
}
int64_t smaller(int64_t a, int64_t b) {
    return a < b ? a : b;
}

// Runs `loop` over the part of `destination` whose image pixels lie inside
// the icon's rendering at the destination's size. An empty or inverted
// destination, or a size the icon renders as nothing, draws nothing, so no
// size near 2^32 is ever asked for and no read leaves the rendering.
template <class Loop>
void draw_image(dc_t& dc, const bitmap_t* bitmap, icon_t& icon, const rect_t& destination,
                const rect_t& source, Loop loop) {
    if (destination.empty()) return;
    const uint32_t width = uint32_t(destination.right) - uint32_t(destination.left);
    const uint32_t height = uint32_t(destination.bottom) - uint32_t(destination.top);
    const qel::direct_bitmap_t& image = icon.argb_image(width, height);
    if (image.width != width || image.height != height || image.width == 0 || image.height == 0) return;
    image_request_t request{&image, int64_t(destination.left) - source.left,
                            int64_t(destination.top) - source.top};
    const int64_t left = larger(destination.left, request.column_offset);
    const int64_t top = larger(destination.top, request.row_offset);
    const int64_t right = smaller(destination.right, request.column_offset + width);
    const int64_t bottom = smaller(destination.bottom, request.row_offset + height);
    // Inside the destination when not empty, so 32-bit.
    if (left >= right || top >= bottom) return;
    loop(dc, bitmap, rect_t{int32_t(left), int32_t(top), int32_t(right), int32_t(bottom)}, request);
}

} // namespace

template <uint32_t Bpp>
void draw_image_masked(dc_t& dc, live_handle_t<icon_t> icon, const rect_t& destination,
                       const rect_t& source) {
    {
        slot_bitmap_t target(dc);
        if (target.bitmap && icon)
            draw_image(dc, target.bitmap.get(), *icon, destination, source, clip_draw_image_masked<Bpp>);
    }
    icon.reset();
}

// No drawing request of the system calls it; it keeps the masked slot's
// calling form.
template <uint32_t Bpp>
void draw_image_alpha(dc_t& dc, live_handle_t<icon_t> icon, const rect_t& destination, const rect_t& source) {
    {
        slot_bitmap_t target(dc);
        if (target.bitmap && icon)
            draw_image(dc, target.bitmap.get(), *icon, destination, source, clip_draw_image_alpha<Bpp>);
    }
    icon.reset();
}

template void draw_image_masked<1>(dc_t&, live_handle_t<icon_t>, const rect_t&, const rect_t&);
template void draw_image_masked<2>(dc_t&, live_handle_t<icon_t>, const rect_t&, const rect_t&);
template void draw_image_masked<4>(dc_t&, live_handle_t<icon_t>, const rect_t&, const rect_t&);
template void draw_image_masked<8>(dc_t&, live_handle_t<icon_t>, const rect_t&, const rect_t&);
template void draw_image_masked<16>(dc_t&, live_handle_t<icon_t>, const rect_t&, const rect_t&);
template void draw_image_masked<24>(dc_t&, live_handle_t<icon_t>, const rect_t&, const rect_t&);
template void draw_image_masked<32>(dc_t&, live_handle_t<icon_t>, const rect_t&, const rect_t&);

template void draw_image_alpha<1>(dc_t&, live_handle_t<icon_t>, const rect_t&, const rect_t&);
template void draw_image_alpha<2>(dc_t&, live_handle_t<icon_t>, const rect_t&, const rect_t&);
template void draw_image_alpha<4>(dc_t&, live_handle_t<icon_t>, const rect_t&, const rect_t&);
template void draw_image_alpha<8>(dc_t&, live_handle_t<icon_t>, const rect_t&, const rect_t&);
template void draw_image_alpha<16>(dc_t&, live_handle_t<icon_t>, const rect_t&, const rect_t&);
template void draw_image_alpha<24>(dc_t&, live_handle_t<icon_t>, const rect_t&, const rect_t&);
template void draw_image_alpha<32>(dc_t&, live_handle_t<icon_t>, const rect_t&, const rect_t&);

} // namespace windows::draw
