#include "host/host_clock.h"

#include <SDL.h>

#include <chrono>
#include <thread>

namespace host {

uint64_t sdl_tick_source_t::counter() {
    return SDL_GetPerformanceCounter();
}

uint64_t sdl_tick_source_t::frequency() {
    return SDL_GetPerformanceFrequency();
}

void sdl_tick_source_t::sleep_microseconds(uint64_t microseconds) {
    std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
}

host_clock_t::host_clock_t(tick_source_t& source) : source(source), frequency(source.frequency()) {}

uint64_t host_clock_t::now() const {
    for (;;) {
        uint64_t before = seq.load(std::memory_order_acquire);
        if ((before & 1) != 0) {
            // The emulation thread is between the two halves of a change,
            // which takes a few instructions.
            std::this_thread::yield();
            continue;
        }
        uint64_t count = source.counter();
        bool is_frozen = frozen.load(std::memory_order_relaxed);
        uint64_t at = paused_at_.load(std::memory_order_relaxed);
        uint64_t total = paused_total_.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (seq.load(std::memory_order_relaxed) == before) return (is_frozen ? at : count) - total;
    }
}

void host_clock_t::begin_pause() {
    uint64_t s = seq.load(std::memory_order_relaxed);
    seq.store(s + 1, std::memory_order_relaxed);
    // The odd count must be visible to every reader before the counter is
    // read here: a reader that still sees the even count then read its own
    // counter earlier, and its result is not above the frozen value.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    paused_at_.store(source.counter(), std::memory_order_relaxed);
    frozen.store(true, std::memory_order_relaxed);
    seq.store(s + 2, std::memory_order_release);
}

uint64_t host_clock_t::end_pause() {
    uint64_t s = seq.load(std::memory_order_relaxed);
    seq.store(s + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    // Both fields change inside one odd count: no reader can see the pause
    // over but its ticks not yet taken out (a jump forward), or the ticks
    // taken out while the clock still stands at the pause's start (a jump
    // back).
    uint64_t spent = source.counter() - paused_at_.load(std::memory_order_relaxed);
    paused_total_.store(paused_total_.load(std::memory_order_relaxed) + spent, std::memory_order_relaxed);
    frozen.store(false, std::memory_order_relaxed);
    seq.store(s + 2, std::memory_order_release);
    return spent;
}

uint64_t host_clock_t::wait_out_pause(const std::function<bool()>& keep_waiting) {
    begin_pause();
    while (keep_waiting && keep_waiting()) source.sleep_microseconds(100'000);
    return end_pause();
}

uint64_t host_clock_t::throttle(uint64_t until, const std::function<bool()>& keep_waiting) {
    if (until == while_paused) return wait_out_pause(keep_waiting);

    uint64_t t0 = now();
    uint64_t sleep_ticks;
    if (until == 0) {
        sleep_ticks = frequency / 1000;
    } else {
        // A target already reached needs no sleep; in unsigned arithmetic
        // the distance to it would be enormous.
        if (until <= t0) return 0;
        uint64_t remaining = until - t0;
        if (remaining < maximum) {
            // Too close to sleep without overshooting: let the caller spin.
            // A target between two milliseconds and the maximum wears the
            // maximum down, so a stale large value decays.
            if (remaining >= frequency / 500) maximum -= maximum / 64;
            return 0;
        }
        sleep_ticks = remaining - maximum;
    }

    source.sleep_microseconds(uint64_t((unsigned __int128)sleep_ticks * 1'000'000 / frequency));

    int64_t oversleep = int64_t(now() - sleep_ticks - t0);
    if (oversleep < 0) return 0;
    record_oversleep(uint64_t(oversleep));
    return 0;
}

void host_clock_t::record_oversleep(uint64_t ticks) {
    samples[sample_index++] = ticks;
    if (sample_index < oversleep_sample_count) return;
    sample_index = 0;
    uint64_t sum = 0, largest = 0;
    for (uint64_t sample : samples) {
        sum += sample;
        if (sample > largest) largest = sample;
    }
    average = sum / oversleep_sample_count;
    maximum = largest;
}

} // namespace host
