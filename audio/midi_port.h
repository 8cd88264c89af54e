// MIDI music played by a synthesiser outside the program: a MIDI output port
// of the host (a software synthesiser such as FluidSynth or TiMidity, an MT-32
// emulator running as a port, or real hardware). The backend produces no
// sound itself; it sends the game's messages to the port and turns the
// mixer's gain into channel volume.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "audio/midi.h"

// The host's MIDI output service (RtMidi on the desktop; tests record).
class midi_port_driver_t {
public:
    virtual ~midi_port_driver_t() = default;
    virtual unsigned port_count() = 0;
    // False when the port's name cannot be read.
    virtual bool port_name(unsigned index, qel::string_t& name) = 0;
    // False when the port cannot be opened.
    virtual bool open(unsigned index) = 0;
    virtual void send(const uint8_t* bytes, size_t length) = 0;
};

// Kinds of port the backend recognises by name.
inline constexpr int midi_port_other = 0;
inline constexpr int midi_port_gm_synth = 1;   // a General MIDI software synthesiser
inline constexpr int midi_port_mt32_synth = 2; // an MT-32 emulator
int midi_port_kind(const qel::string_t& name);

// The wanted name of a setting without its mode suffix; `mt32_mode` is set
// when the suffix asked for the port's MT-32 mode (MT-32 music only).
qel::string_t clean_midi_port_name(const qel::string_t& wanted, bool mt32, bool& mt32_mode);

class midi_osi_backend_t final : public midi_backend_t {
public:
    // Opens the port named `wanted` (a setting as the backend's name writes
    // it), else one of the recognised kinds; throws qel::string_exception_t
    // "Unable to open the MIDI driver" when none opens. A null driver (the
    // host's MIDI service is missing) fails the same way.
    midi_osi_backend_t(system_t* system, std::unique_ptr<midi_port_driver_t> driver, bool mt32,
                       const qel::string_t& wanted);
    // Silences the port first.
    ~midi_osi_backend_t() override;

    void render(float* destination, uint32_t frames, float gain) override;
    void send(uint32_t message, const std::vector<uint8_t>& data) override;
    bool try_apply_now(audio_event_t& event) override;
    // All notes off and all sound off on every channel (the game paused).
    void silence();

private:
    void send_locked(uint32_t message, const std::vector<uint8_t>& data);
    void silence_locked();

    // The emulation thread sends, the audio thread renders (gain changes
    // become channel volumes) and the UI thread silences on pause; the port
    // and the volume state are reached under this lock only.
    std::mutex lock;
    float cached_gain = -1.0f;
    float volume_factor = 1.0f;
    std::array<uint8_t, 16> channel_volumes;
    std::unique_ptr<midi_port_driver_t> port;
};
