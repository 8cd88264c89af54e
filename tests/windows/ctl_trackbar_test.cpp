// The "msctls_trackbar32" procedure on the control rig: the range and its
// clamping, the keys, dragging the thumb, paging on the virtual clock, the
// notifications, the looks of the tick styles, the pointer glyphs pixel by
// pixel, the fatal texts, and hostile ranges, lengths and tick spacings.
//
// Expected values are worked by hand from the trackbar's layout rules. A
// horizontal trackbar 224 x 40 with bottom ticks only has R {1, 1, 223, 26},
// C {12, 1, 212, 22} (200 long), G {7, 8, 217, 12} and the thumb
// T {7 + 200 (pos - min) / (max - min), 1, +11, 22}; its body S loses the 5
// bottom rows to the pointer, so S {T.left, 1, T.right, 17}, S moved in by
// two {T.left + 2, 3, T.right - 2, 15}, and the down pointer's cell is at
// (T.left, 15). The end ticks run from y 23 to 26 at x 12 and 212, the
// intermediate ones from y 23 to 25. The control sits at (10, 10).
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "tests/windows/ctl_rig.h"

namespace {

using namespace control_test;

constexpr uint32_t tbm_getpos = 0x400;
constexpr uint32_t tbm_getrangemin = 0x401;
constexpr uint32_t tbm_getrangemax = 0x402;
constexpr uint32_t tbm_setpos = 0x405;
constexpr uint32_t tbm_setrange = 0x406;
constexpr uint32_t tbm_setrangemin = 0x407;
constexpr uint32_t tbm_setrangemax = 0x408;
constexpr uint32_t tbm_setticfreq = 0x414;
constexpr uint32_t tbm_setpagesize = 0x415;
constexpr uint32_t tbm_getpagesize = 0x416;
constexpr uint32_t tbm_setlinesize = 0x417;
constexpr uint32_t tbm_getlinesize = 0x418;
constexpr uint32_t tbs_autoticks = 1;
constexpr uint32_t tbs_vert = 2;
constexpr uint32_t tbs_top = 4;
constexpr uint32_t tbs_both = 8;
constexpr uint32_t tbs_noticks = 0x10;
constexpr uint32_t wm_windowposchanged = 0x47;
constexpr uint32_t wm_notify = 0x4E;
constexpr uint32_t wm_hscroll = 0x114;
constexpr uint32_t wm_vscroll = 0x115;
constexpr uint32_t wm_timer = 0x113;
constexpr uint32_t trbn_thumbposchanging = 0xFFFFFA22;
constexpr uint32_t bar_id = 77;

uint32_t makelong(uint32_t low, uint32_t high) {
    return high << 16 | (low & 0xFFFF);
}

// What the parent heard: WM_HSCROLL / WM_VSCROLL (wParam) and the
// NMTRBTHUMBPOSCHANGING of each WM_NOTIFY.
struct heard_t {
    uint32_t message = 0;
    uint32_t wparam = 0;
    // The record: hwndFrom, idFrom, code, dwPos, nReason.
    std::vector<uint32_t> record;
    bool operator==(const heard_t&) const = default;
};

std::ostream& operator<<(std::ostream& out, const heard_t& h) {
    out << std::hex << "{" << h.message << " " << h.wparam;
    for (uint32_t v : h.record)
        out << " " << v;
    return out << "}";
}

class Trackbar : public control_rig_t {
protected:
    static constexpr uint32_t msg_block = scratch + 0x300;

    void SetUp() override {
        control_rig_t::SetUp();
        if (HasFatalFailure()) return;
        trackbar = recorded(&windows::__TrackbarWndProc);
        parent_answer = [this](const std::vector<uint32_t>& v) -> std::optional<uint32_t> {
            if (v[1] == wm_hscroll || v[1] == wm_vscroll) {
                EXPECT_EQ(v[3], current);
                heard.push_back({v[1], v[2], {}});
            } else if (v[1] == wm_notify) {
                heard_t h{v[1], v[2], {}};
                for (uint32_t i = 0; i < 5; ++i)
                    h.record.push_back(cpu().read_linear32(v[3] + 4 * i));
                heard.push_back(h);
            }
            return std::nullopt;
        };
    }
    void TearDown() override {
        if (thread) {
            thread->focus_window.reset();
            thread->capture_window.reset();
        }
        control_rig_t::TearDown();
    }

    // A trackbar at (10, 10), laid out as create_window would; the one
    // made before is destroyed, so that the new one shows whole.
    uint32_t bar(uint32_t style, int32_t width = 224, int32_t height = 40) {
        if (current) {
            call_from_guest([this] { return process->DestroyWindow(current); });
            repaint(parent);
        }
        current = control(trackbar, style | ws_visible, 10, 10, width, height, bar_id);
        send(current, wm_windowposchanged, 0, 0);
        heard.clear();
        return current;
    }
    uint32_t pos() { return send(current, tbm_getpos, 0, 0); }

    // The pair a notification with code `code` at `position` sends.
    std::vector<heard_t> pair(uint32_t code, int32_t position, uint32_t message = wm_hscroll) {
        const bool carries = code == 4 || code == 5;
        return {{message, (carries ? uint32_t(position) << 16 : 0) | code, {}},
                {wm_notify, 0, {current, bar_id, trbn_thumbposchanging, uint32_t(position), code}}};
    }

    uint32_t pump() {
        return call_from_guest([this] {
            uint32_t n = 0;
            while (process->PeekMessage(msg_block, 0, 0, 0, 1)) {
                process->DispatchMessage(msg_block);
                ++n;
            }
            return n;
        });
    }
    size_t timers_of(uint32_t h) const {
        size_t n = 0;
        for (const auto& t : thread->timers)
            n += t.window == h;
        return n;
    }
    // The client pixel of the current trackbar.
    uint32_t at(int32_t x, int32_t y) { return pixel(10 + x, 10 + y); }
    // The client columns of row y that are black.
    std::vector<int32_t> black_columns(int32_t y, int32_t width = 224) {
        std::vector<int32_t> out;
        for (int32_t x = 0; x < width; ++x)
            if (at(x, y) == black) out.push_back(x);
        return out;
    }

    uint32_t trackbar = 0;
    uint32_t current = 0;
    std::vector<heard_t> heard;
};

TEST_F(Trackbar, NewTrackbarIsEmptyAndCheckered) {
    const uint32_t h = bar(0);
    EXPECT_EQ(send(h, tbm_getrangemin, 0, 0), 0u);
    EXPECT_EQ(send(h, tbm_getrangemax, 0, 0), 0u);
    EXPECT_EQ(pos(), 0u);
    EXPECT_EQ(send(h, tbm_getpagesize, 0, 0), 0u);
    EXPECT_EQ(send(h, tbm_getlinesize, 0, 0), 1u);
    repaint(h);
    // The body inside the bevel {9, 3, 16, 15}: face where the offset from
    // its corner sums even, white elsewhere.
    EXPECT_EQ(at(9, 3), face);
    EXPECT_EQ(at(10, 3), white);
    EXPECT_EQ(at(9, 4), white);
    EXPECT_EQ(at(15, 13), face);
    // A range makes it solid.
    send(h, tbm_setrange, 1, makelong(0, 100));
    EXPECT_EQ(at(10, 3), face);
    EXPECT_EQ(at(9, 4), face);
    // Disabled, it is checkered again until the next layout.
    send(h, wm_enable, 0, 0);
    EXPECT_EQ(at(10, 3), white);
    send(h, tbm_setpos, 1, 0);
    EXPECT_EQ(at(10, 3), face);
    EXPECT_EQ(send(h, wm_getdlgcode, 0, 0), 1u);
    EXPECT_TRUE(heard.empty());
}

TEST_F(Trackbar, RangesAndClamping) {
    const uint32_t h = bar(0);
    struct step_t {
        uint32_t message, wparam, lparam;
        int32_t min, max, pos;
    };
    const step_t steps[] = {
        // The high word below the low one: max follows min.
        {tbm_setrange, 1, makelong(10, 5), 10, 10, 10},
        {tbm_setrangemax, 0, 200, 10, 200, 10},
        {tbm_setpos, 1, 150, 10, 200, 150},
        {tbm_setrange, 1, makelong(0, 100), 0, 100, 100},
        {tbm_setpos, 0, uint32_t(-7), 0, 100, 0},
        // Both words unsigned.
        {tbm_setrange, 0, makelong(0xFFFF, 0xFFFF), 0xFFFF, 0xFFFF, 0xFFFF},
        {tbm_setrange, 0, makelong(0, 0x8000), 0, 0x8000, 0x8000},
        // Min and max alone may invert the range; then max wins.
        {tbm_setrangemin, 0, 0x9000, 0x9000, 0x8000, 0x9000},
        {tbm_setpos, 0, 0xA000, 0x9000, 0x8000, 0x8000},
    };
    for (const step_t& s : steps) {
        EXPECT_EQ(send(h, s.message, s.wparam, s.lparam), 0u);
        EXPECT_EQ(int32_t(send(h, tbm_getrangemin, 0, 0)), s.min) << std::hex << s.message;
        EXPECT_EQ(int32_t(send(h, tbm_getrangemax, 0, 0)), s.max) << std::hex << s.message;
        EXPECT_EQ(int32_t(pos()), s.pos) << std::hex << s.message;
    }
    EXPECT_EQ(send(h, tbm_setpagesize, 0, 12), 0u);
    EXPECT_EQ(send(h, tbm_setpagesize, 0, 30), 12u);
    EXPECT_EQ(send(h, tbm_getpagesize, 0, 0), 30u);
    EXPECT_EQ(send(h, tbm_setlinesize, 0, 4), 1u);
    EXPECT_EQ(send(h, tbm_getlinesize, 0, 0), 4u);
    // Setting values never notifies.
    EXPECT_TRUE(heard.empty());
}

TEST_F(Trackbar, KeysMoveAndNotify) {
    const uint32_t h = bar(0);
    send(h, tbm_setrange, 0, makelong(0, 100));
    struct key_case_t {
        uint32_t vk;
        int32_t pos;
        int32_t code; // -1: no notification
    };
    const key_case_t keys[] = {
        {0x22, 20, 3},  // Page Down by (100 - 0) / 5
        {0x25, 19, -1}, // Left: silent
        {0x26, 18, -1}, // Up: silent
        {0x27, 19, 1},  // Right
        {0x28, 20, 1},  // Down
        {0x21, 0, 2},   // Page Up
        {0x21, 0, 2},   // at min, still notified
        {0x23, 100, 7}, // End
        {0x27, 100, 1}, // Right at max still notifies
        {0x24, 0, 6},   // Home
        {0x20, 0, -1},  // outside 21h-28h
        {0x29, 0, -1},
    };
    for (const key_case_t& k : keys) {
        heard.clear();
        EXPECT_EQ(send(h, wm_keydown, k.vk, 0), 0u);
        EXPECT_EQ(int32_t(pos()), k.pos) << std::hex << k.vk;
        EXPECT_EQ(heard, k.code < 0 ? std::vector<heard_t>{} : pair(uint32_t(k.code), k.pos))
            << std::hex << k.vk;
    }
    // A page size of its own, and a vertical trackbar's WM_VSCROLL.
    send(h, tbm_setpagesize, 0, 7);
    heard.clear();
    send(h, wm_keydown, 0x22, 0);
    EXPECT_EQ(heard, pair(3, 7));
    const uint32_t v = bar(tbs_vert, 40, 224);
    send(v, tbm_setrange, 0, makelong(0, 10));
    send(v, wm_keydown, 0x28, 0);
    EXPECT_EQ(heard, pair(1, 1, wm_vscroll));
}

TEST_F(Trackbar, DraggingTheThumb) {
    const uint32_t h = bar(0);
    send(h, tbm_setrange, 1, makelong(0, 10));
    // The thumb is {7, 1, 18, 22}; pressed at (12, 10) the offset is (0, 4).
    send(h, wm_lbuttondown, 1, point(12, 10));
    EXPECT_EQ(GetCapture(*process), h);
    // Held: the body is checkered.
    EXPECT_EQ(at(10, 3), white);
    // 20 pixels: (10 x 20 + 100) / 200 = 1; 21 pixels stay at 1.
    send(h, wm_mousemove, 1, point(32, 10));
    EXPECT_EQ(pos(), 1u);
    send(h, wm_mousemove, 1, point(33, 30));
    EXPECT_EQ(heard, pair(5, 1));
    heard.clear();
    send(h, wm_lbuttonup, 0, point(33, 30));
    EXPECT_EQ(heard, pair(4, 1));
    EXPECT_EQ(GetCapture(*process), 0u);
    // The thumb moved to {27, 1, 38, 22}, solid again.
    EXPECT_EQ(at(30, 3), face);
    EXPECT_EQ(at(31, 3), face);
    // Past either end the position stops at the range's ends; halfway
    // rounds up: 9 pixels (90 + 100) / 200 = 0, 10 pixels 1. The press's
    // offset is (0, -1).
    heard.clear();
    send(h, wm_lbuttondown, 1, point(32, 5));
    for (int32_t x : {500, -500, 21, 22})
        send(h, wm_mousemove, 1, point(x, 5));
    EXPECT_EQ(pos(), 1u);
    std::vector<heard_t> expected;
    for (int32_t p : {10, 0, 1})
        for (const heard_t& e : pair(5, p))
            expected.push_back(e);
    EXPECT_EQ(heard, expected);
    send(h, wm_lbuttonup, 0, point(22, 5));
    // A press outside the thumb and channel, or a move while idle, does
    // nothing; WM_CANCELMODE ends a drag like the release.
    heard.clear();
    send(h, wm_lbuttondown, 1, point(220, 24));
    send(h, wm_mousemove, 1, point(100, 5));
    send(h, wm_lbuttonup, 0, point(100, 5));
    EXPECT_TRUE(heard.empty());
    send(h, wm_lbuttondown, 1, point(32, 5));
    send(h, 0x1F, 0, 0);
    EXPECT_EQ(heard, pair(4, 1));
    EXPECT_EQ(GetCapture(*process), 0u);
}

TEST_F(Trackbar, PressInTheChannelPagesEverySecond) {
    const uint32_t h = bar(0);
    send(h, tbm_setrange, 1, makelong(0, 100));
    step_ms(1000);
    // Right of the thumb {7, 1, 18, 22}: toward max at once.
    send(h, wm_lbuttondown, 1, point(150, 10));
    EXPECT_EQ(pos(), 20u);
    EXPECT_EQ(timers_of(h), 1u);
    EXPECT_EQ(GetCapture(*process), h);
    step_ms(999);
    pump();
    EXPECT_EQ(pos(), 20u);
    step_ms(1);
    pump();
    EXPECT_EQ(pos(), 40u);
    // Whatever the pointer does.
    send(h, wm_mousemove, 1, point(5, 30));
    step_ms(1000);
    pump();
    EXPECT_EQ(pos(), 60u);
    std::vector<heard_t> expected;
    for (int32_t p : {20, 40, 60})
        for (const heard_t& e : pair(3, p))
            expected.push_back(e);
    EXPECT_EQ(heard, expected);
    // The release ends it silently.
    heard.clear();
    send(h, wm_lbuttonup, 0, point(5, 30));
    EXPECT_EQ(timers_of(h), 0u);
    step_ms(3000);
    pump();
    EXPECT_EQ(pos(), 60u);
    EXPECT_TRUE(heard.empty());
    // The thumb at 60 is {127, 1, 138, 22}: left of it pages toward min.
    send(h, wm_lbuttondown, 1, point(126, 10));
    EXPECT_EQ(heard, pair(2, 40));
    // A timer of another id does nothing.
    heard.clear();
    send(h, wm_timer, 2, 0);
    EXPECT_TRUE(heard.empty());
    send(h, 0x02, 0, 0);
    EXPECT_EQ(timers_of(h), 0u);
}

TEST_F(Trackbar, TickStylesLook) {
    // Bottom ticks only, tic_freq 1 over 0-10: ticks every 20 pixels.
    bar(tbs_autoticks);
    send(current, tbm_setrange, 1, makelong(0, 10));
    std::vector<int32_t> ticks;
    for (int32_t v = 0; v <= 10; ++v)
        ticks.push_back(12 + 20 * v);
    EXPECT_EQ(black_columns(24), ticks);
    // The end ticks are a row longer.
    EXPECT_EQ(black_columns(25), ticks);
    EXPECT_EQ(black_columns(26), (std::vector<int32_t>{12, 212}));
    // The groove {7, 8, 217, 12}: shadow over white, dark shadow inside.
    EXPECT_EQ(at(100, 8), shadow);
    EXPECT_EQ(at(100, 11), white);
    EXPECT_EQ(at(100, 9), dark_shadow);
    EXPECT_EQ(at(100, 10), face);
    // The thumb's pointer below its body: its tip at (12, 21).
    EXPECT_EQ(at(12, 21), dark_shadow);

    // TBS_BOTH: R {1, 1, 223, 30}, C {12, 5, 212, 26}, T {7, 9, 18, 30}; a
    // plain bevelled box, ticks on both sides.
    bar(tbs_both | tbs_autoticks);
    send(current, tbm_setrange, 1, makelong(0, 10));
    EXPECT_EQ(at(7, 9), white);
    EXPECT_EQ(at(17, 29), dark_shadow);
    EXPECT_EQ(at(8, 10), face);
    EXPECT_EQ(at(16, 28), shadow);
    EXPECT_EQ(at(12, 20), face);
    EXPECT_EQ(black_columns(2), ticks);
    EXPECT_EQ(black_columns(28), ticks);
    EXPECT_EQ(black_columns(4), (std::vector<int32_t>{12, 212}));

    // TBS_NOTICKS: R {1, 1, 223, 22}, T {7, 1, 18, 22}: no tick, no pointer.
    bar(tbs_noticks | tbs_autoticks);
    send(current, tbm_setrange, 1, makelong(0, 10));
    for (int32_t y = 0; y < 40; ++y)
        EXPECT_TRUE(black_columns(y).empty()) << y;
    EXPECT_EQ(at(17, 21), dark_shadow);
    EXPECT_EQ(at(12, 15), face);
}

// The pointed thumb's pictures, a string per row (pointing up, plain and
// held; pointing left): D dark shadow, S shadow, F face, W white, '.' the
// background.
const std::vector<std::string> up_normal = {".....D.....", "....WSD....", "...WFFSD...", "..WFFFFSD..",
                                            ".WFFFFFFSD.", "WFFFFFFFFSD", "WFFFFFFFFSD"};
const std::vector<std::string> up_variant = {".....D.....", "....WSD....", "...WFWSD...", "..WFWFWSD..",
                                             ".WFWFWFWSD.", "WFWFWFWFWSD", "WFFWFWFWFSD"};
const std::vector<std::string> left_normal = {".....WW", "....WFF", "...WFFF", "..WFFFF",
                                              ".WFFFFF", "DSFFFFF", ".DSFFFF", "..DSFFF",
                                              "...DSFF", "....DSS", ".....DD"};

std::vector<std::string> upside_down(std::vector<std::string> rows) {
    return {rows.rbegin(), rows.rend()};
}
std::vector<std::string> mirrored(std::vector<std::string> rows) {
    for (std::string& r : rows)
        r = std::string(r.rbegin(), r.rend());
    return rows;
}

TEST_F(Trackbar, PointerGlyphsPixelByPixel) {
    struct case_t {
        const char* what;
        uint32_t style;
        int32_t width, height;
        bool held;
        // The glyph cell's client corner, worked from the layout.
        int32_t x, y;
        std::vector<std::string> picture;
    };
    const case_t cases[] = {
        {"down", 0, 224, 40, false, 7, 15, upside_down(up_normal)},
        {"down held", 0, 224, 40, true, 7, 15, upside_down(up_variant)},
        // T {7, 9, 18, 30}, S {7, 14, 18, 30}: the cell at (7, 16 - 7).
        {"up", tbs_top, 224, 40, false, 7, 9, up_normal},
        // Vertical: T {1, 7, 22, 18}, S {1, 7, 17, 18}: the cell at (15, 7).
        {"right side", tbs_vert, 40, 224, false, 15, 7, mirrored(left_normal)},
        // T {9, 7, 30, 18}, S {14, 7, 30, 18}: the cell at (16 - 7, 7).
        {"left side", tbs_vert | tbs_top, 40, 224, false, 9, 7, left_normal},
    };
    for (const case_t& c : cases) {
        const uint32_t h = bar(c.style, c.width, c.height);
        send(h, tbm_setrange, 1, makelong(0, 100));
        if (c.held) send(h, wm_lbuttondown, 1, point(12, 10));
        for (size_t r = 0; r < c.picture.size(); ++r)
            for (size_t k = 0; k < c.picture[r].size(); ++k) {
                const char p = c.picture[r][k];
                if (p == '.') continue;
                const uint32_t want = p == 'D' ? dark_shadow : p == 'S' ? shadow : p == 'F' ? face : white;
                EXPECT_EQ(at(c.x + int32_t(k), c.y + int32_t(r)), want)
                    << c.what << " row " << r << " col " << k;
            }
        if (c.held) send(h, wm_lbuttonup, 0, point(12, 10));
    }
}

TEST_F(Trackbar, UnservedMessagesStopTheMachine) {
    const uint32_t h = bar(0);
    const std::pair<uint32_t, const char*> unserved[] = {
        {0x403, "tbm_GETTIC"},         {0x404, "tbm_SETTIC"},         {0x409, "tbm_CLEARTICS"},
        {0x40A, "tbm_SETSEL"},         {0x40B, "tbm_SETSELSTART"},    {0x40C, "tbm_SETSELEND"},
        {0x40E, "tbm_GETPTICS"},       {0x40F, "tbm_GETTICPOS"},      {0x410, "tbm_GETNUMTICS"},
        {0x411, "tbm_GETSELSTART"},    {0x412, "tbm_GETSELEND"},      {0x413, "tbm_CLEARSEL"},
        {0x419, "tbm_GETTHUMBRECT"},   {0x41A, "tbm_GETCHANNELRECT"}, {0x41B, "tbm_SETTHUMBLENGTH"},
        {0x41C, "tbm_GETTHUMBLENGTH"}, {0x41D, "tbm_SETTOOLTIPS"},    {0x41E, "tbm_GETTOOLTIPS"},
        {0x41F, "tbm_SETTIPSIDE"},
    };
    for (const auto& [message, name] : unserved) {
        const size_t before = host->fatal_errors().size();
        EXPECT_ANY_THROW(__TrackbarWndProc(*process, h, message, 0x1A, 0xB2C));
        ASSERT_EQ(host->fatal_errors().size(), before + 1) << name;
        EXPECT_EQ(fatal_text(), std::string(name) + " 1Ah,B2Ch");
    }
    // 40Dh and TBM_SETBUDDY go to DefWindowProcA.
    const size_t before = host->fatal_errors().size();
    EXPECT_EQ(send(h, 0x40D, 1, 2), 0u);
    EXPECT_EQ(send(h, 0x420, 1, 2), 0u);
    EXPECT_EQ(host->fatal_errors().size(), before);
}

TEST_F(Trackbar, HostileLengthsRangesAndTickSpacings) {
    // 24 pixels wide: a channel of no length. The thumb {7, 1, 18, 22}
    // dragged keeps its position.
    const uint32_t narrow = bar(0, 24, 40);
    send(narrow, tbm_setrange, 1, makelong(0, 100));
    send(narrow, tbm_setpos, 1, 40);
    send(narrow, wm_lbuttondown, 1, point(12, 10));
    send(narrow, wm_mousemove, 1, point(20, 10));
    send(narrow, wm_mousemove, 1, point(2, 10));
    EXPECT_EQ(pos(), 40u);
    send(narrow, wm_lbuttonup, 0, point(2, 10));
    EXPECT_EQ(heard, pair(4, 40));
    // And its ticks: only the two ends, at the same x.
    send(narrow, tbm_setticfreq, 3, 0);
    EXPECT_EQ(black_columns(24, 24), (std::vector<int32_t>{12}));

    // The widest range: the span and its products need 64 bits. The thumb
    // at 0 is {107, 1, 118, 22}; dragged to the channel's right end, its
    // left end and its middle.
    const uint32_t wide = bar(tbs_autoticks);
    send(wide, tbm_setrangemin, 0, uint32_t(INT32_MIN));
    send(wide, tbm_setrangemax, 1, uint32_t(INT32_MAX));
    send(wide, wm_lbuttondown, 1, point(112, 10));
    send(wide, wm_mousemove, 1, point(212, 10));
    EXPECT_EQ(int32_t(pos()), INT32_MAX);
    send(wide, wm_mousemove, 1, point(12, 10));
    EXPECT_EQ(int32_t(pos()), INT32_MIN);
    send(wide, wm_mousemove, 1, point(112, 10));
    EXPECT_EQ(int32_t(pos()), 0);
    send(wide, wm_lbuttonup, 0, point(112, 10));
    // Page Down by (2^32 - 1) / 5.
    send(wide, wm_keydown, 0x22, 0);
    EXPECT_EQ(int32_t(pos()), 858993459);
    // tic_freq 1 over the widest range: one tick a pixel, 12 to 212.
    std::vector<int32_t> every;
    for (int32_t x = 12; x <= 212; ++x)
        every.push_back(x);
    EXPECT_EQ(black_columns(24), every);

    // 0 to 7FFFFFFFh at tic_freq 1: every pixel from 12 too.
    const uint32_t big = bar(0);
    send(big, tbm_setrangemax, 0, 0x7FFFFFFF);
    send(big, tbm_setticfreq, 1, 0);
    EXPECT_EQ(black_columns(24), every);
    // A negative or zero spacing draws the ends only.
    for (const uint32_t freq : {uint32_t(-1), uint32_t(INT32_MIN), 0u}) {
        send(big, tbm_setticfreq, freq, 0);
        EXPECT_EQ(black_columns(24), (std::vector<int32_t>{12, 212})) << freq;
    }
    // An empty range and an inverted one: the ends only.
    send(big, tbm_setticfreq, 1, 0);
    send(big, tbm_setrange, 1, makelong(5, 5));
    EXPECT_EQ(black_columns(24), (std::vector<int32_t>{12, 212}));
    send(big, tbm_setrangemin, 1, 50);
    send(big, tbm_setrangemax, 1, 10);
    EXPECT_EQ(black_columns(24), (std::vector<int32_t>{12, 212}));
}

} // namespace
