// Host ticks: the high-resolution counter with the time spent paused taken
// out, so that a paused machine neither falls behind nor races to catch up
// afterwards; and the throttle that keeps the emulation thread from running
// ahead of them.
//
// now() is read from every thread (emulation, audio, render workers, UI)
// while the emulation thread begins and ends pauses. A reading is taken as a
// whole against one consistent (paused-at, paused total) pair, together with
// the counter read between them, so no reader ever sees the clock step back
// when a pause begins or ends.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

namespace host {

// Where the clock reads the counter and how the throttle sleeps; the SDL host
// uses the performance counter and the steady clock, tests a scripted one.
class tick_source_t {
public:
    virtual ~tick_source_t() = default;
    // Never decreases, on any thread.
    virtual uint64_t counter() = 0;
    virtual uint64_t frequency() = 0;
    virtual void sleep_microseconds(uint64_t microseconds) = 0;
};

// SDL_GetPerformanceCounter and a whole-microsecond steady-clock sleep.
class sdl_tick_source_t final : public tick_source_t {
public:
    uint64_t counter() override;
    uint64_t frequency() override;
    void sleep_microseconds(uint64_t microseconds) override;
};

class host_clock_t {
public:
    // Waits out a pause rather than sleeping towards a tick.
    static constexpr uint64_t while_paused = ~uint64_t(0);
    static constexpr int oversleep_sample_count = 32;

    // The source must outlive the clock; its frequency is read once here.
    explicit host_clock_t(tick_source_t& source);
    host_clock_t(const host_clock_t&) = delete;
    host_clock_t& operator=(const host_clock_t&) = delete;

    // Any thread. The counter less paused time; while paused, the value at
    // which the pause began. Never decreases.
    uint64_t now() const;
    uint64_t tick_frequency() const { return frequency; }
    uint64_t counter() const { return source.counter(); }
    // True between the start and the end of throttle(while_paused).
    bool paused() const { return frozen.load(std::memory_order_acquire); }

    // Emulation thread only.
    //
    // throttle(while_paused): freezes the clock, waits in 100 ms sleeps while
    // keep_waiting() says so, then lets the clock run on from where it
    // stopped; returns the ticks spent paused.
    //
    // throttle(until): sleeps towards the tick `until`, stopping short of it
    // by the worst recent oversleep; the caller loops on now() until the
    // target is reached. 0 sleeps about a millisecond. A target already
    // reached returns at once. The return value carries no meaning.
    uint64_t throttle(uint64_t until, const std::function<bool()>& keep_waiting);

    // Throttle statistics, for the title-bar figures and for tests.
    uint64_t oversleep_average() const { return average; }
    uint64_t oversleep_maximum() const { return maximum; }
    uint64_t paused_total() const { return paused_total_.load(std::memory_order_acquire); }

private:
    uint64_t wait_out_pause(const std::function<bool()>& keep_waiting);
    void record_oversleep(uint64_t ticks);
    // The two halves of a pause. Each reads the counter inside the odd
    // sequence count, so a reader either finished before it or sees its
    // result; the second returns the ticks spent paused.
    void begin_pause();
    uint64_t end_pause();

    tick_source_t& source;
    const uint64_t frequency;

    // A sequence count, odd while the emulation thread changes the pair
    // below; readers take both fields and the counter within one even count.
    std::atomic<uint64_t> seq{0};
    std::atomic<bool> frozen{false};        // a pause is in progress
    std::atomic<uint64_t> paused_at_{0};    // counter value at the pause's start
    std::atomic<uint64_t> paused_total_{0}; // ticks spent paused so far

    // Owned by the emulation thread.
    uint64_t average = 0;
    uint64_t maximum = 100;
    uint64_t samples[oversleep_sample_count] = {};
    uint32_t sample_index = 0;
};

} // namespace host
