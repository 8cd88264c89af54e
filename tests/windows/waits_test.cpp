// Waits: poll_wait's results, the deadline as a state of its own, the
// wait-and-yield loop on a cothread, and WaitForSingleObject,
// WaitForMultipleObjects and Sleep through their handlers.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "qel/exception.h"
#include "tests/windows/thread_rig.h"
#include "tests/windows/typed_handler.h"
#include "windows/core/cothread.h"
#include "windows/core/export_adapter.h"
#include "windows/kernel/kernel_api.h"
#include "windows/kernel/sync_objects.h"
#include "windows/kernel/threads.h"
#include "windows/kernel/waits.h"

namespace {

using thread_test::kernel_rig_t;
using windows::event_t;
using windows::live_handle_t;
using windows::thread_t;
using windows::windows_process_t;

class Waits : public kernel_rig_t {
protected:
    uint32_t new_event(bool manual, bool signalled) {
        return handles().allocate(std::make_unique<event_t>(&handles(), manual, signalled));
    }
    event_t& event(uint32_t handle) { return *handles().find<event_t>(handle); }
    uint32_t wait_single(uint32_t handle, uint32_t timeout) {
        return call(typed_handler("WaitForSingleObject"), {handle, timeout});
    }
    // A handle array in guest memory.
    uint32_t wait_multiple(std::vector<uint32_t> handle_values, uint32_t wait_all, uint32_t timeout) {
        for (size_t i = 0; i < handle_values.size(); ++i)
            cpu().write_linear32(scratch + 4 * uint32_t(i), handle_values[i]);
        return call(typed_handler("WaitForMultipleObjects"),
                    {uint32_t(handle_values.size()), scratch, wait_all, timeout});
    }
    thread_t& me() { return *thread(main_thread); }
    // A call runs on the main fiber: a wait that would yield there never
    // returns, so every test here must end without yielding unless it runs
    // on a cothread (see YieldsUntilTheObjectIsSignalled).
    void expect_no_yield() {
        EXPECT_EQ(machine->deferred_switch, 0u);
        EXPECT_FALSE(me().is_waiting());
    }
};

TEST_F(Waits, ASignalledObjectEndsTheWaitWithoutYielding) {
    const uint32_t e = new_event(false, true);
    for (uint32_t timeout : {0u, 10u, windows::infinite}) {
        event(e).signalled = 1;
        EXPECT_EQ(wait_single(e, timeout), 0u);
        EXPECT_EQ(event(e).signalled, 0);
        expect_no_yield();
    }
}

TEST_F(Waits, TimeOut0OnANonSignalledObjectReturns258) {
    const uint32_t e = new_event(false, false);
    EXPECT_EQ(wait_single(e, 0), 258u);
    expect_no_yield();
    // The wait's list is dropped; the poll that failed left the thread listed.
    EXPECT_TRUE(me().wait_list.empty());
    ASSERT_EQ(event(e).waiters.size(), 1u);
    EXPECT_EQ(event(e).waiters[0].get(), &me());
}

TEST_F(Waits, TimeOut0InTheClocksFirstMillisecondIsStillAWait) {
    // The clock reads 0: a deadline of 0 is a wait that has timed out, not
    // "no wait", so the result is 258 and never a stale EAX.
    ASSERT_EQ(machine->milliseconds(), 0u);
    me().context.regs[0] = 0x12345678;
    EXPECT_EQ(wait_single(new_event(false, false), 0), 258u);
    EXPECT_EQ(call(typed_handler("Sleep"), {0}), 258u);
    expect_no_yield();
}

TEST_F(Waits, HandlesOfNoWaitableObjectEndTheWaitWith128) {
    const uint32_t heap = process->process_heap.handle;
    for (uint32_t handle : {0u, 0xC00u + 4 * 4000, heap, 0xFFFFFFFFu}) {
        EXPECT_EQ(wait_single(handle, 1000), 128u) << std::hex << handle;
        expect_no_yield();
    }
    EXPECT_EQ(wait_multiple({new_event(false, false), 0}, 0, 1000), 129u);
}

TEST_F(Waits, TheFirstObjectThatEndsTheWaitGivesItsIndex) {
    const uint32_t t =
        call(&windows_process_t::export_adapter<&windows::CreateThread>, {0, 0, 0x401100, 0, 0, 0});
    const uint32_t e = new_event(true, true);
    EXPECT_EQ(wait_multiple({t, e}, 0, 1000), 1u);
    thread(t)->exit_cleanup();
    EXPECT_EQ(wait_multiple({t, e}, 0, 1000), 0u);
    expect_no_yield();
}

TEST_F(Waits, WaitForMultipleObjectsCounts) {
    const uint32_t e = new_event(true, true);
    // 64 handles are served; one more is refused.
    EXPECT_EQ(wait_multiple(std::vector<uint32_t>(64, e), 0, 0), 0u);
    me().last_error = 0;
    EXPECT_EQ(wait_multiple(std::vector<uint32_t>(65, e), 0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(me().last_error, 87u);
    EXPECT_EQ(call(typed_handler("WaitForMultipleObjects"), {0x40000000, scratch, 0, 0}), 0xFFFFFFFFu);
    // None: only the deadline, which has passed.
    EXPECT_EQ(wait_multiple({}, 0, 0), 258u);
    expect_no_yield();
}

TEST_F(Waits, WaitingForAllObjectsIsFatal) {
    const uint32_t e = new_event(true, true);
    try {
        wait_multiple({e, e}, 1, 0);
        FAIL() << "no fatal report";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("Unimplemented WaitForMultipleObjects with all objects"),
                  std::string::npos);
    }
    ASSERT_FALSE(host->fatal_errors().empty());
    EXPECT_NE(host->fatal_errors().back().find("Unimplemented WaitForMultipleObjects with all objects"),
              std::string::npos);
}

TEST_F(Waits, PollsAgainstTheDeadline) {
    thread_t& t = me();
    t.waiting = 1;
    t.wait_deadline = 100;
    EXPECT_TRUE(t.poll_wait(99));
    EXPECT_TRUE(t.is_waiting());
    EXPECT_FALSE(t.poll_wait(100));
    EXPECT_EQ(t.context.regs[0], 258u);
    EXPECT_EQ(t.wait_deadline.load(), 0u);
    EXPECT_FALSE(t.is_waiting());
    // Not waiting: never blocked.
    EXPECT_FALSE(t.poll_wait(0));
}

TEST_F(Waits, AnInfiniteWaitNeverEndsByTime) {
    thread_t& t = me();
    t.waiting = 1;
    t.wait_deadline = windows::wait_deadline(5, windows::infinite);
    for (uint64_t now : {0ull, 0xFFFFFFFFull, 0x100000000ull, ~0ull - 1})
        EXPECT_TRUE(t.poll_wait(now));
}

TEST_F(Waits, TimedWaitsEndAcrossThe32BitWrapOfTheClock) {
    // 49.7 days in: the clock has passed 2^32 milliseconds.
    advance_ms(0xFFFFFFF0ull);
    const uint64_t now = machine->milliseconds();
    EXPECT_EQ(now, 0xFFFFFFF0ull);
    thread_t& t = me();
    t.waiting = 1;
    t.wait_deadline = windows::wait_deadline(now, 0x20);
    EXPECT_TRUE(t.poll_wait(now + 0x1F));
    EXPECT_FALSE(t.poll_wait(now + 0x20));
    EXPECT_EQ(t.context.regs[0], 258u);
}

TEST_F(Waits, AWakeFromAnotherHostThreadEndsTheWait) {
    // Another host thread (a background task's end) moves the deadline; the
    // emulation thread polls meanwhile.
    thread_t& t = me();
    t.waiting = 1;
    t.wait_deadline = thread_t::no_deadline;
    std::atomic<bool> started{false};
    std::thread waker([&] {
        while (!started.load())
            std::this_thread::yield();
        t.wake();
    });
    started = true;
    while (t.poll_wait(machine->milliseconds())) {
    }
    waker.join();
    EXPECT_EQ(t.context.regs[0], 258u);
    EXPECT_FALSE(t.is_waiting());
}

TEST_F(Waits, SleepEndsByTimeAndIsNotCharged) {
    EXPECT_EQ(call(typed_handler("Sleep"), {0}), 258u);
    expect_no_yield();
    EXPECT_EQ(me().quantum, 6);
}

TEST_F(Waits, AWaitEndedByAnObjectIsCharged) {
    const uint32_t e = new_event(true, true);
    EXPECT_EQ(wait_single(e, 0), 0u);
    EXPECT_EQ(me().quantum, 6);
    EXPECT_EQ(wait_single(e, 10), 0u);
    EXPECT_EQ(me().quantum, 5);
    // Time-critical threads are not charged when they did not have to wait.
    me().relative_priority = 15;
    EXPECT_EQ(wait_single(e, 10), 0u);
    EXPECT_EQ(me().quantum, 5);
}

// A wait that must yield runs on a cothread of the machine's pool, as the
// dispatcher runs every call; the guest's return to the stub is played by
// running the parked cothread again.
TEST_F(Waits, YieldsUntilTheObjectIsSignalled) {
    const uint32_t other =
        call(&windows_process_t::export_adapter<&windows::CreateThread>, {0, 0, 0x401100, 0, 0, 0});
    const uint32_t e = new_event(false, false);
    const uint32_t esp = cpu().regs[4];
    push32(windows::infinite);
    push32(e);
    push32(0x401234);
    const windows::api_export_t row{"WaitForSingleObject", 2, 0, 0, typed_handler("WaitForSingleObject"),
                                    "WaitForSingleObject"};
    windows::cothread_pool_t& pool = *machine->cothreads;
    windows::cothread_t* cothread = pool.take();
    machine->begin_service();
    pool.run(cothread, process, &row);
    // Parked: the thread waits at the return-from-guest stub, and the best
    // ready thread is asked for after the service.
    EXPECT_TRUE(me().is_waiting());
    EXPECT_EQ(cpu().eip, return_stub);
    EXPECT_EQ(machine->deferred_switch, 1u);
    EXPECT_EQ(pool.busy_cothreads().size(), 1u);
    machine->finish_service();
    EXPECT_EQ(running(), other);
    // The event is set; the scan finds the waiting thread runnable again.
    event(e).signalled = 1;
    machine->set_current_thread(1);
    stop();
    EXPECT_EQ(running(), main_thread);
    EXPECT_FALSE(me().is_waiting());
    EXPECT_EQ(event(e).signalled, 0);
    // The guest reaches the stub: the call goes on and returns 0.
    machine->begin_service();
    pool.run(cothread, process, &row);
    EXPECT_EQ(cpu().regs[0], 0u);
    // Back where the call was made.
    EXPECT_EQ(cpu().eip, start_stub);
    EXPECT_TRUE(pool.busy_cothreads().empty());
    // Charged after it had to wait.
    EXPECT_EQ(me().quantum, 5);
    cpu().regs[4] = esp;
}

} // namespace
