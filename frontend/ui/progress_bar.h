// The progress bar of the front end's installation and scanning jobs: a
// framed track with a bar that grows to `progress`, or, for a job of open
// length (negative `progress`), a block that moves to |`progress`|.
#pragma once

#include <cstdint>

#include "frontend/ui/element.h"
#include "frontend/ui/fill_element.h"

class ui_progress_t : public ui_compositor_t {
public:
    ui_progress_t();

    // The owner writes `progress` and calls this. Values beyond 1 in size
    // count as 1 and NaN as 0. While `progress` is negative the leading-edge
    // marker stays where the last determinate layout put it.
    void layout() override;

    float progress = 0.0f;
    ui_fill_element_t bar{0xFF3030BF};
    ui_fill_element_t track{0xFF000040};
    ui_fill_element_t edge{0xFF4040FF}; // 4-pixel marker at the bar's leading edge
    ui_fill_element_t frame_top{0xFF4040FF};
    ui_fill_element_t frame_bottom{0xFF4040FF};
    ui_fill_element_t frame_left{0xFF4040FF};
    ui_fill_element_t frame_right{0xFF4040FF};
};
