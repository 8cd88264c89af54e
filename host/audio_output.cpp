#include "host/audio_output.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace host {

void silent_source_t::render(float* out, uint32_t frames) {
    std::fill(out, out + size_t(frames) * audio_output_t::channels, 0.0f);
}

bool audio_output_t::open() {
    close();
    SDL_AudioSpec desired{}, obtained{};
    desired.freq = frequency;
    desired.format = AUDIO_F32;
    desired.channels = channels;
    desired.samples = buffer_frames;
    desired.callback = &audio_output_t::callback;
    desired.userdata = this;
    device = SDL_OpenAudioDevice(nullptr, 0, &desired, &obtained, 0);
    if (device == 0) {
        std::fprintf(stderr, "Could not open the audio device: %s\n", SDL_GetError());
        {
            std::lock_guard lock(drain_mutex);
            drain_stop = false;
        }
        drain_thread = std::thread([this] { drain(); });
        return false;
    }
    // No changes were allowed, so SDL converts; these only report a device
    // that still answered otherwise.
    if (obtained.freq != desired.freq) std::fprintf(stderr, "Output frequency we got is %d\n", obtained.freq);
    if (obtained.channels != desired.channels)
        std::fprintf(stderr, "Output channels we got is %d\n", obtained.channels);
    if (obtained.format != desired.format) std::fprintf(stderr, "Output format we got is %d\n", obtained.format);
    SDL_PauseAudioDevice(device, 0);
    return true;
}

void audio_output_t::close() {
    if (drain_thread.joinable()) {
        {
            std::lock_guard lock(drain_mutex);
            drain_stop = true;
        }
        drain_wake.notify_all();
        drain_thread.join();
    }
    if (device == 0) return;
    SDL_PauseAudioDevice(device, 1);
    SDL_CloseAudioDevice(device);
    device = 0;
}

void audio_output_t::set_source(audio_source_t* source) {
    source_.store(source, std::memory_order_release);
    wait_for_callback();
}

void audio_output_t::set_paused(bool paused) {
    paused_.store(paused, std::memory_order_release);
    if (paused) wait_for_callback();
}

void audio_output_t::wait_for_callback() {
    // SDL holds the device lock around each callback: once it is ours, no
    // callback still works with what was there before.
    if (device != 0) {
        SDL_LockAudioDevice(device);
        SDL_UnlockAudioDevice(device);
    }
    // The drain holds its mutex around each fill in the same way.
    std::lock_guard lock(drain_mutex);
}

void audio_output_t::drain() {
    using clock = std::chrono::steady_clock;
    const auto buffer_time = std::chrono::nanoseconds(int64_t(buffer_frames) * 1'000'000'000 / frequency);
    // A drain that fell this far behind (a stalled host) forgets the rest
    // rather than render a burst.
    constexpr int max_behind = 4;
    std::vector<float> scratch(size_t(buffer_frames) * channels);
    auto due = clock::now();
    std::unique_lock lock(drain_mutex);
    while (!drain_stop) {
        if (drain_wake.wait_until(lock, due, [this] { return drain_stop; })) break;
        fill(scratch.data(), scratch.size() * sizeof(float));
        due += buffer_time;
        const auto now = clock::now();
        if (now - due > buffer_time * max_behind) due = now;
    }
}

void audio_output_t::fill(float* out, size_t bytes) {
    uint32_t frames = uint32_t(bytes / (channels * sizeof(float)));
    // Nothing asked for: there is no last pair in the buffer to keep.
    if (frames == 0) return;
    audio_source_t* source = source_.load(std::memory_order_acquire);
    if (!paused_.load(std::memory_order_acquire) && source != nullptr && source->ready()) {
        source->render(out, frames);
        last_left = out[2 * size_t(frames) - 2];
        last_right = out[2 * size_t(frames) - 1];
        return;
    }
    for (uint32_t i = 0; i < frames; ++i) {
        out[2 * size_t(i)] = last_left;
        out[2 * size_t(i) + 1] = last_right;
    }
}

void audio_output_t::callback(void* self, uint8_t* stream, int length) {
    if (length <= 0) return;
    static_cast<audio_output_t*>(self)->fill(reinterpret_cast<float*>(stream), size_t(length));
}

} // namespace host
