#include "host/host_clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using host::host_clock_t;

// A counter in microseconds that only moves when the throttle sleeps: each
// sleep advances it by the time asked for plus a scripted oversleep (which
// may be negative: woken early).
class scripted_source_t final : public host::tick_source_t {
public:
    uint64_t counter() override { return ticks.load(); }
    uint64_t frequency() override { return 1'000'000; }
    void sleep_microseconds(uint64_t microseconds) override {
        sleeps.push_back(microseconds);
        ticks += uint64_t(int64_t(microseconds) + oversleep);
    }

    std::atomic<uint64_t> ticks{5'000};
    int64_t oversleep = 0;
    std::vector<uint64_t> sleeps;
};

class ClockTest : public testing::Test {
protected:
    // Fills the statistics window with 32 one-millisecond sleeps that each
    // overshoot by `by` ticks.
    void record_32_oversleeps(int64_t by) {
        source.oversleep = by;
        for (int i = 0; i < 32; ++i) clock.throttle(0, {});
        source.oversleep = 0;
    }

    scripted_source_t source;
    host_clock_t clock{source};
};

TEST_F(ClockTest, NowIsTheCounterUntilAPause) {
    EXPECT_EQ(clock.tick_frequency(), 1'000'000u);
    EXPECT_EQ(clock.now(), 5'000u);
    source.ticks += 250;
    EXPECT_EQ(clock.now(), 5'250u);
}

TEST_F(ClockTest, APauseStopsTheClockAndItRunsOnFromThere) {
    source.ticks = 20'000;
    std::vector<uint64_t> seen_while_paused;
    int waits = 3;
    uint64_t spent = clock.throttle(host_clock_t::while_paused, [&] {
        seen_while_paused.push_back(clock.now());
        EXPECT_TRUE(clock.paused());
        return waits-- > 0;
    });
    // Three 100 ms waits, all of them left out of host time.
    EXPECT_EQ(source.sleeps, (std::vector<uint64_t>{100'000, 100'000, 100'000}));
    EXPECT_EQ(spent, 300'000u);
    EXPECT_EQ(clock.paused_total(), 300'000u);
    EXPECT_EQ(seen_while_paused, (std::vector<uint64_t>(4, 20'000)));
    EXPECT_FALSE(clock.paused());
    EXPECT_EQ(clock.now(), 20'000u);
    source.ticks += 10;
    EXPECT_EQ(clock.now(), 20'010u);
}

TEST_F(ClockTest, APauseBeginningAtCounterZeroStillFreezes) {
    source.ticks = 0;
    clock.throttle(host_clock_t::while_paused, [&] {
        source.ticks += 7;
        return false;
    });
    EXPECT_EQ(clock.now(), 0u);
    EXPECT_EQ(clock.paused_total(), 7u);
}

TEST_F(ClockTest, ThrottleZeroSleepsAMillisecondAndRecordsTheOversleep) {
    record_32_oversleeps(40);
    EXPECT_EQ(source.sleeps, std::vector<uint64_t>(32, 1'000));
    EXPECT_EQ(clock.oversleep_average(), 40u);
    EXPECT_EQ(clock.oversleep_maximum(), 40u);
}

TEST_F(ClockTest, NearTargetsReturnAtOnceAndWearTheMaximumDown) {
    record_32_oversleeps(6'400); // maximum 6,400 ticks, above two milliseconds
    source.sleeps.clear();
    uint64_t now = clock.now();

    clock.throttle(now + 1'999, {}); // under two milliseconds: spin, nothing changes
    EXPECT_EQ(clock.oversleep_maximum(), 6'400u);

    clock.throttle(now + 3'000, {}); // between two milliseconds and the maximum
    EXPECT_EQ(clock.oversleep_maximum(), 6'300u);
    clock.throttle(now + 3'000, {});
    EXPECT_EQ(clock.oversleep_maximum(), 6'300u - 6'300u / 64);
    EXPECT_TRUE(source.sleeps.empty());
    EXPECT_EQ(clock.now(), now);
}

TEST_F(ClockTest, AFarTargetSleepsShortOfItByTheMaximum) {
    uint64_t now = clock.now();
    clock.throttle(now + 10'000'000, {}); // ten seconds; maximum 100 ticks
    EXPECT_EQ(source.sleeps, std::vector<uint64_t>{10'000'000 - 100});
}

TEST_F(ClockTest, APassedTargetNeverSleeps) {
    source.ticks = 1'000'000;
    for (uint64_t until : {uint64_t(999'999), uint64_t(1), uint64_t(1'000'000)}) {
        clock.throttle(until, {});
        EXPECT_TRUE(source.sleeps.empty()) << until;
    }
    EXPECT_EQ(clock.now(), 1'000'000u);
}

TEST_F(ClockTest, TheMaximumBecomesTheLargestOfTheLast32EvenWhenLower) {
    record_32_oversleeps(6'400);
    record_32_oversleeps(10);
    EXPECT_EQ(clock.oversleep_maximum(), 10u);
    EXPECT_EQ(clock.oversleep_average(), 10u);
}

TEST_F(ClockTest, AnEarlyWakeIsNotRecorded) {
    source.oversleep = 32;
    for (int i = 0; i < 31; ++i) clock.throttle(0, {});
    source.oversleep = -5;
    clock.throttle(0, {}); // woken early: would have completed the window
    EXPECT_EQ(clock.oversleep_maximum(), 100u);
    EXPECT_EQ(clock.oversleep_average(), 0u);
    source.oversleep = 0;
    clock.throttle(0, {}); // the 32nd recorded sleep
    EXPECT_EQ(clock.oversleep_maximum(), 32u);
    EXPECT_EQ(clock.oversleep_average(), 31u); // (31 x 32 + 0) / 32
}

// A counter that every reading moves on, from any thread.
class running_source_t final : public host::tick_source_t {
public:
    uint64_t counter() override { return ticks.fetch_add(1) + 1; }
    uint64_t frequency() override { return 1'000'000; }
    void sleep_microseconds(uint64_t) override { std::this_thread::yield(); }

    std::atomic<uint64_t> ticks{1};
};

// Readers on other threads never see host time go back while the
// emulation thread pauses and resumes again and again.
TEST(ClockThreads, NowNeverDecreasesAcrossPauses) {
    running_source_t source;
    host_clock_t clock(source);
    std::atomic<bool> done{false};
    std::atomic<int> backwards{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&] {
            uint64_t last = 0;
            for (uint32_t n = 1; !done.load(); ++n) {
                uint64_t now = clock.now();
                if (now < last) backwards.fetch_add(1);
                last = now;
                // Leave the emulation thread a core on a busy machine.
                if (n % 64 == 0) std::this_thread::yield();
            }
        });
    }
    for (int i = 0; i < 5'000; ++i) {
        int waits = i % 3;
        clock.throttle(host_clock_t::while_paused, [&] { return waits-- > 0; });
    }
    done = true;
    for (std::thread& t : readers) t.join();
    EXPECT_EQ(backwards.load(), 0);
    EXPECT_GT(clock.paused_total(), 0u);
}

TEST(ClockSdl, ThePerformanceCounterClockReachesATarget) {
    host::sdl_tick_source_t source;
    host_clock_t clock(source);
    ASSERT_GT(clock.tick_frequency(), 0u);
    uint64_t target = clock.now() + clock.tick_frequency() / 200; // 5 ms
    while (clock.now() < target) clock.throttle(target, {});
    EXPECT_GE(clock.now(), target);
}

} // namespace
