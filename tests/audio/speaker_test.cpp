// The PC speaker: pitch from the timer divisor, the constant level of divisor 0,
// silence while disabled, event timing, and the device's gate and data bits.
#include <gtest/gtest.h>

#include "audio/speaker.h"
#include "tests/audio/audio_fixture.h"

namespace audio_test {
namespace {

class Speaker : public audio_fixture {
protected:
    speaker_generator_t gen{mixer};
};

TEST_F(Speaker, PitchFollowsTheDivisor) {
    // 1,193,181 / divisor Hz, within a tenth of a percent.
    for (uint32_t divisor : {1193u, 2711u, 5423u, 300u}) {
        gen.post_event(speaker_event(divisor, true));
        const auto out = render_left(gen, 44100);
        const double expected = 1193181.0 / divisor;
        EXPECT_NEAR(pitch_hz(out), expected, expected * 0.001) << divisor;
        // A square wave between 0 and 0.25 with half the time high: RMS 0.25 / sqrt(2).
        EXPECT_NEAR(rms(out), 0.25 / std::sqrt(2.0), 0.002) << divisor;
        for (float v : out)
            ASSERT_TRUE(v == 0.0f || v == 0.25f) << v;
    }
}

TEST_F(Speaker, DivisorZeroHoldsTheOutputHigh) {
    gen.post_event(speaker_event(0, true));
    EXPECT_TRUE(all_equal(render(gen, 1000), 0.25f));
}

TEST_F(Speaker, DisabledIsExactlySilent) {
    for (uint32_t divisor : {0u, 1u, 1193u, 65535u}) {
        gen.post_event(speaker_event(divisor, false));
        EXPECT_TRUE(all_equal(render(gen, 2000), 0.0f)) << divisor;
    }
}

TEST_F(Speaker, TonesTooHighForTheStepSitAtTheMeanLevel) {
    // Divisors 1 to 13 (above 91 kHz) do not fit a 32-bit step; truncating it
    // would play an audible alias. They hold half the high level instead.
    for (uint32_t divisor = 1; divisor <= 13; ++divisor) {
        gen.post_event(speaker_event(divisor, true));
        EXPECT_TRUE(all_equal(render(gen, 4410), 0.125f)) << divisor;
    }
    // Divisor 14 still fits: a square wave again.
    gen.post_event(speaker_event(14, true));
    const auto out = render_left(gen, 4410);
    EXPECT_FALSE(all_equal(out, 0.125f));
    for (float v : out)
        ASSERT_TRUE(v == 0.0f || v == 0.25f);
}

TEST_F(Speaker, EventsTakeEffectOnTheirFrame) {
    at_frame(1000);
    gen.post_event(speaker_event(0, true));
    at_frame(1500);
    gen.post_event(speaker_event(0, false));
    const auto out = render_left(gen, 2048);
    for (int i = 0; i < 2048; ++i)
        ASSERT_EQ(out[i], i >= 1000 && i < 1500 ? 0.25f : 0.0f) << i;
}

TEST_F(Speaker, GainScalesTheLevel) {
    gen.post_event(audio_gain_event(0.5f));
    gen.post_event(speaker_event(0, true));
    EXPECT_TRUE(all_equal(render(gen, 10), 0.125f));
}

TEST_F(Speaker, DevicePostsTheGatedDivisorAndTheDataBit) {
    speaker_t speaker{mixer};
    // The gate (bit 0) passes the divisor, else divisor 0 (output high); the
    // data bit (bit 1) enables the output.
    speaker.set_divisor(1193);
    speaker.set_port_bits(2); // data on, gate off: high
    EXPECT_TRUE(all_equal(render(speaker.generator, 100), 0.25f));
    speaker.set_port_bits(1); // gate on, data off: silent
    EXPECT_TRUE(all_equal(render(speaker.generator, 100), 0.0f));
    speaker.set_port_bits(3); // both: the tone
    EXPECT_NEAR(pitch_hz(render_left(speaker.generator, 44100)), 1193181.0 / 1193, 1.0);
    speaker.set_port_bits(0xFF); // only bits 0-1 count
    EXPECT_EQ(speaker.port_bits, 3u);
    speaker.set_divisor(0); // stands for 65,536
    EXPECT_EQ(speaker.divisor, 65536u);
}

} // namespace
} // namespace audio_test
