/*
 * Renders one SoundFont voice. At note-on, start turns the voice's resolved generators into sample
 * addresses, loop bounds, a pitch scale, filter settings, two envelopes and two LFOs, and
 * select_render picks one of eight render_loop instantiations by sample width and by whether pitch
 * or cutoff is modulated. Each render call adds frames into the interleaved stereo buffer: it
 * reads and advances the envelopes and LFOs, interpolates the sample, runs a two-pole low-pass
 * filter, applies attenuation and pan, and steps the position through the loop. Once the volume
 * envelope is inaudible past its attack, the rest of the block only moves state on in one step.
 */
#include "audio/soundfont_voice.h"

#include <algorithm>
#include <cmath>

namespace qel::soundfont {

namespace {

// Generator numbers the voice reads.
enum : int {
    g_start_offset = 0,
    g_end_offset = 1,
    g_loop_start_offset = 2,
    g_loop_end_offset = 3,
    g_start_coarse = 4,
    g_mod_lfo_to_pitch = 5,
    g_vib_lfo_to_pitch = 6,
    g_mod_env_to_pitch = 7,
    g_filter_cutoff = 8,
    g_filter_q = 9,
    g_mod_lfo_to_cutoff = 10,
    g_mod_env_to_cutoff = 11,
    g_end_coarse = 12,
    g_mod_lfo_to_volume = 13,
    g_delay_mod_lfo = 21,
    g_freq_mod_lfo = 22,
    g_delay_vib_lfo = 23,
    g_freq_vib_lfo = 24,
    g_mod_env_first = 25, // delay, attack, hold, decay, sustain, release, key to hold, key to decay
    g_vol_env_first = 33, // the same for the volume envelope
    g_keynum = 46,
    g_velocity = 47,
    g_loop_start_coarse = 45,
    g_loop_end_coarse = 50,
    g_coarse_tune = 51,
    g_sample_modes = 54,
    g_exclusive_class = 57,
    g_root_key = 58,
};

// The sustain stage lasts until the release; "for ever" as a float.
constexpr float forever = 1e10f;
// Below this envelope level (96 dB down) a voice past its attack is over.
constexpr float silence_level = 0.04f;

// The range is the caller's choice per use, not the generator table's; the value clamped is base
// plus modulation plus parameter offset.
int32_t clamp_generator(const voice_t& voice, int number, int32_t low, int32_t high) {
    return std::clamp(voice.generators.effective(number), low, high);
}

// The envelope's durations from its eight generators (delay, attack, hold,
// decay, sustain, release, key to hold, key to decay) and the key offset.
// Key-scaled times can pass the end of the conversion tables; the conversion
// clamps them into its range.
void start_envelope(envelope_t& envelope, const voice_t& voice, int first, int32_t sustain_limit) {
    // i counts from the envelope's first generator. Key scaling: at key 72 (key offset 12) a
    // key-to-decay of 100 subtracts 1200 timecents, halving the decay time.
    auto gen = [&](int i, int32_t low, int32_t high) { return clamp_generator(voice, first + i, low, high); };
    const int32_t key_offset = voice.generators.key_offset;
    const float release = timecents_to_seconds(gen(5, -12000, 8000));
    // The sustain generator becomes a linear drop from full level. For the volume envelope, 600 cB
    // gives 0.6, a level of 0.4, which the render loop maps back to (1 - 0.4) * 1000 = 600 cB of
    // attenuation.
    const float sustain = std::clamp(float(gen(4, 0, sustain_limit)) * 0.001f, 0.0f, 1.0f);
    const float decay = timecents_to_seconds(gen(3, -12000, 8000) - key_offset * gen(7, -1200, 1200));
    const float hold = timecents_to_seconds(gen(2, -12000, 5000) - key_offset * gen(6, -1200, 1200));
    const float attack = timecents_to_seconds(gen(1, -12000, 8000));
    const float delay = timecents_to_seconds(gen(0, -12000, 5000));
    envelope.start(delay, attack, hold, decay, sustain, release);
}

// One 16-bit sample of the whole sample data, 0 outside it.
inline int32_t word_at(const soundfont_t& font, int64_t i) {
    // Words are little-endian and signed; the index is checked against the whole sample data, not
    // one sample's bounds.
    if (i < 0 || uint64_t(i) >= font.sample_count()) return 0;
    const uint8_t* p = font.sample_data.data + 2 * i;
    return int16_t(uint16_t(p[0] | (p[1] << 8)));
}
// One 24-bit sample: the word and its extension byte, which reads as 0 where
// the "sm24" data are shorter than the 16-bit data.
inline int32_t wide_at(const soundfont_t& font, int64_t i) {
    if (i < 0 || uint64_t(i) >= font.sample_count()) return 0;
    // The 16-bit word supplies the high bits of the 24-bit value, and the extension byte the low
    // eight.
    const uint8_t low = uint64_t(i) < font.sample_data_24.size ? font.sample_data_24.data[i] : 0;
    return word_at(font, i) * 256 + low;
}

// The uniform cubic B-spline through four neighbours at fraction t.
inline float spline(float sm1, float s0, float s1, float s2, float t) {
    // The curve approximates rather than interpolates: at t = 0 it gives (sm1 + 4 s0 + s1) / 6,
    // not s0.
    return ((((s2 - sm1) * (1.0f / 6) + (s0 - s1) * 0.5f) * t + ((sm1 + s1) * 0.5f - s0)) * t + (s1 - sm1) * 0.5f) *
               t +
           (sm1 + 4 * s0 + s1) * (1.0f / 6);
}

template <bool wide>
inline float sample_value(const soundfont_t& font, double position) {
    const double count = double(font.sample_count());
    // Compared as a double first: a position far past the data must not be
    // converted to an integer.
    if (!(position < count) || !(position >= 0)) return 0;
    const int64_t i = int64_t(position);
    const float t = float(position - double(i));
    float s;
    // Needs i - 1 >= 0 and i + 2 inside the 16-bit data and, for 24-bit reads, inside the
    // extension bytes too. Otherwise each neighbour is bounds-checked and reads 0 outside.
    if (i >= 1 && uint64_t(i) + 2 < font.sample_count() && (!wide || uint64_t(i) + 2 < font.sample_data_24.size)) {
        // All four neighbours inside the data: read them directly.
        const uint8_t* p = font.sample_data.data + 2 * (i - 1);
        float w[4];
        for (int k = 0; k < 4; ++k) {
            const int32_t word = int16_t(uint16_t(p[2 * k] | (p[2 * k + 1] << 8)));
            w[k] = float(wide ? word * 256 + font.sample_data_24.data[i - 1 + k] : word);
        }
        s = spline(w[0], w[1], w[2], w[3], t);
    } else {
        auto at = [&](int64_t k) { return wide ? wide_at(font, k) : word_at(font, k); };
        s = spline(float(at(i - 1)), float(at(i)), float(at(i + 1)), float(at(i + 2)), t);
    }
    // Scales full scale to about -1..1: 2^15 for words, 2^23 for 24-bit values.
    return wide ? s * (1.0f / 8388608) : s * (1.0f / 32768);
}

// Past the loop end (while the loop is live) the position moves back by the
// loop length until it lies before the loop end. Start makes sure a looping
// voice has a negative loop length; a position far past the end (a high
// pitch over a short loop) folds in one step instead of one add per length.
inline void wrap_loop(voice_t& v) {
    // Wraps only when mode bit 0 is set and either the key is still held or bit 1 is clear, so
    // mode 3 loops until release and then plays on to the end.
    if (!(v.sample_mode & 1) || !(v.key_held || !(v.sample_mode & 2)) || v.position < v.loop_end) return;
    v.position += v.loop_length;
    if (v.position >= v.loop_end) {
        const double length = -v.loop_length;
        // Example: loop end 1000, length 100, position 1350: one add gives 1250, still past the
        // end, so 1000 - 100 + fmod(250, 100) = 950.
        v.position = v.loop_end - length + std::fmod(v.position - v.loop_end, length);
    }
}

inline float step_for(const voice_t& v, int32_t pitch_cents, float dt) {
    // root_scale is 1 / the root's frequency, so a pitch equal to the root's cents gives the
    // sample rate over the output rate: 2 source samples per frame for a 44,100 Hz sample at
    // 22,050 Hz.
    return absolute_cents_to_hz(pitch_cents) * float(v.generators.sample->sample_rate) * dt * v.root_scale;
}

// The render loop in all its variants: `pitch` modulates the step per frame,
// `filter` the cutoff per frame, `wide` reads 24-bit samples.
template <bool pitch, bool filter, bool wide>
bool render_loop(voice_t& v, const soundfont_t& font, float rate, int frames, float* out, float gain) {
    if (!v.active) return false;
    const float dt = 1.0f / rate;
    // Coarse tune in semitones, fine tune in cents, and generator 59, each clamped, all summed in
    // cents.
    const int32_t base_pitch = clamp_generator(v, g_coarse_tune, -120, 120) * 100 +
                               clamp_generator(v, gen_fine_tune, -12700, 12700) +
                               clamp_generator(v, gen_pitch, 0, 12700);
    float step = step_for(v, base_pitch, dt);
    const int32_t att = clamp_generator(v, gen_initial_attenuation, 0, 1440);
    int frame = 0;
    // At 960 cB or more (96 dB) of initial attenuation nothing is mixed, and the voice only moves
    // on below.
    if (att < 960) {
        const int32_t cutoff = clamp_generator(v, g_filter_cutoff, 1500, 13500);
        const float volume_depth = float(clamp_generator(v, g_mod_lfo_to_volume, -960, 960));
        // Used for every frame when the cutoff is not modulated, and kept on the voice.
        const filter_coefficients_t fixed =
            filter_coefficients(absolute_cents_to_hz(cutoff), dt, v.filter_gain, v.filter_damping);
        v.b = fixed.b;
        v.a1 = fixed.a1;
        v.a2 = fixed.a2;
        // The total attenuation at 858 is (1 - level) * 1000 + att. At level att * 0.001 + 0.04
        // that total is 960 cB whatever att is, so the voice is treated as inaudible past 96 dB.
        const float threshold = float(att) * 0.001f + silence_level;
        const float p = float(clamp_generator(v, gen_pan, -500, 500)) * 0.001f;
        // p runs -0.5..0.5. At p = 0 both sides are 0.7071; at p = 0.5 left is 0 and right is 1.
        // The quadratic approximates an equal-power pan.
        const float left = (0.70710677f - 0.8284271f * p * p - p) * gain;
        const float right = (0.70710677f - 0.8284271f * p * p + p) * gain;
        const float mod_lfo_to_pitch = float(clamp_generator(v, g_mod_lfo_to_pitch, -12000, 12000));
        const float vib_lfo_to_pitch = float(clamp_generator(v, g_vib_lfo_to_pitch, -12000, 12000));
        const float mod_env_to_pitch = float(clamp_generator(v, g_mod_env_to_pitch, -12000, 12000));
        const float mod_lfo_to_cutoff = float(clamp_generator(v, g_mod_lfo_to_cutoff, -12000, 12000));
        const float mod_env_to_cutoff = float(clamp_generator(v, g_mod_env_to_cutoff, -12000, 12000));
        filter_coefficients_t k = fixed;
        float x1 = v.x1, x2 = v.x2, y1 = v.y1, y2 = v.y2;
        for (; frame < frames; ++frame) {
            const float level = v.volume_envelope.value();
            // Checked only from hold on, because during delay and attack the level is low but
            // rising. Below the threshold but not silent, the voice stays active and the remaining
            // frames are skipped.
            if (level < threshold && v.volume_envelope.state >= envelope_t::hold) {
                if (level < silence_level) v.active = false;
                break;
            }
            // Values are read before the advances, so each frame uses the state at its own start.
            const float m = v.modulation_lfo.value();
            float vib = 0, menv = 0;
            if constexpr (pitch) vib = v.vibrato_lfo.value();
            if constexpr (pitch || filter) menv = v.modulation_envelope.value();
            v.vibrato_lfo.advance(dt);
            v.modulation_lfo.advance(dt);
            v.volume_envelope.advance(dt);
            v.modulation_envelope.advance(dt);
            const float x = sample_value<wide>(font, v.position);
            if constexpr (filter) {
                const int32_t cents = int32_t(float(cutoff) + m * mod_lfo_to_cutoff + menv * mod_env_to_cutoff);
                k = filter_coefficients(absolute_cents_to_hz(cents), dt, v.filter_gain, v.filter_damping);
            }
            // Two-pole low-pass with numerator b·(1, 2, 1); its history lives in locals and is
            // stored back at 873.
            const float y = k.b * (x + 2 * x1 + x2) - k.a1 * y1 - k.a2 * y2;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            // The modulation LFO's volume swing, less the envelope's attenuation (level 0 gives
            // 1000 cB), less the initial attenuation. Negative centibels are quieter.
            const int32_t centibels = int32_t(m * volume_depth - ((1 - level) * 1000 + float(att)));
            const float a = centibels_to_amplitude(centibels) * y;
            out[2 * frame] += a * left;
            out[2 * frame + 1] += a * right;
            if constexpr (pitch)
                step = step_for(
                    v, base_pitch + int32_t(m * mod_lfo_to_pitch + vib * vib_lfo_to_pitch + menv * mod_env_to_pitch),
                    dt);
            // The position moves after the frame is mixed; end is tested after the loop wrap, so a
            // live loop never reaches it.
            v.position += step;
            wrap_loop(v);
            if (v.position >= v.end) {
                v.active = false;
                break;
            }
        }
        v.x1 = x1;
        v.x2 = x2;
        v.y1 = y1;
        v.y2 = y2;
        if (frame == frames || !v.active) return v.active;
    }
    // Inaudible: move everything on by the frames left in one step each.
    const int left = frames - frame;
    // Skipped frames advance the LFOs and envelopes in one call each. The position moves at the
    // last step, so pitch modulation is frozen over them.
    const float elapsed = float(left) * dt;
    v.vibrato_lfo.advance(elapsed);
    v.modulation_lfo.advance(elapsed);
    v.volume_envelope.advance(elapsed);
    v.modulation_envelope.advance(elapsed);
    v.position += double(float(left) * step);
    wrap_loop(v);
    if (v.position >= v.end) v.active = false;
    return v.active;
}

} // namespace

// --- Envelope ------------------------------------------------------------------

void envelope_t::start(float delay_time, float attack_seconds, float hold_seconds, float decay_time,
                       float sustain_drop, float release_seconds) {
    release_time = release_seconds;
    sustain = sustain_drop;
    attack_time = attack_seconds;
    hold_time = hold_seconds;
    // Scaling decay by the drop keeps its slope fixed: the decay time is what a fall from 1 to 0
    // would take. A 2 s decay to sustain 0.4 lasts 0.8 s.
    decay_duration = decay_time * sustain_drop;
    state = delay;
    elapsed = 0;
    start_level = 0;
    change = 0;
    duration = delay_time;
    inverse_duration = duration > 0 ? 1 / duration : 0;
    // Passes at once through any zero-length stages, such as a zero delay.
    advance(0);
}

float envelope_t::value() const {
    // Linear across the stage; only the attack is bent by the convex curve. A zero-length stage
    // has inverse_duration 0 and reads its start level.
    float f = elapsed * inverse_duration;
    if (state == attack) f = convex_bipolar(f);
    return start_level + change * f;
}

void envelope_t::advance(float seconds) {
    elapsed += seconds;
    // Zero-length stages fall through the loop below; the forever stages (sustain and done) end
    // it.
    if (elapsed < duration) return; // same stage: 1/duration holds
    while (elapsed >= duration) {
        elapsed -= duration;
        switch (state) {
        case delay:
            state = attack;
            duration = attack_time;
            start_level = 0;
            change = 1;
            break;
        case attack:
            state = hold;
            duration = hold_time;
            start_level = 1;
            change = 0;
            break;
        case hold:
            state = decay;
            duration = decay_duration;
            start_level = 1;
            change = -sustain;
            break;
        case decay:
            state = sustain_stage;
            duration = forever;
            start_level = 1 - sustain;
            change = 0;
            break;
        case sustain_stage:
            state = release_stage;
            // As with decay, the release covers only the drop that is left, at the full-range
            // slope.
            duration = (1 - sustain) * release_time;
            start_level = 1 - sustain;
            change = -(1 - sustain);
            break;
        default:
            // Reached from the release stage, and from done itself, which stays done.
            state = done;
            duration = forever;
            start_level = 0;
            change = 0;
            break;
        }
    }
    inverse_duration = duration > 0 ? 1 / duration : 0;
}

void envelope_t::release() {
    // A voice already releasing or done is left alone.
    if (state >= release_stage) return;
    // Before the sustain stage, the current drop replaces the sustain, so the release starts from
    // the current level. Released at level 0.3 in the attack, it falls from 0.3 over 0.3 × the
    // release time.
    if (state < sustain_stage) sustain = 1 - value();
    // A duration equal to the elapsed time makes the advance below leave the sustain stage at
    // once.
    duration = elapsed;
    state = sustain_stage;
    advance(0);
}

// --- LFO -------------------------------------------------------------------------

void lfo_t::init(float delay, float frequency) {
    // A triangle wave: after the delay, a quarter period rising 0→1, then half periods alternating
    // 1→-1 and -1→1. At 5 Hz, half_period is 0.1 s.
    half_period = 0.5f / frequency;
    state = 0;
    elapsed = 0;
    start = 0;
    change = 0;
    duration = delay;
    if (delay > 0) {
        inverse_duration = 1 / delay;
    } else {
        // With no positive delay, the advance enters the rising quarter at once.
        elapsed = -delay;
        advance(0);
    }
}

void lfo_t::advance(float seconds) {
    elapsed += seconds;
    if (elapsed < duration) return; // same segment: 1/duration holds
    while (elapsed >= duration) {
        elapsed -= duration;
        if (state == 0) {
            state = 1;
            duration = half_period / 2;
            start = 0;
            change = 1;
        } else if (state == 1) {
            state = 2;
            duration = half_period;
            start = 1;
            change = -2;
        } else {
            state = 1;
            duration = half_period;
            start = -1;
            change = 2;
        }
    }
    inverse_duration = duration > 0 ? 1 / duration : 0;
}

// --- Filter and samples ----------------------------------------------------------

filter_coefficients_t filter_coefficients(float cutoff_hz, float dt, float gain, float damping) {
    // w = 4 · cutoff / output rate, capped at 1.8, so the cutoff stays below 0.45 of the output
    // rate. The two parabola branches approximate sin and cos of w·π/2 = 2π·cutoff/rate: w = 0
    // gives (0, 1), w = 1 gives (1, 0), w = 1.5 gives (0.707, -0.707).
    const float w = std::min(cutoff_hz * dt, 0.45f) * 4;
    float s, c;
    if (w < 1) {
        const float t = w - 0.5f;
        const float m = 0.70710677f - 0.8284271f * t * t;
        s = m + t;
        c = m - t;
    } else {
        const float u = 1.5f - w;
        const float m = 0.70710677f - 0.8284271f * u * u;
        s = m + u;
        c = u - m;
    }
    const float alpha = s * damping;
    const float n = 1 / (1 + alpha);
    // Returns b, a1, a2 of a resonant low-pass, with alpha = sin·damping and damping = 1/(2Q);
    // gain scales only the numerator.
    return {n * gain * (1 - c) * 0.5f, -2 * c * n, (1 - alpha) * n};
}

float sample_value_16(const soundfont_t& font, double position) {
    return sample_value<false>(font, position);
}

float sample_value_24(const soundfont_t& font, double position) {
    return sample_value<true>(font, position);
}

// --- Render loops ----------------------------------------------------------------

bool render_static_16(voice_t& v, const soundfont_t& f, float rate, int frames, float* out, float gain) {
    return render_loop<false, false, false>(v, f, rate, frames, out, gain);
}
bool render_pitch_16(voice_t& v, const soundfont_t& f, float rate, int frames, float* out, float gain) {
    return render_loop<true, false, false>(v, f, rate, frames, out, gain);
}
bool render_filter_16(voice_t& v, const soundfont_t& f, float rate, int frames, float* out, float gain) {
    return render_loop<false, true, false>(v, f, rate, frames, out, gain);
}
bool render_full_16(voice_t& v, const soundfont_t& f, float rate, int frames, float* out, float gain) {
    return render_loop<true, true, false>(v, f, rate, frames, out, gain);
}
bool render_static_24(voice_t& v, const soundfont_t& f, float rate, int frames, float* out, float gain) {
    return render_loop<false, false, true>(v, f, rate, frames, out, gain);
}
bool render_pitch_24(voice_t& v, const soundfont_t& f, float rate, int frames, float* out, float gain) {
    return render_loop<true, false, true>(v, f, rate, frames, out, gain);
}
bool render_filter_24(voice_t& v, const soundfont_t& f, float rate, int frames, float* out, float gain) {
    return render_loop<false, true, true>(v, f, rate, frames, out, gain);
}
bool render_full_24(voice_t& v, const soundfont_t& f, float rate, int frames, float* out, float gain) {
    return render_loop<true, true, true>(v, f, rate, frames, out, gain);
}

// --- Voice -------------------------------------------------------------------------

int voice_t::start(const soundfont_t& font, const header_t& preset, const zone_match_t& match,
                   const controller_snapshot_t& channel_controllers) {
    controllers = channel_controllers;
    generators.setup(font, preset, match, controllers);

    // The overrides reach only later modulator evaluations; the key offset,
    // the key's pitch and the note-on evaluation keep the real key.
    auto override_with = [&](int number, int index) {
        const int32_t value = generators.effective(number);
        // A negative keynum or velocity generator leaves the snapshot alone; values above 127 read
        // as 127.
        if (value >= 0) controllers[size_t(index)] = uint8_t(std::min(value, 127));
    };
    override_with(g_keynum, snapshot_key);
    override_with(g_velocity, snapshot_velocity);

    // The addresses come from the base values alone: modulators and
    // parameter offsets never move them.
    const int16_t* base = generators.base;
    // Fine offset plus coarse × 32768 samples: coarse 2 with fine 100 is 65,636.
    auto offset = [&](int fine, int coarse) { return int32_t(base[fine]) + int32_t(base[coarse]) * 32768; };
    const sample_addresses_t addresses =
        sample_addresses(*match.sample, offset(g_start_offset, g_start_coarse), offset(g_end_offset, g_end_coarse),
                         offset(g_loop_start_offset, g_loop_start_coarse), offset(g_loop_end_offset, g_loop_end_coarse));
    position = addresses.start;
    end = addresses.end;
    loop_end = addresses.loop_end;
    // Negative for a loop that starts before it ends; wrap_loop adds it to move the position back.
    loop_length = double(addresses.loop_start) - double(addresses.loop_end);

    sample_mode = uint16_t(clamp_generator(*this, g_sample_modes, 0, 7));
    // A loop without length would never leave the wrap step. The font drops
    // such zones when it loads; a modulator that switches the loop on for one
    // leaves it playing once.
    if (loop_length >= 0) sample_mode = uint16_t(sample_mode & ~1u);

    int32_t root = clamp_generator(*this, g_root_key, -1, 127);
    // A root-key generator of -1 means the sample's recorded key. With root 60 and no correction,
    // root_scale is 1 / hz(6000), about 1/261.6.
    if (root < 0) root = match.sample->recorded_key;
    root_scale = 1.0f / absolute_cents_to_hz(100 * root - match.sample->pitch_correction);

    const int32_t q_centibels = clamp_generator(*this, g_filter_q, 0, 960);
    // The Q generator in centibels, less 30, as a ratio: 0 cB gives about 0.708. Dividing the gain
    // by √q lowers the passband as resonance rises.
    const float q = centibels_to_amplitude(q_centibels - 30);
    filter_gain = 1.0f / std::sqrt(q);
    filter_damping = 0.5f / q;
    x1 = x2 = y1 = y2 = 0;

    start_envelope(volume_envelope, *this, g_vol_env_first, 1440);
    start_envelope(modulation_envelope, *this, g_mod_env_first, 1000);

    vibrato_lfo.init(timecents_to_seconds(clamp_generator(*this, g_delay_vib_lfo, -12000, 5000)),
                     absolute_cents_to_hz(clamp_generator(*this, g_freq_vib_lfo, -16000, 4500)));
    modulation_lfo.init(timecents_to_seconds(clamp_generator(*this, g_delay_mod_lfo, -12000, 5000)),
                        absolute_cents_to_hz(clamp_generator(*this, g_freq_mod_lfo, -16000, 4500)));

    active = true;
    key_held = true;
    // The 24-bit path is taken whenever the font carries any extension bytes.
    sample_24bit = font.sample_data_24.size != 0;
    select_render();
    // The clamped exclusive class goes back to note_t::start; 0 means none.
    return clamp_generator(*this, g_exclusive_class, 0, 127);
}

void voice_t::select_render() {
    // Chosen from effective values, so it is called again after each re-evaluation of the
    // modulators. The vibrato LFO and modulation envelope are read only in loops that need them;
    // the modulation LFO is always read, since it also swings the volume.
    const bool cutoff_modulated =
        generators.effective(g_mod_lfo_to_cutoff) != 0 || generators.effective(g_mod_env_to_cutoff) != 0;
    const bool pitch_modulated = generators.effective(g_mod_lfo_to_pitch) != 0 ||
                                 generators.effective(g_vib_lfo_to_pitch) != 0 ||
                                 generators.effective(g_mod_env_to_pitch) != 0;
    static constexpr render_loop_t loops[2][2][2] = {
        {{render_static_16, render_filter_16}, {render_pitch_16, render_full_16}},
        {{render_static_24, render_filter_24}, {render_pitch_24, render_full_24}},
    };
    // Indexed by 24-bit samples, then pitch modulation, then cutoff modulation.
    render = loops[sample_24bit][pitch_modulated][cutoff_modulated];
}

void voice_t::release() {
    volume_envelope.release();
    modulation_envelope.release();
    // Clearing key_held ends a mode-3 loop, so the sample plays on past the loop end.
    key_held = false;
}

} // namespace qel::soundfont
