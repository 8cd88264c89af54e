// CreateEventA/W, SetEvent and ResetEvent. Waits on events are served by the
// wait loop (waits.cpp) through event_t::try_acquire.
#include "windows/kernel/events.h"

#include "windows/core/dispatcher.h"
#include "windows/core/guest_strings.h"
#include "windows/core/machine.h"
#include "windows/core/process.h"
#include "windows/core/thread.h"
#include "windows/core/win_constants/errors.h"
#include "windows/kernel/kernel_api.h"
#include "windows/kernel/named_objects.h"
#include "windows/kernel/sync_objects.h"

namespace windows {

namespace {

} // namespace

// Wakes at most one thread: the first waiter whose handle is still live, skipping dead entries.
// Its priority increment is set to 1 before update_priority reschedules it. The event's signalled
// state and the waiter list are left as they are, and an empty list does nothing.
void wake_first_waiter(windows_t& machine, syncobj_t& object) {
    for (const live_handle_t<thread_t>& entry : object.waiters) {
        if (!entry) continue;
        live_handle_t<thread_t> thread = entry;
        thread->priority_increment = 1;
        machine.update_priority(std::move(thread), false);
        return;
    }
}

// The handle is looked up in the machine's handle table, so false means it does not name a live
// event. The event is marked signalled before the waiter is woken, so that thread finds it set.
bool set_event(windows_t& machine, uint32_t handle) {
    live_handle_t<event_t> event(&machine.handles, handle);
    if (!event) return false;
    event->signalled = 1;
    wake_first_waiter(machine, *event);
    return true;
}

uint32_t create_event(windows_process_t& process, uint32_t manual_reset, uint32_t initial_state,
                      const qel::wstring_t* name) {
    // A null name means an unnamed event, which never meets the named table.
    if (!name) {
        // An unnamed event leaves the last error alone.
        const uint32_t handle = process.handles->allocate(
            std::make_unique<event_t>(process.handles, manual_reset != 0, initial_state != 0));
        // A zero handle is the only sign that allocation failed.
        if (!handle) process.set_last_error(error_not_enough_memory);
        return handle;
    }
    // The creation values of a second create under the same name are unused.
    const named_create_result_t<event_t> result =
        create_named_event(*process.handles, *name, initial_state != 0, manual_reset != 0);
    // Named creation always sets the last error. For example, a second CreateEventW with the same
    // name returns a handle with error_already_exists, while a new name leaves 0.
    process.set_last_error(!result.handle   ? error_not_enough_memory
                           : result.existed ? error_already_exists
                                            : 0);
    return result.handle;
}

uint32_t CreateEventA(windows_process_t& process, uint32_t, uint32_t manual_reset, uint32_t initial_state,
                      uint32_t name) {
    // Narrow names are read into wide text, so A and W callers share the same named events.
    if (!name) return create_event(process, manual_reset, initial_state, nullptr);
    const qel::wstring_t text = read_guest_string_a(process, name);
    return create_event(process, manual_reset, initial_state, &text);
}

uint32_t CreateEventW(windows_process_t& process, uint32_t, uint32_t manual_reset, uint32_t initial_state,
                      uint32_t name) {
    if (!name) return create_event(process, manual_reset, initial_state, nullptr);
    const qel::wstring_t text = read_guest_string_w(process, name);
    return create_event(process, manual_reset, initial_state, &text);
}

uint32_t SetEvent(windows_process_t& process, uint32_t event) {
    return process.machine && set_event(*process.machine, event) ? 1 : 0;
}

uint32_t ResetEvent(windows_process_t& process, uint32_t event) {
    // Waiters are not touched: a cleared event simply fails their next poll.
    live_handle_t<event_t> object(process.handles, event);
    // An unknown handle returns 0 without setting the last error.
    if (!object) return 0;
    object->signalled = 0;
    return 1;
}

} // namespace windows
