// The window-manager rig itself: a host procedure entered through
// call_guest32 from a handler's cothread receives the four values the caller
// passed, and its result comes back to the handler and on to the guest's
// EAX; nested procedures record their depth; the recorder prints both
// sequences on a mismatch; the clock steps in emulated milliseconds.
#include <gtest/gtest.h>

#include <gtest/gtest-spi.h>

#include "tests/windows/user_rig.h"
#include "windows/core/guest_calls.h"
#include "windows/kernel/kernel_api.h"

namespace {

using user_test::delivered_t;

class UserRig : public user_test::user_rig_t {};

TEST_F(UserRig, HostProcedureValuesAndResultReachTheGuest) {
    const uint32_t procedure = recording_procedure([](const delivered_t&) { return 0x12345678u; });
    const uint32_t eax = call_from_guest([&] {
        const uint32_t args[4] = {0x00C0FFEE, 0x000F, 0xAAAA5555, 0xFFFFFFFF};
        return windows::call_guest32(*process, procedure, args, 4) + 1;
    });
    EXPECT_EQ(eax, 0x12345679u);
    expect_delivered({{thread->thread_id, 0x00C0FFEE, "WM_PAINT", 0xAAAA5555, 0xFFFFFFFF, 1}});
    // The handler's stub removed nothing; the procedure's removed its four.
    EXPECT_EQ(cpu().regs[4], esp_before_call);
}

TEST_F(UserRig, NestedProceduresRecordTheirDepth) {
    const uint32_t inner = recording_procedure([](const delivered_t& m) { return m.wparam * 2; });
    const uint32_t outer = recording_procedure([&](const delivered_t& m) {
        const uint32_t args[4] = {m.window, 0x0400 + 1, m.wparam + 1, 0};
        return windows::call_guest32(*process, inner, args, 4) + 100;
    });
    const uint32_t eax = call_from_guest([&] {
        const uint32_t args[4] = {0x2002, 0x0010, 20, 0xC000};
        return windows::call_guest32(*process, outer, args, 4);
    });
    EXPECT_EQ(eax, 142u);
    expect_delivered({{thread->thread_id, 0x2002, "WM_CLOSE", 20, 0xC000, 1},
                      {thread->thread_id, 0x2002, "WM_USER:401h", 21, 0, 2}});
}

TEST_F(UserRig, MismatchPrintsBothSequences) {
    delivered = {{1, 2, "WM_CREATE", 3, 4, 1}};
    EXPECT_NONFATAL_FAILURE(expect_delivered({{1, 2, "WM_DESTROY", 3, 4, 1}}), "WM_DESTROY");
    EXPECT_NONFATAL_FAILURE(expect_delivered({}), "delivered:\n  thread 1 window 2 WM_CREATE 3 4 depth 1");
}

TEST_F(UserRig, HostThreadRunsWhileTheGuestWaits) {
    uint32_t ran_on = 0;
    const uint32_t exit_code = call_from_guest([&] {
        const uint32_t handle = start_host_thread(
            [&](uint32_t parameter) {
                ran_on = process->current_thread->thread_id;
                return parameter * 3;
            },
            14);
        if (!handle) return 0u;
        WaitForSingleObject(*process, handle, 0xFFFFFFFF);
        const uint32_t slot = process->alloc_virtual(0x1000, 0).start;
        GetExitCodeThread(*process, handle, slot);
        return cpu().read_linear32(slot);
    });
    EXPECT_EQ(exit_code, 42u) << std::hex << "eip " << cpu().eip << " running "
                              << (machine->running_thread ? machine->running_thread->thread_id : 0) << " main "
                              << thread->thread_id << " ran " << ran_on << " failure " << process->failure_text;
    EXPECT_NE(ran_on, 0u);
    EXPECT_NE(ran_on, thread->thread_id);
}

TEST_F(UserRig, ClockSteps) {
    const uint64_t before = host->now();
    step_ms(5);
    EXPECT_EQ(host->now() - before, host->tick_frequency() / 200);
}

} // namespace
