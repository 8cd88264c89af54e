/*
 * Runs the polling of waitable objects: try_wait asks the object's try_acquire first and only on
 * refusal lists the thread, so a success also clears the entry an earlier failed poll left. A
 * mapping's destructor gives its range back to the reserving process's address space.
 */
#include "windows/kernel/sync_objects.h"

#include <utility>

#include "windows/core/objects.h"
#include "windows/core/process.h"
#include "windows/core/thread.h"

namespace windows {

bool try_wait(syncobj_t& object, live_handle_t<thread_t> waiter) {
    if (object.try_acquire(waiter)) {
        remove_waiter(object, waiter.base());
        return true;
    }
    // Entries compare by thread object, so two handle values of one thread still give one entry.
    for (const live_handle_t<thread_t>& entry : object.waiters) {
        if (entry.base() == waiter.base()) return false;
    }
    object.waiters.push_back(std::move(waiter));
    return false;
}

void remove_waiter(syncobj_t& object, const handle_base_t* thread) {
    for (auto it = object.waiters.begin(); it != object.waiters.end(); ++it) {
        if (it->base() == thread) {
            // Moved out first: dropping the entry's reference may release the
            // thread, whose destruction must not find the list mid-erase.
            live_handle_t<thread_t> entry = std::move(*it);
            object.waiters.erase(it);
            return;
        }
    }
}

void mutex_t::describe(qel::string_t& out, uint32_t value) const {
    out.appendf("%Xh[Mutex]", value);
}

bool mutex_t::try_acquire(live_handle_t<thread_t> thread) {
    if (owner == 0) {
        owner = thread.handle;
        recursion_count = 1;
        return true;
    }
    // Ownership is by handle value, so the same thread polling through another handle value is
    // refused.
    if (owner == thread.handle) {
        ++recursion_count;
        return true;
    }
    return false;
}

void event_t::describe(qel::string_t& out, uint32_t value) const {
    out.appendf("%Xh[Event]", value);
}

bool event_t::try_acquire(live_handle_t<thread_t>) {
    if (!signalled) return false;
    // An auto-reset event lets one poll through per signal; later pollers are refused until it is
    // set again.
    if (!manual_reset) signalled = 0;
    return true;
}

mapping_t::~mapping_t() {
    // Nothing to give back when no range was reserved, no reserving process was recorded or there
    // is no owner to look it up in.
    if (start == 0 || reserving_process == 0 || !owner) return;
    const process_t* process = owner->find<process_t>(reserving_process);
    if (!process || process->serial != reserving_serial || !process->environment) return;
    windows_process_t& environment = *process->environment;
    // A process taking itself apart frees its address space as a whole.
    if (!environment.closing) environment.free_virtual(start);
}

void mapping_t::describe(qel::string_t& out, uint32_t value) const {
    out.appendf("%Xh[Mapping:%Xh@%Xh]", value, start, end - start);
}

bool mapping_t::try_acquire(live_handle_t<thread_t>) {
    return false;
}

} // namespace windows
