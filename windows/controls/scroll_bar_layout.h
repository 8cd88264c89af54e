// The scroll bar's geometry and arithmetic, apart from its window: the six
// parts laid out from the range, page and position, the hit test, the thumb
// following the pointer, and the SCROLLBARINFO record. Kept free of the
// window manager so that the arithmetic can be checked (and fuzzed) alone.
#pragma once

#include <array>
#include <cstdint>

#include "windows/core/win_constants/controls.h"
#include "windows/gdi/gdi_types.h"

namespace windows {

// The accessibility state bits of SCROLLBARINFO, kept per part.
namespace part_state {
inline constexpr uint32_t unavailable = 0x1;
inline constexpr uint32_t focused = 0x4;
inline constexpr uint32_t pressed = 0x8;
inline constexpr uint32_t invisible = 0x8000;
} // namespace part_state

struct scroll_part_t {
    uint32_t state = 0;
    // Client coordinates.
    rect_t rect{0, 0, 0, 0};
};

// Parts: 0 the whole bar, 1 the top or left arrow, 2 the page-up or
// page-left area, 3 the thumb, 4 the page-down or page-right area, 5 the
// bottom or right arrow.
struct scroll_state_t {
    int32_t min = 0;
    int32_t max = 0;
    uint32_t page = 0;
    int32_t pos = 0;
    int32_t track_pos = 0;
    // The part the button went down on, 0 for none.
    uint32_t active_part = 0;
    // ESB_DISABLE_LTUP (1) and ESB_DISABLE_RTDN (2).
    uint32_t arrow_flags = 0;
    std::array<scroll_part_t, 6> parts{};
    // Where in the thumb the pointer took it.
    point_t drag_offset{0, 0};
    // The thumb's offset along the track while dragged, -1 when none.
    int32_t drag_pos = -1;
    // SIF_DISABLENOSCROLL: an empty range disables the parts instead of
    // hiding them.
    uint8_t disable_when_empty = 0;
    // Timer ticks since the button went down on an arrow or a page area.
    uint32_t repeat_count = 0;
};

// Lays the parts out over `box` (the client rectangle) and sets their
// states from the range and the arrow flags.
void lay_out_scroll_bar(scroll_state_t& s, uint32_t style, const rect_t& box);

// The part under (x, y), client coordinates: 0 for none; a Shift press on a
// page area takes the thumb (3).
uint32_t scroll_hit_test(const scroll_state_t& s, int32_t x, int32_t y, bool shift);

// The dragged thumb under the pointer at (x, y): track_pos and drag_pos;
// outside the drag zone the thumb goes back to pos. The caller lays out
// again.
void track_thumb(scroll_state_t& s, bool vertical, int32_t x, int32_t y);

// The 15 dwords of SCROLLBARINFO.
std::array<uint32_t, 15> scroll_bar_info(const scroll_state_t& s, bool vertical);

} // namespace windows
