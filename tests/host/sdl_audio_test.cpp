#include "host/audio_output.h"
#include "audio/generator.h"
#include "host/mixer_source.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "sdl_env.h"
#include "tests/wait_until.h"

namespace {

using host::audio_output_t;

// Frame k (counting from 1 across buffers) is (k, -k): every frame is
// different, so the capture shows which ones arrived and in what order.
class ramp_source_t final : public host::audio_source_t {
public:
    bool ready() override { return ready_; }
    void render(float* out, uint32_t frames) override {
        last_request = frames;
        for (uint32_t i = 0; i < frames; ++i) {
            ++next;
            out[2 * i] = float(next);
            out[2 * i + 1] = -float(next);
        }
        rendered.fetch_add(frames);
    }

    bool ready_ = true;
    uint32_t last_request = 0;
    uint32_t next = 0;
    std::atomic<uint64_t> rendered{0};
};

TEST(AudioFill, ABufferOf4096BytesIs512Frames) {
    audio_output_t output;
    ramp_source_t source;
    output.set_source(&source);
    std::vector<float> buffer(1024);
    output.fill(buffer.data(), 4096);
    EXPECT_EQ(source.last_request, 512u);
    EXPECT_EQ(buffer[1022], 512.0f);
    EXPECT_EQ(buffer[1023], -512.0f);
}

TEST(AudioFill, WithoutASourceTheOutputIsSilentAfterConstruction) {
    audio_output_t output;
    std::vector<float> buffer(8, 7.0f);
    output.fill(buffer.data(), buffer.size() * sizeof(float));
    EXPECT_EQ(buffer, std::vector<float>(8, 0.0f));
}

TEST(AudioFill, PausedOrNotReadyHoldsTheLastPair) {
    audio_output_t output;
    ramp_source_t source;
    output.set_source(&source);
    std::vector<float> buffer(8);
    output.fill(buffer.data(), 32); // frames 1-4
    output.set_paused(true);
    output.fill(buffer.data(), 32);
    EXPECT_EQ(buffer, (std::vector<float>{4, -4, 4, -4, 4, -4, 4, -4}));
    output.set_paused(false);
    source.ready_ = false; // the machine stops: no rendering, the level holds
    output.fill(buffer.data(), 32);
    EXPECT_EQ(buffer, (std::vector<float>{4, -4, 4, -4, 4, -4, 4, -4}));
    EXPECT_EQ(source.next, 4u);
    source.ready_ = true;
    output.fill(buffer.data(), 8); // rendering resumes where it left off
    EXPECT_EQ(buffer[0], 5.0f);
}

TEST(AudioFill, NoFramesReadsAndWritesNothing) {
    audio_output_t output;
    ramp_source_t source;
    output.set_source(&source);
    // Exactly as large as the request: any touch before or inside it is
    // caught by the address sanitizer, or seen below.
    auto empty = std::make_unique<float[]>(1);
    empty[0] = 99.0f;
    output.fill(empty.get(), 0);
    output.fill(empty.get(), 7); // less than one frame
    EXPECT_EQ(empty[0], 99.0f);
    EXPECT_EQ(source.rendered.load(), 0u);
    // Nothing was taken as the last pair either.
    output.set_paused(true);
    std::vector<float> buffer(2, 5.0f);
    output.fill(buffer.data(), 8);
    EXPECT_EQ(buffer, (std::vector<float>{0.0f, 0.0f}));
}

TEST(AudioFill, OnlyWholeFramesAreFilled) {
    audio_output_t output;
    ramp_source_t source;
    output.set_source(&source);
    std::vector<float> buffer(3, 9.0f);
    output.fill(buffer.data(), 12); // one frame and half of another
    EXPECT_EQ(buffer, (std::vector<float>{1.0f, -1.0f, 9.0f}));
}

class AudioDeviceTest : public testing::Test {
protected:
    void SetUp() override {
        const char* scratch = std::getenv("BRANOX_TEST_TMP");
        std::filesystem::path base = scratch != nullptr && *scratch != 0 ? scratch : std::filesystem::temp_directory_path();
        std::filesystem::create_directories(base);
        capture = base / ("sdl-audio-" + std::to_string(::getpid()) + ".raw");
        setenv("SDL_DISKAUDIOFILE", capture.c_str(), 1);
        setenv("SDL_DISKAUDIODELAY", "1", 1);
        host_test::init_sdl(SDL_INIT_AUDIO, "disk");
    }
    void TearDown() override {
        SDL_Quit();
        std::error_code ignored;
        std::filesystem::remove(capture, ignored);
    }
    // Waits (at most a minute) until `done` holds.
    template <typename F>
    static bool wait_for(F done) {
        return test_wait::wait_until(done);
    }
    uint64_t captured_bytes() {
        std::error_code ignored;
        uint64_t size = std::filesystem::file_size(capture, ignored);
        return ignored ? 0 : size;
    }
    std::vector<float> captured() {
        std::ifstream in(capture, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::vector<float> samples(bytes.size() / sizeof(float));
        std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
        return samples;
    }

    std::filesystem::path capture;
};

TEST_F(AudioDeviceTest, OpensAndClosesOnTheDummyDriver) {
    SDL_Quit();
    host_test::init_sdl(SDL_INIT_AUDIO);
    audio_output_t output;
    ASSERT_TRUE(output.open()) << SDL_GetError();
    EXPECT_TRUE(output.is_open());
    output.close();
    EXPECT_FALSE(output.is_open());
    output.close(); // twice is harmless
}

// The device's output captured to a file: silence until the device starts,
// the source's frames in order, the held last pair while paused, silence
// after the device is paused for closing.
TEST_F(AudioDeviceTest, TheCallbackDrainsTheSourceAndHoldsWhilePaused) {
    ramp_source_t source;
    audio_output_t output;
    output.set_source(&source);
    ASSERT_TRUE(output.open()) << SDL_GetError();
    ASSERT_TRUE(wait_for([&] { return source.rendered.load() >= 6 * audio_output_t::buffer_frames; }));
    output.set_paused(true);
    uint64_t rendered = source.rendered.load();
    uint64_t bytes_at_pause = captured_bytes();
    ASSERT_TRUE(wait_for([&] { return captured_bytes() >= bytes_at_pause + 4 * 8 * audio_output_t::buffer_frames; }));
    output.close();
    EXPECT_EQ(source.rendered.load(), rendered); // nothing rendered while paused

    std::vector<float> samples = captured();
    ASSERT_EQ(samples.size() % 2, 0u);
    size_t i = 0;
    while (i < samples.size() && samples[i] == 0.0f && samples[i + 1] == 0.0f) i += 2;
    for (uint64_t k = 1; k <= rendered; ++k, i += 2) {
        ASSERT_LT(i + 1, samples.size());
        ASSERT_EQ(samples[i], float(k)) << "frame " << k;
        ASSERT_EQ(samples[i + 1], -float(k)) << "frame " << k;
    }
    size_t held = 0;
    for (; i < samples.size() && samples[i] == float(rendered); i += 2, ++held)
        ASSERT_EQ(samples[i + 1], -float(rendered));
    EXPECT_GE(held, size_t(audio_output_t::buffer_frames));
    for (; i < samples.size(); ++i) ASSERT_EQ(samples[i], 0.0f) << "sample " << i;
}

} // namespace

namespace {

// A generator that adds a constant level.
class level_generator_t final : public audio_generator_t {
public:
    level_generator_t(audio_mixer_t& mixer, float level) : audio_generator_t(mixer, "level"), level(level) {
        attach();
    }
    ~level_generator_t() override { detach(); }
    void render(float* destination, uint32_t frames, float gain) override {
        for (uint32_t i = 0; i < 2 * frames; ++i) destination[i] += level * gain;
    }
    void apply_event(uint64_t, std::vector<uint8_t>&) override {}

private:
    float level;
};

// A running-clock host stand-in for the mixer's time base.
class counter_clock_t final : public audio_clock_t {
public:
    uint64_t now() override { return SDL_GetPerformanceCounter(); }
    uint64_t tick_frequency() override { return SDL_GetPerformanceFrequency(); }
};

TEST_F(AudioDeviceTest, TheDevicePlaysTheMixer) {
    counter_clock_t clock;
    audio_mixer_t mixer(clock);
    level_generator_t generator(mixer, 0.25f);
    std::atomic<bool> running{true};
    host::mixer_source_t source(mixer, [&] { return running.load(); });
    audio_output_t output;
    output.set_source(&source);
    ASSERT_TRUE(output.open()) << SDL_GetError();
    ASSERT_TRUE(wait_for([&] { return captured_bytes() >= 4 * 8 * audio_output_t::buffer_frames; }));
    running = false; // the machine stops: the level holds
    output.close();

    // The device plays the mixer's level and nothing else. On a loaded
    // machine the callback may come late and find nothing rendered yet, so
    // silence can fall between level samples; only the values are checked.
    std::vector<float> samples = captured();
    size_t level = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        if (samples[i] == 0.25f)
            ++level;
        else
            ASSERT_EQ(samples[i], 0.0f) << "sample " << i;
    }
    EXPECT_GE(level, size_t(2 * audio_output_t::buffer_frames));
}

} // namespace

namespace {

// Without an audio subsystem no device opens: a silent drain renders the
// source at the device's pace instead, so nothing piles up unconsumed.
class AudioDrainTest : public testing::Test {
protected:
    void SetUp() override { host_test::init_sdl(SDL_INIT_EVENTS); }
    void TearDown() override { SDL_Quit(); }
    template <typename F>
    static bool wait_for(F done) {
        return test_wait::wait_until(done);
    }
};

TEST_F(AudioDrainTest, WithoutADeviceTheSourceIsDrainedAndPausesHold) {
    ramp_source_t source;
    audio_output_t output;
    output.set_source(&source);
    EXPECT_FALSE(output.open());
    EXPECT_FALSE(output.is_open());
    EXPECT_TRUE(output.is_draining());
    ASSERT_TRUE(wait_for([&] { return source.rendered.load() >= 3 * audio_output_t::buffer_frames; }));
    // Whole buffers, as a device would ask for them.
    EXPECT_EQ(source.last_request, uint32_t(audio_output_t::buffer_frames));
    output.set_paused(true);
    const uint64_t at_pause = source.rendered.load();
    // Four buffers' time: a drain still running would render meanwhile
    // (pausing waits for a fill under way, so none ends after it).
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(source.rendered.load(), at_pause);
    output.set_paused(false);
    ASSERT_TRUE(wait_for([&] { return source.rendered.load() > at_pause; }));
    output.close();
    EXPECT_FALSE(output.is_draining());
    const uint64_t at_close = source.rendered.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(source.rendered.load(), at_close);
}

TEST_F(AudioDrainTest, TheDrainConsumesTheGeneratorsEvents) {
    counter_clock_t clock;
    audio_mixer_t mixer(clock);
    level_generator_t generator(mixer, 0.5f);
    host::mixer_source_t source(mixer);
    audio_output_t output;
    output.set_source(&source);
    EXPECT_FALSE(output.open());
    for (int i = 0; i < 100; ++i) generator.post_event(7);
    EXPECT_GT(generator.queued_events(), 0u);
    EXPECT_TRUE(wait_for([&] { return generator.queued_events() == 0; }));
    output.close();
}

} // namespace
