// The timer list alone, on the headless host's clock (1,000,000 ticks per
// second: the catch-up threshold is 250,000 ticks).
#include "machine/timers.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "host/headless_host.h"
#include "qel/exception.h"

namespace {

constexpr uint64_t never = timers_t::disarmed;

class TimersTest : public ::testing::Test {
protected:
    headless_host_t host{1'000'000};
    timers_t timers{nullptr, host};
    // (id, scheduled) of every firing, in order.
    std::vector<std::pair<int, uint64_t>> fired;

    timers_t::id_t add_recording(const char* name) {
        return timers.add(name, [this](timers_t::id_t id, uint64_t scheduled) { fired.emplace_back(id, scheduled); });
    }
    int catch_up_messages() const {
        const qel::string_t out = host.output();
        int n = 0;
        for (size_t at = out.find("Timers got behind"); at != qel::string_t::npos;
             at = out.find("Timers got behind", at + 1))
            ++n;
        return n;
    }
};

TEST_F(TimersTest, EmptyListHasNoEarliest) {
    EXPECT_EQ(timers.catch_up_threshold(), 250'000u);
    EXPECT_EQ(timers.earliest_id(), timers_t::none);
    EXPECT_EQ(timers.earliest_expiry(), never);
    EXPECT_FALSE(timers.fire_due(1'000'000'000));
    EXPECT_EQ(catch_up_messages(), 0);
}

TEST_F(TimersTest, OneShotArmedWithAllOnesPeriodFiresOnce) {
    const auto id = add_recording("one");
    timers.arm(id, 100, ~uint64_t(0));
    EXPECT_EQ(timers.entry(id).period, 0u);
    EXPECT_FALSE(timers.fire_due(99));
    EXPECT_TRUE(timers.fire_due(100));
    EXPECT_FALSE(timers.fire_due(10'000));
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(fired[0], std::make_pair(int(id), uint64_t(100)));
    EXPECT_EQ(timers.entry(id).expiry, never);
    EXPECT_EQ(timers.earliest_id(), timers_t::none);
}

TEST_F(TimersTest, SameTickFiresInIdOrderAndEarlierFirst) {
    const auto a = add_recording("a"), b = add_recording("b"), c = add_recording("c");
    timers.arm(c, 50, 0);
    timers.arm(b, 70, 0);
    timers.arm(a, 70, 0);
    EXPECT_EQ(timers.earliest_id(), c);
    timers.fire_due(70);
    const std::vector<std::pair<int, uint64_t>> expected = {{c, 50}, {a, 70}, {b, 70}};
    EXPECT_EQ(fired, expected);
}

TEST_F(TimersTest, ShortStallFiresOncePerMissedPeriodWithScheduledTicks) {
    const auto id = add_recording("periodic");
    timers.arm(id, 1000, 1000);
    // 3,500 ticks late is far below the threshold: four firings, exact phase.
    timers.fire_due(4500);
    const std::vector<std::pair<int, uint64_t>> expected = {{id, 1000}, {id, 2000}, {id, 3000}, {id, 4000}};
    EXPECT_EQ(fired, expected);
    EXPECT_EQ(timers.entry(id).expiry, 5000u);
    EXPECT_FALSE(timers.got_behind);
    EXPECT_EQ(catch_up_messages(), 0);
}

TEST_F(TimersTest, LongStallMovesPeriodicEntriesIntoTheFutureKeepingPhase) {
    const auto periodic = add_recording("periodic"), one_shot = add_recording("one-shot"),
               idle = add_recording("disarmed");
    timers.arm(periodic, 1000, 300);
    timers.arm(one_shot, 2000, 0);
    (void)idle;
    // The machine runs: the periodic entry fires on time once.
    timers.fire_due(1000);
    fired.clear();
    // Then 399,700 ticks late: the periodic entry moves to its first expiry at
    // or after now (1000 + 300 k >= 401,000: k = 1334, 401,200), the due
    // one-shot fires at once with its own tick, the message comes once.
    timers.fire_due(401'000);
    EXPECT_TRUE(timers.got_behind);
    EXPECT_EQ(catch_up_messages(), 1);
    const std::vector<std::pair<int, uint64_t>> expected = {{one_shot, 2000}};
    EXPECT_EQ(fired, expected);
    EXPECT_EQ(timers.entry(periodic).expiry, 401'200u);
    EXPECT_EQ(timers.entry(idle).expiry, never);
    fired.clear();
    timers.fire_due(401'200);
    EXPECT_EQ(fired, (std::vector<std::pair<int, uint64_t>>{{periodic, 401'200}}));
    EXPECT_EQ(catch_up_messages(), 1);
}

TEST_F(TimersTest, ExactlyAtThresholdCatchesUpJustBelowDoesNot) {
    const auto id = add_recording("periodic");
    timers.arm(id, 1000, 100'000);
    timers.fire_due(1000 + 249'999);
    EXPECT_FALSE(timers.got_behind);
    EXPECT_EQ(fired.size(), 3u); // 1000, 101000, 201000
    timers.arm(id, 1000, 100'000);
    fired.clear();
    timers.fire_due(1000 + 250'000);
    EXPECT_TRUE(timers.got_behind);
    // Moved to 1000 + 3 x 100,000, the first expiry at or after now.
    EXPECT_TRUE(fired.empty());
    EXPECT_EQ(timers.entry(id).expiry, 301'000u);
}

TEST_F(TimersTest, LatenessBeforeTheFirstFiringCatchesUpSilently) {
    // Armed when the machine was made; the first look comes two seconds
    // later, after the start-up.
    const auto id = add_recording("periodic");
    timers.arm(id, 1000, 1000);
    timers.fire_due(2'000'500);
    EXPECT_TRUE(timers.got_behind);
    EXPECT_EQ(timers.entry(id).expiry, 2'001'000u);
    EXPECT_TRUE(fired.empty());
    EXPECT_EQ(catch_up_messages(), 0);
    // Once it has run, a stall is reported.
    timers.fire_due(2'001'000);
    timers.fire_due(3'000'000);
    EXPECT_EQ(catch_up_messages(), 1);
}

TEST_F(TimersTest, StallsReportAtMostOncePerFiveSeconds) {
    const auto id = add_recording("periodic");
    timers.arm(id, 1000, 1000);
    timers.fire_due(1000);
    // (time of a look a quarter second or more late, messages printed so
    // far): the first stall is reported at 501,000; the next report comes
    // when five seconds have passed since, at 5,501,000.
    const std::vector<std::pair<uint64_t, int>> looks = {
        {501'000, 1}, {1'001'000, 1}, {3'001'000, 1}, {5'250'000, 1}, {5'501'000, 2}, {6'001'000, 2},
    };
    for (const auto& [now, messages] : looks) {
        timers.fire_due(now);
        EXPECT_EQ(catch_up_messages(), messages) << "at " << now;
    }
}

TEST_F(TimersTest, FutureEarliestNeverLooksLate) {
    const auto id = add_recording("far");
    timers.arm(id, 900'000'000, 0);
    EXPECT_FALSE(timers.fire_due(5));
    EXPECT_FALSE(timers.got_behind);
    EXPECT_EQ(catch_up_messages(), 0);
}

TEST_F(TimersTest, RemovingTheEarliestPromotesTheNext) {
    const auto a = add_recording("a"), b = add_recording("b");
    timers.arm(a, 10, 0);
    timers.arm(b, 20, 5);
    EXPECT_EQ(timers.earliest_id(), a);
    timers.remove(a);
    EXPECT_EQ(timers.earliest_id(), b);
    EXPECT_EQ(timers.earliest_expiry(), 20u);
    timers.remove(b);
    EXPECT_EQ(timers.earliest_id(), timers_t::none);
    EXPECT_EQ(timers.earliest_expiry(), never);
    // Nothing armed: however late, no catch-up.
    EXPECT_FALSE(timers.fire_due(10'000'000));
    EXPECT_EQ(catch_up_messages(), 0);
}

TEST_F(TimersTest, RearmingLaterRecomputesTheEarliest) {
    const auto a = add_recording("a"), b = add_recording("b");
    timers.arm(a, 10, 0);
    timers.arm(b, 20, 0);
    timers.arm(a, 30, 0);
    EXPECT_EQ(timers.earliest_id(), b);
    timers.disarm(b);
    EXPECT_EQ(timers.earliest_id(), a);
}

TEST_F(TimersTest, AddReusesTheLowestFreeId) {
    std::vector<timers_t::id_t> ids;
    for (int i = 0; i < 5; ++i)
        ids.push_back(add_recording("t"));
    EXPECT_EQ(ids, (std::vector<timers_t::id_t>{0, 1, 2, 3, 4}));
    timers.remove(3);
    timers.remove(1);
    EXPECT_EQ(add_recording("again"), 1);
    EXPECT_EQ(add_recording("again"), 3);
    EXPECT_EQ(add_recording("new"), 5);
    EXPECT_STREQ(timers.entry(1).name, "again");
}

TEST_F(TimersTest, HoldsTwoHundredFiftyFiveEntriesAndRefusesMore) {
    for (int i = 0; i < 255; ++i)
        ASSERT_EQ(add_recording("t"), i);
    EXPECT_THROW(add_recording("one too many"), qel::string_exception_t);
    // Every id can be armed; the last one fires.
    timers.arm(254, 7, 0);
    timers.fire_due(7);
    EXPECT_EQ(fired, (std::vector<std::pair<int, uint64_t>>{{254, 7}}));
}

TEST_F(TimersTest, CallbacksMayRescheduleRemoveAndAdd) {
    timers_t::id_t self = timers_t::none, added = timers_t::none;
    int runs = 0;
    // Re-arms itself twice, then removes itself and adds another entry that is
    // already due: all within one firing loop.
    self = timers.add("self", [&](timers_t::id_t id, uint64_t scheduled) {
        ++runs;
        if (runs < 3) {
            timers.arm(id, scheduled + 10, 0);
        } else {
            timers.remove(id);
            added = add_recording("added");
            timers.arm(added, scheduled, 0);
        }
    });
    timers.arm(self, 100, 0);
    timers.fire_due(1000);
    EXPECT_EQ(runs, 3);
    EXPECT_EQ(added, self); // the freed id is reused
    EXPECT_EQ(fired, (std::vector<std::pair<int, uint64_t>>{{self, 120}}));
    EXPECT_EQ(timers.earliest_id(), timers_t::none);
}

TEST_F(TimersTest, FiringAFreeEntryThrows) {
    const auto id = add_recording("t");
    timers.arm(id, 5, 0);
    timers.remove(id);
    // A removed entry is disarmed, so nothing fires; arming a free one is the
    // owner's fault and surfaces as bad_function_call.
    EXPECT_FALSE(timers.fire_due(10));
    timers.arm(id, 5, 0);
    EXPECT_THROW(timers.fire_due(10), std::bad_function_call);
}

} // namespace
