// The scheduler of guest threads on fake threads and the virtual clock:
// priorities, turns at quantum end, preemption, waits polled by the scan,
// deferred and pending switches, switches across processes and the end of
// processes.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/windows/thread_rig.h"
#include "windows/core/scheduler.h"
#include "windows/kernel/sync_objects.h"

namespace {

using thread_test::thread_rig_t;
using windows::live_handle_t;
using windows::thread_t;

class Scheduler : public thread_rig_t {
protected:
    uint32_t program = 0;

    void SetUp() override {
        thread_rig_t::SetUp();
        program = add_process();
    }

    // The thread running during each of `ticks` scheduler ticks, by name.
    std::string turns(int ticks, uint32_t a, uint32_t b) {
        std::string out;
        for (int i = 0; i < ticks; ++i) {
            out += running() == a ? 'A' : running() == b ? 'B' : '?';
            machine->scheduler_tick();
            stop();
        }
        return out;
    }
};

TEST_F(Scheduler, TwoNormalThreadsTakeTurnsEveryTwoTicks) {
    const uint32_t a = add_thread(program, 0x401000);
    const uint32_t b = add_thread(program, 0x402000);
    run(program, a);
    EXPECT_EQ(thread(a)->priority, 8);
    EXPECT_EQ(thread(b)->priority, 8);
    // 3 units a tick from a quantum of 6.
    EXPECT_EQ(turns(12, a, b), "AABBAABBAABB");
}

TEST_F(Scheduler, TheForegroundProcessGetsSixTicks) {
    const uint32_t a = add_thread(program, 0x401000);
    const uint32_t b = add_thread(program, 0x402000);
    run(program, a);
    machine->set_foreground_thread(live_handle_t<thread_t>(&handles(), a));
    // The first quanta are those of creation (6 units); refills are 18.
    EXPECT_EQ(turns(20, a, b), "AABBAAAAAABBBBBBAAAA");
    EXPECT_EQ(thread(a)->quantum, 18 - 3 * 4);
}

TEST_F(Scheduler, TheSwitchLoadsTheThreadsRegisters) {
    const uint32_t a = add_thread(program, 0x401000);
    const uint32_t b = add_thread(program, 0x402000);
    run(program, a);
    EXPECT_EQ(cpu().eip, 0x401000u);
    EXPECT_EQ(cpu().regs[0], 0x401001u);
    EXPECT_EQ(cpu().cpl, 3);
    cpu().regs[1] = 0x1234;
    machine->switch_thread(b);
    EXPECT_EQ(running(), b);
    EXPECT_EQ(cpu().eip, 0x402000u);
    // The registers of the thread that stopped were saved.
    EXPECT_EQ(thread(a)->context.regs[1], 0x1234u);
    // The environment's current thread follows.
    EXPECT_EQ(environment(program).current_thread.get(), thread(b));
}

struct priority_case_t {
    uint32_t creation_flags; // priority class bit
    int32_t relative;
    int32_t increment;
    int32_t expected;
};

class SchedulerPriority : public Scheduler, public ::testing::WithParamInterface<priority_case_t> {};

TEST_P(SchedulerPriority, FromClassRelativePriorityAndIncrement) {
    const priority_case_t& c = GetParam();
    const uint32_t process = add_process(nullptr, c.creation_flags);
    const uint32_t t = add_thread(process, 0x401000, c.relative, false);
    thread(t)->priority_increment = c.increment;
    machine->update_priority(live_handle_t<thread_t>(&handles(), t), false);
    EXPECT_EQ(thread(t)->priority, c.expected);
    // The thread sits in the list of its priority, once.
    int listed = 0;
    for (int level = 0; level < 16; ++level)
        for (const auto& entry : machine->ready_lists[level])
            if (entry.get() == thread(t)) listed += level == c.expected ? 1 : 100;
    EXPECT_EQ(listed, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SchedulerPriority,
    ::testing::Values(priority_case_t{0x20, 0, 0, 8},      // normal
                      priority_case_t{0x20, 2, 0, 10},     //
                      priority_case_t{0x20, -2, 0, 6},     //
                      priority_case_t{0x20, 0, 2, 10},     // keyboard increment
                      priority_case_t{0x20, 15, 0, 15},    // time critical: outer column
                      priority_case_t{0x20, -15, 0, 1},    // idle: outer column
                      priority_case_t{0x40, 1, 0, 5},      // idle class
                      priority_case_t{0x4000, -1, 1, 6},   // below normal
                      priority_case_t{0x8000, 2, 0, 12},   // above normal
                      priority_case_t{0x80, 15, 0, 15},    // high
                      priority_case_t{0x80, 2, 3, 15},     // high, clamped after the increment
                      priority_case_t{0x100, -15, 0, 15},  // realtime 16, clamped
                      priority_case_t{0x100, -15, 5, 15},  // realtime: no increment
                      priority_case_t{0x100, 0, 0, 15}));  // realtime 24

TEST_F(Scheduler, AHigherThreadMadeReadyTakesOver) {
    const uint32_t a = add_thread(program, 0x401000);
    const uint32_t h = add_thread(program, 0x402000);
    run(program, a);
    system->idle_request.store(system_t::idle_none);
    // Keyboard input raises the thread's increment to 2.
    thread(h)->priority_increment = 2;
    EXPECT_TRUE(machine->update_priority(live_handle_t<thread_t>(&handles(), h), false));
    EXPECT_EQ(thread(h)->priority, 10);
    // The run slice ends at once; the switch completes at the stop.
    EXPECT_GE(system->idle_request.load(), system_t::idle_end_slice);
    EXPECT_EQ(running(), a);
    stop();
    EXPECT_EQ(running(), h);
    // Recomputed without a change: nothing moves.
    EXPECT_FALSE(machine->update_priority(live_handle_t<thread_t>(&handles(), h), false));
}

TEST_F(Scheduler, AHigherThreadPreemptsWithinTheQuantum) {
    const uint32_t a = add_thread(program, 0x401000);
    run(program, a);
    const uint32_t h = add_thread(program, 0x402000, 2);
    // Queued above the running one: switched to at the next stop.
    stop();
    EXPECT_EQ(running(), h);
    // A suspended higher thread is passed over by the tick's scan.
    machine->switch_thread(a);
    thread(h)->suspend_count = 1;
    EXPECT_FALSE(machine->charge_quantum(machine->running_thread, 3));
    thread(h)->suspend_count = 0;
    EXPECT_TRUE(machine->charge_quantum(machine->running_thread, 1));
    stop();
    EXPECT_EQ(running(), h);
}

TEST_F(Scheduler, ATimedOutThreadResumesWith258) {
    const uint32_t w = add_thread(program, 0x401000, 1);
    const uint32_t r = add_thread(program, 0x402000);
    thread_t& waiter = *thread(w);
    waiter.waiting = 1;
    waiter.wait_deadline = machine->milliseconds() + 5;
    run(program, r);
    // Still waiting: the lower thread runs.
    EXPECT_EQ(machine->next_ready_thread(false).get(), thread(r));
    advance_ms(4);
    machine->set_current_thread(1);
    stop();
    EXPECT_EQ(running(), r);
    advance_ms(1);
    machine->set_current_thread(1);
    stop();
    EXPECT_EQ(running(), w);
    EXPECT_EQ(cpu().regs[0], 258u);
    EXPECT_FALSE(waiter.is_waiting());
}

TEST_F(Scheduler, AWaitOnAnObjectEndsInTheScan) {
    const uint32_t w = add_thread(program, 0x401000, 1);
    const uint32_t r = add_thread(program, 0x402000);
    const uint32_t event = handles().allocate(std::make_unique<windows::event_t>(&handles(), false, false));
    thread_t& waiter = *thread(w);
    waiter.wait_list.emplace_back(&handles(), event);
    waiter.waiting = 1;
    waiter.wait_deadline = thread_t::no_deadline;
    run(program, r);
    machine->set_current_thread(1);
    stop();
    EXPECT_EQ(running(), r);
    handles().find<windows::event_t>(event)->signalled = 1;
    machine->set_current_thread(1);
    stop();
    EXPECT_EQ(running(), w);
    EXPECT_EQ(cpu().regs[0], 0u);
    EXPECT_EQ(handles().find<windows::event_t>(event)->signalled, 0);
}

void run_on_fiber(void* argument) {
    auto* body = static_cast<std::function<void()>*>(argument);
    (*body)();
}

TEST_F(Scheduler, RequestsOnACothreadWaitForTheEndOfTheService) {
    const uint32_t a = add_thread(program, 0x401000);
    const uint32_t b = add_thread(program, 0x402000);
    run(program, a);
    for (uint32_t request : {0u, 2u}) {
        machine->begin_service();
        std::function<void()> body = [&] {
            EXPECT_TRUE(machine->on_cothread());
            machine->set_current_thread(request);
            // Nothing changes inside the handler.
            EXPECT_EQ(running(), a);
            EXPECT_FALSE(machine->selected_thread);
        };
        fiber_t* fiber = machine->fibers->create(&run_on_fiber, &body);
        machine->fibers->switch_to(fiber);
        machine->fibers->destroy(fiber);
        EXPECT_EQ(machine->deferred_switch, request);
        machine->finish_service();
        // A request of 0 is dropped; 2 switches to the other thread at once.
        EXPECT_EQ(running(), request == 0 ? a : b);
    }
}

TEST_F(Scheduler, ASwitchAskedAtPrivilegeLevel0CompletesLater) {
    const uint32_t a = add_thread(program, 0x401000);
    const uint32_t b = add_thread(program, 0x402000);
    run(program, a);
    // Inside an interrupt stub.
    cpu().cpl = 0;
    machine->set_current_thread(2);
    EXPECT_FALSE(machine->complete_pending_switch());
    EXPECT_EQ(running(), a);
    EXPECT_EQ(machine->selected_thread.get(), thread(b));
    cpu().cpl = 3;
    EXPECT_TRUE(machine->complete_pending_switch());
    EXPECT_EQ(running(), b);
    EXPECT_FALSE(machine->selected_thread);
}

TEST_F(Scheduler, AcrossProcessesTheCpuObjectChangesAndTimeNeverRunsBack) {
    const uint32_t d = add_thread(desktop, 0x10000, 1);
    const uint32_t p = add_thread(program, 0x401000);
    run(program, p);
    i386::i386_t* program_cpu = system->current_cpu;
    EXPECT_NE(program_cpu, system->cpu.get());
    program_cpu->instruction_count = 5000;
    system->cpu->instruction_count = 100;
    // The desktop thread ranks higher: selected, switched at the next stop.
    machine->set_current_thread(1);
    EXPECT_EQ(machine->selected_thread.get(), thread(d));
    stop();
    EXPECT_EQ(running(), d);
    EXPECT_EQ(machine->current(), process_object(desktop));
    EXPECT_EQ(system->current_cpu, system->cpu.get());
    EXPECT_EQ(system->cpu->instruction_count, 5000u);
    EXPECT_EQ(system->cpu->eip, 0x10000u);
    EXPECT_EQ(handles().current_tag, 1u << 20);
    // And back: the program's CPU object is behind the desktop's by then.
    system->cpu->instruction_count = 7000;
    thread(d)->suspend_count = 1;
    machine->set_current_thread(2);
    stop();
    EXPECT_EQ(running(), p);
    EXPECT_EQ(system->current_cpu, program_cpu);
    EXPECT_EQ(program_cpu->instruction_count, 7000u);
    EXPECT_EQ(program_cpu->keep_running, 0u);
}

TEST_F(Scheduler, EndingTheCurrentProcessWaitsThenEndsTheMachine) {
    const uint32_t d = add_thread(desktop, 0x10000, -15);
    handles().keep_permanently(handles().desktop_thread, live_handle_t<thread_t>(&handles(), d));
    const uint32_t p = add_thread(program, 0x401000);
    run(program, p);
    EXPECT_FALSE(machine->terminate_process(live_handle_t<windows::process_t>(&handles(), program)));
    // Still there while it is current.
    ASSERT_EQ(machine->pending_terminations.size(), 1u);
    EXPECT_NE(process_object(program)->environment, nullptr);
    EXPECT_EQ(machine->processes.size(), 1u);
    EXPECT_EQ(system->run_state.load(), system_t::state_running);
    // Its thread left the ready lists; the desktop's runs next.
    EXPECT_EQ(machine->selected_thread.get(), thread(d));
    stop();
    EXPECT_EQ(running(), d);
    EXPECT_TRUE(machine->pending_terminations.empty());
    EXPECT_EQ(system->current_cpu, system->cpu.get());
    EXPECT_EQ(system->run_state.load(), system_t::state_program_ended);
    // The process's handles went with it; the process object is gone too.
    EXPECT_EQ(thread(p), nullptr);
    EXPECT_EQ(process_object(program), nullptr);
}

TEST_F(Scheduler, EndingTheCurrentProcessWithoutAnotherThreadSwitchesToTheDesktop) {
    const uint32_t d = add_thread(desktop, 0x10000, -15);
    handles().keep_permanently(handles().desktop_thread, live_handle_t<thread_t>(&handles(), d));
    const uint32_t p = add_thread(program, 0x401000);
    run(program, p);
    // The desktop thread waits: nothing else is runnable, so the ending
    // process's thread is offered first and then passed to the desktop.
    thread(d)->waiting = 1;
    thread(d)->wait_deadline = thread_t::no_deadline;
    machine->terminate_process(live_handle_t<windows::process_t>(&handles(), program));
    stop();
    EXPECT_EQ(running(), d);
    EXPECT_EQ(machine->current(), process_object(desktop));
    EXPECT_TRUE(machine->pending_terminations.empty());
}

TEST_F(Scheduler, AChildOutlivesItsParent) {
    const uint32_t d = add_thread(desktop, 0x10000, -15);
    handles().keep_permanently(handles().desktop_thread, live_handle_t<thread_t>(&handles(), d));
    run(program, add_thread(program, 0x401000));
    // The child is registered while its parent is current: the parent's tag.
    const uint32_t child = add_process();
    EXPECT_EQ(child >> 20, uint32_t(process_object(program)->process_id));
    const uint32_t c = add_thread(child, 0x501000);
    const uint32_t event = with_tag(program, [&] {
        return handles().allocate(std::make_unique<windows::event_t>(&handles(), true, false));
    });
    // The child's thread waits on an event of the parent.
    thread(c)->wait_list.emplace_back(&handles(), event);
    thread(c)->waiting = 1;
    thread(c)->wait_deadline = thread_t::no_deadline;
    windows::try_wait(*handles().find<windows::event_t>(event), live_handle_t<thread_t>(&handles(), c));
    machine->set_current_process(desktop);
    machine->running_thread.reset();
    EXPECT_TRUE(machine->terminate_process(live_handle_t<windows::process_t>(&handles(), program)));
    // The child runs on, its object now the machine's; its wait lost its object.
    ASSERT_NE(process_object(child), nullptr);
    EXPECT_NE(process_object(child)->environment, nullptr);
    EXPECT_EQ(process_object(child)->handle >> 20, 0u);
    EXPECT_EQ(handles().find<windows::event_t>(event), nullptr);
    EXPECT_FALSE(thread(c)->poll_wait(machine->milliseconds()));
    EXPECT_EQ(thread(c)->context.regs[0], 128u);
    EXPECT_EQ(machine->processes.size(), 2u);
    EXPECT_EQ(system->run_state.load(), system_t::state_running);
}

TEST_F(Scheduler, TheMachineGoesWithAProgramCpuCurrent) {
    run(program, add_thread(program, 0x401000));
    EXPECT_NE(system->current_cpu, system->cpu.get());
    machine.reset();
    // The program's CPU object went with its process, and the machine's
    // current CPU object is the main one again.
    EXPECT_EQ(system->current_cpu, system->cpu.get());
    EXPECT_FALSE(system->windows_idle);
}

TEST_F(Scheduler, NoRunnableThreadKeepsTheRunningOneOrAWaitingOne) {
    const uint32_t a = add_thread(program, 0x401000);
    const uint32_t w = add_thread(program, 0x402000);
    thread(w)->waiting = 1;
    thread(w)->wait_deadline = thread_t::no_deadline;
    run(program, a);
    thread(a)->waiting = 1;
    thread(a)->wait_deadline = thread_t::no_deadline;
    EXPECT_EQ(machine->next_ready_thread(false).get(), thread(a));
    // An ended running thread is never offered again.
    thread(a)->exit_cleanup();
    EXPECT_EQ(machine->next_ready_thread(false).get(), thread(w));
}

TEST_F(Scheduler, DequeuedAndUnknownThreadsAreNotSwitchedTo) {
    const uint32_t a = add_thread(program, 0x401000);
    const uint32_t b = add_thread(program, 0x402000);
    run(program, a);
    machine->dequeue_thread(b);
    for (const auto& list : machine->ready_lists)
        for (const auto& entry : list) EXPECT_NE(entry.get(), thread(b));
    machine->set_current_thread(2);
    stop();
    EXPECT_EQ(running(), a);
    // A handle of no thread selects nothing.
    machine->set_current_thread(0xC00 + 4 * 4000);
    EXPECT_FALSE(machine->selected_thread);
    machine->switch_thread(desktop);
    EXPECT_EQ(running(), a);
}

} // namespace
