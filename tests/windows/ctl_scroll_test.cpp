// The "ScrollBar" control and a window's built-in bars. Expected values are
// worked by hand from the bar's rules: arrows of a third of the length (4 to
// 16 pixels), a track of the rest, a thumb of track x page / (range + page)
// (at least 4, an arrow's length without a page), placed at (pos - min) x
// (track - thumb) / (max - min) after the first arrow; repeats at once,
// after 400 ms, then every 25 ms; the built-in bars in 16-pixel strips
// right of and below the client area.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>

#include "tests/windows/ctl_rig.h"
#include "windows/controls/scroll_bar_layout.h"
#include "windows/user/scroll_bars.h"
#include "windows/user/user_ui_api.h"

namespace {

using control_test::point;
using windows::rect_t;

constexpr uint32_t sbs_vert = 1;
constexpr uint32_t wm_vscroll = 0x115;
constexpr uint32_t wm_hscroll = 0x114;
constexpr uint32_t sbm_setpos = 0xE0;
constexpr uint32_t sbm_getpos = 0xE1;
constexpr uint32_t sbm_setrange = 0xE2;
constexpr uint32_t sbm_getrange = 0xE3;
constexpr uint32_t sbm_setscrollinfo = 0xE9;
constexpr uint32_t sbm_getscrollbarinfo = 0xEB;
constexpr uint32_t mk_shift = 4;
constexpr uint32_t state_invisible = 0x8000;
constexpr uint32_t state_unavailable = 1;

// --- The arithmetic alone ---

struct layout_case_t {
    int32_t length;
    int32_t min, max;
    uint32_t page;
    int32_t pos;
    int32_t arrow;     // length of each arrow
    int32_t thumb;     // thumb length
    int32_t thumb_top; // thumb start
};

TEST(ScrollLayout, ArrowsThumbAndPlaceByHand) {
    const layout_case_t cases[] = {
        // 100 tall: arrows of 16, track 68; page 10 of 0..100: 68 x 10 / 110 = 6.
        {100, 0, 100, 10, 0, 16, 6, 16},
        // No page: an arrow-long thumb; pos 50 of 100: 50 x (68 - 16) / 100 = 26.
        {100, 0, 100, 0, 50, 16, 16, 16 + 26},
        // 30 tall: arrows of 10; 7 tall: arrows of 4 (track -1).
        {30, 0, 10, 0, 0, 10, 10, 10},
        {7, 0, 10, 0, 0, 4, 4, 4},
        // An empty range: an arrow-long thumb after the first arrow.
        {100, 5, 5, 10, 5, 16, 16, 16},
        // Page wraps 32 bits: 68 x 80000001h / 100000000h = 34.
        {100, 0, 0x7FFFFFFF, 0x80000001, 0, 16, 34, 16},
        // The whole 32-bit range: 68 x 10 / (FFFFFFFFh + 10) is 0, raised to 4;
        // pos at max puts it at the track's end, 16 + 64.
        {100, INT32_MIN, INT32_MAX, 10, INT32_MAX, 16, 4, 80},
    };
    for (const layout_case_t& c : cases) {
        windows::scroll_state_t s;
        s.min = c.min;
        s.max = c.max;
        s.page = c.page;
        s.pos = c.pos;
        windows::lay_out_scroll_bar(s, sbs_vert, {0, 0, 16, c.length});
        const auto& p = s.parts;
        EXPECT_EQ(p[1].rect.bottom - p[1].rect.top, c.arrow) << c.length << " " << c.page;
        EXPECT_EQ(p[5].rect.bottom - p[5].rect.top, c.arrow) << c.length;
        EXPECT_EQ(p[5].rect.bottom, c.length);
        // The track: what lies between the arrows (-1 for 7 pixels).
        EXPECT_EQ(p[5].rect.top - p[1].rect.bottom, c.length - 2 * c.arrow);
        EXPECT_EQ(p[3].rect.bottom - p[3].rect.top, c.thumb) << c.length << " " << c.page;
        EXPECT_EQ(p[3].rect.top, c.thumb_top) << c.length << " " << c.pos;
        EXPECT_EQ(p[2].rect.top, c.arrow);
        EXPECT_EQ(p[2].rect.bottom, p[3].rect.top);
        EXPECT_EQ(p[4].rect.top, p[3].rect.bottom);
    }
}

TEST(ScrollLayout, EmptyRangeHidesOrDisables) {
    windows::scroll_state_t s;
    windows::lay_out_scroll_bar(s, sbs_vert, {0, 0, 16, 100});
    // Arrows and thumb hidden; the page-down area (16 .. 84 less the thumb)
    // is not empty and shows.
    EXPECT_TRUE(s.parts[1].state & state_invisible);
    EXPECT_TRUE(s.parts[3].state & state_invisible);
    EXPECT_TRUE(s.parts[5].state & state_invisible);
    EXPECT_FALSE(s.parts[4].state & state_invisible);
    EXPECT_TRUE(s.parts[2].state & state_invisible); // 16 .. 16: empty
    // SIF_DISABLENOSCROLL after that layout: drawn, disabled.
    s.disable_when_empty = 1;
    windows::lay_out_scroll_bar(s, sbs_vert, {0, 0, 16, 100});
    EXPECT_EQ(s.parts[1].state, state_unavailable);
    EXPECT_EQ(s.parts[5].state, state_unavailable);
    EXPECT_TRUE(s.parts[3].state & state_invisible);
    // A range brings everything back.
    s.max = 10;
    windows::lay_out_scroll_bar(s, sbs_vert, {0, 0, 16, 100});
    for (size_t i : {1, 3, 4, 5})
        EXPECT_EQ(s.parts[i].state, 0u) << i;
}

TEST(ScrollLayout, DraggingAThumbThatFillsTheTrackReportsMin) {
    // 30 tall, no page: arrows 10, track 10, thumb 10: no travel at all.
    windows::scroll_state_t s;
    s.min = 7;
    s.max = 20;
    s.pos = 12;
    windows::lay_out_scroll_bar(s, sbs_vert, {0, 0, 16, 30});
    s.active_part = 3;
    for (int32_t y : {-5, 10, 15, 25, 40}) {
        windows::track_thumb(s, true, 8, y);
        EXPECT_EQ(s.track_pos, 7) << y;
        windows::lay_out_scroll_bar(s, sbs_vert, {0, 0, 16, 30});
        EXPECT_EQ(s.parts[3].rect.top, 10) << y;
    }
}

TEST(ScrollLayout, TrackRoundsToNearestAndSnapsBackOutsideTheZone) {
    // 100 tall, 0..100, no page: thumb 16, travel 52. Grabbed at its top.
    windows::scroll_state_t s;
    s.max = 100;
    s.pos = 40;
    windows::lay_out_scroll_bar(s, sbs_vert, {0, 0, 16, 100});
    s.active_part = 3;
    struct case_t {
        int32_t x, y, track, drag;
    };
    const case_t cases[] = {
        {8, 16, 0, 0},                               // top of the track
        {8, 16 + 52, 100, 52}, {8, 16 + 13, 25, 13}, // (26 + 1300) / 52 = 25.5 -> 25
        {8, 16 + 1, 2, 1},                           // (26 + 100) / 52 = 2.4 -> 2
        {8, 132, 100, 52},                           // the zone's lower edge: kept to the travel
        {8, 133, 40, -1},                            // past it: back to pos
        {8 + 128, 40, 46, 24}, // at the zone's edge across: (26 + 2400) / 52 = 46.6 -> 46
        {8 + 200, 40, 40, -1}, // sideways out of the zone: pos again
        {8, -33, 40, -1},      // above the zone
        {8, -32, 0, 0},        // its edge
    };
    for (const case_t& c : cases) {
        windows::track_thumb(s, true, c.x, c.y);
        EXPECT_EQ(s.track_pos, c.track) << c.x << "," << c.y;
        EXPECT_EQ(s.drag_pos, c.drag) << c.x << "," << c.y;
    }
}

// --- The control through SendMessageA ---

class ScrollBarControl : public control_test::control_rig_t {
protected:
    void SetUp() override {
        control_rig_t::SetUp();
        if (HasFatalFailure()) return;
        scroll = recorded(&windows::__ScrollbarWndProc);
    }

    // (code, position, lParam) of the WM_VSCROLL / WM_HSCROLL the parent got.
    struct note_t {
        uint32_t code, position, lparam;
        bool operator==(const note_t&) const = default;
    };
    std::vector<note_t> notes(uint32_t message = wm_vscroll, uint32_t to = 0) const {
        std::vector<note_t> out;
        for (const user_test::delivered_t& m : delivered)
            if (m.window == (to ? to : parent) && m.name == windows::message_name(message))
                out.push_back({m.wparam & 0xFFFF, m.wparam >> 16, m.lparam});
        return out;
    }

    uint32_t vertical_bar(int32_t height = 100) {
        return control(scroll, sbs_vert | control_test::ws_visible, 100, 0, 16, height, 7);
    }

    void set_info(uint32_t bar, uint32_t mask, int32_t min, int32_t max, uint32_t page, int32_t pos,
                  uint32_t redraw = 0, uint32_t* answer = nullptr) {
        const uint32_t words[7] = {28, mask, uint32_t(min), uint32_t(max), page, uint32_t(pos), 0};
        for (uint32_t i = 0; i < 7; ++i)
            cpu().write_linear32(scratch + 4 * i, words[i]);
        const uint32_t a = send(bar, sbm_setscrollinfo, redraw, scratch);
        if (answer) *answer = a;
    }

    std::array<uint32_t, 15> info(uint32_t bar) {
        send(bar, sbm_getscrollbarinfo, 0, scratch);
        std::array<uint32_t, 15> out{};
        for (uint32_t i = 0; i < 15; ++i)
            out[i] = cpu().read_linear32(scratch + 4 * i);
        return out;
    }

    // Pumps the guest thread's messages for `ms` virtual milliseconds, one
    // at a time; the millisecond of every notification the parent got.
    std::vector<uint32_t> pump(uint32_t ms) {
        std::vector<uint32_t> when;
        call_from_guest([&] {
            for (uint32_t t = 0; t <= ms; ++t) {
                const size_t before = notes().size();
                while (peek(0, 0, 0, 1))
                    process->DispatchMessage(msg_address);
                for (size_t n = notes().size(); n > before; --n)
                    when.push_back(t);
                step_ms(1);
            }
            return 0u;
        });
        return when;
    }

    uint32_t scroll = 0;
};

TEST_F(ScrollBarControl, RangePositionAndAnswers) {
    const uint32_t bar = vertical_bar();
    // SBM_SETRANGE(50, 10): min and max both 50, pos raised to 50.
    EXPECT_EQ(send(bar, sbm_setrange, 50, 10), 0u);
    EXPECT_EQ(send(bar, sbm_getrange, scratch + 0x40, scratch + 0x44), 0u);
    EXPECT_EQ(cpu().read_linear32(scratch + 0x40), 50u);
    EXPECT_EQ(cpu().read_linear32(scratch + 0x44), 50u);
    EXPECT_EQ(send(bar, sbm_getpos, 0, 0), 50u);
    // SBM_SETSCROLLINFO answers the new position, SBM_SETPOS 0.
    uint32_t answer = 0;
    set_info(bar, 1 | 4, 0, 100, 0, 130, 0, &answer);
    EXPECT_EQ(answer, 100u);
    EXPECT_EQ(send(bar, sbm_setpos, 20, 0), 0u);
    EXPECT_EQ(send(bar, sbm_getpos, 0, 0), 20u);
    EXPECT_EQ(send(bar, sbm_setpos, uint32_t(-5), 0), 0u);
    EXPECT_EQ(send(bar, sbm_getpos, 0, 0), 0u);
    // Hostile: page 80000001h with max 7FFFFFFFh lays out in 64 bits.
    set_info(bar, 1 | 2 | 4, 0, 0x7FFFFFFF, 0x80000001, 0x7FFFFFFF, 1, &answer);
    EXPECT_EQ(answer, 0x7FFFFFFFu);
    const auto i = info(bar);
    EXPECT_EQ(i[0], 60u);
    EXPECT_EQ(i[5], 34u);       // thumb length
    EXPECT_EQ(i[6], 16u + 34u); // at the track's end: 84 - 34
    EXPECT_EQ(i[7], 84u);
}

TEST_F(ScrollBarControl, KeysNotifyWithTheBarsHandle) {
    const uint32_t bar = vertical_bar();
    set_info(bar, 1, 3, 90, 0, 0);
    struct case_t {
        uint32_t key, code, position;
    };
    const case_t cases[] = {{0x21, 2, 0}, {0x22, 3, 0}, {0x23, 4, 90}, {0x24, 4, 3},
                            {0x25, 0, 0}, {0x26, 0, 0}, {0x27, 1, 0},  {0x28, 1, 0}};
    for (const case_t& c : cases) {
        delivered.clear();
        EXPECT_EQ(send(bar, control_test::wm_keydown, c.key, 0), 0u);
        EXPECT_EQ(notes(), (std::vector<note_t>{{c.code, c.position, bar}})) << c.key;
    }
    delivered.clear();
    send(bar, control_test::wm_keydown, 0x41, 0);
    EXPECT_TRUE(notes().empty());
    // The bar itself does not move (nor did SIF_RANGE move it into 3..90).
    EXPECT_EQ(send(bar, sbm_getpos, 0, 0), 0u);
}

TEST_F(ScrollBarControl, HeldArrowRepeatsAtOnceThenAfter400ThenEvery25) {
    const uint32_t bar = vertical_bar();
    set_info(bar, 1, 0, 100, 0, 0);
    // The down arrow: y 84 .. 100.
    call_from_guest([&] {
        process->SendMessageA(bar, control_test::wm_lbuttondown, 1, point(8, 90));
        return 0u;
    });
    EXPECT_EQ(notes(), (std::vector<note_t>{{1, 0, bar}}));
    delivered.clear();
    EXPECT_EQ(pump(460), (std::vector<uint32_t>{400, 425, 450}));
    for (const note_t& n : notes())
        EXPECT_EQ(n.code, 1u);
    // Off the arrow: the notifications pause; the release ends them.
    send(bar, control_test::wm_mousemove, 1, point(8, 50));
    delivered.clear();
    EXPECT_TRUE(pump(60).empty());
    send(bar, control_test::wm_lbuttonup, 0, point(8, 50));
    EXPECT_TRUE(pump(60).empty());
}

TEST_F(ScrollBarControl, ShiftClickJumpsTheThumbAndSideDragSnapsBack) {
    const uint32_t bar = vertical_bar();
    set_info(bar, 1 | 4, 0, 100, 0, 0);
    // Shift on the page-down area at y 60: the thumb's middle (8) goes under
    // the pointer: offset 60 - 8 - 16 = 36, (26 + 3600) / 52 = 69.
    send(bar, control_test::wm_lbuttondown, mk_shift | 1, point(8, 60));
    EXPECT_EQ(notes(), (std::vector<note_t>{{5, 69, bar}}));
    // The thumb is drawn there.
    EXPECT_EQ(info(bar)[6], 16u + 36u);
    delivered.clear();
    // 200 pixels sideways: back to pos 0, still reported.
    send(bar, control_test::wm_mousemove, 1, point(208, 60));
    EXPECT_EQ(notes(), (std::vector<note_t>{{5, 0, bar}}));
    EXPECT_EQ(info(bar)[6], 16u);
    delivered.clear();
    send(bar, control_test::wm_mousemove, 1, point(8, 60));
    send(bar, control_test::wm_lbuttonup, 0, point(8, 60));
    EXPECT_EQ(notes(), (std::vector<note_t>{{5, 69, bar}, {4, 69, bar}}));
    // The parent did not answer: pos stays.
    EXPECT_EQ(send(bar, sbm_getpos, 0, 0), 0u);
}

TEST_F(ScrollBarControl, HostileThumbThatFillsItsTrack) {
    // 30 tall, range 5..9, no page: arrows, track and thumb of 10; the drag
    // has no travel and reports min wherever the pointer goes.
    const uint32_t bar = vertical_bar(30);
    set_info(bar, 1 | 4, 5, 9, 0, 7);
    send(bar, control_test::wm_lbuttondown, 1, point(8, 15));
    send(bar, control_test::wm_mousemove, 1, point(8, 29));
    send(bar, control_test::wm_mousemove, 1, point(8, -20));
    send(bar, control_test::wm_lbuttonup, 0, point(8, -20));
    EXPECT_EQ(notes(), (std::vector<note_t>{{5, 5, bar}, {5, 5, bar}, {4, 5, bar}}));
    EXPECT_EQ(info(bar)[6], 10u);
}

TEST_F(ScrollBarControl, ArrowsAndThumbPaintWithTheirColours) {
    const uint32_t bar = vertical_bar();
    set_info(bar, 1 | 4, 0, 100, 0, 0, 1);
    repaint(bar);
    // Top arrow at (100, 0): outer ring face/dark shadow, inner white/shadow,
    // face inside, the glyph's black tip at (107, 6).
    EXPECT_EQ(pixel(100, 0), control_test::face);
    EXPECT_EQ(pixel(115, 15), control_test::dark_shadow);
    EXPECT_EQ(pixel(101, 1), control_test::white);
    EXPECT_EQ(pixel(114, 14), control_test::shadow);
    EXPECT_EQ(pixel(103, 3), control_test::face);
    EXPECT_EQ(pixel(107, 6), control_test::black);
    EXPECT_EQ(pixel(107, 9), control_test::black);
    EXPECT_EQ(pixel(104, 9), control_test::black);
    EXPECT_EQ(pixel(103, 9), control_test::face);
    // Page-down area below the thumb (32 .. 84): white and face checkers.
    const uint32_t a = pixel(100, 40), b = pixel(101, 40);
    EXPECT_TRUE((a == control_test::white && b == control_test::face) ||
                (a == control_test::face && b == control_test::white))
        << std::hex << a << " " << b;
}

// --- A window's built-in bars ---

class ScrollBarsBuiltIn : public ScrollBarControl {
protected:
    static constexpr uint32_t wndclass = 0x402900;
    static constexpr uint32_t names = 0x402A00;
    static constexpr uint32_t sb_horz = 0, sb_vert = 1, sb_ctl = 2, sb_both = 3;

    void SetUp() override {
        ScrollBarControl::SetUp();
        if (HasFatalFailure()) return;
        write_name(names, "ScrollBar");
        write_name(names + 0x20, "Host");
        ASSERT_NE(register_class(names, scroll, 80), 0u);
        ASSERT_NE(register_class(names + 0x20, parent_procedure, 0), 0u);
    }
    void write_name(uint32_t address, const char* text) {
        cpu().write_linear(address, text, uint32_t(std::strlen(text) + 1));
    }
    uint32_t register_class(uint32_t name, uint32_t procedure, uint32_t extra) {
        const uint32_t words[10] = {0, procedure, 0, extra, 0, 0, 0, 0, 0, name};
        for (uint32_t i = 0; i < 10; ++i)
            cpu().write_linear32(wndclass + 4 * i, words[i]);
        return process->RegisterClassA(wndclass);
    }
    // A borderless popup whose client area is 200 x 100 beside its bars.
    uint32_t host(uint32_t scroll_bits, int32_t width = 216, int32_t height = 116) {
        return call_from_guest([=, this] {
            return process->CreateWindowExA(0, names + 0x20, 0, control_test::ws_popup | scroll_bits, 0, 0,
                                            width, height, 0, 0, 0, 0);
        });
    }
    windows::wnd_t& bar_of(uint32_t w, uint32_t which) {
        return *windows::built_in_scroll_bar(window(w), which);
    }
    uint32_t api(std::function<uint32_t()> f) {
        return call_from_guest([&] { return f(); });
    }
};

TEST_F(ScrollBarsBuiltIn, PlacedInStripsOutsideTheChildList) {
    const uint32_t w = host(control_test::ws_hscroll | control_test::ws_vscroll);
    ASSERT_NE(w, 0u);
    EXPECT_EQ(window(w).client.right - window(w).client.left, 200);
    EXPECT_EQ(window(w).client.bottom - window(w).client.top, 100);
    struct place_t {
        uint32_t which;
        int32_t x, y, cx, cy;
    };
    for (const place_t p : {place_t{sb_horz, 0, 100, 184, 16}, place_t{sb_vert, 200, 0, 16, 84}}) {
        const windows::wnd_t& b = bar_of(w, p.which);
        EXPECT_EQ(b.x, p.x) << p.which;
        EXPECT_EQ(b.y, p.y) << p.which;
        EXPECT_EQ(b.width, p.cx) << p.which;
        EXPECT_EQ(b.height, p.cy) << p.which;
        EXPECT_TRUE(b.is_visible());
        EXPECT_EQ(b.scroll_bar_child, 1);
        EXPECT_EQ(b.parent_handle(), w);
    }
    EXPECT_EQ(window(w).first_child, 0u);
    EXPECT_FALSE(windows::built_in_scroll_bar(window(w), sb_ctl));
    // In place and shown: no WM_WINDOWPOSCHANGED the second time.
    delivered.clear();
    EXPECT_EQ(api([&] {
                  return update_scroll_bars(*process,
                                            windows::live_handle_t<windows::wnd_t>(&machine->handles, w));
              }),
              0u);
    EXPECT_EQ(count_of("WM_WINDOWPOSCHANGED", bar_of(w, sb_vert).handle), 0u);
    EXPECT_EQ(count_of("WM_WINDOWPOSCHANGED", bar_of(w, sb_horz).handle), 0u);
    // A built-in bar names no control in its notifications.
    delivered.clear();
    const uint32_t vertical = bar_of(w, sb_vert).handle;
    send(vertical, control_test::wm_keydown, 0x28, 0);
    EXPECT_EQ(notes(wm_vscroll, w), (std::vector<note_t>{{1, 0, 0}}));
    delivered.clear();
    send(bar_of(w, sb_horz).handle, control_test::wm_keydown, 0x24, 0);
    EXPECT_EQ(notes(wm_hscroll, w), (std::vector<note_t>{{4, 0, 0}}));
}

TEST_F(ScrollBarsBuiltIn, FunctionsRouteBySbValue) {
    const uint32_t w = host(control_test::ws_hscroll | control_test::ws_vscroll);
    EXPECT_EQ(api([&] { return SetScrollRange(*process, w, sb_horz, 0, 100, 0); }), 0u);
    // SetScrollPos answers the position before: 0 for a new bar.
    EXPECT_EQ(api([&] { return SetScrollPos(*process, w, sb_horz, 80, 1); }), 0u);
    EXPECT_EQ(api([&] { return SetScrollRange(*process, w, sb_vert, 0, 100, 0); }), 0u);
    EXPECT_EQ(api([&] { return SetScrollPos(*process, w, sb_vert, 30, 0); }), 0u);
    EXPECT_EQ(api([&] { return SetScrollPos(*process, w, sb_vert, 30, 0); }), 30u);
    // Both bars; the answer is the vertical bar's pos (30). SIF_RANGE alone
    // moves no position: the horizontal bar keeps 80, which SB_BOTH reads.
    EXPECT_EQ(api([&] { return SetScrollRange(*process, w, sb_both, 0, 50, 0); }), 30u);
    EXPECT_EQ(api([&] { return GetScrollPos(*process, w, sb_both); }), 80u);
    EXPECT_EQ(api([&] { return GetScrollPos(*process, w, sb_vert); }), 30u);
    EXPECT_EQ(api([&] { return GetScrollPos(*process, bar_of(w, sb_vert).handle, sb_ctl); }), 30u);
    EXPECT_EQ(api([&] { return GetScrollRange(*process, w, sb_vert, scratch + 0x40, scratch + 0x44); }), 1u);
    EXPECT_EQ(cpu().read_linear32(scratch + 0x40), 0u);
    EXPECT_EQ(cpu().read_linear32(scratch + 0x44), 50u);
    // Other bar values: 0 for Get and Set.
    EXPECT_EQ(api([&] { return GetScrollPos(*process, w, 4); }), 0u);
    EXPECT_EQ(api([&] { return SetScrollPos(*process, w, 4, 9, 0); }), 0u);
    // EnableScrollBar: ESB_DISABLE_LTUP on the vertical bar disables its
    // top arrow.
    EXPECT_EQ(api([&] { return EnableScrollBar(*process, w, sb_vert, 1); }), 1u);
    EXPECT_EQ(info(bar_of(w, sb_vert).handle)[10] & state_unavailable, state_unavailable);
    EXPECT_EQ(api([&] { return EnableScrollBar(*process, w, 9, 1); }), 1u);
    // No window.
    for (const uint32_t bar : {sb_horz, sb_vert, sb_ctl, sb_both}) {
        process->set_last_error(0);
        EXPECT_EQ(api([&] { return GetScrollPos(*process, 0x1234, bar); }), 0u);
        EXPECT_EQ(last_error(), 1400u);
    }
    process->set_last_error(0);
    EXPECT_EQ(api([&] { return ShowScrollBar(*process, 0x1234, sb_vert, 1); }), 0u);
    EXPECT_EQ(last_error(), 1400u);
}

TEST_F(ScrollBarsBuiltIn, AWindowThatNeverHadTheBit) {
    const uint32_t w = host(control_test::ws_hscroll);
    process->set_last_error(0);
    EXPECT_EQ(api([&] { return GetScrollPos(*process, w, sb_vert); }), 0u);
    EXPECT_EQ(last_error(), 1400u);
    EXPECT_EQ(api([&] { return GetScrollRange(*process, w, sb_vert, scratch + 0x40, scratch + 0x44); }), 0u);
}

TEST_F(ScrollBarsBuiltIn, ShowScrollBarHidesAndShowsTheSameBar) {
    const uint32_t w = host(control_test::ws_hscroll | control_test::ws_vscroll);
    const uint32_t horizontal = bar_of(w, sb_horz).handle;
    const uint32_t vertical = bar_of(w, sb_vert).handle;
    // Already there: 1, nothing sent.
    delivered.clear();
    EXPECT_EQ(api([&] { return ShowScrollBar(*process, w, sb_vert, 1); }), 1u);
    EXPECT_TRUE(delivered.empty());
    // Off: the bar stays in its slot, hidden; the vertical one now runs the
    // client's full height (200 x 116).
    EXPECT_EQ(api([&] { return ShowScrollBar(*process, w, sb_horz, 0); }), 1u);
    EXPECT_EQ(window(w).style() & control_test::ws_hscroll, 0u);
    EXPECT_EQ(bar_of(w, sb_horz).handle, horizontal);
    EXPECT_FALSE(bar_of(w, sb_horz).is_visible());
    EXPECT_EQ(bar_of(w, sb_vert).height, 116);
    // On again: the same window at its place.
    EXPECT_EQ(api([&] { return ShowScrollBar(*process, w, sb_horz, 1); }), 1u);
    EXPECT_EQ(bar_of(w, sb_horz).handle, horizontal);
    EXPECT_TRUE(bar_of(w, sb_horz).is_visible());
    EXPECT_EQ(bar_of(w, sb_horz).y, 100);
    EXPECT_EQ(bar_of(w, sb_horz).width, 184);
    EXPECT_EQ(bar_of(w, sb_vert).handle, vertical);
    EXPECT_EQ(bar_of(w, sb_vert).height, 84);
    // Unknown bar values change nothing.
    EXPECT_EQ(api([&] { return ShowScrollBar(*process, w, 7, 0); }), 1u);
    EXPECT_TRUE(window(w).style() & control_test::ws_vscroll);
}

TEST_F(ScrollBarsBuiltIn, ReplacingABarTakesExactlyOnePin) {
    const uint32_t w = host(control_test::ws_vscroll);
    windows::live_handle_t<windows::wnd_t> bar = windows::built_in_scroll_bar(window(w), sb_vert);
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->pins, 1);
    // Another holder's pin survives the exchange.
    bar->pin();
    window(w).set_vertical_scroll_bar({});
    EXPECT_EQ(bar->pins, 1);
    EXPECT_FALSE(window(w).vertical_scroll_bar);
    // Put back, the slot pins it again.
    window(w).set_vertical_scroll_bar(bar);
    EXPECT_EQ(bar->pins, 2);
    bar->unpin();
    EXPECT_EQ(api([&] { return process->DestroyWindow(w); }), 1u);
}

} // namespace
