// The OPL General MIDI synthesiser: voice allocation and stealing, instrument
// loading, levels and pitch, read back from the chips' registers.
#include <gtest/gtest.h>

#include <cmath>

#include "audio/midi_opl.h"
#include "audio_fixture.h"

namespace {

using audio_test::fake_clock_t;

class midi_opl_test : public ::testing::Test {
protected:
    fake_clock_t clock{4'410'000};
    audio_mixer_t mixer{clock};
    midi_opl_backend_t opl{nullptr, mixer, false};

    void send(uint8_t status, uint8_t d1, uint8_t d2 = 0) {
        opl.send(uint32_t(status) | uint32_t(d1) << 8 | uint32_t(d2) << 16, {});
    }
    uint8_t reg(int voice, uint8_t base, bool carrier) const {
        const auto& v = opl.voices[voice];
        return opl.chips[v.chip]->registers[base + (carrier ? v.carrier : v.modulator)];
    }
    uint8_t channel_reg(int voice, uint8_t base) const {
        const auto& v = opl.voices[voice];
        return opl.chips[v.chip]->registers[base + v.channel];
    }
    // The voice's pitch from its registers, at the chip's 49,722 Hz.
    double frequency(int voice) const {
        const int fnum = channel_reg(voice, 0xA0) | (channel_reg(voice, 0xB0) & 3) << 8;
        const int block = channel_reg(voice, 0xB0) >> 2 & 7;
        return fnum * 49722.0 / std::ldexp(1.0, 20 - block);
    }
    static double key_hz(double key) { return 440.0 * std::pow(2.0, (key - 69.0) / 12.0); }
    std::vector<uint8_t> queue(const std::deque<uint8_t>& q) const { return {q.begin(), q.end()}; }
};

TEST_F(midi_opl_test, starts_with_all_voices_free_and_deep_modulation) {
    EXPECT_EQ(opl.free_voices.size(), 18u);
    EXPECT_TRUE(opl.active_voices.empty());
    for (auto& chip : opl.chips) {
        EXPECT_EQ(chip->registers[0x01], 0x20);
        EXPECT_EQ(chip->registers[0xBD], 0xC0);
    }
    // Voice 4: chip 0, channel 4, operators 9 and 12 (0Ch); voice 13 is
    // chip 1's channel 4.
    EXPECT_EQ(opl.voices[4].modulator, 9);
    EXPECT_EQ(opl.voices[4].carrier, 12);
    EXPECT_EQ(opl.voices[13].chip, 1);
    EXPECT_EQ(opl.voices[13].channel, 4);
}

TEST_F(midi_opl_test, nineteenth_note_steals_the_oldest) {
    for (uint8_t k = 40; k < 58; ++k)
        send(0x90, k, 100);
    EXPECT_TRUE(opl.free_voices.empty());
    testing::internal::CaptureStderr();
    send(0x90, 58, 100);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "OPLMIDI: Stole live note\n");
    EXPECT_EQ(opl.voices[0].key, 58);
    EXPECT_EQ(opl.active_voices.front(), 1);
    EXPECT_EQ(opl.active_voices.back(), 0);
    EXPECT_EQ(opl.active_voices.size(), 18u);
}

TEST_F(midi_opl_test, note_off_releases_only_the_oldest_of_a_key) {
    send(0x90, 60, 100);
    send(0x90, 60, 100);
    EXPECT_EQ(queue(opl.active_voices), (std::vector<uint8_t>{0, 1}));
    send(0x80, 60, 0);
    EXPECT_EQ(queue(opl.active_voices), (std::vector<uint8_t>{1}));
    EXPECT_EQ(opl.free_voices.back(), 0);
    EXPECT_EQ(channel_reg(0, 0xB0) & 0x20, 0);    // keyed off
    EXPECT_EQ(channel_reg(1, 0xB0) & 0x20, 0x20); // still sounding
    // Velocity 0 is a note off too.
    send(0x90, 60, 0);
    EXPECT_TRUE(opl.active_voices.empty());
}

TEST_F(midi_opl_test, rhythm_key_loads_its_instrument_at_its_own_pitch) {
    send(0x99, 35, 127);
    // The bass drum's row: 10 44 F8 77 02 | 11 00 F3 06 00 | 38.
    EXPECT_EQ(reg(0, 0x20, false), 0x10);
    EXPECT_EQ(reg(0, 0x60, false), 0xF8);
    EXPECT_EQ(reg(0, 0x80, false), 0x77);
    EXPECT_EQ(reg(0, 0xE0, false), 0x02);
    EXPECT_EQ(reg(0, 0x20, true), 0x11);
    EXPECT_EQ(reg(0, 0x60, true), 0xF3);
    EXPECT_EQ(reg(0, 0x80, true), 0x06);
    EXPECT_EQ(reg(0, 0xE0, true), 0x00);
    EXPECT_EQ(channel_reg(0, 0xC0), 0x08);
    EXPECT_EQ(opl.chips[0]->loaded[0], 163);
    EXPECT_NEAR(frequency(0), key_hz(35), key_hz(35) * 0.003);
}

TEST_F(midi_opl_test, full_level_plays_the_instruments_own_level) {
    // Piano: modulator 40h 8Fh, carrier 40h 06h, FM connection.
    send(0x90, 60, 127);
    EXPECT_EQ(reg(0, 0x40, true), 0x06);
    EXPECT_EQ(reg(0, 0x40, false), 0x8F);
    // Program 8's row has the additive connection (05h) and levels 00h:
    // both operators scale. Velocity 64 is 15 steps down.
    ASSERT_EQ(midi_opl_backend_t::bank[8][10] & 1, 1);
    ASSERT_EQ(midi_opl_backend_t::bank[8][1], 0);
    ASSERT_EQ(midi_opl_backend_t::bank[8][6], 0);
    send(0xC1, 8);
    send(0x91, 60, 64);
    EXPECT_EQ(reg(1, 0x40, true), 15);
    EXPECT_EQ(reg(1, 0x40, false), 15);
}

TEST_F(midi_opl_test, attenuation_follows_the_product_of_the_three_levels) {
    // -23.162373 x ln(product / 127^3), worked by hand.
    EXPECT_EQ(midi_opl_backend_t::attenuation(127, 127, 127), 0);
    EXPECT_EQ(midi_opl_backend_t::attenuation(127, 127, 64), 15);
    EXPECT_EQ(midi_opl_backend_t::attenuation(64, 64, 127), 31);
    EXPECT_EQ(midi_opl_backend_t::attenuation(1, 1, 1), 63);
    // A zero factor has no logarithm: the deepest step, not an undefined
    // conversion of an infinity (the sanitizer build checks).
    EXPECT_EQ(midi_opl_backend_t::attenuation(0, 127, 127), 63);
    EXPECT_EQ(midi_opl_backend_t::attenuation(127, 0, 0), 63);
}

TEST_F(midi_opl_test, volume_controller_rescales_sounding_voices) {
    send(0x90, 60, 127);
    send(0xB0, 7, 0);
    EXPECT_EQ(reg(0, 0x40, true), 0x3F);
    send(0xB0, 7, 127);
    EXPECT_EQ(reg(0, 0x40, true), 0x06);
}

TEST_F(midi_opl_test, bend_moves_sounding_notes) {
    send(0x90, 60, 100);
    EXPECT_NEAR(frequency(0), key_hz(60), key_hz(60) * 0.003);
    send(0xE0, 0x7F, 0x7F); // 16,383 with a range of 2 semitones
    const double bent = key_hz(60 + 8191.0 * 256 / 1048576);
    EXPECT_NEAR(frequency(0), bent, bent * 0.003);
    EXPECT_LT(frequency(0), key_hz(62));
    // Range 12 semitones through registered parameter 0.
    send(0xB0, 101, 0);
    send(0xB0, 100, 0);
    send(0xB0, 6, 12);
    send(0xE0, 0x00, 0x00);
    EXPECT_NEAR(frequency(0), key_hz(48), key_hz(48) * 0.003);
    EXPECT_EQ(opl.bend_range, 12 * 128);
    // Data entry for a non-registered parameter, or registered parameter 1,
    // leaves the range alone.
    send(0xB0, 99, 0);
    send(0xB0, 98, 0);
    send(0xB0, 6, 1);
    send(0xB0, 100, 1);
    send(0xB0, 6, 1);
    EXPECT_EQ(opl.bend_range, 12 * 128);
    EXPECT_EQ(opl.registered_parameter, 1);
}

TEST_F(midi_opl_test, all_sound_off_frees_voices_oldest_first_and_silences) {
    for (uint8_t k : {60, 64, 67})
        send(0x90, k, 100);
    send(0xB0, 120, 0);
    std::vector<uint8_t> expected;
    for (uint8_t i = 3; i < 18; ++i)
        expected.push_back(i);
    expected.insert(expected.end(), {0, 1, 2});
    EXPECT_EQ(queue(opl.free_voices), expected);
    for (int v = 0; v < 3; ++v) {
        EXPECT_EQ(reg(v, 0x40, true) & 0x3F, 0x3F);
        EXPECT_EQ(channel_reg(v, 0xB0) & 0x20, 0);
    }
}

TEST_F(midi_opl_test, a_note_sounds_and_system_exclusive_is_ignored) {
    std::vector<float> out(2 * 2048, 0.0f);
    opl.render(out.data(), 2048, 1.0f);
    EXPECT_TRUE(audio_test::all_equal(out, 0.0f));
    opl.send(0x41F0, {0xF0, 0x41, 0xF7});
    EXPECT_TRUE(opl.active_voices.empty());
    send(0x90, 69, 127);
    std::fill(out.begin(), out.end(), 0.0f);
    opl.render(out.data(), 2048, 1.0f);
    EXPECT_GT(audio_test::rms(out), 0.001);
}

} // namespace
