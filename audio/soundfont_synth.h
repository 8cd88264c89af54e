// The SoundFont synthesiser as the MIDI backend sees it: 16 MIDI channels
// with their controllers, programs and sounding notes, one MIDI channel
// message at a time in, stereo frames at 22,050 Hz out.
//
// A note sounds up to 16 voices, one per zone of its preset that matches its
// key and velocity. Note objects and their voices are reused: a note leaves
// its channel when it is released and silent (or killed) and waits on a free
// stack for the next note-on. The number of notes and of voices sounding at
// once is bounded: a repeated key ends the notes it still holds, and past the
// limits the oldest fading note (failing that the oldest note) is cut, so no
// stream of MIDI messages can make the audio thread's work or memory grow
// without end.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/soundfont.h"
#include "audio/soundfont_generators.h"
#include "audio/soundfont_voice.h"

namespace qel::soundfont {

class synth_t;

struct note_t {
    // Flag bits.
    static constexpr uint8_t flag_active = 0x01;          // not yet released
    static constexpr uint8_t flag_released_held = 0x02;   // released while a pedal holds it
    static constexpr uint8_t flag_sustained = 0x04;       // held by the sustain pedal
    static constexpr uint8_t flag_sostenuto = 0x08;       // held by the sostenuto pedal
    static constexpr uint8_t flag_pedals = flag_sustained | flag_sostenuto;

    synth_t* synth = nullptr;
    uint8_t flags = 0;
    uint8_t key = 0, velocity = 0;
    const soundfont_t* font = nullptr;
    const header_t* preset = nullptr;
    uint32_t voice_count = 0;
    // Created when first needed and kept for the object's later notes.
    std::unique_ptr<voice_t> voices[soundfont_t::max_zone_matches];
    // When the note started (a count of note-ons): the oldest is cut first.
    uint64_t serial = 0;

    // Starts a voice for every zone of the preset that matches the key and
    // velocity; returns the last non-zero exclusive class among them.
    int start(const soundfont_t& font, const controller_snapshot_t& controllers);
    // The note-off: a note a pedal holds is only marked; otherwise every
    // voice enters its release.
    void release();
    // Releases the voices whatever the pedals say.
    void release_now();
    // Releases the voices of exclusive class `exclusive_class`; the flags stay.
    void release_class(int exclusive_class);
    // Whether any voice is still sounding.
    bool sounding() const;
};

struct channel_t {
    synth_t* synth = nullptr;
    bool fixed_bank = false; // the rhythm channel: program changes are ignored
    uint8_t program = 1;
    uint16_t bank = 0;           // required on a fixed-bank channel
    uint8_t parameter_kind = 0;  // 99 non-registered, 101 registered
    uint16_t parameter_number = 0; // the SoundFont generator being selected
    // The layout of the voices' snapshots: 0..127 general controllers,
    // 128..255 MIDI controllers.
    controller_snapshot_t controllers{};
    // In the order they started.
    std::vector<note_t*> notes;

    static constexpr uint8_t parameter_nrpn = 99;
    static constexpr uint8_t parameter_rpn = 101;

    // The power-on state of channel `index` (0..15).
    void reset(synth_t* owner, int index);
    void control_change(int controller, int value);
    // Copies the channel's controllers into every voice and re-evaluates the
    // voices' modulators.
    void refresh();
    // Silences every note at once.
    void kill_all();
    // Releases every note; pedals are honoured.
    void release_all();
    // The registered parameter number selected by controllers 101 and 100.
    int registered_parameter() const { return controllers[128 + 101] << 7 | controllers[128 + 100]; }
};

class synth_t {
public:
    static constexpr int channel_count = 16;
    // At most this many voices sound, and this many notes are kept, at once:
    // a new note past either limit cuts an older one.
    static constexpr uint32_t max_voices = 256;
    static constexpr uint32_t max_notes = 256;

    // `font` is owned by the caller and outlives the synthesiser; null plays
    // nothing.
    explicit synth_t(const soundfont_t* font);
    synth_t(const synth_t&) = delete;
    synth_t& operator=(const synth_t&) = delete;
    ~synth_t();

    // One MIDI channel message; data bytes arrive with bit 7 clear. System
    // messages (F0h and above) and stray data bytes are ignored.
    void message(uint8_t status, uint8_t data1, uint8_t data2);
    void note_on(int channel, int key, int velocity);
    void note_off(int channel, int key);
    // Overwrites `frames` interleaved stereo frames with the mix of all voices.
    void render(float rate, uint32_t frames, float* out);

    // Voices of the notes on the channels (sounding or not yet recycled).
    uint32_t voices_in_use() const { return allocated_voices; }
    uint32_t notes_in_use() const { return listed_notes; }

    float master_gain = 0.6f;
    const soundfont_t* font;
    std::array<channel_t, channel_count> channels;
    // Every note object ever made; only destroyed with the synthesiser.
    std::vector<std::unique_ptr<note_t>> notes;
    // Notes not in use, taken from and returned to the back.
    std::vector<note_t*> free_notes;

private:
    friend struct channel_t;
    const header_t* find_preset(const channel_t& channel) const;
    // Takes the note out of its channel's list and onto the free stack.
    void recycle(channel_t& channel, size_t index);
    // Cuts older notes until the limits hold again; `keep` is never cut.
    void enforce_limits(const note_t* keep);

    uint64_t next_serial = 0;
    uint32_t allocated_voices = 0; // voice counts of the listed notes
    uint32_t listed_notes = 0;
};

} // namespace qel::soundfont
