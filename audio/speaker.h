// The PC speaker: a square wave from timer channel 2 gated by port 61h.
#pragma once

#include <cstdint>

#include "audio/generator.h"

// Speaker events: bits 0-15 the divisor (0 = the output stays high), bit 16 the
// speaker data bit (enabled).
constexpr uint64_t speaker_event(uint32_t divisor, bool enabled) {
    return (divisor & 0xFFFF) | (enabled ? 1ull << 16 : 0);
}

class speaker_generator_t final : public audio_generator_t {
public:
    static constexpr uint64_t timer_clock = 1193181; // the 8254's input, Hz

    explicit speaker_generator_t(audio_mixer_t& mixer);
    ~speaker_generator_t() override;

    void render(float* destination, uint32_t frames, float gain) override;
    void apply_event(uint64_t value, std::vector<uint8_t>& data) override;

private:
    // The square wave is phase bit 30, so one period is 2^31 of phase.
    uint32_t step = 0;
    uint32_t phase = 0;
    bool enabled = false;
    // The tone is too high for a 32-bit step (divisors below 14, above 91 kHz):
    // the cone cannot follow it, so it sits at the wave's mean level.
    bool ultrasonic = false;
};

// The speaker device. The timer's channel 2 handler and the port 61h handler
// keep their words here and call the two setters, which post the event.
class speaker_t {
public:
    explicit speaker_t(audio_mixer_t& mixer);

    // Timer channel 2's divisor as programmed (0 stands for 65,536).
    void set_divisor(uint32_t divisor);
    // Port 61h bits 0-1: timer 2 gate and speaker data.
    void set_port_bits(uint8_t bits);

    speaker_generator_t generator;
    log_type_t* log;
    uint32_t divisor = 65536;
    uint32_t port_bits = 0;

private:
    void post();
};
