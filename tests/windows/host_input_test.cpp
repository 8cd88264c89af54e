// Host keys and mouse reaching a desktop made by hand: the key messages and
// their lParam bits, the key states, DirectInput key records, the mouse's
// clamping and button messages, and the window under a point. Expected
// values from the keyboard's documented message layout, worked by hand.
#include <gtest/gtest.h>

#include "tests/windows/desktop_rig.h"
#include "windows/core/machine.h"
#include "windows/directx/directx_state.h"
#include "windows/user/user_state.h"

namespace desktop_test {
namespace {

constexpr uint16_t press = 0x100;

class HostInput : public desktop_rig_t {
protected:
    // The input messages queued so far, taken from the thread.
    std::vector<windows::guest_message_t> take() {
        std::vector<windows::guest_message_t> out(thread->input_messages.begin(), thread->input_messages.end());
        thread->input_messages.clear();
        return out;
    }
    void key(uint16_t event) {
        machine->queue_host_key(uint8_t(event & 0xFF), (event & press) != 0);
        machine->vsync(true);
    }
};

TEST_F(HostInput, RightControl) {
    key(press | 0x9D);
    const auto messages = take();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].hwnd, game);
    EXPECT_EQ(messages[0].message, 0x100u);
    EXPECT_EQ(messages[0].wparam, 0x11u);
    // Count 1, scan 1Dh, extended (bit 24).
    EXPECT_EQ(messages[0].lparam, 0x011D0001u);
    EXPECT_EQ(process->user_state->modifier_keys, 0x08);
    EXPECT_EQ(process->user_state->async_key_state[0x11] & 0x80, 0x80);
    EXPECT_EQ(process->user_state->async_key_state[0xA3] & 0x80, 0x80);
    EXPECT_EQ(process->user_state->async_key_state[0xA2], 0);
    EXPECT_EQ(thread->priority_increment, 2);
    key(0x9D);
    const auto up = take();
    ASSERT_EQ(up.size(), 1u);
    EXPECT_EQ(up[0].message, 0x101u);
    EXPECT_EQ(up[0].lparam, 0xC11D0001u);
    EXPECT_EQ(process->user_state->async_key_state[0x11] & 0x80, 0);
    EXPECT_EQ(process->user_state->modifier_keys, 0);
}

TEST_F(HostInput, AltAndF) {
    key(press | 0x38);
    key(press | 0x21);
    key(0x21);
    key(0x38);
    const auto m = take();
    ASSERT_EQ(m.size(), 4u);
    // Alt down: already a system key, bit 29 from its own flag.
    EXPECT_EQ(m[0].message, 0x104u);
    EXPECT_EQ(m[0].wparam, 0x12u);
    EXPECT_EQ(m[0].lparam, 0x20380001u);
    EXPECT_EQ(m[1].message, 0x104u);
    EXPECT_EQ(m[1].wparam, 0x46u);
    EXPECT_EQ(m[1].lparam, 0x20210001u);
    EXPECT_EQ(m[2].message, 0x105u);
    EXPECT_EQ(m[2].lparam, 0xE0210001u);
    // Alt released: a system key-up with bit 29 clear.
    EXPECT_EQ(m[3].message, 0x105u);
    EXPECT_EQ(m[3].wparam, 0x12u);
    EXPECT_EQ(m[3].lparam, 0xC0380001u);
}

TEST_F(HostInput, RepeatsCountUpWithThePreviousStateBit) {
    key(press | 0x1E);
    key(press | 0x1E);
    key(press | 0x1E);
    const auto m = take();
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[0].lparam, 0x001E0001u);
    EXPECT_EQ(m[1].lparam, 0x401E0002u);
    EXPECT_EQ(m[2].lparam, 0x401E0003u);
    EXPECT_EQ(m[2].wparam, 0x41u);
    // One press toggled the key once; one DirectInput record.
    EXPECT_EQ(process->user_state->async_key_state[0x41], 0x81);
    EXPECT_EQ(links->records, std::vector<std::string>{"1E:80"});
    key(0x1E);
    EXPECT_EQ(links->records, (std::vector<std::string>{"1E:80", "1E:00"}));
    EXPECT_EQ(take()[0].lparam, 0xC01E0001u);
}

TEST_F(HostInput, KeyUpGoesWhereTheKeyDownWent) {
    const uint32_t other = make(ws_popup | ws_visible, desktop, 0, 0, 10, 10, {0, 0, 10, 10});
    key(press | 0x1E);
    thread->focus_window = live_handle_t<wnd_t>(&machine->handles, other);
    key(0x1E);
    const auto m = take();
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].hwnd, game);
    EXPECT_EQ(m[1].hwnd, game);
    EXPECT_EQ(m[1].message, 0x101u);
}

TEST_F(HostInput, DisabledFocusWindowGetsOnlyTheKeyUp) {
    window(game).set_long(windows::window_long::style, ws_popup | ws_visible | ws_disabled);
    key(press | 0x1E);
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(process->user_state->async_key_state[0x41] & 0x80, 0x80);
    key(0x1E);
    const auto m = take();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].message, 0x101u);
}

// Without a focus window the active window gets the key as WM_SYSKEYDOWN
// and WM_SYSKEYUP (104h, 105h), the context bit 29 clear.
TEST_F(HostInput, NoFocusGivesTheActiveWindowSystemKeys) {
    thread->focus_window.reset();
    key(press | 0x1E);
    auto m = take();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].hwnd, game);
    EXPECT_EQ(m[0].message, 0x104u);
    EXPECT_EQ(m[0].lparam, 0x001E0001u);
    EXPECT_EQ(process->directx_state->directinput_keys[0x1E], 0x80);
    key(0x1E);
    m = take();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].hwnd, game);
    EXPECT_EQ(m[0].message, 0x105u);
    EXPECT_EQ(m[0].lparam, 0xC01E0001u);
}

TEST_F(HostInput, NoFocusNorActiveWindowKeepsTheStateOnly) {
    thread->focus_window.reset();
    thread->active_window.reset();
    key(press | 0x1E);
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(process->directx_state->directinput_keys[0x1E], 0x80);
    key(0x1E);
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(process->directx_state->directinput_keys[0x1E], 0);
}

TEST_F(HostInput, MouseClampsAndPostsButtons) {
    host->mouse_absolute = {};
    host->mouse_absolute.x = 1.0f;
    host->mouse_absolute.y = 1.0f;
    host->mouse_absolute.buttons = 1;
    machine->vsync(true);
    EXPECT_EQ(machine->cursor_x, 639);
    EXPECT_EQ(machine->cursor_y, 479);
    EXPECT_EQ(thread->mouse_moved, 1);
    auto m = take();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].message, 0x201u);
    EXPECT_EQ(m[0].x, 639);
    EXPECT_EQ(process->user_state->async_key_state[1] & 0x80, 0x80);
    // Right down and left up at once: left first.
    host->mouse_absolute.buttons = 2;
    machine->vsync(true);
    m = take();
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].message, 0x202u);
    EXPECT_EQ(m[1].message, 0x204u);
}

TEST_F(HostInput, RelativeDirectInputMouseKeepsTheCursor) {
    links->relative = true;
    machine->cursor_x = 100;
    machine->cursor_y = 100;
    host->mouse_relative.x = 0.25f;
    host->mouse_relative.buttons = 4;
    machine->vsync(true);
    EXPECT_EQ(machine->cursor_x, 100);
    const auto m = take();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].message, 0x207u);
}

TEST_F(HostInput, WindowFromPoint) {
    // A dialog at (100, 100) whose client area starts at (3, 22), with a
    // disabled child and a hidden child over an enabled one.
    const uint32_t dialog = make(ws_popup | ws_visible | ws_caption, desktop, 100, 100, 200, 150, {3, 22, 197, 147});
    const uint32_t lower = make(ws_child | ws_visible, dialog, 50, 0, 40, 40, {0, 0, 40, 40});
    const uint32_t hidden = make(ws_child, dialog, 50, 0, 40, 40, {0, 0, 40, 40});
    const uint32_t disabled = make(ws_child | ws_visible | ws_disabled, dialog, 0, 0, 40, 40, {0, 0, 40, 40});
    (void)hidden;
    auto at = [&](int32_t x, int32_t y) { return machine->window_from_point(x, y).handle; };
    EXPECT_EQ(at(110, 130), dialog);     // over the disabled child
    EXPECT_EQ(at(103 + 60, 122 + 10), lower); // under the hidden child
    EXPECT_EQ(at(103 + 150, 122 + 100), dialog);
    EXPECT_EQ(at(5, 5), game);
    // A disabled top-level window answers for itself.
    window(dialog).set_long(windows::window_long::style, ws_popup | ws_visible | ws_disabled);
    EXPECT_EQ(at(110, 130), dialog);
    // From a start window: the search goes on after it.
    window(dialog).set_long(windows::window_long::style, ws_popup | ws_visible);
    EXPECT_EQ(machine->window_from_point(103 + 60, 122 + 10, live_handle_t<wnd_t>(&machine->handles, lower)).handle,
              dialog);
    (void)disabled;
}

TEST_F(HostInput, WindowFromPointWithAHiddenParentEnds) {
    const uint32_t hidden_parent = make(ws_popup, desktop, 0, 0, 100, 100, {0, 0, 100, 100});
    const uint32_t child = make(ws_child | ws_visible, hidden_parent, 0, 0, 10, 10, {0, 0, 10, 10});
    const auto result = machine->window_from_point(50, 50, live_handle_t<wnd_t>(&machine->handles, child));
    EXPECT_FALSE(result);
}

TEST_F(HostInput, InvalidateClientArea) {
    wnd_t& w = window(game);
    w.client = {0, 0, 0, 10};
    EXPECT_TRUE(windows::invalidate_client_area(*process, live_handle_t<wnd_t>(&machine->handles, game), false));
    EXPECT_TRUE(w.update_region.empty());
    w.client = {0, 0, 20, 10};
    w.erase_pending = 0;
    EXPECT_TRUE(windows::invalidate_client_area(*process, live_handle_t<wnd_t>(&machine->handles, game), true));
    EXPECT_FALSE(w.update_region.empty());
    EXPECT_EQ(w.erase_pending, 1);
}

} // namespace
} // namespace desktop_test
