// The least of showing and placing windows that creation and destruction
// need: ShowWindow sets the style bits of its command, SetWindowPos shows,
// hides, reorders, moves and sizes. Neither sends the position messages,
// calls hooks, activates or repaints yet; window creation shows a window
// made with WS_VISIBLE through ShowWindow, DestroyWindow hides through it.
#include <iterator>

#include "windows/core/process.h"
#include "windows/user/window.h"

namespace windows {

namespace {

constexpr uint32_t ws_child = 0x40000000;
constexpr uint32_t ws_minimize = 0x20000000;
constexpr uint32_t ws_visible = 0x10000000;
constexpr uint32_t ws_maximize = 0x01000000;

constexpr uint32_t swp_nosize = 0x0001;
constexpr uint32_t swp_nomove = 0x0002;
constexpr uint32_t swp_nozorder = 0x0004;
constexpr uint32_t swp_noactivate = 0x0010;
constexpr uint32_t swp_showwindow = 0x0040;
constexpr uint32_t swp_hidewindow = 0x0080;

constexpr uint32_t error_invalid_show_command = 1449;

// What each show command does to the style, and whether it activates.
struct show_rule_t {
    uint32_t clear;
    uint32_t set;
    bool activates;
};

constexpr show_rule_t show_rules[] = {
    {ws_visible, 0, false},                                // SW_HIDE
    {ws_minimize | ws_maximize, ws_visible, true},         // SW_SHOWNORMAL
    {ws_maximize, ws_minimize | ws_visible, true},         // SW_SHOWMINIMIZED
    {ws_minimize, ws_maximize | ws_visible, true},         // SW_SHOWMAXIMIZED
    {ws_minimize | ws_maximize, ws_visible, false},        // SW_SHOWNOACTIVATE
    {0, ws_visible, true},                                 // SW_SHOW
    {ws_visible | ws_maximize, ws_minimize, false},        // SW_MINIMIZE
    {ws_maximize, ws_minimize | ws_visible, false},        // SW_SHOWMINNOACTIVE
    {0, ws_visible, false},                                // SW_SHOWNA
    {ws_minimize | ws_maximize, ws_visible, true},         // SW_RESTORE
    {ws_minimize | ws_maximize, ws_visible, true},         // SW_SHOWDEFAULT
    {ws_visible | ws_maximize, ws_minimize, false},        // SW_FORCEMINIMIZE
};

// A hidden window holds no capture, focus or activation in its thread.
void let_go_of(wnd_t& window) {
    thread_t* thread = window.thread.get();
    if (!thread) return;
    if (thread->capture_window.get() == &window) thread->capture_window.reset();
    if (thread->focus_window.get() == &window) thread->focus_window.reset();
    if (thread->active_window.get() == &window) thread->active_window.reset();
}

} // namespace

uint32_t windows_process_t::ShowWindow(live_handle_t<wnd_t> window, uint32_t command) {
    const uint32_t old_style = window->style();
    const uint32_t was_visible = (old_style & ws_visible) ? 1 : 0;
    if (command >= std::size(show_rules)) {
        set_last_error(error_invalid_show_command);
        return was_visible;
    }
    const show_rule_t& rule = show_rules[command];
    const uint32_t style = (old_style & ~rule.clear) | rule.set;
    // Without a change of visibility nothing changes, not even the
    // minimised and maximised bits.
    if (((style ^ old_style) & ws_visible) == 0) return was_visible;
    window->set_long(window_long::style, style);
    window->invalidate_visible_region(true);
    if (!(style & ws_visible)) {
        let_go_of(*window);
    } else if (rule.activates && !(style & ws_child)) {
        // Activation brings a top-level window to the front.
        window->set_z_order(insert_after::top);
    }
    return was_visible;
}

uint32_t windows_process_t::show_window_by_handle(uint32_t window, uint32_t command) {
    live_handle_t<wnd_t> target = find_window(window);
    if (!target) return 0;
    return ShowWindow(std::move(target), command);
}

uint32_t windows_process_t::SetWindowPos(uint32_t window, uint32_t insert_after_value, int32_t x, int32_t y,
                                         int32_t width, int32_t height, uint32_t flags) {
    live_handle_t<wnd_t> target = find_window(window);
    if (!target) return 0;
    const wnd_t* active = current_thread ? current_thread->active_window.get() : nullptr;
    const bool is_active = target.get() == active;
    uint32_t previous = 0;
    if (live_handle_t<wnd_t> above = target->previous_sibling()) previous = above.handle;

    // An activating move puts the window in front whatever was asked.
    int32_t after = int32_t(insert_after_value);
    if (!(flags & (swp_nozorder | swp_noactivate)) &&
        (after == insert_after::topmost || after == insert_after::notopmost || is_active))
        after = insert_after::top;
    if (!(flags & swp_noactivate) && !is_active) after = insert_after::top;
    uint32_t resolved = target->resolve_insert_after(after);

    const bool resize = !(flags & swp_nosize) && (width != target->width || height != target->height);
    const bool move = !(flags & swp_nomove) && (x != target->x || y != target->y);
    const bool reorder = !(flags & swp_nozorder) && resolved != previous;
    const bool visible = target->is_visible();
    const bool show = (flags & swp_showwindow) && !visible;
    const bool hide = (flags & swp_hidewindow) && visible;
    if (!(flags & swp_noactivate) && !target->is_child() && !is_active) resolved = 0;

    if (show || hide) {
        target->set_long(window_long::style, show ? target->style() | ws_visible : target->style() & ~ws_visible);
        target->invalidate_visible_region(true);
        if (hide) let_go_of(*target);
    }
    if (reorder) target->set_z_order(int32_t(resolved));
    if (resize) {
        target->client.right = wrapping_add(target->client.right, wrapping_sub(width, target->width));
        target->client.bottom = wrapping_add(target->client.bottom, wrapping_sub(height, target->height));
        target->width = width;
        target->height = height;
        target->invalidate_visible_region(false);
    }
    if (move) {
        target->x = x;
        target->y = y;
        target->invalidate_visible_region(false);
    }
    return 1;
}

} // namespace windows
