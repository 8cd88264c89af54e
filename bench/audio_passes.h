// Shared by the sound benchmarks: a host clock that the benchmark moves by
// hand, and mixer passes of 1,024 frames as the host's audio callback asks for
// them, reported with "rtf", the real-time factor: seconds of 44,100 Hz output
// rendered per second of CPU.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "audio/mixer.h"

class bench_clock_t : public audio_clock_t {
public:
    uint64_t now() override { return ticks; }
    uint64_t tick_frequency() override { return 44100 * 100; }
    uint64_t ticks = 1'000'000'000;
};

inline constexpr uint32_t block_frames = 1024;

// Runs passes of the mixer with the host time moving one block per pass;
// `between` posts the pass's events (the emulation thread's share).
template <typename F>
void run_passes(benchmark::State& state, bench_clock_t& clock, audio_mixer_t& mixer, F&& between) {
    std::vector<float> out(2 * block_frames);
    uint64_t pass = 0;
    for (auto _ : state) {
        between(pass++);
        clock.ticks += block_frames * 100;
        mixer.render(out.data(), block_frames);
        benchmark::DoNotOptimize(out.data());
    }
    const double frames = double(state.iterations()) * block_frames;
    state.SetItemsProcessed(int64_t(frames));
    state.counters["rtf"] = benchmark::Counter(frames / 44100.0, benchmark::Counter::kIsRate);
}
