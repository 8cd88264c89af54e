// The mouse, the cursor and the caret on the window-manager rig: button
// messages with their key flags and key states, mouse_event's absolute
// moves and button flags, the cursor display count, SetCursor, the cursor
// position functions and their host pointer moves, and HideCaret. Expected
// values are worked by hand from the published MK_ and MOUSEEVENTF_ values
// and a 640 x 480 screen.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "i386/i386.h"
#include "tests/windows/user_input_rig.h"
#include "windows/gdi/icon.h"
#include "windows/user/user_input_api.h"
#include "windows/user/user_state.h"

namespace {

using user_test::live_handle_t;
using user_test::ws_popup;
using user_test::ws_visible;
using windows::guest_message_t;

constexpr uint32_t wm_lbuttondown = 0x201;
constexpr uint32_t wm_lbuttonup = 0x202;
constexpr uint32_t wm_rbuttondown = 0x204;
constexpr uint32_t raw = 0x80000000;
constexpr uint32_t move_absolute = 0x8001;
constexpr uint32_t left_down = 2, left_up = 4, right_down = 8, right_up = 0x10, x_down = 0x80;

class UserMouse : public user_test::user_input_rig_t {
protected:
    static constexpr uint32_t scratch = 0x402E00;

    // A shown pop-up covering (100, 50)-(300, 150).
    uint32_t popup() { return make(ws_popup | ws_visible, desktop, 100, 50, 200, 100, {3, 22, 197, 97}, 0); }
    // A shown pop-up covering the screen.
    uint32_t screen_popup() {
        return make(ws_popup | ws_visible, desktop, 0, 0, 640, 480, {0, 0, 640, 480}, 0);
    }
    std::vector<guest_message_t> input() const {
        return {thread->input_messages.begin(), thread->input_messages.end()};
    }
    uint32_t make_icon() {
        windows::handle_table_t& table = machine->handles;
        return table.allocate(std::make_unique<windows::icon_t>(&table, live_handle_t<windows::bitmap_t>(),
                                                                live_handle_t<windows::bitmap_t>(), 0,
                                                                windows::point_t{0, 0}));
    }
    uint8_t& screen_changed() { return machine->handles.screen_bitmap->modified; }
};

// --- Cursor state -----------------------------------------------------------------------

TEST_F(UserMouse, ShowCursorCountsAndRedraws) {
    ASSERT_EQ(process->user_state->cursor_show_count, 0);
    struct step_t {
        uint32_t show;
        int32_t count;
        bool redraw;
    };
    const step_t steps[] = {{0, -1, true}, {1, 0, true},  {1, 1, false},
                            {0, 0, false}, {0, -1, true}, {0, -2, false}};
    for (const step_t& s : steps) {
        screen_changed() = 0;
        EXPECT_EQ(ShowCursor(*process, s.show), uint32_t(s.count));
        EXPECT_EQ(screen_changed() != 0, s.redraw) << s.count;
    }
}

TEST_F(UserMouse, SetCursorKeepsTheHandleAndItsIcon) {
    process->user_state->current_cursor.reset();
    const uint32_t icon = make_icon();
    screen_changed() = 0;
    EXPECT_EQ(SetCursor(*process, icon), 0u);
    EXPECT_EQ(screen_changed(), 1);
    EXPECT_EQ(GetCursor(*process), icon);
    EXPECT_TRUE(process->user_state->current_cursor);
    screen_changed() = 0;
    EXPECT_EQ(SetCursor(*process, icon), icon);
    EXPECT_EQ(screen_changed(), 0);
    // A handle that names no cursor is kept without an image.
    const uint32_t window = popup();
    EXPECT_EQ(SetCursor(*process, window), icon);
    EXPECT_EQ(GetCursor(*process), window);
    EXPECT_FALSE(process->user_state->current_cursor);
    EXPECT_EQ(SetCursor(*process, 0), window);
    EXPECT_EQ(GetCursor(*process), 0u);
}

// --- Position ---------------------------------------------------------------------------

TEST_F(UserMouse, CursorPositionCases) {
    uint32_t result = 0;
    call_from_guest([&] {
        machine->cursor_x = 10;
        machine->cursor_y = 20;
        // (638, 478) leaves everything as it was.
        host->mouse_absolute.x = 0.25f;
        EXPECT_EQ(SetCursorPos(*process, 638, 478), 1u);
        EXPECT_EQ(machine->cursor_x, 10);
        EXPECT_EQ(host->mouse_absolute.x, 0.25f);
        // Unsigned limits: -1 becomes the width itself.
        EXPECT_EQ(SetCursorPos(*process, -1, 10), 1u);
        EXPECT_EQ(machine->cursor_x, 640);
        EXPECT_EQ(machine->cursor_y, 10);
        EXPECT_EQ(host->mouse_absolute.x, 1.0f);
        EXPECT_FLOAT_EQ(host->mouse_absolute.y, 10.0f / 480.0f);
        EXPECT_EQ(SetCursorPos(*process, 320, 1000), 1u);
        EXPECT_EQ(machine->cursor_x, 320);
        EXPECT_EQ(machine->cursor_y, 480);
        EXPECT_EQ(host->mouse_absolute.x, 0.5f);
        EXPECT_EQ(host->mouse_absolute.y, 1.0f);
        // Read, then set back: the host pointer stays where it is.
        EXPECT_EQ(GetCursorPos(*process, scratch), 1u);
        EXPECT_EQ(cpu().read_linear32(scratch), 320u);
        EXPECT_EQ(cpu().read_linear32(scratch + 4), 480u);
        host->mouse_absolute.x = 0.125f;
        EXPECT_EQ(SetCursorPos(*process, 320, 480), 1u);
        EXPECT_EQ(host->mouse_absolute.x, 0.125f);
        // Another process owns the foreground: nothing moves.
        machine->foreground_thread.reset();
        result = SetCursorPos(*process, 5, 5);
        EXPECT_EQ(machine->cursor_x, 320);
        EXPECT_EQ(ClipCursor(*process, scratch), 1u);
        return 0u;
    });
    EXPECT_EQ(result, 0u);
    EXPECT_TRUE(thread->input_messages.empty());
}

// --- Buttons ----------------------------------------------------------------------------

// A press posts the raw button message with MK_LBUTTON and the raw mark,
// and the asynchronous state changes at once while GetKeyState waits for the
// message's removal.
TEST_F(UserMouse, ButtonStateBeforeAndAfterRemoval) {
    // The window answers HTCLIENT and MA_NOACTIVATE.
    const uint32_t procedure = recording_procedure([](const user_test::delivered_t& m) -> uint32_t {
        if (m.name == "WM_NCHITTEST") return 1;
        return m.name == "WM_MOUSEACTIVATE" ? 3 : 0;
    });
    call_from_guest([&] {
        const uint32_t w =
            make(ws_popup | ws_visible, desktop, 100, 50, 200, 100, {0, 0, 200, 100}, procedure);
        machine->post_mouse_input(150, 100, 1);
        const std::vector<guest_message_t> queued = input();
        EXPECT_EQ(queued.size(), 1u);
        if (queued.size() == 1) {
            EXPECT_EQ(queued[0].hwnd, w);
            EXPECT_EQ(queued[0].message, wm_lbuttondown);
            EXPECT_EQ(queued[0].wparam, raw | 1);
            EXPECT_EQ(queued[0].lparam, (100u << 16) | 150u);
        }
        EXPECT_EQ(GetAsyncKeyState(*process, 1), 0xFFFFFF81u);
        EXPECT_EQ(GetKeyState(*process, 1), 0u);
        EXPECT_EQ(peek(0, wm_lbuttondown, wm_lbuttondown, 1), wm_lbuttondown);
        EXPECT_EQ(GetKeyState(*process, 1), 0xFFFFFF81u);
        return 0u;
    });
}

// mouse_event's flags, each from a released mouse at (150, 100) over a
// window covering the screen: the messages posted and the buttons and
// position left.
TEST_F(UserMouse, MouseEventCases) {
    struct case_t {
        const char* name;
        uint32_t flags;
        int32_t dx, dy;
        std::vector<uint32_t> messages;
        uint32_t buttons;
        int32_t x, y;
    };
    const case_t cases[] = {
        {"absolute centre", move_absolute, 32768, 32768, {}, 0, 320, 240},
        {"absolute corner", move_absolute, 65535, 65535, {}, 0, 639, 479},
        {"relative ignored", 1, 50, 50, {}, 0, 150, 100},
        {"absolute without move", 0x8000, 0, 0, {}, 0, 150, 100},
        {"left down and up", left_down | left_up, 0, 0, {}, 0, 150, 100},
        {"left down", left_down, 0, 0, {wm_lbuttondown}, 1, 150, 100},
        {"right down and up", right_down | right_up, 0, 0, {}, 0, 150, 100},
        {"right down", right_down, 0, 0, {wm_rbuttondown}, 2, 150, 100},
        {"extra button", x_down, 0, 0, {}, 8, 150, 100},
        {"move and press", move_absolute | left_down, 16384, 16384, {wm_lbuttondown}, 1, 160, 120},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> messages;
        call_from_guest([&] {
            screen_popup();
            machine->cursor_x = 150;
            machine->cursor_y = 100;
            machine->mouse_buttons = 0;
            process->user_state->async_key_state.fill(0);
            thread->input_messages.clear();
            EXPECT_EQ(mouse_event(*process, c.flags, c.dx, c.dy, 0, 0), 0u);
            for (const guest_message_t& m : input())
                messages.push_back(m.message);
            thread->input_messages.clear();
            return 0u;
        });
        EXPECT_EQ(messages, c.messages);
        EXPECT_EQ(machine->mouse_buttons, c.buttons);
        EXPECT_EQ(machine->cursor_x, c.x);
        EXPECT_EQ(machine->cursor_y, c.y);
    }
    // An absolute move takes the host pointer along.
    EXPECT_FLOAT_EQ(host->mouse_absolute.x, 16384.0f / 65535.0f);
    // A release after a press posts the up message.
    std::vector<uint32_t> messages;
    call_from_guest([&] {
        popup();
        machine->cursor_x = 150;
        machine->cursor_y = 100;
        machine->mouse_buttons = 0;
        process->user_state->async_key_state.fill(0);
        thread->input_messages.clear();
        mouse_event(*process, left_down, 0, 0, 0, 0);
        mouse_event(*process, left_up, 0, 0, 0, 0);
        for (const guest_message_t& m : input())
            messages.push_back(m.message);
        return 0u;
    });
    EXPECT_EQ(messages, (std::vector<uint32_t>{wm_lbuttondown, wm_lbuttonup}));
    EXPECT_EQ(process->user_state->async_key_state[1], 0x01);
}

// --- The caret --------------------------------------------------------------------------

TEST_F(UserMouse, HideCaretChecksItsWindow) {
    uint32_t window = 0;
    call_from_guest([&] {
        window = popup();
        EXPECT_EQ(HideCaret(*process, window), 1u);
        EXPECT_EQ(HideCaret(*process, 0), 0u);
        EXPECT_EQ(last_error(), 1400u);
        process->set_last_error(0);
        EXPECT_EQ(HideCaret(*process, 0xC0FFEE), 0u);
        EXPECT_EQ(last_error(), 1400u);
        return 0u;
    });
}

} // namespace
