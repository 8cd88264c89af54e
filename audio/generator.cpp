// Posting and draining of generator events.
#include "audio/generator.h"

#include <bit>
#include <utility>

#include "audio/mixer.h"
#include "i386/i386.h"

// Top 24 bits set mark a control event; the float's bit pattern fills bits 8-39 and kind 1 the low
// bits, e.g. 1.0f (3F800000h) gives FFFFFF3F80000001h.
uint64_t audio_gain_event(float gain) {
    return audio_control_base | (uint64_t(std::bit_cast<uint32_t>(gain)) << 8) | audio_control_gain;
}

audio_generator_t::audio_generator_t(audio_mixer_t& mixer, const char* name)
    : mixer(mixer), clock(mixer.clock), name(name) {}

audio_generator_t::~audio_generator_t() {
    // Normally done already by the concrete destructor; a generator whose
    // constructor threw after attaching is still taken off the list here.
    detach();
}

// By default no event is handled at once, so every device event is queued.
bool audio_generator_t::try_apply_now(audio_event_t&) {
    return false;
}

void audio_generator_t::attach() {
    mixer.add_generator(this);
    attached = true;
}

void audio_generator_t::detach() {
    // The flag lets detach run twice, from the concrete and the base destructor, while the
    // generator leaves the mixer's list only once.
    if (!attached) return;
    mixer.remove_generator(this);
    attached = false;
}

// The time is read before the lock is taken, so two threads posting at once may
// queue slightly out of time order; the drain rule then delays the later one.
void audio_generator_t::post(audio_event_t&& event) {
    std::lock_guard guard(lock);
    // Control events are always queued and never offered to try_apply_now; a device event is
    // queued only when try_apply_now returns false.
    if (is_audio_control_event(event.value) || !try_apply_now(event)) events.push_back(std::move(event));
}

void audio_generator_t::post_event(uint64_t value) {
    const uint64_t t = clock.now();
    last_post_time.store(t, std::memory_order_relaxed);
    post(audio_event_t{t, value, {}});
}

void audio_generator_t::post_event_data(uint64_t value, const void* bytes, uint32_t length, uint64_t time_limit) {
    const uint64_t t = clock.now();
    last_post_time.store(t, std::memory_order_relaxed);
    const auto* first = static_cast<const uint8_t*>(bytes);
    // A time_limit below the current time back-dates the block, so the drain treats it as already
    // due.
    post(audio_event_t{t < time_limit ? t : time_limit, value, std::vector<uint8_t>(first, first + length)});
}

void audio_generator_t::post_event_guest_data(uint64_t value, i386::i386_t& cpu, uint32_t address,
                                              uint32_t length, uint64_t time_limit) {
    const uint64_t t = clock.now();
    last_post_time.store(t, std::memory_order_relaxed);
    std::vector<uint8_t> data(length);
    // A zero length skips the guest read and posts an empty block.
    if (length) cpu.read_linear(data.data(), address, length);
    post(audio_event_t{t < time_limit ? t : time_limit, value, std::move(data)});
}

void audio_generator_t::post_event_from_queue(uint64_t value, std::deque<uint8_t>& queue) {
    const uint64_t t = clock.now();
    last_post_time.store(t, std::memory_order_relaxed);
    std::vector<uint8_t> data(queue.begin(), queue.end());
    queue.clear();
    post(audio_event_t{t, value, std::move(data)});
}

uint64_t audio_generator_t::drain(uint64_t run_start) {
    std::lock_guard guard(lock);
    while (!events.empty()) {
        audio_event_t& event = events.front();
        // The drain stops at the first event later than run_start, even with earlier ones behind
        // it, and returns that event's time.
        if (event.time > run_start) return event.time;
        if (is_audio_control_event(event.value)) {
            // Control kinds other than gain are popped without effect.
            if ((event.value & 15) == audio_control_gain)
                gain = std::bit_cast<float>(uint32_t(event.value >> 8));
        } else {
            apply_event(event.value, event.data);
        }
        // Popped only after apply_event, which may move the data out of this element.
        events.pop_front();
    }
    return no_event;
}

size_t audio_generator_t::queued_events() {
    std::lock_guard guard(lock);
    return events.size();
}
