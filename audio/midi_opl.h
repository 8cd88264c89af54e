// The General MIDI synthesiser that needs nothing outside the program: two
// emulated OPL2 chips give 18 two-operator voices, played from a fixed bank of
// 256 instruments (128 programs, then one instrument per key of the rhythm
// channel). Register writes go straight to the chips when the generator
// applies each MIDI message on the audio thread.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "audio/fm.h"
#include "audio/midi.h"

// One chip of the synthesiser, rendered by the backend (not by the mixer).
struct opl_midi_chip_t {
    static constexpr uint8_t no_instrument = 0x80;

    opl_midi_chip_t(audio_mixer_t& mixer, int number);
    void write(uint8_t reg, uint8_t value);

    std::string label; // "MIDI OPL 0" or "MIDI OPL 1"
    opl2_generator_t generator;
    // The instrument whose registers each channel holds.
    std::array<uint8_t, 9> loaded;
    std::vector<uint8_t> no_data;
    // The last value written to each register (for diagnostics and tests).
    std::array<uint8_t, 256> registers{};
};

class midi_opl_backend_t final : public midi_backend_t {
public:
    static constexpr int voice_count = 18;
    // 11 register bytes per instrument: modulator 20h, 40h, 60h, 80h, E0h,
    // carrier 20h, 40h, 60h, 80h, E0h, then C0h (feedback and connection).
    using instrument_t = std::array<uint8_t, 11>;
    static const std::array<instrument_t, 256> bank;

    struct voice_t {
        uint8_t chip = 0;
        uint8_t channel = 0;   // OPL channel 0-8
        uint8_t modulator = 0; // operator register offset
        uint8_t carrier = 0;
        uint8_t midi_channel = 0xFF; // FFh: never used
        uint8_t key = 0;
        uint8_t velocity = 0;
        uint8_t sustained = 0; // pedal state; kept, not acted on
        uint8_t sostenuto = 0;
        uint8_t spare = 0;
        uint8_t a0 = 0; // F-number bits 0-7
        uint8_t b0 = 0; // block << 2 | F-number bits 8-9, key-on bit clear
    };

    struct channel_t {
        uint8_t program = 0;
        uint8_t volume = 127;
        uint8_t expression = 127;
        uint16_t bend = 8192;
    };

    midi_opl_backend_t(system_t* system, audio_mixer_t& mixer, bool mt32);

    void render(float* destination, uint32_t frames, float gain) override;
    void send(uint32_t message, const std::vector<uint8_t>& data) override;

    // The attenuation in 0.75 dB register steps (0-63) for a voice's volume,
    // expression and velocity.
    static int attenuation(uint8_t volume, uint8_t expression, uint8_t velocity);

    std::array<std::unique_ptr<opl_midi_chip_t>, 2> chips;
    std::array<voice_t, voice_count> voices;
    std::deque<uint8_t> free_voices;   // indices into voices
    std::deque<uint8_t> active_voices; // sounding, oldest first
    std::array<channel_t, 16> channels;
    uint16_t bend_range = 256;  // 1/128 semitone
    uint8_t parameter_kind = 0; // 0: a registered parameter is selected
    uint16_t registered_parameter = 0;
    uint16_t non_registered_parameter = 0;

private:
    void note_on(uint8_t channel, uint8_t key, uint8_t velocity);
    void note_off(uint8_t channel, uint8_t key);
    void control_change(uint8_t channel, uint8_t controller, uint8_t value);
    void all_voices_off(bool silence);
    void key_off(voice_t& voice);
    void update_level(voice_t& voice);
    void update_frequency(voice_t& voice);
    void update_all_levels();
    opl_midi_chip_t& chip_of(const voice_t& voice) { return *chips[voice.chip]; }
};
