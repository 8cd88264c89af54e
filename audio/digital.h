// The PCM stream generator: plays whole blocks of samples that a device hands
// over (Sound Blaster DMA, DirectSound and waveOut buffers, prepared sounds).
// Each block carries its own rate and format; output is nearest-sample stepping
// to 44,100 Hz, the last sample is held across gaps, and playing waits for a
// small reserve so that a stream fed just in time does not stutter.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "audio/generator.h"

// Event kinds (low 8 bits of the value).
enum digital_event_kind_t : uint8_t {
    digital_event_block = 0, // bits 8-15 format, bits 16-47 rate in Hz; data = samples
    digital_event_pause = 1,
    digital_event_resume = 2,
    digital_event_resume_trim = 3,  // resume, keep only the next 2,756 output frames
    digital_event_force_start = 4,  // start below the reserve (cleared by the next block)
    digital_event_stop = 5,         // pause and discard every block
    digital_event_channel_gain = 6, // bits 16-39 right, 40-63 left, 8.16 fixed point
    digital_event_trim_tail = 7,    // bits 16-47: bytes to remove from the back
};

// Format byte of a block.
enum digital_format_t : uint8_t {
    digital_format_stereo = 1,
    digital_format_16bit = 2, // little-endian words
    digital_format_signed = 4,
};

constexpr uint64_t digital_block_event(uint8_t format, uint32_t rate) {
    return digital_event_block | uint64_t(format) << 8 | uint64_t(rate) << 16;
}
constexpr uint64_t digital_channel_gain_event(uint32_t left_8_16, uint32_t right_8_16) {
    return digital_event_channel_gain | uint64_t(right_8_16 & 0xFFFFFF) << 16 |
           uint64_t(left_8_16 & 0xFFFFFF) << 40;
}
constexpr uint64_t digital_trim_tail_event(uint32_t bytes) {
    return digital_event_trim_tail | uint64_t(bytes) << 16;
}

class digital_generator_t final : public audio_generator_t {
public:
    // Output frames that must be queued (more than this) before playing starts.
    static constexpr uint32_t reserve_frames = 2205;     // 50 ms
    static constexpr uint32_t resume_trim_frames = 2756; // 62.5 ms

    struct block_t {
        uint32_t rate = 0;
        uint8_t format = 0;
        std::vector<uint8_t> data;

        uint32_t frame_bytes() const {
            return 1u << ((format & digital_format_stereo ? 1 : 0) + (format & digital_format_16bit ? 1 : 0));
        }
        uint32_t frames() const { return uint32_t(data.size() / frame_bytes()); }
    };

    explicit digital_generator_t(audio_mixer_t& mixer);
    ~digital_generator_t() override;

    void render(float* destination, uint32_t frames, float gain) override;
    void apply_event(uint64_t value, std::vector<uint8_t>& data) override;

    // Output frames still queued: each block's unplayed frames x 44,100 / its
    // rate, summed in 32 bits. Audio thread (tests).
    uint32_t queued_output_frames() const;
    uint32_t queued_source_frames() const;
    const std::deque<block_t>& queued_blocks() const { return blocks; }

private:
    uint32_t played_frames() const { return uint32_t(position >> 24); }
    void trim_to(uint32_t budget);
    void trim_tail(uint32_t bytes);
    void print_blocks(const char* prefix, uint32_t bytes);
    void update_name();

    std::deque<block_t> blocks;
    log_type_t* log;
    uint64_t position = 0; // 8.24 fixed point: source frames played of the front block
    bool paused = false;
    bool force_start = false;
    bool started = false; // the previous render was served entirely from data
    float left_gain = 1.0f, right_gain = 1.0f;
    int16_t last_left = 0, last_right = 0;
};
