// The Tandy/PCjr PSG: tone pitch from the 10-bit divisor, the attenuation
// steps, the latched channel, and the noise register with its reset.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>

#include "audio/tandy.h"
#include "tests/audio/audio_fixture.h"

namespace audio_test {
namespace {

class Tandy : public audio_fixture {
protected:
    tandy_generator_t gen{mixer};

    void write(std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes)
            gen.write(b);
    }
    // The pitch of a fresh chip given these bytes, over `frames` frames.
    double pitch_after(std::initializer_list<uint8_t> bytes, uint32_t frames) {
        tandy_generator_t g{mixer};
        for (uint8_t b : bytes)
            g.write(b);
        std::vector<float> out(2 * size_t(frames), 0.0f);
        mixer.mix_generator(g, out.data(), frames, cursor, tps, 1.0f);
        return pitch_hz(channel_of(out, 0));
    }
};

TEST_F(Tandy, ToneDivisorFromTwoBytes) {
    // 80h, 01h: channel 0 divisor 10h (01h supplies bits 4-9): 111,860 / 16 Hz.
    write({0x80, 0x01, 0x90});
    const auto out = render_left(gen, 44100);
    EXPECT_NEAR(pitch_hz(out), 111860.0 / 16, 2.0);
    // Full volume is 8191 / 32768, subtracted from the output.
    const float full = -8191.0f / 32768.0f;
    for (float v : out)
        ASSERT_TRUE(v == 0.0f || v == full) << v;
}

TEST_F(Tandy, PitchTable) {
    struct case_t {
        std::initializer_list<uint8_t> bytes;
        double hz;
    };
    const case_t cases[] = {
        {{0x8F, 0x3F, 0x90}, 111860.0 / 1023}, // channel 0, largest divisor
        {{0xA0, 0x00, 0xB0}, 111860.0 / 1024}, // channel 1, divisor 0 counts as 1,024
        {{0xCE, 0x0F, 0xD0}, 111860.0 / 254},  // channel 2
        {{0x85, 0x07, 0x90}, 111860.0 / 117},
    };
    for (const case_t& c : cases)
        EXPECT_NEAR(pitch_after(c.bytes, 88200), c.hz, c.hz * 0.001);
}

TEST_F(Tandy, DataByteGoesToTheLatchedToneChannel) {
    write({0xC0, 0x02, 0xD0}); // channel 2 divisor 20h, volume full
    write({0x9F, 0xBF});       // the volume bytes do not move the latch
    write({0x01});             // upper bits of channel 2 again: divisor 10h
    const auto out = render_left(gen, 44100);
    EXPECT_NEAR(pitch_hz(out), 111860.0 / 16, 2.0);
}

TEST_F(Tandy, DataByteAfterNoiseControlIsIgnored) {
    write({0x80, 0x01, 0x90, 0xE0, 0x3F, 0xFF});
    EXPECT_NEAR(pitch_hz(render_left(gen, 44100)), 111860.0 / 16, 2.0);
}

TEST_F(Tandy, AttenuationSteps) {
    // 2 dB a step: 8191 x 10^(-i/10), rounded; step 15 is off.
    for (int i = 0; i < 16; ++i) {
        tandy_generator_t g{mixer};
        g.write(0x80);
        g.write(0x01);
        g.write(uint8_t(0x90 | i));
        std::vector<float> out(2 * 1000, 0.0f);
        mixer.mix_generator(g, out.data(), 1000, cursor, tps, 1.0f);
        const double expected = i == 15 ? 0.0 : std::round(8191.0 * std::pow(10.0, -i / 10.0)) / 32768.0;
        EXPECT_EQ(double(peak(channel_of(out, 0))), expected) << i;
    }
}

TEST_F(Tandy, SilenceByVolume) {
    write({0x80, 0x01, 0x9F});
    EXPECT_TRUE(all_equal(render(gen, 4410), 0.0f));
}

// The noise register by the chip's rule, stepped at the noise rate.
struct noise_reference_t {
    uint32_t step, phase = 0;
    uint16_t shift = 0x4000;
    bool white;
    bool next() {
        phase += step;
        while (phase >= (1u << 28)) {
            phase -= 1u << 28;
            const uint16_t feedback = (shift & 1) ^ (white ? ((~shift >> 4) & 1) : 0);
            shift = uint16_t((shift >> 1) | feedback << 14);
        }
        return shift & 1;
    }
};

TEST_F(Tandy, WhiteNoiseAndTheResetOnSwitching) {
    const uint32_t step = uint32_t((111860ull << 28) / (16ull * 44100)); // noise rate 0
    write({0xE4, 0xF0});
    at_frame(3000);
    write({0xE0, 0xE4}); // periodic, then white again: the register restarts at 4000h
    const auto out = render_left(gen, 6000);
    noise_reference_t ref{step, 0, 0x4000, true};
    const float full = -8191.0f / 32768.0f;
    int ones = 0;
    for (int i = 0; i < 6000; ++i) {
        if (i == 3000) ref.shift = 0x4000;
        const bool bit = ref.next();
        ones += bit;
        ASSERT_EQ(out[i], bit ? full : 0.0f) << i;
    }
    EXPECT_GT(ones, 1000);
}

TEST_F(Tandy, PeriodicNoiseRatesAndFollowingToneTwo) {
    // Periodic noise sets bit 0 once every 15 shifts: a pulse train at the
    // shift rate / 15.
    struct case_t {
        std::initializer_list<uint8_t> bytes;
        double hz;
    };
    const case_t cases[] = {
        {{0xE0, 0xF0}, 111860.0 / 16 / 15},
        {{0xE1, 0xF0}, 111860.0 / 32 / 15},
        {{0xE2, 0xF0}, 111860.0 / 64 / 15},
        {{0xC8, 0x00, 0xDF, 0xE3, 0xF0}, 111860.0 / 8 / 15},  // follows channel 2 (divisor 8)
        {{0xE3, 0xC0, 0x02, 0xDF, 0xF0}, 111860.0 / 32 / 15}, // and its later changes
    };
    for (const case_t& c : cases)
        EXPECT_NEAR(pitch_after(c.bytes, 44100), c.hz, c.hz * 0.01);
}

} // namespace
} // namespace audio_test
