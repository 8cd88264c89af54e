// The base of every emulated sound source. Devices never render sound: a port
// handler or a service posts an event stamped with the host time, and the
// mixer replays the events at the same time offsets on the audio thread while
// it lets the generator render the runs between them.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "audio/audio_clock.h"

namespace i386 {
class i386_t;
}

class audio_mixer_t;

// One queued event. `value` is either a control event (top 24 bits all set),
// which the mixer interprets for every generator alike, or a device event whose
// layout the generator defines.
struct audio_event_t {
    uint64_t time = 0; // host ticks at which it takes effect
    uint64_t value = 0;
    std::vector<uint8_t> data; // an optional block; empty for most events
};

inline constexpr uint64_t audio_control_base = 0xFFFFFF0000000000ull;
// Kind 1 (low 4 bits): bits 8-39 hold an IEEE-754 single that replaces the
// generator's gain. Every other control kind is consumed without effect.
inline constexpr uint64_t audio_control_gain = 1;

constexpr bool is_audio_control_event(uint64_t value) {
    return value >= audio_control_base;
}
// The control event that sets a generator's gain.
uint64_t audio_gain_event(float gain);

class audio_generator_t {
public:
    // Sets up the base only. The concrete constructor finishes its own state and
    // then calls attach() as its last step.
    audio_generator_t(audio_mixer_t& mixer, const char* name);
    audio_generator_t(const audio_generator_t&) = delete;
    audio_generator_t& operator=(const audio_generator_t&) = delete;
    // The concrete destructor must call detach() first, while its own state is
    // still whole: the audio thread may be rendering this generator until then.
    virtual ~audio_generator_t();

    // Adds the output for `frames` frames of 44,100 Hz stereo to the buffer
    // (left, right, ...), each sample multiplied by `gain`. Never overwrites.
    virtual void render(float* destination, uint32_t frames, float gain) = 0;
    // Applies one due device event; the data may be moved out.
    virtual void apply_event(uint64_t value, std::vector<uint8_t>& data) = 0;
    // Offered each device event as it is posted, under the generator's lock;
    // true when handled at once (it is then not queued).
    virtual bool try_apply_now(audio_event_t& event);

    // --- Posting (any thread; takes only this generator's lock) ---
    void post_event(uint64_t value);
    // The block's time is the smaller of the current time and time_limit, as
    // for guest data below.
    void post_event_data(uint64_t value, const void* bytes, uint32_t length, uint64_t time_limit = ~uint64_t(0));
    // The block is read from guest linear memory (handler pages through their
    // callbacks). Its time is the smaller of the current time and time_limit:
    // 0 makes it due at once, the largest value stamps it with the current time.
    void post_event_guest_data(uint64_t value, i386::i386_t& cpu, uint32_t address, uint32_t length,
                               uint64_t time_limit);
    // Moves every byte of the queue, in order, into the event's data.
    void post_event_from_queue(uint64_t value, std::deque<uint8_t>& queue);

    // --- Draining (audio thread, under the mixer's lock) ---
    // Applies, in queue order, every event whose time is not later than
    // `run_start`. Returns the time of the front event that stopped the drain,
    // or `no_event` when the queue ran empty. The queue is never sorted: an
    // early event behind a later one waits for it.
    static constexpr uint64_t no_event = ~uint64_t(0);
    uint64_t drain(uint64_t run_start);

    // Events posted and not yet applied (tests and statistics).
    size_t queued_events();
    // Calls `visit` with the value of every event posted and not yet
    // applied, oldest first, under the generator's lock (so the audio thread
    // applies none meanwhile). `visit` must not post to this generator.
    template <typename Visit>
    void scan_queued_events(Visit&& visit) {
        std::lock_guard guard(lock);
        for (const audio_event_t& event : events)
            visit(event.value);
    }
    // The same with each event's data (tests that record what a device
    // handed over).
    template <typename Visit>
    void scan_queued_event_data(Visit&& visit) {
        std::lock_guard guard(lock);
        for (const audio_event_t& event : events)
            visit(event.value, event.data);
    }

    audio_mixer_t& mixer;
    audio_clock_t& clock;
    // The generator's own gain, replaced by gain control events. Audio thread.
    float gain = 1.0f;
    // The time of the latest post of any kind (the host lists recent posters).
    std::atomic<uint64_t> last_post_time{0};
    // Display name; some generators rewrite it to show their state, always under
    // the mixer's lock, so readers take that lock too.
    std::string name;

protected:
    void attach();
    void detach();

private:
    void post(audio_event_t&& event);

    std::recursive_mutex lock; // guards `events`
    std::deque<audio_event_t> events;
    bool attached = false;
};
