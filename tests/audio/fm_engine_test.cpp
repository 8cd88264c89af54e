// The FM engine core through an OPL2: its tables against their defining
// formulas, the envelope generator's states and timing, the operator output
// limits, the prepare pass and the active mask, and the mode register with its
// timers and interrupt flags.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "audio/kovo/opl.h"

namespace {

using namespace kovo;

// Records what the engine asks of its host.
class recording_interface : public kovo_interface {
public:
    void set_timer(uint32_t number, int32_t duration) override { timers.emplace_back(number, duration); }
    void update_irq(bool asserted) override { irqs.push_back(asserted); }
    std::vector<std::pair<uint32_t, int32_t>> timers;
    std::vector<bool> irqs;
};

class FmEngine : public ::testing::Test {
protected:
    recording_interface intf;
    ym3812 chip{intf};
    ym3812::output_data out{};

    void SetUp() override { chip.reset(); }
    void clock(int n) {
        for (int i = 0; i < n; ++i)
            chip.generate(out);
    }
    // Channel 0: operators at offsets 00h (modulator) and 03h (carrier).
    engine_operator<ym3812::registers_t>& carrier() { return *chip.engine.channel[0]->operators[1]; }
    engine_operator<ym3812::registers_t>& modulator() { return *chip.engine.channel[0]->operators[0]; }
    void key_on() {
        chip.write(0xA0, 0x44);
        chip.write(0xB0, 0x32); // key on, block 4
    }
};

TEST(FmTables, SineAttenuationFromItsFormula) {
    EXPECT_EQ(sine_attenuation[0], 2137);
    EXPECT_EQ(sine_attenuation[1], 1731);
    EXPECT_EQ(sine_attenuation[2], 1543);
    EXPECT_EQ(sine_attenuation[3], 1419);
    EXPECT_EQ(sine_attenuation[255], 0);
    for (int i = 1; i < 256; ++i)
        EXPECT_LE(sine_attenuation[i], sine_attenuation[i - 1]);
}

TEST(FmTables, ExponentialFromItsFormula) {
    EXPECT_EQ(exponential[0], 8168);
    EXPECT_EQ(exponential[255], 4096);
    // Each entry is 2^((255 - i) / 256) x 4096 within the rounding of x 4.
    for (int i = 0; i < 256; ++i)
        EXPECT_NEAR(exponential[i], std::exp2((255 - i) / 256.0) * 4096.0, 2.01) << i;
}

TEST(FmTables, EnvelopeIncrementRows) {
    auto row = [](int rate) {
        std::vector<int> v;
        for (int k = 0; k < 8; ++k)
            v.push_back(int((envelope_increments[rate] >> (4 * k)) & 0xF));
        return v;
    };
    using v = std::vector<int>;
    EXPECT_EQ(row(0), v({0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(row(1), v({0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(row(4), v({0, 1, 0, 1, 0, 1, 0, 1}));
    EXPECT_EQ(row(7), v({0, 1, 1, 1, 0, 1, 1, 1}));
    EXPECT_EQ(row(8), v({0, 1, 0, 1, 0, 1, 0, 1}));
    EXPECT_EQ(row(45), v({0, 1, 0, 1, 1, 1, 0, 1}));
    EXPECT_EQ(row(47), v({0, 1, 1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(row(48), v({1, 1, 1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(row(53), v({2, 2, 2, 4, 2, 2, 2, 4}));
    EXPECT_EQ(row(59), v({4, 8, 8, 8, 4, 8, 8, 8}));
    EXPECT_EQ(row(63), v({8, 8, 8, 8, 8, 8, 8, 8}));
}

TEST(FmTables, FourOperatorConnectionsDecode) {
    // The OPL3's four connections, as the chip's documentation draws them:
    // which operator feeds which (0: none) and which reach the output.
    struct routing_t {
        int input2, input3, input4;
        bool out1, out2, out3;
    };
    const routing_t expected[4] = {
        {1, 2, 3, false, false, false}, // FM-FM: 1 -> 2 -> 3 -> 4
        {0, 2, 3, true, false, false},  // AM-FM: 1 + (2 -> 3 -> 4)
        {1, 0, 3, false, true, false},  // FM-AM: (1 -> 2) + (3 -> 4)
        {0, 2, 0, true, false, true},   // AM-AM: 1 + (2 -> 3) + 4
    };
    for (int i = 0; i < 4; ++i) {
        const uint16_t a = algorithm_routing[8 + i];
        EXPECT_EQ(int(a & 1), expected[i].input2) << i;
        EXPECT_EQ(int((a >> 1) & 7), expected[i].input3) << i;
        EXPECT_EQ(int((a >> 4) & 7), expected[i].input4) << i;
        EXPECT_EQ(bool(a & 0x80), expected[i].out1) << i;
        EXPECT_EQ(bool(a & 0x100), expected[i].out2) << i;
        EXPECT_EQ(bool(a & 0x200), expected[i].out3) << i;
    }
}

TEST_F(FmEngine, ResetLeavesEveryOperatorReleasedAndSilent) {
    for (auto& op : chip.engine.op) {
        EXPECT_EQ(op->envelope_attenuation, 0x3FF);
        EXPECT_EQ(op->state, uint32_t(env_release));
    }
    clock(100);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(chip.engine.active_channels, 0u);
}

TEST_F(FmEngine, FastAttackJumpsToZeroAtKeyOn) {
    // Attack register 15 with key-scale rate on: rate 60 + key code.
    struct case_t {
        uint8_t b0; // block and F-number bits 8-9, key on
        bool instant;
    };
    const case_t cases[] = {
        {0x3F, true},  // block 7, bit 9: key code 15, rate 63
        {0x24, true},  // block 1: key code 2, rate 62
        {0x22, false}, // block 0, bit 9: key code 1, rate 61
    };
    for (const case_t& c : cases) {
        chip.reset();
        chip.write(0x23, 0x10);
        chip.write(0x63, 0xF0);
        chip.write(0xB0, c.b0);
        clock(1);
        EXPECT_EQ(carrier().envelope_attenuation == 0, c.instant) << int(c.b0);
    }
}

TEST_F(FmEngine, AttackRateRaisedAfterKeyOnLeavesAttenuation) {
    chip.write(0x63, 0x10); // slow attack
    key_on();
    clock(1);
    const uint16_t before = carrier().envelope_attenuation;
    ASSERT_GT(before, 0);
    chip.write(0x23, 0x10);
    chip.write(0x63, 0xF0);
    chip.write(0xB0, 0x3F); // key code 15: rate 63, key still on
    clock(1);
    EXPECT_EQ(carrier().envelope_attenuation, before);
    EXPECT_EQ(carrier().state, uint32_t(env_attack));
}

TEST_F(FmEngine, SustainLevelZeroSkipsDecay) {
    chip.write(0x63, 0xE4); // attack 14 (rate 58 with key code 9), decay 4
    chip.write(0x83, 0x05); // sustain level 0
    key_on();
    while (carrier().envelope_attenuation != 0)
        clock(1);
    EXPECT_EQ(carrier().state, uint32_t(env_attack));
    clock(1);
    EXPECT_EQ(carrier().state, uint32_t(env_sustain));
}

TEST_F(FmEngine, DecayTimingFromTheRateTable) {
    // Decay register 10 with no key scaling: rate 40, shift 10. A step comes
    // every 2 samples with increments 0, 1, 0, 1 ...: one unit per 4 samples.
    chip.write(0x63, 0xFA);
    chip.write(0x83, 0xF0); // sustain level 15 (3E0h): decays all the way
    chip.write(0xA0, 0x00);
    chip.write(0xB0, 0x20); // block 0: key code 0
    while (carrier().envelope_attenuation != 0)
        clock(1);
    clock(1024);
    EXPECT_NEAR(carrier().envelope_attenuation, 256, 2);
    clock(1024);
    EXPECT_NEAR(carrier().envelope_attenuation, 512, 2);
}

TEST_F(FmEngine, AttackCurveIsExponential) {
    // Attack register 12 at key code 0 (rate 48): a step every sample with
    // increment 1, so each step takes (attenuation + 1) / 16 away, rounded up.
    chip.write(0x63, 0xC0);
    chip.write(0xA0, 0x80);
    chip.write(0xB0, 0x20);
    clock(1);
    EXPECT_EQ(carrier().envelope_attenuation, 1023 - 64);
    int expected_samples = 1;
    for (int32_t x = 1023 - 64; x != 0; ++expected_samples)
        x -= (x + 16) / 16;
    int samples = 1;
    while (carrier().envelope_attenuation != 0 && samples < 1000) {
        clock(1);
        ++samples;
    }
    EXPECT_EQ(samples, expected_samples);
}

TEST_F(FmEngine, OperatorOutputLimits) {
    auto& op = carrier();
    op.prepare();
    op.envelope_attenuation = 0x381;
    EXPECT_EQ(op.compute_volume(0x100, 0), 0);
    op.envelope_attenuation = 0x380;
    // 380h + total level 3Fh x 8 is limited to 3FFh: 3FFh x 4 at the sine's peak.
    chip.write(0x43, 0x3F);
    op.prepare();
    const uint32_t combined = 0x3FF * 4 + sine_attenuation[255];
    EXPECT_EQ(op.compute_volume(0x100, 0), int32_t(exponential[combined & 0xFF] >> (combined >> 8)));
    op.envelope_attenuation = 0;
    chip.write(0x43, 0x00);
    op.prepare();
    EXPECT_EQ(op.compute_volume(0x100, 0), 8168);  // the sine's peak at full volume
    EXPECT_EQ(op.compute_volume(0x300, 0), -8168); // the negative half
}

TEST_F(FmEngine, PrepareAfter4097QuietSamplesDropsReleasedChannels) {
    chip.write(0x63, 0xFF);
    chip.write(0x83, 0x0F); // fastest release
    key_on();
    clock(10);
    EXPECT_TRUE(chip.engine.active_channels & 1);
    chip.write(0xB0, 0x12); // key off
    clock(2);
    EXPECT_EQ(chip.engine.prepare_count, 1u);
    clock(300);
    EXPECT_GE(carrier().envelope_attenuation, 0x380);
    EXPECT_TRUE(chip.engine.active_channels & 1); // not yet re-prepared
    clock(4096 - 301);
    EXPECT_EQ(chip.engine.prepare_count, 4096u);
    EXPECT_TRUE(chip.engine.active_channels & 1);
    clock(1);
    EXPECT_EQ(chip.engine.prepare_count, 0u);
    EXPECT_FALSE(chip.engine.active_channels & 1);
    clock(1);
    EXPECT_EQ(out[0], 0);
}

TEST_F(FmEngine, ModeWriteStartsTimersWithTheirDurations) {
    intf.timers.clear();
    chip.write(0x02, 0xFF);
    chip.write(0x03, 0xF0);
    chip.write(0x04, 0x03);
    // Timer B first: (256 - F0h) x 16 samples of 72 clocks, timer A (256 - FFh) x 4.
    ASSERT_EQ(intf.timers.size(), 2u);
    EXPECT_EQ(intf.timers[0], std::make_pair(1u, int32_t(16 * 16 * 72)));
    EXPECT_EQ(intf.timers[1], std::make_pair(0u, int32_t(1 * 4 * 72)));
    intf.timers.clear();
    chip.write(0x04, 0x00);
    ASSERT_EQ(intf.timers.size(), 2u);
    EXPECT_EQ(intf.timers[0].second, -1);
    EXPECT_EQ(intf.timers[1].second, -1);
}

TEST_F(FmEngine, TimerFlagsInterruptAndReset) {
    chip.write(0x04, 0x01);
    chip.engine.timer_expired(0);
    EXPECT_EQ(chip.engine.get_status(), 0xC0);
    ASSERT_FALSE(intf.irqs.empty());
    EXPECT_TRUE(intf.irqs.back());
    chip.engine.timer_expired(1);
    EXPECT_EQ(chip.engine.get_status(), 0xE0);
    // Bit 7: clear the flags and the interrupt; other mode bits stay.
    chip.write(0x04, 0x80);
    EXPECT_EQ(chip.engine.get_status(), 0x00);
    EXPECT_FALSE(intf.irqs.back());
    EXPECT_EQ(chip.engine.registers.byte(0x04), 0x81);
    // A masked timer sets its flag without an interrupt.
    chip.write(0x04, 0x40);
    chip.engine.timer_expired(0);
    EXPECT_EQ(chip.engine.get_status(), 0x40);
}

TEST_F(FmEngine, CsmKeysEveryChannelUntilTheNextPrepare) {
    chip.write(0x08, 0x80);
    chip.write(0x63, 0xFF);
    chip.engine.timer_expired(0);
    EXPECT_TRUE(carrier().keyon_live == 0);
    EXPECT_TRUE(modulator().keyon_live & (1 << keyon_csm));
    clock(1);
    EXPECT_EQ(modulator().keyon_live, 0);
    EXPECT_EQ(modulator().state, uint32_t(env_attack));
}

} // namespace
