// CreateEventA and SetEvent. Waits on events are served by the wait loop
// (waits.cpp) through event_t::try_acquire.
#include "windows/kernel/events.h"

#include "windows/core/dispatcher.h"
#include "windows/core/guest_strings.h"
#include "windows/core/machine.h"
#include "windows/core/process.h"
#include "windows/core/thread.h"
#include "windows/kernel/sync_objects.h"

namespace windows {

namespace {

// Only the first waiter is woken, for manual-reset events too: the others
// see the new state when their own wait is next polled.
void wake_first_waiter(windows_t& machine, syncobj_t& object) {
    for (const live_handle_t<thread_t>& entry : object.waiters) {
        if (!entry) continue;
        live_handle_t<thread_t> thread = entry;
        thread->priority_increment = 1;
        machine.update_priority(std::move(thread), false);
        return;
    }
}

} // namespace

bool set_event(windows_t& machine, uint32_t handle) {
    live_handle_t<event_t> event(&machine.handles, handle);
    if (!event) return false;
    event->signalled = 1;
    wake_first_waiter(machine, *event);
    return true;
}

uint32_t windows_process_t::CreateEventA(uint32_t, uint32_t manual_reset, uint32_t initial_state, uint32_t name) {
    if (name != 0) {
        // A named event: a second creation under the same name opens the
        // first one (ERROR_ALREADY_EXISTS).
        const qel::wstring_t text = read_guest_string_a(*this, name);
        if (const uint32_t existing = handles->find_name(text); existing && handles->find<event_t>(existing)) {
            const uint32_t duplicate = handles->duplicate(existing);
            set_last_error(183);
            return duplicate;
        }
        const uint32_t handle =
            handles->allocate(std::make_unique<event_t>(handles, manual_reset != 0, initial_state != 0), &text);
        set_last_error(handle ? 0 : 8);
        return handle;
    }
    const uint32_t handle = handles->allocate(std::make_unique<event_t>(handles, manual_reset != 0, initial_state != 0));
    if (!handle) set_last_error(8);
    return handle;
}

uint32_t windows_process_t::SetEvent(uint32_t event) {
    return machine && set_event(*machine, event) ? 1 : 0;
}

uint32_t windows_process_t::CreateEventA_handler(const api_export_t&) {
    const uint32_t attributes = stack_argument(*this, 1);
    const uint32_t manual_reset = stack_argument(*this, 2);
    const uint32_t initial_state = stack_argument(*this, 3);
    const uint32_t name = stack_argument(*this, 4);
    trace_api_call(*this, log, manual_reset, initial_state);
    return CreateEventA(attributes, manual_reset, initial_state, name);
}

uint32_t windows_process_t::SetEvent_handler(const api_export_t&) {
    const uint32_t event = stack_argument(*this, 1);
    trace_api_call2(*this, log, event);
    return SetEvent(event);
}

} // namespace windows
