// SetTimer, KillTimer and WM_TIMER on the window-manager rig, and the waits
// of GetMessage and WaitMessage that end on a timer or a post. The clock is
// the rig's virtual one, moved by hand or by a millisecond per slice; the
// expected periods, identifiers and due times are worked out by hand from
// the documented rules (intervals clamped to 10 ms .. 7FFFFFFFh, thread
// timer ids from the process's id counter in steps of 4).
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "tests/windows/user_input_rig.h"
#include "windows/user/user_api.h"
#include "windows/kernel/kernel_api.h"

namespace {

using user_test::ws_popup;
using user_test::ws_visible;
using windows::window_timer_t;

constexpr uint32_t wm_user = 0x400;
constexpr uint32_t wm_timer = 0x113;

class UserTimers : public user_test::user_input_rig_t {
protected:
    uint32_t popup() { return make(ws_popup | ws_visible, desktop, 0, 0, 50, 50, {0, 0, 50, 50}, 0); }
};

TEST_F(UserTimers, PeriodsAreClampedAndDueCountsFromNow) {
    struct case_t {
        uint32_t elapse, period;
    };
    const case_t cases[] = {{0, 10},           {1, 10},           {9, 10},
                            {10, 10},          {100, 100},        {0x7FFFFFFF, 0x7FFFFFFF},
                            {0x80000000, 0x7FFFFFFF}, {0xFFFFFFFF, 0x7FFFFFFF}};
    call_from_guest([&] {
        const uint32_t a = popup();
        step_ms(1000);
        uint32_t id = 1;
        for (const case_t& c : cases) {
            EXPECT_EQ(SetTimer(*process, a, id, c.elapse, 0), id);
            const window_timer_t& t = thread->timers.back();
            EXPECT_EQ(t.period, c.period) << c.elapse;
            EXPECT_EQ(t.due, 1000 + c.period) << c.elapse;
            ++id;
        }
        // Past the 32-bit clock's end the due time sticks at FFFFFFFFh.
        step_ms(0x90000000ull - 1000);
        EXPECT_EQ(SetTimer(*process, a, 99, 0x7FFFFFFF, 0), 99u);
        EXPECT_EQ(thread->timers.back().due, 0xFFFFFFFFu);
        return 0u;
    });
}

TEST_F(UserTimers, ThreadTimerIdsComeFromTheProcessCounter) {
    call_from_guest([&] {
        const uint32_t base = process->last_identifier;
        EXPECT_EQ(SetTimer(*process, 0, 0, 100, 0), base + 4);
        EXPECT_EQ(SetTimer(*process, 0, 0, 100, 0), base + 8);
        // A thread timer id that names none of the thread's timers gets a new id.
        EXPECT_EQ(SetTimer(*process, 0, 77, 100, 0), base + 12);
        // One that does is that timer again.
        EXPECT_EQ(SetTimer(*process, 0, base + 4, 300, 0), base + 4);
        EXPECT_EQ(thread->timers.size(), 3u);
        EXPECT_EQ(thread->timers[0].period, 300u);
        return 0u;
    });
}

TEST_F(UserTimers, WindowTimerIdZeroAddsARecordAtEveryCall) {
    call_from_guest([&] {
        const uint32_t a = popup();
        EXPECT_EQ(SetTimer(*process, a, 0, 100, 0), 0u);
        EXPECT_EQ(SetTimer(*process, a, 0, 100, 0), 0u);
        EXPECT_EQ(thread->timers.size(), 2u);
        EXPECT_EQ(KillTimer(*process, a, 0), 1u);
        EXPECT_EQ(KillTimer(*process, a, 0), 1u);
        EXPECT_EQ(KillTimer(*process, a, 0), 0u);
        return 0u;
    });
}

TEST_F(UserTimers, SetTimerFailures) {
    call_from_guest([&] {
        const uint32_t foreign = popup();
        auto other = std::make_unique<windows::thread_t>(process->handles);
        window(foreign).thread =
            windows::live_handle_t<windows::thread_t>(process->handles, process->handles->allocate(std::move(other)));
        struct case_t {
            const char* what;
            uint32_t window;
            uint32_t error;
        };
        const case_t cases[] = {{"not a window", 0x3FFC, 1400}, {"another thread's window", foreign, 1408}};
        for (const case_t& c : cases) {
            process->set_last_error(0);
            EXPECT_EQ(SetTimer(*process, c.window, 1, 100, 0), 0u) << c.what;
            EXPECT_EQ(last_error(), c.error) << c.what;
        }
        EXPECT_TRUE(thread->timers.empty());
        return 0u;
    });
}

// A guest that adds timers without end is stopped at 10,000 per thread.
TEST_F(UserTimers, TimersPerThreadAreBounded) {
    call_from_guest([&] {
        const uint32_t a = popup();
        for (uint32_t i = 0; i < 10000; ++i)
            SetTimer(*process, a, 0, 100, 0);
        process->set_last_error(0);
        EXPECT_EQ(SetTimer(*process, a, 5, 100, 0), 0u);
        EXPECT_EQ(last_error(), 1450u);
        EXPECT_EQ(thread->timers.size(), 10000u);
        return 0u;
    });
}

TEST_F(UserTimers, FiresWhenDueOncePerPassAndNotMakingUpLateIntervals) {
    call_from_guest([&] {
        const uint32_t a = popup();
        EXPECT_EQ(SetTimer(*process, a, 3, 100, 0x1234), 3u);
        step_ms(99);
        EXPECT_EQ(peek(0, 0, 0, 1), 0u);
        step_ms(1);
        EXPECT_EQ(peek(0, 0, 0, 1), wm_timer);
        EXPECT_EQ(read_msg().hwnd, a);
        EXPECT_EQ(read_msg().wparam, 3u);
        EXPECT_EQ(read_msg().lparam, 0x1234u);
        EXPECT_EQ(read_msg().time, 100u);
        EXPECT_EQ(thread->timers[0].due, 200u);
        // 350 ms late: one message, and the next one 100 ms from now.
        step_ms(450);
        EXPECT_EQ(peek(0, 0, 0, 1), wm_timer);
        EXPECT_EQ(read_msg().time, 200u);
        EXPECT_EQ(peek(0, 0, 0, 1), 0u);
        EXPECT_EQ(thread->timers[0].due, 650u);
        return 0u;
    });
}

TEST_F(UserTimers, TwoDueTimersFireInCreationOrderOnePerPass) {
    std::vector<uint32_t> ids;
    call_from_guest([&] {
        const uint32_t a = popup();
        SetTimer(*process, a, 8, 50, 0);
        SetTimer(*process, a, 4, 20, 0);
        step_ms(60);
        EXPECT_EQ(peek(0, 0, 0, 0), wm_timer);
        EXPECT_EQ(thread->posted_messages.size(), 1u);
        while (peek(0, 0, 0, 1) == wm_timer) ids.push_back(read_msg().wparam);
        return 0u;
    });
    EXPECT_EQ(ids, (std::vector<uint32_t>{8, 4}));
}

TEST_F(UserTimers, FilterAndKill) {
    call_from_guest([&] {
        const uint32_t a = popup(), b = popup();
        SetTimer(*process, a, 1, 10, 0);
        step_ms(10);
        // A pass for b, or for a range without WM_TIMER, leaves a's timer.
        EXPECT_EQ(peek(b, 0, 0, 1), 0u);
        EXPECT_EQ(peek(0, wm_user, wm_user, 1), 0u);
        EXPECT_TRUE(thread->posted_messages.empty());
        // Posted without removal; killing the timer leaves that message.
        EXPECT_EQ(peek(a, 0, 0, 0), wm_timer);
        EXPECT_EQ(KillTimer(*process, a, 1), 1u);
        EXPECT_EQ(KillTimer(*process, a, 1), 0u);
        EXPECT_EQ(peek(0, 0, 0, 1), wm_timer);
        return 0u;
    });
}

TEST_F(UserTimers, WindowTimersGoWithTheirWindow) {
    call_from_guest([&] {
        const uint32_t a = popup(), b = popup();
        SetTimer(*process, a, 1, 10, 0);
        SetTimer(*process, b, 1, 10, 0);
        SetTimer(*process, a, 2, 10, 0);
        SetTimer(*process, 0, 0, 10, 0);
        windows::remove_window_timers(window(a));
        EXPECT_EQ(thread->timers.size(), 2u);
        if (thread->timers.size() == 2) {
            EXPECT_EQ(thread->timers[0].window, b);
            EXPECT_EQ(thread->timers[1].window, 0u);
        }
        return 0u;
    });
}

// DestroyWindow's final release takes the window's timers and its queued
// messages; another window's timer goes on firing.
TEST_F(UserTimers, DestroyWindowTakesItsTimersAndMessages) {
    std::vector<uint32_t> got;
    call_from_guest([&] {
        const uint32_t a = popup(), b = popup();
        SetTimer(*process, a, 1, 10, 0);
        SetTimer(*process, b, 2, 10, 0);
        PostMessageA(*process, a, wm_user, 0, 0);
        step_ms(10);
        EXPECT_EQ(DestroyWindow(*process, a), 1u);
        EXPECT_EQ(thread->timers.size(), 1u);
        while (peek(0, 0, 0, 1)) {
            // Hiding a uncovered b, whose paint is not counted here.
            if (read_msg().message == 0x000F) {
                ValidateRect(*process, read_msg().hwnd, 0);
                continue;
            }
            got.push_back(read_msg().message << 16 | read_msg().wparam);
        }
        return 0u;
    });
    EXPECT_EQ(got, (std::vector<uint32_t>{wm_timer << 16 | 2}));
}

// The wait of a filtered GetMessage counts only the timers that filter can
// take: an overdue timer of another window would end every wait at once.
TEST_F(UserTimers, FilteredWaitIgnoresOtherWindowsTimers) {
    uint32_t got = 0, at = 0;
    call_from_guest_ticking([&] {
        const uint32_t a = popup(), b = popup();
        SetTimer(*process, a, 1, 10, 0);
        step_ms(50);
        EXPECT_EQ(earliest_timer_due(*process, b, 0, 0), std::nullopt);
        EXPECT_EQ(earliest_timer_due(*process, 0, wm_user, wm_user), std::nullopt);
        EXPECT_EQ(earliest_timer_due(*process, 0, 0, 0), std::optional<uint32_t>(10));
        EXPECT_EQ(earliest_timer_due(*process, a, 0, 0), std::optional<uint32_t>(10));
        // A second thread posts to b 100 ms from now.
        const uint32_t poster = start_host_thread(
            [&, b](uint32_t) {
                Sleep(*process, 100);
                PostMessageA(*process, b, wm_user, 0, 0);
                return 0u;
            },
            0);
        EXPECT_EQ(GetMessage(*process, msg_address, b, 0, 0), 1u);
        got = read_msg().message;
        at = get_tick_count(*process);
        WaitForSingleObject(*process, poster, 0xFFFFFFFF);
        return 0u;
    });
    EXPECT_EQ(got, wm_user);
    EXPECT_GE(at, 150u);
}

TEST_F(UserTimers, WaitMessageEndsOnATimer) {
    uint32_t start = 0, end = 0;
    bool timer_queued = false;
    call_from_guest_ticking([&] {
        start = get_tick_count(*process);
        SetTimer(*process, 0, 0, 50, 0);
        EXPECT_EQ(WaitMessage(*process), 1u);
        end = get_tick_count(*process);
        timer_queued = !thread->posted_messages.empty() && thread->posted_messages.front().message == wm_timer;
        return 0u;
    });
    EXPECT_TRUE(timer_queued);
    EXPECT_GE(end - start, 50u);
    EXPECT_LE(end - start, 55u);
}

TEST_F(UserTimers, WaitMessageEndsOnAPost) {
    uint32_t start = 0, end = 0;
    call_from_guest_ticking([&] {
        start = get_tick_count(*process);
        const uint32_t me = thread->thread_id;
        const uint32_t poster = start_host_thread(
            [&, me](uint32_t) {
                Sleep(*process, 30);
                PostThreadMessageA(*process, me, wm_user, 0, 0);
                return 0u;
            },
            0);
        EXPECT_EQ(WaitMessage(*process), 1u);
        end = get_tick_count(*process);
        EXPECT_EQ(peek(0, 0, 0, 1), wm_user);
        WaitForSingleObject(*process, poster, 0xFFFFFFFF);
        return 0u;
    });
    EXPECT_GE(end - start, 30u);
    EXPECT_LE(end - start, 35u);
}

} // namespace
