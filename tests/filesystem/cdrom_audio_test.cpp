// The installer's mount table: the track lists of disc images whose audio
// tracks come from sox, and single host files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "filesystem/cdrom_audio.h"
#include "filesystem/cdrom_descriptors.h"
#include "filesystem/ramfiles.h"
#include "temp_folder.h"

namespace {

class CdromAudio : public TempFolder {
protected:
    void SetUp() override {
        TempFolder::SetUp();
        write(dir / "tree" / "GAME.EXE", "MZ");
        ASSERT_EQ(std::system(("genisoimage -quiet -o '" + (dir / "data.iso").string() + "' '" +
                               (dir / "tree").string() + "'").c_str()), 0);
        // Ten audio tracks of 1 to 10 seconds, each in its own file.
        for (int i = 1; i <= 10; ++i) {
            std::string name = "t" + std::to_string(i) + ".raw";
            ASSERT_EQ(std::system(("sox -n -r 44100 -c 2 -b 16 -e signed -t raw '" + (dir / name).string() +
                                   "' synth " + std::to_string(i) + " sine " + std::to_string(200 * i) +
                                   " >/dev/null 2>&1").c_str()), 0);
        }
        data_sectors = uint32_t(fs::file_size(dir / "data.iso") / 2048);
    }
    uint32_t data_sectors = 0;
};

TEST_F(CdromAudio, CueDiscWithTenAudioTracks) {
    std::string sheet = "FILE \"data.iso\" BINARY\nTRACK 01 MODE1/2048\nINDEX 01 00:00:00\n";
    for (int i = 1; i <= 10; ++i)
        sheet += "FILE \"t" + std::to_string(i) + ".raw\" BINARY\nTRACK " + std::to_string(i + 1) +
                 " AUDIO\nINDEX 01 00:00:00\n";
    write(dir / "game.cue", sheet);
    extended_fscollection_t table;
    uint16_t id = table.mount_host("D:\\", dir / "game.cue", "", mount_read_only);
    ASSERT_NE(id, 0xFFFF);
    EXPECT_TRUE(table.exists("D:\\GAME.EXE"));
    const std::vector<uint32_t> starts = table.audio_track_starts(id);
    ASSERT_EQ(starts.size(), 12u);
    // Each file's track starts right after the previous file: i seconds of
    // 75 sectors each; the last entry is the end of the disc.
    EXPECT_EQ(starts[0], 0u);
    uint32_t start = data_sectors;
    for (int i = 1; i <= 10; ++i) {
        EXPECT_EQ(starts[size_t(i)], start);
        start += 75 * uint32_t(i);
    }
    EXPECT_EQ(starts[11], start);
}

TEST_F(CdromAudio, NoTracksForDataDiscsAndOtherFileSystems) {
    extended_fscollection_t table;
    uint16_t iso = table.mount_host("D:\\", dir / "data.iso", "", mount_read_only);
    ASSERT_NE(iso, 0xFFFF);
    EXPECT_TRUE(table.audio_track_starts(iso).empty()); // one track and the end record
    uint16_t folder = table.mount_host("E:\\", dir / "tree", "", 0);
    EXPECT_TRUE(table.audio_track_starts(folder).empty()); // not a CD drive
    EXPECT_TRUE(table.audio_track_starts(0xFFFE).empty());
}

TEST_F(CdromAudio, MountHostFile) {
    write(dir / "setup.exe", "MZ not a zip");
    extended_fscollection_t table;
    uint16_t id = table.mount_host_file("Z:\\", dir / "setup.exe");
    ASSERT_NE(id, 0xFFFF);
    std::vector<filesystem_entry_t> list;
    table.enumerate("Z:\\*", list, false);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, "setup.exe");
    EXPECT_EQ(list[0].attributes, attribute_archive);
    // Read-only mount: creating fails, read-write gives a file that reads.
    EXPECT_FALSE(table.open("Z:\\setup.exe", open_create));
    auto file = table.open("Z:\\setup.exe", open_read_write);
    ASSERT_TRUE(file);
    EXPECT_FALSE(write_text(*file, "x"));
    EXPECT_EQ(read_all(*file), "MZ not a zip");

    write(dir / "empty.exe", "");
    EXPECT_EQ(table.mount_host_file("Y:\\", dir / "empty.exe"), 0xFFFF);
    EXPECT_EQ(table.mount_host_file("Y:\\", dir / "missing.exe"), 0xFFFF);
    EXPECT_FALSE(table.exists("Y:\\"));
}

} // namespace
