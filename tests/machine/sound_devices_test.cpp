// The sound devices a PC machine builds from its configuration, reached the
// way a game reaches them: through their ports.
#include <gtest/gtest.h>

#include "audio/fm.h"
#include "audio/saa1099.h"
#include "audio/speaker.h"
#include "audio/tandy.h"
#include "machine/ppi.h"
#include "machine/sound_blaster.h"
#include "machine_rig.h"

namespace {

struct sound_machine_t {
    std::unique_ptr<headless_host_t> host = std::make_unique<headless_host_t>(1'000'000);
    std::unique_ptr<system_t> machine;

    explicit sound_machine_t(uint32_t audio_flags, bool tandy = false) {
        machine_config_t config;
        config.host = host.get();
        config.osenv = osenv_t::bios;
        config.mips = 1;
        config.ramkb = 640;
        config.audio_flags = audio_flags;
        config.tandy = tandy;
        machine = std::make_unique<system_t>(config);
        host->start(machine.get());
    }
    system_t& m() { return *machine; }
    uint8_t in8(uint32_t port) { return m().cpu->port_in8_paged(port); }
    void out8(uint32_t port, uint8_t value) { m().cpu->port_out8_paged(port, value); }
    void out16(uint32_t port, uint16_t value) { m().cpu->port_out16_paged(port, value); }
    // One register of the OPL behind 388h/389h.
    void opl(uint8_t reg, uint8_t value) {
        out8(0x388, reg);
        out8(0x389, value);
    }
};

TEST(SoundDevices, TheConfigurationChoosesTheCards) {
    struct row_t {
        const char* name;
        uint32_t flags;
        bool tandy;
        bool tandy_sound, cms, adlib, sb16;
    };
    const row_t rows[] = {
        {"speaker", audio_speaker, false, false, false, false, false},
        {"tandy", audio_speaker, true, true, false, false, false},
        {"cms", audio_speaker | audio_cms, false, false, true, false, false},
        {"adlib", audio_speaker | audio_adlib, false, false, false, true, false},
        {"sb16", audio_speaker | audio_sb16, false, false, false, false, true},
        // The SB16 answers at the AdLib's ports itself: no second card there.
        {"adlib and sb16", audio_speaker | audio_adlib | audio_sb16, false, false, false, false, true},
        {"everything", audio_speaker | audio_cms | audio_adlib, true, true, true, true, false},
        // The speaker flag is the game's choice of sound, not the
        // speaker itself: a machine without it still has one.
        {"no flags", 0, false, false, false, false, false},
        {"adlib without the speaker flag", audio_adlib, false, false, false, true, false},
    };
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.name);
        sound_machine_t rig(row.flags, row.tandy);
        // The speaker is part of every PC, and the PPI drives it.
        ASSERT_NE(rig.m().speaker, nullptr);
        EXPECT_EQ(rig.m().ppi->speaker, rig.m().speaker.get());
        EXPECT_EQ(rig.m().tandy_sound != nullptr, row.tandy_sound);
        EXPECT_EQ(rig.m().cms != nullptr, row.cms);
        EXPECT_EQ(rig.m().adlib != nullptr, row.adlib);
        EXPECT_EQ(rig.m().sound_blaster != nullptr, row.sb16);
    }
}

// The detection games run: reset both timers, start timer 1 and read the
// status; an AdLib answers 00h and then C0h in the top three bits.
TEST(SoundDevices, AdLibAndTheSb16sOplAnswerTheDetection) {
    for (const uint32_t card : {audio_adlib, audio_sb16}) {
        SCOPED_TRACE(card == audio_adlib ? "adlib" : "sb16");
        sound_machine_t rig(audio_speaker | card);
        rig.opl(0x04, 0x60);
        rig.opl(0x04, 0x80);
        EXPECT_EQ(rig.in8(0x388) & 0xE0, 0x00);
        rig.opl(0x02, 0xFF);
        rig.opl(0x04, 0x21);
        EXPECT_EQ(rig.in8(0x388) & 0xE0, 0xC0);
    }
    // Without either card nothing answers there.
    sound_machine_t none(audio_speaker);
    EXPECT_EQ(none.in8(0x388), 0xFF);
}

TEST(SoundDevices, AdLibRegisterWritesReachItsGenerator) {
    sound_machine_t rig(audio_speaker | audio_adlib);
    const size_t before = rig.m().adlib->generator.queued_events();
    rig.opl(0x20, 0x01);
    rig.opl(0xA0, 0x98);
    EXPECT_EQ(rig.m().adlib->generator.queued_events(), before + 2);
}

TEST(SoundDevices, CmsDetectionLatchAndChipWrites) {
    sound_machine_t rig(audio_speaker | audio_cms);
    // What is written to 227h reads back at 22Ah.
    rig.out8(0x227, 0xA5);
    EXPECT_EQ(rig.in8(0x22A), 0xA5);
    // Register select at 221h, data at 220h: one event for chip 0.
    const size_t before = rig.m().cms->chips[0].queued_events();
    rig.out8(0x221, 0x1C);
    rig.out8(0x220, 0x01);
    EXPECT_EQ(rig.m().cms->chips[0].queued_events(), before + 1);
}

TEST(SoundDevices, TimerChannelTwoAndPort61hDriveTheSpeaker) {
    sound_machine_t rig(audio_speaker);
    // Channel 2, low then high byte, square wave: divisor 1193 (about 1 kHz).
    rig.out8(0x43, 0xB6);
    rig.out8(0x42, 0xA9);
    rig.out8(0x42, 0x04);
    rig.out8(0x61, uint8_t(rig.in8(0x61) | 0x03));
    EXPECT_EQ(rig.m().speaker->divisor, 1193u);
    EXPECT_EQ(rig.m().speaker->port_bits, 3u);
    EXPECT_GT(rig.m().speaker->generator.queued_events(), 0u);
}

TEST(SoundDevices, TandySoundChipTakesEveryByteWrittenToItsPorts) {
    sound_machine_t rig(audio_speaker, true);
    tandy_generator_t& chip = *rig.m().tandy_sound;
    const size_t before = chip.queued_events();
    rig.out8(0xC0, 0x9F); // channel 0 silent
    rig.out8(0xC7, 0xBF); // any of the eight ports
    // A word is two bytes for the chip.
    rig.out16(0xC0, 0xDFFF);
    EXPECT_EQ(chip.queued_events(), before + 4);
    // Reads stay with the null device.
    EXPECT_EQ(rig.in8(0xC0), 0xFF);
}

} // namespace
