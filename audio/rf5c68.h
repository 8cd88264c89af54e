// The FM Towns' RF5C68 wave-memory PCM chip. Programs reach it through the
// machine's sound BIOS, emulated at high level, which posts whole samples with
// pitch, loop, volume and pan; the generator plays them on eight channels. The
// chip's own ports are not emulated: accesses are traced and ignored.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "audio/generator.h"

// Event kinds (bits 0-3); the channel is bits 4-6.
enum rf5c68_event_kind_t : uint8_t {
    rf5c68_event_play = 1, // bits 8-23 pitch, 24-39 loop start, 40-55 loop length; data = sample
    rf5c68_event_stop = 2,
    rf5c68_event_volume = 3, // bits 8-15
    rf5c68_event_pan = 4,    // bits 8-15: low nibble left, high nibble right
};

constexpr uint64_t rf5c68_play_event(uint32_t channel, uint16_t pitch, uint16_t loop_start,
                                     uint16_t loop_length) {
    return rf5c68_event_play | uint64_t(channel & 7) << 4 | uint64_t(pitch) << 8 |
           uint64_t(loop_start) << 24 | uint64_t(loop_length) << 40;
}
constexpr uint64_t rf5c68_event(rf5c68_event_kind_t kind, uint32_t channel, uint8_t argument = 0) {
    return kind | uint64_t(channel & 7) << 4 | uint64_t(argument) << 8;
}

class rf5c68_generator_t final : public audio_generator_t {
public:
    // Pitch 800h plays at the chip's base rate of 20,833 Hz; 666,656 = 20,833 x 32.
    static constexpr uint64_t pitch_scale = 666656;
    static constexpr uint8_t loop_marker = 0xFF;

    struct channel_t {
        bool playing = false;
        uint8_t pan = 0xFF;
        uint8_t volume = 0xFF;
        uint32_t position = 0;
        uint32_t fraction = 0; // 16-bit fraction of the position
        uint32_t step = 0;     // 16.16 samples per output frame
        uint32_t loop_start = 0;
        std::vector<uint8_t> samples; // sign-magnitude; FFh marks the loop end
    };

    explicit rf5c68_generator_t(audio_mixer_t& mixer);
    ~rf5c68_generator_t() override;

    void render(float* destination, uint32_t frames, float gain) override;
    void apply_event(uint64_t value, std::vector<uint8_t>& data) override;

    // Channel state (audio thread; tests).
    const channel_t& channel(int c) const { return channels[c]; }
    // Whether channel c plays, as the audio thread last left it (any thread).
    bool channel_playing(int c) const { return (playing_mask.load(std::memory_order_acquire) >> (c & 7)) & 1; }

private:
    void set_playing(int c, bool playing);

    std::array<channel_t, 8> channels;
    // One bit per channel: the playing flags published for other threads.
    std::atomic<uint8_t> playing_mask{0};
};

// The chip's ports. The machine binds them to these members; every access is
// traced on the "rf5c68" channel at level 2 and otherwise ignored.
class rf5c68_t {
public:
    explicit rf5c68_t(audio_mixer_t& mixer);

    uint8_t read8(uint32_t port);
    uint16_t read16(uint32_t port);
    uint32_t read32(uint32_t port);
    void write8(uint32_t port, uint8_t value);
    void write16(uint32_t port, uint16_t value);
    void write32(uint32_t port, uint32_t value);

    // The level at which port accesses are traced.
    static constexpr uint8_t trace_level = 2;

    log_type_t* log;
    std::array<uint8_t, 16> latches{}; // the last byte written at port AND 0Fh
    rf5c68_generator_t generator;

private:
    void trace(const char* format, uint32_t port);
};
