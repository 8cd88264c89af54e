// The PCM stream generator: sample formats, rate stepping, the start reserve,
// force start, pause/resume/stop, channel gains, both trims and the status name.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "audio/digital.h"
#include "tests/audio/audio_fixture.h"

namespace audio_test {
namespace {

// Fixture with one generator on the fixture's mixer. Tests post blocks and events through the
// helpers, then read the result through the fixture's render helpers or the generator's queue
// accessors.
class Digital : public audio_fixture {
protected:
    digital_generator_t gen{mixer};

    // The format and rate travel in the event value built by digital_block_event. The bytes go
    // beside it, with their count narrowed to 32 bits.
    void block(uint8_t format, uint32_t rate, const std::vector<uint8_t>& data) {
        gen.post_event_data(digital_block_event(format, rate), data.data(), uint32_t(data.size()));
    }
    // In format 0 each byte is one frame, so frames equals bytes. SampleFormats shows that 80h
    // renders as zero there, so the default block holds silent frames.
    void block_of_frames(uint32_t rate, uint32_t frames, uint8_t byte = 0x80) {
        block(0, rate, std::vector<uint8_t>(frames, byte));
    }
    void post(uint64_t value) { gen.post_event(value); }
};

TEST_F(Digital, SampleFormats) {
    struct case_t {
        uint8_t format;
        std::vector<uint8_t> bytes; // one frame
        float left, right;          // expected output x 32768
    };
    // Expected values are scaled by 32768, so 8-bit results appear shifted left by 8. For example,
    // unsigned C0h is 40h above the 80h zero, giving 64 x 256, and 40h gives -64 x 256. 16-bit
    // bytes are little-endian: {34h, 12h} is 1234h. Mono cases expect the same value on both
    // channels.
    const case_t cases[] = {
        {0, {0x80}, 0, 0}, // 8-bit unsigned mono: 80h is zero
        {0, {0xFF}, 127 * 256, 127 * 256},
        {0, {0x00}, -128 * 256, -128 * 256},
        {digital_format_signed, {0x7F}, 127 * 256, 127 * 256}, // 8-bit signed
        {digital_format_signed, {0x80}, -128 * 256, -128 * 256},
        {digital_format_stereo, {0xC0, 0x40}, 64 * 256, -64 * 256},
        {digital_format_16bit | digital_format_signed, {0x34, 0x12}, 0x1234, 0x1234},
        {digital_format_16bit | digital_format_signed, {0x00, 0x80}, -32768, -32768},
        {digital_format_16bit, {0x00, 0x80}, 0, 0}, // 16-bit unsigned: 8000h is zero
        {digital_format_16bit | digital_format_signed | digital_format_stereo,
         {0xFF, 0x7F, 0x01, 0x80},
         32767,
         -32767},
    };
    for (const case_t& c : cases) {
        // A fresh generator for each case, so no queued block or held value carries over into the
        // next case.
        digital_generator_t g{mixer};
        g.post_event_data(digital_block_event(c.format, 44100), c.bytes.data(), uint32_t(c.bytes.size()));
        // Force start lets the one-frame block play although it is far below the start reserve.
        g.post_event(digital_event_force_start);
        std::vector<float> out(4, 0.0f);
        // Two interleaved stereo frames, left then right, into the four floats at gain 1.0.
        mixer.mix_generator(g, out.data(), 2, cursor, tps, 1.0f);
        // The second frame holds the last value after the block ran out.
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(out[2 * i] * 32768.0f, c.left) << int(c.format) << " frame " << i;
            EXPECT_EQ(out[2 * i + 1] * 32768.0f, c.right) << int(c.format) << " frame " << i;
        }
    }
}

// At 22,050 Hz each source byte yields two output frames. After exactly 2,000 rendered frames the
// block is consumed, and further frames stay at zero with the name showing "(end)".
TEST_F(Digital, SilentBlockBelowTheReserveWithForceStart) {
    // 1,000 bytes of 80h at 22,050 Hz: 2,000 output frames, below the reserve.
    block_of_frames(22050, 1000);
    post(digital_event_force_start);
    const auto out = render(gen, 2000);
    EXPECT_TRUE(all_equal(out, 0.0f));
    EXPECT_EQ(gen.queued_blocks().size(), 0u);
    const auto after = render(gen, 100);
    EXPECT_TRUE(all_equal(after, 0.0f));
    EXPECT_EQ(gen.name, "(end)");
}

TEST_F(Digital, RateStepping) {
    // Source frames k = 0..9 with value k: each must appear rate-ratio times.
    for (uint32_t rate : {44100u, 22050u, 11025u}) {
        digital_generator_t g{mixer};
        std::vector<uint8_t> bytes;
        for (int k = 0; k < 10; ++k)
            bytes.push_back(uint8_t(k));
        g.post_event_data(digital_block_event(digital_format_signed, rate), bytes.data(), 10);
        g.post_event(digital_event_force_start);
        // Each tested rate divides 44,100, so the integer ratio is exact: 1, 2 or 4. At 11,025 Hz,
        // output frame 9 gives 9 / 4 = 2, so the expected value is 512.
        const uint32_t repeat = 44100 / rate;
        std::vector<float> out(2 * 10 * repeat, 0.0f);
        mixer.mix_generator(g, out.data(), 10 * repeat, cursor, tps, 1.0f);
        for (uint32_t i = 0; i < 10 * repeat; ++i)
            EXPECT_EQ(out[2 * i] * 32768.0f, float(i / repeat * 256)) << rate << " frame " << i;
    }
}

// 2,205 queued frames still wait in silence; the 2,206th starts playback. C0h is 64 above the
// zero, so the output is 64 / 128. After 64 frames, 2,206 - 64 remain queued.
TEST_F(Digital, ReserveOfMoreThan2205Frames) {
    block_of_frames(44100, 2205, 0xC0);
    EXPECT_TRUE(all_equal(render(gen, 64), 0.0f)); // waiting, holding silence
    EXPECT_EQ(gen.queued_output_frames(), 2205u);
    block_of_frames(44100, 1, 0xC0);
    const auto out = render_left(gen, 64);
    EXPECT_TRUE(all_equal(out, 64.0f / 128.0f));
    EXPECT_EQ(gen.queued_output_frames(), 2206u - 64u);
}

// Force start posted after a block starts it. In the second generator it comes before the block,
// whose arrival clears it, so the 10 frames wait for the reserve and stay queued.
TEST_F(Digital, ForceStartIsClearedByTheNextBlock) {
    block_of_frames(44100, 10, 0xC0);
    post(digital_event_force_start);
    EXPECT_EQ(render_left(gen, 1)[0], 0.5f);

    digital_generator_t other{mixer};
    other.post_event(digital_event_force_start);
    std::vector<uint8_t> bytes(10, 0xC0);
    other.post_event_data(digital_block_event(0, 44100), bytes.data(), 10);
    const auto out = render_left(other, 4);
    EXPECT_TRUE(all_equal(out, 0.0f)); // waiting for the reserve
    EXPECT_EQ(other.queued_output_frames(), 10u);
}

// 3,000 frames exceed the reserve, so playback starts with no force start. The k & 7Fh ramp makes
// each output frame's value equal its position for the first 128 frames.
TEST_F(Digital, PauseResumeAndStop) {
    std::vector<uint8_t> ramp;
    for (int k = 0; k < 3000; ++k)
        ramp.push_back(uint8_t(k & 0x7F));
    block(digital_format_signed, 44100, ramp);
    auto out = render_left(gen, 10);
    EXPECT_EQ(out[9] * 128.0f, 9.0f);
    // While paused, output holds sample 9. Resume continues at 10, and after ten more frames stop
    // holds 19 and empties the queue. A later resume has nothing to play and still holds 19.
    post(digital_event_pause);
    out = render_left(gen, 10);
    EXPECT_TRUE(all_equal(out, 9.0f / 128.0f)); // holds the last sample
    post(digital_event_resume);
    out = render_left(gen, 10);
    EXPECT_EQ(out[0] * 128.0f, 10.0f); // the same position
    post(digital_event_stop);
    out = render_left(gen, 10);
    EXPECT_TRUE(all_equal(out, 19.0f / 128.0f));
    EXPECT_TRUE(gen.queued_blocks().empty());
    post(digital_event_resume);
    out = render_left(gen, 10);
    EXPECT_TRUE(all_equal(out, 19.0f / 128.0f));
}

// The event packs 6 in the low bits, the left gain at bit 16 and the right at bit 40. Signed 40h
// is 0.5; with 8000h gains the output is 0.25. The block has one frame, so the second render
// scales the held sample by the new gains.
TEST_F(Digital, ChannelGains) {
    EXPECT_EQ(digital_channel_gain_event(0x8000, 0x8000), 6u | 0x8000ull << 16 | 0x8000ull << 40);
    block(digital_format_signed | digital_format_stereo, 44100, {0x40, 0x40});
    post(digital_channel_gain_event(0x8000, 0x8000));
    post(digital_event_force_start);
    auto out = render(gen, 1);
    EXPECT_EQ(out[0], 0.25f);
    EXPECT_EQ(out[1], 0.25f);
    post(digital_channel_gain_event(0x20000, 0)); // 2.0 left, 0 right
    out = render(gen, 1);
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[1], 0.0f);
}

// Three 1,000-frame blocks at 44,100 Hz give 3,000 output frames. The trim keeps 2,756 of them:
// 1,000 + 1,000 + 756 bytes. drain runs before the checks so that the posted events have been
// handled.
TEST_F(Digital, ResumeTrimKeeps2756Frames) {
    for (int i = 0; i < 3; ++i)
        block_of_frames(44100, 1000);
    post(digital_event_pause);
    post(digital_event_resume_trim);
    gen.drain(cursor);
    ASSERT_EQ(gen.queued_blocks().size(), 3u);
    EXPECT_EQ(gen.queued_blocks()[0].data.size(), 1000u);
    EXPECT_EQ(gen.queued_blocks()[1].data.size(), 1000u);
    EXPECT_EQ(gen.queued_blocks()[2].data.size(), 756u);
}

// Four bytes per source frame and two output frames each. Rendering 400 frames plays 200 source
// frames. The 2,756 kept frames start at the play position, so the front block keeps 200 + 1,378
// frames and the second block is dropped.
TEST_F(Digital, ResumeTrimCountsPlayedFramesAndOtherRates) {
    // 16-bit stereo at 22,050 Hz: 4 bytes a frame, two output frames each.
    block(digital_format_16bit | digital_format_stereo, 22050, std::vector<uint8_t>(4 * 3000));
    block(digital_format_16bit | digital_format_stereo, 22050, std::vector<uint8_t>(4 * 100));
    render(gen, 400); // 200 source frames played
    post(digital_event_resume_trim);
    gen.drain(cursor);
    ASSERT_EQ(gen.queued_blocks().size(), 1u);
    // 2,756 output frames are 1,378 source frames, after the 200 played.
    EXPECT_EQ(gen.queued_blocks()[0].data.size(), 4u * (1378 + 200));
}

// 1,000 frames plus 500 at half rate make 2,000 output frames, fewer than the 2,756 kept, so both
// blocks stay whole.
TEST_F(Digital, ResumeTrimOnAShortQueueCutsNothing) {
    block_of_frames(44100, 1000);
    block_of_frames(22050, 500);
    post(digital_event_resume_trim);
    gen.drain(cursor);
    ASSERT_EQ(gen.queued_blocks().size(), 2u);
    EXPECT_EQ(gen.queued_blocks()[1].data.size(), 500u);
}

// The tail trim counts bytes from the end. Stderr is captured so that the trim's log lines can be
// compared exactly.
TEST_F(Digital, TailTrim) {
    testing::internal::CaptureStderr();
    block_of_frames(44100, 1000);
    block_of_frames(44100, 300);
    block_of_frames(44100, 200);
    post(digital_trim_tail_event(350)); // the last block and 150 bytes of the one before
    gen.drain(cursor);
    ASSERT_EQ(gen.queued_blocks().size(), 2u);
    EXPECT_EQ(gen.queued_blocks()[1].data.size(), 150u);
    post(digital_trim_tail_event(5000)); // more than is queued
    gen.drain(cursor);
    EXPECT_TRUE(gen.queued_blocks().empty());
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed, "Trimming 350: from (1500/1500) [1000,300,200]\n"
                       "Trimming:   to (1150/1150) [1000,150]\n"
                       "Trimming 5000: from (1150/1150) [1000,150]\n"
                       "Trimming:   to (0/0) []\n");
}

// After 100 frames, 900 of the 1,000 bytes are unplayed. Trimming 850 leaves 50, so 150 bytes
// remain, and playback resumes at byte 100.
TEST_F(Digital, TailTrimLeavesThePlayedPartOfTheFrontBlock) {
    testing::internal::CaptureStderr();
    std::vector<uint8_t> ramp(1000);
    for (int k = 0; k < 1000; ++k)
        ramp[k] = uint8_t(k & 0x7F);
    block(digital_format_signed, 44100, ramp);
    post(digital_event_force_start);
    render(gen, 100);
    post(digital_trim_tail_event(850)); // 900 unplayed: 50 remain
    gen.drain(cursor);
    // The log is read only to end the capture.
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(gen.queued_blocks().size(), 1u);
    EXPECT_EQ(gen.queued_blocks()[0].data.size(), 150u);
    const auto out = render_left(gen, 60);
    EXPECT_EQ(out[0] * 128.0f, 100.0f);
    EXPECT_EQ(out[49] * 128.0f, float(149 & 0x7F));
    EXPECT_EQ(out[59] * 128.0f, float(149 & 0x7F)); // held after the end
}

// Before any block the name is "Digital". After a block it gives the bit width, M or S, and the
// rate. It changes after one frame even though the 8-byte block is below the reserve and no force
// start was posted.
TEST_F(Digital, StatusName) {
    EXPECT_EQ(gen.name, "Digital");
    block(digital_format_16bit | digital_format_stereo | digital_format_signed, 22050,
          std::vector<uint8_t>(8));
    render(gen, 1);
    EXPECT_EQ(gen.name, "16S@22050");
    post(digital_event_stop);
    block(0, 11025, std::vector<uint8_t>(8));
    render(gen, 1);
    EXPECT_EQ(gen.name, "8M@11025");
}

// A block at rate 0 never enters the queue, so force start has nothing to play.
TEST_F(Digital, RateZeroBlockIsDropped) {
    block(0, 0, std::vector<uint8_t>(100, 0xC0));
    post(digital_event_force_start);
    EXPECT_TRUE(all_equal(render(gen, 10), 0.0f));
    EXPECT_TRUE(gen.queued_blocks().empty());
}

} // namespace
} // namespace audio_test
