// The blocking host-call runner: host work that may take long (files, folders,
// modules, large allocations) runs on a host worker while the calling guest
// thread waits like any waiting thread, so the emulation thread goes on with
// the other guest threads, the timers and the sound.
//
// The caller's wait has no objects and no time limit; only the worker ends
// it, by moving the thread's deadline to 0 when its body has returned, and it
// raises the machine's idle request so that an idle machine looks at its
// threads again at once instead of at its next timer. Those two atomic stores
// are all the worker writes: the body itself works on host copies, and the
// record that owns its inputs is made and destroyed on the emulation thread.
#include <atomic>
#include <chrono>
#include <future>
#include <utility>

#include "machine/system.h"
#include "windows/core/guest_calls.h"
#include "windows/core/machine.h"
#include "windows/core/process.h"
#include "windows/core/scheduler.h"
#include "windows/core/thread.h"
#include "windows/kernel/kernel_api.h"

namespace windows {

namespace {

// A thread at this priority or above is not charged for its host calls.
constexpr int32_t uncharged_priority = 14;

// What the worker touches besides the body: the waiting thread's deadline
// and the machine whose idle wait it ends. Both outlive the task, since a
// thread's exit and its process's shutdown wait for a pending call.
struct host_task_t {
    std::function<uint32_t()> body;
    std::atomic<uint64_t>* deadline;
    system_t* system;

    uint32_t operator()() {
        // The wake runs however the body ends, after its result or exception
        // is known and before the future reports it.
        struct wake_t {
            host_task_t& task;
            ~wake_t() {
                task.deadline->exchange(0, std::memory_order_acq_rel);
                if (task.system) {
                    task.system->host_work_pending.fetch_sub(1, std::memory_order_acq_rel);
                    task.system->request_idle(system_t::idle_end_slice);
                }
            }
        } wake{*this};
        return body();
    }
};

// The runner's way out when it is left by an exception (an unwinding
// cothread, a failed launch): the task is waited for, so that nothing it
// uses goes before it ends, and the thread no longer waits for it.
void host_call_cleanup(thread_t& thread) {
    if (thread.pending_host_call.valid()) {
        thread.pending_host_call.wait();
        std::future<uint32_t> finished = std::move(thread.pending_host_call);
    }
    thread.waiting = 0;
    thread.wait_deadline.exchange(0, std::memory_order_acq_rel);
}

} // namespace

uint32_t run_host_call(windows_process_t& process, const char* name, std::function<uint32_t()> body) {
    live_handle_t<thread_t> reference = process.current_thread;
    thread_t* thread = reference.get();
    // Without a guest thread to wait, or outside an API call's cothread
    // (process set-up, tests), there is nothing to run meanwhile.
    if (!thread || !process.machine || !process.machine->on_cothread()) return body();

    // 1. A wait without objects or time limit: the scheduler passes the
    // thread by until the worker moves the deadline.
    {
        std::vector<live_handle_t<syncobj_t>> entries = std::move(thread->wait_list);
        thread->wait_list.clear();
    }
    thread->wait_all = 0;
    thread->wait_deadline.exchange(thread_t::no_deadline, std::memory_order_acq_rel);
    thread->waiting = 1;

    struct guard_t {
        thread_t& thread;
        bool armed = true;
        ~guard_t() {
            if (armed) host_call_cleanup(thread);
        }
    } guard{*thread};

    // 2. The worker: std::async starts a thread of its own for every task,
    // so no task ever waits behind another one.
    if (process.system) process.system->host_work_pending.fetch_add(1, std::memory_order_acq_rel);
    try {
        thread->pending_host_call = std::async(
            std::launch::async, host_task_t{std::move(body), &thread->wait_deadline, process.system});
    } catch (...) {
        // No worker: the body never runs, nothing is pending.
        if (process.system) process.system->host_work_pending.fetch_sub(1, std::memory_order_acq_rel);
        throw;
    }

    // 3. Poll without blocking; the other guest threads run meanwhile.
    while (thread->pending_host_call.valid()) {
        const bool ready =
            process.closing
                // A process that is ending runs no other thread:
                // block instead of polling.
                ? (thread->pending_host_call.wait(), true)
                : thread->pending_host_call.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        if (ready) {
            if (thread->priority < uncharged_priority) process.machine->charge_quantum(reference, 1);
            std::future<uint32_t> finished = std::move(thread->pending_host_call);
            thread->waiting = 0;
            guard.armed = false;
            // A stored exception of the body is thrown again here.
            return finished.get();
        }
        // Seen again by the scheduler only once the worker ends the wait (or
        // someone wakes the thread early, which costs one more poll).
        thread->waiting = 1;
        yield_cothread(process, name, scheduling::request_best, 1);
    }
    throw std::future_error(std::future_errc::no_state);
}

} // namespace windows
