// The mixer: clock rate, resynchronisation of the audio clock, drain order and
// event timing, gain control events, clipping, registration order, posting.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <deque>
#include <memory>
#include <thread>

#include "audio/mixer.h"
#include "i386/i386.h"
#include "tests/audio/audio_fixture.h"

namespace audio_test {
namespace {

// A generator that outputs a constant level (set by its events) and records
// each applied event with the frame before which it was applied.
class probe_generator_t final : public audio_generator_t {
public:
    struct applied_t {
        uint64_t value;
        uint64_t frame;
        size_t data_size;
        bool operator==(const applied_t&) const = default;
    };

    explicit probe_generator_t(audio_mixer_t& mixer, float level = 0.0f)
        : audio_generator_t(mixer, "Probe"), level(level) {
        attach();
    }
    ~probe_generator_t() override { detach(); }

    void render(float* destination, uint32_t frames, float g) override {
        for (uint32_t i = 0; i < frames; ++i) {
            destination[2 * i] += level * g;
            destination[2 * i + 1] -= level * g;
        }
        frame += frames;
        ++renders;
    }
    void apply_event(uint64_t value, std::vector<uint8_t>& data) override {
        applied.push_back({value, frame, data.size()});
        blocks.push_back(data);
        level = float(value & 0xFF) / 16.0f;
    }

    float level;
    uint64_t frame = 0;
    int renders = 0;
    std::vector<applied_t> applied;
    std::vector<std::vector<uint8_t>> blocks;
};

class Mixer : public audio_fixture {};

TEST_F(Mixer, RatesFromTheTickFrequency) {
    fake_clock_t ten_mhz{10'000'000};
    audio_mixer_t m{ten_mhz};
    EXPECT_EQ(m.ticks_per_sample, 226u);
    EXPECT_EQ(m.maximum_lag, 996'660u);
    EXPECT_EQ(m.master_gain.load(), 1.0f);
    EXPECT_EQ(m.audio_clock, 0u);
}

TEST_F(Mixer, TickFrequencyBelowTheOutputRateIsRefused) {
    // Below 44,100 ticks per second a frame spans no whole tick: every run
    // length would divide by zero.
    for (uint64_t f : {0ull, 1ull, 1000ull, 44'099ull}) {
        fake_clock_t slow{f};
        try {
            audio_mixer_t m{slow};
            ADD_FAILURE() << f << " Hz accepted";
        } catch (const audio_error_t& e) {
            EXPECT_NE(std::string(e.what()).find("below the audio rate"), std::string::npos) << e.what();
        }
    }
    fake_clock_t exact{44'100};
    audio_mixer_t m{exact};
    EXPECT_EQ(m.ticks_per_sample, 1u);
    EXPECT_EQ(m.maximum_lag, 4410u);
}

TEST_F(Mixer, FirstPassAppliesNothingAndIsNotBehind) {
    probe_generator_t probe(mixer);
    probe.post_event(3);
    std::vector<float> out(2 * 512);
    mixer.render(out.data(), 512);
    // Rendered from time 0: the event, stamped at base_time, is not due.
    EXPECT_TRUE(probe.applied.empty());
    EXPECT_EQ(mixer.statistics().behind_count, 0u);
    EXPECT_EQ(mixer.statistics().ahead_count, 0u);
    EXPECT_EQ(mixer.audio_clock, base_time - tps);
    mixer.render(out.data(), 512);
    ASSERT_EQ(probe.applied.size(), 1u);
    // The block starts one frame before the event's time: applied before frame 1.
    EXPECT_EQ(probe.applied[0].frame, 512u + 1u);
}

TEST_F(Mixer, AheadAndBehindResynchronise) {
    std::vector<float> out(2 * 1024);
    mixer.render(out.data(), 1024); // first pass: clock = now - 1 frame
    // Time stands still: the next block runs ahead by 1,023 frames.
    mixer.render(out.data(), 1024);
    auto s = mixer.statistics();
    EXPECT_EQ(s.ahead_count, 1u);
    EXPECT_EQ(s.ahead_total, 1023 * tps);
    EXPECT_EQ(mixer.audio_clock, base_time - tps);
    // Half a second later the clock lags by more than 100 ms.
    clock.ticks = base_time + frequency / 2;
    mixer.render(out.data(), 1024);
    s = mixer.statistics();
    EXPECT_EQ(s.behind_count, 1u);
    const uint64_t clock_after = base_time - tps + 1024 * tps;
    EXPECT_EQ(s.behind_total, clock.ticks - mixer.maximum_lag - clock_after);
    EXPECT_EQ(mixer.audio_clock, clock.ticks - tps);
    // Within the window nothing is adjusted; the clock advances by the block.
    clock.ticks += 2048 * tps;
    const uint64_t before = mixer.audio_clock;
    mixer.render(out.data(), 1024);
    EXPECT_EQ(mixer.audio_clock, before + 1024 * tps);
    s = mixer.statistics();
    EXPECT_EQ(s.ahead_count, 1u);
    EXPECT_EQ(s.behind_count, 1u);
}

TEST_F(Mixer, EventsInASkippedIntervalApplyAtTheNextBlocksStart) {
    probe_generator_t probe(mixer);
    std::vector<float> out(2 * 256);
    mixer.render(out.data(), 256);
    mixer.render(out.data(), 256); // starts one frame before base_time
    EXPECT_EQ(probe.frame, 512u);
    // The host runs a second ahead; events posted meanwhile fall into the
    // interval that the resynchronisation skips.
    for (uint64_t k = 1; k <= 3; ++k) {
        clock.ticks = base_time + k * frequency / 4;
        probe.post_event(k);
    }
    clock.ticks = base_time + frequency;
    mixer.render(out.data(), 256); // this block still renders from the old clock
    EXPECT_TRUE(probe.applied.empty());
    EXPECT_EQ(mixer.statistics().behind_count, 1u);
    mixer.render(out.data(), 256);
    EXPECT_EQ(probe.applied,
              (std::vector<probe_generator_t::applied_t>{{1, 768, 0}, {2, 768, 0}, {3, 768, 0}}));
}

TEST_F(Mixer, ZeroFramePassOnlyMovesTheClock) {
    probe_generator_t probe(mixer);
    mixer.render(nullptr, 0);
    EXPECT_EQ(mixer.audio_clock, base_time - tps);
    EXPECT_EQ(probe.renders, 0);
}

TEST_F(Mixer, ClockAdvancesByTheExactBlockLength) {
    // 10 MHz: 1,024 frames are 232,199.5 ticks, not 1,024 x 226.
    fake_clock_t ten_mhz{10'000'000};
    audio_mixer_t m{ten_mhz};
    ten_mhz.ticks = 1'000'000'000;
    std::vector<float> out(2 * 1024);
    m.render(out.data(), 1024);
    const uint64_t start = m.audio_clock;
    ten_mhz.ticks += 500'000;
    m.render(out.data(), 1024);
    EXPECT_EQ(m.audio_clock, start + 232'199);
}

TEST_F(Mixer, EventsTakeEffectAtTheirFrame) {
    probe_generator_t probe(mixer);
    // Exactly on frame 10, one tick after frame 20, one tick before frame 30.
    clock.ticks = base_time + 10 * tps;
    probe.post_event(0x10);
    clock.ticks = base_time + 20 * tps + 1;
    probe.post_event(0x20);
    clock.ticks = base_time + 30 * tps - 1;
    probe.post_event(0x30);
    render(probe, 64);
    EXPECT_EQ(probe.applied,
              (std::vector<probe_generator_t::applied_t>{{0x10, 10, 0}, {0x20, 21, 0}, {0x30, 30, 0}}));
}

TEST_F(Mixer, RunsSpanBlockBoundaries) {
    probe_generator_t probe(mixer);
    at_frame(100);
    probe.post_event(0x10);
    render(probe, 64);
    EXPECT_TRUE(probe.applied.empty());
    render(probe, 64);
    ASSERT_EQ(probe.applied.size(), 1u);
    EXPECT_EQ(probe.applied[0].frame, 100u);
}

TEST_F(Mixer, QueueIsDrainedInPostingOrder) {
    probe_generator_t probe(mixer);
    at_frame(20);
    probe.post_event(1);
    at_frame(5); // posted later, stamped earlier: waits for the one in front
    probe.post_event(2);
    at_frame(30);
    probe.post_event(3);
    render(probe, 64);
    EXPECT_EQ(probe.applied, (std::vector<probe_generator_t::applied_t>{{1, 20, 0}, {2, 20, 0}, {3, 30, 0}}));
}

TEST_F(Mixer, GainEventsScaleOnlyTheirGenerator) {
    probe_generator_t a(mixer, 0.25f), b(mixer, 0.25f);
    at_frame(8);
    // The value named by the gain rule: top 24 bits set, kind 1, 0.5 in bits 8-39.
    const uint64_t half = 0xFFFFFF0000000000ull + 1 + (uint64_t(std::bit_cast<uint32_t>(0.5f)) << 8);
    EXPECT_EQ(audio_gain_event(0.5f), half);
    a.post_event(half);
    const auto out_a = render_left(a, 16);
    cursor = base_time;
    const auto out_b = render_left(b, 16);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(out_a[i], i < 8 ? 0.25f : 0.125f) << i;
        EXPECT_EQ(out_b[i], 0.25f) << i;
    }
    EXPECT_TRUE(a.applied.empty()); // control events never reach the device
}

TEST_F(Mixer, OtherControlKindsAreConsumedWithoutEffect) {
    probe_generator_t probe(mixer, 0.25f);
    for (uint64_t kind = 2; kind < 16; ++kind)
        probe.post_event(audio_control_base | (uint64_t(std::bit_cast<uint32_t>(0.5f)) << 8) | kind);
    const auto out = render_left(probe, 4);
    EXPECT_TRUE(all_equal(out, 0.25f));
    EXPECT_TRUE(probe.applied.empty());
    EXPECT_EQ(probe.queued_events(), 0u);
    EXPECT_EQ(probe.gain, 1.0f);
}

TEST_F(Mixer, MasterGainAndClipping) {
    probe_generator_t a(mixer, 0.75f), b(mixer, 0.75f);
    std::vector<float> out(2 * 8);
    mixer.render(out.data(), 8);
    // 1.5 and -1.5 are clipped per sample, not scaled.
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(out[2 * i], 1.0f);
        EXPECT_EQ(out[2 * i + 1], -1.0f);
    }
    mixer.master_gain = 0.5f;
    mixer.render(out.data(), 8);
    EXPECT_EQ(out[0], 0.75f);
    EXPECT_EQ(out[1], -0.75f);
}

TEST_F(Mixer, RemovedGeneratorsDisappearAndOthersKeepTheirOrder) {
    auto first = std::make_unique<probe_generator_t>(mixer);
    probe_generator_t second(mixer), third(mixer);
    std::vector<const audio_generator_t*> order;
    mixer.for_each_generator([&](audio_generator_t& g) { order.push_back(&g); });
    EXPECT_EQ(order, (std::vector<const audio_generator_t*>{first.get(), &second, &third}));
    first.reset();
    probe_generator_t fourth(mixer);
    order.clear();
    mixer.for_each_generator([&](audio_generator_t& g) { order.push_back(&g); });
    EXPECT_EQ(order, (std::vector<const audio_generator_t*>{&second, &third, &fourth}));
    std::vector<float> out(2 * 16);
    mixer.render(out.data(), 16);
    EXPECT_EQ(second.renders, 1);
    EXPECT_EQ(fourth.renders, 1);
}

TEST_F(Mixer, PostingForms) {
    probe_generator_t probe(mixer);
    at_frame(3);
    const uint8_t bytes[3] = {1, 2, 3};
    probe.post_event_data(7, bytes, 3);
    probe.post_event_data(8, bytes, 0);
    std::deque<uint8_t> queue{9, 8, 7, 6};
    probe.post_event_from_queue(9, queue);
    EXPECT_TRUE(queue.empty());
    EXPECT_EQ(probe.last_post_time.load(), base_time + 3 * tps);
    render(probe, 8);
    EXPECT_EQ(probe.applied, (std::vector<probe_generator_t::applied_t>{{7, 3, 3}, {8, 3, 0}, {9, 3, 4}}));
    EXPECT_EQ(probe.blocks, (std::vector<std::vector<uint8_t>>{{1, 2, 3}, {}, {9, 8, 7, 6}}));
}

TEST_F(Mixer, GuestDataIsReadFromGuestMemoryAndStampedByTheLimit) {
    i386::i386_interface_t machine;
    i386::i386_t* cpu = i386::i386_t::create(&machine, 1 << 20, false);
    ASSERT_NE(cpu, nullptr);
    const uint8_t bytes[5] = {0x11, 0x22, 0x33, 0x44, 0x55};
    cpu->write_linear(0x8000, bytes, 5);
    probe_generator_t probe(mixer);
    render(probe, 4);
    at_frame(100);
    // Limit 0: due at once, before the next pass's first frame.
    probe.post_event_guest_data(1, *cpu, 0x8000, 5, 0);
    // The largest limit: stamped with the current time.
    probe.post_event_guest_data(2, *cpu, 0x8001, 2, uint64_t(INT64_MAX));
    render(probe, 128);
    cpu->destroy();
    EXPECT_EQ(probe.applied, (std::vector<probe_generator_t::applied_t>{{1, 4, 5}, {2, 100, 2}}));
    EXPECT_EQ(probe.blocks,
              (std::vector<std::vector<uint8_t>>{{0x11, 0x22, 0x33, 0x44, 0x55}, {0x22, 0x33}}));
}

} // namespace
} // namespace audio_test
