// SoundFont voices: envelope stages and times, the LFO triangle, the filter
// coefficients against the resonant low-pass they approximate, the sample
// interpolation at the edges of the sample data, the loop modes and the
// refusal of loops without length, the choice of render loop, and whole
// notes rendered to buffers whose pitch and decay are measured.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "audio/soundfont_voice.h"
#include "tests/audio/soundfont_writer.h"
#include "tests/outside_references.h"

namespace {

using namespace soundfont_test;
using namespace qel::soundfont;

constexpr float rate = 22050;
constexpr double pi = std::numbers::pi;

// The convex curve of the format, written out here from its definition.
double convex_reference(double x) {
    const int i = std::clamp(int(128 * x + 0.5), 0, 128);
    if (i == 0) return 0;
    if (i == 128) return 1;
    return 1 + (5.0 / 24.0) * std::log10(double(i) * i / 16384.0);
}

// 2^(t/1200): timecents to seconds.
double seconds(double timecents) {
    return std::pow(2.0, timecents / 1200.0);
}

// A font of one preset over one instrument with one zone: the zone's
// generators (before its sampleID), its modulators, one sample header and the
// sample data. The bytes live as long as the font.
struct test_font_t {
    bytes_t bytes;
    std::unique_ptr<soundfont_t> font;
};

test_font_t make_font(const std::vector<generator_rec_t>& zone, const sample_rec_t& sample,
                      const std::vector<int16_t>& samples, const std::vector<modulator_rec_t>& modulators = {},
                      const bytes_t* sm24 = nullptr) {
    font_parts_t parts;
    parts.presets = {{"Preset", 0, 0, 0}, {"EOP", 0, 0, 1}};
    parts.pbag = {{0, 0}, {1, 0}};
    parts.pgen = {{41, 0}, {0, 0}};
    parts.instruments = {{"Instrument", 0}, {"EOI", 1}};
    parts.igen = zone;
    parts.igen.push_back({53, 0});
    parts.igen.push_back({0, 0});
    parts.imod = modulators;
    parts.imod.push_back({});
    parts.ibag = {{0, 0}, {uint16_t(zone.size() + 1), uint16_t(modulators.size())}};
    parts.samples = {sample, {"EOS"}};
    bytes_t smpl;
    for (int16_t s : samples)
        put_u16(smpl, uint16_t(s));
    std::vector<bytes_t> sdta = {chunk("smpl", smpl)};
    if (sm24) sdta.push_back(chunk("sm24", *sm24));
    test_font_t out;
    out.bytes = riff({list("INFO", parts.info), list("sdta", sdta), parts.pdta()});
    out.font = std::make_unique<soundfont_t>(safe_buffer_t(out.bytes));
    return out;
}

// Velocity 127, volume and expression full, pan and pitch wheel centred:
// the default modulators then change nothing.
controller_snapshot_t note_controllers(int key, int velocity = 127) {
    controller_snapshot_t s{};
    s[0] = 128;
    s[snapshot_key] = uint8_t(key);
    s[snapshot_velocity] = uint8_t(velocity);
    s[14] = 64;
    s[16] = 2;
    s[128 + 7] = 127;
    s[128 + 10] = 64;
    s[128 + 11] = 127;
    return s;
}

class SoundfontVoice : public ::testing::Test {
protected:
    void SetUp() override { init_tables(); }

    // Starts `voice` for `key` on the font's only preset; returns the exclusive class.
    static int start(voice_t& voice, const soundfont_t& font, int key = 60, int velocity = 127) {
        zone_match_t matches[soundfont_t::max_zone_matches];
        const header_t& preset = font.presets.headers.at(0);
        EXPECT_EQ(font.find_zones(matches, preset, key, velocity), 1);
        return voice.start(font, preset, matches[0], note_controllers(key, velocity));
    }
    // Renders `frames` frames in blocks of 64 into a fresh stereo buffer;
    // stops at the block where the voice ends and reports that frame.
    static std::vector<float> render(voice_t& voice, const soundfont_t& font, int frames, int* ended_at = nullptr) {
        std::vector<float> out(size_t(frames) * 2, 0.0f);
        if (ended_at) *ended_at = -1;
        for (int done = 0; done < frames; done += 64) {
            const int n = std::min(64, frames - done);
            if (!voice.render(voice, font, rate, n, out.data() + 2 * done, 1.0f)) {
                if (ended_at) *ended_at = done;
                break;
            }
        }
        return out;
    }
};

// --- Envelope ---------------------------------------------------------------------

TEST_F(SoundfontVoice, EnvelopeStagesAndTimes) {
    // Delay 10 ms, attack 20 ms, hold 30 ms, decay time 40 ms with a sustain
    // drop of 0.5 (so 20 ms of decay), release 100 ms.
    envelope_t e;
    e.start(0.010f, 0.020f, 0.030f, 0.040f, 0.5f, 0.100f);
    const struct row_t {
        float at;    // seconds since start
        int state;
        double level;
    } rows[] = {
        {0.005f, envelope_t::delay, 0.0},
        {0.015f, envelope_t::attack, convex_reference(0.25)}, // a quarter into the attack
        {0.025f, envelope_t::attack, convex_reference(0.75)},
        {0.045f, envelope_t::hold, 1.0},
        {0.070f, envelope_t::decay, 0.75}, // halfway down to 0.5
        {0.200f, envelope_t::sustain_stage, 0.5},
    };
    float now = 0;
    for (const row_t& row : rows) {
        e.advance(row.at - now);
        now = row.at;
        EXPECT_EQ(e.state, row.state) << row.at;
        EXPECT_NEAR(e.value(), row.level, 1e-3) << row.at;
    }
    // Release from 0.5 at 1000 centibels per release time: 0.5 x 100 ms.
    e.release();
    EXPECT_EQ(e.state, envelope_t::release_stage);
    EXPECT_NEAR(e.duration, 0.050, 1e-6);
    EXPECT_NEAR(e.value(), 0.5, 1e-6);
    e.advance(0.025f);
    EXPECT_NEAR(e.value(), 0.25, 1e-3);
    e.advance(0.030f);
    EXPECT_EQ(e.state, envelope_t::done);
    EXPECT_EQ(e.value(), 0.0f);
    e.release(); // nothing more to release
    EXPECT_EQ(e.state, envelope_t::done);
}

TEST_F(SoundfontVoice, EnvelopeReleaseDuringAttackStartsFromTheCurve) {
    envelope_t e;
    e.start(0.0f, 1.0f, 0.5f, 1.0f, 0.2f, 2.0f); // no delay: the attack begins at once
    EXPECT_EQ(e.state, envelope_t::attack);
    e.advance(0.25f);
    const double reached = convex_reference(0.25);
    EXPECT_NEAR(e.value(), reached, 1e-4);
    e.release();
    EXPECT_EQ(e.state, envelope_t::release_stage);
    EXPECT_NEAR(e.value(), reached, 1e-4);
    EXPECT_NEAR(e.duration, reached * 2.0, 1e-4);
}

TEST_F(SoundfontVoice, EnvelopeStagesOfNoLengthPassAtOnce) {
    envelope_t e;
    e.start(0.01f, 0.01f, 0.01f, 1.0f, 0.0f, 1.0f); // no sustain drop: the decay has no length
    e.advance(0.0301f);
    EXPECT_EQ(e.state, envelope_t::sustain_stage);
    EXPECT_EQ(e.value(), 1.0f);
    // A release with no length left: straight to done.
    envelope_t f;
    f.start(0.01f, 0.01f, 0.01f, 0.01f, 1.0f, 1.0f);
    f.advance(1.0f);
    EXPECT_EQ(f.state, envelope_t::sustain_stage);
    EXPECT_EQ(f.value(), 0.0f);
    f.release();
    EXPECT_EQ(f.state, envelope_t::done);
}

TEST_F(SoundfontVoice, EnvelopeTimesFromTheZone) {
    const std::vector<int16_t> data(64, 0);
    const sample_rec_t sample{"S", 0, 60, 0, 0, 22050, 60};
    // Attack 0 timecents is 1 s; delay 1200 is 2 s; sustain 1440 centibels is
    // a drop of 1; the modulation envelope's sustain is clamped to 1000.
    const test_font_t f = make_font({{33, 1200}, {34, 0}, {36, -1200}, {37, 1440}, {38, 2400}, {29, 1500}, {28, 1200}},
                                    sample, data);
    voice_t v;
    start(v, *f.font);
    EXPECT_NEAR(v.volume_envelope.duration, 2.0, 1e-4);
    EXPECT_NEAR(v.volume_envelope.attack_time, 1.0, 1e-5);
    EXPECT_NEAR(v.volume_envelope.hold_time, seconds(-12000), 1e-7);
    EXPECT_NEAR(v.volume_envelope.sustain, 1.0, 1e-6);
    EXPECT_NEAR(v.volume_envelope.decay_duration, 0.5, 1e-5);
    EXPECT_NEAR(v.volume_envelope.release_time, 4.0, 1e-4);
    EXPECT_NEAR(v.modulation_envelope.sustain, 1.0, 1e-6);
    EXPECT_NEAR(v.modulation_envelope.decay_duration, 2.0, 1e-4);

    // All default times (-12000 timecents, about 1 ms): the sustain stage is
    // reached within a few milliseconds.
    const test_font_t d = make_font({}, sample, data);
    voice_t w;
    start(w, *d.font);
    w.volume_envelope.advance(0.005f);
    EXPECT_EQ(w.volume_envelope.state, envelope_t::sustain_stage);
}

TEST_F(SoundfontVoice, KeyScaledTimesStayInsideTheTables) {
    const std::vector<int16_t> data(64, 0);
    const sample_rec_t sample{"S", 0, 60, 0, 0, 22050, 60};
    // Key 127 (offset 67): hold 5000 - 67 x (-1200) = 85400 timecents and
    // decay -12000 - 67 x 1200 = -92400: both past the conversion's range of
    // -60000..59999 and clamped to its ends. The same for the modulation envelope.
    const test_font_t f = make_font({{35, 5000}, {39, -1200}, {36, -12000}, {40, 1200}, {37, 500},
                                     {27, 5000}, {31, -1200}, {28, -12000}, {32, 1200}, {29, 500}},
                                    sample, data);
    voice_t v;
    start(v, *f.font, 127);
    EXPECT_NEAR(v.volume_envelope.hold_time / seconds(59999), 1.0, 1e-4);
    EXPECT_NEAR(v.volume_envelope.decay_duration / (seconds(-60000) * 0.5), 1.0, 1e-4);
    EXPECT_NEAR(v.modulation_envelope.hold_time / seconds(59999), 1.0, 1e-4);
    EXPECT_NEAR(v.modulation_envelope.decay_duration / (seconds(-60000) * 0.5), 1.0, 1e-4);
    // Key 0 (offset -60) turns them the other way: hold 5000 - 72000 and
    // decay -12000 + 72000.
    voice_t w;
    start(w, *f.font, 0);
    EXPECT_NEAR(w.volume_envelope.hold_time / seconds(-60000), 1.0, 1e-4);
    EXPECT_NEAR(w.volume_envelope.decay_duration / (seconds(59999) * 0.5), 1.0, 1e-4);
}

// --- LFO ----------------------------------------------------------------------------

TEST_F(SoundfontVoice, LfoTriangle) {
    // Delay 0.1 s, 2 Hz: after the delay a triangle that starts at 0 and rises.
    const double delay = 0.1, frequency = 2;
    auto triangle = [&](double t) {
        if (t < delay) return 0.0;
        return 2 / pi * std::asin(std::sin(2 * pi * frequency * (t - delay)));
    };
    lfo_t stepped;
    stepped.init(float(delay), float(frequency));
    const double dt = 1.0 / rate;
    for (int frame = 0; frame <= int(rate); ++frame) {
        ASSERT_NEAR(stepped.value(), triangle(frame * dt), 2e-3) << "frame " << frame;
        stepped.advance(float(dt));
    }
    // One large step lands on the same values.
    for (double t : {0.05, 0.1625, 0.225, 0.35, 0.475, 0.6, 0.8125, 1.7}) {
        lfo_t jump;
        jump.init(float(delay), float(frequency));
        jump.advance(float(t));
        EXPECT_NEAR(jump.value(), triangle(t), 1e-4) << t;
    }
}

// --- Filter -------------------------------------------------------------------------

TEST_F(SoundfontVoice, FilterCoefficientsFollowTheResonantLowPass) {
    const struct row_t {
        float cutoff_hz;
        float q_centibels;
    } rows[] = {{100, 0}, {1000, 0}, {2756.25f, 100}, {5000, 300}, {8000, 960}, {9922.5f, 0}};
    for (const row_t& row : rows) {
        const double q = std::pow(10.0, (row.q_centibels - 30) / 200.0);
        const double gain = 1 / std::sqrt(q), damping = 0.5 / q;
        const filter_coefficients_t k = filter_coefficients(row.cutoff_hz, 1 / rate, float(gain), float(damping));

        // The parabolas evaluated here in double precision.
        const double w = std::min(double(row.cutoff_hz) / rate, 0.45) * 4;
        double s, c;
        if (w < 1) {
            const double t = w - 0.5, m = 0.70710677 - 0.8284271 * t * t;
            s = m + t;
            c = m - t;
        } else {
            const double u = 1.5 - w, m = 0.70710677 - 0.8284271 * u * u;
            s = m + u;
            c = u - m;
        }
        const double alpha = s * damping, n = 1 / (1 + alpha);
        EXPECT_NEAR(k.b, n * gain * (1 - c) / 2, 1e-5) << row.cutoff_hz;
        EXPECT_NEAR(k.a1, -2 * c * n, 1e-5) << row.cutoff_hz;
        EXPECT_NEAR(k.a2, (1 - alpha) * n, 1e-5) << row.cutoff_hz;

        // The cookbook low-pass with the true sine and cosine of the cutoff's
        // angle: the parabolas keep the coefficients within a few hundredths.
        const double w0 = 2 * pi * row.cutoff_hz / rate;
        const double ra = std::sin(w0) / (2 * q), ra0 = 1 + ra;
        EXPECT_NEAR(k.b, gain * (1 - std::cos(w0)) / 2 / ra0, 0.06) << row.cutoff_hz;
        EXPECT_NEAR(k.a1, -2 * std::cos(w0) / ra0, 0.06) << row.cutoff_hz;
        EXPECT_NEAR(k.a2, (1 - ra) / ra0, 0.06) << row.cutoff_hz;

        // The passband gain is 1/sqrt(q) exactly: about 1.19 at Q = 0.
        EXPECT_NEAR(4 * k.b / (1 + k.a1 + k.a2), gain, 1e-4) << row.cutoff_hz;
    }
    // The default cutoff (about 19.9 kHz) is limited to 0.45 of the rate.
    const filter_coefficients_t limited = filter_coefficients(19912.0f, 1 / rate, 1.0f, 0.5f);
    const filter_coefficients_t at_limit = filter_coefficients(0.45f * rate, 1 / rate, 1.0f, 0.5f);
    EXPECT_EQ(limited.b, at_limit.b);
    EXPECT_EQ(limited.a1, at_limit.a1);
    EXPECT_EQ(limited.a2, at_limit.a2);
}

TEST_F(SoundfontVoice, StartComputesResonanceRootAndAddresses) {
    const std::vector<int16_t> data(64, 0);
    // Root key 57 with a correction of +20 cents; Q 0.
    const sample_rec_t sample{"S", 10, 50, 20, 40, 44100, 57, 20};
    const test_font_t f = make_font({{0, 3}, {1, -5}, {2, 2}, {3, -2}, {57, 300}, {4, 1}, {46, 500}}, sample, data);
    voice_t v;
    EXPECT_EQ(start(v, *f.font, 64), 127); // exclusive class clamped
    EXPECT_TRUE(v.active);
    EXPECT_TRUE(v.key_held);
    EXPECT_NEAR(v.filter_gain, 1 / std::sqrt(std::pow(10.0, -30 / 200.0)), 1e-4); // about 1.19
    EXPECT_NEAR(v.filter_damping, 0.5 / std::pow(10.0, -30 / 200.0), 1e-4);
    EXPECT_NEAR(v.root_scale, 1 / (8.175799 * std::pow(2.0, (5700 - 20) / 1200.0)), 1e-7);
    EXPECT_EQ(v.position, 32768 + 10 + 3);
    EXPECT_EQ(v.end, 45);
    EXPECT_EQ(v.loop_end, 38);
    EXPECT_EQ(v.loop_length, 22 - 38);
    // keynum 500 overrides the key for later evaluations only.
    EXPECT_EQ(v.controllers[snapshot_key], 127);
    EXPECT_EQ(v.generators.key_offset, 4);
}

// --- Samples ------------------------------------------------------------------------

TEST_F(SoundfontVoice, InterpolationStaysInsideTheSampleData) {
    const std::vector<int16_t> data(8, 16384); // 0.5 everywhere
    const sample_rec_t sample{"S", 0, 8, 0, 0, 22050, 60};
    const test_font_t f = make_font({}, sample, data);
    const soundfont_t& font = *f.font;
    // Inside: (s(-1) + 4 s(0) + s(1)) / 6 = 0.5.
    EXPECT_NEAR(sample_value_16(font, 3.0), 0.5, 1e-6);
    // The neighbours before the first and after the last sample read as 0.
    EXPECT_NEAR(sample_value_16(font, 0.0), (0 + 4 * 0.5 + 0.5) / 6, 1e-6);
    EXPECT_NEAR(sample_value_16(font, 7.0), (0.5 + 4 * 0.5 + 0) / 6, 1e-6);
    // Halfway after the last sample: s(-1) = s(0) = 0.5, s(1) = s(2) = 0 at t = 0.5.
    const double t = 0.5, a = 0.5, b = 0.5;
    const double expected = ((((0 - a) / 6 + (b - 0) / 2) * t + ((a + 0) / 2 - b)) * t + (0 - a) / 2) * t +
                            (a + 4 * b + 0) / 6;
    EXPECT_NEAR(sample_value_16(font, 7.5), expected, 1e-6);
    // At or past the end of the data, and far past it: silence.
    for (double p : {8.0, 8.5, 1e6, 4294967295.0, 1e30, -1.0})
        EXPECT_EQ(sample_value_16(font, p), 0.0f) << p;
}

TEST_F(SoundfontVoice, TwentyFourBitSamplesAndAShortExtension) {
    // Eight words, but only four extension bytes: the rest read as 0.
    const std::vector<int16_t> data = {100, -200, 300, -400, 500, -600, 700, -800};
    const bytes_t sm24 = {0x10, 0x20, 0x30, 0x40};
    const sample_rec_t sample{"S", 0, 8, 0, 0, 22050, 60};
    const test_font_t f = make_font({}, sample, data, {}, &sm24);
    auto wide = [&](int i) -> double {
        if (i < 0 || i >= 8) return 0;
        return double(data[size_t(i)]) * 256 + (i < 4 ? sm24[size_t(i)] : 0);
    };
    for (int i : {0, 2, 3, 4, 7}) {
        const double expected = (wide(i - 1) + 4 * wide(i) + wide(i + 1)) / 6 / 8388608.0;
        EXPECT_NEAR(sample_value_24(*f.font, i), expected, 1e-7) << i;
    }
    EXPECT_EQ(sample_value_24(*f.font, 8.0), 0.0f);
    // With the whole extension present, a fraction between two samples.
    const bytes_t full = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80};
    const test_font_t g = make_font({}, sample, data, {}, &full);
    auto whole = [&](int i) { return double(data[size_t(i)]) * 256 + full[size_t(i)]; };
    const double t = 0.25, sm1 = whole(2), s0 = whole(3), s1 = whole(4), s2 = whole(5);
    const double expected = ((((s2 - sm1) / 6 + (s0 - s1) / 2) * t + ((sm1 + s1) / 2 - s0)) * t + (s1 - sm1) / 2) * t +
                            (sm1 + 4 * s0 + s1) / 6;
    EXPECT_NEAR(sample_value_24(*g.font, 3.25), expected / 8388608.0, 1e-7);
    voice_t v;
    start(v, *f.font);
    EXPECT_TRUE(v.sample_24bit);
}

TEST_F(SoundfontVoice, AVoiceAtTheEndOfTheDataReadsSilenceUntilItsOwnEnd) {
    // The sample starts 4 samples before the end of the data and claims 100
    // more; a start offset can move it further past the data.
    const std::vector<int16_t> data(32, 8000);
    const sample_rec_t sample{"S", 28, 132, 0, 0, 22050, 60};
    for (const int16_t start_offset : {0, 10, 200}) {
        SCOPED_TRACE(start_offset);
        const test_font_t f = make_font({{0, start_offset}}, sample, data);
        voice_t v;
        start(v, *f.font);
        int ended = 0;
        const std::vector<float> out = render(v, *f.font, 1000, &ended);
        EXPECT_FALSE(v.active);
        // Step 1 per frame: the voice ends when it reaches its end address.
        const int expected_end = std::max(0, 132 - 28 - start_offset);
        EXPECT_GE(ended, (expected_end / 64) * 64 - 64);
        EXPECT_LE(ended, expected_end);
        // Nothing is heard after the data ran out (frame 4 plus the filter's tail).
        for (size_t i = 2 * 64; i < out.size(); ++i)
            ASSERT_LT(std::fabs(out[i]), 1e-3) << i;
    }
}

// --- Loops --------------------------------------------------------------------------

TEST_F(SoundfontVoice, LoopModes) {
    // 200 samples, loop 40..80, played at one sample per frame, release 2 s.
    const std::vector<int16_t> data(200, 1000);
    const sample_rec_t sample{"S", 0, 200, 40, 80, 22050, 60};
    const struct row_t {
        int mode;
        bool release;     // released after 150 frames
        bool ends;        // the voice reaches its end within 1000 frames
    } rows[] = {
        {0, false, true}, {2, false, true}, {1, false, false}, {1, true, false}, {3, false, false}, {3, true, true},
    };
    for (const row_t& row : rows) {
        SCOPED_TRACE(testing::Message() << "mode " << row.mode << (row.release ? " released" : ""));
        const test_font_t f = make_font({{54, int16_t(row.mode)}, {38, 1200}}, sample, data);
        voice_t v;
        start(v, *f.font);
        std::vector<float> out(2000, 0.0f);
        v.render(v, *f.font, rate, 150, out.data(), 1.0f);
        if (row.release) v.release();
        const bool active = v.render(v, *f.font, rate, 850, out.data(), 1.0f);
        EXPECT_EQ(!active, row.ends);
        EXPECT_EQ(v.active, active);
        if (!row.ends) {
            EXPECT_GE(v.position, 40.0);
            EXPECT_LT(v.position, 80.0);
        } else {
            EXPECT_GE(v.position, 200.0);
        }
    }
}

TEST_F(SoundfontVoice, ALoopFarPastItsEndFoldsBackAtOnce) {
    // A loop of 2 samples and a step of about 2^24 samples per frame.
    const std::vector<int16_t> data(100, 1000);
    const sample_rec_t sample{"S", 0, 4000000000u, 40, 42, 22050, 60};
    const test_font_t f = make_font({{54, 1}, {51, 120}, {52, 12700}, {56, 1200}}, sample, data);
    voice_t v;
    start(v, *f.font, 127);
    std::vector<float> out(2 * 256, 0.0f);
    EXPECT_TRUE(v.render(v, *f.font, rate, 256, out.data(), 1.0f));
    EXPECT_GE(v.position, 40.0);
    EXPECT_LT(v.position, 42.0);
}

TEST_F(SoundfontVoice, LoopsWithoutLengthAreRefused) {
    const std::vector<int16_t> data(100, 1000);
    const struct row_t {
        const char* name;
        sample_rec_t sample;
        std::vector<generator_rec_t> zone;
        bool dropped;
    } rows[] = {
        {"loop start at loop end", {"S", 0, 100, 50, 50, 22050, 60}, {{54, 1}}, true},
        {"loop start after loop end", {"S", 0, 100, 60, 50, 22050, 60}, {{54, 3}}, true},
        {"no loop points, modes above 7 clamp to 7", {"S", 0, 100, 0, 0, 22050, 60}, {{54, 9}}, true},
        {"moved by the offsets", {"S", 0, 100, 20, 60, 22050, 60}, {{54, 1}, {2, 30}, {3, -10}}, true},
        {"moved by a coarse offset", {"S", 0, 100, 20, 60, 22050, 60}, {{54, 1}, {45, 1}}, true},
        {"plays once", {"S", 0, 100, 50, 50, 22050, 60}, {{54, 2}}, false},
        {"loop of one sample", {"S", 0, 100, 49, 50, 22050, 60}, {{54, 1}}, false},
    };
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.name);
        const test_font_t f = make_font(row.zone, row.sample, data);
        zone_match_t matches[soundfont_t::max_zone_matches];
        const int found = f.font->find_zones(matches, f.font->presets.headers.at(0), 60, 127);
        EXPECT_EQ(found, row.dropped ? 0 : 1);
        ASSERT_EQ(f.font->warnings.size(), row.dropped ? 1u : 0u);
        if (row.dropped)
            EXPECT_NE(std::string(f.font->warnings[0].c_str()).find("has no length"), std::string::npos)
                << f.font->warnings[0].c_str();
    }
}

TEST_F(SoundfontVoice, ALoopSwitchedOnByAModulatorWithoutLengthPlaysOnce) {
    // The zone plays once in the file (so the font keeps it), but a modulator
    // from the always-full controller 0 adds 1 to its sample mode.
    const std::vector<int16_t> data(100, 1000);
    const sample_rec_t sample{"S", 0, 100, 50, 50, 22050, 60};
    const test_font_t f = make_font({}, sample, data, {{0x0000, 54, 1, 0, 0}});
    ASSERT_TRUE(f.font->warnings.empty());
    voice_t v;
    start(v, *f.font);
    EXPECT_EQ(v.generators.effective(54), 1);
    EXPECT_EQ(v.sample_mode & 1, 0);
    int ended = 0;
    render(v, *f.font, 1000, &ended);
    EXPECT_FALSE(v.active);
    EXPECT_EQ(ended, 64); // the block holding frame 100
}

// --- Render loops -------------------------------------------------------------------

TEST_F(SoundfontVoice, SelectRender) {
    const std::vector<int16_t> data(64, 0);
    const bytes_t sm24(64, 0);
    const sample_rec_t sample{"S", 0, 60, 0, 0, 22050, 60};
    const struct row_t {
        std::vector<generator_rec_t> zone;
        bool wide;
        render_loop_t expected;
    } rows[] = {
        {{}, false, render_static_16},
        {{{5, 10}}, false, render_pitch_16},
        {{{6, -10}}, false, render_pitch_16},
        {{{7, 10}}, false, render_pitch_16},
        {{{10, 10}}, false, render_filter_16},
        {{{11, -10}}, false, render_filter_16},
        {{{7, 10}, {11, 10}}, false, render_full_16},
        {{}, true, render_static_24},
        {{{6, 10}}, true, render_pitch_24},
        {{{10, 10}}, true, render_filter_24},
        {{{5, 10}, {10, 10}}, true, render_full_24},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        const test_font_t f = make_font(rows[i].zone, sample, data, {}, rows[i].wide ? &sm24 : nullptr);
        voice_t v;
        start(v, *f.font);
        EXPECT_EQ(v.render, rows[i].expected) << "row " << i;
    }
    // The default vibrato modulators read the modulation wheel: moved after
    // start, a re-evaluation and a new choice switch to the pitch loop.
    const test_font_t f = make_font({}, sample, data);
    voice_t v;
    start(v, *f.font);
    v.controllers[128 + 1] = 127;
    v.generators.modulators.evaluate(v.controllers, v.generators.modulation);
    v.select_render();
    EXPECT_EQ(v.render, render_pitch_16);
}

TEST_F(SoundfontVoice, PanAndAttenuation) {
    const std::vector<int16_t> data(400, 16000);
    const sample_rec_t sample{"S", 0, 400, 0, 0, 22050, 60};
    {
        const test_font_t f = make_font({{17, -500}}, sample, data);
        voice_t v;
        start(v, *f.font);
        const std::vector<float> out = render(v, *f.font, 256);
        double left = 0, right = 0;
        for (size_t i = 0; i < out.size(); i += 2) {
            left += std::fabs(out[i]);
            right += std::fabs(out[i + 1]);
        }
        EXPECT_GT(left, 10.0);
        EXPECT_LT(right, left * 1e-6);
    }
    {
        // 2400 in the file counts 960: never heard, but the voice moves on
        // and ends at its sample's end.
        const test_font_t f = make_font({{48, 2400}}, sample, data);
        voice_t v;
        start(v, *f.font);
        int ended = 0;
        const std::vector<float> out = render(v, *f.font, 1000, &ended);
        for (float x : out)
            ASSERT_EQ(x, 0.0f);
        EXPECT_EQ(ended, 384); // the block holding frame 400
    }
}

// Frequency of a signal from its rising zero crossings, interpolated.
double measured_frequency(const std::vector<float>& out, size_t from, size_t to) {
    double first = -1, last = -1;
    int periods = -1;
    for (size_t i = from + 1; i < to; ++i) {
        const double a = out[2 * (i - 1)], b = out[2 * i];
        if (a < 0 && b >= 0) {
            const double at = double(i - 1) + a / (a - b);
            if (first < 0) first = at;
            last = at;
            ++periods;
        }
    }
    return periods > 0 ? periods * rate / (last - first) : 0;
}

// A sine of period 100 samples at 44,100 Hz (441 Hz at its own rate), its
// root key 60, looped over ten whole periods.
struct sine_font_t {
    std::vector<int16_t> data;
    sample_rec_t sample{"Sine", 0, 2000, 100, 1100, 44100, 60};
    sine_font_t() {
        for (int i = 0; i < 2000; ++i)
            data.push_back(int16_t(std::lround(20000 * std::sin(2 * pi * i / 100.0))));
    }
};

TEST_F(SoundfontVoice, RenderedPitchFollowsKeyAndRoot) {
    const sine_font_t sine;
    const struct row_t {
        int key;
        std::vector<generator_rec_t> zone;
        double hz;
    } rows[] = {
        {60, {}, 441.0},
        {67, {}, 441.0 * std::pow(2.0, 7 / 12.0)},
        {48, {}, 220.5},
        {60, {{58, 72}}, 220.5},                              // root an octave up
        {64, {{56, 50}}, 441.0 * std::pow(2.0, 2 / 12.0)},    // half a semitone per key
        {60, {{51, -12}, {52, 50}}, 441.0 * std::pow(2.0, -1150 / 1200.0)},
    };
    for (const row_t& row : rows) {
        SCOPED_TRACE(testing::Message() << "key " << row.key << ", " << row.hz << " Hz");
        std::vector<generator_rec_t> zone = row.zone;
        zone.push_back({54, 1});
        const test_font_t f = make_font(zone, sine.sample, sine.data);
        voice_t v;
        start(v, *f.font, row.key);
        const std::vector<float> out = render(v, *f.font, int(rate));
        EXPECT_TRUE(v.active);
        EXPECT_NEAR(measured_frequency(out, 2205, size_t(rate)), row.hz, row.hz * 1e-4);
    }
}

TEST_F(SoundfontVoice, RenderedDecayFollowsTheEnvelope) {
    // Decay 0 timecents (1 s) to a sustain drop of 1: the level falls 1000
    // centibels (100 dB) per second and the voice ends 96 dB down.
    const sine_font_t sine;
    const test_font_t f = make_font({{54, 1}, {36, 0}, {37, 1000}}, sine.sample, sine.data);
    voice_t v;
    start(v, *f.font);
    int ended = 0;
    const std::vector<float> out = render(v, *f.font, int(rate) * 2, &ended);
    auto level_db = [&](double from_s) {
        const size_t first = size_t(from_s * rate), count = size_t(rate / 20);
        double sum = 0;
        for (size_t i = first; i < first + count; ++i)
            sum += double(out[2 * i]) * out[2 * i];
        return 10 * std::log10(sum / double(count));
    };
    EXPECT_NEAR(level_db(0.1) - level_db(0.5), 40.0, 0.5);
    EXPECT_NEAR(level_db(0.3) - level_db(0.8), 50.0, 0.5);
    // Delay, attack and hold last about 1 ms each; the level reaches 0.04 0.96 s into the decay.
    const double end_s = 3 * seconds(-12000) + 0.96; // delay, attack and hold, then the decay
    EXPECT_GE(ended, int(end_s * rate) - 64);
    EXPECT_LE(ended, int(end_s * rate) + 64);
}

TEST_F(SoundfontVoice, RenderAddsToTheBuffer) {
    const sine_font_t sine;
    const test_font_t f = make_font({{54, 1}}, sine.sample, sine.data);
    voice_t a, b;
    start(a, *f.font);
    start(b, *f.font);
    std::vector<float> once(512, 0.0f), twice(512, 0.0f);
    a.render(a, *f.font, rate, 256, once.data(), 0.5f);
    b.render(b, *f.font, rate, 256, twice.data(), 0.25f);
    start(b, *f.font);
    b.render(b, *f.font, rate, 256, twice.data(), 0.25f);
    for (size_t i = 0; i < once.size(); ++i)
        ASSERT_NEAR(twice[i], once[i], 1e-6) << i;
}

TEST_F(SoundfontVoice, ModulatedLoopsMatchTheStaticOnesWhenTheDepthIsTiny) {
    // A vibrato of 1 cent on a slow LFO and a cutoff swing of 1 cent select
    // the modulated loops; their output stays within the rounding of the
    // static loop's.
    const sine_font_t sine;
    const test_font_t plain = make_font({{54, 1}}, sine.sample, sine.data);
    std::vector<float> reference(2 * 512, 0.0f);
    voice_t r;
    start(r, *plain.font);
    r.render(r, *plain.font, rate, 512, reference.data(), 1.0f);
    const struct row_t {
        std::vector<generator_rec_t> zone;
        render_loop_t loop;
    } rows[] = {{{{54, 1}, {6, 1}, {24, -16000}}, render_pitch_16},
                {{{54, 1}, {10, 1}, {22, -16000}}, render_filter_16},
                {{{54, 1}, {6, 1}, {10, 1}, {22, -16000}, {24, -16000}}, render_full_16}};
    for (const row_t& row : rows) {
        const test_font_t f = make_font(row.zone, sine.sample, sine.data);
        voice_t v;
        start(v, *f.font);
        ASSERT_EQ(v.render, row.loop);
        std::vector<float> out(2 * 512, 0.0f);
        v.render(v, *f.font, rate, 512, out.data(), 1.0f);
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_NEAR(out[i], reference[i], 0.02) << i;
    }
}

// Every preset of a General MIDI font from Debian's timgm6mb-soundfont
// package (GPL-2): no zone is refused, and each voice sounds, stays finite,
// and ends after its release.
TEST_F(SoundfontVoice, AnInstalledGeneralMidiFontPlays) {
    const auto installed = load_installed_general_midi_font();
    if (!installed) BRANOX_MISSING_REFERENCE("timgm6mb-soundfont is not installed");
    const soundfont_t& font = installed->font;
    EXPECT_TRUE(font.warnings.empty());
    int voices = 0, heard = 0;
    zone_match_t matches[soundfont_t::max_zone_matches];
    std::vector<float> out(2 * 64);
    for (const header_t& preset : font.presets.headers) {
        for (int key : {36, 60, 84}) {
            const int n = font.find_zones(matches, preset, key, 100);
            for (int i = 0; i < n; ++i) {
                voice_t v;
                v.start(font, preset, matches[i], note_controllers(key, 100));
                ++voices;
                double energy = 0;
                // 0.2 s held, then at most 35 s of release (the glockenspiel rings for 17).
                for (int block = 0; block < 12000 && v.active; ++block) {
                    if (block == 70) v.release();
                    std::fill(out.begin(), out.end(), 0.0f);
                    v.render(v, font, rate, 64, out.data(), 1.0f);
                    for (float x : out) {
                        ASSERT_TRUE(std::isfinite(x)) << preset.name.c_str() << " key " << key;
                        energy += double(x) * x;
                    }
                }
                EXPECT_FALSE(v.active) << preset.name.c_str() << " key " << key;
                if (energy > 1e-3) ++heard;
            }
        }
    }
    EXPECT_GT(voices, 300);
    EXPECT_GT(heard, voices * 9 / 10);
}

// Writes the seed corpus of the voice fuzzer into $BRANOX_SOUNDFONT_VOICE_SEEDS.
TEST_F(SoundfontVoice, WriteFuzzSeeds) {
    const char* folder = std::getenv("BRANOX_SOUNDFONT_VOICE_SEEDS");
    if (!folder) GTEST_SKIP() << "BRANOX_SOUNDFONT_VOICE_SEEDS not set";
    const sine_font_t sine;
    bytes_t sm24(sine.data.size(), 0x5A);
    const std::vector<generator_rec_t> modulated = {{54, 3}, {6, 40}, {10, 300}, {11, -500}, {37, 300}, {9, 200}};
    sample_rec_t past_end = sine.sample;
    past_end.start = 1990;
    past_end.end = 2500;
    past_end.loop_start = 1995;
    past_end.loop_end = 2100;
    const std::pair<const char*, test_font_t> seeds[] = {
        {"looped_sine.sf2", make_font(modulated, sine.sample, sine.data)},
        {"wide_sine.sf2", make_font(modulated, sine.sample, sine.data, {}, &sm24)},
        {"past_end.sf2", make_font({{54, 1}, {0, 5}}, past_end, sine.data)},
    };
    for (const auto& [name, font] : seeds) {
        const std::string path = std::string(folder) + "/" + name;
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr) << path;
        std::fwrite(font.bytes.data(), 1, font.bytes.size(), f);
        std::fclose(f);
    }
}

} // namespace
