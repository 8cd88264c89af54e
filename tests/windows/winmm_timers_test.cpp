// The multimedia timers, joystick and auxiliary volume of winmm.dll at the
// level of their implementations, on a headless machine whose clock the test
// moves (1,000,000,000 ticks per second). Expected positions and angles are
// worked out by hand from the joystick conventions (32768 centred, hundredths
// of a degree clockwise from up).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "machine/timers.h"
#include "tests/windows/dispatch_rig.h"
#include "windows/core/internal_module.h"
#include "windows/services/winmm_api.h"
#include "windows/services/winmm_state.h"

namespace {

using dispatch_test::dispatch_rig_t;

// The test's machine clock counts 1,000,000,000 ticks per second, so one millisecond is 1,000,000
// ticks.
constexpr uint64_t ticks_per_ms = 1'000'000;
// Scratch guest memory inside the rig's program image.
constexpr uint32_t scratch = 0x402400;
// An event handle that names nothing: its expiries are dropped, so the
// timer thread's work can run without guest code.
constexpr uint32_t no_event = 0xBAD0;
// These are OR'd into timeSetEvent's last argument. In these tests, event_set alone gives a timer
// that expires once, and adding periodic makes it repeat.
constexpr uint32_t event_set = 0x10;
constexpr uint32_t periodic = 1;

class WinmmTimers : public dispatch_rig_t {
protected:
    // The host clock moves first, then the machine timers due at the new time are fired. An expiry
    // is thereby counted in the winmm timer's pending field without running any guest code.
    void advance_ms(uint64_t ms) {
        host->advance(ms * ticks_per_ms);
        system->timers.fire_due(host->now());
    }
    // Returns the pending-expiry count of the multimedia timer with this id. ~0u stands for no
    // such timer, a count none of these tests reaches.
    uint32_t pending_of(uint32_t id) {
        for (const auto& timer : process->winmm_state->multimedia_timers)
            if (timer.id == id) return timer.pending;
        return ~0u;
    }
    // Covers size bytes from scratch with value, so bytes a call leaves untouched can be told
    // apart from bytes it wrote.
    void fill(uint32_t size, uint8_t value) {
        for (uint32_t i = 0; i < size; ++i)
            cpu().write_linear8(scratch + i, value);
    }
};

TEST_F(WinmmTimers, IdsAreFourApartAndDelaysOutsideTheCapsAreRefused) {
    const uint32_t first = timeSetEvent(*process, 10, 0, no_event, 0, event_set | periodic);
    ASSERT_NE(first, 0u);
    // The second timer's id is the first id plus 4.
    EXPECT_EQ(timeSetEvent(*process, 10, 0, no_event, 0, event_set | periodic), first + 4);
    // A zero delay would hold a machine timer for ever; 100,001 ms is past
    // timeGetDevCaps' maximum.
    EXPECT_EQ(timeSetEvent(*process, 0, 0, no_event, 0, event_set | periodic), 0u);
    EXPECT_EQ(timeSetEvent(*process, 100001, 0, no_event, 0, event_set), 0u);
    // The two refused delays added no entry, so the list still holds only the two accepted timers.
    EXPECT_EQ(process->winmm_state->multimedia_timers.size(), 2u);
    // timeGetDevCaps writes the period range at scratch: a minimum of 1 ms, then a maximum of
    // 100,000 ms, the bound the 100,001 ms request crossed.
    EXPECT_EQ(timeGetDevCaps(*process, scratch, 0), 0u);
    EXPECT_EQ(cpu().read_linear32(scratch), 1u);
    EXPECT_EQ(cpu().read_linear32(scratch + 4), 100000u);
}

TEST_F(WinmmTimers, OneShotIsGoneAfterItsExpiryIsHandled) {
    const uint32_t id = timeSetEvent(*process, 50, 0, no_event, 0, event_set);
    ASSERT_NE(id, 0u);
    // At 49 ms the 50 ms expiry is not yet due, so nothing is pending. One more millisecond makes
    // it due.
    advance_ms(49);
    EXPECT_EQ(pending_of(id), 0u);
    advance_ms(1);
    EXPECT_EQ(pending_of(id), 1u);
    // run_timer_work handles the one expiry and returns true. For a one-shot timer this also
    // removes the entry, so killing the id afterwards gives 11, the code an unknown id gets.
    EXPECT_TRUE(windows::run_timer_work(*process));
    EXPECT_TRUE(process->winmm_state->multimedia_timers.empty());
    EXPECT_EQ(timeKillEvent(*process, id), 11u);
}

TEST_F(WinmmTimers, PeriodicExpiriesAccumulateUntilHandledAndKillFreesTheEntry) {
    const uint32_t id = timeSetEvent(*process, 10, 0, no_event, 0, event_set | periodic);
    ASSERT_NE(id, 0u);
    // The machine timer entry index is kept so the test can check later that timeKillEvent
    // releases it.
    const uint8_t entry = process->winmm_state->multimedia_timers.back().system_timer;
    ASSERT_NE(entry, timers_t::none);
    // A 10 ms period over 35 ms expires at 10, 20 and 30 ms, which gives 3 pending expiries.
    advance_ms(35);
    EXPECT_EQ(pending_of(id), 3u);
    // Each pending expiry is handled in turn.
    while (windows::run_timer_work(*process)) {
    }
    EXPECT_EQ(pending_of(id), 0u);
    // Killing a live id returns 0 and clears the machine entry's callback. A second kill of the
    // same id then gets 11.
    EXPECT_EQ(timeKillEvent(*process, id), 0u);
    EXPECT_FALSE(system->timers.entry(entry).callback);
    EXPECT_EQ(timeKillEvent(*process, id), 11u);
}

TEST_F(WinmmTimers, AFullTimerListGivesIdZeroAndTheMachineGoesOn) {
    // Filler entries are added until the machine timer list throws, so no free entry is left.
    std::vector<uint8_t> taken;
    try {
        for (;;)
            taken.push_back(system->timers.add("filler", [](uint8_t, uint64_t) {}));
    } catch (const qel::string_exception_t&) {
    }
    // The refused timeSetEvent must not use up an identifier or leave an entry in the winmm timer
    // list.
    const uint32_t before = process->last_identifier;
    EXPECT_EQ(timeSetEvent(*process, 10, 0, no_event, 0, event_set | periodic), 0u);
    EXPECT_EQ(process->last_identifier, before);
    EXPECT_TRUE(process->winmm_state->multimedia_timers.empty());
    // The timer thread's own entry and the timer's.
    system->timers.remove(taken.back());
    // Freeing the last two fillers makes room for the two entries a timer needs, so the next
    // timeSetEvent succeeds.
    system->timers.remove(taken[taken.size() - 2]);
    EXPECT_NE(timeSetEvent(*process, 10, 0, no_event, 0, event_set | periodic), 0u);
}

TEST_F(WinmmTimers, TimeGetTimeReadsTheMachineClockAndEndsABusyWaitersSlice) {
    // With the clock at 1234 ms, timeGetTime returns 1234 at both priorities below.
    host->set_now(1234 * ticks_per_ms);
    windows::thread_t* thread = process->current_thread.get();
    ASSERT_NE(thread, nullptr);
    // At priority 2 the read costs no instructions and leaves keep_running set, so the thread goes
    // on running.
    thread->priority = 2;
    cpu().keep_running = 1;
    const uint64_t executed = cpu().instruction_count;
    EXPECT_EQ(winmm_time(*process), 1234u);
    EXPECT_EQ(cpu().instruction_count, executed);
    EXPECT_EQ(cpu().keep_running, 1);
    // At the highest priority the poll is charged and gives up the slice.
    thread->priority = 15;
    EXPECT_EQ(winmm_time(*process), 1234u);
    // At priority 15 the read is charged 1000 instructions, and keep_running 0 ends the current
    // run.
    EXPECT_EQ(cpu().instruction_count, executed + 1000);
    EXPECT_EQ(cpu().keep_running, 0);
}

// One joyGetPosEx case holds the configured axis and hat counts, the host's X, Y and first hat,
// the flags word written at offset 4, and the expected X, Y, Z, buttons and POV.
struct joystick_case_t {
    const char* name;
    uint8_t axes, hats;
    float x, y;
    uint8_t hat;
    uint32_t flags;
    uint32_t want_x, want_y, want_z, want_buttons, want_pov;
};

TEST_F(WinmmTimers, JoyGetPosExFillsTheAskedFields) {
    // Axis value -1 reads 0, 0 reads 32768 and 0.5 reads 49151, and an absent Z reads 0x8000. Hat
    // 6 ("right and down") gives 13500 (135 degrees) and hat 9 ("up and left") gives 31500. With
    // no hat configured the POV reads 65535 even though hat 6 is set. Fields the flags don't ask
    // for read back 0, not the 0xCC fill.
    const joystick_case_t cases[] = {
        // Centred X, Y fully up; Z beyond the two axes.
        {"two axes", 2, 0, 0.0f, -1.0f, 0, 0x87, 32768, 0, 0x8000, 0x15, 0},
        {"right and down", 2, 1, 0.0f, 0.0f, 6, 0x40, 0, 0, 0, 0, 13500},
        {"no hat", 2, 0, 0.0f, 0.0f, 6, 0x40, 0, 0, 0, 0, 65535},
        {"up and left", 2, 1, 0.0f, 0.0f, 9, 0x40, 0, 0, 0, 0, 31500},
        {"only X", 2, 0, 0.5f, 0.5f, 0, 0x81, 49151, 0, 0, 0x15, 0},
    };
    for (const joystick_case_t& c : cases) {
        SCOPED_TRACE(c.name);
        machine->joystick_axes = c.axes;
        machine->joystick_hats = c.hats;
        // The whole host joystick state is reset each round so a value from the previous case
        // can't carry over.
        host->joystick = {};
        host->joystick.buttons = 0x15;
        host->joystick.axes[0] = c.x;
        host->joystick.axes[1] = c.y;
        host->joystick.hats[0] = c.hat;
        fill(52, 0xCC);
        // The structure's size (52) goes in its first word and the flags in its second. The
        // results start at offset 8.
        cpu().write_linear32(scratch, 52);
        cpu().write_linear32(scratch + 4, c.flags);
        EXPECT_EQ(joyGetPosEx(*process, 0, scratch), 0u);
        EXPECT_EQ(cpu().read_linear32(scratch + 8), c.want_x);
        EXPECT_EQ(cpu().read_linear32(scratch + 12), c.want_y);
        EXPECT_EQ(cpu().read_linear32(scratch + 16), c.want_z);
        EXPECT_EQ(cpu().read_linear32(scratch + 32), c.want_buttons);
        EXPECT_EQ(cpu().read_linear32(scratch + 40), c.want_pov);
    }
    // Device 1 is refused with 11 in this setup.
    EXPECT_EQ(joyGetPosEx(*process, 1, scratch), 11u);
}

TEST_F(WinmmTimers, JoyGetPosReadsAbsentAxesAsCentreCode) {
    // With no axes configured, X, Y and Z all read 0x8000, and the buttons word follows at offset
    // 12.
    machine->joystick_axes = 0;
    host->joystick = {};
    host->joystick.buttons = 3;
    EXPECT_EQ(joyGetPos(*process, 0, scratch), 0u);
    EXPECT_EQ(cpu().read_linear32(scratch), 0x8000u);
    EXPECT_EQ(cpu().read_linear32(scratch + 4), 0x8000u);
    EXPECT_EQ(cpu().read_linear32(scratch + 8), 0x8000u);
    EXPECT_EQ(cpu().read_linear32(scratch + 12), 3u);
}

TEST_F(WinmmTimers, JoyGetDevCapsWritesOnlyWhatTheGuestAsked) {
    machine->joystick_axes = 4;
    machine->joystick_hats = 1;
    machine->joystick_buttons = 6;
    fill(404, 0xCC);
    // With a size of 8, only the first two words are written, so byte 8 keeps the 0xCC fill.
    EXPECT_EQ(joyGetDevCapsA(*process, 0, scratch, 8), 0u);
    EXPECT_EQ(cpu().read_linear32(scratch), 0x12341234u);
    EXPECT_EQ(cpu().read_linear32(scratch + 4), 0x73796F4Au); // "Joys"
    EXPECT_EQ(cpu().read_linear8(scratch + 8), 0xCCu);
    // With the full 404 bytes, the caps report 6 buttons and 4 axes, and the capability bits read
    // 0x73 for four axes and one hat.
    EXPECT_EQ(joyGetDevCapsA(*process, 0, scratch, 404), 0u);
    EXPECT_EQ(cpu().read_linear32(scratch + 60), 6u);    // buttons
    EXPECT_EQ(cpu().read_linear32(scratch + 96), 0x73u); // POV, Z and R
    EXPECT_EQ(cpu().read_linear32(scratch + 104), 4u);   // axes
    EXPECT_EQ(cpu().read_linear8(scratch + 144), uint8_t('j'));
    EXPECT_EQ(joyGetDevCapsA(*process, 2, scratch, 404), 11u);
}

TEST_F(WinmmTimers, AuxVolumeSetsBothCdLevels) {
    // The aux volume starts at 0xFFFFFFFF. Its low word drives playback_volume[0] and its high
    // word drives playback_volume[1]: 0x8000 gives 128, 0 gives 0 and 0xFFFF gives 256.
    EXPECT_EQ(process->winmm_state->aux_volume, 0xFFFFFFFFu);
    EXPECT_EQ(auxSetVolume(*process, 0, 0x80008000), 0u);
    EXPECT_EQ(process->winmm_state->aux_volume, 0x80008000u);
    EXPECT_EQ(process->winmm_state->playback_volume[0], 128u);
    EXPECT_EQ(process->winmm_state->playback_volume[1], 128u);
    auxSetVolume(*process, 0, 0xFFFF0000);
    EXPECT_EQ(process->winmm_state->playback_volume[0], 0u);
    EXPECT_EQ(process->winmm_state->playback_volume[1], 256u);
}

} // namespace
