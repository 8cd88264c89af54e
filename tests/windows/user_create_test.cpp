// Window creation on the window-manager rig: the order and contents of the
// creation messages, the style fix-ups, default positions, the tracking
// sizes, refusals by the CBT hook, WM_NCCREATE and WM_CREATE, and the
// failures. Expected values are worked out by hand from the Windows rules
// (a 640 x 480 screen; the CREATESTRUCT and MINMAXINFO layouts; the
// published error numbers 1400, 1406, 1407).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/windows/window_life_rig.h"
#include "windows/user/user_ui_api.h"

namespace {

using namespace window_life_test;

using strings = std::vector<std::string>;

class UserCreate : public window_life_rig_t {
protected:
    void SetUp() override {
        window_life_rig_t::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_NE(register_probe(), 0u);
    }
};

// An overlapped window asks for its tracking sizes first; a visible child
// gets its size and place after WM_CREATE, then its parent hears of it,
// and it is shown last: its parent being hidden, it hears only
// WM_SHOWWINDOW of that.
TEST_F(UserCreate, MessagesOfAnOverlappedWindowAndAVisibleChild) {
    uint32_t top = 0, child = 0;
    call_from_guest([&] {
        top = create(0, 10, 20, 200, 150);
        child = create(ws_child | ws_visible, 5, 6, 30, 40, top, 7);
        return 0u;
    });
    ASSERT_NE(top, 0u);
    ASSERT_NE(child, 0u);
    EXPECT_EQ(names(top), (strings{"WM_GETMINMAXINFO", "WM_NCCREATE", "WM_NCCALCSIZE", "WM_CREATE",
                                   "WM_PARENTNOTIFY"}));
    EXPECT_EQ(names(child),
              (strings{"WM_NCCREATE", "WM_NCCALCSIZE", "WM_CREATE", "WM_SIZE", "WM_MOVE", "WM_SHOWWINDOW"}));
    // The child's messages in full, then the parent's notification:
    // (id << 16) | WM_CREATE and the child's handle.
    ASSERT_EQ(delivered.size(), 11u);
    const uint32_t id = thread->thread_id;
    const uint32_t create_struct_address = delivered[4].lparam;
    EXPECT_NE(create_struct_address, 0u);
    EXPECT_EQ(delivered[4], (delivered_t{id, child, "WM_NCCREATE", 0, create_struct_address, 1}));
    EXPECT_EQ(delivered[5].name, "WM_NCCALCSIZE");
    EXPECT_EQ(delivered[6], (delivered_t{id, child, "WM_CREATE", 0, create_struct_address, 1}));
    EXPECT_EQ(delivered[7], (delivered_t{id, child, "WM_SIZE", 0, 40u << 16 | 30, 1}));
    EXPECT_EQ(delivered[8], (delivered_t{id, child, "WM_MOVE", 0, 6u << 16 | 5, 1}));
    EXPECT_EQ(delivered[9], (delivered_t{id, top, "WM_PARENTNOTIFY", 7u << 16 | 1, child, 1}));
    EXPECT_EQ(delivered[10], (delivered_t{id, child, "WM_SHOWWINDOW", 1, 0, 1}));
    EXPECT_EQ(win(child)->style() & ws_visible, ws_visible);
    EXPECT_EQ(win(child)->client, (windows::rect_t{0, 0, 30, 40}));
    EXPECT_EQ(win(child)->get_long(windows::window_long::id), 7u);
}

TEST_F(UserCreate, ParentNotifyCarriesIdAndHandleAndClimbs) {
    uint32_t top = 0, middle = 0, quiet = 0, leaf = 0, quiet_leaf = 0;
    call_from_guest([&] {
        top = create(ws_popup);
        middle = create(ws_child, 0, 0, 50, 50, top, 3);
        leaf = create(ws_child, 0, 0, 10, 10, middle, 9);
        quiet = create(ws_child, 0, 0, 50, 50, top, 4, ws_ex_noparentnotify);
        quiet_leaf = create(ws_child, 0, 0, 10, 10, quiet, 5);
        return 0u;
    });
    std::vector<delivered_t> notes;
    for (const delivered_t& m : delivered)
        if (m.name == "WM_PARENTNOTIFY") notes.push_back(m);
    // The middle child's birth reaches the top; the leaf's climbs through
    // the middle to the top; the quiet child tells nobody, and its own
    // child's notice stops at it.
    const uint32_t id = thread->thread_id;
    const std::vector<delivered_t> expected = {
        {id, top, "WM_PARENTNOTIFY", 3u << 16 | 1, middle, 1},
        {id, middle, "WM_PARENTNOTIFY", 9u << 16 | 1, leaf, 1},
        {id, top, "WM_PARENTNOTIFY", 9u << 16 | 1, leaf, 1},
        {id, quiet, "WM_PARENTNOTIFY", 5u << 16 | 1, quiet_leaf, 1},
    };
    EXPECT_EQ(notes, expected) << user_test::describe(notes);
}

TEST_F(UserCreate, CreateStructOfATopLevelWindowAndOfAChild) {
    uint32_t top = 0, child = 0;
    std::array<uint32_t, 12> top_struct{}, child_struct{};
    std::string top_title;
    call_from_guest([&] {
        top = create(ws_visible | ws_popup, 11, 12, 130, 140, 0, 0x99, 0x100);
        top_struct = create_struct;
        top_title = created_title;
        child = create(ws_child, 1, 2, 3, 4, top, 0x55);
        child_struct = create_struct;
        return 0u;
    });
    ASSERT_NE(top, 0u);
    // lpCreateParams, hInstance, hMenu, hwndParent, cy, cx, y, x, style (no
    // WS_VISIBLE yet), lpszName (checked below), lpszClass, dwExStyle.
    const std::array<uint32_t, 12> expected_top = {parameter, instance, 0x99, desktop, 140, 130, 12, 11,
                                                   ws_popup | ws_clipsiblings, top_struct[9], class_name_address,
                                                   0x100};
    EXPECT_EQ(top_struct, expected_top);
    EXPECT_EQ(top_title, "Probe title");
    // The title copy lies directly above the CREATESTRUCT.
    const uint32_t struct_address = [&] {
        for (const delivered_t& m : delivered)
            if (m.window == top && m.name == "WM_CREATE") return m.lparam;
        return 0u;
    }();
    EXPECT_EQ(top_struct[9], struct_address + 48);
    // A child's CREATESTRUCT has no menu (the id is in GWL_ID) and its parent.
    const std::array<uint32_t, 12> expected_child = {parameter, instance, 0, top, 4, 3, 2, 1, ws_child,
                                                     child_struct[9], class_name_address, 0};
    EXPECT_EQ(child_struct, expected_child);
    EXPECT_EQ(win(child)->get_long(windows::window_long::id), 0x55u);
    // The guest stack is back where it was.
    EXPECT_EQ(cpu().regs[4], esp_before_call);
    // Shown last: the stored style has WS_VISIBLE now.
    EXPECT_EQ(win(top)->style(), ws_visible | ws_popup | ws_clipsiblings);
}

TEST_F(UserCreate, DefaultPositionsOnA640By480Screen) {
    struct case_t {
        const char* what;
        uint32_t style;
        int32_t x, y, width, height;
        windows::rect_t expected; // x, y, width, height
    };
    const case_t cases[] = {
        // y and height are ignored with the defaults.
        {"overlapped", 0, cw_usedefault, 7, cw_usedefault, 9, {100, 100, 540, 380}},
        {"popup", ws_popup, cw_usedefault, 7, cw_usedefault, 9, {100, 100, 540, 380}},
        {"child", ws_child, cw_usedefault, 7, cw_usedefault, 9, {0, 0, 0, 0}},
        {"default place, given size", ws_popup, cw_usedefault, 7, 50, 60, {100, 100, 50, 60}},
        {"given place, default size", ws_popup, 20, 30, cw_usedefault, 9, {20, 30, 620, 450}},
    };
    uint32_t parent = 0;
    std::vector<uint32_t> made;
    call_from_guest([&] {
        parent = create(ws_popup);
        for (const case_t& c : cases)
            made.push_back(create(c.style, c.x, c.y, c.width, c.height, (c.style & ws_child) ? parent : 0));
        return 0u;
    });
    ASSERT_EQ(made.size(), std::size(cases));
    for (size_t i = 0; i < made.size(); ++i) {
        const wnd_t* w = win(made[i]);
        ASSERT_NE(w, nullptr) << cases[i].what;
        EXPECT_EQ((windows::rect_t{w->x, w->y, w->width, w->height}), cases[i].expected) << cases[i].what;
    }
}

TEST_F(UserCreate, StyleFixUps) {
    struct case_t {
        const char* what;
        uint32_t style;
        uint32_t expected;
    };
    const case_t cases[] = {
        {"overlapped gets a caption and clips its siblings", 0, ws_caption | ws_clipsiblings},
        {"popup clips its siblings", ws_popup, ws_popup | ws_clipsiblings},
        {"popup loses the minimize box", ws_popup | ws_group, ws_popup | ws_clipsiblings},
        {"child loses popup and minimize, keeps its group", ws_child | ws_popup | ws_minimize | ws_group,
         ws_child | ws_group},
        {"child gets neither caption nor clipping", ws_child | ws_border, ws_child | ws_border},
        {"visible overlapped is shown after", ws_visible, ws_visible | ws_caption | ws_clipsiblings},
    };
    uint32_t parent = 0;
    std::vector<uint32_t> made;
    call_from_guest([&] {
        parent = create(ws_popup);
        for (const case_t& c : cases)
            made.push_back(create(c.style, 0, 0, 300, 300, (c.style & ws_child) ? parent : 0));
        return 0u;
    });
    for (size_t i = 0; i < made.size(); ++i) {
        ASSERT_NE(win(made[i]), nullptr) << cases[i].what;
        EXPECT_EQ(win(made[i])->style(), cases[i].expected) << cases[i].what;
    }
}

// A guest's extreme coordinates wrap as 32-bit values, as the arithmetic
// of the system they were written for does.
TEST_F(UserCreate, ExtremeCoordinatesWrap) {
    uint32_t far_left = 0, huge = 0;
    call_from_guest([&] {
        far_left = create(ws_popup, -2147483647, 0, cw_usedefault, 0);
        huge = create(ws_popup, 0, 0, 0x7FFFFFFF, -2147483647);
        return 0u;
    });
    ASSERT_NE(far_left, 0u);
    ASSERT_NE(huge, 0u);
    // 640 + 2147483647 = 2147484287, which is -2147483009 in 32 bits.
    EXPECT_EQ(win(far_left)->width, -2147483009);
    EXPECT_EQ(win(far_left)->height, 480);
    EXPECT_EQ(win(far_left)->client, (windows::rect_t{0, 0, -2147483009, 480}));
    EXPECT_EQ(win(huge)->client, (windows::rect_t{0, 0, 0x7FFFFFFF, -2147483647}));
}

// A program's first two windows never start maximised; the third keeps the
// style, and a captioned one takes the maximised placement of its frame.
TEST_F(UserCreate, MaximizeKeptFromTheThirdWindowOn) {
    std::vector<uint32_t> made;
    call_from_guest([&] {
        for (int i = 0; i < 3; ++i) made.push_back(create(ws_popup | ws_maximize));
        made.push_back(create(ws_maximize, 5, 5, 100, 100));
        return 0u;
    });
    ASSERT_EQ(made.size(), 4u);
    EXPECT_EQ(win(made[0])->style() & ws_maximize, 0u);
    EXPECT_EQ(win(made[1])->style() & ws_maximize, 0u);
    EXPECT_EQ(win(made[2])->style() & ws_maximize, ws_maximize);
    // WS_CAPTION: a 3-pixel border on each side outside the screen.
    const wnd_t* captioned = win(made[3]);
    EXPECT_EQ((windows::rect_t{captioned->x, captioned->y, captioned->width, captioned->height}),
              (windows::rect_t{-3, -3, 646, 486}));
}

TEST_F(UserCreate, MinMaxInfoOffersTheScreenAndItsRaiseIsApplied) {
    raise_min_track = true;
    uint32_t window = 0;
    call_from_guest([&] {
        window = create(0, 10, 10, 100, 100);
        return 0u;
    });
    ASSERT_NE(window, 0u);
    // Reserved, maximised size (640 + 2 x 3, 480 + 2 x 3), maximised
    // position, least tracking size, greatest tracking size (+ 12).
    EXPECT_EQ(min_max_seen, (std::array<int32_t, 10>{0, 0, 646, 486, -3, -3, 112, 27, 652, 492}));
    EXPECT_EQ(win(window)->width, 300);
    EXPECT_EQ(win(window)->height, 200);
    // The client area follows the size WM_NCCALCSIZE was given.
    EXPECT_EQ(win(window)->client, (windows::rect_t{0, 0, 300, 200}));
}

TEST_F(UserCreate, TrackingSizesHoldTheRequestedSize) {
    struct case_t {
        uint32_t style;
        int32_t width, height;
        int32_t expected_width, expected_height;
    };
    const case_t cases[] = {
        {0, 50, 10, 112, 27},                 // raised to the least tracking size
        {ws_popup | ws_thickframe, 900, 600, 652, 492}, // cut to the greatest
        {ws_popup, 50, 10, 50, 10},           // no caption, no thick frame: untouched
    };
    std::vector<uint32_t> made;
    call_from_guest([&] {
        for (const case_t& c : cases) made.push_back(create(c.style, 0, 0, c.width, c.height));
        return 0u;
    });
    for (size_t i = 0; i < made.size(); ++i) {
        EXPECT_EQ(win(made[i])->width, cases[i].expected_width) << i;
        EXPECT_EQ(win(made[i])->height, cases[i].expected_height) << i;
    }
}

TEST(FrameBorder, WidthByFrameBitsAndProcedureKind) {
    struct case_t {
        uint32_t style;
        int32_t width32, width16;
    };
    const case_t cases[] = {
        {0, 0, 0},
        {ws_border, 1, 1},
        {ws_thickframe, 3, 3},
        {ws_caption | ws_thickframe, 3, 3},
        {ws_dlgframe, 3, 0},
        {ws_caption, 3, 1},
        {ws_dlgframe | ws_thickframe, 4, 4},
        {ws_border | ws_thickframe, 4, 4},
    };
    for (const case_t& c : cases) {
        EXPECT_EQ(windows::frame_border_width(c.style, false), c.width32) << std::hex << c.style;
        EXPECT_EQ(windows::frame_border_width(c.style, true), c.width16) << std::hex << c.style;
    }
}

TEST_F(UserCreate, RefusedByNcCreate) {
    nccreate_answer = 0;
    uint32_t result = 1;
    call_from_guest([&] {
        process->set_last_error(0x1111);
        result = create(0);
        return 0u;
    });
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(last_error(), 0x1111u);
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_EQ(delivered[0].name, "WM_GETMINMAXINFO");
    EXPECT_EQ(delivered[1].name, "WM_NCCREATE");
    // Not in the tree, not in the thread, and no handle left open.
    EXPECT_TRUE(children(desktop).empty());
    EXPECT_TRUE(thread->owned_windows.empty());
    EXPECT_EQ(win(delivered[1].window), nullptr);
}

TEST_F(UserCreate, MinusOneFromCreateDestroysTheWindow) {
    create_answer = 0xFFFFFFFF;
    uint32_t result = 1;
    call_from_guest([&] {
        result = create(0);
        return 0u;
    });
    EXPECT_EQ(result, 0u);
    ASSERT_FALSE(delivered.empty());
    EXPECT_EQ(names(delivered[0].window), (strings{"WM_GETMINMAXINFO", "WM_NCCREATE", "WM_NCCALCSIZE", "WM_CREATE",
                                                   "WM_DESTROY", "WM_NCDESTROY"}));
    EXPECT_TRUE(children(desktop).empty());
    EXPECT_TRUE(thread->owned_windows.empty());
}

// A procedure that destroys its window while it is made: creation fails
// rather than hand out a dead handle.
TEST_F(UserCreate, DestroyedDuringCreation) {
    on_message = [&](const delivered_t& m) {
        if (m.name == "WM_CREATE") process->DestroyWindow(m.window);
        return no_override;
    };
    uint32_t result = 1;
    call_from_guest([&] {
        result = create(ws_popup);
        return 0u;
    });
    EXPECT_EQ(result, 0u);
    ASSERT_FALSE(delivered.empty());
    EXPECT_EQ(names(delivered[0].window),
              (strings{"WM_NCCREATE", "WM_NCCALCSIZE", "WM_CREATE", "WM_DESTROY", "WM_NCDESTROY"}));
    EXPECT_TRUE(children(desktop).empty());
}

TEST_F(UserCreate, Failures) {
    struct case_t {
        const char* what;
        uint32_t class_name;
        uint32_t style;
        uint32_t parent;
        uint32_t error;
    };
    const uint32_t missing_name = scratch_address;
    write_ansi(missing_name, "NoSuchClass");
    const case_t cases[] = {
        {"class not found", missing_name, 0, 0, 1407},
        {"atom of no class", 0x7777, 0, 0, 1407},
        {"overlapped, parent no window", class_name_address, 0, 0x3FFC, 1400},
        {"popup, parent no window", class_name_address, ws_popup, 0x3FFC, 1400},
        {"child, parent no window", class_name_address, ws_child, 0x3FFC, 1400},
        {"child without parent", class_name_address, ws_child, 0, 1406},
    };
    call_from_guest([&] {
        for (const case_t& c : cases) {
            process->set_last_error(0);
            EXPECT_EQ(process->CreateWindowExA(0, c.class_name, title_address, c.style, 0, 0, 10, 10, c.parent, 0,
                                               instance, 0),
                      0u)
                << c.what;
            EXPECT_EQ(last_error(), c.error) << c.what;
        }
        return 0u;
    });
    EXPECT_TRUE(delivered.empty()) << user_test::describe(delivered);
    EXPECT_TRUE(thread->owned_windows.empty());
}

TEST_F(UserCreate, CbtHookRefusesBeforeAnyMessage) {
    std::vector<uint32_t> seen;
    const uint32_t hook = host_procedure(3, [&](const std::vector<uint32_t>& v) {
        seen = v;
        // CBT_CREATEWND: lpcs, hwndInsertAfter; the CREATESTRUCT's cx.
        seen.push_back(cpu().read_linear32(v[2]));
        seen.push_back(cpu().read_linear32(v[2] + 4));
        seen.push_back(cpu().read_linear32(cpu().read_linear32(v[2]) + 20));
        return 1u;
    });
    uint32_t result = 1;
    call_from_guest([&] {
        EXPECT_NE(process->SetWindowsHookExA(5, hook, 0, 0), 0u);
        process->set_last_error(0x2222);
        result = create(ws_popup, 1, 2, 77, 88);
        return 0u;
    });
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(last_error(), 0x2222u);
    EXPECT_TRUE(delivered.empty()) << user_test::describe(delivered);
    ASSERT_EQ(seen.size(), 6u);
    EXPECT_EQ(seen[0], 3u); // HCBT_CREATEWND
    EXPECT_NE(seen[1], 0u); // the new window's handle, gone now
    EXPECT_EQ(win(seen[1]), nullptr);
    EXPECT_EQ(seen[4], 0u); // first in the z-order: nothing above it
    EXPECT_EQ(seen[5], 77u);
    EXPECT_TRUE(children(desktop).empty());
    EXPECT_TRUE(thread->owned_windows.empty());
}

TEST_F(UserCreate, CbtHookMovesTheWindowInPlaceAndOrder) {
    uint32_t parent = 0, first = 0, second = 0;
    std::vector<uint32_t> seen;
    const uint32_t hook = host_procedure(3, [&](const std::vector<uint32_t>& v) {
        if (v[0] != 3) return 0u;
        const uint32_t cs = cpu().read_linear32(v[2]);
        seen.push_back(cpu().read_linear32(v[2] + 4));
        // A new rectangle and a place at the top of the siblings.
        cpu().write_linear32(cs + 28, 15);
        cpu().write_linear32(cs + 24, 16);
        cpu().write_linear32(cs + 20, 17);
        cpu().write_linear32(cs + 16, 18);
        cpu().write_linear32(v[2] + 4, 0);
        return 0u;
    });
    uint32_t third = 0;
    call_from_guest([&] {
        parent = create(ws_popup);
        first = create(ws_child, 0, 0, 5, 5, parent, 1);
        second = create(ws_child, 0, 0, 5, 5, parent, 2);
        EXPECT_NE(process->SetWindowsHookExA(5, hook, 0, 0), 0u);
        third = create(ws_child, 1, 1, 5, 5, parent, 3);
        return 0u;
    });
    ASSERT_NE(third, 0u);
    // Children go below their siblings: the hook saw the second above.
    EXPECT_EQ(seen, (std::vector<uint32_t>{second}));
    EXPECT_EQ(children(parent), (std::vector<uint32_t>{third, first, second}));
    const wnd_t* w = win(third);
    EXPECT_EQ((windows::rect_t{w->x, w->y, w->width, w->height}), (windows::rect_t{15, 16, 17, 18}));
    EXPECT_EQ(w->client, (windows::rect_t{0, 0, 17, 18}));
    // WM_SIZE and WM_MOVE tell the hook's rectangle.
    EXPECT_EQ(names(third), (strings{"WM_NCCREATE", "WM_NCCALCSIZE", "WM_CREATE", "WM_SIZE", "WM_MOVE"}));
}

TEST_F(UserCreate, TreeAndOwnership) {
    uint32_t top = 0, child = 0, owned = 0, second_top = 0;
    call_from_guest([&] {
        top = create(ws_popup);
        child = create(ws_child, 0, 0, 5, 5, top, 1);
        // An owned window's owner is the top-level window of the parent given.
        owned = create(ws_popup, 0, 0, 5, 5, child);
        second_top = create(ws_popup);
        return 0u;
    });
    EXPECT_EQ(win(owned)->owner_handle, top);
    EXPECT_EQ(win(child)->owner_handle, top);
    // New top-level windows go in front of the others.
    EXPECT_EQ(children(desktop), (std::vector<uint32_t>{second_top, owned, top}));
    // A topmost window goes in front of everything; later ones below it.
    uint32_t topmost = 0, later = 0;
    call_from_guest([&] {
        topmost = create(ws_popup, 0, 0, 5, 5, 0, 0, 0x8);
        later = create(ws_popup);
        return 0u;
    });
    EXPECT_EQ(children(desktop), (std::vector<uint32_t>{topmost, later, second_top, owned, top}));
    EXPECT_EQ(children(top), (std::vector<uint32_t>{child}));
    for (uint32_t w : {top, child, owned, second_top, topmost, later}) EXPECT_TRUE(listed_in_thread(*thread, w));
}

// CreateWindowExW finds a class registered under a wide name, gives the
// class argument unchanged, and hands WM_CREATE an ANSI copy of its title.
TEST_F(UserCreate, WideClassNamesAndAnsiTitleCopies) {
    write_wide(wide_name_address, u"WideProbe");
    const uint32_t words[10] = {0, probe_procedure, 0, 0, 0, 0, 0, 0, 0, wide_name_address};
    for (uint32_t i = 0; i < 10; ++i) cpu().write_linear32(wndclass_address + 4 * i, words[i]);
    ASSERT_NE(process->RegisterClassW(wndclass_address), 0u);
    write_wide(wide_title_address, u"Caf\u00E9 \u20AC");
    uint32_t wide_window = 0, ansi_window = 0;
    std::array<uint32_t, 12> wide_struct{};
    std::string wide_title;
    call_from_guest([&] {
        wide_window = process->CreateWindowExW(0, wide_name_address, wide_title_address, ws_popup, 0, 0, 10, 10, 0,
                                               0, instance, 0);
        wide_struct = create_struct;
        wide_title = created_title;
        write_ansi(scratch_address, "wideprobe");
        write_ansi(title_address, "Caf\xE9");
        ansi_window = process->CreateWindowExA(0, scratch_address, title_address, ws_popup, 0, 0, 10, 10, 0, 0,
                                               instance, 0);
        return 0u;
    });
    ASSERT_NE(wide_window, 0u);
    EXPECT_EQ(wide_struct[10], wide_name_address);
    // Windows-1252: E9h is e acute, 80h the euro sign.
    EXPECT_EQ(wide_title, "Caf\xE9 \x80");
    EXPECT_EQ(win(wide_window)->title, u"Caf\u00E9 \u20AC");
    ASSERT_NE(ansi_window, 0u);
    EXPECT_EQ(win(ansi_window)->title, u"Caf\u00E9");
    EXPECT_EQ(win(ansi_window)->window_class.get(), win(wide_window)->window_class.get());
}

// The class's atom (RegisterClass's result, as MAKEINTATOM passes it)
// names the class too, and reaches the CREATESTRUCT unchanged.
TEST_F(UserCreate, AtomNamesTheClass) {
    uint32_t by_atom = 0, atom = 0;
    call_from_guest([&] {
        live_handle_t<windows::windowclass_t> probe = process->find_window_class(u"Probe");
        EXPECT_TRUE(probe);
        atom = probe.handle & 0xFFFF;
        by_atom = process->CreateWindowExA(0, atom, title_address, ws_popup, 0, 0, 10, 10, 0, 0, instance, 0);
        return 0u;
    });
    ASSERT_NE(by_atom, 0u);
    EXPECT_EQ(create_struct[10], atom);
    EXPECT_EQ(win(by_atom)->window_class->name, u"Probe");
}

// Windows the host makes outside any API call (its own set-up) cannot run
// guest procedures: they are made without messages.
TEST_F(UserCreate, HostSideCreationSendsNothing) {
    const live_handle_t<wnd_t> window =
        windows::create_window(*process, ws_visible, 0, u"Probe", u"Host", 0, 0, 50, 50, 0, 0, 0, 0);
    ASSERT_TRUE(window);
    EXPECT_TRUE(delivered.empty());
    EXPECT_EQ(window->style(), ws_visible | ws_caption | ws_clipsiblings);
    EXPECT_EQ(children(desktop), (std::vector<uint32_t>{window.handle}));
}

// --- ShowWindow and SetWindowPos: the state they leave -------------------------------------------------

TEST_F(UserCreate, ShowWindowStyleBits) {
    struct case_t {
        const char* what;
        uint32_t before;
        uint32_t command;
        uint32_t after;
        uint32_t result;
    };
    const uint32_t base = ws_popup | ws_clipsiblings;
    const case_t cases[] = {
        {"show normal", base, 1, base | ws_visible, 0},
        {"show a visible one", base | ws_visible, 5, base | ws_visible, 1},
        {"hide a hidden one", base, 0, base, 0},
        {"show maximized", base, 3, base | ws_visible | ws_maximize, 0},
        {"minimize a maximized one", base | ws_visible | ws_maximize, 6, base | ws_minimize, 1},
        {"maximize a visible one does nothing", base | ws_visible, 3, base | ws_visible, 1},
        {"restore a minimized one", base | ws_minimize, 9, base | ws_visible, 0},
        {"show minimized without activation", base, 7, base | ws_visible | ws_minimize, 0},
        {"command 12 is refused", base, 12, base, 0},
    };
    call_from_guest([&] {
        const uint32_t window = create(ws_popup);
        for (const case_t& c : cases) {
            win(window)->set_long(windows::window_long::style, c.before);
            process->set_last_error(0);
            EXPECT_EQ(show_window_by_handle(*process, window, c.command), c.result) << c.what;
            EXPECT_EQ(win(window)->style(), c.after) << c.what;
            EXPECT_EQ(last_error(), c.command > 11 ? 1449u : 0u) << c.what;
        }
        EXPECT_EQ(show_window_by_handle(*process, 0x3FFC, 1), 0u);
        return 0u;
    });
}

TEST_F(UserCreate, HidingLetsGoOfCaptureAndFocus) {
    call_from_guest([&] {
        const uint32_t window = create(ws_popup | ws_visible);
        thread->capture_window = live_handle_t<wnd_t>(&machine->handles, window);
        thread->focus_window = live_handle_t<wnd_t>(&machine->handles, window);
        EXPECT_EQ(show_window_by_handle(*process, window, 0), 1u);
        EXPECT_FALSE(thread->capture_window);
        EXPECT_FALSE(thread->focus_window);
        return 0u;
    });
}

TEST_F(UserCreate, SetWindowPosPlacesShowsHidesAndReorders) {
    constexpr uint32_t nosize = 1, nomove = 2, nozorder = 4, noactivate = 0x10, show = 0x40, hide = 0x80;
    uint32_t parent = 0, a = 0, b = 0, c = 0;
    call_from_guest([&] {
        parent = create(ws_popup);
        a = create(ws_child, 0, 0, 5, 5, parent, 1);
        b = create(ws_child, 0, 0, 5, 5, parent, 2);
        c = create(ws_child, 10, 20, 100, 50, parent, 3);
        EXPECT_EQ(SetWindowPos(*process, c, 0, 30, 40, 60, 70, nozorder | noactivate | show), 1u);
        EXPECT_EQ(SetWindowPos(*process, b, 0, 0, 0, 0, 0, nomove | nosize | noactivate), 1u);
        EXPECT_EQ(SetWindowPos(*process, a, 1, 0, 0, 0, 0, nomove | nosize | noactivate), 1u);
        EXPECT_EQ(SetWindowPos(*process, 0x3FFC, 0, 0, 0, 0, 0, 0), 0u);
        return 0u;
    });
    const wnd_t* w = win(c);
    EXPECT_EQ((windows::rect_t{w->x, w->y, w->width, w->height}), (windows::rect_t{30, 40, 60, 70}));
    EXPECT_EQ(w->client, (windows::rect_t{0, 0, 60, 70}));
    EXPECT_EQ(w->style() & ws_visible, ws_visible);
    // B to the top, A to the bottom.
    EXPECT_EQ(children(parent), (std::vector<uint32_t>{b, c, a}));
    call_from_guest([&] {
        EXPECT_EQ(SetWindowPos(*process, c, 0, 0, 0, 0, 0, nomove | nosize | nozorder | noactivate | hide),
                  1u);
        return 0u;
    });
    EXPECT_EQ(win(c)->style() & ws_visible, 0u);
    EXPECT_EQ((windows::rect_t{w->x, w->y, w->width, w->height}), (windows::rect_t{30, 40, 60, 70}));
}

} // namespace
