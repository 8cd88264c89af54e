// The interval timer on the virtual clock: counter modes, counter latches,
// IRQ 0 timing, the channel 2 gate and the speaker's events, and counts many
// hours after start. The read-back command is only checked to be taken
// without effect: the timer does not latch status or counts through it.
#include <gtest/gtest.h>

#include "audio/mixer.h"
#include "audio/speaker.h"
#include "chipset_rig.h"

namespace {

using machine_test::chipset_rig_t;

// Steps the clock one tick at a time up to `until` and returns the ticks at
// which IRQ 0 was taken (acknowledged and ended at once).
std::vector<uint64_t> irq0_times(chipset_rig_t& rig, uint64_t until) {
    std::vector<uint64_t> times;
    while (rig.host->now() < until) {
        rig.advance(1);
        if (rig.pic().acknowledge() == 0x08) {
            times.push_back(rig.host->now());
            rig.out8(0x20, 0x20);
        }
    }
    return times;
}

std::vector<uint64_t> gaps(const std::vector<uint64_t>& times) {
    std::vector<uint64_t> d;
    for (size_t i = 1; i < times.size(); ++i)
        d.push_back(times[i] - times[i - 1]);
    return d;
}

// A control word, then a count low byte first to the channel it names.
void program(chipset_rig_t& rig, uint8_t control, uint16_t count) {
    rig.out8(0x43, control);
    rig.out8(0x40 + (control >> 6), uint8_t(count));
    rig.out8(0x40 + (control >> 6), uint8_t(count >> 8));
}

uint16_t latch_and_read(chipset_rig_t& rig, unsigned channel) {
    rig.out8(0x43, uint8_t(channel << 6));
    const uint8_t low = rig.in8(0x40 + channel);
    return uint16_t(low | rig.in8(0x40 + channel) << 8);
}

TEST(Pit, ChannelZeroTicksEvery65536WithoutProgramming) {
    chipset_rig_t rig;
    const auto times = irq0_times(rig, 4 * 65536 + 10);
    EXPECT_EQ(times, (std::vector<uint64_t>{65536, 2 * 65536, 3 * 65536, 4 * 65536}));
    EXPECT_EQ(rig.m().pit->channels[0].mode, 3);
}

// At power-on no channel counts and IRQ 0 stays quiet until a control word
// and a count are written; the first count starts the channel at once.
TEST(Pit, PowerOnCountsNothingUntilProgrammed) {
    chipset_rig_t rig;
    rig.m().pit->power_on();
    EXPECT_TRUE(irq0_times(rig, 3 * 65536).empty());
    EXPECT_EQ(latch_and_read(rig, 0), latch_and_read(rig, 0));
    const uint64_t start = rig.host->now();
    program(rig, 0x34, 1000); // mode 2, count 1,000
    const auto times = irq0_times(rig, start + 3000 + 10);
    EXPECT_EQ(times, (std::vector<uint64_t>{start + 1000, start + 2000, start + 3000}));
}

TEST(Pit, ReprogrammedTo100HzAfterTheRunningPeriod) {
    chipset_rig_t rig;
    rig.advance(1000);
    program(rig, 0x36, 0x2E9C);
    const auto times = irq0_times(rig, 1000 + 65536 + 5 * 11932 + 10);
    ASSERT_EQ(times.size(), 6u);
    // The control word restarted the period, which ends with the old count.
    EXPECT_EQ(times[0], 1000u + 65536);
    for (uint64_t d : gaps(times))
        EXPECT_EQ(d, 11932u);
}

TEST(Pit, LatchedCountReadsLowThenHighAndStaysUntilTheNextLatch) {
    chipset_rig_t rig;
    rig.out8(0x43, 0x34); // channel 0, mode 2, low then high
    rig.out8(0x40, 0xE8);
    rig.out8(0x40, 0x03); // 1000, from the next period on
    rig.advance(100);
    EXPECT_EQ(latch_and_read(rig, 0), 65536 - 100);
    rig.advance(65536 - 100 + 300); // 300 into the first period of 1000
    rig.out8(0x43, 0x00);
    EXPECT_EQ(rig.in8(0x40), 0xBC); // 700 = 2BCh
    EXPECT_EQ(rig.in8(0x40), 0x02);
    EXPECT_EQ(rig.in8(0x40), 0xBC);
    // Without a new latch the reads give the old value, not the running count.
    rig.advance(50);
    EXPECT_EQ(rig.in8(0x40), 0x02);
    EXPECT_EQ(rig.in8(0x40), 0xBC);
    // 1000 ticks on: the count wrapped once.
    rig.advance(1000);
    EXPECT_EQ(latch_and_read(rig, 0), 1000 - 350);
    // Low-only and high-only access modes read one byte. Each control word
    // restarts the period, which runs from the full count again.
    rig.out8(0x43, 0x14);
    rig.advance(8);
    rig.out8(0x43, 0x00);
    EXPECT_EQ(rig.in8(0x40), 992 & 0xFF);
    EXPECT_EQ(rig.in8(0x40), 992 & 0xFF);
    rig.out8(0x43, 0x24);
    rig.out8(0x43, 0x00);
    EXPECT_EQ(rig.in8(0x40), 1000 >> 8);
}

TEST(Pit, ModeZeroInterruptsOnceThenReadsZero) {
    chipset_rig_t rig;
    rig.advance(500);
    program(rig, 0x30, 0x03E8);
    const auto times = irq0_times(rig, 500 + 4 * 65536);
    EXPECT_EQ(times, std::vector<uint64_t>{500 + 1000});
    EXPECT_EQ(latch_and_read(rig, 0), 0);
    // Every write in mode 0 starts a new count, the same one too.
    rig.out8(0x40, 0xE8);
    rig.out8(0x40, 0x03);
    const uint64_t start = rig.host->now();
    EXPECT_EQ(irq0_times(rig, start + 2000), std::vector<uint64_t>{start + 1000});
}

TEST(Pit, SameCountAgainDoesNotRestartTheRunningPeriod) {
    chipset_rig_t rig;
    program(rig, 0x36, 0x2E9C);
    const uint64_t due = rig.m().timers.entry(rig.m().pit->channels[0].timer_id).expiry;
    EXPECT_EQ(due, 65536u);
    rig.advance(500);
    rig.out8(0x40, 0x9C);
    rig.out8(0x40, 0x2E);
    EXPECT_EQ(rig.m().timers.entry(rig.m().pit->channels[0].timer_id).expiry, due);
    EXPECT_EQ(rig.m().pit->channels[0].period_start, 0u);
}

TEST(Pit, BcdControlWordStopsTheMachine) {
    chipset_rig_t rig;
    rig.out8(0x43, 0x37);
    ASSERT_EQ(rig.fatal().size(), 1u);
    EXPECT_EQ(rig.fatal()[0], "Unhandled PIT BCD mode\n");
}

TEST(Pit, ReadBackCommandOnlyTouchesTheSpareRecordAndControlReadsZero) {
    chipset_rig_t rig;
    rig.out8(0x43, 0xC2);
    EXPECT_TRUE(rig.fatal().empty());
    EXPECT_EQ(rig.in8(0x43), 0);
    for (unsigned i = 0; i < 3; ++i) {
        EXPECT_EQ(rig.m().pit->channels[i].mode, 3);
        EXPECT_EQ(rig.m().pit->channels[i].access, 3);
    }
}

TEST(Pit, Channel2GateFreezesAndResumesTheCount) {
    chipset_rig_t rig;
    rig.out8(0x43, 0xB4); // channel 2, mode 2
    rig.out8(0x42, 0x10);
    rig.out8(0x42, 0x27); // 10000, after the running period
    rig.advance(65536 + 3000);
    EXPECT_EQ(latch_and_read(rig, 2), 7000);
    rig.out8(0x61, 0x01); // the gate was already open: nothing changes
    rig.out8(0x61, 0x00); // closed: frozen
    rig.advance(4000);
    EXPECT_EQ(latch_and_read(rig, 2), 7000);
    rig.out8(0x61, 0x01);
    rig.advance(1000);
    EXPECT_EQ(latch_and_read(rig, 2), 6000);
    // Past the resumed period the reload applies.
    rig.advance(6000 + 2500);
    EXPECT_EQ(latch_and_read(rig, 2), 7500);
}

// A mixer on a clock that stands still, for a speaker to post to.
struct still_clock_t : audio_clock_t {
    uint64_t now() override { return 0; }
    uint64_t tick_frequency() override { return 1'000'000; }
};

TEST(Pit, SpeakerHearsDivisorAndPort61Changes) {
    chipset_rig_t rig;
    still_clock_t clock;
    audio_mixer_t mixer(clock);
    speaker_t speaker(mixer);
    rig.m().ppi->speaker = &speaker;
    const auto posted = [&] { return speaker.generator.queued_events(); };
    program(rig, 0xB6, 0x04A9); // 1193: about 1 kHz
    EXPECT_EQ(speaker.divisor, 1193u);
    EXPECT_EQ(posted(), 1u);
    rig.out8(0x61, 0x03); // the tone
    EXPECT_EQ(speaker.port_bits, 3u);
    EXPECT_EQ(posted(), 2u);
    rig.out8(0x61, 0x83); // bit 7 is the keyboard's, not the speaker's
    EXPECT_EQ(posted(), 2u);
    EXPECT_EQ(rig.in8(0x61), 0x83);
    rig.out8(0x42, 0x00);
    rig.out8(0x42, 0x00); // 65,536
    EXPECT_EQ(speaker.divisor, 65536u);
    EXPECT_EQ(posted(), 3u);
    rig.out8(0x42, 0x00);
    rig.out8(0x42, 0x00); // the same count again: nothing
    EXPECT_EQ(posted(), 3u);
    rig.out8(0x61, 0x00); // silence
    EXPECT_EQ(speaker.port_bits, 0u);
    EXPECT_EQ(posted(), 4u);
    rig.m().ppi->speaker = nullptr;
}

TEST(Pit, CountsStayExactTenHoursIntoANanosecondClock) {
    // 36,000 s at 1 GHz: ticks x 1,193,181 is about 4.3e19, past 64 bits.
    chipset_rig_t rig(osenv_t::bios, 1'000'000'000);
    const uint64_t ten_hours = 36'000'000'000'000ull;
    rig.host->set_now(ten_hours);
    // 42,954,516,000 input ticks of mode 3 at 65,536, counting down by two.
    EXPECT_EQ(rig.m().pit->pit_ticks(), 42'954'516'000ull);
    EXPECT_EQ(latch_and_read(rig, 0), 13248);
    // Reprogrammed to mode 2 at 11,932: the running period ends 65,536 input
    // ticks on, then every 11,932, each converted back to nanoseconds.
    program(rig, 0x34, 0x2E9C);
    const timers_t::id_t id = rig.m().pit->channels[0].timer_id;
    EXPECT_EQ(rig.m().timers.entry(id).expiry, 36'000'054'925'447ull);
    rig.host->set_now(36'000'054'925'447ull);
    rig.m().run_due_timers();
    EXPECT_EQ(rig.pic().acknowledge(), 0x08);
    rig.out8(0x20, 0x20);
    EXPECT_EQ(rig.m().timers.entry(id).expiry, 36'000'064'925'606ull);
    // 5 ms after the first tick: 5,965 input ticks into a period of 11,932.
    rig.host->set_now(36'000'054'925'447ull + 5'000'000);
    EXPECT_EQ(latch_and_read(rig, 0), 5967);
    rig.host->set_now(36'000'064'925'606ull);
    rig.m().run_due_timers();
    EXPECT_EQ(rig.m().timers.entry(id).expiry, 36'000'074'925'765ull);
    EXPECT_EQ(rig.pic().acknowledge(), 0x08);
}

TEST(Pit, FmTownsCountersSitOnEvenAndOddPortPairs) {
    chipset_rig_t rig(osenv_t::fmtowns);
    EXPECT_EQ(rig.m().pit->port_shift, 1);
    rig.out8(0x46, 0x74); // channel 1, mode 2
    rig.out8(0x42, 0x34);
    rig.out8(0x43, 0x12); // port 43h is channel 1's as well
    EXPECT_EQ(rig.m().pit->channels[1].reload, 0x1234);
    EXPECT_EQ(rig.m().pit->channels[0].mode, 3);
}

} // namespace
