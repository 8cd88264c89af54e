#include "frontend/ui/progress_bar.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int32_t frame = 4;

void place(ui_element_t& part, int32_t px, int32_t py, int32_t w, int32_t h) {
    part.x = px;
    part.y = py;
    part.set_size(w, h);
}

} // namespace

ui_progress_t::ui_progress_t() {
    width = 100;
    height = 100;
    color = 0;
    layout();
}

void ui_progress_t::layout() {
    const int32_t w = width, h = height;
    // The fraction is the owner's arithmetic; out of range it would put the
    // bar outside the frame, and NaN has no pixel position at all.
    const float fraction = std::isnan(progress) ? 0.0f : std::min(std::fabs(progress), 1.0f);
    const int32_t p = int32_t(fraction * float(w - 4));
    const int32_t e = p + 2;
    if (!(progress < 0)) {
        place(bar, 2, 2, e, h - 4);
        place(track, e, 2, w - e - 2, h - 4);
        place(edge, p, 2, frame, h - 4);
    } else {
        const int32_t d = int32_t(int64_t(w) * 5 / 100);
        const int32_t lo = std::max(e - d, 2);
        const int32_t hi = std::min(e + d, w - 2);
        place(track, 2, 2, w - 4, h - 4);
        place(bar, lo, 2, hi - lo, h - 4);
    }
    // The four sides overlap nowhere: top and right take the corners at
    // their start, bottom and left the others.
    place(frame_top, 0, 0, w - frame, frame);
    place(frame_bottom, frame, h - frame, w - frame, frame);
    place(frame_left, 0, frame, frame, h - frame);
    place(frame_right, w - frame, 0, frame, h - frame);
    dirty = true;
    children = {&track, &bar, &edge, &frame_top, &frame_bottom, &frame_left, &frame_right};
}
