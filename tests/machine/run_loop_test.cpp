// The run loop on the headless host: slices and pacing, timers, idle waits,
// HLT, run states and requests from another thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "machine_rig.h"
#include "tests/wait_until.h"
#include "qel/exception.h"

namespace {

using machine_test::assemble;
using machine_test::rig_t;

TEST(RunLoop, SlicesOfClockOver8192AndThrottlingOnlyBetweenThem) {
    // 1 MIPS and 1,000,000 ticks per second: one tick per instruction; a
    // slice is 1,000,000 >> 13 = 122 instructions (plus up to 31 of jitter).
    rig_t rig;
    rig.load(assemble("spin"));
    struct call_t {
        uint64_t until, count, now;
        uint8_t in_execute;
    };
    std::vector<call_t> calls;
    rig.host->on_throttle = [&](uint64_t until) {
        calls.push_back({until, rig.cpu().instruction_count, rig.host->now(), rig.cpu().in_execute});
    };
    rig.machine->instruction_limit = 100'000;
    rig.machine->run_loop();
    EXPECT_EQ(rig.machine->run_state.load(), system_t::state_stop_now);
    EXPECT_EQ(rig.cpu().instruction_count, 100'000u); // the limit is exact
    ASSERT_GT(calls.size(), 600u);
    uint64_t previous = 0;
    for (const call_t& c : calls) {
        EXPECT_EQ(c.in_execute, 0); // never from inside the interpreter
        // The target is the time the executed instructions represent.
        EXPECT_EQ(c.until, c.count);
        const uint64_t slice = c.count - previous;
        // The last one ends at the limit.
        if (c.count < 100'000) EXPECT_GE(slice, 122u);
        EXPECT_LE(slice, 122u + 31u);
        previous = c.count;
    }
    // Emulated time never ran ahead of host time.
    EXPECT_GE(rig.host->now() + 153, rig.cpu().instruction_count);
}

TEST(RunLoop, NoThrottlingAt1000MipsOrWhileUntimedJoystickOneShotsRun) {
    {
        rig_t rig(osenv_t::bios, 1000, 1'000'000'000);
        rig.load(assemble("spin"));
        rig.machine->instruction_limit = 1'000'000;
        rig.machine->run_loop();
        EXPECT_EQ(rig.host->throttle_calls(), 0u);
    }
    {
        // Untimed one-shots count port reads; this guest never reads, so
        // they run all along and the joystick slice equals the normal one.
        rig_t rig;
        rig.load(assemble("spin"));
        rig.host->start(rig.machine.get());
        rig.cpu().port_out8_paged(0x201, 0);
        rig.machine->instruction_limit = 5'000;
        rig.machine->run_loop();
        EXPECT_EQ(rig.host->throttle_calls(), 0u);
        EXPECT_EQ(rig.cpu().instruction_count, 5'000u);
    }
}

TEST(RunLoop, TimersFireBetweenSlicesWithTheirScheduledTicks) {
    rig_t rig;
    rig.load(assemble("spin"));
    std::vector<std::pair<uint64_t, uint64_t>> fired; // scheduled, instruction count
    system_t& m = *rig.machine;
    const auto id = m.timers.add("1 kHz", [&](timers_t::id_t, uint64_t scheduled) {
        fired.emplace_back(scheduled, rig.cpu().instruction_count);
    });
    m.timers.arm(id, 1000, 1000);
    m.instruction_limit = 10'500;
    m.run_loop();
    ASSERT_EQ(fired.size(), 10u);
    for (size_t i = 0; i < fired.size(); ++i) {
        EXPECT_EQ(fired[i].first, 1000 * (i + 1));
        // At the end of the slice in which it fell due.
        EXPECT_GE(fired[i].second, fired[i].first);
        EXPECT_LT(fired[i].second, fired[i].first + 122 + 32);
    }
}

TEST(RunLoop, HltWaitsForTheTimerInterruptAndCreditsTheSleep) {
    rig_t rig;
    rig.load(assemble("hlt_wake"));
    system_t& m = *rig.machine;
    // A 100 Hz tick on vector 08h, standing in for the interrupt controller.
    m.acknowledge_source = [&] {
        rig.cpu().interrupt_request = 0;
        return uint8_t(8);
    };
    const auto id = m.timers.add("tick", [&](timers_t::id_t, uint64_t) { rig.cpu().interrupt_request = 0xFF; });
    m.timers.arm(id, 10'000, 10'000);
    m.run_loop();
    EXPECT_EQ(m.run_state.load(), system_t::state_stop_now);
    EXPECT_EQ(rig.cpu().read_linear16(0x600), 3);
    EXPECT_EQ(rig.cpu().regs[3] & 0xFFFF, 3u);     // BX = count at the end
    EXPECT_EQ(rig.cpu().eip, 0x102Du);             // past the final HLT
    EXPECT_EQ(rig.cpu().eflags & i386::eflags_if, 0u);
    EXPECT_NE(rig.host->output().find("Processor halted with interrupts disabled at 0000:0000102D"),
              std::string::npos);
    // Three waits of 10 ms: the sleep counted as executed time, and the loop
    // slept instead of spinning (a handful of passes, not 30,000 / 122).
    EXPECT_GE(rig.cpu().instruction_count, 30'000u);
    EXPECT_LT(rig.cpu().instruction_count, 30'000u + 200);
    EXPECT_GE(rig.host->now(), 30'000u);
    EXPECT_LT(rig.host->now(), 30'000u + 200);
    EXPECT_LT(rig.host->throttle_calls(), 20u);
}

TEST(RunLoop, HltWithInterruptsDisabledStopsTheMachine) {
    rig_t rig;
    rig.load({0x90, 0xF4, 0x90}); // NOP, HLT, NOP
    rig.machine->run_loop();
    EXPECT_EQ(rig.machine->run_state.load(), system_t::state_stop_now);
    EXPECT_EQ(rig.cpu().eip, 0x1002u);
    EXPECT_EQ(rig.cpu().instruction_count, 2u);
    EXPECT_NE(rig.host->output().find("Processor halted with interrupts disabled"), std::string::npos);
    EXPECT_TRUE(rig.host->fatal_errors().empty());
}

TEST(RunLoop, HltWithNothingArmedSleepsAMillisecondAtATime) {
    rig_t rig;
    // Interrupts on (PUSHF / POP / OR / PUSH / POPF), then HLT for ever.
    rig.load({0x9C, 0x58, 0x0D, 0x00, 0x02, 0x50, 0x9D, 0xF4});
    rig.disarm_retrace();
    int short_sleeps = 0;
    rig.host->on_throttle = [&](uint64_t until) { short_sleeps += until == 0; };
    rig.machine->instruction_limit = 20'000;
    rig.machine->run_loop();
    // About 20 ms, each a throttle(0) that sleeps on a real host.
    EXPECT_GE(short_sleeps, 19);
    EXPECT_LE(short_sleeps, 21);
    EXPECT_GE(rig.host->now(), 19'000u);
}

TEST(RunLoop, IdleCreditDoesNotOverflowAtHighClocksAndLongSleeps) {
    // 999 MIPS on a nanosecond clock, sleeping 60 s until the next timer:
    // 999e6 x 60e9 overflows 64 bits, and the credit (59.94e9 instructions)
    // does not fit 32.
    rig_t rig(osenv_t::bios, 999, 1'000'000'000);
    rig.load({0x9C, 0x58, 0x0D, 0x00, 0x02, 0x50, 0x9D, 0xF4, 0xEB, 0xFE});
    rig.disarm_retrace();
    system_t& m = *rig.machine;
    const auto id = m.timers.add("end", [&](timers_t::id_t, uint64_t) { m.request_exit(system_t::state_program_ended); });
    m.timers.arm(id, 60'000'000'000ull, 0);
    m.run_loop();
    EXPECT_EQ(m.run_state.load(), system_t::state_program_ended);
    EXPECT_GE(rig.cpu().instruction_count, 59'940'000'000ull);
    EXPECT_LT(rig.cpu().instruction_count, 59'940'000'000ull + 200'000);
    EXPECT_GE(rig.host->now(), 60'000'000'000ull);
    EXPECT_LT(rig.host->now(), 60'000'000'000ull + 200);
}

TEST(RunLoop, IdleRequestLevels) {
    struct case_t {
        int32_t level;
        uint64_t expected_ticks; // host time the wait took
    };
    // Level 1 ends the slice only; 2 sleeps about a millisecond; 3 sleeps
    // until the timer at 5000; at or after the timer, not at all.
    const case_t cases[] = {{1, 0}, {2, 1000}, {3, 5000}};
    for (const case_t& k : cases) {
        rig_t rig;
        rig.load(assemble("spin"));
        system_t& m = *rig.machine;
        const auto id = m.timers.add("t", [](timers_t::id_t, uint64_t) {});
        m.timers.arm(id, 5000, 0);
        m.request_idle(k.level);
        EXPECT_EQ(m.idle_request.load(), k.level);
        m.request_idle(1); // never lowered
        EXPECT_EQ(m.idle_request.load(), k.level);
        const uint64_t before = rig.host->now();
        m.idle_wait();
        EXPECT_EQ(m.idle_request.load(), 0);
        EXPECT_EQ(rig.host->now() - before, k.expected_ticks) << "level " << k.level;
        EXPECT_EQ(rig.cpu().instruction_count, k.expected_ticks); // credited
    }
    rig_t late;
    const auto id = late.machine->timers.add("t", [](timers_t::id_t, uint64_t) {});
    late.machine->timers.arm(id, 5000, 0);
    late.host->set_now(6000);
    late.machine->request_idle(3);
    late.machine->idle_wait();
    EXPECT_EQ(late.host->now(), 6000u);
}

TEST(RunLoop, ExitRequestStopsWithinOneSecondAndProgramEndAtOnce) {
    rig_t rig;
    rig.load(assemble("spin"));
    rig.host->start(rig.machine.get());
    system_t& m = *rig.machine;
    // From the emulation thread itself (here: the test's thread, which built it).
    const auto id = m.timers.add("quit", [&](timers_t::id_t, uint64_t) { m.request_exit(system_t::state_exit_requested); });
    m.timers.arm(id, 5000, 0);
    m.run_loop();
    EXPECT_EQ(m.run_state.load(), system_t::state_stop_now);
    EXPECT_GE(rig.host->now(), 1'005'000u);
    EXPECT_LT(rig.host->now(), 1'005'000u + 200);

    // Program end: at the end of that slice; the next run loop disarms the
    // "Exit" timer armed with it.
    m.timers.remove(id);
    const auto end_id =
        m.timers.add("end", [&](timers_t::id_t, uint64_t) { m.request_exit(system_t::state_program_ended); });
    m.timers.arm(end_id, rig.host->now() + 1000, 0);
    const uint64_t start = rig.host->now();
    m.run_loop();
    EXPECT_EQ(m.run_state.load(), system_t::state_program_ended);
    EXPECT_LT(rig.host->now() - start, 1000u + 200);
    EXPECT_NE(m.timers.entry(m.exit_timer).expiry, timers_t::disarmed);
    m.instruction_limit = rig.cpu().instruction_count + 500;
    m.run_loop();
    EXPECT_EQ(m.timers.entry(m.exit_timer).expiry, timers_t::disarmed);
}

// A request made again before the stop keeps the first deadline: a host that
// asks on every tick must not put the stop off for ever.
TEST(RunLoop, RepeatedExitRequestsKeepTheFirstDeadline) {
    rig_t rig;
    rig.load(assemble("spin"));
    rig.host->start(rig.machine.get());
    system_t& m = *rig.machine;
    const auto id = m.timers.add("quit", [&](timers_t::id_t, uint64_t) { m.request_exit(system_t::state_exit_requested); });
    m.timers.arm(id, 5000, 1000);
    // Three seconds at most, should the stop never come.
    m.instruction_limit = 3'000'000;
    m.run_loop();
    EXPECT_EQ(m.run_state.load(), system_t::state_stop_now);
    EXPECT_GE(rig.host->now(), 1'005'000u);
    EXPECT_LT(rig.host->now(), 1'005'000u + 200);
}

TEST(RunLoop, ExceptionMarksTheMachineFailed) {
    rig_t rig;
    rig.load({0x0F, 0x0B, 0x99, 0x00}); // custom opcode 99h: nobody serves it
    host_run_result_t result;
    rig.host->start(rig.machine.get());
    rig.host->run(result, "");
    EXPECT_EQ(rig.machine->run_state.load(), system_t::state_failed);
    EXPECT_FALSE(rig.machine->run_loop_active.load());
    EXPECT_EQ(result.error, "Unimplemented: custom 99h\n");
    EXPECT_EQ(rig.host->feedback().size(), 1u);
}

TEST(RunLoop, StatisticsOncePerSecond) {
    rig_t rig;
    rig.load(assemble("spin"));
    rig.machine->instruction_limit = 2'100'000; // a little over two seconds
    rig.machine->run_loop();
    // Busy for a whole second: about 1,000,000 instructions, no idling.
    EXPECT_GE(rig.machine->stats[0].load(), 999'000u);
    EXPECT_LE(rig.machine->stats[0].load(), 1'001'000u);
    EXPECT_EQ(rig.machine->stats[1].load(), 0u);
}

// Another thread (the UI thread) raises requests while the emulation thread
// runs. Run once under ThreadSanitizer.
TEST(RunLoopThreads, ExitAndPauseRequestsFromAnotherThread) {
    rig_t rig;
    rig.load(assemble("spin"));
    system_t& m = *rig.machine;
    std::atomic<bool> pause_seen{false};
    rig.host->on_throttle = [&](uint64_t until) {
        if (until == os_interface_t::throttle_while_paused) pause_seen = true;
    };
    rig.host->start(&m);
    rig.host->start_run("");
    ASSERT_TRUE(test_wait::wait_until([&] { return m.run_loop_active.load() && rig.host->now() >= 10'000; }))
        << "waited 60 s for the run loop to run 10 ms";

    // Pause: the emulation thread waits in the host and the clock stands still.
    rig.host->set_paused(true);
    m.request_idle(system_t::idle_pause);
    ASSERT_TRUE(test_wait::wait_until([&] { return pause_seen.load(); })) << "waited 60 s for the pause";
    const uint64_t paused_at = rig.host->now();
    // A clock that went on would have moved meanwhile (the test passes
    // however long the pause lasts).
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(rig.host->now(), paused_at);
    rig.host->set_paused(false);
    ASSERT_TRUE(test_wait::wait_until([&] { return rig.host->now() >= paused_at + 10'000; }))
        << "waited 60 s for the clock to go on after the pause";

    // Exit: the state is 1 at once; the "Exit" timer stops it a second later.
    const uint64_t asked = rig.host->now();
    m.request_exit(system_t::state_exit_requested);
    EXPECT_GE(m.run_state.load(), system_t::state_exit_requested);
    const host_run_result_t result = rig.host->join_run();
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(m.run_state.load(), system_t::state_stop_now);
    EXPECT_GE(rig.host->now(), asked + 1'000'000);
    EXPECT_LT(rig.host->now(), asked + 1'000'000 + 20'000);
    (void)m.stats[0].load();
}

TEST(RunLoopThreads, StopNowFromAnotherThreadWhileHalted) {
    rig_t rig;
    // STI by flags, then HLT in a loop: the BIOS's timer tick returns to it.
    rig.load({0x9C, 0x58, 0x0D, 0x00, 0x02, 0x50, 0x9D, 0xF4, 0xEB, 0xFD});
    system_t& m = *rig.machine;
    rig.host->start(&m);
    rig.host->start_run("");
    while (rig.host->now() < 50'000)
        std::this_thread::yield();
    m.request_exit(system_t::state_stop_now);
    EXPECT_EQ(rig.host->join_run().error, "");
    EXPECT_EQ(m.run_state.load(), system_t::state_stop_now);
}

} // namespace
