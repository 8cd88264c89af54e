// The host's sound output: one SDL playback device (44,100 frames a second,
// 32-bit float, stereo, 1,024-frame buffers, no format changes accepted)
// whose callback, on SDL's audio thread, lets a source render each buffer,
// or, while the source is paused, stopping or absent, holds the output at
// the last sample pair so that pausing does not click.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

namespace host {

// What the callback drains: a machine's mixer once a machine runs.
class audio_source_t {
public:
    virtual ~audio_source_t() = default;
    // Audio thread: whether the source renders now (a machine: it is running).
    virtual bool ready() = 0;
    // Audio thread: `frames` interleaved stereo float frames into `out`.
    virtual void render(float* out, uint32_t frames) = 0;
};

// Renders silence; a stand-in until a machine's mixer is attached.
class silent_source_t final : public audio_source_t {
public:
    bool ready() override { return true; }
    void render(float* out, uint32_t frames) override;
};

class audio_output_t {
public:
    static constexpr int frequency = 44100;
    static constexpr int channels = 2;
    static constexpr int buffer_frames = 1024;

    audio_output_t() = default;
    ~audio_output_t() { close(); }
    audio_output_t(const audio_output_t&) = delete;
    audio_output_t& operator=(const audio_output_t&) = delete;

    // UI thread. Opens the default playback device and starts it. When the
    // device offers another frequency, channel count or format, says so on
    // standard error. When no device opens (no sound card, no audio
    // subsystem) a silent drain takes its place: a thread that renders the
    // source at the device's pace and throws the sound away, so the
    // generators' event queues are consumed as if it played. False then.
    bool open();
    // Stops the device or the drain; returns once no callback runs.
    void close();
    bool is_open() const { return device != 0; }
    bool is_draining() const { return drain_thread.joinable(); }

    // The thread that opens and closes the device. Null holds the output.
    // Returns once the callback no longer uses the previous source, so the
    // caller may destroy it.
    void set_source(audio_source_t* source);
    // The thread that opens and closes the device: while paused the output
    // holds the last sample pair. A pause returns once no callback renders
    // from the source any more.
    void set_paused(bool paused);

    // The callback's work: `bytes` of output (whole frames only are filled).
    void fill(float* out, size_t bytes);
    static void callback(void* self, uint8_t* stream, int length);

private:
    // Returns once a callback running now has finished.
    void wait_for_callback();
    // The drain thread: one buffer at a time on the steady clock, never
    // more than a few buffers behind.
    void drain();

    // Held around each of the drain's fills, as SDL holds the device lock
    // around each callback.
    std::mutex drain_mutex;
    std::condition_variable drain_wake;
    bool drain_stop = false; // under drain_mutex
    std::thread drain_thread;

    std::atomic<audio_source_t*> source_{nullptr};
    std::atomic<bool> paused_{false};
    // Audio (or drain) thread only, once the device runs.
    float last_left = 0.0f, last_right = 0.0f;
    uint32_t device = 0;
};

} // namespace host
