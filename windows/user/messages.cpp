// Message retrieval and dispatch: PeekMessage's pass over a thread's queues
// (sent messages first, then deferred destruction, the posted queue, the
// input queue, one WM_PAINT, one due WM_TIMER), GetMessage, which waits
// between passes, and DispatchMessage. Raw mouse input is made into the
// messages a window expects on its way out of the input queue: hit test,
// client coordinates or the non-client form, double clicks, mouse
// activation and the cursor message. LoadImageA serves the shared system
// cursors.
#include <cstdlib>
#include <memory>

#include "i386/i386.h"
#include "i386/log_type.h"
#include "machine/system.h"
#include "windows/core/dispatcher.h"
#include "windows/core/guest_calls.h"
#include "windows/core/machine.h"
#include "windows/core/process.h"
#include "windows/core/win_constants/messages.h"
#include "windows/core/win_constants/multimedia.h"
#include "windows/core/win_constants/structures.h"
#include "windows/core/win_constants/styles.h"
#include "windows/gdi/icon.h"
#include "windows/kernel/kernel_api.h"
#include "windows/services/winmm_api.h"
#include "windows/services/winmm_state.h"
#include "windows/user/message_names.h"
#include "windows/user/message_queue.h"
#include "windows/user/user_api.h"
#include "windows/user/user_input_api.h"
#include "windows/user/user_state.h"
#include "windows/user/user_ui_api.h"
#include "windows/user/window.h"

namespace windows {

namespace {

// A mouse message minus this is its non-client twin (201h -> A1h).
constexpr uint32_t non_client_offset = 0x160;
// Two clicks are a double click when the second comes less than this many
// milliseconds, and less than this many pixels each way, after the first.
constexpr uint32_t double_click_time = 500;
constexpr int32_t double_click_distance = 3;
constexpr uint32_t sixteen_bit_procedure = 0x80000000;

bool is_button_down(uint32_t message) {
    return message == 0x201 || message == 0x204 || message == 0x207 || message == 0x20B;
}

bool is_mouse_message(uint32_t message) {
    return message >= wm_mousemove && message <= wm_mouselast;
}

bool passes(const guest_message_t& m, uint32_t window, uint32_t first, uint32_t last) {
    if (m.message < first || m.message > last) return false;
    if (window == 0) return true;
    if (window == 0xFFFFFFFF) return m.hwnd == 0;
    return (window & 0xFFFF) == (m.hwnd & 0xFFFF);
}

void write_message(windows_process_t& process, uint32_t address, const guest_message_t& message) {
    const uint32_t words[msg_size / 4] = {message.hwnd,       message.message, message.wparam,
                                          message.lparam,     message.time,    uint32_t(message.x),
                                          uint32_t(message.y)};
    for (uint32_t i = 0; i < msg_size / 4; ++i)
        process.cpu->write_linear32(address + 4 * i, words[i]);
}

guest_message_t read_message(windows_process_t& process, uint32_t address) {
    uint32_t w[msg_size / 4];
    for (uint32_t i = 0; i < msg_size / 4; ++i)
        w[i] = process.cpu->read_linear32(address + 4 * i);
    return {w[0], w[1], w[2], w[3], w[4], int32_t(w[5]), int32_t(w[6])};
}

// The position of the first entry of `queue` equal to `m`, or the size when
// it is gone (a procedure run meanwhile may have retrieved it).
size_t position_of(const std::deque<guest_message_t>& queue, const guest_message_t& m) {
    for (size_t i = 0; i < queue.size(); ++i)
        if (queue[i] == m) return i;
    return queue.size();
}

} // namespace

// --- The retrieval pass ---------------------------------------------------------------

bool retrieve_message(windows_process_t& process, guest_message_t& out, uint32_t window, uint32_t first,
                      uint32_t last, bool remove) {
    if (process.system && process.system->run_state.load() == system_t::state_exit_requested)
        process.system->request_exit(system_t::state_stop_now);
    if (first == 0 && last == 0) last = 0xFFFFFFFF;

    process_sent_messages(process);

    // EndDialog's windows go now, outside the dialog's own procedure, each
    // on its own thread: another thread's DestroyWindow would fail and lose
    // the entry. The pass takes only what was queued when it began.
    for (size_t pending = process.user_state->deferred_destroy.size();
         pending > 0 && !process.user_state->deferred_destroy.empty(); --pending) {
        const uint32_t doomed = process.user_state->deferred_destroy.front();
        process.user_state->deferred_destroy.pop_front();
        live_handle_t<wnd_t> w = process.find_window(doomed);
        if (w && process.current_thread && w->thread.get() != process.current_thread.get()) {
            process.user_state->deferred_destroy.push_back(doomed);
            continue;
        }
        process.user_state->ended_dialog_results.erase(doomed);
        DestroyWindow(process, doomed);
    }

    live_handle_t<thread_t> thread = process.current_thread;
    if (!thread) return false;
    uint32_t queue = 0;
    guest_message_t found;
    bool chosen = thread->find_queued_message(found, 0, window, first, last, false);
    if (!chosen && window != 0xFFFFFFFF) {
        if (peek_input_message(process, window, first, last)) {
            queue = 1;
            chosen = true;
        } else if (wm_paint >= first && wm_paint <= last) {
            // One WM_PAINT for the first of the thread's windows that is
            // shown and has something to repaint.
            const std::vector<live_handle_t<wnd_t>> windows = thread->owned_windows;
            for (const live_handle_t<wnd_t>& w : windows) {
                if (!w || (window != 0 && window != w.handle)) continue;
                if (!window_shown(*w) || w->update_region.empty()) continue;
                post_queue_message(process, thread.handle, false, w.handle, wm_paint, 0, 0, 0);
                chosen = true;
                break;
            }
        }
    }
    if (!chosen && wm_timer >= first && wm_timer <= last) {
        // At most one timer fires per pass, and the next interval counts
        // from now: a late pass does not make up the missed ones.
        const uint32_t now = get_tick_count(process);
        for (window_timer_t& t : thread->timers) {
            if (window != 0 && (window & 0xFFFF) != (t.window & 0xFFFF)) continue;
            if (t.due > now) continue;
            const window_timer_t fired = t;
            const uint32_t due = now + t.period;
            t.due = due < now ? 0xFFFFFFFF : due;
            post_queue_message(process, thread.handle, false, fired.window, wm_timer, fired.id,
                               fired.callback, fired.due);
            break;
        }
    }
    if (!thread->find_queued_message(out, queue, window, first, last, remove)) return false;
    if (remove) update_key_state_for_message(process, out);
    if (process.message_log && process.message_log->level >= 2 && process.system)
        process.system->printf("Message %s for %Xh\n", message_name(out.message).c_str(), out.hwnd);
    return true;
}

uint32_t PeekMessage(windows_process_t& process, uint32_t message, uint32_t window, uint32_t first,
                     uint32_t last, uint32_t remove) {
    guest_message_t found;
    if (!retrieve_message(process, found, window, first, last, remove != 0)) return 0;
    if (message) write_message(process, message, found);
    return 1;
}

uint32_t GetMessage(windows_process_t& process, uint32_t message, uint32_t window, uint32_t first,
                    uint32_t last) {
    if (!process.user_state->message_loop_seen)
        if (process_t* own = process.own_process()) own->get_message_called = 1;
    process.user_state->message_loop_seen = 1;
    for (;;) {
        guest_message_t found;
        if (retrieve_message(process, found, window, first, last, true)) {
            if (message) write_message(process, message, found);
            return found.message == wm_quit ? 0 : 1;
        }
        // Nothing yet: sleep on the queue event, which every post sets,
        // until the first timer this filter could take falls due.
        thread_t* thread = process.current_thread.get();
        if (!thread || !thread->queue_event) return 0;
        message_wait(process, earliest_timer_due(process, window, first, last));
        if (process.closing) return 0;
    }
}

// --- Input ----------------------------------------------------------------------------

bool peek_input_message(windows_process_t& process, uint32_t window, uint32_t first, uint32_t last) {
    live_handle_t<thread_t> thread = process.current_thread;
    if (!thread || !process.machine) return false;
    // Each round either returns, or removes one message (an eaten or
    // orphaned click), or finds its message gone after guest code ran; the
    // bound only guards against a procedure that keeps refilling the queue.
    for (uint32_t round = 0; round < 4 * max_queued_messages; ++round) {
        std::deque<guest_message_t>& input = thread->input_messages;
        size_t index = 0;
        while (index < input.size() && !passes(input[index], window, first, last))
            ++index;
        if (index == input.size()) {
            // No queued input: a cursor that moved over one of the thread's
            // windows becomes one WM_MOUSEMOVE at its position now.
            if (wm_mousemove < first || wm_mousemove > last || !thread->mouse_moved) return false;
            thread_t* foreground = process.machine->foreground_thread.get();
            live_handle_t<wnd_t> under = foreground ? foreground->capture_window : live_handle_t<wnd_t>();
            if (!under)
                under =
                    process.machine->window_from_point(process.machine->cursor_x, process.machine->cursor_y);
            if (!under) return false;
            if (under->is_disabled() || (window != 0 && window != under.handle) ||
                under->thread.get() != thread.get())
                return false;
            thread->mouse_moved = 0;
            const uint32_t flags =
                mouse_key_flags(process.machine->mouse_buttons, process.user_state->async_key_state.data());
            post_queue_message(
                process, thread.handle, true, under.handle, wm_mousemove, flags | raw_mouse_mark,
                (uint32_t(process.machine->cursor_y) << 16) | (uint32_t(process.machine->cursor_x) & 0xFFFF),
                0);
            thread->priority_increment = 2;
            process.machine->update_priority(thread, false);
            index = 0;
            while (index < input.size() && !passes(input[index], window, first, last))
                ++index;
            if (index == input.size()) return false;
        }

        const guest_message_t original = input[index];
        guest_message_t m = original;
        if (!is_mouse_message(m.message) || !(m.wparam & raw_mouse_mark)) return true;

        // Hit test: the capture window takes everything as client input;
        // otherwise the window under the point answers, and a transparent
        // answer passes the point to the window behind.
        int32_t hit = int32_t(htclient);
        live_handle_t<wnd_t> target;
        thread_t* foreground = process.machine->foreground_thread.get();
        if (foreground && foreground->capture_window) {
            target = foreground->capture_window;
        } else {
            hit = int32_t(SendMessageA(process, m.hwnd, wm_nchittest, 0, m.lparam));
            for (uint32_t steps = 0; hit == int32_t(httransparent) && steps < handle_table_t::slot_count;
                 ++steps) {
                live_handle_t<wnd_t> transparent = process.find_window(m.hwnd);
                if (!transparent || !transparent->parent()) break;
                const live_handle_t<wnd_t> behind = process.machine->window_from_point(
                    int16_t(m.lparam & 0xFFFF), int16_t(m.lparam >> 16), transparent);
                m.hwnd = behind.handle;
                hit = int32_t(SendMessageA(process, m.hwnd, wm_nchittest, 0, m.lparam));
            }
            target = process.find_window(m.hwnd);
        }
        if (!target && is_button_down(m.message)) {
            // The window went away after the click was queued: without it
            // there is nothing to notify, activate or click, so the click
            // goes.
            const size_t at = position_of(thread->input_messages, original);
            if (at < thread->input_messages.size())
                thread->input_messages.erase(thread->input_messages.begin() + ptrdiff_t(at));
            continue;
        }

        const int32_t screen_x = int16_t(m.lparam & 0xFFFF);
        const int32_t screen_y = int16_t(m.lparam >> 16);
        int32_t client_x = screen_x, client_y = screen_y;
        if (target) {
            const point_t origin = target->client_origin();
            client_x = screen_x - origin.x;
            client_y = screen_y - origin.y;
        }

        // The window the mouse left loses its hot menu-bar item, unless its
        // menu is being tracked (the loop keeps the lit item itself).
        if ((target.handle & 0xFFFF) != (process.user_state->hover_window & 0xFFFF)) {
            live_handle_t<wnd_t> left = process.find_window(process.user_state->hover_window);
            if (left && left->hot_menu_item != -1 && !process.user_state->menu_tracking_window) {
                left->hot_menu_item = -1;
                SendMessageA(process, left.handle, wm_ncpaint, 1, 0);
            }
            process.user_state->hover_window = target.handle;
        }

        if (is_button_down(m.message)) {
            // Parents hear of the click, innermost first.
            send_parent_notify(process, target, m.message, m.lparam);
            if ((target->class_style & cs_dblclks) && m.time - target->last_click_time < double_click_time &&
                m.message == target->last_click_message && hit == target->last_click_hit &&
                std::abs(m.x - target->last_click_point.x) < double_click_distance &&
                std::abs(m.y - target->last_click_point.y) < double_click_distance)
                m.message += 2;
            target->last_click_time = m.time;
            target->last_click_message = m.message;
            target->last_click_hit = hit;
            target->last_click_point = {m.x, m.y};

            live_handle_t<wnd_t> top = target->top_level_window();
            bool eat = false;
            if (IsWindowEnabled(process, target.handle)) {
                const uint32_t answer = SendMessageA(process, target.handle, wm_mouseactivate, top.handle,
                                                     (m.message << 16) | uint32_t(hit));
                if (answer == ma_activate || answer == ma_activateandeat) activate_window(process, top, true);
                eat = answer == ma_activateandeat || answer == ma_noactivateandeat;
            } else {
                // A click on a disabled window is consumed, with the
                // system's ding when the process has it.
                if (process.winmm_state->ding_sound)
                    PlaySoundA(process, process.winmm_state->ding_sound, 0, snd_memory);
                eat = true;
            }
            if (eat) {
                const size_t at = position_of(thread->input_messages, original);
                if (at < thread->input_messages.size())
                    thread->input_messages.erase(thread->input_messages.begin() + ptrdiff_t(at));
                continue;
            }
        }

        // The menu loop sets the cursor over the window it tracks.
        const bool tracked = process.user_state->menu_tracking_window && target &&
                             (target.get() == process.user_state->menu_tracking_window.get() ||
                              target->has_ancestor(process.user_state->menu_tracking_window.handle));
        if (!(foreground && foreground->capture_window) && target && !target->is_disabled() && !tracked)
            SendMessageA(process, target.handle, wm_setcursor, target.handle,
                         (m.message << 16) | (uint32_t(hit) & 0xFFFF));

        if (hit == int32_t(htclient)) {
            m.lparam = (uint32_t(client_y) << 16) | (uint32_t(client_x) & 0xFFFF);
            m.wparam &= ~raw_mouse_mark;
        } else {
            m.message -= non_client_offset;
            m.wparam = uint32_t(hit);
            m.lparam = (uint32_t(screen_y) << 16) | (uint32_t(screen_x) & 0xFFFF);
        }
        // In place of the raw message, so that a pass that does not remove
        // it finds it converted next time; when guest code took the raw one
        // meanwhile, start again with what is queued now.
        const size_t at = position_of(thread->input_messages, original);
        if (at == thread->input_messages.size()) continue;
        thread->input_messages[at] = m;
        return true;
    }
    return false;
}

// --- Dispatch -------------------------------------------------------------------------

uint32_t DispatchMessage(windows_process_t& process, uint32_t message) {
    const guest_message_t m = read_message(process, message);
    if (m.message == wm_timer && m.lparam != 0) {
        // The timer's own procedure, with the clock at dispatch.
        const uint32_t now = get_tick_count(process);
        if (m.lparam & sixteen_bit_procedure) {
            const uint16_t words[5] = {uint16_t(m.hwnd), uint16_t(wm_timer), uint16_t(m.wparam),
                                       uint16_t(now >> 16), uint16_t(now)};
            call_guest16(process, m.lparam, words, 5);
        } else {
            const uint32_t args[4] = {m.hwnd, wm_timer, m.wparam, now};
            call_guest32(process, m.lparam, args, 4);
        }
        return 0;
    }
    live_handle_t<wnd_t> target = process.find_window(m.hwnd);
    if (!target) return 0;
    const uint32_t procedure = target->get_long(window_long::window_procedure);
    if (!procedure) return 0;
    // The procedure's answer is DispatchMessage's (DX:AX of a 16-bit one).
    if (procedure & sixteen_bit_procedure) {
        // A 16-bit program's queue holds its messages in their 16-bit form
        // (what it posted, and the input and timer messages whose words are
        // the same in both forms): the five words go to it as they are.
        const uint16_t words[5] = {uint16_t(m.hwnd), uint16_t(m.message), uint16_t(m.wparam),
                                   uint16_t(m.lparam >> 16), uint16_t(m.lparam)};
        return call_guest16(process, procedure, words, 5);
    }
    const uint32_t args[4] = {m.hwnd, m.message, m.wparam, m.lparam};
    return call_guest32(process, procedure, args, 4);
}

// --- Handlers bound by the process set-up -------------------------------------------

} // namespace windows
