// The "Button" procedure on the control rig: clicks by mouse and space bar,
// the three-state cycle, the automatic radio group, the state answers, the
// notifications, owner drawing, the fatal texts and the pixels of a push
// button and a check box. Expected values are worked by hand from the
// button's rules: state bits 4 focus, 8 pushed, 10h checked, 20h
// indeterminate; BM_GETSTATE check + 4 pushed + 8 focused.
#include <gtest/gtest.h>

#include <string>

#include "tests/windows/ctl_rig.h"

namespace {

using namespace control_test;

constexpr uint32_t bs_pushbutton = 0;
constexpr uint32_t bs_defpushbutton = 1;
constexpr uint32_t bs_checkbox = 2;
constexpr uint32_t bs_autocheckbox = 3;
constexpr uint32_t bs_auto3state = 6;
constexpr uint32_t bs_groupbox = 7;
constexpr uint32_t bs_autoradiobutton = 9;
constexpr uint32_t bs_ownerdraw = 0x0B;
constexpr uint32_t bs_notify = 0x4000;
constexpr uint32_t bm_getcheck = 0xF0;
constexpr uint32_t bm_setcheck = 0xF1;
constexpr uint32_t bm_getstate = 0xF2;
constexpr uint32_t bm_setstate = 0xF3;
constexpr uint32_t bm_setstyle = 0xF4;
constexpr uint32_t vk_space = 0x20;

class Button : public control_rig_t {
protected:
    void click(uint32_t h, int32_t x = 2, int32_t y = 2) {
        send(h, wm_lbuttondown, 1, point(x, y));
        send(h, wm_lbuttonup, 0, point(x, y));
    }
    void space(uint32_t h) {
        send(h, wm_keydown, vk_space, 0);
        send(h, wm_keyup, vk_space, 0);
    }
    // The WM_COMMAND messages waiting in the thread's posted queue.
    std::vector<std::pair<uint32_t, uint32_t>> posted_commands() const {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (const windows::guest_message_t& m : thread->posted_messages)
            if (m.message == wm_command) out.push_back({m.wparam & 0xFFFF, m.wparam >> 16});
        return out;
    }
    uint32_t state(uint32_t h) { return window(h).get_long(windows::window_long::extra); }
};

TEST_F(Button, AutoThreeStateCyclesThroughIndeterminate) {
    const uint32_t h = control(button, bs_auto3state | ws_visible, 10, 10, 100, 20, 7);
    // Unchecked, indeterminate, checked, unchecked.
    for (uint32_t expected : {2u, 1u, 0u, 2u}) {
        space(h);
        EXPECT_EQ(send(h, bm_getcheck, 0, 0), expected);
    }
    const uint32_t box = control(button, bs_autocheckbox | ws_visible, 10, 40, 100, 20, 8);
    for (uint32_t expected : {1u, 0u, 1u}) {
        click(box);
        EXPECT_EQ(send(box, bm_getcheck, 0, 0), expected);
    }
    // A plain check box only notifies: the parent checks it.
    const uint32_t plain = control(button, bs_checkbox | ws_visible, 10, 70, 100, 20, 9);
    click(plain);
    EXPECT_EQ(send(plain, bm_getcheck, 0, 0), 0u);
    EXPECT_EQ(posted_commands().back(), (std::pair<uint32_t, uint32_t>{9, 0}));
}

TEST_F(Button, AutomaticRadioButtonsUncheckTheirGroup) {
    // Children run from the top of the list down; each made window goes to
    // the front, so they are made last first: the list is one (WS_GROUP),
    // two, three, four (WS_GROUP).
    const uint32_t four = control(button, bs_autoradiobutton | ws_group | ws_visible, 10, 70, 80, 20, 4);
    const uint32_t three = control(button, bs_autoradiobutton | ws_visible, 10, 50, 80, 20, 3);
    const uint32_t two = control(button, bs_autoradiobutton | ws_visible, 10, 30, 80, 20, 2);
    const uint32_t one = control(button, bs_autoradiobutton | ws_group | ws_visible, 10, 10, 80, 20, 1);
    for (uint32_t h : {one, two, three, four})
        send(h, bm_setcheck, 1, 0);
    click(two);
    EXPECT_EQ(send(one, bm_getcheck, 0, 0), 0u);
    EXPECT_EQ(send(two, bm_getcheck, 0, 0), 1u);
    EXPECT_EQ(send(three, bm_getcheck, 0, 0), 0u);
    // After the next WS_GROUP window: another group.
    EXPECT_EQ(send(four, bm_getcheck, 0, 0), 1u);
    // WS_TABSTOP follows the check.
    EXPECT_FALSE(window(one).style() & ws_tabstop);
    EXPECT_TRUE(window(two).style() & ws_tabstop);
}

TEST_F(Button, RadioWalkStopsAtAnotherKindOfWindow) {
    // One (WS_GROUP), a push button, two, three.
    const uint32_t three = control(button, bs_autoradiobutton | ws_visible, 10, 70, 80, 20, 3);
    const uint32_t two = control(button, bs_autoradiobutton | ws_visible, 10, 50, 80, 20, 2);
    control(button, bs_pushbutton | ws_visible, 10, 30, 80, 20, 9);
    const uint32_t one = control(button, bs_autoradiobutton | ws_group | ws_visible, 10, 10, 80, 20, 1);
    for (uint32_t h : {one, two})
        send(h, bm_setcheck, 1, 0);
    click(three);
    EXPECT_EQ(send(one, bm_getcheck, 0, 0), 1u);
    EXPECT_EQ(send(two, bm_getcheck, 0, 0), 0u);
    EXPECT_EQ(send(three, bm_getcheck, 0, 0), 1u);
}

TEST_F(Button, SetCheckGivesRadioButtonsTheTabStop) {
    const uint32_t h = control(button, bs_autoradiobutton | ws_visible, 10, 10, 80, 20, 1);
    EXPECT_FALSE(window(h).style() & ws_tabstop);
    send(h, bm_setcheck, 1, 0);
    EXPECT_TRUE(window(h).style() & ws_tabstop);
    send(h, bm_setcheck, 0, 0);
    EXPECT_FALSE(window(h).style() & ws_tabstop);
    // wParam 2 is indeterminate, any other value unchecked.
    send(h, bm_setcheck, 2, 0);
    EXPECT_EQ(send(h, bm_getcheck, 0, 0), 2u);
    send(h, bm_setcheck, 7, 0);
    EXPECT_EQ(send(h, bm_getcheck, 0, 0), 0u);
}

TEST_F(Button, PressMoveOutAndReleaseDoesNotClick) {
    const uint32_t h = control(button, bs_pushbutton | ws_visible, 20, 20, 80, 24, 5);
    send(h, wm_lbuttondown, 1, point(10, 10));
    EXPECT_EQ(GetCapture(*process), h);
    EXPECT_EQ(send(h, bm_getstate, 0, 0) & 4, 4u);
    // Drawn pushed: one shadow ring at the corner; raised: white.
    EXPECT_EQ(pixel(20, 20), shadow);
    send(h, wm_mousemove, 1, point(100, 10));
    EXPECT_EQ(send(h, bm_getstate, 0, 0) & 4, 0u);
    EXPECT_EQ(pixel(20, 20), white);
    send(h, wm_mousemove, 1, point(79, 23));
    EXPECT_EQ(send(h, bm_getstate, 0, 0) & 4, 4u);
    send(h, wm_mousemove, 1, point(-1, 10));
    send(h, wm_lbuttonup, 0, point(-1, 10));
    EXPECT_EQ(GetCapture(*process), 0u);
    EXPECT_EQ(send(h, bm_getstate, 0, 0) & 4, 0u);
    EXPECT_TRUE(posted_commands().empty());
    // Mouse messages without the capture change nothing.
    send(h, wm_mousemove, 1, point(10, 10));
    EXPECT_EQ(send(h, bm_getstate, 0, 0) & 4, 0u);
    send(h, wm_lbuttonup, 0, point(10, 10));
    EXPECT_TRUE(posted_commands().empty());
}

TEST_F(Button, ClickIsPostedWhileFocusIsSent) {
    const uint32_t h = control(button, bs_pushbutton | bs_notify | ws_visible, 20, 20, 80, 24, 5);
    send(h, wm_lbuttondown, 1, point(10, 10));
    // BN_SETFOCUS reached the parent during the press.
    EXPECT_EQ(commands(), (std::vector<std::pair<uint32_t, uint32_t>>{{5, 6}}));
    EXPECT_TRUE(posted_commands().empty());
    send(h, wm_lbuttonup, 0, point(10, 10));
    // BN_CLICKED waits in the queue; the focus bit survived the press.
    EXPECT_EQ(commands().size(), 1u);
    EXPECT_EQ(posted_commands(), (std::vector<std::pair<uint32_t, uint32_t>>{{5, 0}}));
    EXPECT_EQ(thread->posted_messages.back().lparam, h);
    EXPECT_EQ(state(h), 4u);
}

TEST_F(Button, StateAnswers) {
    const uint32_t h = control(button, bs_auto3state | ws_visible, 20, 20, 80, 24, 5);
    send(h, wm_setfocus, 0, 0);
    send(h, bm_setstate, 1, 0);
    send(h, bm_setcheck, 2, 0);
    // Focused, pushed, indeterminate.
    EXPECT_EQ(send(h, bm_getstate, 0, 0), 0x0Eu);
    EXPECT_EQ(state(h), 0x2Cu);
    send(h, bm_setstate, 0, 0);
    EXPECT_EQ(send(h, bm_getstate, 0, 0), 0x0Au);
    struct dialog_code_t {
        uint32_t type, code;
    };
    for (const dialog_code_t c : {dialog_code_t{bs_pushbutton, 0x20},
                                  {bs_defpushbutton, 0x10},
                                  {4, 0x40},
                                  {bs_autoradiobutton, 0x40},
                                  {bs_groupbox, 0x100},
                                  {bs_checkbox, 0x2000},
                                  {bs_ownerdraw, 0x2000}}) {
        const uint32_t b = control(button, c.type, 0, 0, 10, 10, 1);
        EXPECT_EQ(send(b, wm_getdlgcode, 0, 0), c.code) << c.type;
    }
    // A group box lets the mouse through; a push button does not.
    EXPECT_EQ(send(control(button, bs_groupbox, 0, 0, 10, 10, 1), wm_nchittest, 0, point(5, 5)), 0xFFFFFFFFu);
    EXPECT_NE(send(control(button, bs_pushbutton, 0, 0, 10, 10, 1), wm_nchittest, 0, point(5, 5)),
              0xFFFFFFFFu);
}

TEST_F(Button, SetStyleRepaintsOnlyOnAChange) {
    const uint32_t h = control(button, bs_pushbutton | ws_visible, 20, 20, 80, 24, 5);
    // The same low word: nothing happens, lParam 1 or not.
    send(h, bm_setstyle, bs_pushbutton, 1);
    EXPECT_EQ(count_of("WM_PAINT", h), 0u);
    // Another low word: stored, the high word kept.
    send(h, bm_setstyle, bs_defpushbutton, 0);
    EXPECT_EQ(window(h).style() & 0xFFFF, bs_defpushbutton);
    EXPECT_TRUE(window(h).style() & ws_visible);
    // The default push button's black ring.
    repaint(h);
    EXPECT_EQ(pixel(20, 20), black);
}

TEST_F(Button, DisabledButtonIgnoresMouseAndSpaceBar) {
    const uint32_t h = control(button, bs_autocheckbox | ws_disabled | ws_visible, 20, 20, 80, 24, 5);
    send(h, wm_lbuttondown, 1, point(10, 10));
    EXPECT_EQ(GetCapture(*process), 0u);
    space(h);
    EXPECT_EQ(send(h, bm_getcheck, 0, 0), 0u);
    EXPECT_TRUE(posted_commands().empty());
    send(h, bm_setcheck, 1, 0);
    EXPECT_EQ(send(h, bm_getcheck, 0, 0), 1u);
    // The disabled bit follows the style.
    EXPECT_EQ(state(h) & 1, 1u);
}

TEST_F(Button, OwnerDrawnButtonAsksTheParent) {
    std::vector<uint32_t> fields;
    parent_answer = [&](const std::vector<uint32_t>& v) -> std::optional<uint32_t> {
        if (v[1] != wm_drawitem) return std::nullopt;
        fields.clear();
        for (uint32_t i = 0; i < 12; ++i)
            fields.push_back(cpu().read_linear32(v[3] + 4 * i));
        fields.push_back(v[2]);
        return 1;
    };
    const uint32_t h = control(button, bs_ownerdraw | ws_visible, 20, 20, 80, 24, 0x33);
    send(h, wm_setfocus, 0, 0);
    send(h, bm_setstate, 1, 0);
    ASSERT_EQ(fields.size(), 13u);
    // ODT_BUTTON, the id, item 0, action 7, state ODS_SELECTED | ODS_FOCUS,
    // the button, a DC, {0, 0, 80, 24}, data 0; wParam the id.
    EXPECT_EQ(fields[0], 4u);
    EXPECT_EQ(fields[1], 0x33u);
    EXPECT_EQ(fields[2], 0u);
    EXPECT_EQ(fields[3], 7u);
    EXPECT_EQ(fields[4], 0x11u);
    EXPECT_EQ(fields[5], h);
    EXPECT_NE(fields[6], 0u);
    EXPECT_EQ((std::vector<uint32_t>(fields.begin() + 7, fields.begin() + 11)),
              (std::vector<uint32_t>{0, 0, 80, 24}));
    EXPECT_EQ(fields[11], 0u);
    EXPECT_EQ(fields[12], 0x33u);
}

TEST_F(Button, UnimplementedMessagesStopTheMachine) {
    const uint32_t h = control(button, bs_pushbutton, 0, 0, 80, 24, 5);
    struct case_t {
        uint32_t message;
        const char* text;
    };
    for (const case_t c : {case_t{0xF5, "bm_CLICK"},
                           {0xF6, "bm_GETIMAGE"},
                           {0xF7, "bm_SETIMAGE"},
                           {0xF8, "bm_SETDONTCLICK"}}) {
        EXPECT_ANY_THROW(__ButtonWndProc(*process, h, c.message, 0, 0));
        EXPECT_EQ(fatal_text(), c.text);
    }
}

TEST_F(Button, ShortLongAreaKeepsNoState) {
    // Six longs: no room for the state dword.
    const uint32_t h = control(button, bs_autocheckbox | ws_visible, 20, 20, 80, 24, 5, 6);
    click(h);
    EXPECT_EQ(send(h, bm_getcheck, 0, 0), 0u);
    EXPECT_EQ(posted_commands().size(), 1u);
}

TEST_F(Button, PushButtonAndCheckBoxPixels) {
    const uint32_t push = control(button, bs_pushbutton | ws_visible, 10, 10, 80, 24, 1);
    const uint32_t box = control(button, bs_autocheckbox | ws_visible, 10, 40, 100, 20, 2);
    send(push, wm_setfocus, 0, 0);
    repaint(box);
    struct probe_t {
        const char* what;
        int32_t x, y;
        uint32_t rgb;
    };
    const probe_t probes[] = {
        // Raised: white over dark shadow, then face over shadow, face inside.
        {"outer top-left", 10, 10, white},
        {"outer bottom", 50, 33, dark_shadow},
        {"outer right", 89, 20, dark_shadow},
        {"inner top-left", 11, 11, face},
        {"inner bottom", 50, 32, shadow},
        {"inner right", 88, 20, shadow},
        // The focus frame inside the face (12, 12)-(88, 32), inset by one:
        // every other pixel from its corner inverted.
        {"focus corner", 13, 13, face ^ 0xFFFFFF},
        {"focus gap", 14, 13, face},
        {"focus next", 15, 13, face ^ 0xFFFFFF},
        {"face", 12, 12, face},
        // The check box: the parent's default LTGRAY_BRUSH behind a glyph
        // whose top is (20 - 16) / 2 = 2: the box at (11, 43) 13 x 13,
        // shadow over white, black over face, a white well.
        {"background", 100, 45, light_grey},
        {"box outer top-left", 11, 43, shadow},
        {"box outer bottom-right", 23, 55, white},
        {"box inner top-left", 12, 44, black},
        {"box inner bottom-right", 22, 54, face},
        {"well", 17, 49, white},
    };
    for (const probe_t& p : probes)
        EXPECT_EQ(pixel(p.x, p.y), p.rgb) << p.what;
    // Checked: a check mark three pixels thick in the well from (14, 48).
    click(box);
    EXPECT_EQ(pixel(14, 48), black);
    EXPECT_EQ(pixel(14, 50), black);
    EXPECT_EQ(pixel(14, 51), white);
    EXPECT_EQ(pixel(19, 47), black);
}

} // namespace
