// The Tandy/PCjr sound chip (SN76496): three square-wave tones and a noise
// channel. Every byte written to ports C0h-C7h is one event; the machine binds
// those ports to post_event (reads return the CPU's default all ones).
#pragma once

#include <array>
#include <cstdint>

#include "audio/generator.h"

class tandy_generator_t final : public audio_generator_t {
public:
    static constexpr uint64_t chip_clock = 111860; // 3,579,545 Hz / 32

    // 8191 x 10^(-i/10) rounded, i = 0..14; 15 is silence.
    static constexpr std::array<int16_t, 16> attenuation = {8191, 6506, 5168, 4105, 3261, 2590, 2057, 1634,
                                                            1298, 1031, 819,  651,  517,  411,  326,  0};

    explicit tandy_generator_t(audio_mixer_t& mixer);
    ~tandy_generator_t() override;

    void render(float* destination, uint32_t frames, float gain) override;
    void apply_event(uint64_t value, std::vector<uint8_t>& data) override;

    // One byte written to any of the chip's ports.
    void write(uint8_t byte) { post_event(byte); }

private:
    struct channel_t {
        int16_t volume = 0;
        uint16_t divisor = 0; // 10 bits
        uint32_t step = 0;    // tone = phase bit 27
        uint32_t phase = 0;
    };

    static uint32_t tone_step(uint32_t divisor);
    uint32_t noise_step() const;

    uint8_t latched = 0;
    uint8_t noise_control = 0;
    uint16_t noise_shift = 0x4000;
    std::array<channel_t, 4> channels; // three tones, then noise
};
