// The blocking host-call runner: the body runs on a host worker while the
// calling guest thread waits and the others run; the worker's end wakes the
// thread and the machine; the result, or the body's exception, reaches the
// call; a task still running when the process goes is waited for.
//
// A call runs on a fiber of the machine's set, as an API handler does on its
// cothread; the test plays the scheduler and the guest's return to the stub.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>

#include "tests/wait_until.h"
#include "tests/windows/thread_rig.h"
#include "windows/core/export_adapter.h"
#include "windows/core/cothread.h"
#include "windows/kernel/kernel_api.h"

namespace {

using namespace std::chrono_literals;
using thread_test::kernel_rig_t;
using windows::thread_t;
using windows::windows_process_t;

// One call of run_host_call on a fiber of its own.
struct host_call_t {
    windows_process_t* process = nullptr;
    std::function<uint32_t()> body;
    uint32_t result = 0;
    std::string error;
    bool done = false;
    fiber_t* fiber = nullptr;

    static void entry(void* argument) {
        host_call_t& call = *static_cast<host_call_t*>(argument);
        try {
            call.result = run_host_call(*call.process, "Test", call.body);
        } catch (const std::exception& e) {
            call.error = e.what();
        }
        call.done = true;
    }
};

// Looks in real time until `ready` holds, for at most a minute.
bool eventually(const std::function<bool()>& ready) {
    return test_wait::wait_until(ready, test_wait::generous_deadline, 1ms);
}

class HostCalls : public kernel_rig_t {
protected:
    fiber_set_t& fibers() { return *machine->fibers; }
    // Starts the call for the running thread; it parks at once unless the
    // body has already ended.
    void begin(host_call_t& call) {
        call.process = process;
        call.fiber = fibers().create(&host_call_t::entry, &call);
        machine->begin_service();
        fibers().switch_to(call.fiber);
    }
    // The guest reached the return-from-guest stub: the call goes on.
    void resume(host_call_t& call) { fibers().switch_to(call.fiber); }
    thread_t& me() { return *thread(main_thread); }
    // The worker is done with the body: the wake is in (the deadline moved)
    // and the result is stored. The wake comes first, so a call resumed
    // between the two would only poll once more and park again.
    static bool body_ended(thread_t& thread) {
        return thread.wait_deadline.load() == 0 && thread.pending_host_call.valid() &&
               thread.pending_host_call.wait_for(0s) == std::future_status::ready;
    }
};

TEST_F(HostCalls, TheCallerWaitsWhileOthersRunAndTheWorkerWakesItAndTheMachine) {
    const uint32_t other =
        call(&windows_process_t::export_adapter<&windows::CreateThread>, {0, 0, 0x401100, 0, 0, 0});
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    host_call_t call;
    call.body = [opened] {
        return opened.wait_for(5s) == std::future_status::ready ? 42u : 0u;
    };
    begin(call);
    // Parked: a wait without objects and without end, the best other thread asked for.
    EXPECT_FALSE(call.done);
    EXPECT_TRUE(me().is_waiting());
    EXPECT_TRUE(me().wait_list.empty());
    EXPECT_EQ(me().wait_deadline.load(), thread_t::no_deadline);
    EXPECT_EQ(cpu().eip, return_stub);
    machine->finish_service();
    EXPECT_EQ(running(), other);
    // The scheduler passes the waiting thread by while the body runs.
    machine->set_current_thread(1);
    stop();
    EXPECT_EQ(running(), other);
    // The machine goes idle; the body's end wakes it.
    system->idle_request.store(system_t::idle_none);
    gate.set_value();
    ASSERT_TRUE(eventually([&] { return body_ended(me()); }));
    EXPECT_TRUE(eventually([&] { return system->idle_request.load() >= system_t::idle_end_slice; }));
    machine->set_current_thread(1);
    stop();
    EXPECT_EQ(running(), main_thread);
    EXPECT_FALSE(me().is_waiting());
    const int32_t quantum = me().quantum;
    resume(call);
    ASSERT_TRUE(call.done) << call.error;
    EXPECT_EQ(call.result, 42u);
    EXPECT_FALSE(me().pending_host_call.valid());
    // One quantum unit for the call (6 - 1 = 5 from a fresh quantum).
    EXPECT_EQ(me().quantum, quantum == 1 ? thread_t::initial_quantum : quantum - 1);
}

TEST_F(HostCalls, TwoCallsRunTogetherAndEachGetsItsOwnResult) {
    const uint32_t other =
        call(&windows_process_t::export_adapter<&windows::CreateThread>, {0, 0, 0x401100, 0, 0, 0});
    // Each body ends only once both have started and the test lets them go:
    // one after the other would time out and answer 0, and neither can end
    // before the test has seen both calls parked.
    std::atomic<int> started{0};
    std::atomic<bool> released{false};
    auto body = [&started, &released](uint32_t value) {
        return [&started, &released, value]() -> uint32_t {
            ++started;
            const auto give_up = std::chrono::steady_clock::now() + 5s;
            while (started.load() < 2 || !released.load())
                if (std::chrono::steady_clock::now() > give_up) return 0;
            return value;
        };
    };
    host_call_t first, second;
    first.body = body(101);
    second.body = body(202);
    begin(first);
    machine->finish_service();
    ASSERT_EQ(running(), other);
    begin(second);
    machine->finish_service();
    ASSERT_FALSE(first.done);
    ASSERT_FALSE(second.done);
    released = true;
    ASSERT_TRUE(eventually([&] {
        return body_ended(me()) && body_ended(*thread(other));
    }));
    resume(second);
    resume(first);
    ASSERT_TRUE(first.done && second.done);
    EXPECT_EQ(first.result, 101u);
    EXPECT_EQ(second.result, 202u);
}

TEST_F(HostCalls, TheBodysExceptionReachesTheCall) {
    // The body throws only once the test has seen the call parked.
    std::promise<void> gate;
    host_call_t call;
    call.body = [opened = gate.get_future().share()]() -> uint32_t {
        opened.wait();
        throw std::runtime_error("disk on fire");
    };
    begin(call);
    machine->finish_service();
    ASSERT_FALSE(call.done);
    gate.set_value();
    ASSERT_TRUE(eventually([&] { return body_ended(me()); }));
    resume(call);
    ASSERT_TRUE(call.done);
    EXPECT_EQ(call.error, "disk on fire");
    EXPECT_FALSE(me().pending_host_call.valid());
    EXPECT_FALSE(me().is_waiting());
}

TEST_F(HostCalls, OutsideAnApiCallTheBodyRunsAtOnce) {
    EXPECT_EQ(run_host_call(*process, "Test", [] { return 7u; }), 7u);
    EXPECT_FALSE(me().is_waiting());
}

// A body that runs until the test opens its gate; `finished` tells whether
// it got past it.
struct gated_body_t {
    std::shared_ptr<std::promise<void>> gate = std::make_shared<std::promise<void>>();
    std::shared_ptr<std::atomic<bool>> finished = std::make_shared<std::atomic<bool>>(false);

    std::function<uint32_t()> body() const {
        return [opened = gate->get_future().share(), finished = finished] {
            opened.wait();
            *finished = true;
            return 1u;
        };
    }
    // Opens the gate from another thread a little later, while the emulation
    // thread is blocked in what the test checks.
    std::thread open_later() const {
        return std::thread([gate = gate] {
            std::this_thread::sleep_for(50ms);
            gate->set_value();
        });
    }
};

// The process goes while a call is pending: its shutdown waits for the task,
// so the body never outlives what it may use.
TEST_F(HostCalls, AShutdownWaitsForAPendingTask) {
    gated_body_t task;
    host_call_t call;
    call.body = task.body();
    begin(call);
    machine->finish_service();
    ASSERT_FALSE(call.done);
    std::thread opener = task.open_later();
    process->shutdown();
    opener.join();
    EXPECT_TRUE(task.finished->load());
    // The parked call, continued in a process that is ending, collects the result.
    resume(call);
    EXPECT_TRUE(call.done);
    EXPECT_EQ(call.result, 1u);
}

// A thread that exits while its call is pending waits for the task first.
TEST_F(HostCalls, AThreadsExitWaitsForItsPendingTask) {
    gated_body_t task;
    host_call_t call;
    call.body = task.body();
    begin(call);
    machine->finish_service();
    ASSERT_FALSE(call.done);
    std::thread opener = task.open_later();
    me().exit_cleanup();
    opener.join();
    EXPECT_TRUE(task.finished->load());
    resume(call);
    EXPECT_TRUE(call.done);
}

} // namespace
