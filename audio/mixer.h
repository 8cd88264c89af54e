// The one mixer of a machine. The host's audio callback asks it for each buffer
// of 44,100 Hz float stereo; it keeps an audio clock in host ticks that trails
// the host time by the output latency, replays each generator's events at their
// times within the block, lets each generator add its output, and clamps the sum.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "audio/audio_clock.h"
#include "qel/exception.h"

class audio_generator_t;

// Failures of the sound core's set-up.
class audio_error_t : public qel::string_exception_t {
public:
    using string_exception_t::string_exception_t;
};

// The mixer's resynchronisation counters, for the host's statistics line.
struct audio_mixer_statistics_t {
    uint32_t ahead_count = 0;  // passes in which the clock had run ahead of the host time
    uint64_t ahead_total = 0;  // ticks by which it was ahead, summed
    uint32_t behind_count = 0; // passes in which it lagged by more than the maximum lag
    uint64_t behind_total = 0; // ticks beyond the maximum lag, summed
};

class audio_mixer_t {
public:
    static constexpr uint32_t output_rate = 44100;
    // The lag beyond which the clock is pulled forward: 100 ms of output.
    static constexpr uint64_t maximum_lag_frames = 4410;

    // Throws audio_error_t when the clock's rate is below the output rate: a
    // frame would then span less than one tick and every run length would
    // divide by zero.
    explicit audio_mixer_t(audio_clock_t& clock);
    audio_mixer_t(const audio_mixer_t&) = delete;
    audio_mixer_t& operator=(const audio_mixer_t&) = delete;
    ~audio_mixer_t();

    // Generators call these from their constructor (last) and destructor
    // (first); removal takes out the first entry equal to the generator.
    void add_generator(audio_generator_t* generator);
    void remove_generator(audio_generator_t* generator);

    // Fills exactly 2 x frames floats. Audio thread.
    void render(float* output, uint32_t frames);
    // One generator's share of a pass: runs between its due events, starting at
    // host time `start`, frames spaced `ticks_per_sample` apart.
    void mix_generator(audio_generator_t& generator, float* position, uint32_t frames, uint64_t start,
                       uint64_t ticks_per_sample, float master);

    // Calls f(generator) for each registered generator, in order, under the
    // mixer's lock (the host's statistics read names and post times this way).
    template <typename F>
    void for_each_generator(F&& f) {
        std::lock_guard guard(lock);
        for (audio_generator_t* g : generators)
            f(*g);
    }
    audio_mixer_statistics_t statistics() const;

    audio_clock_t& clock;
    log_type_t* log;
    // The host's volume; written by the UI thread, read once per generator per pass.
    std::atomic<float> master_gain{1.0f};
    const uint64_t tick_frequency;
    const uint64_t ticks_per_sample; // tick frequency / 44,100
    const uint64_t maximum_lag;      // ticks per sample x 4,410
    // Host time of the next frame to be produced; 0 at construction. Audio thread.
    uint64_t audio_clock = 0;

private:
    std::atomic<uint32_t> ahead_count{0};
    std::atomic<uint64_t> ahead_total{0};
    std::atomic<uint32_t> behind_count{0};
    std::atomic<uint64_t> behind_total{0};
    std::vector<float> mix_buffer;
    std::recursive_mutex lock; // guards the generator list for a whole pass
    std::vector<audio_generator_t*> generators;
};
