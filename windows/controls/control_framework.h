// What the built-in controls share: their per-window data, the client
// rectangle and border of their non-client frame, the paint frame, the
// background brush asked of the parent, the title drawn in the window's
// font, and the fixed colours they paint with.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "qel/string.h"
#include "windows/core/handles.h"
#include "windows/core/win_constants/controls.h"
#include "windows/gdi/gdi_types.h"
#include "windows/user/window.h"

namespace windows {

class windows_process_t;
class dc_t;
class brush_t;
class font_t;

namespace control_colour {
inline constexpr uint32_t face = 0xFFD4D0C8;
inline constexpr uint32_t shadow = 0xFF808080;
inline constexpr uint32_t dark_shadow = 0xFF404040;
inline constexpr uint32_t highlight = 0xFFFFFFFF;
inline constexpr uint32_t black = 0xFF000000;
} // namespace control_colour

// The window's data when it is a T (made by T's procedure on WM_NCCREATE),
// else null: a guest may pass any window to any procedure (CallWindowProc,
// subclassing), or keep WM_NCCREATE from reaching it, and a procedure must
// then neither read nor write another class's fields.
template <class T>
T* control_data(wnd_t& window) {
    return dynamic_cast<T*>(window.extra.get());
}

// Makes a T in the window's slot, deleting whatever it held.
template <class T>
T& make_control_data(wnd_t& window) {
    std::unique_ptr<wnd_t::extra_t> made = std::make_unique<T>();
    T& data = static_cast<T&>(*made);
    window.set_extra(made);
    return data;
}

// {0, 0, client width, client height}.
rect_t client_box(const wnd_t& window);

// A window rectangle shrunk to the control's client rectangle by its style:
// 3 on every side for WS_DLGFRAME or WS_THICKFRAME, 2 more for WS_BORDER,
// 16 off the right for WS_VSCROLL and off the bottom for WS_HSCROLL.
rect_t control_client_rect(uint32_t style, rect_t r);

// Repaints the whole client area at once (WM_PAINT sent before returning).
void invalidate_and_paint_client(windows_process_t& process, const live_handle_t<wnd_t>& window);

// Draws the border that control_client_rect takes away, from the outside in
// over `r`, which ends as the rectangle inside the rings; then repaints the
// window's scroll bars.
void draw_control_border(windows_process_t& process, const live_handle_t<wnd_t>& window, dc_t& dc, rect_t& r);

// The control's title in `r` with the DrawText flags, in the window's
// WM_SETFONT font when it names one (the DC's otherwise), embossed when the
// window is disabled, access keys hidden as its keyboard cues ask. `out`
// gets the text's rectangle; nothing is drawn for an empty title (`out`
// then is `r` with no height).
void draw_window_title_text(windows_process_t& process, dc_t& dc, const wnd_t& window, const rect_t& r,
                            uint32_t flags, rect_t& out);

// The font the control lays itself out with: its WM_SETFONT font when that
// names one, else the stock SYSTEM_FONT (empty when the stock list lacks it).
live_handle_t<font_t> control_font(windows_process_t& process, const wnd_t& window);

// The background brush: WM_CTLCOLOR* `message` sent to `target` (wParam the
// DC, lParam the control); an answer that is no brush is replaced by what
// DefWindowProcA answers for `target`, and that by the stock LTGRAY_BRUSH.
live_handle_t<brush_t> control_brush(windows_process_t& process, uint32_t target, uint32_t message,
                                     uint32_t dc, uint32_t control);

// WM_COMMAND to the parent: the identifier in the low word, `code` in the
// high word, the control's handle in lParam; sent, or posted with `post`.
void notify_parent(windows_process_t& process, const wnd_t& window, uint32_t code, bool post = false);

// The paint frame: a zeroed PAINTSTRUCT on the guest stack, BeginPaint, the
// body with the DC when it is a DC whose clip region is not empty, EndPaint.
template <class Body>
void paint_control(windows_process_t& process, uint32_t window, Body&& body);

// WM_NCCALCSIZE of the controls with a frame of their own: the RECT at
// `rect` shrunk by the style and by `extra` more on every side. wParam not
// 0 stops the machine.
uint32_t control_nccalcsize(windows_process_t& process, const wnd_t& window, uint32_t wparam, uint32_t rect,
                            int32_t extra);

// Sends the window's built-in vertical bar, when it has one, SBM_SETSCROLLINFO
// (redraw) with range 0 to `max` and `page`, from a SCROLLINFO made on the
// guest stack: the bar may call guest code and read the block there.
void send_vertical_bar_info(windows_process_t& process, const wnd_t& window, uint32_t mask, int32_t max,
                            int32_t page);

// A message a control knows but does not serve, and the text the machine
// stops with when a guest sends it: a program that needs one is seen at once.
struct unserved_message_t {
    uint32_t message;
    const char* text;
};

// When `message` is in `table`, stops the machine with `format` given the
// entry's text, wParam and lParam ("%s" prints the text alone) and answers
// true; the caller then answers the guest as the control fails. False for a
// message the table does not name.
bool stop_on_unserved(windows_process_t& process, std::span<const unserved_message_t> table, uint32_t message,
                      uint32_t wparam, uint32_t lparam, const char* format = "%s");

namespace detail {
struct paint_block_t;
// BeginPaint's DC when drawing may happen, else null; EndPaint follows the
// body through paint_frame_t.
struct paint_frame_t {
    paint_frame_t(windows_process_t& process, uint32_t window);
    ~paint_frame_t();
    paint_frame_t(const paint_frame_t&) = delete;
    paint_frame_t& operator=(const paint_frame_t&) = delete;
    windows_process_t& process;
    uint32_t window;
    uint32_t address = 0;
    std::unique_ptr<paint_block_t> block;
    dc_t* dc = nullptr;
    uint32_t dc_handle = 0;
};
} // namespace detail

template <class Body>
void paint_control(windows_process_t& process, uint32_t window, Body&& body) {
    detail::paint_frame_t frame(process, window);
    if (frame.dc) body(*frame.dc, frame.dc_handle);
}

} // namespace windows
