// SetTimer and KillTimer: a thread's timers are records in its own list;
// they become WM_TIMER messages only when a retrieval pass of that thread
// finds one due (user/messages.cpp), so a thread that does not pump never
// hears its timers, as on Windows.
#include <algorithm>

#include "windows/core/process.h"
#include "windows/core/win_constants/errors.h"
#include "windows/core/win_constants/messages.h"
#include "windows/kernel/kernel_api.h"
#include "windows/user/message_queue.h"
#include "windows/user/user_api.h"
#include "windows/user/window.h"

namespace windows {

namespace {

constexpr uint32_t shortest_period = 10;
constexpr uint32_t longest_period = 0x7FFFFFFF;

// now + period, or FFFFFFFFh when the sum wraps: such a timer is due only
// at the clock's last millisecond.
uint32_t due_after(uint32_t now, uint32_t period) {
    const uint32_t due = now + period;
    return due < now ? 0xFFFFFFFF : due;
}

} // namespace

void remove_window_timers(wnd_t& window) {
    thread_t* thread = window.thread.get();
    if (!thread) return;
    const uint32_t handle = window.handle;
    std::erase_if(thread->timers, [handle](const window_timer_t& t) { return t.window == handle; });
}

uint32_t SetTimer(windows_process_t& process, uint32_t window, uint32_t id, uint32_t elapse,
                  uint32_t procedure) {
    thread_t* thread = process.current_thread.get();
    if (!thread) return 0;
    if (window != 0) {
        live_handle_t<wnd_t> target = process.find_window(window);
        if (!target) {
            process.set_last_error(error_invalid_window_handle);
            return 0;
        }
        if (target->thread.get() != thread) {
            process.set_last_error(error_window_of_other_thread);
            return 0;
        }
    }
    window_timer_t* record = nullptr;
    if (id != 0) {
        auto found = std::find_if(thread->timers.begin(), thread->timers.end(),
                                  [&](const window_timer_t& t) { return t.window == window && t.id == id; });
        if (found != thread->timers.end()) record = &*found;
    }
    if (!record) {
        if (thread->timers.size() >= max_thread_timers) {
            process.set_last_error(error_no_system_resources);
            return 0;
        }
        // A thread timer's id comes from the process's id counter, which
        // thread ids share; a window timer keeps the caller's id, even 0.
        thread->timers.push_back({window, window != 0 ? id : process.next_identifier(), 0, 0, 0});
        record = &thread->timers.back();
    }
    record->period = std::clamp(elapse, shortest_period, longest_period);
    record->due = due_after(get_tick_count(process), record->period);
    record->callback = procedure;
    return record->id;
}

uint32_t KillTimer(windows_process_t& process, uint32_t window, uint32_t id) {
    thread_t* thread = process.current_thread.get();
    if (!thread) return 0;
    // The window is not looked up: a destroyed window's id is simply not
    // found. A WM_TIMER already posted stays in the queue.
    auto found = std::find_if(thread->timers.begin(), thread->timers.end(),
                              [&](const window_timer_t& t) { return t.window == window && t.id == id; });
    if (found == thread->timers.end()) return 0;
    thread->timers.erase(found);
    return 1;
}

std::optional<uint32_t> earliest_timer_due(windows_process_t& process, uint32_t window, uint32_t first,
                                           uint32_t last) {
    const thread_t* thread = process.current_thread.get();
    if (!thread) return std::nullopt;
    if (first == 0 && last == 0) last = 0xFFFFFFFF;
    if (wm_timer < first || wm_timer > last) return std::nullopt;
    std::optional<uint32_t> earliest;
    for (const window_timer_t& t : thread->timers) {
        // Only timers the pass would fire count: an overdue timer of another
        // window would otherwise end every wait at once and the thread
        // would spin.
        if (window != 0 && (window & 0xFFFF) != (t.window & 0xFFFF)) continue;
        if (!earliest || t.due < *earliest) earliest = t.due;
    }
    return earliest;
}

} // namespace windows
