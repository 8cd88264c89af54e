// The CD-ROM drive of machines without DOS: a "win32" machine has the drive
// record (player, disc watch, the player's CD-DA level) but neither device
// header nor INT 2Fh. The disc is a CUE sheet made at test time: a
// genisoimage data track and two sox-made audio tracks of 2 s and 1 s (150
// and 75 sectors), so every track start is worked out from the sheet.
#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "audio/cd_audio.h"
#include "audio/mixer.h"
#include "filesystem/collection.h"
#include "machine/system.h"
#include "tests/machine/machine_rig.h"

namespace {

namespace fs = std::filesystem;

std::vector<uint64_t> queued(audio_generator_t& g) {
    std::vector<uint64_t> v;
    g.scan_queued_events([&](uint64_t e) { v.push_back(e); });
    return v;
}

// The gains of the gain events queued on a generator, in order.
std::vector<float> gains(audio_generator_t& g) {
    std::vector<float> v;
    for (uint64_t e : queued(g))
        if (is_audio_control_event(e) && (e & 15) == audio_control_gain)
            v.push_back(std::bit_cast<float>(uint32_t(e >> 8)));
    return v;
}

class CdDriveKinds : public ::testing::TestWithParam<osenv_t> {
protected:
    fs::path dir;
    uint32_t data_sectors = 0;
    filesystem_collection_t mounts;
    uint16_t first_disc = 0xFFFF, second_disc = 0xFFFF;
    headless_host_t host;
    std::unique_ptr<system_t> machine;

    void SetUp() override {
        dir = fs::path(machine_test::temp_dir()) / ("cd-drive-" + std::to_string(::getpid()));
        fs::create_directories(dir / "tree");
        std::ofstream(dir / "tree" / "README.TXT") << "on the disc";
        ASSERT_EQ(std::system(("genisoimage -quiet -o '" + (dir / "data.iso").string() + "' '" +
                               (dir / "tree").string() + "'")
                                  .c_str()),
                  0);
        data_sectors = uint32_t(fs::file_size(dir / "data.iso") / 2048);
        for (auto [name, seconds] : {std::pair{"one.raw", 2}, {"two.raw", 1}})
            ASSERT_EQ(std::system(("sox -n -r 44100 -c 2 -b 16 -e signed-integer -t raw '" +
                                   (dir / name).string() + "' synth " + std::to_string(seconds) + " sine 440")
                                      .c_str()),
                      0);
        std::ofstream(dir / "game.cue")
            << "FILE \"data.iso\" BINARY\nTRACK 01 MODE1/2048\nINDEX 01 00:00:00\n"
               "FILE \"one.raw\" BINARY\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n"
               "FILE \"two.raw\" BINARY\nTRACK 03 AUDIO\nINDEX 01 00:00:00\n";
        // The second disc: the same data track and one audio track of 3 s.
        ASSERT_EQ(std::system(("sox -n -r 44100 -c 2 -b 16 -e signed-integer -t raw '" +
                               (dir / "three.raw").string() + "' synth 3 sine 220")
                                  .c_str()),
                  0);
        std::ofstream(dir / "second.cue")
            << "FILE \"data.iso\" BINARY\nTRACK 01 MODE1/2048\nINDEX 01 00:00:00\n"
               "FILE \"three.raw\" BINARY\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n";
        fs::create_directories(dir / "c");
        ASSERT_NE(mounts.mount_host("C:\\", dir / "c", "", 0), 0xFFFF);
        first_disc = mounts.mount_host("D:\\", dir / "game.cue", "", mount_read_only);
        second_disc = mounts.mount_host("D:\\", dir / "second.cue", "", mount_read_only);
        ASSERT_NE(first_disc, 0xFFFF);
        ASSERT_NE(second_disc, 0xFFFF);
        mounts.set_mount_flags(second_disc, mount_inactive, 0); // out of the drive
        mounts.change_directory("C:\\");
        machine_config_t config;
        config.host = &host;
        config.osenv = GetParam();
        config.ramkb = 640;
        config.mounts = &mounts;
        config.drive_mask = [this] { return mounts.drive_mask(); };
        machine = std::make_unique<system_t>(config);
    }
    void TearDown() override {
        if (machine) machine->release_windows();
        machine.reset();
        mounts.unmount_all();
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
};

TEST_P(CdDriveKinds, TheDriveAndItsDosSide) {
    const bool dos = GetParam() == osenv_t::dos;
    ASSERT_NE(machine->mscdex, nullptr);
    EXPECT_EQ(machine->dos != nullptr, dos);
    // The device header and INT 2Fh are DOS's; the Windows machine has
    // neither.
    EXPECT_EQ(machine->mscdex->device_header != 0, dos);
    EXPECT_EQ(machine->has_service(0x2F), dos);
    // The disc watch exists on both, disarmed until the player plays.
    ASSERT_NE(machine->mscdex->disc_timer, timers_t::none);
    EXPECT_STREQ(machine->timers.entry(machine->mscdex->disc_timer).name, "cdrom");
    EXPECT_EQ(machine->timers.entry(machine->mscdex->disc_timer).expiry, timers_t::disarmed);
    EXPECT_FALSE(machine->has_cd_audio()) << "the generator waits for its first user";
}

TEST_P(CdDriveKinds, ThePlayerPlaysTheDiscsAudioTracksAndTheWatchRuns) {
    cd_audio_player_t* player = machine->mscdex->audio_player();
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(machine->mscdex->audio_player(), player) << "one player for the drive's life";
    ASSERT_TRUE(machine->has_cd_audio());
    const uint32_t d = data_sectors;
    EXPECT_EQ(player->track_starts(), (std::vector<uint32_t>{0, d, d + 150, d + 225}));
    // Track 2 to the end of the disc.
    player->post_event(cd_audio_player_t::event_play | uint64_t(d) << 8 | uint64_t(d + 225) << 32);
    EXPECT_TRUE(player->is_playing());
    uint64_t play = 0;
    for (uint64_t e : queued(*machine->cdda))
        if (!is_audio_control_event(e) && (e & 15) == cdda_event_play) play = e;
    EXPECT_EQ(play, uint64_t(d + 225) << 32 | (uint64_t(d) * 256 + 1));
    machine->mscdex->watch_disc_while_playing();
    EXPECT_NE(machine->timers.entry(machine->mscdex->disc_timer).expiry, timers_t::disarmed);
}

// The player's CD-DA level, set before the game first asks for CD audio,
// is the generator's level: the drive's own default of 1.0 does not follow
// it and put the level back to full.
TEST_P(CdDriveKinds, TheCdLevelChosenBeforeTheFirstPlayStays) {
    machine->set_cd_audio_gain(0.5f);
    ASSERT_NE(machine->mscdex->audio_player(), nullptr);
    EXPECT_EQ(gains(*machine->cdda), std::vector<float>{0.5f});
    machine->mixer->for_each_generator([&](audio_generator_t& g) {
        if (&g == machine->cdda.get()) g.drain(~uint64_t(0) - 1);
    });
    EXPECT_EQ(machine->cdda->gain, 0.5f);
}

// Once the machine starts, a Windows machine watches the drive for the
// whole run: the game's CD-audio device plays on the machine's generator,
// which no driver request reaches. A DOS machine watches only while its
// player plays.
TEST_P(CdDriveKinds, TheWatchOfAMachineWithoutDosFollowsADiscChange) {
    const bool dos = GetParam() == osenv_t::dos;
    host.start(machine.get());
    const timers_t::id_t watch = machine->mscdex->disc_timer;
    ASSERT_NE(watch, timers_t::none);
    const uint64_t twentieth = machine->tick_frequency / 20;
    EXPECT_EQ(machine->timers.entry(watch).period, dos ? 0 : twentieth);
    EXPECT_EQ(machine->timers.entry(watch).expiry == timers_t::disarmed, dos);
    if (dos) return;

    // The generator as a Windows CD-audio device makes it, straight from the
    // machine; the drive knows the first disc.
    const uint32_t d = data_sectors;
    cdda_generator_t& generator = machine->cd_audio();
    auto starts = [&generator] {
        std::vector<uint32_t> v;
        for (const cdda_track_t& track : generator.tracks())
            v.push_back(track.start);
        return v;
    };
    ASSERT_EQ(starts(), (std::vector<uint32_t>{0, d, d + 150, d + 225}));
    const auto fire = [&] {
        machine->timers.entry(watch).callback(watch, machine->timers.entry(watch).expiry);
    };
    fire();
    generator.play(d, 225);
    ASSERT_TRUE(generator.is_playing());
    fire(); // nothing changed: the music goes on
    EXPECT_TRUE(generator.is_playing());
    EXPECT_NE(machine->timers.entry(watch).expiry, timers_t::disarmed);

    // The player swaps the discs (the host's disc menu).
    mounts.set_mount_flags(first_disc, mount_inactive, 0);
    mounts.set_mount_flags(second_disc, 0, mount_inactive);
    fire();
    EXPECT_FALSE(generator.is_playing()) << "the old disc's music stops";
    EXPECT_EQ(starts(), (std::vector<uint32_t>{0, d, d + 225}));
    EXPECT_TRUE(machine->mscdex->media_changed);
    EXPECT_NE(machine->timers.entry(watch).expiry, timers_t::disarmed) << "still watching";
}

INSTANTIATE_TEST_SUITE_P(Osenv, CdDriveKinds, ::testing::Values(osenv_t::dos, osenv_t::win32),
                         [](const auto& info) { return std::string(osenv_name(info.param)); });

} // namespace
