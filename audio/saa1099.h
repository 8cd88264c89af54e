// The Creative Music System card: two Philips SAA1099 chips, each with six
// square-wave channels, two noise generators and two envelope generators.
#pragma once

#include <array>
#include <cstdint>

#include "audio/generator.h"

namespace i386 {
class i386_t;
struct io_handler_t;
} // namespace i386

// SAA1099 events: bits 0-7 the register, bits 8-15 the data.
constexpr uint64_t saa1099_event(uint8_t reg, uint8_t data) {
    return uint64_t(reg) | uint64_t(data) << 8;
}

class saa1099_generator_t final : public audio_generator_t {
public:
    static constexpr uint64_t chip_clock = 3579545;

    // Envelope shapes (control bits 1-3), 32 steps each.
    static const std::array<std::array<uint8_t, 32>, 8> envelope_shapes;

    explicit saa1099_generator_t(audio_mixer_t& mixer);
    ~saa1099_generator_t() override;

    void render(float* destination, uint32_t frames, float gain) override;
    void apply_event(uint64_t value, std::vector<uint8_t>& data) override;

private:
    struct channel_t {
        int16_t left = 0, right = 0; // amplitude, 0-15 x 256
        uint8_t octave = 0;
        uint8_t frequency = 0;
        bool frequency_enable = false;
        bool noise_enable = false;
        uint32_t step = 0; // tone = phase bit 23
        uint32_t phase = 0;
    };
    struct noise_t {
        uint8_t mode = 0;
        uint32_t step = 0;
        uint32_t phase = 0;
        uint32_t shift = 0xFFFFF;
    };
    struct envelope_t {
        uint8_t control = 0;
        uint8_t level = 0xFF; // bit 7 set: the shape table decides
        uint32_t counter = 0; // periods of channel 1 (4), 8.24
    };

    void update_step(int channel);
    void update_noise_step(int noise);
    // The envelope's multiplier in sixteenths.
    uint32_t envelope_factor(envelope_t& envelope);

    bool enabled = false;
    std::array<channel_t, 6> channels;
    std::array<noise_t, 2> noises;
    std::array<envelope_t, 2> envelopes;
};

// The CMS card at ports 220h-22Fh: a data and an address port per chip, plus
// latches that games use to detect the card.
class cms_t {
public:
    static constexpr uint32_t base_port = 0x220;

    explicit cms_t(audio_mixer_t& mixer);

    // Port accesses (the port's low 4 bits select the register).
    uint8_t read8(uint32_t port);
    void write8(uint32_t port, uint8_t value);

    // Claims a handler record of the CPU and maps ports 220h-22Fh to it. Wider
    // accesses act as byte accesses to successive ports; wide reads repeat the
    // byte.
    void install(i386::i386_t& cpu);

    log_type_t* log;
    std::array<uint8_t, 16> latches{}; // the last byte written to each port
    saa1099_generator_t chips[2];
};
