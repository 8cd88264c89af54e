// The MPU-401 of a whole machine playing through a SoundFont found in the
// machine's sound data folders, and falling back to the OPL synthesiser when
// there is none.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "audio/midi_sfont.h"
#include "audio/soundfont_synth_fonts.h"
#include "chipset_rig.h"
#include "filesystem/collection.h"
#include "machine/mpu401.h"
#include "machine/system.h"

namespace {

namespace fs = std::filesystem;

// Each test gets its own empty host folder, mounted read-only as drive C: of the machine's sound
// data, so the fonts a test writes there are the only ones the machine can find.
class mpu401_soundfont_test : public ::testing::Test {
protected:
    fs::path folder;
    std::unique_ptr<headless_host_t> host = std::make_unique<headless_host_t>(1'000'000);
    machine_config_t config;

    void SetUp() override {
        const char* tmp = std::getenv("BRANOX_TEST_TMP");
        // The process id and test name keep parallel runs and separate tests from sharing a
        // folder.
        folder = fs::path(tmp ? tmp : "/tmp") /
                 ("mpu401_sf_" + std::to_string(getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears anything left by an earlier run with the same id and name before the folder is
        // made again.
        fs::remove_all(folder);
        fs::create_directories(folder);
        config.host = host.get();
        config.osenv = osenv_t::bios;
        config.audio_flags = audio_speaker | audio_gmidi;
        // The found font is then named by its path on this drive, as in "GMIDI/C:\bank.sf2".
        config.mount_sound_data = [this](filesystem_collection_t& folders) {
            folders.mount_host("C:\\", folder, {}, mount_read_only);
        };
    }
    void TearDown() override { fs::remove_all(folder); }
};

TEST_F(mpu401_soundfont_test, general_midi_plays_through_the_font_in_the_sound_folder) {
    const soundfont_test::bytes_t font = soundfont_test::named_presets_font({{"Tone", 1, 0, 0}});
    std::ofstream(folder / "bank.sf2", std::ios::binary)
        .write(reinterpret_cast<const char*>(font.data()), std::streamsize(font.size()));
    system_t machine(config);
    machine.install_io_handlers();
    ASSERT_TRUE(machine.midi);
    EXPECT_EQ(machine.midi->generator.name, "GMIDI/C:\\bank.sf2");
    auto* backend = dynamic_cast<midi_sfont_backend_t*>(machine.midi->generator.backend.get());
    ASSERT_NE(backend, nullptr);
    EXPECT_EQ(backend->translation_mode, midi_mode_gm);
    // The generator hands its events to the synthesiser.
    std::vector<uint8_t> no_data;
    // A note-on packed with the status byte lowest: status 90h on channel 0, key 3Ch, velocity
    // 64h.
    machine.midi->generator.apply_event(0x643C90, no_data);
    // Two floats for each of the 512 frames rendered below.
    std::vector<float> out(2 * 512, 0.0f);
    machine.midi->generator.render(out.data(), 512, 1.0f);
    float peak = 0;
    for (float v : out)
        peak = std::max(peak, std::fabs(v));
    // A peak above 0.05 shows the note actually sounded rather than leaving silence.
    EXPECT_GT(peak, 0.05f);
    EXPECT_EQ(backend->synth->channels[0].notes.size(), 1u);
}

TEST_F(mpu401_soundfont_test, without_a_font_the_opl_plays) {
    // A file that is not an .sf2 is not taken as a font, and the fallback raises no warning.
    std::ofstream(folder / "notes.txt") << "no fonts here";
    system_t machine(config);
    ASSERT_TRUE(machine.midi);
    EXPECT_EQ(machine.midi->generator.name, "GMIDI/oplmidi");
    EXPECT_TRUE(host->warnings().empty());
}

TEST_F(mpu401_soundfont_test, a_broken_font_falls_back_with_its_message) {
    std::ofstream(folder / "broken.sf2") << "RIFF....notafont";
    // Names the broken font outright, so the single warning carries the parser's own reason.
    config.midi_setting = [](bool) { return qel::string_t("C:\\broken.sf2"); };
    system_t machine(config);
    EXPECT_EQ(machine.midi->generator.name, "GMIDI/oplmidi");
    const auto warnings = host->warnings();
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0],
              "Error in requested MIDI configuration (C:\\broken.sf2), falling back to default instead:\n\n"
              "Missing 'sfbk' RIFF chunk");
}

} // namespace
