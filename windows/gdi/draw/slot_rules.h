// The rules every slot of the drawing-operation table keeps, as helpers the
// slot bodies share:
//   1. the slot holds its own reference to the DC's bitmap for the call;
//   2. the fills and frames (slots 0 to 4) draw nothing for an empty
//      rectangle, tested before the origin is added;
//   3. the DC origin is added to every coordinate given (not to a checker
//      pattern origin, nor to the bitmap coordinates of images and blits);
//   4. every pixel written lies inside the DC's clip region, walked band by
//      band from the top and span by span from the left;
//   5. colours become pixel values once per call, before any pixel is
//      written (the gradient alone converts per pixel);
//   6. on every path the bitmap is marked modified and every reference the
//      slot was given or took is dropped.
#pragma once

#include "windows/gdi/dc.h"
#include "windows/gdi/gdi_objects.h"

namespace windows::draw {

// Rules 1 and 6 for the DC's bitmap: a reference for the slot's duration,
// marked modified and dropped when the slot returns, whichever way.
class slot_bitmap_t {
public:
    explicit slot_bitmap_t(const dc_t& dc) : bitmap(dc.bitmap) {}
    ~slot_bitmap_t() { release_modified_bitmap(bitmap); }
    slot_bitmap_t(const slot_bitmap_t&) = delete;
    slot_bitmap_t& operator=(const slot_bitmap_t&) = delete;

    live_handle_t<bitmap_t> bitmap;
};

// Rule 3: a logical rectangle in bitmap coordinates.
inline rect_t to_bitmap(const dc_t& dc, const rect_t& r) {
    return {wrapping_add(r.left, dc.origin.x), wrapping_add(r.top, dc.origin.y),
            wrapping_add(r.right, dc.origin.x), wrapping_add(r.bottom, dc.origin.y)};
}
inline point_t to_bitmap(const dc_t& dc, int32_t x, int32_t y) {
    return {wrapping_add(x, dc.origin.x), wrapping_add(y, dc.origin.y)};
}

} // namespace windows::draw
