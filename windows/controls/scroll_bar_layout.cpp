// The scroll bar's arithmetic. Every quantity is taken in 64 bits: the range
// and the page are guest values, and their sums and products overflow 32
// bits (max 7FFFFFFFh with a page of 80000001h wraps the thumb's divisor to
// 0), while rectangles stay within the 32-bit client box.
#include "windows/controls/scroll_bar_layout.h"

#include <algorithm>

#include "windows/core/win_constants/controls.h"

namespace windows {

namespace {

constexpr int64_t drag_zone_along = 32;
constexpr int64_t drag_zone_across = 128;
constexpr int64_t smallest_thumb = 4;

// The extent of `r` along the bar's axis.
int64_t start_of(const rect_t& r, bool vertical) {
    return vertical ? r.top : r.left;
}
int64_t end_of(const rect_t& r, bool vertical) {
    return vertical ? r.bottom : r.right;
}

// A part of the bar from `from` to `to` along its axis, the bar's full
// breadth across it.
rect_t span(const rect_t& bar, bool vertical, int64_t from, int64_t to) {
    if (vertical) return {bar.left, int32_t(from), bar.right, int32_t(to)};
    return {int32_t(from), bar.top, int32_t(to), bar.bottom};
}

bool empty(const rect_t& r) {
    return r.right <= r.left || r.bottom <= r.top;
}

bool contains(const rect_t& r, int32_t x, int32_t y) {
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

} // namespace

void lay_out_scroll_bar(scroll_state_t& s, uint32_t style, const rect_t& box) {
    const bool vertical = (style & sbs_vert) != 0;
    rect_t bar = box;
    if (vertical) {
        if (style & sbs_topalign)
            bar.right = bar.left + 16;
        else if (style & sbs_bottomalign)
            bar.left = bar.right - 16;
    } else {
        if (style & sbs_topalign)
            bar.bottom = bar.top + 16;
        else if (style & sbs_bottomalign)
            bar.top = bar.bottom - 16;
    }
    s.parts[0].rect = bar;

    const int64_t a0 = start_of(bar, vertical);
    const int64_t a1 = end_of(bar, vertical);
    const int64_t length = a1 - a0;
    const int64_t arrow = std::clamp<int64_t>(length / 3, 4, 16);
    const int64_t track = length - 2 * arrow;
    s.parts[1].rect = span(bar, vertical, a0, a0 + arrow);
    s.parts[5].rect = span(bar, vertical, a1 - arrow, a1);

    const bool ranged = s.min < s.max;
    int64_t thumb = arrow;
    if (s.page != 0 && ranged) {
        // Never 0 in 64 bits (max > min, page > 0); kept as a guard.
        const int64_t sum = int64_t(s.max) - s.min + int64_t(s.page);
        if (sum > 0)
            thumb = track > 0 ? std::max(track * int64_t(s.page) / sum, smallest_thumb) : smallest_thumb;
    }

    int64_t offset = 0;
    if (s.active_part == 3 && s.drag_pos != -1) {
        offset = s.drag_pos;
    } else if (ranged) {
        // A position left outside a later range is placed at its end.
        const int64_t span_of_range = int64_t(s.max) - s.min;
        const int64_t from_min = std::clamp<int64_t>(int64_t(s.pos) - s.min, 0, span_of_range);
        const int64_t travel = track - thumb;
        offset = travel > 0 ? from_min * travel / span_of_range : 0;
    }
    const int64_t thumb_start = a0 + arrow + offset;
    s.parts[3].rect = span(bar, vertical, thumb_start, thumb_start + thumb);
    s.parts[2].rect = span(bar, vertical, a0 + arrow, thumb_start);
    s.parts[4].rect = span(bar, vertical, thumb_start + thumb, a1 - arrow);

    constexpr uint32_t shown_bits = part_state::invisible | part_state::unavailable;
    if (ranged) {
        for (scroll_part_t& p : s.parts)
            p.state &= ~shown_bits;
    } else {
        // The bit of an earlier layout goes first, so that a later
        // SIF_DISABLENOSCROLL shows the disabled parts it asks for.
        const uint32_t bit = s.disable_when_empty ? part_state::unavailable : part_state::invisible;
        for (size_t i : {0, 1, 2, 4, 5})
            s.parts[i].state = (s.parts[i].state & ~shown_bits) | bit;
        s.parts[3].state |= part_state::invisible;
    }
    if (s.arrow_flags & 1) {
        s.parts[1].state |= part_state::unavailable;
        s.parts[2].state |= part_state::unavailable;
    }
    if (s.arrow_flags & 2) {
        s.parts[5].state |= part_state::unavailable;
        s.parts[4].state |= part_state::unavailable;
    }
    for (size_t i : {2, 4}) {
        if (empty(s.parts[i].rect))
            s.parts[i].state |= part_state::invisible;
        else
            s.parts[i].state &= ~part_state::invisible;
    }
}

uint32_t scroll_hit_test(const scroll_state_t& s, int32_t x, int32_t y, bool shift) {
    uint32_t part = 0;
    if (contains(s.parts[1].rect, x, y)) part = 1;
    if (contains(s.parts[2].rect, x, y)) part = shift ? 3 : 2;
    if (contains(s.parts[3].rect, x, y)) part = 3;
    if (contains(s.parts[4].rect, x, y)) part = shift ? 3 : 4;
    if (contains(s.parts[5].rect, x, y)) part = 5;
    return part;
}

void track_thumb(scroll_state_t& s, bool vertical, int32_t x, int32_t y) {
    s.drag_pos = -1;
    s.track_pos = s.pos;
    const rect_t& bar = s.parts[0].rect;
    const int64_t zone_x = vertical ? drag_zone_across : drag_zone_along;
    const int64_t zone_y = vertical ? drag_zone_along : drag_zone_across;
    const bool in_zone = x >= int64_t(bar.left) - zone_x && x <= int64_t(bar.right) + zone_x &&
                         y >= int64_t(bar.top) - zone_y && y <= int64_t(bar.bottom) + zone_y;
    if (!in_zone) return;
    const int64_t first_end = end_of(s.parts[1].rect, vertical);
    const int64_t second_start = start_of(s.parts[5].rect, vertical);
    const int64_t thumb = end_of(s.parts[3].rect, vertical) - start_of(s.parts[3].rect, vertical);
    const int64_t travel = second_start - first_end - thumb;
    const int64_t pointer = vertical ? y : x;
    const int64_t grab = vertical ? s.drag_offset.y : s.drag_offset.x;
    // A thumb that fills its track has nowhere to go: it reports min.
    if (travel <= 0) {
        s.track_pos = s.min;
        s.drag_pos = 0;
        return;
    }
    const int64_t offset = std::clamp<int64_t>(pointer - grab - first_end, 0, travel);
    const int64_t range = int64_t(s.max) - s.min;
    s.track_pos = int32_t((travel / 2 + range * offset) / travel + s.min);
    s.drag_pos = int32_t(offset);
}

std::array<uint32_t, 15> scroll_bar_info(const scroll_state_t& s, bool vertical) {
    const rect_t& bar = s.parts[0].rect;
    const rect_t& thumb = s.parts[3].rect;
    const int64_t thumb_start = start_of(thumb, vertical);
    const int64_t thumb_end = end_of(thumb, vertical);
    std::array<uint32_t, 15> out{};
    out[0] = 60;
    out[1] = uint32_t(bar.left);
    out[2] = uint32_t(bar.top);
    out[3] = uint32_t(bar.right);
    out[4] = uint32_t(bar.bottom);
    out[5] = uint32_t(thumb_end - thumb_start);
    out[6] = uint32_t(thumb_start);
    out[7] = uint32_t(thumb_end);
    out[8] = 0;
    out[9] = s.parts[0].state;
    static constexpr size_t vertical_order[5] = {1, 2, 3, 4, 5};
    static constexpr size_t horizontal_order[5] = {5, 4, 3, 2, 1};
    for (size_t i = 0; i < 5; ++i)
        out[10 + i] = s.parts[vertical ? vertical_order[i] : horizontal_order[i]].state;
    return out;
}

} // namespace windows
