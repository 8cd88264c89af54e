// libFuzzer target for the scroll bar's arithmetic: range, page, position,
// arrow flags, style and client size are guest values (SBM_SETSCROLLINFO,
// SBM_SETRANGE, SetWindowPos), the pointer a host one. The bytes are read
// as little-endian fields; a short input is padded with zeros. After each
// layout the parts must tile the bar along its axis (first arrow, page
// area, thumb, page area, second arrow in order when the thumb fits), the
// thumb must start right after the first arrow, and a drag must report a
// position within the range. Seeds in fuzz/corpus/scroll_layout/.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "windows/controls/scroll_bar_layout.h"

namespace {

void check(bool condition) {
    if (!condition) __builtin_trap();
}

struct reader_t {
    const uint8_t* data;
    size_t size;
    uint32_t u32() {
        uint8_t b[4] = {};
        const size_t n = std::min<size_t>(4, size);
        std::memcpy(b, data, n);
        data += n;
        size -= n;
        return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    }
};

int64_t along_start(const windows::rect_t& r, bool vertical) {
    return vertical ? r.top : r.left;
}
int64_t along_end(const windows::rect_t& r, bool vertical) {
    return vertical ? r.bottom : r.right;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    reader_t in{data, size};
    windows::scroll_state_t s;
    s.min = int32_t(in.u32());
    s.max = int32_t(in.u32());
    s.page = in.u32();
    s.pos = int32_t(in.u32());
    s.arrow_flags = in.u32() & 3;
    s.disable_when_empty = in.u32() & 1;
    const uint32_t style = in.u32() & 7;
    const bool vertical = style & windows::sbs_vert;
    // Client sizes as a window may have them: 0 up to the 32-bit limit.
    const int32_t width = int32_t(in.u32() & 0x7FFFFFFF);
    const int32_t height = int32_t(in.u32() & 0x7FFFFFFF);
    const windows::rect_t box{0, 0, width, height};
    windows::lay_out_scroll_bar(s, style, box);

    const auto& p = s.parts;
    const int64_t first_end = along_end(p[1].rect, vertical);
    check(along_start(p[3].rect, vertical) >= first_end);
    check(along_end(p[3].rect, vertical) - along_start(p[3].rect, vertical) >= 4);
    check(along_end(p[2].rect, vertical) == along_start(p[3].rect, vertical));
    check(along_start(p[4].rect, vertical) == along_end(p[3].rect, vertical));
    check(along_end(p[5].rect, vertical) == along_end(p[0].rect, vertical));

    // A press and a drag from anywhere.
    const int32_t x = int32_t(in.u32());
    const int32_t y = int32_t(in.u32());
    const uint32_t part = windows::scroll_hit_test(s, x, y, in.u32() & 1);
    check(part <= 5);
    s.active_part = 3;
    s.drag_offset = {int32_t(in.u32() & 0xFFFF), int32_t(in.u32() & 0xFFFF)};
    windows::track_thumb(s, vertical, int32_t(int16_t(x)), int32_t(int16_t(y)));
    if (s.drag_pos != -1 && s.min <= s.max) check(s.track_pos >= s.min && s.track_pos <= s.max);
    windows::lay_out_scroll_bar(s, style, box);
    check(along_start(s.parts[3].rect, vertical) >= first_end);
    const auto info = windows::scroll_bar_info(s, vertical);
    check(info[0] == 60);
    return 0;
}
