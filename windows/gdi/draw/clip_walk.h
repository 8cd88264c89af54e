// The one walk over a clip region that every drawing loop uses, and the view
// of a bitmap's pixel block the loops write through.
//
// The walk visits the region's bands in list order and, in each band whose
// rows meet the target rectangle, the spans in list order; for every span
// that meets the target it hands the intersection to the caller's pixel loop,
// which runs rows top to bottom and columns left to right. The loop is a
// template argument, so the walk and the pixel work compile together.
//
// Each intersection is also cut to the bitmap's own rectangle: a clip region
// need not lie inside the bitmap (a region selected by the guest, or the
// screen bitmap shrunk by a display-mode change under a DC a game keeps), and
// cutting changes no pixel inside it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "windows/gdi/dc.h"
#include "windows/gdi/gdi_objects.h"
#include "windows/gdi/gdi_types.h"
#include "windows/gdi/regions.h"

namespace windows::draw {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the pixel loops read and write guest pixels as little-endian words in host order");

// A bitmap's pixels as the loops address them: row y (0 the top row on
// screen) at first_row + y * row_step, whichever order the rows are stored
// in. An empty surface (no pixels, no rows or no columns) draws nothing.
struct surface_t {
    uint8_t* first_row = nullptr;
    ptrdiff_t row_step = 0;
    // The bytes of one row (the stride): the only bytes a loop may touch
    // when it writes to the row.
    uint32_t row_bytes = 0;
    int32_t width = 0;
    int32_t height = 0;

    bool empty() const { return width <= 0 || height <= 0; }
    rect_t bounds() const { return {0, 0, width, height}; }
    uint8_t* row(int32_t y) const { return first_row + ptrdiff_t(y) * row_step; }
};

// The surface of `bitmap` drawn on in the format of `Bpp` bits per pixel.
// The width is limited to what the stride holds and the rows to what the
// pixel block holds, so a header that has drifted from its block can
// never send a loop outside it.
template <uint32_t Bpp>
surface_t surface_of(const bitmap_t* bitmap) {
    surface_t surface;
    if (!bitmap || !bitmap->pixels.host || bitmap->header.biWidth <= 0 || bitmap->stride == 0) return surface;
    const uint64_t rows = bitmap->rows();
    if (rows == 0 || rows > INT32_MAX || rows * bitmap->stride > bitmap->pixels.size) return surface;
    const uint64_t columns_held = uint64_t(bitmap->stride) * 8 / Bpp;
    surface.width = int32_t(columns_held < uint64_t(bitmap->header.biWidth) ? columns_held
                                                                              : uint64_t(bitmap->header.biWidth));
    surface.height = int32_t(rows);
    surface.row_bytes = bitmap->stride;
    if (bitmap->bottom_up()) {
        surface.first_row = bitmap->pixels.host + size_t(rows - 1) * bitmap->stride;
        surface.row_step = -ptrdiff_t(bitmap->stride);
    } else {
        surface.first_row = bitmap->pixels.host;
        surface.row_step = ptrdiff_t(bitmap->stride);
    }
    return surface;
}

// The part of `target` inside `bounds` (empty when they do not meet).
inline rect_t cut_to(const rect_t& target, const rect_t& bounds) {
    return {target.left > bounds.left ? target.left : bounds.left,
            target.top > bounds.top ? target.top : bounds.top,
            target.right < bounds.right ? target.right : bounds.right,
            target.bottom < bounds.bottom ? target.bottom : bounds.bottom};
}

// Calls piece(rect) for every intersection of `target` with a clip rectangle
// of `region` and with `bounds`: bands in list order, spans in list order,
// empty intersections skipped. A null region, an empty list and a list that
// begins with the end marker visit nothing. A list that runs out before its
// end marker, or holds a negative span count, ends the walk there.
template <class F>
void walk_clip(const rgn_t* region, const rect_t& bounds, const rect_t& target, F&& piece) {
    if (!region) return;
    const rect_t t = cut_to(target, bounds);
    if (t.empty()) return;
    const int32_t* band = region->bands.data();
    const int32_t* const end = band + region->bands.size();
    while (end - band >= 3 && band[0] != rgn_t::end_marker) {
        const int32_t n = band[2];
        if (n < 0 || (end - band - 3) / 2 < n) return;
        const int32_t y0 = band[0] > t.top ? band[0] : t.top;
        const int32_t y1 = band[1] < t.bottom ? band[1] : t.bottom;
        if (y0 < y1) {
            const int32_t* span = band + 3;
            for (int32_t k = 0; k < n; ++k, span += 2) {
                const int32_t x0 = span[0] > t.left ? span[0] : t.left;
                const int32_t x1 = span[1] < t.right ? span[1] : t.right;
                if (x0 < x1) piece(rect_t{x0, y0, x1, y1});
            }
        }
        band += 3 + 2 * size_t(n);
    }
}

// The DC's clip region, or null when it has none.
inline const rgn_t* clip_region_of(const dc_t& dc) {
    return dc.clip_region ? static_cast<const rgn_t*>(dc.clip_region.get()) : nullptr;
}

// walk_clip over the DC's clip region and the surface's rectangle.
template <class F>
void walk_dc_clip(const dc_t& dc, const surface_t& surface, const rect_t& target, F&& piece) {
    if (surface.empty()) return;
    walk_clip(clip_region_of(dc), surface.bounds(), target, static_cast<F&&>(piece));
}

} // namespace windows::draw
