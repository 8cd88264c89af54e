// The posted and input queues of guest threads and what stands on them:
// PostMessage, PostThreadMessage, PostQuitMessage, the message wait and
// WaitMessage, the registered message numbers and the two queries about the
// last message retrieved.
//
// A quit is an ordinary WM_QUIT in the posted queue, retrieved in order.
#include "windows/core/win_constants/errors.h"
#include "windows/core/win_constants/messages.h"
#include "windows/user/message_queue.h"
#include "windows/kernel/kernel_api.h"

#include <algorithm>

#include "machine/system.h"
#include "windows/core/dispatcher.h"
#include "windows/core/guest_strings.h"
#include "windows/core/machine.h"
#include "windows/core/objects.h"
#include "windows/core/process.h"
#include "windows/kernel/events.h"
#include "windows/kernel/sync_objects.h"
#include "windows/user/user_api.h"
#include "windows/user/window.h"

namespace windows {

namespace {

windows_t* machine_of(thread_t& thread) {
    process_t* owner = thread.process.get();
    windows_process_t* environment = owner ? owner->environment.get() : nullptr;
    return environment ? environment->machine : nullptr;
}

} // namespace

void signal_queue_event(thread_t& thread) {
    event_t* event = thread.queue_event.get();
    if (!event) return;
    if (windows_t* machine = machine_of(thread)) {
        set_event(*machine, thread.queue_event.handle);
        return;
    }
    // A thread without a process (host-made): the scheduler's next poll of
    // its wait finds the event set.
    event->signalled = 1;
}

bool post_input_message(thread_t& thread, const guest_message_t& message) {
    if (thread.input_messages.size() >= max_queued_messages) {
        // Host input the program does not read is lost, as a full queue
        // loses it on Windows; the log says so once per thread, since a
        // program that stops reading would otherwise fill it with a line
        // per key and mouse move.
        if (windows_t* machine = machine_of(thread); machine && machine->system && !thread.input_drop_logged)
            machine->system->printf("Input queue of thread %Xh full: message %Xh dropped\n", thread.thread_id,
                                    message.message);
        thread.input_drop_logged = 1;
        return false;
    }
    thread.input_messages.push_back(message);
    signal_queue_event(thread);
    return true;
}

uint64_t message_wait_deadline(uint64_t now, std::optional<uint32_t> earliest_due) {
    if (!earliest_due) return thread_t::no_deadline;
    const int32_t remaining = int32_t(*earliest_due - uint32_t(now));
    return now + uint64_t(std::max(remaining, 0));
}

uint32_t register_window_message(windows_t& machine, const qel::wstring_t& name) {
    auto found = machine.window_messages.find(name);
    if (found != machine.window_messages.end()) return found->second;
    if (machine.next_window_message > last_registered_message) return 0;
    const uint32_t number = machine.next_window_message++;
    machine.window_messages.emplace(name, number);
    return number;
}

// --- Posting ---------------------------------------------------------------------------------

uint32_t post_queue_message(windows_process_t& process, uint32_t thread, bool input, uint32_t window,
                            uint32_t message, uint32_t wparam, uint32_t lparam, uint32_t time) {
    if (time == 0) time = get_tick_count(process);
    guest_message_t entry{window,
                          message,
                          wparam,
                          lparam,
                          time,
                          process.machine ? process.machine->cursor_x : 0,
                          process.machine ? process.machine->cursor_y : 0};
    live_handle_t<thread_t> target(process.handles, thread);
    if (!target) return error_invalid_window_handle;
    if (input) return post_input_message(*target, entry) ? 0 : error_message_queue_full;
    if (target->posted_messages.size() >= max_queued_messages) return error_message_queue_full;
    target->posted_messages.push_back(entry);
    signal_queue_event(*target);
    return 0;
}

uint32_t PostMessageA(windows_process_t& process, uint32_t window, uint32_t message, uint32_t wparam,
                      uint32_t lparam) {
    uint32_t target = 0;
    if (window == 0) {
        target = process.current_thread.handle;
    } else {
        live_handle_t<wnd_t> object = process.find_window(window);
        if (!object) {
            process.set_last_error(error_invalid_window_handle);
            return 0;
        }
        // A window whose thread has gone has nobody to read the message.
        thread_t* owner = object->thread.get();
        if (!owner || owner->exited) {
            process.set_last_error(error_invalid_window_handle);
            return 0;
        }
        target = object->thread.handle;
    }
    const uint32_t error = post_queue_message(process, target, false, window, message, wparam, lparam, 0);
    if (error) {
        process.set_last_error(error);
        return 0;
    }
    return 1;
}

live_handle_t<thread_t> find_thread_by_id(windows_process_t& process, uint32_t thread_id) {
    if (!process.handles) return {};
    for (uint32_t slot = 0; slot < handle_table_t::slot_count; ++slot) {
        const handle_table_t::slot_t& entry = process.handles->slots[slot];
        if (!entry.object || entry.object->type != handle_type::thread ||
            entry.tag != process.handles->current_tag)
            continue;
        thread_t* candidate = static_cast<thread_t*>(entry.object);
        if (candidate->thread_id == thread_id)
            return live_handle_t<thread_t>(process.handles, handle_table_t::value_of(slot, entry.tag));
    }
    return {};
}

uint32_t PostThreadMessageA(windows_process_t& process, uint32_t thread_id, uint32_t message, uint32_t wparam,
                            uint32_t lparam) {
    live_handle_t<thread_t> target = find_thread_by_id(process, thread_id);
    if (!target || target->exited) {
        process.set_last_error(error_invalid_thread_id);
        return 0;
    }
    const uint32_t error = post_queue_message(process, target.handle, false, 0, message, wparam, lparam, 0);
    if (error) {
        process.set_last_error(error);
        return 0;
    }
    return 1;
}

uint32_t PostQuitMessage(windows_process_t& process, uint32_t exit_code) {
    if (uint32_t error =
            post_queue_message(process, process.current_thread.handle, false, 0, wm_quit, exit_code, 0, 0))
        process.set_last_error(error);
    return 0;
}

// --- Waiting ---------------------------------------------------------------------------------

void message_wait(windows_process_t& process, std::optional<uint32_t> earliest_due) {
    thread_t* thread = process.current_thread.get();
    if (!thread || !process.machine || !thread->queue_event) return;
    const uint64_t deadline = message_wait_deadline(process.machine->milliseconds(), earliest_due);
    std::vector<live_handle_t<syncobj_t>> entries;
    entries.emplace_back(process.handles, thread->queue_event.handle);
    thread->wait_list = std::move(entries);
    thread->wait_all = 0;
    thread->waiting = 1;
    thread->wait_deadline.exchange(deadline, std::memory_order_acq_rel);
    wait_and_yield(process, deadline != process.machine->milliseconds());
}

uint32_t WaitMessage(windows_process_t& process) {
    for (;;) {
        thread_t* thread = process.current_thread.get();
        if (!thread || process.closing) return 1;
        // A full retrieval pass that removes nothing: sent messages are
        // delivered, and a pending paint, a due timer or a cursor move
        // becomes a queued message that ends the wait.
        guest_message_t found;
        if (retrieve_message(process, found, 0, 0, 0, false)) return 1;
        thread = process.current_thread.get();
        if (!thread || process.closing) return 1;
        // A thread without a queue event could only spin here.
        if (!thread->queue_event) return 1;
        message_wait(process, earliest_timer_due(process, 0, 0, 0));
    }
}

// --- Registered messages and the last message ------------------------------------------------

uint32_t RegisterWindowMessageA(windows_process_t& process, uint32_t name) {
    if (!process.machine) return 0;
    return register_window_message(*process.machine, read_guest_string_a(process, name));
}

uint32_t RegisterWindowMessageW(windows_process_t& process, uint32_t name) {
    if (!process.machine) return 0;
    return register_window_message(*process.machine, read_guest_string_w(process, name));
}

uint32_t GetMessagePos(windows_process_t& process) {
    const thread_t* thread = process.current_thread.get();
    if (!thread) return 0;
    return (uint32_t(thread->last_message.y) << 16) | (uint32_t(thread->last_message.x) & 0xFFFF);
}

uint32_t GetMessageTime(windows_process_t& process) {
    const thread_t* thread = process.current_thread.get();
    return thread ? thread->last_message.time : 0;
}

} // namespace windows
