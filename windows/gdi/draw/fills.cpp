// Slots 0 to 2 of every row: the solid fill, the checkerboard and the
// gradient. Each entry keeps the rules of slot_rules.h, turns its colours
// into the pixel values of its format once (the gradient converts per column
// in its loop) and runs its clip loop once.
#include "windows/gdi/draw/fills.h"

#include "windows/gdi/draw/drawing_ops.h"
#include "windows/gdi/draw/slot_rules.h"

namespace windows::draw {

gradient_t gradient_t::between(int32_t left, uint32_t width, uint32_t left_colour, uint32_t right_colour) {
    gradient_t gradient;
    gradient.left = left;
    for (uint32_t c = 0; c < 3; ++c) {
        const uint32_t shift = 16 - 8 * c;
        const uint32_t a = (left_colour >> shift) & 0xFF, b = (right_colour >> shift) & 0xFF;
        gradient.start[c] = a << 24;
        // A falling channel's step is the rising rule's step negated: the
        // wrapping sum then subtracts it.
        gradient.step[c] = b >= a ? ((b - a) << 24) / width : 0u - ((a - b) << 24) / width;
    }
    return gradient;
}

template <uint32_t Bpp>
void fill_solid(dc_t& dc, const rect_t& r, uint32_t colour) {
    slot_bitmap_t target(dc);
    if (r.empty() || !target.bitmap) return;
    const uint32_t value = pixel_format_t<Bpp>::value_of(*target.bitmap, colour);
    clip_fill_solid<Bpp>(dc, target.bitmap.get(), to_bitmap(dc, r), value);
}

template <uint32_t Bpp>
void fill_checker(dc_t& dc, const rect_t& r, uint32_t a, uint32_t b, point_t pattern_origin) {
    slot_bitmap_t target(dc);
    if (r.empty() || !target.bitmap) return;
    const uint32_t first = pixel_format_t<Bpp>::value_of(*target.bitmap, a);
    const uint32_t second = pixel_format_t<Bpp>::value_of(*target.bitmap, b);
    clip_fill_checker<Bpp>(dc, target.bitmap.get(), to_bitmap(dc, r), {first, second, first}, pattern_origin);
}

template <uint32_t Bpp>
void fill_gradient(dc_t& dc, const rect_t& r, uint32_t left_colour, uint32_t right_colour) {
    slot_bitmap_t target(dc);
    if (r.empty() || !target.bitmap) return;
    const rect_t moved = to_bitmap(dc, r);
    // The width from the caller's values: at least 1, up to 2^32 - 1.
    const uint32_t width = uint32_t(r.right) - uint32_t(r.left);
    clip_fill_gradient<Bpp>(dc, target.bitmap.get(), moved,
                            gradient_t::between(moved.left, width, left_colour, right_colour));
}

template void fill_solid<1>(dc_t&, const rect_t&, uint32_t);
template void fill_solid<2>(dc_t&, const rect_t&, uint32_t);
template void fill_solid<4>(dc_t&, const rect_t&, uint32_t);
template void fill_solid<8>(dc_t&, const rect_t&, uint32_t);
template void fill_solid<16>(dc_t&, const rect_t&, uint32_t);
template void fill_solid<24>(dc_t&, const rect_t&, uint32_t);
template void fill_solid<32>(dc_t&, const rect_t&, uint32_t);

template void fill_checker<1>(dc_t&, const rect_t&, uint32_t, uint32_t, point_t);
template void fill_checker<2>(dc_t&, const rect_t&, uint32_t, uint32_t, point_t);
template void fill_checker<4>(dc_t&, const rect_t&, uint32_t, uint32_t, point_t);
template void fill_checker<8>(dc_t&, const rect_t&, uint32_t, uint32_t, point_t);
template void fill_checker<16>(dc_t&, const rect_t&, uint32_t, uint32_t, point_t);
template void fill_checker<24>(dc_t&, const rect_t&, uint32_t, uint32_t, point_t);
template void fill_checker<32>(dc_t&, const rect_t&, uint32_t, uint32_t, point_t);

template void fill_gradient<1>(dc_t&, const rect_t&, uint32_t, uint32_t);
template void fill_gradient<2>(dc_t&, const rect_t&, uint32_t, uint32_t);
template void fill_gradient<4>(dc_t&, const rect_t&, uint32_t, uint32_t);
template void fill_gradient<8>(dc_t&, const rect_t&, uint32_t, uint32_t);
template void fill_gradient<16>(dc_t&, const rect_t&, uint32_t, uint32_t);
template void fill_gradient<24>(dc_t&, const rect_t&, uint32_t, uint32_t);
template void fill_gradient<32>(dc_t&, const rect_t&, uint32_t, uint32_t);

} // namespace windows::draw
