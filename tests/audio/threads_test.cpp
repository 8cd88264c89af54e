// The hand-over between the emulation thread (posting events, creating and
// destroying generators) and the audio thread (rendering passes). Run once
// under ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "audio/digital.h"
#include "audio/speaker.h"
#include "audio/tandy.h"
#include "tests/audio/audio_fixture.h"

namespace audio_test {
namespace {

TEST(MixerThreads, PostingAndRenderingRunTogether) {
    fake_clock_t clock{44'100 * 100};
    clock.ticks = 1'000'000'000;
    audio_mixer_t mixer{clock};
    speaker_generator_t speaker{mixer};
    digital_generator_t digital{mixer};

    std::atomic<bool> done{false};
    std::atomic<int> passes{0};
    std::atomic<bool> out_of_range{false};
    std::thread audio([&] {
        std::vector<float> out(2 * 256);
        while (!done.load()) {
            mixer.render(out.data(), 256);
            for (float v : out)
                if (!(v >= -1.0f && v <= 1.0f)) out_of_range = true;
            passes.fetch_add(1);
        }
    });

    const std::vector<uint8_t> block(64, 0x90);
    for (int i = 0; i < 20000; ++i) {
        clock.ticks.fetch_add(100 * 7);
        speaker.post_event(speaker_event(uint32_t(1000 + i % 500), i % 3 != 0));
        digital.post_event_data(digital_block_event(0, 22050), block.data(), uint32_t(block.size()));
        if (i % 50 == 0) {
            // A generator coming and going while passes run (a device built and
            // destroyed on the emulation thread).
            auto tandy = std::make_unique<tandy_generator_t>(mixer);
            tandy->write(0x90);
            tandy->write(0x85);
            tandy->write(0x01);
        }
        if (i % 100 == 0) {
            speaker.post_event(audio_gain_event(float(i % 7) / 7.0f));
            mixer.master_gain = float(i % 3) / 2.0f;
        }
        if (i % 1000 == 999) std::this_thread::yield();
    }
    // Let the audio thread catch up with the last events.
    clock.ticks.fetch_add(44'100 * 100);
    const int seen = passes.load();
    while (passes.load() < seen + 4)
        std::this_thread::yield();
    while (speaker.queued_events() != 0 || digital.queued_events() != 0)
        std::this_thread::yield();
    done = true;
    audio.join();

    EXPECT_GT(passes.load(), 4);
    EXPECT_FALSE(out_of_range.load());
    int count = 0;
    mixer.for_each_generator([&](audio_generator_t&) { ++count; });
    EXPECT_EQ(count, 2);
}

} // namespace
} // namespace audio_test
