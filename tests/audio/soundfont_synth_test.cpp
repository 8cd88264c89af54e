// The SoundFont synthesiser: channel defaults, every MIDI message kind, the
// pedals, exclusive classes, the bounds on notes and voices, and notes
// rendered to buffers whose pitch (rising zero crossings) and decay are
// checked against values worked out by hand from the MIDI key.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "audio/soundfont_synth.h"
#include "tests/audio/audio_fixture.h"
#include "tests/audio/soundfont_synth_fonts.h"

namespace {

using namespace soundfont_test;
using namespace qel::soundfont;

constexpr float rate = 22050.0f;

// The sine sample of the font: 64 samples a cycle at 22,050 Hz, sounding at
// its own rate on key 60.
constexpr double key60_hz = 22050.0 / 64.0;
double key_hz(int key) {
    return key60_hz * std::pow(2.0, (key - 60) / 12.0);
}

const std::vector<instrument_def_t> instruments = {
    {"Tone", {{{54, 1}, {53, 0}}}},
    // Decays to nothing in one second (sustain drop 1, decay 0 timecents).
    {"Decay", {{{36, 0}, {37, 1440}, {54, 1}, {53, 0}}}},
    // Closed hi-hat (42) and open hi-hat (46) share exclusive class 1; the
    // kick (36) has none. One-second releases keep released voices visible.
    {"Kit",
     {{{43, range(42, 42)}, {38, 0}, {57, 1}, {54, 1}, {53, 0}},
      {{43, range(46, 46)}, {38, 0}, {57, 1}, {54, 1}, {53, 0}},
      {{43, range(36, 36)}, {38, 0}, {54, 1}, {53, 0}}}},
    // Three voices a note, each with a release of about 3.2 s.
    {"Layer",
     {{{38, 2000}, {54, 1}, {53, 0}}, {{38, 2000}, {54, 1}, {53, 0}}, {{38, 2000}, {54, 1}, {53, 0}}}},
    {"Long release", {{{38, 2000}, {54, 1}, {53, 0}}}},
};

const std::vector<preset_def_t> presets = {
    {"Fallback", 90, 0, 0}, {"Tone", 1, 0, 0},  {"Decay", 2, 0, 1},  {"Melodic zero", 0, 0, 0},
    {"Kit", 0, 128, 2},     {"Layer", 3, 0, 3}, {"Bank8", 4, 8, 0}, {"Bank0", 4, 0, 0},
    {"Release", 5, 0, 4},
};

class SoundfontSynth : public ::testing::Test {
protected:
    bytes_t bytes = build_font(presets, instruments);
    soundfont_t font{safe_buffer_t(bytes)};
    synth_t synth{&font};

    std::vector<float> render(uint32_t frames) {
        std::vector<float> out(size_t(frames) * 2, 1.0f); // render overwrites
        synth.render(rate, frames, out.data());
        return out;
    }
    std::vector<float> render_left(uint32_t frames) { return audio_test::channel_of(render(frames), 0); }
    double pitch_now(uint32_t frames = 11025) { return audio_test::pitch_hz(render_left(frames), rate); }

    note_t* last_note(int channel) {
        auto& notes = synth.channels[size_t(channel)].notes;
        return notes.empty() ? nullptr : notes.back();
    }
    void cc(int channel, int controller, int value) { synth.message(uint8_t(0xB0 + channel), uint8_t(controller), uint8_t(value)); }
    void on(int channel, int key, int velocity = 100) { synth.message(uint8_t(0x90 + channel), uint8_t(key), uint8_t(velocity)); }
    void off(int channel, int key) { synth.message(uint8_t(0x80 + channel), uint8_t(key), 64); }
};

TEST_F(SoundfontSynth, ChannelDefaults) {
    for (int i = 0; i < 16; ++i) {
        const channel_t& c = synth.channels[size_t(i)];
        SCOPED_TRACE(i);
        EXPECT_EQ(c.fixed_bank, i == 9);
        EXPECT_EQ(c.program, i == 9 ? 0 : 1);
        if (i == 9) EXPECT_EQ(c.bank, 128);
        EXPECT_EQ(c.parameter_kind, 0);
        EXPECT_EQ(c.parameter_number, 0);
        for (int k = 0; k < 256; ++k) {
            int expected = 0;
            if (k == 0) expected = 128;
            if (k == 14) expected = 64;
            if (k == 16) expected = 2;
            if (k == 128 + 7 || k == 128 + 11) expected = 127;
            if (k == 128 + 10) expected = 64;
            EXPECT_EQ(c.controllers[size_t(k)], expected) << "controller slot " << k;
        }
        EXPECT_TRUE(c.notes.empty());
    }
    EXPECT_FLOAT_EQ(synth.master_gain, 0.6f);
    // Without a program change a melodic channel plays program 1, and the
    // rhythm channel bank 128 program 0 even though a bank 0 program 0 comes
    // first in the file.
    on(0, 60);
    on(9, 36);
    EXPECT_EQ(last_note(0)->preset->name, "Tone");
    EXPECT_EQ(last_note(9)->preset->name, "Kit");
}

TEST_F(SoundfontSynth, ProgramChangeAndBankSelect) {
    const struct row_t {
        int channel;
        std::vector<std::vector<int>> messages; // before the note-on
        const char* preset;
    } rows[] = {
        {0, {{0xC0, 2, 0}}, "Decay"},
        {1, {{0xC1, 50, 0}}, "Fallback"},                       // absent: the first preset
        {2, {{0xC2, 0, 0}}, "Melodic zero"},                    // any bank on a melodic channel
        {3, {{0xB3, 0, 0}, {0xB3, 32, 0}, {0xC3, 4, 0}}, "Bank8"}, // bank select changes nothing
        {4, {{0xB4, 0, 8}, {0xC4, 4, 0}}, "Bank8"},
        {9, {{0xC9, 2, 0}}, "Kit"},                             // ignored on the rhythm channel
        {9, {{0xB9, 0, 0}, {0xC9, 5, 0}}, "Kit"},
    };
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.preset);
        for (const auto& m : row.messages)
            synth.message(uint8_t(m[0]), uint8_t(m[1]), uint8_t(m[2]));
        on(row.channel, 36);
        ASSERT_NE(last_note(row.channel), nullptr);
        EXPECT_EQ(last_note(row.channel)->preset->name, row.preset);
        cc(row.channel, 120, 0);
    }
    // Sounding notes keep their preset.
    on(5, 60);
    synth.message(0xC5, 2, 0);
    EXPECT_EQ(last_note(5)->preset->name, "Tone");
    EXPECT_EQ(synth.channels[5].program, 2);
}

TEST_F(SoundfontSynth, IgnoresSystemMessagesAndStrayData) {
    on(0, 60);
    const auto before = synth.channels;
    for (int status : {0x00, 0x3C, 0x7F, 0xF0, 0xF7, 0xF8, 0xFF})
        synth.message(uint8_t(status), 0x40, 0x40);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(synth.channels[size_t(i)].controllers, before[size_t(i)].controllers);
        EXPECT_EQ(synth.channels[size_t(i)].notes, before[size_t(i)].notes);
    }
}

TEST_F(SoundfontSynth, PressureAndControllersReachSoundingVoices) {
    on(0, 60, 127);
    voice_t& voice = *last_note(0)->voices[0];
    synth.message(0xA0, 61, 33); // any key
    EXPECT_EQ(synth.channels[0].controllers[10], 33);
    EXPECT_EQ(voice.controllers[10], 33);
    synth.message(0xD0, 77, 0);
    EXPECT_EQ(voice.controllers[13], 77);
    // Controller 7 at 0: the default volume modulator's concave curve at its
    // far end, 960 x (1 - convex(1)) = 960 x (5/24) x log10(16384) = 842.9 cB
    // (velocity 127 adds nothing).
    EXPECT_EQ(voice.generators.modulation[48], 0);
    cc(0, 7, 0);
    EXPECT_EQ(synth.channels[0].controllers[128 + 7], 0);
    EXPECT_EQ(voice.controllers[128 + 7], 0);
    EXPECT_EQ(voice.generators.modulation[48], 842);
    // Pan hard left through controller 10: the default pan modulator, 1000 x (0 - 64)/64.
    cc(0, 10, 0);
    EXPECT_EQ(voice.generators.modulation[17], -1000);
    // The voice's own key and velocity stay.
    EXPECT_EQ(voice.controllers[3], 60);
    EXPECT_EQ(voice.controllers[2], 127);
}

TEST_F(SoundfontSynth, PitchBendFollowsTheRegisteredBendRange) {
    on(0, 60);
    voice_t& voice = *last_note(0)->voices[0];
    // Full bend up (16383) at the default range of 2 semitones:
    // 12700 x ((127 + 127/128 - 64)/64) x 2/128 = 198.4 cents.
    synth.message(0xE0, 0x7F, 0x7F);
    EXPECT_EQ(synth.channels[0].controllers[14], 127);
    EXPECT_EQ(synth.channels[0].controllers[46], 127);
    EXPECT_EQ(voice.generators.modulation[52], 198);
    EXPECT_NEAR(pitch_now(), key_hz(60) * std::pow(2.0, 198 / 1200.0), 1.0);
    // Registered parameter 0, data entry 12: 12 semitones for voices refreshed afterwards.
    cc(0, 101, 0);
    cc(0, 100, 0);
    EXPECT_EQ(synth.channels[0].parameter_kind, 101);
    cc(0, 6, 12);
    EXPECT_EQ(synth.channels[0].controllers[16], 12);
    EXPECT_EQ(voice.generators.modulation[52], 198); // data entry does not refresh
    synth.message(0xE0, 0x7F, 0x7F);
    // 12700 x 0.9998779 x 12/128 = 1190.5
    EXPECT_EQ(voice.generators.modulation[52], 1190);
    EXPECT_NEAR(pitch_now(), key_hz(60) * std::pow(2.0, 1190 / 1200.0), 2.0);
    // The low data entry copies the high byte again.
    cc(0, 6, 5);
    cc(0, 38, 99);
    EXPECT_EQ(synth.channels[0].controllers[16], 5);
    // Another registered parameter is left alone.
    cc(0, 100, 1);
    cc(0, 6, 7);
    EXPECT_EQ(synth.channels[0].controllers[16], 5);
    // Centred again: no bend.
    synth.message(0xE0, 0x00, 0x40);
    EXPECT_EQ(voice.generators.modulation[52], 0);
    EXPECT_NEAR(pitch_now(), key_hz(60), 0.5);
}

TEST_F(SoundfontSynth, NrpnDataEntryOffsetsSoundingVoices) {
    on(0, 60);
    voice_t& voice = *last_note(0)->voices[0];
    EXPECT_NEAR(pitch_now(), key_hz(60), 0.5);
    // Generator 51 (coarseTune), data 64 x 128 + 2 = 8194: offset 2 semitones.
    cc(0, 99, 120);
    cc(0, 98, 51);
    EXPECT_EQ(synth.channels[0].parameter_kind, 99);
    EXPECT_EQ(synth.channels[0].parameter_number, 51);
    cc(0, 38, 2);
    cc(0, 6, 64);
    EXPECT_EQ(voice.generators.parameter_offset[51], 2);
    EXPECT_NEAR(pitch_now(), key_hz(62), 0.5);
    // Notes started later are unaffected.
    on(1, 60);
    EXPECT_EQ(last_note(1)->voices[0]->generators.parameter_offset[51], 0);
}

TEST_F(SoundfontSynth, NrpnParameterNumberSteps) {
    channel_t& c = synth.channels[0];
    const struct row_t {
        std::vector<int> values; // controller 98 values after 99 = 120
        int number;
    } rows[] = {
        {{51}, 51},           {{5, 7}, 7},        // a number not a multiple of 100 is replaced
        {{100, 5}, 105},      {{101, 100, 3}, 1103},
        {{102}, 10000},       {{103, 120, 9}, 9}, // other values do nothing
    };
    for (const row_t& row : rows) {
        cc(0, 99, 120);
        for (int v : row.values)
            cc(0, 98, v);
        EXPECT_EQ(c.parameter_number, row.number);
    }
    // Without 120 in controller 99 the number does not move.
    cc(0, 99, 1);
    cc(0, 98, 51);
    EXPECT_EQ(c.parameter_number, 0);
    EXPECT_EQ(c.parameter_kind, 99);
    // A number of 60 or more touches nothing.
    on(0, 60);
    cc(0, 99, 120);
    cc(0, 98, 100);
    cc(0, 6, 100);
    for (int16_t offset : last_note(0)->voices[0]->generators.parameter_offset)
        EXPECT_EQ(offset, 0);
}

TEST_F(SoundfontSynth, AllSoundOffAllNotesOffAndReset) {
    on(0, 60);
    on(0, 64);
    on(1, 60);
    render(256);
    // Controller 120 silences the channel at once; the other channel plays on.
    cc(0, 120, 0);
    EXPECT_TRUE(synth.channels[0].notes.empty());
    EXPECT_EQ(synth.free_notes.size(), 2u);
    EXPECT_EQ(synth.notes_in_use(), 1u);
    cc(1, 120, 0);
    EXPECT_TRUE(audio_test::all_equal(render(64), 0.0f));

    // Controller 123 (and 124 to 127) lets notes release; pedal-held ones sound on.
    for (int controller : {123, 124, 125, 126, 127}) {
        SCOPED_TRACE(controller);
        on(2, 60);
        note_t* held = last_note(2);
        cc(2, 66, 127); // sostenuto holds key 60 only
        on(2, 64);
        note_t* free = last_note(2);
        cc(2, controller, 0);
        EXPECT_EQ(held->flags, note_t::flag_active | note_t::flag_sostenuto | note_t::flag_released_held);
        EXPECT_EQ(free->flags, 0);
        render(2205);
        EXPECT_EQ(synth.channels[2].notes.size(), 1u) << "the released note has faded and left";
        cc(2, 66, 0);
        EXPECT_EQ(held->flags, 0);
        // A voice that falls below the audible level mid-call is moved on in
        // one step and ends at the top of the next call.
        render(2205);
        render(1);
        EXPECT_TRUE(synth.channels[2].notes.empty());
    }

    // Controller 121 changes nothing beyond its own value.
    synth.message(0xE3, 0, 0x70);
    cc(3, 121, 0);
    EXPECT_EQ(synth.channels[3].controllers[14], 0x70);
    EXPECT_EQ(synth.channels[3].controllers[128 + 121], 0);
}

TEST_F(SoundfontSynth, SustainPedal) {
    on(0, 60);
    note_t* note = last_note(0);
    voice_t& voice = *note->voices[0];
    cc(0, 64, 127);
    off(0, 60);
    EXPECT_TRUE(voice.key_held);
    EXPECT_EQ(note->flags, note_t::flag_active | note_t::flag_sustained | note_t::flag_released_held);
    EXPECT_GT(audio_test::rms(render_left(2205)), 0.1);
    cc(0, 64, 0);
    EXPECT_EQ(note->flags, 0);
    EXPECT_FALSE(voice.key_held);

    // Pedal down and up while the key is down: the note waits for its note-off.
    render(2205);
    on(0, 62);
    note = last_note(0);
    cc(0, 64, 100);
    cc(0, 64, 10);
    EXPECT_EQ(note->flags, note_t::flag_active);
    EXPECT_TRUE(note->voices[0]->key_held);
    off(0, 62);
    EXPECT_EQ(note->flags, 0);
}

TEST_F(SoundfontSynth, SustainHoldsNotesStartedWhileItIsDown) {
    cc(0, 64, 127);
    on(0, 60);
    note_t* note = last_note(0);
    off(0, 60);
    EXPECT_EQ(note->flags, note_t::flag_active | note_t::flag_sustained | note_t::flag_released_held);
    EXPECT_TRUE(note->voices[0]->key_held);
    cc(0, 64, 0);
    EXPECT_EQ(note->flags, 0);
    // Sostenuto does not reach notes started after it went down.
    cc(0, 66, 127);
    on(0, 62);
    off(0, 62);
    EXPECT_EQ(last_note(0)->flags, 0);
}

TEST_F(SoundfontSynth, SostenutoPedal) {
    // Down and up while the key is held releases that note.
    on(0, 60);
    note_t* note = last_note(0);
    cc(0, 66, 127);
    EXPECT_EQ(note->flags, note_t::flag_active | note_t::flag_sostenuto);
    cc(0, 66, 0);
    EXPECT_EQ(note->flags, 0);
    EXPECT_FALSE(note->voices[0]->key_held);

    // A note-off under the pedal waits for the pedal; notes started after it
    // went down are not held.
    on(1, 60);
    note = last_note(1);
    cc(1, 66, 127);
    on(1, 67);
    note_t* later = last_note(1);
    off(1, 60);
    off(1, 67);
    EXPECT_EQ(note->flags, note_t::flag_active | note_t::flag_sostenuto | note_t::flag_released_held);
    EXPECT_EQ(later->flags, 0);
    // With sustain down as well, lifting sostenuto only marks the note.
    cc(1, 64, 127);
    cc(1, 66, 0);
    EXPECT_EQ(note->flags, note_t::flag_active | note_t::flag_sustained | note_t::flag_released_held);
    cc(1, 64, 0);
    EXPECT_EQ(note->flags, 0);
}

TEST_F(SoundfontSynth, RepeatedKeyReleasesTheEarlierNote) {
    on(0, 60);
    note_t* first = last_note(0);
    on(0, 60);
    note_t* second = last_note(0);
    ASSERT_NE(first, second);
    EXPECT_EQ(first->flags, 0);
    EXPECT_FALSE(first->voices[0]->key_held);
    EXPECT_EQ(second->flags, note_t::flag_active);
    // The note-off finds the sounding one.
    off(0, 60);
    EXPECT_EQ(second->flags, 0);
    // On another channel both sound.
    on(1, 60);
    on(2, 60);
    EXPECT_EQ(last_note(1)->flags, note_t::flag_active);
    EXPECT_EQ(last_note(2)->flags, note_t::flag_active);
}

TEST_F(SoundfontSynth, RepeatedKeyUnderTheSustainPedalStaysBounded) {
    cc(0, 64, 127);
    // Thousands of repeats of one key with renders between: each repeat ends
    // the note the pedal held, which then fades and is recycled.
    for (int i = 0; i < 5000; ++i) {
        on(0, 60);
        off(0, 60);
        if (i % 10 == 9) render(64);
        int held = 0;
        for (const note_t* n : synth.channels[0].notes)
            if (n->flags & note_t::flag_active) ++held;
        ASSERT_EQ(held, 1) << "repeat " << i;
    }
    EXPECT_LE(synth.notes_in_use(), 11u);
    EXPECT_LE(synth.notes.size(), 12u);
    // And with no render at all, on every channel, with long releases: the
    // limits hold.
    for (int c = 0; c < 16; ++c)
        synth.message(uint8_t(0xC0 + c), 5, 0);
    for (int i = 0; i < 20000; ++i) {
        const int c = i % 16;
        cc(c, 64, 127);
        on(c, 40 + i % 7);
        off(c, 40 + i % 7);
        ASSERT_LE(synth.voices_in_use(), synth_t::max_voices);
        ASSERT_LE(synth.notes_in_use(), synth_t::max_notes);
    }
    EXPECT_LE(synth.notes.size(), size_t(synth_t::max_notes) + 1);
    // The newest notes still sound.
    EXPECT_EQ(last_note(15)->flags, note_t::flag_active | note_t::flag_sustained | note_t::flag_released_held);
    render(1024);
}

TEST_F(SoundfontSynth, VoiceLimitCutsFadingNotesFirstThenTheOldest) {
    synth.message(0xC0, 3, 0); // three voices a note, long release
    // 85 notes: 255 voices.
    for (int key = 0; key < 85; ++key)
        on(0, key);
    EXPECT_EQ(synth.voices_in_use(), 255u);
    // Keys 10 to 14 released: they fade for seconds.
    for (int key = 10; key < 15; ++key)
        off(0, key);
    auto has_key = [this](int key) {
        for (const note_t* n : synth.channels[0].notes)
            if (n->key == key) return true;
        return false;
    };
    on(0, 100); // 258 voices: one note must go, the oldest fading one
    EXPECT_EQ(synth.voices_in_use(), 255u);
    EXPECT_FALSE(has_key(10));
    EXPECT_TRUE(has_key(0));
    EXPECT_TRUE(has_key(11));
    EXPECT_TRUE(has_key(100));
    for (int key = 101; key < 106; ++key)
        on(0, key);
    // Every fading note went before any held one; then the oldest held note.
    for (int key = 10; key < 15; ++key)
        EXPECT_FALSE(has_key(key)) << key;
    EXPECT_FALSE(has_key(0));
    EXPECT_TRUE(has_key(1));
    EXPECT_LE(synth.voices_in_use(), synth_t::max_voices);
}

TEST_F(SoundfontSynth, ExclusiveClassCutsTheOpenHiHat) {
    on(9, 46); // open
    note_t* open = last_note(9);
    on(9, 36); // kick: no class
    note_t* kick = last_note(9);
    render(441);
    EXPECT_TRUE(open->voices[0]->key_held);
    on(9, 42); // closed
    EXPECT_FALSE(open->voices[0]->key_held);
    EXPECT_EQ(open->voices[0]->volume_envelope.state, envelope_t::release_stage);
    EXPECT_EQ(open->flags, note_t::flag_active) << "the note's flags do not change";
    EXPECT_TRUE(kick->voices[0]->key_held);
    EXPECT_TRUE(last_note(9)->voices[0]->key_held);
    // The same drum on another channel's kit is not affected by this one.
    synth.channels[8].fixed_bank = true;
    synth.channels[8].bank = 128;
    synth.channels[8].program = 0;
    on(8, 46);
    on(9, 42);
    EXPECT_TRUE(last_note(8)->voices[0]->key_held);
}

TEST_F(SoundfontSynth, RenderedPitchFollowsTheKey) {
    for (int key : {48, 57, 60, 69, 72, 84}) {
        SCOPED_TRACE(key);
        on(0, key);
        render(441); // past the attack
        const double hz = pitch_now();
        EXPECT_NEAR(hz, key_hz(key), key_hz(key) * 0.002);
        cc(0, 120, 0);
    }
    // Both sides of the stereo frame carry the centred note equally.
    on(0, 60);
    const std::vector<float> out = render(2205);
    EXPECT_NEAR(audio_test::rms(audio_test::channel_of(out, 0)), audio_test::rms(audio_test::channel_of(out, 1)), 1e-4);
}

TEST_F(SoundfontSynth, DecayFallsAHundredDecibelsASecond) {
    synth.message(0xC0, 2, 0);
    on(0, 60, 127);
    // The volume envelope falls linearly in level over 1 s, which is 100 dB
    // over the second: 20 dB from 0.1 s to 0.3 s.
    const std::vector<float> left = render_left(22050);
    auto window = [&](double at) {
        const size_t start = size_t(at * rate);
        return audio_test::rms(std::vector<float>(left.begin() + long(start), left.begin() + long(start + 2205)));
    };
    const double drop_db = 20 * std::log10(window(0.1) / window(0.3));
    EXPECT_NEAR(drop_db, 20.0, 1.0);
    // At 96 dB down (0.96 s) the voice ends; the note stays until its release.
    EXPECT_FALSE(last_note(0)->voices[0]->active);
    EXPECT_TRUE(audio_test::all_equal(render_left(64), 0.0f));
    EXPECT_EQ(synth.notes_in_use(), 1u);
    off(0, 60);
    render(1);
    EXPECT_EQ(synth.notes_in_use(), 0u);
    EXPECT_EQ(synth.free_notes.size(), 1u);
}

TEST_F(SoundfontSynth, NoteObjectsAreReused) {
    for (int i = 0; i < 100; ++i) {
        on(0, 60);
        off(0, 60);
        render(441);
    }
    EXPECT_EQ(synth.notes.size(), 1u);
    // Channel lists hold notes in the order they started.
    on(0, 60);
    on(0, 62);
    on(0, 64);
    ASSERT_EQ(synth.channels[0].notes.size(), 3u);
    EXPECT_EQ(synth.channels[0].notes[0]->key, 60);
    EXPECT_EQ(synth.channels[0].notes[2]->key, 64);
    // Velocity 0 is a note-off.
    synth.message(0x90, 62, 0);
    EXPECT_EQ(synth.channels[0].notes[1]->flags, 0);
}

TEST(SoundfontSynthEmpty, FontWithoutPresetsOrWithoutFontPlaysNothing) {
    bytes_t bytes = riff({list("INFO", {chunk("ifil", {2, 0, 1, 0})})});
    soundfont_t font{safe_buffer_t(bytes)};
    synth_t synth(&font);
    synth.message(0x90, 60, 100);
    ASSERT_EQ(synth.channels[0].notes.size(), 1u);
    EXPECT_EQ(synth.channels[0].notes[0]->preset, nullptr);
    EXPECT_EQ(synth.channels[0].notes[0]->voice_count, 0u);
    std::vector<float> out(64, 1.0f);
    synth.render(rate, 32, out.data());
    EXPECT_TRUE(audio_test::all_equal(out, 0.0f));
    synth.message(0x80, 60, 0);
    synth.render(rate, 32, out.data());
    EXPECT_EQ(synth.notes_in_use(), 0u);

    synth_t none(nullptr);
    none.message(0x90, 60, 100);
    none.render(rate, 32, out.data());
    EXPECT_TRUE(audio_test::all_equal(out, 0.0f));
}

} // namespace
