// The OPL register family on the YM3812 and YMF262: F-number to pitch, key-on
// paths, waveforms, rhythm mode, the four-operator connections of register
// 104h, output routing, tremolo, vibrato and the YM3812's DAC.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <utility>

#include "audio/fm.h"
#include "tests/audio/audio_fixture.h"

namespace audio_test {
namespace {

using writes_t = std::initializer_list<std::pair<uint16_t, uint8_t>>;

// The chip's samples as they reach the mixer: 18,472 / 16,384 per frame.
constexpr double effective_rate = 18472.0 * 44100.0 / 16384.0;

template <typename Chip>
void write(Chip& chip, writes_t writes) {
    for (auto [reg, data] : writes)
        chip.write(reg, data);
}

// A plain sine voice on OPL2 channel c: carrier only, full level, fast
// envelope, sustained.
writes_t sine_voice = {
    {0x20, 0x01}, {0x40, 0x3F}, {0x60, 0xF0}, {0x80, 0x00}, // modulator: silent
    {0x23, 0x21}, {0x43, 0x00}, {0x63, 0xF0}, {0x83, 0x00}, // carrier: multiple 1, sustain hold
    {0xC0, 0x00},
};

class Opl : public audio_fixture {
protected:
    opl2_generator_t opl2{mixer, "test"};
    kovo::ym3812& chip = opl2.chip;
    kovo::ym3812::output_data out{};

    void clock(int n) {
        for (int i = 0; i < n; ++i)
            chip.generate(out);
    }
    std::vector<float> play(uint32_t frames) { return render_left(opl2, frames); }
};

TEST_F(Opl, FNumberToPitch) {
    // f = F-number x 2^block x multiple x rate / 2^20.
    struct case_t {
        uint16_t fnum;
        uint8_t block, multiple_reg;
        double multiple;
    };
    const case_t cases[] = {
        {0x244, 4, 1, 1.0}, // about 440 Hz
        {0x16B, 3, 1, 1.0}, // about 138 Hz
        {0x2AE, 5, 1, 1.0}, // about 1046 Hz
        {0x200, 2, 2, 2.0}, // multiple 2
        {0x158, 4, 0, 0.5}, // multiple one half
        {0x3FF, 6, 1, 1.0}, // near the top
    };
    for (const case_t& c : cases) {
        opl2_generator_t g{mixer, "pitch"};
        write(g.chip, sine_voice);
        write(g.chip, {{0x23, uint8_t(0x20 | c.multiple_reg)},
                       {0xA0, uint8_t(c.fnum)},
                       {0xB0, uint8_t(0x20 | c.block << 2 | c.fnum >> 8)}});
        const double hz = c.fnum * std::exp2(c.block) * c.multiple * effective_rate / 1048576.0;
        std::vector<float> buffer(2 * 44100, 0.0f);
        g.render(buffer.data(), 44100, 1.0f);
        EXPECT_NEAR(pitch_hz(channel_of(buffer, 0)), hz, hz * 0.002) << c.fnum << "/" << int(c.block);
    }
}

TEST_F(Opl, KeyOnOnlyThroughB0) {
    write(chip, sine_voice);
    chip.write(0xA0, 0x44);
    clock(2000);
    EXPECT_EQ(out[0], 0);
    chip.write(0xB0, 0x32); // key on, block 4
    clock(1);
    EXPECT_LT(chip.engine.channel[0]->operators[1]->state, uint32_t(kovo::env_release));
    EXPECT_LT(chip.engine.channel[0]->operators[0]->state, uint32_t(kovo::env_release));
    clock(100);
    EXPECT_NE(out[0], 0);
    chip.write(0xB0, 0x12); // key off, same pitch
    clock(1);
    EXPECT_EQ(chip.engine.channel[0]->operators[1]->state, uint32_t(kovo::env_release));
    EXPECT_EQ(chip.engine.channel[0]->operators[0]->state, uint32_t(kovo::env_release));
}

TEST_F(Opl, ChannelOperatorLayout) {
    const uint32_t expected[9][2] = {{0x00, 0x03}, {0x01, 0x04}, {0x02, 0x05}, {0x08, 0x0B}, {0x09, 0x0C},
                                     {0x0A, 0x0D}, {0x10, 0x13}, {0x11, 0x14}, {0x12, 0x15}};
    for (int c = 0; c < 9; ++c) {
        EXPECT_EQ(chip.engine.channel[c]->operators[0]->operator_offset, expected[c][0]) << c;
        EXPECT_EQ(chip.engine.channel[c]->operators[1]->operator_offset, expected[c][1]) << c;
        EXPECT_EQ(chip.engine.channel[c]->operators[2], nullptr);
    }
}

TEST_F(Opl, RhythmKeyOnIsSeparateFromTheChannelKey) {
    auto& bd1 = *chip.engine.channel[6]->operators[0];
    auto& bd2 = *chip.engine.channel[6]->operators[1];
    chip.write(0xBD, 0x30); // rhythm mode, bass drum
    EXPECT_EQ(bd1.keyon_live, 1 << kovo::keyon_rhythm);
    EXPECT_EQ(bd2.keyon_live, 1 << kovo::keyon_rhythm);
    chip.write(0xB6, 0x20);
    chip.write(0xBD, 0x20);
    EXPECT_EQ(bd1.keyon_live, 1 << kovo::keyon_normal);
    chip.write(0xB6, 0x00);
    chip.write(0xBD, 0x30);
    chip.write(0xBD, 0x20);
    EXPECT_EQ(bd1.keyon_live, 0);
    // Hi-hat on channel 7's first operator, snare on its second, tom on
    // channel 8's first, cymbal on its second.
    struct case_t {
        uint8_t bd;
        uint32_t ch7, ch8;
    };
    for (case_t c : {case_t{0x21, 1, 0}, case_t{0x28, 2, 0}, case_t{0x24, 0, 1}, case_t{0x22, 0, 2},
                     case_t{0x0F, 0, 0}}) {
        chip.write(0xBD, c.bd);
        auto live = [](auto& ch) {
            return uint32_t(((ch.operators[0]->keyon_live >> kovo::keyon_rhythm) & 1) |
                            (((ch.operators[1]->keyon_live >> kovo::keyon_rhythm) & 1) << 1));
        };
        EXPECT_EQ(live(*chip.engine.channel[7]), c.ch7) << int(c.bd);
        EXPECT_EQ(live(*chip.engine.channel[8]), c.ch8) << int(c.bd);
    }
}

TEST_F(Opl, RhythmInstrumentsSound) {
    // Channels 6-8 with audible, sustained operators at moderate pitches.
    for (uint8_t op : {0x10, 0x11, 0x12, 0x13, 0x14, 0x15})
        write(chip, {{uint16_t(0x20 + op), 0x21},
                     {uint16_t(0x40 + op), 0x00},
                     {uint16_t(0x60 + op), 0xF0},
                     {uint16_t(0x80 + op), 0x0F}});
    for (uint8_t c : {6, 7, 8})
        write(chip, {{uint16_t(0xA0 + c), 0x44}, {uint16_t(0xB0 + c), 0x12}, {uint16_t(0xC0 + c), 0x00}});
    clock(100);
    EXPECT_EQ(out[0], 0); // nothing keyed
    for (uint8_t bd : {0x30, 0x28, 0x24, 0x22, 0x21}) {
        chip.write(0xBD, bd);
        int32_t peak_value = 0;
        for (int i = 0; i < 2000; ++i) {
            chip.generate(out);
            peak_value = std::max(peak_value, std::abs(out[0]));
        }
        EXPECT_GT(peak_value, 1000) << int(bd);
        chip.write(0xBD, 0x20);
        clock(3000);
    }
    // The same key bits without rhythm mode key nothing.
    chip.write(0xBD, 0x1F);
    clock(5000);
    EXPECT_EQ(out[0], 0);
}

TEST_F(Opl, Opl2WaveformsWithoutTheEnableRegister) {
    write(chip, sine_voice);
    write(chip, {{0xE3, 0x01}, {0xA0, 0x00}, {0xB0, 0x2A}}); // half sine, no register 01h
    chip.write(0x01, 0x00);
    clock(200);
    // Over one period the negative half is (nearly) silent.
    int32_t most_negative = 0, most_positive = 0;
    for (int i = 0; i < 2000; ++i) {
        chip.generate(out);
        most_negative = std::min(most_negative, out[0]);
        most_positive = std::max(most_positive, out[0]);
    }
    EXPECT_GT(most_positive, 3000);
    EXPECT_GE(most_negative, -64);
    // Waveform bits beyond 1-0 are ignored on the OPL2.
    chip.write(0xE3, 0x06);
    clock(1);
    EXPECT_EQ(chip.engine.channel[0]->operators[1]->cache.waveform,
              chip.engine.registers.waveforms[2].data());
}

TEST(OplWaveforms, TablesByRule) {
    kovo::opl_registers_base<3> r;
    const uint16_t z = kovo::full_sine(0);
    for (uint32_t p = 0; p < 1024; p += 7) {
        const uint16_t s = kovo::full_sine(p);
        EXPECT_EQ(r.waveforms[0][p], s);
        EXPECT_EQ(r.waveforms[1][p], p < 512 ? s : z);
        EXPECT_EQ(r.waveforms[2][p], s & 0x7FFF);
        EXPECT_EQ(r.waveforms[3][p], (p & 0x100) ? z : (s & 0x7FFF));
        EXPECT_EQ(r.waveforms[4][p], p >= 512 ? z : kovo::full_sine(2 * p));
        EXPECT_EQ(r.waveforms[5][p], p >= 512 ? z : kovo::full_sine((2 * p) & 0x1FF));
        EXPECT_EQ(r.waveforms[6][p], p >= 512 ? 0x8000 : 0);
    }
    // Sawtooth: loudest at the start of each half, negative in the second.
    EXPECT_EQ(r.waveforms[7][0], 0);
    EXPECT_EQ(r.waveforms[7][511], 511 * 8);
    EXPECT_EQ(r.waveforms[7][512], 0x8000 | (511 * 8));
    EXPECT_EQ(r.waveforms[7][1023], 0x8000);
}

TEST(OplDac, KeepsTenSignificantBits) {
    const std::pair<int32_t, int32_t> cases[] = {
        {0, 0},           {511, 511},     {-512, -512},   {1001, 1000},     {1023, 1022},     {20001, 19968},
        {-20001, -20032}, {32767, 32704}, {40000, 32767}, {-40000, -32768}, {-32768, -32768}, {2047, 2044},
    };
    for (auto [in, expected] : cases)
        EXPECT_EQ(kovo::opl2_dac(in), expected) << in;
}

TEST_F(Opl, TremoloPeaksAfter6720Samples) {
    chip.write(0xBD, 0x80);
    auto& r = chip.engine.registers;
    int peak_at = -1, peak_value = -1;
    for (int i = 0; i < 13440; ++i) {
        chip.generate(out);
        if (r.am_value > peak_value) {
            peak_value = r.am_value;
            peak_at = i;
        }
    }
    EXPECT_EQ(peak_value, 52);
    EXPECT_EQ(peak_at, 6656); // 52 x 128: the first sample at the top value
    // The shallow depth tops out at 13.
    chip.write(0xBD, 0x00);
    int shallow = 0;
    for (int i = 0; i < 13440; ++i) {
        chip.generate(out);
        shallow = std::max<int>(shallow, r.am_value);
    }
    EXPECT_EQ(shallow, 13);
}

TEST_F(Opl, TremoloDepthOnTheOutput) {
    // Deep tremolo: 52 envelope units x 0.094 dB = 4.9 dB between the loudest
    // and quietest peaks.
    write(chip, sine_voice);
    write(chip, {{0x23, 0xA1}, {0xBD, 0x80}, {0xA0, 0x00}, {0xB0, 0x36}});
    double loud = 0, quiet = 1e9;
    // Windows of two periods of the 777 Hz note, short against the LFO's
    // 13,440-sample cycle.
    for (int window = 0; window < 110; ++window) {
        int32_t p = 0;
        for (int i = 0; i < 128; ++i) {
            chip.generate(out);
            p = std::max(p, std::abs(out[0]));
        }
        if (window == 0) continue;
        loud = std::max<double>(loud, p);
        quiet = std::min<double>(quiet, p);
    }
    EXPECT_NEAR(20 * std::log10(loud / quiet), 52 * 6.0206 / 64, 0.15);
}

TEST_F(Opl, VibratoDepth) {
    // Deep vibrato on F-number 200h: +-16 of 2048 on the phase step, about
    // +-0.78 % (14 cents) around the centre pitch.
    write(chip, sine_voice);
    write(chip, {{0x23, 0x61}, {0xBD, 0x40}, {0xA0, 0x00}, {0xB0, 0x36}});
    const auto& op = *chip.engine.channel[0]->operators[1];
    clock(1);
    EXPECT_EQ(op.cache.phase_step, 1u); // recomputed every sample
    uint32_t low = ~0u, high = 0;
    uint32_t last = op.phase;
    for (int i = 0; i < 8192; ++i) {
        chip.generate(out);
        const uint32_t step = op.phase - last;
        last = op.phase;
        low = std::min(low, step);
        high = std::max(high, step);
    }
    const uint32_t centre = 0x200 << 5; // F-number x 2^block, multiple 1
    EXPECT_EQ(high, centre + (16 << 5) / 4);
    EXPECT_EQ(low, centre - (16 << 5) / 4);
}

// --- OPL3 --------------------------------------------------------------------------------

class Opl3 : public audio_fixture {
protected:
    opl3_generator_t opl3{mixer, "SB16"};
    kovo::ymf262& chip = opl3.chip;
    kovo::ymf262::output_data out{};

    void clock(int n) {
        for (int i = 0; i < n; ++i)
            chip.generate(out);
    }
    // Operator at offset o: envelope fast or never rising (attack rate 0).
    void operator_voice(uint16_t o, bool audible) {
        write(chip, {{uint16_t(0x20 + o), 0x21},
                     {uint16_t(0x40 + o), 0x00},
                     {uint16_t(0x60 + o), uint8_t(audible ? 0xF0 : 0x00)},
                     {uint16_t(0x80 + o), 0x00}});
    }
};

TEST_F(Opl3, FourOperatorPairing) {
    chip.write(0x104, 0x01);
    clock(1);
    const auto& ch0 = *chip.engine.channel[0];
    const uint32_t offsets[4] = {0x00, 0x03, 0x08, 0x0B};
    for (int n = 0; n < 4; ++n) {
        ASSERT_NE(ch0.operators[n], nullptr);
        EXPECT_EQ(ch0.operators[n]->operator_offset, offsets[n]);
        EXPECT_EQ(ch0.operators[n]->channel_offset, 0u);
    }
    for (auto* op : chip.engine.channel[3]->operators)
        EXPECT_EQ(op, nullptr);
    // Bit 3 pairs channel 9 with operators of the second bank; 104h = 0
    // restores the two-operator layout.
    chip.write(0x104, 0x08);
    clock(1);
    EXPECT_EQ(chip.engine.channel[9]->operators[2]->operator_offset, 0x108u);
    EXPECT_EQ(chip.engine.channel[9]->operators[3]->channel_offset, 0x100u);
    EXPECT_EQ(chip.engine.channel[0]->operators[2], nullptr);
    EXPECT_NE(chip.engine.channel[3]->operators[0], nullptr);
    chip.write(0x104, 0x00);
    clock(1);
    EXPECT_EQ(chip.engine.channel[12]->operators[0]->operator_offset, 0x108u);
}

TEST_F(Opl3, FourOperatorConnectionsReachTheOutput) {
    // With one operator audible and the others silent, the output sounds
    // exactly when that operator is a carrier of the connection.
    struct case_t {
        uint8_t c0, c3;
        bool carrier[4];
    };
    const case_t cases[] = {
        {0, 0, {false, false, false, true}}, // FM-FM
        {1, 0, {true, false, false, true}},  // AM-FM
        {0, 1, {false, true, false, true}},  // FM-AM
        {1, 1, {true, false, true, true}},   // AM-AM
    };
    const uint16_t offsets[4] = {0x00, 0x03, 0x08, 0x0B};
    for (const case_t& c : cases) {
        for (int audible = 0; audible < 4; ++audible) {
            chip.reset();
            write(chip, {{0x105, 0x01}, {0x104, 0x01}});
            for (int n = 0; n < 4; ++n)
                operator_voice(offsets[n], n == audible);
            write(chip,
                  {{0xC0, uint8_t(0x30 | c.c0)}, {0xC3, uint8_t(0x30 | c.c3)}, {0xA0, 0x44}, {0xB0, 0x32}});
            int32_t p = 0;
            for (int i = 0; i < 1000; ++i) {
                chip.generate(out);
                p = std::max(p, std::abs(out[0]));
            }
            EXPECT_EQ(p > 1000, c.carrier[audible]) << int(c.c0) << int(c.c3) << " op " << audible;
        }
    }
}

TEST_F(Opl3, OutputRouting) {
    // Without NEW every channel reaches A and B; with NEW, C0h bits 4-7 pick
    // A, B, C, D.
    for (uint16_t o : {0x00, 0x03})
        operator_voice(o, o == 0x03);
    write(chip, {{0xC0, 0x00}, {0xA0, 0x44}, {0xB0, 0x32}});
    auto peaks = [&] {
        std::array<int32_t, 4> p{};
        for (int i = 0; i < 1000; ++i) {
            chip.generate(out);
            for (int k = 0; k < 4; ++k)
                p[k] = std::max(p[k], std::abs(out[k]));
        }
        return p;
    };
    auto p = peaks();
    EXPECT_GT(p[0], 1000);
    EXPECT_GT(p[1], 1000);
    EXPECT_EQ(p[2], 0);
    EXPECT_EQ(p[3], 0);
    chip.write(0x105, 0x01);
    for (uint8_t bits : {0x10, 0x20, 0x40, 0x80, 0x00}) {
        chip.write(0xC0, bits);
        p = peaks();
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(p[k] > 1000, bool(bits & (0x10 << k))) << int(bits) << " output " << k;
    }
}

TEST_F(Opl3, SecondBankChannelsAndNewWaveforms) {
    // Channel 9 lives at 100h: operators 100h and 103h.
    for (uint16_t o : {0x100, 0x103})
        operator_voice(o, o == 0x103);
    write(chip, {{0x1C0, 0x30}, {0x1A0, 0x44}, {0x1B0, 0x32}});
    clock(500);
    int32_t p = 0;
    for (int i = 0; i < 1000; ++i) {
        chip.generate(out);
        p = std::max(p, std::abs(out[0]));
    }
    EXPECT_GT(p, 1000);
    // Waveform 6 (square) only with NEW; without it the value is taken & 3.
    chip.write(0x1E3, 0x06);
    clock(1);
    const auto& carrier = *chip.engine.channel[9]->operators[1];
    EXPECT_EQ(carrier.cache.waveform, chip.engine.registers.waveforms[2].data());
    chip.write(0x105, 0x01);
    clock(1);
    EXPECT_EQ(carrier.cache.waveform, chip.engine.registers.waveforms[6].data());
}

TEST(FmRates, ChipRatesAndSteps) {
    fake_clock_t clock{4'410'000};
    audio_mixer_t mixer{clock};
    opl2_generator_t opl2{mixer, "x"};
    opl3_generator_t opl3{mixer, "y"};
    EXPECT_EQ(opl2.chip_rate, 49722u);
    EXPECT_EQ(opl2.step, 18472u);
    EXPECT_EQ(opl3.chip_rate, 49722u);
    EXPECT_EQ(opl3.step, 18472u);
    EXPECT_EQ(opl3.name, "y");
    opl3_generator_t sound_blaster{mixer};
    EXPECT_EQ(sound_blaster.name, "SB16");
}

} // namespace
} // namespace audio_test
