// The default procedure's non-client area: the client rectangle a frame
// leaves (WM_NCCALCSIZE), the frame's painting (WM_NCPAINT, WM_NCACTIVATE),
// its hit test, and the caption buttons pressed, tracked and released with
// the mouse captured.
//
// A caption button behaves like a push button: it goes down on the press,
// pops up while the mouse is off it and down again when it comes back, and
// only a release over it posts its system command. The press captures the
// mouse, so the moves and the release reach this window as client messages
// wherever the mouse is; their points are turned back into window
// coordinates to be compared with the part's rectangle as last painted.
#include <cstdint>
#include <optional>

#include "windows/core/dispatcher.h"
#include "windows/core/process.h"
#include "windows/core/win_constants/gdi.h"
#include "windows/core/win_constants/messages.h"
#include "windows/core/win_constants/styles.h"
#include "windows/gdi/dc.h"
#include "windows/gdi/guest_rect.h"
#include "windows/user/default_procedure.h"
#include "windows/user/frame.h"
#include "windows/user/user_api.h"
#include "windows/user/user_ui_api.h"
#include "windows/user/window.h"

namespace windows {

namespace {

constexpr int32_t scroll_bar_width = 16;

point_t point_of(uint32_t lparam) {
    return {int16_t(lparam & 0xFFFF), int16_t(lparam >> 16)};
}

uint32_t pack_point(int64_t x, int64_t y) {
    return uint32_t(y) << 16 | (uint32_t(x) & 0xFFFF);
}

uint32_t calc_size(windows_process_t& process, const wnd_t& w, uint32_t wparam, uint32_t lparam) {
    // The rectangles of the other form (the window's old and new places)
    // are not kept by this window manager.
    if (wparam != 0) fatal_report(process.machine, "WM_NCCALCSIZE called with wparam != 0");
    rect_t insets{0, 0, 0, 0};
    w.adjust_window_rect(insets);
    rect_t r = read_guest_rect(*process.cpu, lparam);
    const uint32_t style = w.style();
    r.left = wrapping_sub(r.left, insets.left);
    r.top = wrapping_sub(r.top, insets.top);
    r.right = wrapping_sub(r.right, insets.right);
    if (style & ws_vscroll) r.right = wrapping_sub(r.right, scroll_bar_width);
    r.bottom = wrapping_sub(r.bottom, insets.bottom);
    if (style & ws_hscroll) r.bottom = wrapping_sub(r.bottom, scroll_bar_width);
    write_guest_rect(*process.cpu, lparam, r);
    return 0;
}

void paint_frame(windows_process_t& process, const live_handle_t<wnd_t>& w, uint32_t region) {
    const uint32_t hdc = GetDCEx(process, w.handle, region, dcx_window_cache_intersectrgn);
    if (!hdc) return;
    draw_window_frame(process, w, live_handle_t<dc_t>(process.handles, hdc));
    ReleaseDC(process, w.handle, hdc);
}

// The frame part a non-client press selects (0: none).
uint32_t part_of_hit(uint32_t hit_code) {
    switch (hit_code) {
    case htcaption: return frame_part::caption;
    case htmenu: return frame_part::menu_bar;
    case htminbutton: return frame_part::minimize;
    case htmaxbutton: return frame_part::maximize;
    case htclose: return frame_part::close;
    default: return 0;
    }
}

// The system command a released part posts (0: none).
uint32_t command_of_part(uint32_t part) {
    switch (part) {
    case frame_part::minimize: return sc_minimize;
    case frame_part::maximize: return sc_maximize;
    case frame_part::close: return sc_close;
    default: return 0;
    }
}

void press(windows_process_t& process, const live_handle_t<wnd_t>& w, uint32_t hit_code, uint32_t lparam) {
    if (hit_code == hthscroll || hit_code == htvscroll) {
        // The built-in scroll bars are windows of their own: they take the
        // press as a click of their client area.
        const live_handle_t<wnd_t> bar =
            hit_code == hthscroll ? w->horizontal_scroll_bar : w->vertical_scroll_bar;
        if (!bar) return;
        const point_t p = point_of(lparam);
        const point_t o = bar->client_origin();
        SendMessageA(process, bar.handle, wm_lbuttondown, 0,
                     pack_point(int64_t(p.x) - o.x, int64_t(p.y) - o.y));
        return;
    }
    const uint32_t part = part_of_hit(hit_code);
    if (!part) return;
    SetCapture(process, w.handle);
    w->pressed_frame_part = uint8_t(part);
    w->frame_parts[part].flags |= frame_part::pressed;
    SendMessageA(process, w.handle, wm_ncpaint, 1, 0);
    if (part == frame_part::menu_bar) SendMessageA(process, w.handle, wm_syscommand, sc_mousemenu, lparam);
}

void track(windows_process_t& process, const live_handle_t<wnd_t>& w, uint32_t message, uint32_t lparam) {
    const uint32_t part = w->pressed_frame_part;
    if (part == 0 || part >= w->frame_parts.size()) {
        if (w->hot_menu_item != -1) {
            w->hot_menu_item = -1;
            SendMessageA(process, w.handle, wm_ncpaint, 1, 0);
        }
        return;
    }
    // Client coordinates to window coordinates, in 64 bits: the point and
    // the client rectangle are guest values.
    const point_t p = point_of(lparam);
    const int64_t x = int64_t(p.x) + w->client.left;
    const int64_t y = int64_t(p.y) + w->client.top;
    const rect_t& r = w->frame_parts[part].rect;
    bool inside = x >= r.left && x < r.right && y >= r.top && y < r.bottom;
    if (message == wm_lbuttonup) {
        ReleaseCapture(process);
        if (inside)
            if (const uint32_t command = command_of_part(part))
                PostMessageA(process, w.handle, wm_syscommand, command, lparam);
        w->pressed_frame_part = 0;
        inside = false;
    }
    uint32_t& flags = w->frame_parts[part].flags;
    if (((flags & frame_part::pressed) != 0) != inside) {
        flags ^= frame_part::pressed;
        SendMessageA(process, w.handle, wm_ncpaint, 1, 0);
    }
}

} // namespace

std::optional<uint32_t> default_nonclient_message(windows_process_t& process, const live_handle_t<wnd_t>& w,
                                                  uint32_t message, uint32_t wparam, uint32_t lparam) {
    switch (message) {
    case wm_nccalcsize: return calc_size(process, *w, wparam, lparam);
    case wm_nchittest: return nonclient_hit_test(process, point_of(lparam), w);
    case wm_ncpaint: paint_frame(process, w, wparam); return 0;
    case wm_ncactivate:
        // The look follows the foreground thread's active window, whatever
        // wParam says, so a repaint is all this needs.
        if (w->has_caption() && window_shown(*w)) paint_frame(process, w, 1);
        return 1;
    case wm_ncmousemove:
        // The menu bar lights the item under the pointer.
        if (w->menu) menu_bar_item_from_point(process, w.handle, point_of(lparam));
        return 0;
    case wm_nclbuttondown:
    case wm_nclbuttondblclk: press(process, w, wparam, lparam); return 0;
    case wm_mousemove:
    case wm_lbuttonup: track(process, w, message, lparam); return 0;
    default: return std::nullopt;
    }
}

} // namespace windows
