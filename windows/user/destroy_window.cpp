// Window destruction: the windows a window owns and its children go first,
// then its WM_DESTROY and WM_NCDESTROY, then the final release of what it
// holds (timers, menu, queued messages, capture and focus, its place in the
// tree and in its thread, its handle).
//
// The nesting of owned windows and children is walked with a work list of
// frames rather than host recursion: a guest can nest a thousand windows,
// and API calls run on a cothread's small stack. The messages keep the
// order of a depth-first destruction: a window's owned windows and the
// children above in z-order are destroyed completely before the next.
//
// Each child is tried once per destruction of its parent: a child that
// survives (its thread's CBT hook refuses, its thread is gone) is passed
// over, so the parent's destruction still ends.
#include <algorithm>
#include <vector>

#include "windows/core/dispatcher.h"
#include "windows/core/process.h"
#include "windows/core/win_constants/errors.h"
#include "windows/core/win_constants/messages.h"
#include "windows/core/win_constants/window_calls.h"
#include "windows/user/message_queue.h"
#include "windows/user/user_api.h"
#include "windows/user/user_ui_api.h"
#include "windows/user/window.h"

namespace windows {

namespace {

using destruction_t = wnd_t::destruction_t;

// Where one window's destruction stands.
enum class stage_t : uint8_t {
    // The checks and the CBT hook.
    check,
    // Destroying the top-level windows it owns (slot scan from next_slot).
    owned,
    // Hidden, its parent notified, WM_DESTROY.
    announce,
    // Its children, from the top of the z-order down.
    children,
    // Scroll bars, WM_NCDESTROY and the final release.
    finish,
};

struct frame_t {
    explicit frame_t(uint32_t handle) : handle(handle) {}

    uint32_t handle = 0;
    live_handle_t<wnd_t> window;
    stage_t stage = stage_t::check;
    uint32_t next_slot = 0;
    // The children tried so far, held so that a slot freed and reused by a
    // new window is not mistaken for one of them.
    std::vector<live_handle_t<wnd_t>> tried;
};

bool released(const live_handle_t<wnd_t>& window) {
    return window->destruction == destruction_t::released;
}

// The highest child not tried yet and not already being destroyed by
// another call; empty when none is left.
live_handle_t<wnd_t> next_child(const wnd_t& window, const std::vector<live_handle_t<wnd_t>>& tried) {
    const handle_table_t* table = window.owner;
    uint32_t next = window.first_child;
    for (uint32_t steps = 0; next != 0 && steps < handle_table_t::slot_count; ++steps) {
        live_handle_t<wnd_t> child(table, next);
        if (!child) return {};
        const bool seen = std::any_of(tried.begin(), tried.end(),
                                      [&](const live_handle_t<wnd_t>& t) { return t.get() == child.get(); });
        if (!seen && child->destruction == destruction_t::none) return child;
        next = child->next_sibling;
    }
    return {};
}

// Removes the messages of `window` (low 16 bits) from a queue, each one
// passing through the thread's last-message record, as a retrieval would.
void purge(std::deque<guest_message_t>& queue, uint32_t window, guest_message_t& last) {
    for (auto it = queue.begin(); it != queue.end();) {
        if ((it->hwnd & 0xFFFF) == (window & 0xFFFF)) {
            last = *it;
            it = queue.erase(it);
        } else {
            ++it;
        }
    }
}

// The built-in scroll bars go with their window.
void release_scroll_bars(handle_table_t&, wnd_t& window) {
    window.set_horizontal_scroll_bar({});
    window.set_vertical_scroll_bar({});
}

void final_release(windows_process_t& process, const live_handle_t<wnd_t>& window) {
    handle_table_t& handles = *process.handles;
    const uint32_t handle = window.handle;
    window->destruction = destruction_t::released;
    remove_window_timers(*window);
    if (window->menu) {
        const uint32_t menu = window->menu.handle;
        window->menu.reset();
        handles.close(menu, handle_type::menu);
    }
    window->unlink();
    if (thread_t* thread = window->thread.get()) {
        // The active window stays: activation is the thread's own business.
        if (thread->capture_window.get() == window.get()) thread->capture_window.reset();
        if (thread->focus_window.get() == window.get()) thread->focus_window.reset();
        purge(thread->posted_messages, handle, thread->last_message);
        purge(thread->input_messages, handle, thread->last_message);
    }
    window->detach_from_thread();
    handles.close(handle, handle_type::wnd);
}

} // namespace

uint32_t DestroyWindow(windows_process_t& process, uint32_t handle) {
    std::vector<frame_t> frames;
    frames.emplace_back(handle);
    uint32_t result = 0;
    // A frame that ends leaves its result here: the last one to end is the
    // window asked for, the others are its owned windows and children.
    const auto end_frame = [&](uint32_t value) {
        result = value;
        frames.pop_back();
    };
    while (!frames.empty()) {
        frame_t& frame = frames.back();
        if (frame.stage != stage_t::check && released(frame.window)) {
            // A call made from the window's own messages completed it.
            end_frame(0);
            continue;
        }
        switch (frame.stage) {
        case stage_t::check: {
            frame.window = process.find_window(frame.handle);
            if (!frame.window) {
                // While the process ends, its own teardown names the windows.
                if (process.ending) fatal_report(process.machine, "Destroy invalid window\n");
                process.set_last_error(error_invalid_window_handle);
                end_frame(0);
                break;
            }
            frame.handle = frame.window.handle;
            const thread_t* owner = frame.window->thread.get();
            if (!owner) {
                process.set_last_error(error_invalid_window_handle);
                end_frame(0);
                break;
            }
            if (owner != process.current_thread.get() && !process.ending) {
                process.set_last_error(error_window_of_other_thread);
                end_frame(0);
                break;
            }
            if (call_hook(process, wh_cbt, hcbt_destroywnd, frame.handle, 0) != 0) {
                end_frame(0);
                break;
            }
            if (frame.window->destruction == destruction_t::under_way) {
                // Asked again from inside its own destruction (its
                // WM_DESTROY): complete it without a second WM_DESTROY.
                frame.stage = stage_t::children;
                break;
            }
            frame.window->destruction = destruction_t::under_way;
            frame.stage = frame.window->is_child() ? stage_t::announce : stage_t::owned;
            break;
        }
        case stage_t::owned: {
            // Top-level windows owned by this one: those of this thread are
            // destroyed, those of other threads lose their owner.
            uint32_t found = 0;
            for (uint32_t slot = frame.next_slot; slot < handle_table_t::slot_count && !found; ++slot) {
                const handle_table_t::slot_t& entry = process.handles->slots[slot];
                if (!entry.object || entry.object->type != handle_type::wnd ||
                    entry.tag != process.handles->current_tag)
                    continue;
                wnd_t& owned = *static_cast<wnd_t*>(entry.object);
                if (owned.is_child() || owned.owner_handle == 0 ||
                    (owned.owner_handle & 0xFFFF) != (frame.handle & 0xFFFF) ||
                    owned.destruction != destruction_t::none)
                    continue;
                if (owned.thread && owned.thread.get() == process.current_thread.get()) {
                    frame.next_slot = slot + 1;
                    found = handle_table_t::value_of(slot, entry.tag);
                } else {
                    owned.owner_handle = 0;
                }
            }
            if (found) {
                frames.emplace_back(found);
                break;
            }
            frame.stage = stage_t::announce;
            break;
        }
        case stage_t::announce: {
            const live_handle_t<wnd_t> window = frame.window;
            frame.stage = stage_t::children;
            if (window->is_visible()) show_window_by_handle(process, window.handle, sw_hide);
            send_parent_notify(process, window, window->get_long(window_long::id) << 16 | wm_destroy,
                               window.handle);
            SendMessageA(process, window.handle, wm_destroy, 0, 0);
            break;
        }
        case stage_t::children: {
            live_handle_t<wnd_t> child = next_child(*frame.window, frame.tried);
            if (!child) {
                frame.stage = stage_t::finish;
                break;
            }
            frame.tried.push_back(child);
            if (!process.ending && child->thread.get() != process.current_thread.get()) {
                // Its own thread destroys it; the send returns once it has.
                SendMessageA(process, child.handle, wm_destroy, 0, 0);
                break;
            }
            frames.emplace_back(child.handle);
            break;
        }
        case stage_t::finish: {
            const live_handle_t<wnd_t> window = frame.window;
            release_scroll_bars(*process.handles, *window);
            SendMessageA(process, window.handle, wm_ncdestroy, 0, 0);
            if (released(window) || !process.find_window(window.handle)) {
                end_frame(0);
                break;
            }
            final_release(process, window);
            end_frame(1);
            break;
        }
        }
    }
    return result;
}

} // namespace windows
