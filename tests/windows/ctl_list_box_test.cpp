// The "ListBox" procedure on the control rig: sorted additions, inserting,
// searching, the selection, scrolling, keys, mouse tracking with the
// auto-scroll timer on the virtual clock, the combo box's tracking modes,
// the notifications, the fatal texts and the pixels of a selected row.
// Expected values are worked by hand from the list box's rules: keys are
// lower-cased and compared unit by unit (a prefix first, equal keys in
// arrival order); SYSTEM_FONT rows are 16 high, so a 64-pixel client shows
// 4 rows; top_index is clamped into [0, count - visible].
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/windows/ctl_rig.h"
#include "windows/controls/list_box.h"
#include "windows/user/user_ui_api.h"

namespace {

using namespace control_test;
using windows::listbox_data_t;

constexpr uint32_t lb_addstring = 0x180;
constexpr uint32_t lb_insertstring = 0x181;
constexpr uint32_t lb_deletestring = 0x182;
constexpr uint32_t lb_resetcontent = 0x184;
constexpr uint32_t lb_setcursel = 0x186;
constexpr uint32_t lb_getcursel = 0x188;
constexpr uint32_t lb_gettext = 0x189;
constexpr uint32_t lb_gettextlen = 0x18A;
constexpr uint32_t lb_getcount = 0x18B;
constexpr uint32_t lb_findstring = 0x18F;
constexpr uint32_t lb_getitemdata = 0x199;
constexpr uint32_t lb_setitemdata = 0x19A;
constexpr uint32_t lb_findstringexact = 0x1A2;
constexpr uint32_t lbs_notify = 1;
constexpr uint32_t lbs_sort = 2;
constexpr uint32_t lbn_selchange = 1;
constexpr uint32_t lbn_dblclk = 2;
constexpr uint32_t lbn_selcancel = 3;
constexpr uint32_t lbn_setfocus = 4;
constexpr uint32_t lbn_killfocus = 5;
constexpr uint32_t lbn_combo_choose = 1000;
constexpr uint32_t wm_killfocus = 0x08;
constexpr uint32_t wm_size = 0x05;
constexpr uint32_t wm_mouseactivate = 0x21;
constexpr uint32_t wm_vscroll = 0x115;
constexpr uint32_t wm_lbuttondblclk = 0x203;
constexpr uint32_t err = 0xFFFFFFFF;
constexpr uint32_t list_id = 7;

class ListBox : public control_rig_t {
protected:
    static constexpr uint32_t text_in = scratch;
    static constexpr uint32_t text_out = scratch + 0x100;
    static constexpr uint32_t msg_block = scratch + 0x300;

    void SetUp() override {
        control_rig_t::SetUp();
        if (HasFatalFailure()) return;
        list_box = recorded(&windows::__ListboxWndProc);
    }
    void TearDown() override {
        if (thread) {
            thread->focus_window.reset();
            thread->capture_window.reset();
        }
        control_rig_t::TearDown();
    }

    // At (10, 10), 120 wide; 64 high shows four rows.
    uint32_t list(uint32_t style, int32_t height = 64) {
        return control(list_box, style | ws_visible, 10, 10, 120, height, list_id);
    }
    uint32_t with_string(uint32_t h, uint32_t message, uint32_t wparam, const char* text) {
        cpu().write_linear(text_in, text, uint32_t(std::strlen(text) + 1));
        return send(h, message, wparam, text_in);
    }
    uint32_t add(uint32_t h, const char* text) { return with_string(h, lb_addstring, 0, text); }
    void add_all(uint32_t h, const std::vector<const char*>& texts) {
        for (const char* t : texts)
            add(h, t);
    }
    std::vector<std::string> texts(uint32_t h) {
        std::vector<std::string> out;
        const uint32_t n = send(h, lb_getcount, 0, 0);
        for (uint32_t i = 0; i < n; ++i) {
            send(h, lb_gettext, i, text_out);
            std::string s;
            for (uint32_t a = text_out; char c = char(cpu().read_linear8(a)); ++a)
                s.push_back(c);
            out.push_back(s);
        }
        return out;
    }
    listbox_data_t& data(uint32_t h) { return *windows::control_data<listbox_data_t>(window(h)); }
    // Retrieves and dispatches every waiting message (the timers' too).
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
    // The host pointer at a screen point with the left button up or down,
    // its messages delivered.
    void mouse(int32_t x, int32_t y, bool down) {
        // The host's pointer too, which the retraces poll while the
        // virtual clock runs on.
        host->mouse_absolute.x = (float(x) + 0.5f) / 640;
        host->mouse_absolute.y = (float(y) + 0.5f) / 480;
        host->mouse_absolute.buttons = down ? 1 : 0;
        machine->post_mouse_input(x, y, down ? 1 : 0);
        pump();
    }
    // The list's own timers.
    size_t timers_of(uint32_t h) const {
        size_t n = 0;
        for (const auto& t : thread->timers)
            n += t.window == h;
        return n;
    }
    std::vector<uint32_t> codes() const {
        std::vector<uint32_t> out;
        for (const auto& [id, code] : commands())
            out.push_back(code);
        return out;
    }

    uint32_t list_box = 0;
};

TEST_F(ListBox, SortedAdditionsKeepEqualKeysInArrivalOrder) {
    const uint32_t h = list(lbs_sort);
    const struct {
        const char* text;
        uint32_t index;
    } cases[] = {{"b", 0}, {"a", 0}, {"B", 2}, {"ab", 1}};
    for (const auto& c : cases)
        EXPECT_EQ(add(h, c.text), c.index) << c.text;
    EXPECT_EQ(texts(h), (std::vector<std::string>{"a", "ab", "b", "B"}));
    EXPECT_EQ(send(h, lb_gettextlen, 1, 0), 2u);
    EXPECT_EQ(send(h, lb_gettextlen, 4, 0), err);
    EXPECT_EQ(send(h, lb_gettext, 4, text_out), err);
    // Without LBS_SORT the items keep their order.
    const uint32_t plain = control(list_box, ws_visible, 10, 100, 120, 64, 8);
    add_all(plain, {"b", "a"});
    EXPECT_EQ(texts(plain), (std::vector<std::string>{"b", "a"}));
}

TEST_F(ListBox, InsertingAppendsPastTheEndAndNeverSorts) {
    const uint32_t h = list(lbs_sort);
    add_all(h, {"m", "n"});
    const struct {
        uint32_t where;
        const char* text;
        uint32_t index;
    } cases[] = {{err, "z", 2}, {3, "y", 3}, {0, "zz", 0}, {99, "a", 5}};
    for (const auto& c : cases)
        EXPECT_EQ(with_string(h, lb_insertstring, c.where, c.text), c.index) << c.text;
    EXPECT_EQ(texts(h), (std::vector<std::string>{"zz", "m", "n", "z", "y", "a"}));
    // Deleting answers what is left; out of range leaves the items.
    EXPECT_EQ(send(h, lb_deletestring, 0, 0), 5u);
    EXPECT_EQ(send(h, lb_deletestring, 5, 0), err);
    EXPECT_EQ(send(h, lb_getcount, 0, 0), 5u);
}

TEST_F(ListBox, SearchesWrapFromTheItemAfterTheStart) {
    const uint32_t h = list(0);
    EXPECT_EQ(with_string(h, lb_findstring, err, "a"), err);
    add_all(h, {"abc", "ab", "x"});
    const struct {
        uint32_t message;
        uint32_t start;
        const char* text;
        uint32_t index;
    } cases[] = {
        {lb_findstring, err, "AB", 0},      {lb_findstringexact, err, "AB", 1},
        {lb_findstring, 1, "AB", 0},        {lb_findstringexact, 1, "AB", 1},
        {lb_findstring, 0, "AB", 1},        {lb_findstringexact, 2, "Ab", 1},
        {lb_findstring, 2, "", 0},          {lb_findstring, 0, "", 1},
        {lb_findstringexact, err, "", err}, {lb_findstring, err, "abcd", err},
        {lb_findstring, 2, "X", 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(with_string(h, c.message, c.start, c.text), c.index)
            << std::hex << c.message << " " << c.start << " " << c.text;
}

TEST_F(ListBox, SelectionAndItemData) {
    const uint32_t h = list(0);
    add_all(h, {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"});
    EXPECT_EQ(send(h, lb_getcursel, 0, 0), err);
    EXPECT_EQ(send(h, lb_setcursel, 8, 0), 8u);
    EXPECT_EQ(send(h, lb_getcursel, 0, 0), 8u);
    // Below the four rows: 8 becomes the bottom row.
    EXPECT_EQ(data(h).top_index, 5);
    EXPECT_EQ(send(h, lb_setcursel, 2, 0), 2u);
    EXPECT_EQ(data(h).top_index, 2);
    delivered.clear();
    EXPECT_EQ(send(h, lb_setcursel, err, 0), err);
    EXPECT_EQ(send(h, lb_getcursel, 0, 0), err);
    EXPECT_EQ(data(h).top_index, 2);
    EXPECT_EQ(count_of("WM_PAINT", h), 1u);
    EXPECT_EQ(send(h, lb_setcursel, 10, 0), err);
    // No notification comes of the message.
    EXPECT_TRUE(commands().empty());

    EXPECT_EQ(send(h, lb_setitemdata, err, 0x55), 0u);
    EXPECT_EQ(send(h, lb_getitemdata, 9, 0), 0x55u);
    EXPECT_EQ(send(h, lb_setitemdata, 3, 0x77), 0u);
    EXPECT_EQ(send(h, lb_getitemdata, 3, 0), 0x77u);
    EXPECT_EQ(send(h, lb_setitemdata, 10, 1), err);
    EXPECT_EQ(send(h, lb_getitemdata, 10, 0), err);
    // Emptying keeps top_index where it was.
    send(h, wm_vscroll, 7, 0);
    EXPECT_EQ(send(h, lb_resetcontent, 0, 0), 0u);
    EXPECT_EQ(send(h, lb_getcount, 0, 0), 0u);
    EXPECT_EQ(data(h).top_index, 6);
}

TEST_F(ListBox, ScrollCodesClampTheTopIndex) {
    const uint32_t h = list(0);
    add_all(h, {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"});
    const struct {
        uint32_t wparam;
        int32_t top;
    } steps[] = {
        {0, 0}, {1, 1}, {3, 5}, {3, 6}, {2, 2}, {7, 6}, {6, 0}, {9u << 16 | 5, 6}, {3u << 16 | 4, 3},
        {8, 3}, {2, 0}, {0, 0},
    };
    for (const auto& s : steps) {
        send(h, wm_vscroll, s.wparam, 0);
        EXPECT_EQ(data(h).top_index, s.top) << std::hex << s.wparam;
    }
    // The bar's figures for ten items in four rows.
    const windows::listbox_bar_t bar = windows::listbox_vertical_bar(10, 4);
    EXPECT_TRUE(bar.needed);
    EXPECT_EQ(bar.max, 6);
    EXPECT_EQ(bar.page, 4);
    const windows::listbox_bar_t fits = windows::listbox_vertical_bar(4, 4);
    EXPECT_FALSE(fits.needed);
    EXPECT_EQ(fits.max, 0);
}

TEST_F(ListBox, AdditionsAndSizeRepaint) {
    const uint32_t h = list(0);
    add_all(h, {"0", "1", "2"});
    // Every addition is a change and repaints.
    delivered.clear();
    add(h, "3");
    EXPECT_EQ(count_of("WM_PAINT", h), 1u);
    // WM_SIZE alone repaints only when the bar's need changed.
    delivered.clear();
    EXPECT_EQ(send(h, wm_size, 0, 0), 0u);
    EXPECT_EQ(count_of("WM_PAINT", h), 0u);
}

TEST_F(ListBox, KeysNotifyOnlyWithLbsNotifyButEscapeAlways) {
    struct case_t {
        uint32_t style;
        std::vector<uint32_t> keys;
        uint32_t selection;
        std::vector<uint32_t> codes;
    };
    const case_t cases[] = {
        // Down without a selection picks item 0, then 1.
        {lbs_notify, {0x28, 0x28}, 1, {lbn_selchange, lbn_selchange}},
        {0, {0x28, 0x28}, 1, {}},
        // Up without a selection picks item 0; at 0 it stays, silently.
        {lbs_notify, {0x26, 0x26}, 0, {lbn_selchange}},
        {lbs_notify, {0x23, 0x23, 0x27}, 4, {lbn_selchange}},
        {lbs_notify, {0x24}, 0, {lbn_selchange}},
        // Page keys, Return outside a drop-down and letters do nothing.
        {lbs_notify, {0x21, 0x22, 0x0D, 0x41}, err, {}},
        {0, {0x1B}, err, {lbn_selcancel}},
        {lbs_notify, {0x28, 0x1B}, 0, {lbn_selchange, lbn_selcancel}},
    };
    uint32_t id = 20;
    for (const case_t& c : cases) {
        const uint32_t h = control(list_box, c.style | ws_visible, 200, 10, 100, 64, id++);
        add_all(h, {"a", "b", "c", "d", "e"});
        delivered.clear();
        for (uint32_t k : c.keys)
            EXPECT_EQ(send(h, wm_keydown, k, 0), 0u);
        EXPECT_EQ(send(h, lb_getcursel, 0, 0), c.selection) << id;
        EXPECT_EQ(codes(), c.codes) << id;
    }
}

TEST_F(ListBox, FocusDoubleClickAndDialogCode) {
    const uint32_t h = list(lbs_notify);
    send(h, wm_setfocus, 0, 0);
    EXPECT_EQ(data(h).state_flags & 4, 4u);
    send(h, wm_killfocus, 0, 0);
    EXPECT_EQ(data(h).state_flags & 4, 0u);
    send(h, wm_lbuttondblclk, 1, point(5, 5));
    EXPECT_EQ(codes(), (std::vector<uint32_t>{lbn_setfocus, lbn_killfocus, lbn_dblclk}));
    EXPECT_EQ(send(h, wm_getdlgcode, 0, 0), 0x81u);
    // Another class's window is left alone.
    const uint32_t other = control(static_control, ws_visible, 200, 200, 40, 20, 9);
    EXPECT_EQ(call_from_guest([&] { return __ListboxWndProc(*process, other, lb_getcount, 0, 0); }), 0u);
    EXPECT_EQ(call_from_guest([&] { return __ListboxWndProc(*process, 0x1234, lb_getcount, 0, 0); }), 0u);
}

TEST_F(ListBox, PressFollowsThePointerAndDragBelowScrolls) {
    const uint32_t h = list(lbs_notify);
    add_all(h, {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"});
    call_from_guest([this] { return SetActiveWindow(*process, parent); });
    delivered.clear();
    step_ms(1000);
    // The client area starts at (10, 10).
    mouse(15, 50, true);
    EXPECT_EQ(send(h, lb_getcursel, 0, 0), 2u);
    EXPECT_EQ(GetCapture(*process), h);
    // Below the list with the button down: the selection clamps to the
    // bottom row and the list scrolls one line at once.
    mouse(15, 80, true);
    EXPECT_EQ(data(h).top_index, 1);
    EXPECT_EQ(send(h, lb_getcursel, 0, 0), 3u);
    EXPECT_EQ(timers_of(h), 1u);
    step_ms(124);
    pump();
    EXPECT_EQ(data(h).top_index, 1);
    step_ms(1);
    pump();
    EXPECT_EQ(data(h).top_index, 2);
    step_ms(125);
    pump();
    EXPECT_EQ(data(h).top_index, 3);
    // Back inside: no more scrolling, but the timer stays until the release.
    mouse(15, 30, true);
    EXPECT_EQ(send(h, lb_getcursel, 0, 0), 4u);
    step_ms(125);
    pump();
    EXPECT_EQ(data(h).top_index, 3);
    EXPECT_EQ(timers_of(h), 1u);
    mouse(15, 30, false);
    EXPECT_EQ(timers_of(h), 0u);
    EXPECT_EQ(data(h).timer_armed, 0u);
    EXPECT_EQ(GetCapture(*process), 0u);
    // Selections by the mouse notify; no choice in an ordinary list box.
    EXPECT_EQ(codes(), (std::vector<uint32_t>{lbn_setfocus, lbn_selchange, lbn_selchange, lbn_selchange}));
}

TEST_F(ListBox, ComboTrackingModes) {
    struct case_t {
        const char* what;
        uint32_t mode;
        // Pointer for the move and the release.
        int32_t x, y;
        uint32_t mode_after;
        uint32_t selection;
        bool chose;
    };
    const case_t cases[] = {
        // Sliding or just opened: a release only switches to mode 1.
        {"sliding release", 4, 5, 40, 1, 0, false},
        {"opened release outside", 3, 5, 100, 1, 0, false},
        // The pointer inside turns mode 3 into 2, which chooses the row.
        {"opened release inside", 3, 5, 40, 2, 2, true},
        {"released inside", 1, 5, 40, 1, 2, true},
        // A release outside chooses nothing.
        {"released outside", 1, 5, 100, 1, err, true},
        {"pressed outside", 2, 5, 100, 2, err, true},
    };
    uint32_t id = 40;
    for (const case_t& c : cases) {
        const uint32_t h = control(list_box, lbs_notify | ws_visible, 10, 10, 120, 64, id++);
        add_all(h, {"a", "b", "c", "d"});
        send(h, lb_setcursel, 0, 0);
        data(h).track_mode = c.mode;
        call_from_guest([&] { return SetCapture(*process, h); });
        EXPECT_EQ(send(h, wm_mouseactivate, 0, 0), 3u) << c.what;
        delivered.clear();
        send(h, wm_mousemove, 1, point(c.x, c.y));
        send(h, wm_lbuttonup, 0, point(c.x, c.y));
        EXPECT_EQ(data(h).track_mode, c.mode_after) << c.what;
        EXPECT_EQ(send(h, lb_getcursel, 0, 0), c.selection) << c.what;
        const std::vector<uint32_t> got = codes();
        const bool chose = !got.empty() && got.back() == lbn_combo_choose;
        EXPECT_EQ(chose, c.chose) << c.what;
        // Return chooses in every mode but 0.
        delivered.clear();
        send(h, wm_keydown, 0x0D, 0);
        EXPECT_EQ(codes(), std::vector<uint32_t>{lbn_combo_choose}) << c.what;
    }
    const uint32_t ordinary = control(list_box, ws_visible, 10, 100, 120, 64, 60);
    EXPECT_NE(send(ordinary, wm_mouseactivate, parent, 0), 3u);
}

TEST_F(ListBox, UnservedMessagesStopTheMachine) {
    const uint32_t h = list(0);
    const struct {
        uint32_t message;
        const char* text;
    } cases[] = {
        {0x183, "lb_SELITEMRANGEEX"},
        {0x185, "lb_SETSEL"},
        {0x187, "lb_GETSEL"},
        {0x18C, "lb_SELECTSTRING"},
        {0x18D, "lb_DIR"},
        {0x18E, "lb_GETTOPINDEX"},
        {0x190, "lb_GETSELCOUNT"},
        {0x191, "lb_GETSELITEMS"},
        {0x192, "lb_SETTABSTOPS"},
        {0x193, "lb_GETHORIZONTALEXTENT"},
        {0x194, "lb_SETHORIZONTALEXTENT"},
        {0x195, "lb_SETCOLUMNWIDTH"},
        {0x196, "lb_ADDFILE"},
        {0x197, "lb_SETTOPINDEX"},
        {0x198, "lb_GETITEMRECT"},
        {0x19B, "lb_SELITEMRANGE"},
        {0x19C, "lb_SETANCHORINDEX"},
        {0x19D, "lb_GETANCHORINDEX"},
        {0x19E, "lb_SETCARETINDEX"},
        {0x19F, "lb_GETCARETINDEX"},
        {0x1A0, "lb_SETITEMHEIGHT"},
        {0x1A1, "lb_GETITEMHEIGHT"},
        {0x1A5, "lb_SETLOCALE"},
        {0x1A6, "lb_GETLOCALE"},
        {0x1A7, "lb_SETCOUNT"},
        {0x1A8, "lb_INITSTORAGE"},
        {0x1A9, "lb_ITEMFROMPOINT"},
    };
    EXPECT_EQ(std::size(cases), 27u);
    for (const auto& c : cases) {
        EXPECT_ANY_THROW(__ListboxWndProc(*process, h, c.message, 0, 0));
        EXPECT_EQ(fatal_text(), c.text);
    }
    // The neighbours that go to DefWindowProcA.
    const size_t fatal_count = host->fatal_errors().size();
    for (uint32_t m : {0x1A3u, 0x1A4u, uint32_t(wm_setfont)})
        send(h, m, 0, 0);
    EXPECT_EQ(host->fatal_errors().size(), fatal_count);
}

TEST_F(ListBox, SelectedRowPixels) {
    const uint32_t h = list(0);
    add_all(h, {"one", "two", "three"});
    send(h, lb_setcursel, 1, 0);
    // Without the focus: face behind the row, white elsewhere.
    EXPECT_EQ(pixel(10 + 118, 10 + 16 + 8), face);
    EXPECT_EQ(pixel(10 + 118, 10 + 8), white);
    EXPECT_EQ(pixel(10 + 118, 10 + 56), white);
    send(h, wm_setfocus, 0, 0);
    // With it: the selection blue and the dotted focus frame on its edge.
    EXPECT_EQ(pixel(10 + 60, 10 + 16 + 8), 0x0A246Au);
    EXPECT_EQ(pixel(10 + 118, 10 + 16 + 8), 0x0A246Au);
    EXPECT_NE(pixel(10, 10 + 16), 0x0A246Au);
    // Row 0's text is black on white.
    bool black_text = false;
    for (int32_t x = 12; x < 40; ++x)
        for (int32_t y = 10; y < 26; ++y)
            black_text |= pixel(x, y) == black;
    EXPECT_TRUE(black_text);
}

} // namespace
