// The least of what the menu bar needs from capture and the default window
// procedure until their full forms exist: ReleaseCapture, and a default
// procedure that gives a window with a menu bar its frame (client area,
// painting, hit test) and turns a press on the bar into SC_MOUSEMENU and
// the menu loop. Every other message, and every message to a window
// without a menu, goes on to the least default procedure.
#include "i386/i386.h"
#include "windows/core/process.h"
#include "windows/gdi/dc.h"
#include "windows/user/frame.h"
#include "windows/user/window.h"

namespace windows {

namespace {

constexpr uint32_t wm_nccalcsize = 0x83;
constexpr uint32_t wm_nchittest = 0x84;
constexpr uint32_t wm_ncpaint = 0x85;
constexpr uint32_t wm_ncmousemove = 0xA0;
constexpr uint32_t wm_nclbuttondown = 0xA1;
constexpr uint32_t wm_syscommand = 0x112;
constexpr uint32_t sc_mousemenu = 0xF090;

point_t lparam_point(uint32_t lparam) {
    return {int32_t(int16_t(lparam & 0xFFFF)), int32_t(int16_t(lparam >> 16))};
}

} // namespace

uint32_t windows_process_t::ReleaseCapture() {
    if (current_thread) current_thread->capture_window.reset();
    return 1;
}

uint32_t windows_process_t::menu_default_procedure(uint32_t window, uint32_t message, uint32_t wparam,
                                                   uint32_t lparam) {
    live_handle_t<wnd_t> w = find_window(window);
    // Windows without a menu bar keep the least procedure's answers (the
    // whole window is their client area) until the full one exists.
    if (!w || !w->menu) {
        if (message == wm_syscommand && (wparam & 0xFFF0) == sc_mousemenu) track_menu(window);
        return DefWindowProcA(window, message, wparam, lparam);
    }
    switch (message) {
    case wm_nccalcsize: {
        if (wparam != 0) break;
        // The frame's own widths: what adjust_window_rect adds to nothing.
        rect_t frame{0, 0, 0, 0};
        w->adjust_window_rect(frame);
        int32_t r[4];
        for (uint32_t i = 0; i < 4; ++i)
            r[i] = int32_t(cpu->read_linear32(lparam + 4 * i));
        const int32_t out[4] = {wrapping_sub(r[0], frame.left), wrapping_sub(r[1], frame.top),
                                wrapping_sub(r[2], frame.right), wrapping_sub(r[3], frame.bottom)};
        for (uint32_t i = 0; i < 4; ++i)
            cpu->write_linear32(lparam + 4 * i, uint32_t(out[i]));
        return 0;
    }
    case wm_nchittest: return nonclient_hit_test(lparam_point(lparam), w);
    case wm_ncpaint: {
        live_handle_t<dc_t> dc = make_window_frame_dc(w);
        const uint32_t handle = dc.handle;
        draw_window_frame(w, std::move(dc));
        if (handle) handles->close(handle);
        return 0;
    }
    case wm_ncmousemove:
        if (w->menu) menu_bar_item_from_point(window, lparam_point(lparam));
        return 0;
    case wm_nclbuttondown:
        if (wparam == hit::menu) SendMessageA(window, wm_syscommand, sc_mousemenu, lparam);
        return 0;
    case wm_syscommand:
        if ((wparam & 0xFFF0) == sc_mousemenu) track_menu(window);
        return 0;
    default: break;
    }
    return DefWindowProcA(window, message, wparam, lparam);
}

} // namespace windows
