// Activation and the foreground: which window is active, which guest thread
// the player is talking to, and how both the old and the new active window
// hear of a switch.
//
// The machine's foreground thread is the thread whose active window the
// player sees; each thread keeps its own active window. A thread that is
// not the foreground thread reads 0 from GetActiveWindow.
#include "i386/i386.h"
#include "windows/core/guest_strings.h"
#include "windows/core/machine.h"
#include "windows/core/process.h"
#include "windows/core/win_constants/errors.h"
#include "windows/core/win_constants/messages.h"
#include "windows/core/win_constants/styles.h"
#include "windows/core/win_constants/window_calls.h"
#include "windows/directx/directdraw.h"
#include "windows/user/message_queue.h"
#include "windows/user/user_api.h"
#include "windows/user/user_state.h"
#include "windows/user/user_ui_api.h"
#include "windows/user/window.h"
#include "windows/user/window_position.h"

namespace windows {

namespace {

constexpr uint32_t walk_limit = handle_table_t::slot_count;

// A window with an exclusive full-screen DirectDraw object that has a
// primary surface: the screen has shown that surface, not the windows, so
// leaving it must repaint them all.
bool shows_fullscreen_primary(const wnd_t& window) {
    const directdraw_t* dd = window.directdraw.get();
    return dd && dd->exclusive_fullscreen() && dd->primary;
}

// The first shown top-level window from the front, else the desktop.
live_handle_t<wnd_t> front_window(const handle_table_t& table) {
    const wnd_t* desktop = table.desktop_window.get();
    if (!desktop) return {};
    live_handle_t<wnd_t> w(&table, desktop->first_child);
    for (uint32_t n = 0; w && n < walk_limit; ++n) {
        const uint32_t style = w->style();
        if ((style & ws_visible) && !(style & ws_child)) return w;
        w = live_handle_t<wnd_t>(&table, w->next_sibling);
    }
    return table.desktop_window;
}

// The desktop's thread holds the foreground, and its active window is none
// or the desktop window itself: no program's window is in front.
bool only_desktop_in_front(const handle_table_t& table, const live_handle_t<thread_t>& foreground,
                           const live_handle_t<wnd_t>& active) {
    if (!foreground || foreground.get() != table.desktop_thread.get()) return false;
    return !active || active.get() == table.desktop_window.get();
}

} // namespace

void activate_window(windows_process_t& process, live_handle_t<wnd_t> window, bool by_mouse) {
    live_handle_t<thread_t> caller = process.current_thread;
    if (!caller || !process.machine) return;
    if (!window) window = front_window(*process.handles);
    if (!window) {
        caller->active_window.reset();
        return;
    }
    const bool messages = placement_messages_allowed(process);
    live_handle_t<thread_t> foreground = process.machine->foreground_thread;
    live_handle_t<wnd_t> previous = foreground ? foreground->active_window : live_handle_t<wnd_t>();
    const bool previous_fullscreen = previous && shows_fullscreen_primary(*previous);
    live_handle_t<thread_t> owner = window->thread;

    // The first activation a new process makes may take the foreground
    // without a click. So may any activation while no program is in front:
    // the desktop's thread holds the foreground with no window of its own
    // active, as it does after the foreground thread has hidden or
    // destroyed its last window (a message box or dialog that ended), so
    // the window that program shows next comes up active, as on Windows.
    if (owner.get() != process.machine->foreground_thread.get()) {
        if (process.user_state->foreground_grant) {
            process.user_state->foreground_grant = 0;
            process.machine->set_foreground_thread(owner);
        } else if (only_desktop_in_front(*process.handles, foreground, previous)) {
            process.machine->set_foreground_thread(owner);
        }
    }

    const bool already = previous.get() == window.get();
    const bool record_only =
        by_mouse ? already : (owner.get() != process.machine->foreground_thread.get() || already);
    if (record_only) {
        if (owner.get() == caller.get())
            caller->active_window = window;
        else
            caller->active_window.reset();
        return;
    }

    const uint32_t hwnd = window.handle;
    const uint32_t previous_handle = previous ? previous.handle : 0;
    if (messages) {
        guest_stack_temp_t block(process, 8);
        process.cpu->write_linear32(block.address, by_mouse ? 1 : 0);
        process.cpu->write_linear32(block.address + 4, previous_handle);
        if (call_hook(process, wh_cbt, hcbt_activate, hwnd, block.address) != 0) return;
    }

    caller->active_window = window;
    process.machine->set_foreground_thread(owner);
    if (owner) owner->mouse_moved = 1;

    const bool other_process = !previous || previous->process.get() != window->process.get();
    if (messages && previous && previous->thread) {
        SendMessageA(process, previous_handle, wm_ncactivate, 0, hwnd);
        SendMessageA(process, previous_handle, wm_activate, wa_inactive, hwnd);
        if (other_process) {
            SendMessageA(process, previous_handle, wm_activateapp, 0, owner ? owner->thread_id : 0);
        } else {
            window_pos_t pos{previous_handle, hwnd, 0, 0, 0, 0, swp_nosize | swp_nomove | swp_noactivate};
            send_window_pos(process, wm_windowposchanging, pos, false);
        }
    }

    window->set_z_order(hwnd_top);

    if (messages) {
        live_handle_t<wnd_t> above = window->previous_sibling();
        window_pos_t pos{hwnd, above ? above.handle : 0, 0, 0, 0, 0, swp_nosize | swp_nomove};
        send_window_pos(process, wm_windowposchanging, pos, false);
        SendMessageA(process, hwnd, wm_querynewpalette, 0, 0);
        if (other_process) {
            const thread_t* previous_thread = previous ? previous->thread.get() : nullptr;
            SendMessageA(process, hwnd, wm_activateapp, 1, previous_thread ? previous_thread->thread_id : 0);
        }
        SendMessageA(process, hwnd, wm_ncactivate, 1, previous_handle);
        SendMessageA(process, hwnd, wm_activate, by_mouse ? wa_clickactive : wa_active, previous_handle);
    }
    // The focus follows into a window of the calling thread; another
    // thread's window would only be refused (1408), and the activation
    // itself has not failed.
    if (owner.get() == caller.get()) SetFocus(process, hwnd);
    if (previous_fullscreen && messages) InvalidateRect(process, 0, 0, 1);
}

uint32_t SetActiveWindow(windows_process_t& process, uint32_t window) {
    live_handle_t<thread_t> caller = process.current_thread;
    if (!caller) return 0;
    const uint32_t previous = caller->active_window ? caller->active_window.handle : 0;
    if ((window & 0xFFFF) == (previous & 0xFFFF)) return 0;
    live_handle_t<wnd_t> target = process.find_window(window);
    if (window && !target) {
        process.set_last_error(error_invalid_window_handle);
        return 0;
    }
    if (target && target->thread.get() != caller.get()) {
        caller->active_window.reset();
        process.set_last_error(error_window_of_other_thread);
        return 0;
    }
    activate_window(process, std::move(target), false);
    return previous;
}

uint32_t SetForegroundWindow(windows_process_t& process, uint32_t window) {
    live_handle_t<wnd_t> target = process.find_window(window);
    if (window && !target) {
        process.set_last_error(error_invalid_window_handle);
        return 0;
    }
    // The menu loop keeps its window in front until it ends.
    if (process.user_state->menu_tracking_window) return 0;
    activate_window(process, std::move(target), true);
    return 1;
}

uint32_t GetActiveWindow(windows_process_t& process) {
    const thread_t* caller = process.current_thread.get();
    if (!caller || !process.machine || process.machine->foreground_thread.get() != caller) return 0;
    return caller->active_window ? caller->active_window.handle : 0;
}

uint32_t GetForegroundWindow(windows_process_t& process) {
    const thread_t* foreground = process.machine ? process.machine->foreground_thread.get() : nullptr;
    return foreground && foreground->active_window ? foreground->active_window.handle : 0;
}

} // namespace windows
