// The default dialog procedure, DefDlgProcA, the window procedure of the
// built-in dialog class "#32770", which calls the program's dialog procedure
// first; and the small dialog-item functions (GetDlgItem, GetDlgCtrlID,
// SendDlgItemMessageA/W, Get/SetDlgItemTextA/W, CheckDlgButton,
// CheckRadioButton, IsDlgButtonChecked), which talk to controls only
// through messages.
//
// A dialog procedure may destroy its dialog inside any message, so no
// reference is held across the call and the window is looked up again after
// it; the dialog data is read afresh after every send for the same reason.
#include <algorithm>
#include <utility>
#include <vector>

#include "windows/core/guest_calls.h"
#include "windows/core/machine.h"
#include "windows/core/process.h"
#include "windows/core/thread.h"
#include "windows/core/win_constants/controls.h"
#include "windows/core/win_constants/errors.h"
#include "windows/core/win_constants/gdi.h"
#include "windows/core/win_constants/messages.h"
#include "windows/core/win_constants/multimedia.h"
#include "windows/core/win_constants/window_calls.h"
#include "windows/gdi/dc.h"
#include "windows/gdi/gdi_objects.h"
#include "windows/gdi/stock_objects.h"
#include "windows/services/winmm_api.h"
#include "windows/services/winmm_state.h"
#include "windows/user/dialog.h"
#include "windows/user/user_api.h"
#include "windows/user/user_ui_api.h"
#include "windows/user/window.h"

namespace windows {

namespace {

constexpr uint32_t swp_nozorder_noactivate = swp_nozorder | swp_noactivate;

// True when the window's long storage, counted at 4 bytes a slot, reaches past the end of the
// dialog_procedure long, so reading it stays inside the storage.
bool holds_dialog_procedure(const wnd_t& w) {
    return w.longs.size() * 4 >= window_long::dialog_procedure + 4;
}

// The thread's focus window, whatever the foreground.
uint32_t thread_focus(windows_process_t& process) {
    // Unlike GetFocus this does not check that the thread is in the foreground; it gives 0 when
    // there is no current thread or it has no focus window.
    const thread_t* thread = process.current_thread.get();
    return thread && thread->focus_window ? thread->focus_window.handle : 0;
}

} // namespace

// Only the dialog's direct children are searched, in sibling order, and the first one with a
// matching id wins. Each handle is looked up afresh, so a dead sibling ends the walk. The walk is
// capped at the handle table's slot count, so a sibling chain that loops back cannot spin forever.
// The result is empty when the dialog is gone or no child matches.
live_handle_t<wnd_t> dialog_item(windows_process_t& process, uint32_t dialog, uint32_t id) {
    live_handle_t<wnd_t> d = process.find_window(dialog);
    if (!d) return {};
    live_handle_t<wnd_t> child =
        d->first_child ? process.find_window(d->first_child) : live_handle_t<wnd_t>{};
    for (uint32_t steps = 0; child && steps < handle_table_t::slot_count; ++steps) {
        if (child->get_id() == id) return child;
        const uint32_t next = child->next_sibling;
        child = next ? process.find_window(next) : live_handle_t<wnd_t>{};
    }
    return {};
}

// Runs the program's dialog procedure first, then the defaults below. A 32-bit procedure's answer
// decides the result: a non-zero answer means the procedure handled the message, and the value it
// stored in the dialog_result long is returned. A zero answer falls through to the default
// handling, which only runs if the window still exists. A 16-bit process, or a window with no
// procedure, goes straight to the defaults.
uint32_t DefDlgProcA(windows_process_t& process, uint32_t window, uint32_t message, uint32_t wparam,
                     uint32_t lparam) {
    live_handle_t<wnd_t> w = process.find_window(window);
    if (!w) return 0;
    if (message == wm_nccreate) {
        // The dialog data is attached at WM_NCCREATE, before the program's procedure sees
        // anything, so every later message can find it.
        std::unique_ptr<wnd_t::extra_t> data = std::make_unique<dialog_data_t>();
        w->set_extra(data);
    }

    // The program's dialog procedure first.
    const uint32_t procedure = holds_dialog_procedure(*w) ? w->get_long(window_long::dialog_procedure) : 0;
    if (!process.is_16bit && procedure) {
        // Cleared before each call, so a procedure that returns non-zero without storing a result
        // yields 0.
        w->set_long(window_long::dialog_result, 0);
        // Dropped before entering guest code, because the procedure may destroy the window; it is
        // looked up again afterwards.
        w.reset();
        const uint32_t args[4] = {window, message, wparam, lparam};
        const uint32_t answer = call_guest32(process, procedure, args, 4);
        switch (message) {
        case wm_initdialog:
        case wm_vkeytoitem:
        case wm_chartoitem:
        case wm_querydragicon:
        // These messages return the procedure's answer as it stands, even 0 and even if the window
        // has gone; none of them is defaulted.
        case wm_compareitem: return answer;
        default: break;
        }
        w = process.find_window(window);
        if (answer != 0) {
            // For the control-colour messages the answer is itself the brush handle, so it is
            // returned directly rather than through dialog_result.
            if (message >= wm_ctlcoloredit && message <= wm_ctlcolorstatic) return answer;
            return w ? w->get_long(window_long::dialog_result) : 0;
        }
        // Destroyed inside its own procedure: nothing left to default.
        if (!w) return 0;
    }

    // This may be null when the window carries no dialog data, so each case below checks it.
    dialog_data_t* data = dialog_data(*w);
    switch (message) {
    case wm_setfocus: {
        if (!data) return 0;
        if (!data->focus) {
            // With no remembered focus, the first tab item is chosen. That call may send messages,
            // so the dialog data is fetched again before storing the choice and before using it.
            const uint32_t next = GetNextDlgTabItem(process, window, 0, 0);
            if (dialog_data_t* again = dialog_data(*w)) again->focus = next;
        }
        data = dialog_data(*w);
        if (data && data->focus) set_dialog_focus(process, w, data->focus);
        return 0;
    }
    case wm_close: {
        // WM_COMMAND/IDCANCEL is posted, not sent, so it arrives after WM_CLOSE returns; lparam is
        // the cancel control's handle, or 0 if the dialog has none. A disabled cancel button only
        // plays the loaded ding sound, if there is one.
        live_handle_t<wnd_t> cancel = dialog_item(process, window, idcancel);
        if (cancel && cancel->is_disabled()) {
            if (process.winmm_state->ding_sound)
                PlaySoundA(process, process.winmm_state->ding_sound, 0, snd_memory);
        } else {
            PostMessageA(process, window, wm_command, idcancel, cancel ? cancel.handle : 0);
        }
        return 0;
    }
    case wm_erasebkgnd: {
        // Painting happens only with a live DC whose clip region is not empty. The brush comes
        // from WM_CTLCOLORDLG sent to the dialog itself; if the reply is not a live brush, the
        // stock light-gray brush is used when the stock table holds it. The result is 1 even when
        // nothing was painted.
        live_handle_t<dc_t> dc(process.handles, wparam);
        if (dc && dc->clip_region && !dc->clip_region->empty()) {
            live_handle_t<brush_t> brush(process.handles,
                                         SendMessageA(process, window, wm_ctlcolordlg, wparam, window));
            if (!brush) {
                const auto& stock = process.handles->stock_objects;
                if (stock.size() > ltgray_brush && stock[ltgray_brush])
                    brush.assign_handle(process.handles, stock[ltgray_brush].handle);
            }
            // The DC and the window may have gone in the colour message.
            live_handle_t<wnd_t> again = process.find_window(window);
            if (again && dc->clip_region)
                dc->fill_rect({0, 0, again->client.right - again->client.left,
                               again->client.bottom - again->client.top},
                              std::move(brush));
        }
        return 1;
    }
    case wm_showwindow:
        if (data) {
            // Showing the dialog gives the focus back to the remembered control; hiding it first
            // saves the thread's current focus.
            if (wparam)
                set_dialog_focus(process, w, data->focus);
            else
                data->focus = thread_focus(process);
        }
        return DefWindowProcA(process, window, message, wparam, lparam);
    case wm_nextdlgctl: {
        // A non-zero low word in lparam means wparam is the target control itself. Otherwise
        // wparam is passed on as GetNextDlgTabItem's last argument, stepping from the current
        // focus.
        const uint32_t target =
            (lparam & 0xFFFF) ? wparam : GetNextDlgTabItem(process, window, thread_focus(process), wparam);
        set_dialog_focus(process, w, target);
        return 0;
    }
    case wm_getfont: return data ? data->font : 0;
    case wm_chartoitem:
    case wm_compareitem:
    // Reached only with no 32-bit procedure, or one that answered 0.
    case wm_initdialog: return 0;
    case wm_ncdestroy:
        // Only a font made for this dialog: a page shares its owner's, which
        // the owner closes, and a stock font is everybody's.
        if (data && data->owns_font && data->font) {
            process.handles->close(data->font);
            // Both fields are cleared so a second WM_NCDESTROY cannot close the font again.
            data->font = 0;
            data->owns_font = false;
        }
        return DefWindowProcA(process, window, message, wparam, lparam);
    case wm_syscommand:
        // The low four bits of the command are ignored. Minimizing saves the focus so that showing
        // the dialog again can restore it.
        if ((wparam & 0xFFF0) == sc_minimize && data) data->focus = thread_focus(process);
        return DefWindowProcA(process, window, message, wparam, lparam);
    // The default id goes in the low word with dc_hasdefid in the high word, for example id 1
    // gives 1 | dc_hasdefid << 16; the result is 0 when no default id is set.
    case dm_getdefid: return data && data->default_id ? (data->default_id | dc_hasdefid << 16) : 0;
    case dm_setdefid:
        // The whole wparam is stored; the result is 1 even without dialog data.
        if (data) data->default_id = wparam;
        return 1;
    case dm_reposition: {
        // Child dialogs are left in place. The screen size comes from the display mode, or 640x480
        // without a machine.
        if (w->is_child()) return 0;
        const rect_t r = w->rect_to_screen({w->x, w->y, w->x + w->width, w->y + w->height});
        const int32_t width = r.right - r.left, height = r.bottom - r.top;
        const int32_t screen_width = process.machine ? int32_t(process.machine->display_mode.width) : 640;
        const int32_t screen_height = process.machine ? int32_t(process.machine->display_mode.height) : 480;
        int32_t left = r.left, top = r.top;
        // First shift left or up so the right and bottom edges fit, then clamp at 0 so the
        // top-left corner stays on screen. Example: screen width 640, left 500, width 200 gives
        // left 440; a width of 700 gives -60, clamped to 0.
        if (left + width > screen_width) left = screen_width - width;
        if (top + height > screen_height) top = screen_height - height;
        left = std::max(left, 0);
        top = std::max(top, 0);
        SetWindowPos(process, window, 0, left, top, width, height, swp_nozorder_noactivate);
        return 0;
    }
    default: return DefWindowProcA(process, window, message, wparam, lparam);
    }
}

uint32_t GetDlgItem(windows_process_t& process, uint32_t dialog, uint32_t id) {
    // The last error tells a dead dialog handle (invalid window handle) apart from a live dialog
    // with no child of that id (not found).
    if (!process.find_window(dialog)) {
        process.set_last_error(error_invalid_window_handle);
        return 0;
    }
    const live_handle_t<wnd_t> item = dialog_item(process, dialog, id);
    if (!item) {
        process.set_last_error(error_not_found);
        return 0;
    }
    return item.handle;
}

uint32_t GetDlgCtrlID(windows_process_t& process, uint32_t window) {
    const live_handle_t<wnd_t> w = process.find_window(window);
    if (!w) {
        process.set_last_error(error_invalid_window_handle);
        return 0;
    }
    // A live window whose id is 0 also returns 0, but without setting an error.
    return w->get_id();
}

uint32_t SendDlgItemMessageA(windows_process_t& process, uint32_t dialog, uint32_t id, uint32_t message,
                             uint32_t wparam, uint32_t lparam) {
    const uint32_t item = GetDlgItem(process, dialog, id);
    // The result is 0 both when there is no such item and when the control itself answers 0.
    return item ? SendMessageA(process, item, message, wparam, lparam) : 0;
}

uint32_t SendDlgItemMessageW(windows_process_t& process, uint32_t dialog, uint32_t id, uint32_t message,
                             uint32_t wparam, uint32_t lparam) {
    const uint32_t item = GetDlgItem(process, dialog, id);
    return item ? SendMessageW(process, item, message, wparam, lparam) : 0;
}

uint32_t IsDlgButtonChecked(windows_process_t& process, uint32_t dialog, uint32_t id) {
    return SendDlgItemMessageA(process, dialog, id, bm_getcheck, 0, 0);
}

uint32_t GetDlgItemTextA(windows_process_t& process, uint32_t dialog, uint32_t id, uint32_t buffer,
                         uint32_t size) {
    // WM_GETTEXT takes the buffer size in wparam and the buffer in lparam; the result is the
    // control's reply, or 0 when the item is missing.
    return SendDlgItemMessageA(process, dialog, id, wm_gettext, size, buffer);
}

uint32_t GetDlgItemTextW(windows_process_t& process, uint32_t dialog, uint32_t id, uint32_t buffer,
                         uint32_t size) {
    return SendDlgItemMessageW(process, dialog, id, wm_gettext, size, buffer);
}

uint32_t SetDlgItemTextA(windows_process_t& process, uint32_t dialog, uint32_t id, uint32_t text) {
    return SendDlgItemMessageA(process, dialog, id, wm_settext, 0, text);
}

uint32_t SetDlgItemTextW(windows_process_t& process, uint32_t dialog, uint32_t id, uint32_t text) {
    return SendDlgItemMessageW(process, dialog, id, wm_settext, 0, text);
}

// The result is 1 whenever the item exists, whatever the control replies.
uint32_t CheckDlgButton(windows_process_t& process, uint32_t dialog, uint32_t id, uint32_t state) {
    const uint32_t item = GetDlgItem(process, dialog, id);
    if (!item) return 0;
    SendMessageA(process, item, bm_setcheck, state, 0);
    return 1;
}

uint32_t CheckRadioButton(windows_process_t& process, uint32_t dialog, uint32_t first, uint32_t last,
                          uint32_t checked) {
    // One pass over the children finds, for each id of the range, the
    // control GetDlgItem would give (the first child of that id): the range
    // itself may span four billion ids.
    live_handle_t<wnd_t> d = process.find_window(dialog);
    // The result is 1 even for a dead dialog or a reversed range, in which case nothing is sent.
    if (!d || first > last) return 1;
    std::vector<std::pair<uint32_t, uint32_t>> targets; // id, control
    live_handle_t<wnd_t> child =
        d->first_child ? process.find_window(d->first_child) : live_handle_t<wnd_t>{};
    for (uint32_t steps = 0; child && steps < handle_table_t::slot_count; ++steps) {
        const uint32_t id = child->get_id();
        // Only the first child seen for each id is kept, matching what GetDlgItem would pick.
        if (id >= first && id <= last &&
            std::none_of(targets.begin(), targets.end(), [id](const auto& t) { return t.first == id; }))
            targets.emplace_back(id, child.handle);
        const uint32_t next = child->next_sibling;
        child = next ? process.find_window(next) : live_handle_t<wnd_t>{};
    }
    // Released before sending, because the buttons' handlers may destroy the dialog.
    d.reset();
    // Ids are unique in the list, so the sort orders by id alone and the buttons are set in
    // ascending id order.
    std::sort(targets.begin(), targets.end());
    for (const auto& [id, control] : targets)
        SendMessageA(process, control, bm_setcheck, id == checked ? 1 : 0, 0);
    return 1;
}

} // namespace windows
