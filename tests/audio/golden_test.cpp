// Short renders of the integer engines compared with WAV files kept beside the
// tests (16-bit stereo, 44,100 Hz). They pin the exact output of the phase
// accumulators and shift registers, so an unintended change shows at once.
// After an intended change, run with BRANOX_UPDATE_GOLDEN=1 to write them
// again (tests/golden_files.h), then listen to them (sox's play) before
// committing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "audio/rf5c68.h"
#include "audio/saa1099.h"
#include "audio/speaker.h"
#include "audio/tandy.h"
#include "tests/audio/audio_fixture.h"
#include "tests/golden_files.h"

namespace audio_test {
namespace {

// Builds a 44-byte-header PCM WAV, with every field little-endian through put16 and put32.
// data_size is the sample count x 2 bytes, and the RIFF size adds the 36 header bytes that follow
// it.
std::vector<uint8_t> wav_bytes(const std::vector<float>& stereo) {
    std::vector<uint8_t> out;
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(v >> (8 * i)));
    };
    auto put16 = [&](uint16_t v) {
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
    };
    auto tag = [&](const char* t) { out.insert(out.end(), t, t + 4); };
    const uint32_t data_size = uint32_t(stereo.size() * 2);
    tag("RIFF");
    put32(36 + data_size);
    tag("WAVE");
    tag("fmt ");
    put32(16);
    put16(1); // PCM
    put16(2);
    put32(44100);
    // Byte rate and block align come from two channels of two bytes each.
    put32(44100 * 4);
    put16(4);
    put16(16);
    tag("data");
    put32(data_size);
    for (float v : stereo)
        put16(uint16_t(int16_t(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767.0f))));
    return out;
}

class Golden : public audio_fixture {
protected:
    static constexpr uint32_t frames = 4410; // 100 ms

    // Events are (frame, action) pairs run with the clock on that frame.
    struct step_t {
        uint32_t frame;
        std::function<void()> post;
    };

    // Each step sets the clock to its frame before posting, so its events carry that frame's time.
    // Then all 4,410 frames are rendered in one call. When an update is requested, the file is
    // rewritten and the test is skipped rather than compared.
    void check(const char* name, audio_generator_t& g, const std::vector<step_t>& steps) {
        for (const step_t& s : steps) {
            at_frame(s.frame);
            s.post();
        }
        const auto bytes = wav_bytes(render(g, frames));
        // The path is rooted at BRANOX_SOURCE_DIR rather than the working directory.
        const std::string path = std::string(BRANOX_SOURCE_DIR) + "/tests/audio/goldens/" + name + ".wav";
        if (golden_files::update_requested(path)) {
            std::ofstream(path, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
            GTEST_SKIP() << "wrote " << path;
        }
        ASSERT_TRUE(golden_files::exists(path));
        std::ifstream in(path, std::ios::binary);
        ASSERT_TRUE(in) << path;
        const std::vector<uint8_t> expected{std::istreambuf_iterator<char>(in),
                                            std::istreambuf_iterator<char>()};
        // Sizes are checked first so that the byte scan below cannot read past the expected data.
        ASSERT_EQ(bytes.size(), expected.size()) << path;
        size_t first = 0;
        // The scan stops at the first mismatch. Reaching the end means the files are identical,
        // and otherwise the message names the offset.
        while (first < bytes.size() && bytes[first] == expected[first])
            ++first;
        EXPECT_EQ(first, bytes.size()) << path << ": first difference at byte " << first;
    }
};

TEST_F(Golden, SpeakerTune) {
    speaker_generator_t g{mixer};
    check("speaker", g,
          {{0, [&] { g.post_event(speaker_event(2711, true)); }},    // 440 Hz
           {1100, [&] { g.post_event(speaker_event(2031, true)); }}, // 587 Hz
           {2205, [&] { g.post_event(speaker_event(0, true)); }},
           {2250, [&] { g.post_event(speaker_event(1355, false)); }},
           {2500, [&] { g.post_event(speaker_event(1355, true)); }}});
}

TEST_F(Golden, TandyChordAndNoise) {
    tandy_generator_t g{mixer};
    // Each step writes its bytes to the chip in list order through write.
    auto bytes = [&](std::initializer_list<uint8_t> list) {
        return [&g, list] {
            for (uint8_t b : list)
                g.write(b);
        };
    };
    check("tandy", g,
          {{0, bytes({0x8E, 0x0F, 0x92, 0xA7, 0x0B, 0xB4, 0xC2, 0x09, 0xD6})},
           {1500, bytes({0xE4, 0xF3, 0x9F})},
           {3000, bytes({0xE3, 0xF8, 0x80, 0x05, 0x90})}});
}

TEST_F(Golden, Saa1099SixVoices) {
    saa1099_generator_t g{mixer};
    // Same pattern as the Tandy test, but with register and data pairs posted as events. The
    // second step at frame 2,205 changes settings halfway through the render.
    auto regs = [&](std::initializer_list<std::pair<uint8_t, uint8_t>> list) {
        return [&g, list] {
            for (auto [r, d] : list)
                g.post_event(saa1099_event(r, d));
        };
    };
    check("saa1099", g,
          {{0, regs({{0x00, 0x9F}, {0x01, 0xF9}, {0x02, 0xBB}, {0x03, 0x5A}, {0x04, 0xA5},
                     {0x05, 0x77}, {0x08, 0x21}, {0x09, 0x85}, {0x0A, 0xC3}, {0x0B, 0x21},
                     {0x0C, 0x85}, {0x0D, 0x10}, {0x10, 0x33}, {0x11, 0x43}, {0x12, 0x24},
                     {0x14, 0x3F}, {0x15, 0x20}, {0x16, 0x12}, {0x18, 0x8A}, {0x1C, 0x01}})},
           {2205, regs({{0x18, 0x8E}, {0x19, 0x84}, {0x15, 0x24}, {0x1C, 0x03}})}});
}

TEST_F(Golden, Rf5c68LoopsAndPan) {
    rf5c68_generator_t g{mixer};
    std::vector<uint8_t> saw, tri;
    // The first half sets bit 7 with a rising i x 4, and the second half falls as (63 - i) x 4
    // with bit 7 clear. For example, i = 5 gives 94h and i = 40 gives 92. tri follows the same
    // split at 20 entries.
    for (int i = 0; i < 64; ++i)
        saw.push_back(uint8_t(i < 32 ? 0x80 | (i * 4) : (63 - i) * 4));
    for (int i = 0; i < 40; ++i)
        tri.push_back(uint8_t(i < 20 ? 0x80 | (i * 6) : i * 3));
    // Channel 0 plays saw from frame 0 and channel 3 plays tri from frame 1,000. Channel 0 is
    // stopped at frame 3,000, so the last part holds channel 3 alone.
    check("rf5c68", g,
          {{0,
            [&] {
                g.post_event(rf5c68_event(rf5c68_event_pan, 0, 0x3F));
                g.post_event_data(rf5c68_play_event(0, 0x800, 8, 56), saw.data(), uint32_t(saw.size()));
            }},
           {1000,
            [&] {
                g.post_event(rf5c68_event(rf5c68_event_volume, 3, 0x80));
                g.post_event(rf5c68_event(rf5c68_event_pan, 3, 0xF2));
                g.post_event_data(rf5c68_play_event(3, 0x1200, 0, 40), tri.data(), uint32_t(tri.size()));
            }},
           {3000, [&] { g.post_event(rf5c68_event(rf5c68_event_stop, 0)); }}});
}

} // namespace
} // namespace audio_test
