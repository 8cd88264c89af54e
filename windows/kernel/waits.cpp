// Polling a thread's wait, the wait-and-yield loop, and WaitForSingleObject,
// WaitForMultipleObjects and Sleep.
#include "windows/kernel/waits.h"
#include "windows/kernel/kernel_api.h"

#include <utility>

#include "i386/i386.h"
#include "windows/core/dispatcher.h"
#include "windows/core/guest_calls.h"
#include "windows/core/machine.h"
#include "windows/core/process.h"
#include "windows/core/scheduler.h"
#include "windows/core/thread.h"
#include "windows/kernel/sync_objects.h"

namespace windows {

// --- The wait of a thread ------------------------------------------------------------------

bool thread_t::poll_wait(uint64_t now) {
    // Returns true while the wait goes on. Returns false when the thread was not waiting, or when
    // this poll ended the wait and end_wait recorded its result.
    if (!waiting) return false;
    uint32_t result = wait_result::timeout;
    bool ended = false;
    // Objects are tried in list order, and the first one that try_wait grants decides the result.
    // With wait_all set no object is tried, so only the deadline can end the wait. The same holds
    // for an empty list, as Sleep leaves.
    if (!wait_all) {
        // The waiter is named by the thread's own handle, which is what a
        // mutex records as its owner.
        const live_handle_t<thread_t> self(this);
        for (size_t i = 0; i < wait_list.size(); ++i) {
            syncobj_t* object = wait_list[i].get();
            // An entry whose handle named no waitable object holds null and ends the wait at once
            // with 128 plus its index; the third handle, for example, gives 130.
            if (!object) {
                result = wait_result::abandoned_0 + uint32_t(i);
                ended = true;
                break;
            }
            if (try_wait(*object, self)) {
                result = wait_result::object_0 + uint32_t(i);
                ended = true;
                break;
            }
        }
    }
    // An infinite timeout gives a deadline of all ones, which is never reached. A timeout of 0
    // gives a deadline equal to the clock reading, so a poll at that reading or later ends the
    // wait even when no object was ready.
    if (!ended && now < wait_deadline.load(std::memory_order_acquire)) return true;
    end_wait(result);
    return false;
}

void thread_t::end_wait(uint32_t result) {
    // Moved out first: dropping an entry may release its object.
    std::vector<live_handle_t<syncobj_t>> entries = std::move(wait_list);
    wait_list.clear();
    entries.clear();
    waiting = 0;
    wait_deadline.exchange(0, std::memory_order_acq_rel);
    wait_result = result;
    // The result is also stored in the first register of the thread's saved context, so the thread
    // finds it there when it runs again.
    context.regs[0] = result;
}

void thread_t::begin_wait(i386::i386_t& cpu, uint32_t handles, uint32_t count, uint64_t deadline) {
    std::vector<live_handle_t<syncobj_t>> entries;
    entries.reserve(count);
    // Each handle is one dword of the guest array, resolved in the owning process's handle table.
    // Entry i matches result index i.
    for (uint32_t i = 0; i < count; ++i)
        entries.emplace_back(owner, cpu.read_linear32(handles + 4 * i));
    wait_list = std::move(entries);
    wait_all = 0;
    waiting = 1;
    wait_deadline.exchange(deadline, std::memory_order_acq_rel);
}

// --- The wait-and-yield loop -----------------------------------------------------------------

uint32_t wait_and_yield(windows_process_t& process, bool charge) {
    live_handle_t<thread_t> reference = process.current_thread;
    thread_t* thread = reference.get();
    if (!thread || !process.machine) return wait_result::timeout;
    bool yielded = false;
    while (thread->waiting) {
        // Each turn polls before it yields, so a wait that can end at once never gives up the CPU.
        if (!thread->poll_wait(process.machine->milliseconds())) break;
        if (process.closing) {
            // The process is ending: the wait ends here, as if its time were up.
            thread->end_wait(wait_result::timeout);
            return wait_result::timeout;
        }
        trace_api_call(process, process.log, thread->thread_id, 0);
        // The best runnable thread takes the CPU; this one runs again when
        // its wait has ended or nothing else can run.
        yield_cothread(process, "Wait", scheduling::request_best, 0);
        yielded = true;
        // Closing may begin while other threads run; the call then answers timeout at once.
        if (process.closing) return wait_result::timeout;
    }
    const uint32_t result = thread->wait_result;
    // Only results below 128 come from an object that ended the wait. A timeout (258), a handle
    // that named no object, and any call with charge false are never charged.
    if (charge && result < wait_result::abandoned_0) {
        const bool critical = thread->relative_priority >= scheduling::uncharged_relative_priority;
        // A thread at or above the uncharged relative priority that yielded gets a fresh quantum.
        // It is the foreground length when the machine's foreground thread belongs to the same
        // process, otherwise the background one.
        if (yielded && critical) {
            const process_t* foreground = process.machine->foreground_thread
                                              ? process.machine->foreground_thread->process.get()
                                              : nullptr;
            thread->quantum = foreground && foreground == thread->process.get() ? scheduling::foreground_quantum
                                                                               : scheduling::background_quantum;
        }
        // Only priorities below 16 pay one unit. A thread that is not critical pays even when its
        // object was ready at once; a critical thread that never yielded pays nothing.
        if (thread->priority < 16 && (yielded || !critical)) process.machine->charge_quantum(reference, 1);
    }
    return result;
}

// --- The services ------------------------------------------------------------------------------

uint32_t WaitForSingleObject(windows_process_t& process, uint32_t handle, uint32_t timeout) {
    thread_t* thread = process.current_thread.get();
    if (!thread || !process.machine) return wait_result::failed;
    std::vector<live_handle_t<syncobj_t>> entries;
    entries.emplace_back(process.handles, handle);
    thread->wait_list = std::move(entries);
    thread->wait_all = 0;
    thread->waiting = 1;
    // A timeout of 0 passes charge false, so a mere check of the handle costs no quantum.
    thread->wait_deadline.exchange(wait_deadline(process.machine->milliseconds(), timeout),
                                   std::memory_order_acq_rel);
    return wait_and_yield(process, timeout != 0);
}

uint32_t WaitForMultipleObjects(windows_process_t& process, uint32_t count, uint32_t handle_array,
                                uint32_t wait_all, uint32_t timeout) {
    thread_t* thread = process.current_thread.get();
    if (!thread || !process.machine) return wait_result::failed;
    // More than 64 handles fail with last error 87 before any part of the wait is set.
    if (count > maximum_wait_objects) {
        process.set_last_error(87);
        return wait_result::failed;
    }
    if (wait_all) fatal_report(process.machine, "Unimplemented WaitForMultipleObjects with all objects");
    thread->begin_wait(*process.cpu, handle_array, count,
                       wait_deadline(process.machine->milliseconds(), timeout));
    return wait_and_yield(process, timeout != 0);
}

uint32_t Sleep(windows_process_t& process, uint32_t milliseconds) {
    thread_t* thread = process.current_thread.get();
    if (!thread || !process.machine) return wait_result::timeout;
    // With no objects and a timeout result in every path, Sleep always returns 258.
    thread->wait_list.clear();
    thread->wait_all = 0;
    thread->waiting = 1;
    thread->wait_deadline.exchange(wait_deadline(process.machine->milliseconds(), milliseconds),
                                   std::memory_order_acq_rel);
    return wait_and_yield(process, false);
}

} // namespace windows
