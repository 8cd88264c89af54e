// The one wave-output device of winmm.dll (device 0, also WAVE_MAPPER).
//
// Each open gives a waveout_t with its own PCM generator in the machine's
// mixer. A written buffer is copied into the generator at once; the device
// does not listen to what the mixer actually played but works out, from the
// buffer's length and the open format, the host tick at which the buffer
// ends. The Windows machine's "audio" timer (every 1/50 second) calls update,
// which marks every buffer whose end has come done and queues its WOM_DONE
// for the process's internal timer thread. Completions thus come at the
// first tick at or after their time.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>

#include "windows/core/handles.h"
#include "windows/core/win_constants/multimedia.h"

class digital_generator_t;

namespace windows {

class windows_process_t;

namespace waveout {

// WAVEHDR field offsets.
inline constexpr uint32_t header_data = 0;
inline constexpr uint32_t header_length = 4;
inline constexpr uint32_t header_flags = 16;

// The largest buffer one waveOutWrite copies: a second of 192 kHz 16-bit
// stereo is 768 KB, so 16 MiB leaves room for any real stream.
inline constexpr uint32_t max_buffer_bytes = 16u << 20;
// The most a process may have written and not yet completed, over all its
// devices: every queued byte is copied on the host, so a program that
// writes faster than it plays (or writes buffers that play for hours) is
// refused before the host's memory runs out. Four of the largest buffers
// is more than any stream keeps ahead.
inline constexpr uint64_t max_queued_bytes = uint64_t(4) * max_buffer_bytes;

// A written buffer that has not completed: the header as the guest passed it
// and the length copied from it at the write.
struct queued_header_t {
    uint32_t header;
    uint32_t length;
};
} // namespace waveout

class waveout_t final : public handle_base_t {
public:
    static constexpr uint8_t type_id = handle_type::waveout;
    static constexpr uint8_t category_id = handle_category::other;

    // The format must already be one the device plays (8 or 16 bits, 1 or
    // 2 channels, a rate of at least 1 Hz): bytes_per_second is never 0.
    waveout_t(handle_table_t* table, windows_process_t* process, uint32_t rate, uint8_t channels,
              uint8_t bits, uint32_t callback_kind, uint32_t callback, uint32_t instance);
    // Takes the generator out of the mixer, its queued audio dropped.
    ~waveout_t() override;

    // "c04h[WaveOut]".
    void describe(qel::string_t& out, uint32_t value) const override;
    // Leaves the process's list of devices.
    void on_close() override;

    // The "audio" timer's work at host tick `now`: completes, in order,
    // every buffer whose end has come, unless the device is paused.
    void update(uint64_t now);
    // The write path: clears WHDR_DONE of the header at `header` (as the
    // guest passed it), queues it and hands `length` bytes of PCM at linear
    // address `data` to the generator. An idle device starts timing now.
    void submit_buffer(uint32_t header, uint32_t data, uint32_t length);
    // Whether the header at linear address `linear` waits in header_queue.
    bool is_queued(uint32_t linear) const;
    // Times the front buffer from `done_time`: adds its length to
    // bytes_started and moves done_time to its end; 0 when none is queued.
    void schedule_next_done();
    // (bits x channels x rate) / 8: 1 to 768,000 for the formats open accepts.
    uint64_t bytes_per_second() const;
    // Bytes of the open format played since the open, at host tick `now`.
    uint32_t played_bytes(uint64_t now) const;
    // Stop, resume (unless paused) and every queued header marked done and
    // moved to done_queue.
    void reset();
    void pause(uint64_t now);
    void restart(uint64_t now);

    windows_process_t* process;
    uint32_t rate;
    uint8_t channels;
    uint8_t bits;
    // Host tick at which the front buffer completes; 0 when none is timed.
    uint64_t done_time = 0;
    // While paused: the ticks that were left of the front buffer (at least
    // 1); 0 while playing.
    uint64_t pause_left = 0;
    // dwBufferLength of every buffer that has reached the front, wrapping.
    uint32_t bytes_started = 0;
    uint32_t callback;
    uint32_t callback_kind;
    uint32_t instance;
    // Headers whose WOM_DONE is still to be delivered, oldest first.
    std::deque<uint32_t> done_queue;
    // Headers written and not completed, in write order.
    std::deque<waveout::queued_header_t> header_queue;
    // The sum of their lengths.
    uint64_t queued_bytes = 0;
    std::unique_ptr<digital_generator_t> generator;
    // An MMTIME type the device does not keep has been reported once.
    bool position_type_logged = false;
};

// The "audio" timer's pass over one process: every open device at `now`.
void update_waveout_devices(windows_process_t& process, uint64_t now);
// The internal timer thread's pass: at most one pending WOM_DONE per device
// of the process; true when it delivered something.
bool deliver_waveout_done(windows_process_t& process);

} // namespace windows
