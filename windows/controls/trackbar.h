// The "msctls_trackbar32" control's arithmetic (controls/trackbar_layout.cpp):
// where its parts lie, which position a dragged thumb stands for, where the
// intermediate ticks fall, and its pointer glyphs. The window procedure is
// windows_process_t::__TrackbarWndProc (controls/trackbar.cpp).
#pragma once

#include <array>
#include <climits>
#include <cstdint>

#include "windows/core/win_constants/controls.h"
#include "windows/gdi/gdi_types.h"

namespace windows {

// Which sides carry ticks: top (left) and bottom (right).
struct trackbar_sides_t {
    bool tl = false;
    bool br = false;
    // The thumb has a pointer only with ticks on one side.
    bool one() const { return tl != br; }
};
trackbar_sides_t trackbar_sides(uint32_t style);

// The outer rectangle R, the channel C the thumb travels in, the groove G
// drawn along it and the thumb T, in client coordinates.
struct trackbar_layout_t {
    rect_t outer;
    rect_t channel;
    rect_t groove;
    rect_t thumb;
};
trackbar_layout_t trackbar_layout(int32_t width, int32_t height, uint32_t style, int32_t min, int32_t max,
                                  int32_t pos);

// The position a thumb dragged `u` pixels into a channel `length` pixels
// long stands for, to the nearest; a channel of no length keeps `pos`.
int32_t trackbar_drag_position(int32_t min, int32_t max, int32_t pos, int64_t u, int64_t length);

// Calls `tick(p)` once for every channel offset p in [first, last] (clipped
// to [0, length]) at which an intermediate tick of min + k x tic_freq
// (k >= 1, below max) falls, in increasing order: one call a pixel however
// dense the ticks, none for tic_freq <= 0, an empty or inverted range, or a
// channel of no length.
template <class Tick>
void trackbar_ticks(int32_t min, int32_t max, int32_t tic_freq, int64_t length, int64_t first, int64_t last,
                    Tick&& tick) {
    const int64_t range = int64_t(max) - min;
    if (tic_freq <= 0 || range <= 0 || length <= 0 || length > INT32_MAX) return;
    const int64_t freq = tic_freq;
    // Ticks k = 1 .. last_k; p(k) = length x k x freq / range rises with k,
    // and each k lands on one pixel: for each pixel the smallest k at or
    // past it is the only candidate. Products stay below 2^63: length and
    // p below 2^31, k x freq below range < 2^32.
    const int64_t last_k = (range - 1) / freq;
    if (last_k < 1) return;
    const int64_t p_lo = first < 0 ? 0 : first;
    const int64_t p_end = length * last_k * freq / range;
    const int64_t p_hi = last < p_end ? last : p_end;
    const int64_t step = length * freq;
    for (int64_t p = p_lo; p <= p_hi; ++p) {
        const int64_t at = p * range;
        int64_t k = at / step;
        if (k * step < at) ++k;
        if (k < 1) k = 1;
        if (k > last_k) break;
        if (length * k * freq / range == p) tick(p);
    }
}

// The pointer glyphs of the thumb, two a strip row (normal, then the
// variant drawn over a checkered body): up, down, left-side and right-side.
using trackbar_glyphs_t = std::array<uint64_t, 32>;
extern const trackbar_glyphs_t trackbar_up_pointer;
extern const trackbar_glyphs_t trackbar_down_pointer;
extern const trackbar_glyphs_t trackbar_left_pointer;
extern const trackbar_glyphs_t trackbar_right_pointer;

} // namespace windows
