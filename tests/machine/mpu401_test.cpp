// The MPU-401 in UART mode: acknowledgements and interrupt line 2 on a stub
// interrupt controller, the refusal of the intelligent mode's commands, data
// bytes reaching the MIDI generator; then the device in a whole machine.
#include <gtest/gtest.h>

#include "audio/audio_fixture.h"
#include "audio/midi_fakes.h"
#include "chipset_rig.h"
#include "machine/mpu401.h"
#include "machine/system.h"

namespace {

using midi_test::fake_midi_host_t;

class mpu401_test : public ::testing::Test {
protected:
    audio_test::fake_clock_t clock{4'410'000};
    audio_mixer_t mixer{clock};
    fake_midi_host_t midi;
    std::vector<bool> irq; // every level the stub controller was given
    mpu401_t mpu{mixer, midi, false, [this](bool level) { irq.push_back(level); }};

    i386::io_handler_t record = [this] {
        i386::io_handler_t r = mpu401_t::callbacks();
        r.context = &mpu;
        return r;
    }();
};

TEST_F(mpu401_test, empty_data_port_reads_ff_minus_one_and_leaves_the_line) {
    EXPECT_EQ(mpu.read8(0x330), 0xFE);
    EXPECT_EQ(mpu.read8(0x331), 0x80);
    EXPECT_TRUE(irq.empty());
}

TEST_F(mpu401_test, reset_and_uart_mode_are_acknowledged) {
    mpu.write8(0x331, 0xFF);
    mpu.write8(0x331, 0x3F);
    EXPECT_EQ(irq, (std::vector<bool>{true, true}));
    EXPECT_EQ(mpu.read8(0x331), 0x00);
    EXPECT_EQ(mpu.read8(0x330), 0xFE);
    EXPECT_EQ(irq.back(), true); // one byte still waiting
    EXPECT_EQ(mpu.read8(0x331), 0x00);
    EXPECT_EQ(mpu.read8(0x330), 0xFE);
    EXPECT_EQ(irq.back(), false);
    EXPECT_EQ(mpu.read8(0x331), 0x80);
}

TEST_F(mpu401_test, intelligent_mode_commands_get_no_answer) {
    // Version request, start play, set tempo, clear play map: a driver that
    // waits for their acknowledgement finds only UART mode.
    for (uint8_t command : {0xAC, 0x0A, 0xE0, 0xB8, 0x34})
        mpu.write8(0x331, command);
    EXPECT_TRUE(irq.empty());
    EXPECT_EQ(mpu.read8(0x331), 0x80);
    EXPECT_TRUE(mpu.replies.empty());
}

// The acknowledge FIFO is bounded: a guest that resets without reading
// never grows it past 64 bytes.
TEST_F(mpu401_test, acknowledge_queue_keeps_at_most_64_bytes) {
    for (int i = 0; i < 1000; ++i)
        mpu.write8(0x331, 0xFF);
    EXPECT_EQ(mpu.replies.size(), 64u);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(mpu.read8(0x330), 0xFE);
    EXPECT_EQ(mpu.read8(0x331), 0x80);
}

TEST_F(mpu401_test, data_bytes_play_once_a_message_is_complete) {
    mpu.write8(0x330, 0x90);
    mpu.write8(0x330, 0x3C);
    EXPECT_TRUE(midi.messages.empty());
    mpu.write8(0x330, 0x64);
    ASSERT_EQ(midi.messages.size(), 1u);
    EXPECT_EQ(midi.messages[0].value, 0x643C90u);
    // Data bytes are MIDI output whether or not UART mode was asked for.
    EXPECT_TRUE(irq.empty());
}

TEST_F(mpu401_test, wide_accesses_repeat_the_port) {
    mpu.write8(0x331, 0xFF);
    // The acknowledgement, then the empty value.
    EXPECT_EQ(record.read16(&record, 0x330), 0xFEFE);
    EXPECT_EQ(mpu.read8(0x331), 0x80);
    // Two MIDI bytes in one 16-bit write, the low byte first.
    record.write16(&record, 0x330, 0x3C90);
    record.write8(&record, 0x330, 0x64);
    ASSERT_EQ(midi.messages.size(), 1u);
    EXPECT_EQ(midi.messages[0].value, 0x643C90u);
}

TEST(mpu401_machine_test, general_midi_machine_has_the_device_on_the_opl) {
    std::vector<std::string> stored;
    auto host = std::make_unique<headless_host_t>(1'000'000);
    machine_config_t config;
    config.host = host.get();
    config.osenv = osenv_t::bios;
    config.audio_flags = audio_speaker | audio_gmidi;
    config.store_midi_setting = [&stored](bool mt32, const qel::string_t& value) {
        EXPECT_FALSE(mt32);
        stored.push_back(value);
    };
    system_t machine(config);
    machine.install_io_handlers();
    ASSERT_TRUE(machine.midi);
    EXPECT_EQ(machine.midi->generator.name, "GMIDI/oplmidi");
    EXPECT_EQ(stored, std::vector<std::string>{"oplmidi"});
    i386::i386_t& cpu = *machine.cpu;
    cpu.port_out8_paged(0x331, 0x3F);
    EXPECT_EQ(cpu.port_in8_paged(0x331), 0x00);
    EXPECT_EQ(cpu.port_in8_paged(0x330), 0xFE);
    EXPECT_EQ(cpu.port_in8_paged(0x331), 0x80);
}

TEST(mpu401_machine_test, mt32_request_without_the_library_warns_and_falls_back) {
    auto host = std::make_unique<headless_host_t>(1'000'000);
    machine_config_t config;
    config.host = host.get();
    config.osenv = osenv_t::bios;
    config.audio_flags = audio_speaker | audio_mt32;
    config.midi_setting = [](bool mt32) { return qel::string_t(mt32 ? "mt32emu" : "wrong"); };
    bool stored = false;
    config.store_midi_setting = [&stored](bool, const qel::string_t&) { stored = true; };
    system_t machine(config);
    EXPECT_EQ(machine.midi->generator.name, "MT-32/oplmidi");
    EXPECT_EQ(machine.midi->generator.backend->translation_mode, midi_mode_mt32_on_gm);
    EXPECT_FALSE(stored);
    const auto warnings = host->warnings();
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0],
              "Error in requested MIDI configuration (mt32emu), falling back to default instead:\n\n"
              "Error loading mt32emu library");
}

} // namespace
