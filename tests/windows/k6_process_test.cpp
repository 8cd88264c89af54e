// Process state at the level of the export handlers, on the kernel rig (the
// desktop process with a running thread made by CreateThread): priority
// classes and the rescheduling they cause, affinity, the process's id and
// pseudo handle, STARTUPINFO and GetProcessVersion.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/windows/thread_rig.h"
#include "tests/windows/typed_handler.h"
#include "windows/core/export_adapter.h"
#include "windows/core/objects.h"
#include "windows/core/scheduler.h"
#include "windows/kernel/kernel_api.h"

namespace {

using thread_test::kernel_rig_t;
using windows::windows_process_t;

constexpr uint32_t self = 0xFFFFFFFF;

class K6Process : public kernel_rig_t {
protected:
    // Reads the stored class index, not the flag value; the cases below map 40h to 0, 4000h to 1,
    // 20h to 2, 8000h to 3, 80h to 4 and 100h to 5.
    uint8_t class_index(uint32_t process) { return process_object(process)->priority_class; }
    // True if the handle appears anywhere in that level's ready list; it does not check that the
    // thread is absent from other levels.
    bool queued_at(uint32_t thread_handle, int32_t level) {
        const auto& list = machine->ready_lists[level];
        return std::any_of(list.begin(), list.end(),
                           [&](const auto& t) { return t.handle == thread_handle; });
    }
};

// Flags with no class bit, such as 0 or 12300200h, give the normal index 2. All cases run in order
// on the same desktop process, so each call replaces the class left by the one before.
TEST_F(K6Process, PriorityClassOfEveryFlagValue) {
    struct case_t {
        uint32_t flags;
        uint8_t index;
    };
    const case_t cases[] = {
        {0x40, 0},
        {0x4000, 1},
        {0x20, 2},
        {0, 2},
        {0x8000, 3},
        {0x80, 4},
        {0x100, 5},
        {0x12300200, 2},
        // Several class bits: the first of 40h, 4000h, 8000h, 80h, 100h.
        {0x40 | 0x80, 0},
        {0x4000 | 0x100, 1},
        {0x8000 | 0x80, 3},
        {0x80 | 0x100, 4},
    };
    // Read once before the loop, so every iteration shows that SetPriorityClass leaves the
    // creation flags alone.
    const uint32_t creation_flags = process_object(desktop)->creation_flags;
    for (const case_t& c : cases) {
        EXPECT_EQ(call(&windows_process_t::export_adapter<&windows::SetPriorityClass>, {self, c.flags}), 1u)
            << c.flags;
        EXPECT_EQ(class_index(desktop), c.index) << c.flags;
        // The creation flags keep the class the process was made with.
        EXPECT_EQ(process_object(desktop)->creation_flags, creation_flags);
    }
}

TEST_F(K6Process, ChangingTheClassRequeuesEveryThread) {
    // The running thread and a second one at relative priority 2.
    const uint32_t second = CreateThread(*process, 0, 0, 0x401000, 0, 4, 0);
    ASSERT_NE(second, 0u);
    // Relative priority 2 puts the second thread two levels above the running one in most classes:
    // high gives 13 and 15, idle gives 4 and 6.
    SetThreadPriority(*process, second, 2);
    struct case_t {
        uint32_t flags;
        int32_t running_level;
        int32_t second_level;
    };
    const case_t cases[] = {
        {0x80, 13, 15},  // high: 13 and 15
        {0x40, 4, 6},    // idle: 4 and 6
        {0x100, 15, 15}, // realtime: every thread at 15
        {0x20, 8, 10},   // normal again
    };
    // Each case starts from the levels the previous case left, so the queue checks also show that
    // threads move out of their old levels.
    for (const case_t& c : cases) {
        EXPECT_EQ(call(&windows_process_t::export_adapter<&windows::SetPriorityClass>, {self, c.flags}), 1u);
        EXPECT_EQ(thread(main_thread)->priority, c.running_level) << c.flags;
        EXPECT_EQ(thread(second)->priority, c.second_level) << c.flags;
        EXPECT_TRUE(queued_at(main_thread, c.running_level)) << c.flags;
        EXPECT_TRUE(queued_at(second, c.second_level)) << c.flags;
    }
}

TEST_F(K6Process, RaisingAnotherProcessAboveTheRunningThreadSwitchesToIt) {
    // Another process of the idle class with one thread at 4; ours runs at 8.
    const uint32_t other = add_process(nullptr, 0x40);
    const uint32_t waiting = add_thread(other, 0x402000);
    ASSERT_EQ(thread(waiting)->priority, 4);
    ASSERT_EQ(thread(main_thread)->priority, 8);
    // Clears any pending switch and idle request, so the later checks see only what
    // SetPriorityClass caused.
    machine->selected_thread.reset();
    system->idle_request.store(system_t::idle_none);

    // Below normal: 6, still under the running thread, so no switch.
    EXPECT_EQ(call(&windows_process_t::export_adapter<&windows::SetPriorityClass>, {other, 0x4000}), 1u);
    EXPECT_EQ(thread(waiting)->priority, 6);
    EXPECT_TRUE(queued_at(waiting, 6));
    // Level 6 is still below the running thread's 8, so no thread is selected.
    EXPECT_FALSE(machine->selected_thread);

    // High: 13, above the running thread, which gives way at once.
    EXPECT_EQ(call(&windows_process_t::export_adapter<&windows::SetPriorityClass>, {other, 0x80}), 1u);
    EXPECT_EQ(class_index(other), 4);
    EXPECT_EQ(thread(waiting)->priority, 13);
    EXPECT_TRUE(queued_at(waiting, 13));
    // The switch is only requested, through selected_thread and idle_request. The running thread's
    // own priority stays at 8.
    EXPECT_EQ(machine->selected_thread.handle, waiting);
    EXPECT_NE(system->idle_request.load(), system_t::idle_none);
    EXPECT_EQ(thread(main_thread)->priority, 8);
}

// The exited flag is set by hand. The class index still changes to 4, but the thread keeps the
// normal level 8 instead of moving to 13.
TEST_F(K6Process, AnEndedProcessOnlyKeepsItsNewClass) {
    const uint32_t other = add_process(nullptr, 0);
    const uint32_t waiting = add_thread(other, 0x402000);
    process_object(other)->exited = 1;
    EXPECT_EQ(call(&windows_process_t::export_adapter<&windows::SetPriorityClass>, {other, 0x80}), 1u);
    EXPECT_EQ(class_index(other), 4);
    EXPECT_EQ(thread(waiting)->priority, 8);
}

TEST_F(K6Process, HandlesThatNameNoProcessFailWithError87) {
    // Uses the rig's standard output handle when there is one, otherwise 0.
    const uint32_t file = process->standard_output ? process->standard_output.handle : 0;
    for (uint32_t handle : {main_thread, uint32_t(0xFFFFFFFE), uint32_t(0), uint32_t(0x12345678), file}) {
        // Zero entries are skipped, which covers a rig that has no standard output.
        if (!handle) continue;
        process->set_last_error(0);
        EXPECT_EQ(call(&windows_process_t::export_adapter<&windows::SetPriorityClass>, {handle, 0x80}), 0u)
            << handle;
        EXPECT_EQ(last_error(), 87u) << handle;
        // A failed call must leave the desktop's class at normal.
        EXPECT_EQ(class_index(desktop), 2);
        process->set_last_error(0);
        // The 0xCCCCCCCC sentinel shows that a failing GetProcessAffinityMask writes nothing. Both
        // out pointers name the same dword.
        cpu().write_linear32(scratch, 0xCCCCCCCC);
        EXPECT_EQ(call(&windows_process_t::export_adapter<&windows::GetProcessAffinityMask>,
                       {handle, scratch, scratch}),
                  0u);
        EXPECT_EQ(last_error(), 87u) << handle;
        EXPECT_EQ(cpu().read_linear32(scratch), 0xCCCCCCCCu);
    }
}

// With one processor, both masks read 1 for the current process and for another one. A zero
// pointer skips that write and leaves the sentinel in place, and the call still returns 1.
TEST_F(K6Process, AffinityOfTheOneProcessor) {
    struct case_t {
        bool process_mask;
        bool system_mask;
    };
    const uint32_t other = add_process(nullptr, 0);
    for (uint32_t handle : {self, other}) {
        for (const case_t& c :
             {case_t{true, true}, case_t{true, false}, case_t{false, true}, case_t{false, false}}) {
            cpu().write_linear32(scratch, 0xCCCCCCCC);
            cpu().write_linear32(scratch + 4, 0xCCCCCCCC);
            EXPECT_EQ(call(&windows_process_t::export_adapter<&windows::GetProcessAffinityMask>,
                           {handle, c.process_mask ? scratch : 0, c.system_mask ? scratch + 4 : 0}),
                      1u);
            EXPECT_EQ(cpu().read_linear32(scratch), c.process_mask ? 1u : 0xCCCCCCCCu);
            EXPECT_EQ(cpu().read_linear32(scratch + 4), c.system_mask ? 1u : 0xCCCCCCCCu);
        }
    }
}

TEST_F(K6Process, IdPseudoHandleAndStartupInfo) {
    EXPECT_EQ(call(&windows_process_t::export_adapter<&windows::GetCurrentProcess>, {}), 0xFFFFFFFFu);
    // The desktop process takes id 1.
    EXPECT_EQ(call(typed_handler("GetCurrentProcessId"), {}), 1u);
    // Fills 72 bytes: the 68-byte STARTUPINFOA plus one dword after it.
    for (uint32_t k = 0; k < 72; k += 4)
        cpu().write_linear32(scratch + k, 0xCCCCCCCC);
    EXPECT_EQ(call(&windows_process_t::export_adapter<&windows::GetStartupInfoA>, {scratch}), 0u);
    EXPECT_EQ(cpu().read_linear32(scratch), 68u);
    for (uint32_t k = 4; k < 56; k += 4)
        EXPECT_EQ(cpu().read_linear32(scratch + k), 0u) << k;
    // Offsets 56, 60 and 64 are hStdInput, hStdOutput and hStdError.
    for (uint32_t k = 56; k < 68; k += 4)
        EXPECT_EQ(cpu().read_linear32(scratch + k), 0xFFFFFFFFu) << k;
    // The dword after cb bytes is untouched, so exactly 68 bytes are written.
    EXPECT_EQ(cpu().read_linear32(scratch + 68), 0xCCCCCCCCu);
}

TEST_F(K6Process, VersionOfAProcessWithoutItsModuleAndOfAnotherId) {
    EXPECT_EQ(call(&windows_process_t::export_adapter<&windows::GetProcessVersion>, {0}), 0u);
    EXPECT_ANY_THROW(call(&windows_process_t::export_adapter<&windows::GetProcessVersion>, {1}));
    ASSERT_FALSE(host->fatal_errors().empty());
    EXPECT_EQ(host->fatal_errors().back(), "Unsupported GetProcessVersion\n");
}

} // namespace
