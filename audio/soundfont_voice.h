// SoundFont voices: one sample of one instrument zone sounding for one note.
//
// A voice computes at start what stays fixed for the note (sample addresses,
// root pitch, filter resonance, the two envelopes and the two LFOs) and then
// renders through one of eight loops, chosen so that the inner loop carries
// only the modulation the voice needs: pitch modulated or fixed, cutoff
// modulated or fixed, 16-bit or 24-bit samples. The loops call no power,
// logarithm or trigonometric function; every conversion is a table lookup
// and the filter's sine and cosine are parabolas.
//
// Levels and signals are 32-bit floats, times are seconds, the sample
// position is a 64-bit float index into the font's whole sample data.
#pragma once

#include <cstdint>

#include "audio/soundfont.h"
#include "audio/soundfont_generators.h"

namespace qel::soundfont {

// A delay-attack-hold-decay-sustain-release envelope. Its level runs from 1
// (full) to 0; for the volume envelope level L is an attenuation of
// (1 - L) x 1000 centibels.
struct envelope_t {
    enum : int32_t { delay = 0, attack, hold, decay, sustain_stage, release_stage, done };

    int32_t state = done;
    float elapsed = 0;          // time spent in the stage
    float duration = 0;         // length of the stage
    float inverse_duration = 0; // 1/duration, 0 when the duration is 0 or less
    float start_level = 0;      // level at the start of the stage
    float change = 0;           // change of level over the stage
    float sustain = 0;          // drop from full level to the sustain level, 0..1
    float attack_time = 0;
    float hold_time = 0;
    float decay_duration = 0; // decay time x sustain drop
    float release_time = 0;

    // Starts the envelope in its delay stage; stages of zero length are
    // passed at once.
    void start(float delay_time, float attack_seconds, float hold_seconds, float decay_time, float sustain_drop,
               float release_seconds);
    // The level now. The attack rises along the convex curve.
    float value() const;
    // Moves on by `seconds`, through as many stages as that covers.
    void advance(float seconds);
    // Enters the release from the level reached.
    void release();
};

// A triangle LFO: after its delay it starts at 0, rises to 1, then swings
// between -1 and 1.
struct lfo_t {
    int32_t state = 0;          // 0 delay, 1 falling half, 2 rising half
    float elapsed = 0;          // time in the segment
    float duration = 0;         // length of the segment
    float inverse_duration = 0; // 1/duration
    float half_period = 0;      // 0.5/frequency
    float start = 0;            // value at the start of the segment
    float change = 0;           // change over the segment

    void init(float delay, float frequency);
    float value() const { return start + change * elapsed * inverse_duration; }
    void advance(float seconds);
};

// The resonant low-pass filter's coefficients: y = b (x + 2 x1 + x2) - a1 y1 - a2 y2.
struct filter_coefficients_t {
    float b = 0, a1 = 0, a2 = 0;
};
// The coefficients for a cutoff in hertz, the time step 1/rate, the passband
// gain 1/sqrt(q) and the damping 0.5/q. The cutoff is limited to 0.45 of the rate.
filter_coefficients_t filter_coefficients(float cutoff_hz, float dt, float gain, float damping);

// The smoothed (cubic B-spline) sample value at a position of the font's
// sample data, scaled to -1..1. Positions and neighbours outside the data
// read as silence, so nothing is ever read outside the sample chunks.
float sample_value_16(const soundfont_t& font, double position);
float sample_value_24(const soundfont_t& font, double position);

struct voice_t;

// A render loop: adds `frames` stereo frames (interleaved, never overwritten)
// scaled by `gain` and returns whether the voice is still active.
using render_loop_t = bool (*)(voice_t& voice, const soundfont_t& font, float rate, int frames, float* out,
                               float gain);

bool render_static_16(voice_t& voice, const soundfont_t& font, float rate, int frames, float* out, float gain);
bool render_pitch_16(voice_t& voice, const soundfont_t& font, float rate, int frames, float* out, float gain);
bool render_filter_16(voice_t& voice, const soundfont_t& font, float rate, int frames, float* out, float gain);
bool render_full_16(voice_t& voice, const soundfont_t& font, float rate, int frames, float* out, float gain);
bool render_static_24(voice_t& voice, const soundfont_t& font, float rate, int frames, float* out, float gain);
bool render_pitch_24(voice_t& voice, const soundfont_t& font, float rate, int frames, float* out, float gain);
bool render_filter_24(voice_t& voice, const soundfont_t& font, float rate, int frames, float* out, float gain);
bool render_full_24(voice_t& voice, const soundfont_t& font, float rate, int frames, float* out, float gain);

struct voice_t {
    bool active = false;       // the voice sounds; cleared when it ends
    bool key_held = false;     // from start until release
    bool sample_24bit = false; // the font has 24-bit sample data ("sm24")
    render_loop_t render = nullptr;
    uint16_t sample_mode = 0; // bit 0 loops, bit 1 ends the loop at release
    float root_scale = 0;     // 1 / frequency of the root key in Hz
    double position = 0;      // index into the sample data, with fraction
    double end = 0;           // index at which the voice ends
    double loop_end = 0;      // index at which the loop wraps
    double loop_length = 0;   // loop start minus loop end (negative)
    controller_snapshot_t controllers{};
    voice_generators_t generators;
    float filter_gain = 0;    // 1/sqrt(q)
    float filter_damping = 0; // 0.5/q
    float x1 = 0, x2 = 0, y1 = 0, y2 = 0; // filter history
    float b = 0, a1 = 0, a2 = 0;          // coefficients of the static-cutoff loops
    lfo_t vibrato_lfo;
    lfo_t modulation_lfo;
    envelope_t volume_envelope;
    envelope_t modulation_envelope;

    // Starts the voice for one zone match of `preset` with the channel's
    // controllers; returns its exclusive class (0..127). `init_tables` must
    // have run.
    int start(const soundfont_t& font, const header_t& preset, const zone_match_t& match,
              const controller_snapshot_t& channel_controllers);
    // Chooses the render loop; call again after re-evaluating the modulators.
    void select_render();
    // Releases both envelopes and clears the key-held flag.
    void release();
};

} // namespace qel::soundfont
