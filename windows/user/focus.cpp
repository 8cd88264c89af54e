// Keyboard focus, mouse capture and enabling, and the desktop window.
//
// Focus and capture are kept per thread; the values that count are the
// foreground thread's, so a thread in the background reads 0 from GetFocus
// and GetCapture whatever it holds. Handles are compared by their low 16
// bits, where 16-bit and 32-bit handles meet.
#include "windows/core/handles.h"
#include "windows/core/machine.h"
#include "windows/core/process.h"
#include "windows/core/thread.h"
#include "windows/core/win_constants/errors.h"
#include "windows/core/win_constants/messages.h"
#include "windows/core/win_constants/styles.h"
#include "windows/core/win_constants/window_calls.h"
#include "windows/user/message_queue.h"
#include "windows/user/user_api.h"
#include "windows/user/user_ui_api.h"
#include "windows/user/window.h"
#include "windows/user/window_position.h"

namespace windows {

namespace {

constexpr uint32_t walk_limit = handle_table_t::slot_count;

bool same_window(uint32_t a, uint32_t b) {
    return (a & 0xFFFF) == (b & 0xFFFF);
}

// The foreground thread belongs to the process.
bool process_owns_foreground(const windows_process_t& process) {
    const thread_t* foreground = process.machine ? process.machine->foreground_thread.get() : nullptr;
    const process_t* owner = foreground ? foreground->process.get() : nullptr;
    return owner && owner->environment.get() == &process;
}

// The foreground thread's window of a kind (focus or capture), or none.
live_handle_t<wnd_t> foreground_window(const windows_process_t& process,
                                       live_handle_t<wnd_t> thread_t::*kind) {
    const thread_t* foreground = process.machine ? process.machine->foreground_thread.get() : nullptr;
    return foreground ? foreground->*kind : live_handle_t<wnd_t>();
}

// The calling thread's window of a kind, when it is the foreground thread.
uint32_t own_window_if_foreground(const windows_process_t& process, live_handle_t<wnd_t> thread_t::*kind) {
    const thread_t* caller = process.current_thread.get();
    if (!caller || !process.machine || process.machine->foreground_thread.get() != caller) return 0;
    const live_handle_t<wnd_t>& w = caller->*kind;
    return w ? w.handle : 0;
}

} // namespace

uint32_t GetFocus(windows_process_t& process) {
    return own_window_if_foreground(process, &thread_t::focus_window);
}

uint32_t GetCapture(windows_process_t& process) {
    return own_window_if_foreground(process, &thread_t::capture_window);
}

uint32_t GetDesktopWindow(windows_process_t& process) {
    return process.handles && process.handles->desktop_window ? process.handles->desktop_window.handle : 0;
}

uint32_t SetFocus(windows_process_t& process, uint32_t window) {
    live_handle_t<thread_t> caller = process.current_thread;
    if (!caller) return 0;
    live_handle_t<wnd_t> old = foreground_window(process, &thread_t::focus_window);
    const uint32_t old_handle = old ? old.handle : 0;
    if (same_window(window, old_handle)) return window;
    live_handle_t<wnd_t> target = process.find_window(window);
    if (window && !target) {
        process.set_last_error(error_invalid_window_handle);
        return 0;
    }
    if (target && target->thread.get() != caller.get()) {
        process.set_last_error(error_window_of_other_thread);
        return 0;
    }
    // In the background the focus is only remembered for later.
    if (!process_owns_foreground(process)) {
        caller->focus_window = target;
        return 0;
    }
    const bool messages = placement_messages_allowed(process);
    if (messages && call_hook(process, wh_cbt, hcbt_setfocus, window, old_handle) != 0) return old_handle;
    caller->focus_window = target;
    if (messages && old) SendMessageA(process, old_handle, wm_killfocus, window, 0);
    if (messages && target) SendMessageA(process, target.handle, wm_setfocus, old_handle, 0);
    return old_handle;
}

uint32_t SetCapture(windows_process_t& process, uint32_t window) {
    live_handle_t<thread_t> caller = process.current_thread;
    if (!caller) return 0;
    live_handle_t<wnd_t> old = foreground_window(process, &thread_t::capture_window);
    const uint32_t old_handle = old ? old.handle : 0;
    if (same_window(window, old_handle)) return window;
    live_handle_t<wnd_t> target = process.find_window(window);
    if (window && !target) {
        process.set_last_error(error_invalid_window_handle);
        return 0;
    }
    if (target && target->thread.get() != caller.get()) {
        process.set_last_error(error_window_of_other_thread);
        return 0;
    }
    caller->capture_window = target;
    if (old && placement_messages_allowed(process))
        SendMessageA(process, old_handle, wm_capturechanged, 0, window);
    return old_handle;
}

uint32_t ReleaseCapture(windows_process_t& process) {
    live_handle_t<wnd_t> old = foreground_window(process, &thread_t::capture_window);
    if (process.current_thread) process.current_thread->capture_window.reset();
    if (old && placement_messages_allowed(process))
        SendMessageA(process, old.handle, wm_capturechanged, 0, 0);
    return 1;
}

uint32_t EnableWindow(windows_process_t& process, uint32_t window, uint32_t enable) {
    live_handle_t<wnd_t> target = process.find_window(window);
    if (!target) {
        process.set_last_error(error_invalid_window_handle);
        return 0;
    }
    const uint32_t old_style = target->style();
    const uint32_t style = enable ? old_style & ~ws_disabled : old_style | ws_disabled;
    target->set_long(window_long::style, style);
    target->invalidate_visible_region(false);
    if ((style ^ old_style) & ws_disabled) {
        const bool messages = placement_messages_allowed(process);
        if (!enable) {
            if (messages) SendMessageA(process, target.handle, wm_cancelmode, 0, 0);
            if (process.current_thread && process.current_thread->focus_window.get() == target.get())
                SetFocus(process, 0);
        }
        if (messages) SendMessageA(process, target.handle, wm_enable, enable ? 1 : 0, 0);
        if (enable && process.handles->desktop_window &&
            target->parent_handle() == process.handles->desktop_window.handle) {
            // A top-level window enabled again takes the activation back
            // when it is the front-most one above the thread's active window
            // (a modal loop's owner once its dialog has gone).
            const wnd_t* active =
                process.current_thread ? process.current_thread->active_window.get() : nullptr;
            live_handle_t<wnd_t> w(process.handles, process.handles->desktop_window->first_child);
            for (uint32_t n = 0; w && n < walk_limit; ++n) {
                if (w.get() == active) break;
                if (w.get() == target.get()) {
                    activate_window(process, target, true);
                    break;
                }
                w = live_handle_t<wnd_t>(process.handles, w->next_sibling);
            }
        }
    }
    return (old_style & ws_disabled) ? 1 : 0;
}

uint32_t IsWindowEnabled(windows_process_t& process, uint32_t window) {
    live_handle_t<wnd_t> target = process.find_window(window);
    if (!target) {
        process.set_last_error(error_invalid_window_handle);
        return 0;
    }
    // Up through the parents of child windows to the desktop, whose parent
    // handle is 0; an owned top-level window is judged by the desktop.
    for (uint32_t n = 0; target && n < walk_limit; ++n) {
        if (target->style() & ws_disabled) return 0;
        const uint32_t parent = target->parent_handle();
        if (!parent) return 1;
        target = process.find_window(parent);
        if (!target) {
            process.set_last_error(error_invalid_window_handle);
            return 0;
        }
    }
    return 0;
}

} // namespace windows
