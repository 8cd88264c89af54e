// The keyboard interface of dialogs: IsDialogMessageA/W (Tab and Shift+Tab,
// the arrows inside a group, Enter and Escape), set_dialog_focus with the
// default-button look, the tab walk (GetNextDlgTabItem) and the group walk
// (GetNextDlgGroupItem). Controls take part through their answer to
// WM_GETDLGCODE, so guest-registered controls navigate like built-in ones.
//
// The walks follow links that guest code can rearrange, and a start inside a
// hidden container or outside the dialog is never met again: each walk
// remembers the windows it stepped on and ends after one full circuit, with
// its start as the answer.
#include <algorithm>
#include <unordered_set>

#include "i386/i386.h"
#include "windows/core/guest_calls.h"
#include "windows/core/guest_strings.h"
#include "windows/core/machine.h"
#include "windows/core/process.h"
#include "windows/core/thread.h"
#include "windows/core/win_constants/controls.h"
#include "windows/core/win_constants/errors.h"
#include "windows/core/win_constants/input.h"
#include "windows/core/win_constants/messages.h"
#include "windows/core/win_constants/structures.h"
#include "windows/core/win_constants/styles.h"
#include "windows/core/win_constants/window_calls.h"
#include "windows/user/dialog.h"
#include "windows/user/user_api.h"
#include "windows/user/user_input_api.h"
#include "windows/user/user_state.h"
#include "windows/user/user_ui_api.h"
#include "windows/user/window.h"

namespace windows {

namespace {

// The wParam of WM_CHANGEUISTATE carries the action in its low word and the flags in its high
// word; this value is sent after keyboard navigation when bit 0 of the dialog's ui_state is set.
constexpr uint32_t uis_initialize_hidefocus = uis_initialize | uisf_hidefocus << 16;
// No walk takes more steps than the table has windows.
constexpr uint32_t walk_limit = handle_table_t::slot_count;

// A zero handle gives an empty handle without consulting the table; any other value is wrapped as
// it stands.
live_handle_t<wnd_t> window_at(const handle_table_t* table, uint32_t handle) {
    if (!handle) return {};
    return live_handle_t<wnd_t>(table, handle);
}

// Only a visible window with WS_EX_CONTROLPARENT counts, so the walks descend into it; a hidden
// one is passed over like a plain control, with its children unvisited.
bool is_container(const wnd_t& w) {
    return w.is_visible() && (w.extended_style() & ws_ex_controlparent);
}

// Compares the window objects, not handle values: two empty handles are never the same, so an
// ended walk never matches its start.
bool same(const live_handle_t<wnd_t>& a, const live_handle_t<wnd_t>& b) {
    return a && b && a.get() == b.get();
}

// Zero for an empty handle, for the places where a message parameter needs a handle value.
uint32_t handle_of(const live_handle_t<wnd_t>& w) {
    return w ? w.handle : 0;
}

} // namespace

// The control's WM_GETDLGCODE answer must equal one of the two push-button codes exactly; an
// answer that adds other bits to them does not count.
bool is_push_button(windows_process_t& process, uint32_t window) {
    const uint32_t code = SendMessageA(process, window, wm_getdlgcode, 0, 0);
    return code == dlgc_defpushbutton || code == dlgc_undefpushbutton;
}

// Exact equality again: a control answering DLGC_RADIOBUTTON together with other bits is not
// treated as a radio button.
bool is_radio_button(windows_process_t& process, uint32_t window) {
    return SendMessageA(process, window, wm_getdlgcode, 0, 0) == dlgc_radiobutton;
}

// One step in tab order, without looking at any style but the container test. Forward enters a
// container's first child, else takes the next sibling, climbing through parents at a sibling
// list's end and wrapping to the dialog's first child. Backward takes the previous sibling, or
// returns the parent when the start is a container's first child, and wraps to the dialog's last
// child, then descends to the deepest last child.
live_handle_t<wnd_t> next_dialog_tab_item(windows_process_t& process, const live_handle_t<wnd_t>& dialog,
                                          live_handle_t<wnd_t> current, bool previous) {
    if (!dialog || !current) return {};
    if (previous) {
        // An empty container met by the descent is stepped over: the step
        // starts again from it.
        for (uint32_t round = 0; round < walk_limit; ++round) {
            live_handle_t<wnd_t> k = current->previous_sibling();
            if (!k) {
                const uint32_t parent = current->parent_handle();
                // Parents compare with the dialog by the low 16 bits of their handles; a window
                // with no parent ends the walk with an empty result.
                if (!parent || (parent & 0xFFFF) != (dialog.handle & 0xFFFF))
                    return window_at(process.handles, parent);
                k = dialog->last_child();
            }
            bool empty_container = false;
            for (uint32_t depth = 0; k && is_container(*k) && depth < walk_limit; ++depth) {
                live_handle_t<wnd_t> inner = k->last_child();
                if (!inner) {
                    empty_container = true;
                    break;
                }
                k = std::move(inner);
            }
            if (!empty_container) return k;
            // Wrapping back onto the start ends the step. Example: a dialog whose only child C is
            // an empty container; from C there is no previous sibling, the wrap gives C, its
            // descent finds no child, and C is returned.
            if (same(k, current)) return k;
            current = std::move(k);
        }
        // No window found within walk_limit rounds.
        return {};
    }
    live_handle_t<wnd_t> k;
    // Only one level is entered per call; a container that is the first child is itself returned,
    // and the next call descends into it.
    if (is_container(*current)) k = window_at(process.handles, current->first_child);
    for (uint32_t steps = 0; !k && current && steps < walk_limit; ++steps) {
        k = window_at(process.handles, current->next_sibling);
        if (k) break;
        const uint32_t parent = current->parent_handle();
        if (!parent) return {};
        if ((parent & 0xFFFF) == (dialog.handle & 0xFFFF)) {
            k = window_at(process.handles, dialog->first_child);
            break;
        }
        current = window_at(process.handles, parent);
    }
    return k;
}

// A control outside the dialog is replaced by the dialog's first child (backward) or last child
// (forward), so the first step wraps to the other end of the order. The result is zero only for an
// unknown dialog or a dialog without children; otherwise, with no eligible control, the start
// itself is returned.
uint32_t GetNextDlgTabItem(windows_process_t& process, uint32_t dialog, uint32_t control, uint32_t previous) {
    live_handle_t<wnd_t> d = process.find_window(dialog);
    if (!d) return 0;
    live_handle_t<wnd_t> start = process.find_window(control);
    if (!start || !start->has_ancestor(d.handle))
        start = previous ? window_at(process.handles, d->first_child) : d->last_child();
    if (!start) return 0;
    std::unordered_set<const wnd_t*> seen;
    live_handle_t<wnd_t> current = start;
    for (uint32_t steps = 0; steps < walk_limit; ++steps) {
        live_handle_t<wnd_t> k = next_dialog_tab_item(process, d, current, previous != 0);
        if (!k || same(k, start)) break;
        // Eligible means visible and a tab stop, with WS_DISABLED clear.
        if ((k->style() & (ws_visible | ws_disabled | ws_tabstop)) == (ws_visible | ws_tabstop))
            return k.handle;
        // Back on a window already passed: a full circuit without the start.
        if (!seen.insert(k.get()).second) break;
        current = std::move(k);
    }
    return start.handle;
}

// The answer when no other member qualifies is the control itself, or zero when it is unknown or
// outside the dialog.
uint32_t GetNextDlgGroupItem(windows_process_t& process, uint32_t dialog, uint32_t control,
                             uint32_t previous) {
    live_handle_t<wnd_t> d = process.find_window(dialog);
    if (!d) return 0;
    live_handle_t<wnd_t> c = process.find_window(control);
    if (c && !c->has_ancestor(d.handle)) c = {};
    const uint32_t result_c = handle_of(c);

    // The start R.
    live_handle_t<wnd_t> r = c;
    // Going backward from a group's first member, R becomes the next group's leader, or the
    // visible window just before it, so the first step lands on the group's last member. With no
    // later leader, R stays empty and the step takes the dialog's last child.
    if (previous && c && (c->style() & ws_group)) {
        live_handle_t<wnd_t> m = window_at(process.handles, c->next_sibling);
        for (uint32_t steps = 0; m && !(m->style() & ws_group) && steps < walk_limit; ++steps)
            m = window_at(process.handles, m->next_sibling);
        for (uint32_t steps = 0; m && !m->is_visible() && steps < walk_limit; ++steps)
            m = m->previous_sibling();
        r = m;
    }
    std::unordered_set<const wnd_t*> seen;
    for (uint32_t steps = 0; steps < walk_limit; ++steps) {
        live_handle_t<wnd_t> k;
        if (r)
            k = previous ? r->previous_sibling() : window_at(process.handles, r->next_sibling);
        else
            k = previous ? d->last_child() : window_at(process.handles, d->first_child);
        // The walk has come back to the control: it stays the answer.
        if (same(k, c)) return result_c;
        // Example: in a group A(WS_GROUP), B, C followed by D(WS_GROUP), stepping forward from C
        // meets D, walks back from C to A, and A is the answer if it is visible and enabled.
        if (!previous && (!k || (k->style() & ws_group))) {
            // Out of the group going forward: back to its first member.
            live_handle_t<wnd_t> m = k ? k->previous_sibling() : d->last_child();
            for (uint32_t s = 0; m && !(m->style() & ws_group) && s < walk_limit; ++s)
                m = m->previous_sibling();
            if (!m) m = window_at(process.handles, d->first_child);
            if (!m) return result_c;
            for (uint32_t s = 0; m && !m->is_visible() && s < walk_limit; ++s)
                m = window_at(process.handles, m->next_sibling);
            if (!m) return result_c;
            k = std::move(m);
        }
        if (!k) return result_c;
        // A control that answers exactly DLGC_STATIC ends the walk.
        if (SendMessageA(process, k.handle, wm_getdlgcode, 0, 0) == dlgc_static) return result_c;
        // The message may have destroyed it.
        if (!process.find_window(k.handle)) return result_c;
        // A member must be visible and enabled; otherwise the walk goes on from it.
        if ((k->style() & (ws_visible | ws_disabled)) == ws_visible) return k.handle;
        // A full circuit without a usable member (the start disabled, or
        // the start not in the dialog): the start is the answer.
        if (!seen.insert(k.get()).second) return result_c;
        r = std::move(k);
    }
    return result_c;
}

// A missing or disabled control is replaced by the next tab item after it. The dialog data's focus
// is updated even when the dialog is not in the foreground, but the button looks and SetFocus
// apply only when it is.
bool set_dialog_focus(windows_process_t& process, live_handle_t<wnd_t> dialog, uint32_t control) {
    if (!dialog) return false;
    live_handle_t<wnd_t> target = process.find_window(control);
    if (!target || target->is_disabled())
        target = process.find_window(GetNextDlgTabItem(process, dialog.handle, control, 0));
    if (!target) return false;

    uint32_t old_focus = 0;
    if (dialog_data_t* data = dialog_data(*dialog)) {
        old_focus = data->focus;
        data->focus = target.handle;
    }
    live_handle_t<wnd_t> old = process.find_window(old_focus);

    const live_handle_t<wnd_t> top = target->top_level_window();
    const uint32_t foreground = GetForegroundWindow(process);
    // The target's top-level window and the foreground window are compared by the low 16 bits of
    // their handles.
    const bool in_foreground = top && foreground && (top.handle & 0xFFFF) == (foreground & 0xFFFF);
    const uint32_t new_handle = in_foreground ? target.handle : 0;

    const bool new_is_push = is_push_button(process, new_handle);
    const bool old_is_push = old && is_push_button(process, old.handle);
    // The previously focused push button loses the default look: its low four style bits are
    // cleared, giving BS_PUSHBUTTON, with a redraw.
    if (old_is_push && old.handle != new_handle && process.find_window(old.handle))
        SendMessageA(process, old.handle, bm_setstyle, old->style() & ~0xFu, 1);

    const dialog_data_t* data = dialog_data(*dialog);
    if (data) {
        live_handle_t<wnd_t> default_button = dialog_item(process, dialog.handle, data->default_id);
        if (default_button) {
            // The default-id button looks default only in the foreground, when enabled, and when
            // focus is not moving to a different push button; focusing another push button takes
            // the look from it.
            const bool looks_default = in_foreground && !default_button->is_disabled() &&
                                       (!new_is_push || default_button.handle == new_handle);
            SendMessageA(process, default_button.handle, bm_setstyle,
                         (default_button->style() & ~0xFu) | (looks_default ? 1 : 0), 1);
        }
    }
    if (new_is_push && process.find_window(new_handle) && !target->is_disabled())
        SendMessageA(process, new_handle, bm_setstyle, (target->style() & 0xFFFFFFF1u) | 1, 1);
    if (in_foreground) SetFocus(process, target.handle);
    return true;
}

// The message is the 28-byte MSG, read as seven dwords. Zero means the message is not the
// dialog's: its window is not under the dialog. Every other message is taken and handled here, and
// 1 is returned.
uint32_t is_dialog_message(windows_process_t& process, uint32_t dialog, uint32_t message_address, bool wide) {
    live_handle_t<wnd_t> d = process.find_window(dialog);
    if (!d) {
        process.set_last_error(error_invalid_window_handle);
        return 0;
    }
    uint32_t m[7];
    for (uint32_t i = 0; i < 7; ++i)
        m[i] = process.cpu->read_linear32(message_address + 4 * i);
    {
        live_handle_t<wnd_t> target = process.find_window(m[0]);
        if (!target || !target->has_ancestor(d.handle)) return 0;
    }
    {
        // TranslateMessage works on a copy on the guest stack, so the caller's MSG is left as it
        // was; the values read back from the copy are the ones used below.
        guest_stack_temp_t copy(process, msg_size);
        for (uint32_t i = 0; i < 7; ++i)
            process.cpu->write_linear32(copy.address + 4 * i, m[i]);
        TranslateMessage(process, copy.address);
        for (uint32_t i = 0; i < 7; ++i)
            m[i] = process.cpu->read_linear32(copy.address + 4 * i);
    }
    const uint32_t window = m[0], message = m[1], wparam = m[2], lparam = m[3];
    auto send_face = [&](uint32_t to, uint32_t msg, uint32_t wp, uint32_t lp) {
        return wide ? SendMessageW(process, to, msg, wp, lp) : SendMessageA(process, to, msg, wp, lp);
    };

    if (message == wm_keydown || message == wm_keyup || message == wm_char || message == wm_syschar) {
        // The control is asked with the key as wParam and the caller's MSG address as lParam;
        // DLGC_WANTALLKEYS lets every key through to it.
        const uint32_t code = send_face(window, wm_getdlgcode, wparam, message_address);
        if (!(code & dlgc_wantallkeys)) {
            if (message == wm_char) {
                // A character the control does not want is swallowed: it is not delivered, and 1
                // is returned.
                if (!(code & dlgc_wantchars)) return 1;
            } else if (message == wm_keydown || message == wm_keyup) {
                const bool down = message == wm_keydown;
                bool navigated = false;
                switch (wparam) {
                case vk_tab:
                    if (down && !(code & dlgc_wanttab)) {
                        // Shift is held when bit 7 of its entry in key_state is set; Shift+Tab
                        // walks backward.
                        const bool shift = (process.user_state->key_state[vk_shift] & 0x80) != 0;
                        set_dialog_focus(
                            process, d,
                            GetNextDlgTabItem(process, dialog, thread_focus_window(process), shift));
                        navigated = true;
                    }
                    break;
                case vk_left:
                case vk_up:
                case vk_right:
                case vk_down:
                    if (down && !(code & dlgc_wantarrows)) {
                        // Left and Up walk the group backward, Right and Down forward.
                        const bool back = wparam == vk_left || wparam == vk_up;
                        set_dialog_focus(
                            process, d,
                            GetNextDlgGroupItem(process, dialog, thread_focus_window(process), back));
                        navigated = true;
                    }
                    break;
                case vk_return: {
                    // A focused push button gets the command itself, with its own id and handle;
                    // the matching key-up is swallowed as well.
                    const uint32_t focus = GetFocus(process);
                    if (is_push_button(process, focus)) {
                        if (down) {
                            live_handle_t<wnd_t> f = process.find_window(focus);
                            SendMessageA(process, dialog, wm_command, f ? f->get_id() : 0, focus);
                        }
                        return 1;
                    }
                    const uint32_t default_id = SendMessageA(process, dialog, dm_getdefid, 0, 0);
                    // The default id counts only when DM_GETDEFID's high word is DC_HASDEFID;
                    // otherwise Enter goes on to the control.
                    if ((default_id >> 16) == dc_hasdefid) {
                        if (down) {
                            const uint32_t id = default_id & 0xFFFF;
                            const live_handle_t<wnd_t> item = dialog_item(process, dialog, id);
                            SendMessageA(process, dialog, wm_command, id, handle_of(item));
                        }
                        return 1;
                    }
                    break;
                }
                case vk_escape:
                    // Escape sends IDCANCEL with no control handle, on key-down only; both edges
                    // are swallowed.
                    if (down) SendMessageA(process, dialog, wm_command, idcancel, 0);
                    return 1;
                default: break;
                }
                if (navigated) {
                    const uint32_t focus = GetFocus(process);
                    if (focus && is_radio_button(process, focus))
                        SendMessageA(process, focus, wm_keyup, vk_space, 0);
                    // The dialog is looked up again, since the messages sent during navigation can
                    // destroy it.
                    if (live_handle_t<wnd_t> again = process.find_window(dialog);
                        again && (again->ui_state & 1))
                        SendMessageA(process, dialog, wm_changeuistate, uis_initialize_hidefocus, 0);
                    return 1;
                }
            }
        }
    } else if (message == wm_lbuttondown || message == wm_rbuttondown || message == wm_mbuttondown ||
               message == wm_xbuttondown) {
        live_handle_t<wnd_t> target = process.find_window(window);
        // A press on an enabled direct child that does not hold the focus moves the focus there
        // through WM_NEXTDLGCTL, with lParam 1 marking wParam as a handle; the press itself is
        // still delivered below.
        if (target && (window & 0xFFFF) != (thread_focus_window(process) & 0xFFFF) &&
            (target->parent_handle() & 0xFFFF) == (dialog & 0xFFFF) && IsWindowEnabled(process, window))
            SendMessageA(process, dialog, wm_nextdlgctl, window, 1);
    }
    // Remaining messages are sent directly to their window, not dispatched, in the form that
    // matches the caller.
    send_face(window, message, wparam, lparam);
    return 1;
}

// The current thread's focus window, or zero. Tab and arrow navigation start from it, while Enter
// consults GetFocus.
uint32_t thread_focus_window(windows_process_t& process) {
    const thread_t* thread = process.current_thread.get();
    return thread && thread->focus_window ? thread->focus_window.handle : 0;
}

// The narrow form: the control's own messages go through SendMessageA. Commands to the dialog take
// that form in both forms.
uint32_t IsDialogMessageA(windows_process_t& process, uint32_t dialog, uint32_t message) {
    return is_dialog_message(process, dialog, message, false);
}

// The wide form: the control's own messages, and WM_GETDLGCODE, go through SendMessageW.
uint32_t IsDialogMessageW(windows_process_t& process, uint32_t dialog, uint32_t message) {
    return is_dialog_message(process, dialog, message, true);
}

} // namespace windows
