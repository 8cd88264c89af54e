// The default window procedure (DefWindowProcA and DefWindowProcW) and the
// desktop window's procedure.
//
// Every window gets its ordinary behaviour here: its title, font and icons
// are kept, its background is erased with the class brush, system commands
// become closing and maximizing, mouse activation, cursors and keyboard
// cues are settled with the parent, and the built-in controls take their
// colours from WM_CTLCOLOR*. The non-client area (frame size, painting,
// hit testing, the caption buttons) lives in default_procedure_nonclient.cpp.
//
// The two twins differ only in the text of WM_SETTEXT and WM_GETTEXT and in
// the face of the WM_MOVE and WM_SIZE they send; every other message they
// send goes out as ANSI, as the system's own sends do.
#include "windows/user/default_procedure.h"

#include <vector>

#include "i386/i386.h"
#include "machine/system.h"
#include "windows/core/guest_strings.h"
#include "windows/core/machine.h"
#include "windows/core/process.h"
#include "windows/core/win_constants/controls.h"
#include "windows/core/win_constants/errors.h"
#include "windows/core/win_constants/gdi.h"
#include "windows/core/win_constants/input.h"
#include "windows/core/win_constants/messages.h"
#include "windows/core/win_constants/structures.h"
#include "windows/core/win_constants/styles.h"
#include "windows/core/win_constants/window_calls.h"
#include "windows/gdi/dc.h"
#include "windows/gdi/gdi_objects.h"
#include "windows/gdi/regions.h"
#include "windows/gdi/stock_objects.h"
#include "windows/user/frame.h"
#include "windows/user/metrics.h"
#include "windows/user/user_api.h"
#include "windows/user/user_input_api.h"
#include "windows/user/user_state.h"
#include "windows/user/user_ui_api.h"
#include "windows/user/window.h"

namespace windows {

namespace {

constexpr uint32_t black = 0xFF000000;
constexpr uint32_t white = 0xFFFFFFFF;
constexpr uint32_t face = 0xFFD4D0C8;
constexpr uint32_t desktop_colour = 0xFF3A6EA5;

constexpr uint32_t walk_limit = handle_table_t::slot_count;

// Window geometry is the guest's to choose: sums wrap rather than overflow.
rect_t client_area(const wnd_t& w) {
    return {0, 0, wrapping_sub(w.client.right, w.client.left), wrapping_sub(w.client.bottom, w.client.top)};
}

uint32_t stock_handle(const handle_table_t& table, size_t index) {
    return index < table.stock_objects.size() ? table.stock_objects[index].handle : 0;
}

// The system cursor of an IDC_ number (0 when the process has none).
uint32_t system_cursor(const windows_process_t& process, uint32_t id) {
    const auto found = process.user_state->cursors.find(id);
    return found == process.user_state->cursors.end() ? 0 : found->second.handle;
}

// The cursor of a hit-test code; sizing arrows only over a sizable frame.
uint32_t cursor_for_hit(const windows_process_t& process, const wnd_t* under, uint32_t hit_code) {
    const bool sizable = under && (under->style() & ws_thickframe);
    uint32_t id = idc_arrow;
    switch (hit_code) {
    case htclient:
        if (under && under->cursor) return under->cursor;
        break;
    case htgrowbox: id = idc_sizenwse; break;
    case htleft:
    case htright:
        if (sizable) id = idc_sizewe;
        break;
    case httop:
    case htbottom:
        if (sizable) id = idc_sizens;
        break;
    case httopleft:
    case htbottomright:
        if (sizable) id = idc_sizenwse;
        break;
    case httopright:
    case htbottomleft:
        if (sizable) id = idc_sizenesw;
        break;
    default: break;
    }
    return system_cursor(process, id);
}

// WM_CTLCOLOR*'s colours {text, background} and stock brush by message.
struct control_colours_t {
    uint32_t text, background;
    size_t brush;
};

control_colours_t control_colours(uint32_t message) {
    switch (message) {
    case 0x0133: // WM_CTLCOLOREDIT
    case 0x0134: // WM_CTLCOLORLISTBOX
        return {black, white, white_brush};
    case wm_ctlcolorscrollbar: return {face, white, white_brush};
    default: // WM_CTLCOLORMSGBOX, BTN, DLG, STATIC
        return {black, face, ltgray_brush};
    }
}

// The handles of a window's children, top first, taken before any of them
// hears a message (a child's procedure may reorder or destroy its siblings).
std::vector<uint32_t> child_handles(const handle_table_t* table, const wnd_t& w) {
    std::vector<uint32_t> out;
    live_handle_t<wnd_t> c(table, w.first_child);
    for (uint32_t steps = 0; c && steps < walk_limit; ++steps) {
        out.push_back(c.handle);
        c = c->next_sibling ? live_handle_t<wnd_t>(table, c->next_sibling) : live_handle_t<wnd_t>();
    }
    return out;
}

// The parent a child passes a message up to; none for a window that is no
// child, and none when the parent links lead back to the window itself: a
// guest can link windows in a cycle, and passing a message up along it
// would nest sends without end.
live_handle_t<wnd_t> forwarding_parent(const wnd_t& w) {
    if (!w.is_child() || w.has_ancestor(w.handle)) return {};
    return w.parent();
}

uint32_t set_cursor(windows_process_t& process, const live_handle_t<wnd_t>& w, uint32_t wparam,
                    uint32_t lparam) {
    if (live_handle_t<wnd_t> parent = forwarding_parent(*w))
        if (parent.get() != process.handles->desktop_window.get() &&
            SendMessageA(process, parent.handle, wm_setcursor, wparam, lparam) != 0)
            return 1;
    const live_handle_t<wnd_t> under = process.find_window(wparam);
    SetCursor(process, cursor_for_hit(process, under.get(), lparam & 0xFFFF));
    return 0;
}

void update_ui_state(windows_process_t& process, const live_handle_t<wnd_t>& w, uint32_t wparam,
                     uint32_t lparam) {
    uint32_t action = wparam & 0xFFFF;
    const uint32_t flags = wparam >> 16;
    if (action == uis_initialize) {
        // The flags hide keyboard cues: set while the mouse was used last,
        // cleared once the keyboard was.
        action = process.machine && process.machine->last_input_mouse ? uis_set : uis_clear;
        wparam = flags << 16 | action;
    }
    const uint8_t old_state = w->ui_state;
    const uint8_t new_state = uint8_t(action == uis_set ? old_state | flags : old_state & ~flags);
    if (new_state == old_state) return;
    w->ui_state = new_state;
    for (uint32_t child : child_handles(process.handles, *w))
        SendMessageA(process, child, wm_updateuistate, wparam, lparam);
}

void system_command(windows_process_t& process, const live_handle_t<wnd_t>& w, uint32_t wparam) {
    switch (wparam & 0xFFF0) {
    case sc_minimize:
        // Nothing is ever minimized: the request comes back as a restore,
        // which the default procedure ignores.
        PostMessageA(process, w.handle, wm_syscommand, sc_restore, 0);
        break;
    case sc_maximize: show_window_by_handle(process, w.handle, sw_maximize); break;
    case sc_close: PostMessageA(process, w.handle, wm_close, 0, 0); break;
    case sc_mousemenu: track_menu(process, w.handle); break;
    default: break;
    }
}

uint32_t erase_background(windows_process_t& process, const wnd_t& w, uint32_t hdc) {
    live_handle_t<brush_t> brush = brush_or_system_colour(process, w.background);
    live_handle_t<dc_t> dc(process.handles, hdc);
    if (brush && dc && dc->clip_region && !dc->clip_region->empty())
        dc->fill_rect(client_area(w), std::move(brush));
    return 1;
}

uint32_t default_procedure(windows_process_t& process, uint32_t window, uint32_t message, uint32_t wparam,
                           uint32_t lparam, bool wide) {
    live_handle_t<wnd_t> w = process.find_window(window);
    if (!w) return 0;
    if (const std::optional<uint32_t> answer = default_nonclient_message(process, w, message, wparam, lparam))
        return *answer;

    switch (message) {
    case wm_setredraw:
        if (wparam) {
            w->store_long(gwl_style, w->style() | ws_visible);
            invalidate_client_area(process, w, true);
        } else {
            w->store_long(gwl_style, w->style() & ~ws_visible);
        }
        return 0;

    case wm_settext:
        w->title = wide ? read_guest_string_w(process, lparam) : read_guest_string_a(process, lparam);
        if (window_shown(*w)) {
            if (w->is_child())
                invalidate_and_paint(process, w, client_area(*w));
            else if (w->has_caption())
                SendMessageA(process, window, wm_ncpaint, 1, 0);
        }
        return 1;

    case wm_gettext: {
        const uint32_t written = wide ? write_guest_string_w(process, lparam, wparam, w->title)
                                      : write_guest_string_a(process, lparam, wparam, w->title);
        // A missing buffer is told the size it needs, as a short one is.
        if (written > w->title.size()) process.set_last_error(error_insufficient_buffer);
        return written;
    }

    case wm_gettextlength: return uint32_t(w->title.size());

    case wm_paint: {
        guest_stack_temp_t block(process, paintstruct_size);
        const uint8_t zeros[paintstruct_size] = {};
        process.cpu->write_linear(block.address, zeros, paintstruct_size);
        BeginPaint(process, window, block.address);
        EndPaint(process, window, block.address);
        return 0;
    }

    case wm_close: DestroyWindow(process, window); return 0;

    case wm_erasebkgnd: return erase_background(process, *w, wparam);

    case wm_cancelmode: {
        thread_t* foreground = process.machine ? process.machine->foreground_thread.get() : nullptr;
        if (foreground && foreground->capture_window.get() == w.get()) ReleaseCapture(process);
        return 0;
    }

    case wm_setcursor: return set_cursor(process, w, wparam, lparam);

    case wm_mouseactivate:
        if (live_handle_t<wnd_t> parent = forwarding_parent(*w)) {
            const uint32_t answer = SendMessageA(process, parent.handle, wm_mouseactivate, wparam, lparam);
            if (answer == ma_noactivate || answer == ma_noactivateandeat) return answer;
        }
        return ma_activate;

    case wm_setfont:
        w->font = wparam ? wparam : stock_handle(*process.handles, system_font);
        invalidate_client_area(process, w, true);
        if (lparam & 0xFFFF) invalidate_and_paint(process, w, client_area(*w));
        return 0;

    case wm_getfont: return w->font;

    case wm_windowposchanging: apply_min_max_info(process, w); return 0;

    case wm_windowposchanged: {
        uint32_t pos[windowpos_size / 4] = {};
        process.cpu->read_linear(pos, lparam, windowpos_size);
        const uint32_t x = pos[2], y = pos[3], cx = pos[4], cy = pos[5], flags = pos[6];
        const auto send = [&](uint32_t m, uint32_t l) {
            if (wide)
                SendMessageW(process, window, m, 0, l);
            else
                SendMessageA(process, window, m, 0, l);
        };
        if (!(flags & 0x2)) send(wm_move, y << 16 | (x & 0xFFFF));
        if (!(flags & 0x1)) send(wm_size, cy << 16 | (cx & 0xFFFF));
        return 0;
    }

    case wm_seticon:
        (wparam ? w->icon : w->small_icon) = lparam;
        if (window_shown(*w)) SendMessageA(process, window, wm_ncpaint, 1, 0);
        return 1;

    case wm_nccreate: return 1;

    case wm_syncpaint: erase_window(process, w, false); return 0;

    case wm_syskeydown:
        if (wparam == vk_menu || wparam == vk_lmenu || wparam == vk_rmenu)
            SendMessageA(process, window, wm_changeuistate, uis_initialize_hidefocus_hideaccel, 0);
        return 0;

    case wm_syscommand: system_command(process, w, wparam); return 0;

    case wm_changeuistate:
        if (w->is_child()) {
            if (live_handle_t<wnd_t> parent = forwarding_parent(*w))
                SendMessageA(process, parent.handle, wm_changeuistate, wparam, lparam);
        } else {
            SendMessageA(process, window, wm_updateuistate, wparam, lparam);
        }
        return 0;

    case wm_updateuistate: update_ui_state(process, w, wparam, lparam); return 0;

    case wm_ctlcolormsgbox:
    case 0x0133:
    case 0x0134:
    case 0x0135:
    case 0x0136:
    case wm_ctlcolorscrollbar:
    case wm_ctlcolorstatic: {
        const control_colours_t c = control_colours(message);
        // Without a DC nothing can take the colours; the brush is still the
        // one the control would paint with.
        if (live_handle_t<dc_t> dc(process.handles, wparam); dc) {
            dc->text_colour = c.text;
            dc->background_colour = c.background;
        }
        return stock_handle(*process.handles, c.brush);
    }

    default: return 0;
    }
}

} // namespace

uint32_t DefWindowProcA(windows_process_t& process, uint32_t window, uint32_t message, uint32_t wparam,
                        uint32_t lparam) {
    return default_procedure(process, window, message, wparam, lparam, false);
}

uint32_t DefWindowProcW(windows_process_t& process, uint32_t window, uint32_t message, uint32_t wparam,
                        uint32_t lparam) {
    return default_procedure(process, window, message, wparam, lparam, true);
}

uint32_t desktop_window_procedure(windows_process_t& process, uint32_t window, uint32_t message,
                                  uint32_t wparam, uint32_t lparam) {
    if (message == wm_erasebkgnd) {
        if (live_handle_t<wnd_t> w = process.find_window(window)) {
            live_handle_t<dc_t> dc(process.handles, wparam);
            // Unseen, the background is left unpainted (it then reads back
            // black): it is the bulk of a new machine's drawing.
            const bool seen =
                !process.machine || !process.machine->system || process.machine->system->config.pictures;
            if (seen && dc && dc->drawing_row && dc->clip_region && !dc->clip_region->empty())
                dc->drawing_row->fill_solid(*dc, client_area(*w), desktop_colour);
            // 0: the desktop's erase stays pending, so that every uncovering
            // paints it again.
            return 0;
        }
    }
    return DefWindowProcA(process, window, message, wparam, lparam);
}

} // namespace windows
