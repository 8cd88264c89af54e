// Shared helpers of the sound tests: a clock whose time the test sets, a fixture
// that renders a generator directly at known host times, and measurements of
// rendered buffers (pitch by rising zero crossings, RMS, distinct levels).
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "audio/generator.h"
#include "audio/mixer.h"
#include "i386/i386.h"

namespace audio_test {

class fake_clock_t : public audio_clock_t {
public:
    explicit fake_clock_t(uint64_t frequency) : frequency(frequency) {}

    uint64_t now() override { return ticks.load(std::memory_order_relaxed); }
    uint64_t tick_frequency() override { return frequency; }
    // Channels by name; each collects what it prints.
    log_type_t* log_type(const char* name) override {
        auto& slot = logs[name];
        if (!slot) {
            slot = std::make_unique<log_type_t>(name);
            std::string* sink = &printed[name];
            slot->output = [sink](const char* text) { *sink += text; };
        }
        return slot.get();
    }

    std::atomic<uint64_t> ticks{0};
    uint64_t frequency;
    std::map<std::string, std::unique_ptr<log_type_t>> logs;
    std::map<std::string, std::string> printed;
};

// Frames of one channel of an interleaved stereo buffer.
inline std::vector<float> channel_of(const std::vector<float>& stereo, int channel) {
    std::vector<float> out(stereo.size() / 2);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = stereo[2 * i + channel];
    return out;
}

// Fundamental frequency from the rising crossings of the signal's mean:
// (crossings - 1) periods between the first and the last crossing.
inline double pitch_hz(const std::vector<float>& x, double rate = 44100.0) {
    double mean = 0;
    for (float v : x)
        mean += v;
    mean /= double(x.size());
    long first = -1, last = -1, count = 0;
    for (size_t i = 1; i < x.size(); ++i) {
        if (x[i - 1] <= mean && x[i] > mean) {
            if (first < 0) first = long(i);
            last = long(i);
            ++count;
        }
    }
    if (count < 2) return 0.0;
    return double(count - 1) * rate / double(last - first);
}

inline double rms(const std::vector<float>& x) {
    double sum = 0;
    for (float v : x)
        sum += double(v) * v;
    return x.empty() ? 0.0 : std::sqrt(sum / double(x.size()));
}

inline bool all_equal(const std::vector<float>& x, float value) {
    for (float v : x)
        if (v != value) return false;
    return true;
}

inline float peak(const std::vector<float>& x) {
    float m = 0;
    for (float v : x)
        m = std::max(m, std::fabs(v));
    return m;
}

// 44,100 x 100 ticks per second: one frame is exactly 100 ticks, so a time
// names a frame without rounding.
// A paged CPU for a device's port records, destroyed with the helper.
struct port_cpu_t {
    i386::i386_interface_t machine;
    i386::i386_t* cpu = i386::i386_t::create(&machine, 1 << 20, false);

    port_cpu_t() = default;
    port_cpu_t(const port_cpu_t&) = delete;
    port_cpu_t& operator=(const port_cpu_t&) = delete;
    ~port_cpu_t() {
        if (cpu) cpu->destroy();
    }
    i386::io_handler_t& record_at(uint32_t port) { return cpu->io_handlers[cpu->port_map[port]]; }
};

class audio_fixture : public ::testing::Test {
protected:
    static constexpr uint64_t frequency = 4'410'000;
    static constexpr uint64_t tps = 100;
    static constexpr uint64_t base_time = 1'000'000'000;

    fake_clock_t clock{frequency};
    audio_mixer_t mixer{clock};
    // Host time of the next frame rendered by render().
    uint64_t cursor = base_time;

    void SetUp() override { clock.ticks = base_time; }

    // Sets the clock so that the next post lands on frame k of the direct renders.
    void at_frame(uint64_t k) { clock.ticks = base_time + k * tps; }

    // Renders the generator directly (events drained as the mixer does) and
    // returns the interleaved stereo frames.
    std::vector<float> render(audio_generator_t& g, uint32_t frames) {
        std::vector<float> out(size_t(frames) * 2, 0.0f);
        mixer.mix_generator(g, out.data(), frames, cursor, tps, 1.0f);
        cursor += uint64_t(frames) * tps;
        return out;
    }
    std::vector<float> render_left(audio_generator_t& g, uint32_t frames) {
        return channel_of(render(g, frames), 0);
    }
};

} // namespace audio_test
