// The YM2612 on its own: the frequency latches, key-on through register 28h,
// the third channel's own frequencies, the LFO's step, the output stage's
// offset, the DAC, SSG hold, the pitch of a tone and the FM Towns' register
// banks.
#include <gtest/gtest.h>

#include "audio/fm.h"
#include "audio/kovo/opn.h"
#include "tests/audio/audio_fixture.h"

namespace audio_test {
namespace {

class Opn2 : public ::testing::Test {
protected:
    kovo::kovo_interface host;
    kovo::ym2612 chip{host};

    void SetUp() override { chip.reset(); }
    uint8_t reg(uint16_t r) const { return chip.engine.registers.byte(r); }
    kovo::ym2612::output_data sample() {
        kovo::ym2612::output_data out{};
        chip.generate(out);
        return out;
    }
    // Operator n (1-4) of channel c, by the chip's fixed assignment.
    kovo::engine_operator<kovo::ym2612::registers_t>& op(uint32_t c, int n) {
        return *chip.engine.channel[c]->operators[n - 1];
    }
};

TEST_F(Opn2, FrequencyHighByteWaitsInItsLatch) {
    chip.write(0xA0, 0x69); // no high byte latched: dropped
    EXPECT_EQ(reg(0xA0), 0x00);
    chip.write(0xA4, 0x22);
    EXPECT_EQ(reg(0xA4), 0x00); // not yet
    chip.write(0xA0, 0x69);
    EXPECT_EQ(reg(0xA0), 0x69);
    EXPECT_EQ(reg(0xA4), 0x22);
    chip.write(0xA0, 0x12); // the latch was used up
    EXPECT_EQ(reg(0xA0), 0x69);
    EXPECT_EQ(chip.address, 0xA0);
    sample();
    // Block 4, F-number 269h.
    EXPECT_EQ(op(0, 1).cache.block_freq >> 11, 4u);
    EXPECT_EQ(op(0, 1).cache.block_freq & 0x7FF, 0x269u);
    // The second bank has a latch of its own.
    chip.write(0x1A5, 0x13);
    chip.write(0xA1, 0x44);
    EXPECT_EQ(reg(0xA1), 0x00);
    chip.write(0x1A1, 0x44);
    EXPECT_EQ(reg(0x1A1), 0x44);
    EXPECT_EQ(reg(0x1A5), 0x13);
    // Register xA3h/xA7h does not exist.
    chip.write(0xA7, 0x11);
    chip.write(0xA3, 0x22);
    EXPECT_EQ(reg(0xA3), 0x00);
}

TEST_F(Opn2, KeyOnAndOffThroughRegister28h) {
    const struct {
        uint8_t value;
        int channel; // -1: nothing changes
    } cases[] = {{0xF0, 0}, {0xF4, 3}, {0xF2, 2}, {0xF6, 5}, {0xF3, -1}, {0xF7, -1}};
    for (const auto& c : cases) {
        chip.reset();
        chip.write(0x28, c.value);
        for (uint32_t ch = 0; ch < 6; ++ch)
            for (int n = 1; n <= 4; ++n)
                EXPECT_EQ(op(ch, n).keyon_live & 1, int(ch) == c.channel ? 1 : 0)
                    << std::hex << int(c.value) << " channel " << ch << " operator " << n;
    }
    chip.reset();
    chip.write(0x28, 0x50); // operators 1 and 3 of channel 0
    EXPECT_EQ(op(0, 1).keyon_live, 1);
    EXPECT_EQ(op(0, 2).keyon_live, 0);
    EXPECT_EQ(op(0, 3).keyon_live, 1);
    EXPECT_EQ(op(0, 4).keyon_live, 0);
    sample();
    EXPECT_EQ(op(0, 1).state, kovo::env_attack);
    EXPECT_EQ(op(0, 2).state, kovo::env_release);
    chip.write(0x28, 0x00);
    sample();
    EXPECT_EQ(op(0, 1).state, kovo::env_release);
}

TEST_F(Opn2, ThirdChannelOperatorsFollowTheirOwnFrequencies) {
    chip.write(0x27, 0x40);
    const struct { uint8_t high, low; } writes[] = {{0xAD, 0xA9}, {0xAE, 0xAA}, {0xAC, 0xA8}, {0xA6, 0xA2}};
    for (int i = 0; i < 4; ++i) {
        chip.write(writes[i].high, uint8_t(0x08 + i)); // block 1, F-number bits 10-8 = i
        chip.write(writes[i].low, uint8_t(0x10 * (i + 1)));
    }
    sample();
    for (int n = 1; n <= 4; ++n) {
        const uint32_t expected = uint32_t(0x08 + n - 1) << 8 | uint32_t(0x10 * n);
        EXPECT_EQ(op(2, n).cache.block_freq, expected) << "operator " << n;
    }
    // In normal mode all four take the channel's own.
    chip.write(0x27, 0x00);
    sample();
    for (int n = 1; n <= 4; ++n)
        EXPECT_EQ(op(2, n).cache.block_freq, 0x0B40u) << "operator " << n;
}

TEST_F(Opn2, LfoRate7StepsEveryFiveSamples) {
    chip.write(0x22, 0x0F);
    std::vector<int> steps;
    uint32_t last = chip.engine.registers.lfo_value();
    for (int s = 1; s <= 40; ++s) {
        sample();
        const uint32_t v = chip.engine.registers.lfo_value();
        if (v != last) steps.push_back(s);
        last = v;
    }
    // The first step needs the low byte to count from 0 to 6; later steps
    // restart it at 2.
    EXPECT_EQ(steps, (std::vector<int>{7, 12, 17, 22, 27, 32, 37}));
    // Disabled, the LFO stands at 0.
    chip.write(0x22, 0x00);
    sample();
    EXPECT_EQ(chip.engine.registers.lfo_value(), 0u);
    EXPECT_EQ(chip.engine.registers.am_value, 0u);
}

TEST_F(Opn2, SilenceHasTheOutputStageOffset) {
    // Six silent channels, each moved up by 4: 24 x 8,192 / 390.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(sample(), (kovo::ym2612::output_data{504, 504}));
    // The DAC at its zero (80h) replaces channel 5 and adds the same.
    chip.write(0x2B, 0x80);
    chip.write(0x2A, 0x80);
    EXPECT_EQ(sample(), (kovo::ym2612::output_data{504, 504}));
}

TEST_F(Opn2, DacSamplesAndPanning) {
    chip.write(0x2B, 0x80);
    const struct {
        uint8_t data;
        int32_t value; // (5 x 4 + d) x 8,192 / 390, towards zero
    } cases[] = {
        {0xFF, (20 + 254 + 4) * 8192 / 390}, // +127 x 2
        {0x00, (20 - 256 - 3) * 8192 / 390}, // -128 x 2
        {0x81, (20 + 2 + 4) * 8192 / 390},
    };
    for (const auto& c : cases) {
        chip.write(0x2A, c.data);
        EXPECT_EQ(sample(), (kovo::ym2612::output_data{c.value, c.value})) << int(c.data);
    }
    // 2Ch bit 3 is the sample's lowest bit.
    chip.write(0x2A, 0x81);
    chip.write(0x2C, 0x08);
    EXPECT_EQ(sample()[0], (20 + 3 + 4) * 8192 / 390);
    // Channel 5's pan bits steer the DAC: left only, the right gets the offset.
    chip.write(0x1B6, 0x80);
    EXPECT_EQ(sample(), (kovo::ym2612::output_data{(20 + 3 + 4) * 8192 / 390, 504}));
    // DAC off: back to six channels.
    chip.write(0x2B, 0x00);
    EXPECT_EQ(sample(), (kovo::ym2612::output_data{504, 504}));
}

TEST_F(Opn2, SsgInvertedHoldEndsAtTheMidpoint) {
    // Channel 0, operator 1: fastest attack and decay, sustain level 15.
    auto play = [&](uint8_t ssg) {
        chip.reset();
        chip.write(0x50, 0x1F);
        chip.write(0x60, 0x1F);
        chip.write(0x80, 0xF0);
        chip.write(0x90, ssg);
        chip.write(0x28, 0x10);
        for (int i = 0; i < 2000; ++i)
            sample();
    };
    play(0x0B); // SSG enabled, mode 3: inverted hold
    EXPECT_EQ(op(0, 1).envelope_attenuation, 0x200);
    EXPECT_EQ(op(0, 1).ssg_inverted, 1);
    play(0x00); // without SSG the envelope decays to the sustain level
    EXPECT_EQ(op(0, 1).envelope_attenuation, 0x3E0);
    EXPECT_EQ(op(0, 1).ssg_inverted, 0);
}

TEST_F(Opn2, TimerFlagsAndCsm) {
    // A flag rises only while its enable bit is set; bits 4 and 5 reset them.
    chip.write(0x27, 0x05); // load and enable A
    chip.engine.timer_expired(0);
    EXPECT_EQ(chip.engine.get_status(), 0x01);
    chip.engine.timer_expired(1); // B not enabled
    EXPECT_EQ(chip.engine.get_status(), 0x01);
    EXPECT_EQ(chip.engine.irq_state, 1);
    chip.write(0x27, 0x15);
    EXPECT_EQ(chip.engine.get_status(), 0x00);
    EXPECT_EQ(chip.engine.irq_state, 0);
    chip.write(0x27, 0x0A); // load and enable B
    chip.engine.timer_expired(1);
    EXPECT_EQ(chip.engine.get_status(), 0x02);
    chip.write(0x27, 0x20);
    EXPECT_EQ(chip.engine.get_status(), 0x00);
    // CSM (27h bits 7-6 = 10b): timer A keys on the third channel's first operator.
    chip.write(0x27, 0x81);
    chip.engine.timer_expired(0);
    EXPECT_EQ(op(2, 1).keyon_live, 1 << kovo::keyon_csm);
    EXPECT_EQ(op(0, 1).keyon_live, 0);
    sample();
    EXPECT_EQ(op(2, 1).state, kovo::env_attack);
    EXPECT_EQ(op(2, 1).keyon_live, 0); // lasts until the next prepare pass
}

// A generator in a mixer: the chip's 55,555 Hz brought to 44,100.
class Opn2Generator : public audio_fixture {
protected:
    fmtowns_generator_t generator{mixer};
    void write(int bank, uint8_t reg, uint8_t data) {
        generator.post_event(fmtowns_register_event(bank, reg, data));
    }
};

TEST_F(Opn2Generator, SineToneHasTheChipsPitch) {
    EXPECT_EQ(generator.chip_rate, 55555u);
    EXPECT_EQ(generator.name, "YM2612");
    // Algorithm 7 (every operator to the output), only operator 4 audible.
    write(0, 0xB0, 0x07);
    for (uint8_t o : {0x00, 0x08, 0x04})
        write(0, uint8_t(0x40 + o), 0x7F);
    write(0, 0x3C, 0x01); // multiple 1
    write(0, 0x4C, 0x00);
    write(0, 0x5C, 0x1F);
    write(0, 0x8C, 0x0F);
    write(0, 0xA4, 0x22); // block 4
    write(0, 0xA0, 0x69); // F-number 617
    write(0, 0x28, 0x80);
    const std::vector<float> left = render_left(generator, 44100);
    // F-number x 2^(block - 1) x (8 MHz / 144) / 2^20.
    const double expected = 617.0 * 8 * (8'000'000.0 / 144) / 1048576.0;
    EXPECT_NEAR(pitch_hz(left), expected, 0.5);
    EXPECT_GT(rms(left), 0.05);
}

TEST_F(Opn2Generator, SecondBankReachesTheEngineNotTheDac) {
    write(1, 0x2A, 0x12);
    write(0, 0x2B, 0x80);
    write(1, 0x2B, 0x00); // engine register 12Bh: the DAC stays on
    render(generator, 1);
    EXPECT_EQ(generator.chip.engine.registers.byte(0x12A), 0x12);
    EXPECT_EQ(generator.chip.engine.registers.byte(0x12B), 0x00);
    EXPECT_EQ(generator.chip.dac_data, 0u);
    EXPECT_EQ(generator.chip.dac_enable, 0x80);
}

} // namespace
} // namespace audio_test
