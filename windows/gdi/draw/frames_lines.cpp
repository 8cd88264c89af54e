// Slots 3 to 5 of every row: the focus frame, the two-colour frame and the
// pen line. Each entry keeps the rules of slot_rules.h, turns its colours
// into pixel values once and runs its clip loop once.
#include "windows/gdi/draw/frames_lines.h"
#include "windows/core/win_constants/gdi.h"

#include "windows/gdi/draw/drawing_ops.h"
#include "windows/gdi/draw/slot_rules.h"

namespace windows::draw {

namespace {

// Clamps into the 32-bit range, so a bound one step past INT32_MIN or INT32_MAX stays at that
// limit instead of wrapping round.
int32_t to_int32(int64_t v) {
    return v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : int32_t(v);
}

} // namespace

// Takes the longer axis as major and keeps the minor change per major step in 1.31 fixed point,
// truncated toward zero. For (0, 0) to (4, 2): x-major, step 1, count 4, increment 2 * 2^31 / 4 =
// 2^30, so pixels 0 to 3 get minor coordinates 0, 0, 1 and 1.
line_t line_t::between(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    line_t line;
    // Differences of ends at opposite ends of the range need 33 bits.
    const int64_t dx = int64_t(x1) - x0, dy = int64_t(y1) - y0;
    const int64_t ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
    // An exact diagonal, where both extents are equal, walks along y.
    line.y_major = ay >= ax;
    line.major0 = line.y_major ? y0 : x0;
    line.minor0 = line.y_major ? x0 : y0;
    const int64_t major = line.y_major ? dy : dx, minor = line.y_major ? dx : dy;
    line.step = major >= 0 ? 1 : -1;
    // The far end is not drawn, so count is the major distance itself.
    line.count = major < 0 ? -major : major;
    // |minor| <= count < 2^32, so the product stays below 2^63.
    if (line.count != 0) line.increment = minor * (int64_t(1) << 31) / line.count;
    line.bounds = {to_int32(int64_t(x0 < x1 ? x0 : x1) - 1), to_int32(int64_t(y0 < y1 ? y0 : y1) - 1),
                   to_int32(int64_t(x0 > x1 ? x0 : x1) + 1), to_int32(int64_t(y0 > y1 ? y0 : y1) + 1)};
    return line;
}

template <uint32_t Bpp>
void draw_focus_frame(dc_t& dc, const rect_t& r) {
    slot_bitmap_t target(dc);
    // An empty rectangle or a DC without a bitmap returns before any clip walk.
    if (r.empty() || !target.bitmap) return;
    clip_draw_focus_frame<Bpp>(dc, target.bitmap.get(), to_bitmap(dc, r));
}

template <uint32_t Bpp>
void draw_frame(dc_t& dc, const rect_t& r, uint32_t top_left, uint32_t bottom_right) {
    slot_bitmap_t target(dc);
    if (r.empty() || !target.bitmap) return;
    // Both colours are converted once here, not per pixel inside the clip loop.
    const uint32_t first = pixel_format_t<Bpp>::value_of(*target.bitmap, top_left);
    const uint32_t second = pixel_format_t<Bpp>::value_of(*target.bitmap, bottom_right);
    clip_draw_frame<Bpp>(dc, target.bitmap.get(), to_bitmap(dc, r), first, second);
}

// The pen's width and every style but PS_NULL are not drawn: each line is
// solid and one pixel wide.
template <uint32_t Bpp>
void draw_line(dc_t& dc, int32_t x0, int32_t y0, int32_t x1, int32_t y1, live_handle_t<pen_t> pen) {
    {
        // The inner block destroys target before the pen handle is released below.
        slot_bitmap_t target(dc);
        // A missing bitmap, a null pen or a PS_NULL pen draws nothing, but control still reaches
        // the release.
        if (target.bitmap && pen && pen->style != ps_null) {
            const uint32_t value = pixel_format_t<Bpp>::value_of(*target.bitmap, pen->colour);
            // Both ends are mapped to bitmap coordinates before the line is built, so its steps
            // and bounds are in bitmap space.
            const point_t from = to_bitmap(dc, x0, y0), to = to_bitmap(dc, x1, y1);
            clip_draw_line<Bpp>(dc, target.bitmap.get(), line_t::between(from.x, from.y, to.x, to.y), value);
        }
    }
    pen.reset();
}

// Instantiated at depths 1, 2, 4, 8, 16, 24 and 32; a depth not listed has no definition to link
// against.
template void draw_focus_frame<1>(dc_t&, const rect_t&);
template void draw_focus_frame<2>(dc_t&, const rect_t&);
template void draw_focus_frame<4>(dc_t&, const rect_t&);
template void draw_focus_frame<8>(dc_t&, const rect_t&);
template void draw_focus_frame<16>(dc_t&, const rect_t&);
template void draw_focus_frame<24>(dc_t&, const rect_t&);
template void draw_focus_frame<32>(dc_t&, const rect_t&);

template void draw_frame<1>(dc_t&, const rect_t&, uint32_t, uint32_t);
template void draw_frame<2>(dc_t&, const rect_t&, uint32_t, uint32_t);
template void draw_frame<4>(dc_t&, const rect_t&, uint32_t, uint32_t);
template void draw_frame<8>(dc_t&, const rect_t&, uint32_t, uint32_t);
template void draw_frame<16>(dc_t&, const rect_t&, uint32_t, uint32_t);
template void draw_frame<24>(dc_t&, const rect_t&, uint32_t, uint32_t);
template void draw_frame<32>(dc_t&, const rect_t&, uint32_t, uint32_t);

template void draw_line<1>(dc_t&, int32_t, int32_t, int32_t, int32_t, live_handle_t<pen_t>);
template void draw_line<2>(dc_t&, int32_t, int32_t, int32_t, int32_t, live_handle_t<pen_t>);
template void draw_line<4>(dc_t&, int32_t, int32_t, int32_t, int32_t, live_handle_t<pen_t>);
template void draw_line<8>(dc_t&, int32_t, int32_t, int32_t, int32_t, live_handle_t<pen_t>);
template void draw_line<16>(dc_t&, int32_t, int32_t, int32_t, int32_t, live_handle_t<pen_t>);
template void draw_line<24>(dc_t&, int32_t, int32_t, int32_t, int32_t, live_handle_t<pen_t>);
template void draw_line<32>(dc_t&, int32_t, int32_t, int32_t, int32_t, live_handle_t<pen_t>);

} // namespace windows::draw
