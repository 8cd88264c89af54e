// The RF5C68: sample loading with the loop marker, sign-magnitude output at the
// pitch's rate, loops, stop, volume and pan, and the traced ports.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio/rf5c68.h"
#include "tests/audio/audio_fixture.h"

namespace audio_test {
namespace {

// Each test gets a fresh generator on the fixture's mixer. The helpers post a play event with its
// sample bytes, then turn the rendered left channel into whole units and into runs of equal units.
class Rf5c68 : public audio_fixture {
protected:
    rf5c68_generator_t gen{mixer};
    // One unit of a channel at full volume and pan: 15 x 255 x 2^-20.
    static constexpr float unit = 15.0f * 255.0f / 1048576.0f;

    void play(uint32_t channel, uint16_t pitch, uint16_t loop_start, uint16_t loop_length,
              const std::vector<uint8_t>& bytes) {
        // The bytes travel with the play event. The tests drain the generator before reading a
        // channel's state, so nothing is in the channel until that drain applies the event.
        gen.post_event_data(rf5c68_play_event(channel, pitch, loop_start, loop_length), bytes.data(),
                            uint32_t(bytes.size()));
    }
    // Output in units, rounded, and the run lengths of equal values.
    static std::vector<int> units(const std::vector<float>& left) {
        std::vector<int> v;
        for (float x : left)
            v.push_back(int(std::lround(x / unit)));
        return v;
    }
    static std::vector<std::pair<int, int>> runs(const std::vector<int>& v) {
        std::vector<std::pair<int, int>> r;
        for (int x : v) {
            // A new pair starts whenever the value changes. For example, {0, 0, 1} gives {(0, 2),
            // (1, 1)}, and empty input gives no runs.
            if (r.empty() || r.back().first != x)
                r.push_back({x, 1});
            else
                ++r.back().second;
        }
        return r;
    }
};

TEST_F(Rf5c68, SignMagnitudeSamplesAtTheBaseRate) {
    // Sign-magnitude with bit 7 as the sign: 80h is 0, 81h is +1, 01h is -1.
    play(0, 0x800, 0, 0, {0x80, 0x81, 0x01, 0xFF});
    gen.drain(cursor);
    // 800h x 666,656 / 44,100 = 30,959.4, truncated. At 65,536 per sample, this gives about 2.12
    // frames per sample.
    EXPECT_EQ(gen.channel(0).step, 30959u);
    // A stored FFh would read as the loop marker, so loading turns data byte FFh into FEh. That
    // byte then plays as +126.
    EXPECT_EQ(gen.channel(0).samples, (std::vector<uint8_t>{0x80, 0x81, 0x01, 0xFE}));
    const auto v = units(render_left(gen, 12));
    const auto r = runs(v);
    // 0, 1, -1, 126, each for 2 or 3 frames (20,833 / 44,100 samples a frame),
    // then the channel has run off its end.
    ASSERT_EQ(r.size(), 5u);
    const int values[4] = {0, 1, -1, 126};
    int total = 0;
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(r[i].first, values[i]);
        // The step is not a whole fraction of 65,536, so the frames per sample alternate between 2
        // and 3.
        EXPECT_TRUE(r[i].second == 2 || r[i].second == 3) << r[i].second;
        total += r[i].second;
    }
    EXPECT_EQ(total, 9); // ceil(4 x 65,536 / 30,959)
    EXPECT_FALSE(gen.channel(0).playing);
}

TEST_F(Rf5c68, PitchSteps) {
    struct case_t {
        uint16_t pitch;
        uint32_t step;
    };
    // pitch x 666,656 / 44,100, in 64 bits for the large pitches.
    const case_t cases[] = {{0x800, 30959}, {0x1000, 61918}, {0x400, 15479}, {0xFFFF, 990687}, {0, 0}};
    // Channel 1 is replayed for every case, so each expectation also checks that a new play
    // replaces the previous step.
    for (const case_t& c : cases) {
        play(1, c.pitch, 0, 0, {0x90});
        gen.drain(cursor);
        EXPECT_EQ(gen.channel(1).step, c.step) << c.pitch;
    }
}

TEST_F(Rf5c68, PitchSetsTheRate) {
    // A square wave of 8 samples +64 then 8 samples -64: at pitch 800h one
    // period is 16 samples of 20,833 Hz.
    std::vector<uint8_t> wave;
    for (int i = 0; i < 16; ++i)
        wave.push_back(i < 8 ? 0xC0 : 0x40);
    // The spare 17th byte gives the loop marker at index 0 + 16 a place to go, as in the first
    // LoopMarkerPlacement case.
    wave.push_back(0x00);
    for (uint16_t pitch : {0x800, 0x1000, 0x400}) {
        // A fresh generator for each pitch makes every run start from sample 0.
        rf5c68_generator_t g{mixer};
        g.post_event_data(rf5c68_play_event(0, pitch, 0, 16), wave.data(), uint32_t(wave.size()));
        std::vector<float> out(2 * 44100, 0.0f);
        mixer.mix_generator(g, out.data(), 44100, cursor, tps, 1.0f);
        // For example, pitch 1000h gives 20,833 x 2 / 16 = 2,604 Hz, checked to within 0.2%.
        const double expected = 20833.0 * pitch / 0x800 / 16;
        EXPECT_NEAR(pitch_hz(channel_of(out, 0)), expected, expected * 0.002) << pitch;
    }
}

TEST_F(Rf5c68, LoopMarkerPlacement) {
    struct case_t {
        uint16_t start, length;
        std::vector<uint8_t> expected;
    };
    // The marker index is start + length. Below the size it overwrites a byte, equal to the size
    // it is appended, and above the size no marker is placed.
    const case_t cases[] = {
        {1, 2, {0x81, 0x82, 0x83, 0xFF}},       // marker over index 3
        {3, 1, {0x81, 0x82, 0x83, 0x84, 0xFF}}, // appended at the end
        {3, 2, {0x81, 0x82, 0x83, 0x84}},       // past the end: no loop
        {0, 0, {0x81, 0x82, 0x83, 0x84}},
    };
    for (const case_t& c : cases) {
        play(2, 0x800, c.start, c.length, {0x81, 0x82, 0x83, 0x84});
        gen.drain(cursor);
        EXPECT_EQ(gen.channel(2).samples, c.expected) << c.start << "+" << c.length;
        // The loop start is kept even in the cases where no marker was placed.
        EXPECT_EQ(gen.channel(2).loop_start, c.start);
    }
}

TEST_F(Rf5c68, LoopPlaysUntilStopped) {
    // Loop start 1, length 2 on 4 bytes: samples 0, 1, 2, then 1, 2, 1, 2 ...
    play(0, 0x800, 1, 2, {0x81, 0x82, 0x83, 0x84});
    const auto r = runs(units(render_left(gen, 2000)));
    ASSERT_GT(r.size(), 100u);
    // 81h plays as 1, then 82h and 83h alternate as 2 and 3. 84h never sounds, because the marker
    // at index 3 sends playback back to index 1.
    EXPECT_EQ(r[0].first, 1);
    for (size_t i = 1; i < r.size(); ++i)
        ASSERT_EQ(r[i].first, i % 2 ? 2 : 3) << i;
    EXPECT_TRUE(gen.channel(0).playing);
    at_frame(2100);
    gen.post_event(rf5c68_event(rf5c68_event_stop, 0));
    const auto after = render_left(gen, 200);
    // The stop event is timed at frame 2100, 100 frames after rendering ended, so those 100 frames
    // still play before the silence.
    EXPECT_FALSE(all_equal(std::vector<float>(after.begin(), after.begin() + 100), 0.0f));
    EXPECT_TRUE(all_equal(std::vector<float>(after.begin() + 100, after.end()), 0.0f));
    EXPECT_FALSE(gen.channel(0).playing);
}

TEST_F(Rf5c68, VolumeAndPan) {
    struct case_t {
        uint8_t pan, volume;
        float left, right; // output of sample +100, in units of 2^-20
    };
    const case_t cases[] = {
        {0xFF, 0xFF, 15 * 255 * 100, 15 * 255 * 100},
        {0x0F, 0xFF, 15 * 255 * 100, 0}, // left only
        {0xF0, 0xFF, 0, 15 * 255 * 100}, // right only
        {0x3A, 0x40, 10 * 64 * 100, 3 * 64 * 100},
    };
    for (const case_t& c : cases) {
        rf5c68_generator_t g{mixer};
        g.post_event(rf5c68_event(rf5c68_event_pan, 5, c.pan));
        g.post_event(rf5c68_event(rf5c68_event_volume, 5, c.volume));
        // 80h | 100 is +100 in sign-magnitude.
        const std::vector<uint8_t> bytes(100, 0x80 | 100);
        g.post_event_data(rf5c68_play_event(5, 0x800, 0, 0), bytes.data(), 100);
        std::vector<float> out(2, 0.0f);
        mixer.mix_generator(g, out.data(), 1, cursor, tps, 1.0f);
        // Pan 3Ah takes its left level from the low nibble (10) and its right level from the high
        // nibble (3), scaled by volume 64. The products are whole multiples of 2^-20, so exact
        // comparison holds.
        EXPECT_EQ(out[0] * 1048576.0f, c.left) << std::hex << int(c.pan);
        EXPECT_EQ(out[1] * 1048576.0f, c.right) << std::hex << int(c.pan);
        // Volume and pan stay for the next sample.
        g.post_event_data(rf5c68_play_event(5, 0x800, 0, 0), bytes.data(), 100);
        mixer.mix_generator(g, out.data(), 1, cursor, tps, 1.0f);
        // The out buffer is not cleared between the two mixes, so the second frame's value lands
        // on top of the first.
        EXPECT_EQ(out[0] * 1048576.0f, 2 * c.left);
    }
}

TEST_F(Rf5c68, ChannelsMix) {
    play(0, 0x800, 0, 0, std::vector<uint8_t>(100, 0x80 | 10));
    play(7, 0x800, 0, 0, std::vector<uint8_t>(100, 0x00 | 3));
    // Channel 0 gives +10 and channel 7 gives 03h, which is -3, so the sum is 7.
    EXPECT_EQ(units(render_left(gen, 10)), std::vector<int>(10, 7));
}

class Rf5c68Ports : public audio_fixture {
protected:
    rf5c68_t chip{mixer};
    std::string& printed() { return clock.printed["rf5c68"]; }
};

TEST_F(Rf5c68Ports, AccessesAreIgnoredAndTracedOnlyWhenAsked) {
    // At the default level nothing is printed.
    EXPECT_EQ(chip.read8(0x4D5), 0xFF);
    chip.write8(0x4D6, 0x12);
    EXPECT_EQ(printed(), "");
    // The low nibble of the port picks the latch: 4D6h goes to latch 6, whether or not tracing is
    // on.
    EXPECT_EQ(chip.latches[6], 0x12);
    chip.log->level = 2;
    EXPECT_EQ(chip.read8(0x4D5), 0xFF);
    chip.write8(0x4D6, 0x34);
    // Level 2 turns tracing on. The write is still latched: the value 34h replaces 12h.
    EXPECT_EQ(printed(), "RF5C68: Unimplemented port 4D5h read\nRF5C68: Unimplemented port 4D6h write\n");
    printed().clear();
    EXPECT_EQ(chip.read16(0x4D0), 0xFFFF);
    EXPECT_EQ(chip.read32(0x4D0), 0xFFFFFFFFu);
    chip.write16(0x4DE, 0xBBAA);
    // Wide accesses split into byte accesses on successive ports. A 32-bit read at 4D0h traces
    // 4D0h to 4D3h.
    EXPECT_EQ(printed(), "RF5C68: Unimplemented port 4D0h read\nRF5C68: Unimplemented port 4D1h read\n"
                         "RF5C68: Unimplemented port 4D0h read\nRF5C68: Unimplemented port 4D1h read\n"
                         "RF5C68: Unimplemented port 4D2h read\nRF5C68: Unimplemented port 4D3h read\n"
                         "RF5C68: Unimplemented port 4DEh write\nRF5C68: Unimplemented port 4DFh write\n");
    // The 16-bit write lands little-endian: low byte AAh at 4DEh, high byte BBh at 4DFh.
    EXPECT_EQ(chip.latches[0xE], 0xAA);
    EXPECT_EQ(chip.latches[0xF], 0xBB);
    chip.write32(0x4D0, 0x04030201);
    // Byte 3 of 04030201h, 04h, reaches port 4D3h.
    EXPECT_EQ(chip.latches[3], 0x04);
}

} // namespace
} // namespace audio_test
