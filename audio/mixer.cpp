// The mixing pass and the audio clock's resynchronisation.
#include "audio/mixer.h"

#include <algorithm>

#include "audio/generator.h"

namespace {

uint64_t checked_frequency(audio_clock_t& clock) {
    const uint64_t f = clock.tick_frequency();
    if (f < audio_mixer_t::output_rate)
        throw audio_error_t("Host tick frequency of %llu Hz is below the audio rate of %u Hz",
                            (unsigned long long)f, audio_mixer_t::output_rate);
    return f;
}

} // namespace

audio_mixer_t::audio_mixer_t(audio_clock_t& clock)
    : clock(clock), log(clock.log_type("audio")), tick_frequency(checked_frequency(clock)),
      ticks_per_sample(tick_frequency / output_rate), maximum_lag(ticks_per_sample * maximum_lag_frames) {}

audio_mixer_t::~audio_mixer_t() = default;

void audio_mixer_t::add_generator(audio_generator_t* generator) {
    std::lock_guard guard(lock);
    generators.push_back(generator);
}

void audio_mixer_t::remove_generator(audio_generator_t* generator) {
    std::lock_guard guard(lock);
    auto it = std::find(generators.begin(), generators.end(), generator);
    if (it != generators.end()) generators.erase(it);
}

audio_mixer_statistics_t audio_mixer_t::statistics() const {
    audio_mixer_statistics_t s;
    s.ahead_count = ahead_count.load(std::memory_order_relaxed);
    s.ahead_total = ahead_total.load(std::memory_order_relaxed);
    s.behind_count = behind_count.load(std::memory_order_relaxed);
    s.behind_total = behind_total.load(std::memory_order_relaxed);
    return s;
}

void audio_mixer_t::render(float* output, uint32_t frames) {
    // The clock advances by the block's exact length; frames inside the block are
    // spaced by the integer ticks per sample.
    const uint64_t advance = uint64_t((unsigned __int128)frames * tick_frequency / output_rate);
    const uint64_t now = clock.now();
    const uint64_t one_frame_before_now = now > ticks_per_sample ? now - ticks_per_sample : 0;

    const uint64_t start = audio_clock;
    audio_clock = start + advance;
    if (audio_clock > now) {
        ahead_count.fetch_add(1, std::memory_order_relaxed);
        ahead_total.fetch_add(audio_clock - now, std::memory_order_relaxed);
        audio_clock = one_frame_before_now;
    }
    if (audio_clock + maximum_lag < now) {
        // The first pass starts from 0 and is always far behind; that is not a lag.
        if (audio_clock != advance) {
            behind_count.fetch_add(1, std::memory_order_relaxed);
            behind_total.fetch_add(now - maximum_lag - audio_clock, std::memory_order_relaxed);
        }
        audio_clock = one_frame_before_now;
    }

    // The buffer only grows, so a pass allocates nothing once it has reached the
    // host's buffer size.
    mix_buffer.resize(size_t(frames) * 2);
    std::fill(mix_buffer.begin(), mix_buffer.end(), 0.0f);
    {
        std::lock_guard guard(lock);
        for (audio_generator_t* g : generators)
            mix_generator(*g, mix_buffer.data(), frames, start, ticks_per_sample,
                          master_gain.load(std::memory_order_relaxed));
    }
    for (size_t i = 0; i < size_t(frames) * 2; ++i)
        output[i] = std::clamp(mix_buffer[i], -1.0f, 1.0f);
}

void audio_mixer_t::mix_generator(audio_generator_t& generator, float* position, uint32_t frames,
                                  uint64_t start, uint64_t ticks_per_sample, float master) {
    uint64_t run_start = start;
    uint32_t remaining = frames;
    const uint64_t end = start + uint64_t(frames) * ticks_per_sample;
    while (remaining) {
        // An event takes effect before the first frame whose time is at or after
        // the event's time.
        const uint64_t next = generator.drain(run_start);
        uint32_t n = remaining;
        if (next < end) {
            const uint64_t run = (next - run_start + ticks_per_sample - 1) / ticks_per_sample;
            if (run < n) n = uint32_t(run);
        }
        generator.render(position, n, master * generator.gain);
        position += size_t(n) * 2;
        run_start += uint64_t(n) * ticks_per_sample;
        remaining -= n;
    }
}
