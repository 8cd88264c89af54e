// The CMS card's SAA1099 chips: tone pitch from frequency and octave, levels,
// noise, the envelope shapes and their timing, the enable and restart bits, and
// the card's ports.
#include <gtest/gtest.h>

#include <array>

#include <initializer_list>
#include <utility>

#include "audio/saa1099.h"
#include "i386/i386.h"
#include "tests/audio/audio_fixture.h"

namespace audio_test {
namespace {

using writes_t = std::initializer_list<std::pair<uint8_t, uint8_t>>;

class Saa1099 : public audio_fixture {
protected:
    saa1099_generator_t chip{mixer};

    void write(saa1099_generator_t& g, writes_t writes) {
        for (auto [reg, data] : writes)
            g.post_event(saa1099_event(reg, data));
    }
    void write(writes_t writes) { write(chip, writes); }

    // Tone step by the chip's rule: 3,579,545 x 2^24 / (((511 - f) << (8 - octave)) x 44,100).
    static uint32_t tone_step(uint32_t frequency, uint32_t octave) {
        return uint32_t((3579545ull << 24) / ((uint64_t(511 - frequency) << (8 - octave)) * 44100));
    }
};

TEST_F(Saa1099, PitchFromFrequencyAndOctave) {
    struct case_t {
        uint8_t frequency, octave;
        double hz;
        uint32_t frames;
    };
    const case_t cases[] = {
        {255, 4, 3579545.0 / 4096, 44100},     // 873.9 Hz
        {0, 0, 3579545.0 / 130816, 4 * 44100}, // 27.4 Hz
        {128, 2, 3579545.0 / (383 << 6), 44100},
        {200, 7, 3579545.0 / (311 << 1), 44100},
    };
    for (const case_t& c : cases) {
        saa1099_generator_t g{mixer};
        // Channel 3: amplitude, frequency, octave (high nibble of 11h), enable.
        write(
            g,
            {{0x03, 0xFF}, {0x0B, c.frequency}, {0x11, uint8_t(c.octave << 4)}, {0x14, 0x08}, {0x1C, 0x01}});
        std::vector<float> out(2 * c.frames, 0.0f);
        mixer.mix_generator(g, out.data(), c.frames, cursor, tps, 1.0f);
        EXPECT_NEAR(pitch_hz(channel_of(out, 0)), c.hz, c.hz * 0.002)
            << int(c.frequency) << "/" << int(c.octave);
    }
}

TEST_F(Saa1099, AmplitudesPerSide) {
    write({{0x00, 0x3F}, {0x08, 0x80}, {0x10, 0x03}, {0x14, 0x01}, {0x1C, 0x01}});
    const auto out = render(chip, 4410);
    EXPECT_EQ(peak(channel_of(out, 0)), 15 * 256 / 32768.0f);
    EXPECT_EQ(peak(channel_of(out, 1)), 3 * 256 / 32768.0f);
}

TEST_F(Saa1099, EnableBitAndPhaseRestart) {
    const writes_t setup = {{0x01, 0xFF}, {0x09, 0x40}, {0x10, 0x50}, {0x14, 0x02}};
    write(setup);
    write({{0x1C, 0x00}});
    EXPECT_TRUE(all_equal(render(chip, 2000), 0.0f));
    write({{0x1C, 0x01}});
    render(chip, 1234);
    write({{0x1C, 0x03}}); // enabled, phases restarted
    const auto restarted = render(chip, 1000);
    saa1099_generator_t fresh{mixer};
    write(fresh, setup);
    write(fresh, {{0x1C, 0x01}});
    std::vector<float> expected(2 * 1000, 0.0f);
    mixer.mix_generator(fresh, expected.data(), 1000, cursor - 1000 * tps, tps, 1.0f);
    EXPECT_EQ(restarted, expected);
    write({{0x1C, 0x00}});
    EXPECT_TRUE(all_equal(render(chip, 2000), 0.0f));
}

// The noise generator by the chip's rule: shift left, bit 17 XOR bit 10 in.
struct saa_noise_reference_t {
    uint32_t step, phase = 0, shift = 0xFFFFF;
    void advance() {
        phase += step;
        while (phase >= (1u << 24)) {
            phase -= 1u << 24;
            shift = (shift << 1) | (((shift >> 17) ^ (shift >> 10)) & 1);
        }
    }
};

TEST_F(Saa1099, NoiseAloneAndMixedWithTheTone) {
    // Channel 0 noise only; channel 1 noise and tone (output doubled when the
    // noise bit is set). Noise 0 at mode 1: 3,579,545 / 256 shifts a second.
    write({{0x00, 0x01},
           {0x01, 0x10},
           {0x09, 0x90},
           {0x10, 0x40},
           {0x14, 0x02},
           {0x15, 0x03},
           {0x16, 0x01},
           {0x1C, 0x01}});
    const auto out = render(chip, 8000);
    saa_noise_reference_t noise{uint32_t((3579545ull << 24) / (256ull * 44100))};
    const uint32_t step1 = tone_step(0x90, 4);
    uint32_t phase1 = 0;
    for (int i = 0; i < 8000; ++i) {
        phase1 += step1;
        const uint32_t bit = noise.shift & 1;
        const uint32_t tone = (phase1 >> 23) & 1;
        ASSERT_EQ(out[2 * i] * 32768.0f, float(256 * bit)) << i;
        ASSERT_EQ(out[2 * i + 1] * 32768.0f, float(256 * (tone << bit))) << i;
        noise.advance();
    }
}

TEST_F(Saa1099, NoiseModeThreeFollowsChannelZero) {
    // Channel 0's tone at twice the rate is noise 0's shift rate.
    write({{0x00, 0x01}, {0x08, 0xF0}, {0x10, 0x05}, {0x15, 0x01}, {0x16, 0x03}, {0x1C, 0x01}});
    const auto out = render(chip, 4000);
    saa_noise_reference_t noise{2 * tone_step(0xF0, 5)};
    for (int i = 0; i < 4000; ++i) {
        ASSERT_EQ(out[2 * i] * 32768.0f, float(256 * (noise.shift & 1))) << i;
        noise.advance();
    }
}

TEST_F(Saa1099, ShapeTable) {
    const auto& s = saa1099_generator_t::envelope_shapes;
    for (int i = 0; i < 32; ++i) {
        EXPECT_EQ(s[0][i], 0);
        EXPECT_EQ(s[1][i], 15);
        EXPECT_EQ(s[2][i], i < 16 ? 15 - i : 0);
        EXPECT_EQ(s[3][i], 15 - i % 16);
        EXPECT_EQ(s[4][i], i < 16 ? i : 31 - i);
        EXPECT_EQ(s[5][i], s[4][i]);
        EXPECT_EQ(s[6][i], i < 16 ? i : 0);
        EXPECT_EQ(s[7][i], i % 16);
    }
}

// Channel 2 at 3,496 Hz, full amplitude; channel 1, silent, clocks envelope 0
// at 3,579,545 / (511 << 5) = 218.9 Hz.
class Envelope : public Saa1099 {
protected:
    static constexpr uint8_t clock_frequency = 0, clock_octave = 3;
    void start(uint8_t control) {
        write({{0x02, 0xFF},
               {0x0A, 0xFF},
               {0x11, 0x06},
               {0x09, clock_frequency},
               {0x10, clock_octave << 4},
               {0x14, 0x04},
               {0x18, control},
               {0x1C, 0x01}});
    }
    // The frame in which envelope step k begins (the counter gains channel 1's
    // step each frame before channel 2 is rendered).
    static uint32_t step_begins(uint32_t k) {
        const uint64_t step = tone_step(clock_frequency, clock_octave);
        return k == 0 ? 0 : uint32_t(((uint64_t(k) << 24) + step - 1) / step - 1);
    }
    // The largest output within step k of the envelope.
    static float peak_in_step(const std::vector<float>& left, uint32_t k) {
        float m = 0;
        for (uint32_t i = step_begins(k); i < step_begins(k + 1) && i < left.size(); ++i)
            m = std::max(m, left[i]);
        return m;
    }
};

TEST_F(Envelope, ShapeOneHoldsFifteenSixteenths) {
    start(0x82);
    EXPECT_EQ(peak(render_left(chip, 8000)), 15 * 240 / 32768.0f);
}

TEST_F(Envelope, DecayOverSixteenPeriodsThenSilence) {
    start(0x84);
    const auto left = render_left(chip, 10000);
    for (uint32_t k = 0; k < 16; ++k)
        EXPECT_EQ(peak_in_step(left, k), (15 - k) * 240 / 32768.0f) << k;
    // Level 0 for good from step 16 on, about 16 x 44,100 / 218.9 frames in.
    const uint32_t end = step_begins(16);
    EXPECT_NEAR(end, 16 * 44100.0 * (511 << 5) / 3579545.0, 1.0);
    for (uint32_t i = end; i < left.size(); ++i)
        ASSERT_EQ(left[i], 0.0f) << i;
}

TEST_F(Envelope, AttackTwiceRepeats) {
    start(0x8E); // shape 7
    const auto left = render_left(chip, 20000);
    for (uint32_t k = 0; k < 64 && step_begins(k + 1) < left.size(); ++k)
        EXPECT_EQ(peak_in_step(left, k), (k % 16) * 240 / 32768.0f) << k;
}

TEST_F(Envelope, EarlyStepWrapsToTheLastStepOfARepeatingShape) {
    // Control bit 4 starts one step early: index -1 is step 31 of a repeating
    // shape (15 for attack-twice, 0 for decay-twice), not a read before the table.
    start(0x9E); // shape 7 with bit 4
    auto left = render_left(chip, 2000);
    EXPECT_EQ(peak_in_step(left, 0), 15 * 240 / 32768.0f);
    EXPECT_EQ(peak_in_step(left, 1), 0.0f);
    EXPECT_EQ(peak_in_step(left, 2), 1 * 240 / 32768.0f);

    saa1099_generator_t other{mixer};
    write(other, {{0x02, 0xFF},
                  {0x0A, 0xFF},
                  {0x11, 0x06},
                  {0x09, clock_frequency},
                  {0x10, clock_octave << 4},
                  {0x14, 0x04},
                  {0x18, 0x96},
                  {0x1C, 0x01}}); // shape 3 with bit 4
    std::vector<float> out(2 * 2000, 0.0f);
    mixer.mix_generator(other, out.data(), 2000, cursor, tps, 1.0f);
    left = channel_of(out, 0);
    EXPECT_EQ(peak_in_step(left, 0), 0.0f);
    EXPECT_EQ(peak_in_step(left, 1), 15 * 240 / 32768.0f);
}

TEST_F(Envelope, EarlyStepEndsASingleShotShape) {
    start(0x9C); // shape 6 (attack, then 0) with bit 4: index -1 ends it at once
    EXPECT_TRUE(all_equal(render(chip, 10000), 0.0f));
}

TEST_F(Envelope, OnlyChannelsTwoAndFiveFollowTheEnvelope) {
    write({{0x00, 0xFF},
           {0x02, 0xFF},
           {0x08, 0xFF},
           {0x0A, 0xFF},
           {0x10, 0x06},
           {0x11, 0x06},
           {0x14, 0x05},
           {0x18, 0x80},
           {0x1C, 0x01}}); // shape 0: channel 2 silenced
    const auto left = render_left(chip, 4000);
    saa1099_generator_t reference{mixer};
    write(reference, {{0x00, 0xFF}, {0x08, 0xFF}, {0x10, 0x06}, {0x14, 0x01}, {0x1C, 0x01}});
    std::vector<float> out(2 * 4000, 0.0f);
    mixer.mix_generator(reference, out.data(), 4000, cursor - 4000 * tps, tps, 1.0f);
    EXPECT_EQ(left, channel_of(out, 0));
}

// --- The card's ports -----------------------------------------------------------

class Cms : public audio_fixture {
protected:
    cms_t cms{mixer};
};

TEST_F(Cms, DetectionLatchReadsBack) {
    cms.write8(0x227, 0x55);
    EXPECT_EQ(cms.read8(0x22A), 0x55);
    for (uint32_t port = 0x220; port < 0x230; ++port)
        if (port != 0x22A) EXPECT_EQ(cms.read8(port), 0xFF) << std::hex << port;
    cms.write8(0x22A, 0x12); // ignored
    EXPECT_EQ(cms.read8(0x22A), 0x55);
}

TEST_F(Cms, DataPortsPostToTheirChipWithTheLatchedRegister) {
    // Through chip 1's ports: 873.9 Hz on channel 0.
    const std::pair<uint8_t, uint8_t> writes[] = {
        {0x00, 0xFF}, {0x08, 0xFF}, {0x10, 0x04}, {0x14, 0x01}, {0x1C, 0x01}};
    for (auto [reg, data] : writes) {
        cms.write8(0x223, reg);
        cms.write8(0x222, data);
    }
    EXPECT_EQ(cms.chips[0].queued_events(), 0u);
    EXPECT_EQ(cms.chips[1].queued_events(), 5u);
    EXPECT_NEAR(pitch_hz(render_left(cms.chips[1], 44100)), 3579545.0 / 4096, 1.0);
    cursor = base_time;
    EXPECT_TRUE(all_equal(render(cms.chips[0], 4410), 0.0f));
}

TEST_F(Cms, InstalledOnTheCpusPorts) {
    i386::i386_interface_t machine;
    i386::i386_t* cpu = i386::i386_t::create(&machine, 1 << 20, false);
    ASSERT_NE(cpu, nullptr);
    cms.install(*cpu);
    const uint8_t index = cpu->port_map[0x220];
    EXPECT_NE(index, 0);
    for (uint32_t port = 0x220; port < 0x230; ++port)
        EXPECT_EQ(cpu->port_map[port], index);
    EXPECT_NE(cpu->port_map[0x21F], index);
    EXPECT_NE(cpu->port_map[0x230], index);
    i386::io_handler_t& record = cpu->io_handlers[index];
    EXPECT_EQ(record.context, &cms);
    record.write8(&record, 0x227, 0xA5);
    EXPECT_EQ(record.read8(&record, 0x22A), 0xA5);
    EXPECT_EQ(record.read16(&record, 0x22A), 0xA5A5);
    EXPECT_EQ(record.read32(&record, 0x22A), 0xA5A5A5A5u);
    EXPECT_EQ(record.read16(&record, 0x220), 0xFFFF);
    record.write16(&record, 0x222, 0x1C01);
    EXPECT_EQ(cms.latches[3], 0x1C);
    EXPECT_EQ(cms.chips[1].queued_events(), 1u);
    record.write32(&record, 0x22C, 0x01020304);
    EXPECT_EQ(cms.latches[0xF], 0x01);
    cpu->destroy();
}

// Wide accesses through the installed record, port by port: reads repeat one
// byte read of the addressed port, writes reach successive ports.
TEST_F(Cms, WideAccessesThroughTheRecord) {
    port_cpu_t rig;
    ASSERT_NE(rig.cpu, nullptr);
    cms.install(*rig.cpu);
    i386::io_handler_t& record = rig.record_at(0x220);
    cms.write8(0x227, 0xA5); // the detection latch, read back at 22Ah
    struct read_t {
        int width;
        uint32_t port, value;
    };
    const read_t reads[] = {
        {16, 0x22A, 0xA5A5}, {32, 0x22A, 0xA5A5A5A5}, {16, 0x229, 0xFFFF}, {32, 0x227, 0xFFFFFFFF},
    };
    for (const read_t& r : reads)
        EXPECT_EQ(r.width == 16 ? record.read16(&record, r.port) : record.read32(&record, r.port), r.value)
            << r.width << " at " << std::hex << r.port;
    struct write_t {
        int width;
        uint32_t port, value;
        std::array<uint8_t, 4> latches; // 24h-27h after the write
    };
    const write_t writes[] = {
        {16, 0x226, 0x5A11, {0x00, 0x00, 0x11, 0x5A}},
        {32, 0x224, 0x44332211, {0x11, 0x22, 0x33, 0x44}},
        {16, 0x225, 0x6655, {0x11, 0x55, 0x66, 0x44}},
    };
    for (const write_t& w : writes) {
        if (w.width == 16)
            record.write16(&record, w.port, uint16_t(w.value));
        else
            record.write32(&record, w.port, w.value);
        for (uint32_t i = 0; i < 4; ++i)
            EXPECT_EQ(cms.latches[4 + i], w.latches[i]) << w.width << " at " << std::hex << w.port << " latch " << i;
    }
    EXPECT_EQ(record.read16(&record, 0x22A), 0x4444);
    // A data byte goes to the chip with the latched register first.
    cms.write8(0x221, 0x1C);
    record.write16(&record, 0x220, 0x0801); // 01h to chip 0 register 1Ch, then 08h into the address latch
    EXPECT_EQ(cms.latches[1], 0x08);
    EXPECT_EQ(cms.chips[0].queued_events(), 1u);
    // Past the last port the bytes go to 230h and up, which are not the
    // card's: neither a data write to chip 0 nor its address latch.
    record.write16(&record, 0x22F, 0x7766);
    EXPECT_EQ(cms.latches[0xF], 0x66);
    record.write32(&record, 0x22E, 0x1C998877);
    EXPECT_EQ(cms.latches[0xE], 0x77);
    EXPECT_EQ(cms.latches[0xF], 0x88);
    EXPECT_EQ(cms.latches[0], 0x00);
    EXPECT_EQ(cms.latches[1], 0x08);
    EXPECT_EQ(cms.chips[0].queued_events(), 1u);
}

} // namespace
} // namespace audio_test
