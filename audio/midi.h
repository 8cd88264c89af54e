// MIDI music: the generator that turns a stream of MIDI bytes into time-stamped
// events and plays them through exactly one backend (the MT-32 emulation
// library, a SoundFont synthesiser, a host MIDI port or the OPL General MIDI
// synthesiser), chosen from the game's setting with a fixed fallback order.
//
// When MT-32 music has to play on a General MIDI backend, the parser
// translates on the way: program changes go through the MT-32 patch memory
// image and a map of the MT-32's preset timbres to General MIDI programs, and
// the MT-32's own system-exclusive messages are absorbed into that image.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "audio/generator.h"
#include "qel/string.h"

class system_t;

// Translation modes: what kind of music meets what kind of synthesiser.
inline constexpr uint8_t midi_mode_gm = 0;         // General MIDI music, General MIDI synthesiser
inline constexpr uint8_t midi_mode_mt32 = 1;       // MT-32 music on an MT-32 emulation
inline constexpr uint8_t midi_mode_mt32_on_gm = 2; // MT-32 music, General MIDI synthesiser
inline constexpr uint8_t midi_mode_mt32_font = 3;  // MT-32 music, MT-32-style SoundFont

// The event value of a Roland system-exclusive message; its data is the whole
// message, F0h to F7h.
inline constexpr uint64_t midi_roland_sysex_event = 0x41F0;

// A synthesiser the generator plays through. Every operation but the
// constructor runs on the audio thread, except try_apply_now (the posting
// thread, under the generator's lock).
class midi_backend_t {
public:
    midi_backend_t(system_t* system, uint8_t translation_mode, const char* name)
        : system(system), translation_mode(translation_mode), name(name) {}
    midi_backend_t(const midi_backend_t&) = delete;
    midi_backend_t& operator=(const midi_backend_t&) = delete;
    virtual ~midi_backend_t() = default;

    // Adds the backend's output for `frames` frames of 44,100 Hz float stereo.
    virtual void render(float* destination, uint32_t frames, float gain) = 0;
    // One MIDI message: a packed short message (status, data 1 << 8, data 2 <<
    // 16) with empty data, or a system-exclusive message in the data.
    virtual void send(uint32_t message, const std::vector<uint8_t>& data) = 0;
    // A backend without sample timing plays the event at once and returns true.
    virtual bool try_apply_now(audio_event_t&) { return false; }

    system_t* system; // the owning machine; may be null
    uint8_t translation_mode;
    // The configuration name the generator stores in the settings.
    qel::string_t name;
};

// What the generator needs of its machine: the game's setting, the four kinds
// of backend, and the host's reports. Each create_* throws
// qel::string_exception_t when that backend cannot be used.
class midi_host_t {
public:
    virtual ~midi_host_t() = default;
    // "mt32config" (MT-32 music) or "gmidiconfig" of the game; empty when unset.
    virtual qel::string_t midi_setting(bool mt32) = 0;
    virtual void store_midi_setting(bool mt32, const qel::string_t& value) = 0;
    virtual std::unique_ptr<midi_backend_t> create_mt32emu_backend() = 0;
    virtual std::unique_ptr<midi_backend_t> create_soundfont_backend(bool mt32) = 0;
    virtual std::unique_ptr<midi_backend_t> create_port_backend(bool mt32, const qel::string_t& port) = 0;
    virtual std::unique_ptr<midi_backend_t> create_opl_backend(bool mt32) = 0;
    virtual void warning(const qel::string_t& text) = 0;
    // Never returns.
    [[noreturn]] virtual void fatal(const qel::string_t& text) = 0;
};

// Bytes on their way to the parser, owned by each feeder.
struct midi_stream_t {
    std::deque<uint8_t> bytes;
    uint8_t running_status = 0;
    // Inside a system-exclusive message that nothing plays: its bytes are
    // dropped up to the closing F7h (or the next status byte).
    bool skipping_sysex = false;
};

class midi_generator_t final : public audio_generator_t {
public:
    // A Roland system-exclusive message longer than this is dropped: no MT-32
    // message comes near it, and a feeder that never sends F7h must not make
    // the stream grow without end.
    static constexpr size_t max_sysex_length = 4096;

    // Chooses the backend (see midi.cpp), stores the choice in the game's
    // setting and joins the mixer. When no backend can be built, the host's
    // fatal report ends the construction.
    midi_generator_t(audio_mixer_t& mixer, midi_host_t& host, bool mt32);
    ~midi_generator_t() override;

    void render(float* destination, uint32_t frames, float gain) override;
    void apply_event(uint64_t value, std::vector<uint8_t>& data) override;
    bool try_apply_now(audio_event_t& event) override;

    // Takes at most one complete message from the front of the stream and
    // posts it (or absorbs it); an incomplete message stays for a later call.
    // True when a message was taken. Emulation thread.
    bool parse_midi_stream(midi_stream_t& stream);
    // All notes off and all sound off on every channel (32 events).
    void all_notes_off();

    // The General MIDI program that stands in for each MT-32 preset timbre.
    static const std::array<uint8_t, 128> mt32_to_gm;

    std::unique_ptr<midi_backend_t> backend;
    log_type_t* log;
    uint8_t mt32_mode;
    // In modes 2 and 3, note-ons on a channel whose gate is 0 are dropped.
    std::array<uint8_t, 16> note_gates{};
    // The MT-32's patch memory: 128 entries of 8 bytes.
    std::array<uint8_t, 1024> patches{};

private:
    void choose_backend(midi_host_t& host);
    void program_change(uint8_t status, uint8_t program);
    void absorb_mt32_sysex(const std::deque<uint8_t>& message);
};
