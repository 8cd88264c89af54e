// Ripping a disc's CD audio into CDDA.SOU through the install job: a CUE
// sheet over an ISO data track (genisoimage) and one BIN of three audio
// tracks (sox), whose bytes the test reads itself; the SOU reader reads the
// file back. A fake backend gives the lists a real image cannot: unreadable
// sectors, an end before track 2, more tracks than the table holds.
#include "frontend/install/rip_cd_audio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>

#include "audio/sou.h"
#include "filesystem/image_tools.h"
#include "filesystem/temp_folder.h"
#include "frontend/install/copy_operation.h"
#include "frontend/install/identify_operation.h"

namespace {

// Reads a little-endian 32-bit value. at() throws on a short file instead of reading past its end.
uint32_t u32_at(const std::vector<uint8_t>& bytes, size_t at) {
    return uint32_t(bytes.at(at)) | uint32_t(bytes.at(at + 1)) << 8 | uint32_t(bytes.at(at + 2)) << 16 |
           uint32_t(bytes.at(at + 3)) << 24;
}

// Sector k holds the bytes of k's low byte repeated; listed sectors fail.
class fake_backend_t : public cdda_backend_t {
public:
    // load_tracks runs in the derived constructor body, after starts is set. Only there does its
    // call reach this class's build_track_list.
    fake_backend_t(std::vector<uint32_t> starts, std::set<uint32_t> failing)
        : cdda_backend_t(nullptr), starts(std::move(starts)), failing(std::move(failing)) {
        load_tracks();
    }
    // The buffer is filled with 0x55 before a failing read returns. The zeros that
    // UnreadableSectorsBecomeZeros expects must therefore come from the rip itself. Every call is
    // counted, failed ones included.
    bool read_sector(int16_t* samples, const cdda_track_t& track, uint32_t sector) override {
        const uint32_t absolute = track.start + sector;
        ++reads;
        std::memset(samples, 0x55, 2352);
        if (failing.count(absolute)) return false;
        std::memset(samples, int(absolute & 0xFF), 2352);
        return true;
    }
    std::vector<uint32_t> starts;
    std::set<uint32_t> failing;
    int reads = 0;

protected:
    // Each start becomes one record of 2,352-byte sectors. Every record but the last is named
    // "disc.bin"; the last, unnamed one stands for the disc's end.
    void build_track_list(cdda_track_list_t& list) override {
        for (size_t i = 0; i < starts.size(); ++i)
            list.push_back({starts[i], 0, 2352, i + 1 < starts.size() ? "disc.bin" : ""});
    }
};

// Each test gets a fresh output folder and file-system table. The operation is reused across rips
// within one test.
class InstallRip : public TempFolder {
public:
    void SetUp() override {
        TempFolder::SetUp();
        target = folder("out");
        table = std::make_unique<extended_fscollection_t>();
    }

    // Installs the candidate holding only the disc's CDDA.SOU entry.
    void rip(uint16_t id) {
        candidate.source = table.get();
        // The "<id>" prefix selects the file system, or the CD audio source, that the pseudo-file
        // CDDA.SOU is read from.
        candidate.copy_entries = {{"<" + std::to_string(id) + ">Z:\\CDDA.SOU", "CDDA.SOU"}};
        operation.start(target, candidate);
        operation.wait();
    }
    // A fake disc under a file-system id no mount uses.
    fake_backend_t& fake_disc(std::vector<uint32_t> starts, std::set<uint32_t> failing = {}) {
        auto backend = std::make_unique<fake_backend_t>(std::move(starts), std::move(failing));
        fake_backend_t& held = *backend;
        // The table owns the backend. The returned reference lasts only until cdda_sources is
        // cleared or the table is destroyed.
        table->cdda_sources.push_back({fake_id, {}, std::move(backend)});
        return held;
    }

    // This id shows up in the error messages checked in ListsTheTableCannotHold.
    static constexpr uint16_t fake_id = 60000;
    fs::path target;
    std::unique_ptr<extended_fscollection_t> table;
    identify_candidate_t candidate;
    copy_operation_t operation{nullptr, nullptr};
};

TEST_F(InstallRip, CueDiscWithThreeAudioTracks) {
    write(dir / "tree" / "GAME.EXE", "MZ");
    ASSERT_TRUE(
        run_command("genisoimage -quiet -o " + quoted(dir / "data.iso") + " " + quoted(dir / "tree")));
    // 2, 3 and 4 seconds of tone, one after the other in one file.
    for (int seconds = 2; seconds <= 4; ++seconds)
        ASSERT_TRUE(run_command("sox -n -r 44100 -c 2 -b 16 -e signed -t raw " +
                                quoted(dir / ("t" + std::to_string(seconds) + ".raw")) + " synth " +
                                std::to_string(seconds) + " sine " + std::to_string(100 * seconds)));
    ASSERT_TRUE(run_command("cat " + quoted(dir / "t2.raw") + " " + quoted(dir / "t3.raw") + " " +
                            quoted(dir / "t4.raw") + " > " + quoted(dir / "audio.bin")));
    const std::vector<uint8_t> audio = read_bytes(dir / "audio.bin");
    // 2 + 3 + 4 = 9 seconds at 75 sectors a second and 2,352 bytes a sector gives 1,587,600 bytes.
    ASSERT_EQ(audio.size(), 9u * 75 * 2352);
    const uint32_t data_sectors = uint32_t(fs::file_size(dir / "data.iso") / 2048);
    // Tracks 3 and 4 start 2 and 5 seconds into audio.bin, right after the earlier tones.
    write(dir / "game.cue", "FILE \"data.iso\" BINARY\nTRACK 01 MODE1/2048\nINDEX 01 00:00:00\n"
                            "FILE \"audio.bin\" BINARY\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n"
                            "TRACK 03 AUDIO\nINDEX 01 00:02:00\nTRACK 04 AUDIO\nINDEX 01 00:05:00\n");
    const uint16_t id = table->mount_source("Z:\\", dir / "game.cue", "");
    ASSERT_NE(id, 0xFFFF);
    ASSERT_EQ(table->cdda_sources.size(), 1u);

    rip(id);
    EXPECT_EQ(operation.pop_message(), "");
    const std::vector<uint8_t> file = read_bytes(target / "CDDA.SOU");
    ASSERT_EQ(file.size(), 800u + audio.size());
    EXPECT_EQ(operation.bytes_total, audio.size()); // the table is not counted
    EXPECT_EQ(operation.bytes_done, audio.size());
    // Records: magic and raw encoding, record 1 empty, tracks 2-4 and the end.
    EXPECT_EQ(u32_at(file, 0), 0x51454C20u);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), " LEQ");
    EXPECT_EQ(u32_at(file, 4), 1u);
    EXPECT_EQ(u32_at(file, 8), 0u);
    EXPECT_EQ(u32_at(file, 12), 0u);
    // Cumulative seconds before each record; the fourth is the end of the disc. For k = 1: offset
    // 800 + 2·75·2352 = 353,600, start data_sectors + 150 + 150.
    const uint32_t seconds_before[] = {0, 2, 5, 9};
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(u32_at(file, size_t(16 + 8 * k)), 800 + seconds_before[k] * 75 * 2352);
        EXPECT_EQ(u32_at(file, size_t(20 + 8 * k)), data_sectors + 150 + seconds_before[k] * 75);
    }
    // Every byte after the last record, up to the 800-byte table's end, must be zero.
    for (size_t at = 48; at < 800; ++at)
        ASSERT_EQ(file[at], 0) << at;
    EXPECT_TRUE(std::equal(audio.begin(), audio.end(), file.begin() + 800));

    // The player's reader sees the same tracks.
    const sou_table_t read_back = sou_read_table(file);
    EXPECT_EQ(read_back.sector_bytes, 2352u);
    ASSERT_EQ(read_back.entries.size(), 4u);
    // entries[1] is the first audio track. Its offset is 150 sectors (352,800 bytes) past the raw
    // record's 800.
    EXPECT_EQ(read_back.entries[1].start, data_sectors + 150);
    EXPECT_EQ(read_back.entries[1].offset, 800u + 150 * 2352);
    EXPECT_TRUE(read_back.entries[3].end);
}

TEST_F(InstallRip, UnreadableSectorsBecomeZeros) {
    // Track 1 at 0, audio tracks at 100 and 103, end at 105, so five audio sectors, with 101
    // unreadable.
    fake_backend_t& disc = fake_disc({0, 100, 103, 105}, {101});
    rip(fake_id);
    EXPECT_EQ(operation.pop_message(), "");
    const std::vector<uint8_t> file = read_bytes(target / "CDDA.SOU");
    ASSERT_EQ(file.size(), 800u + 5 * 2352);
    // One read for each sector: a failed sector is not retried.
    EXPECT_EQ(disc.reads, 5);
    for (uint32_t sector = 100; sector < 105; ++sector) {
        // Matches the fake's fill, the low byte of the absolute sector.
        const uint8_t expected = sector == 101 ? 0 : uint8_t(sector);
        const auto begin = file.begin() + 800 + (sector - 100) * 2352;
        EXPECT_EQ(std::count(begin, begin + 2352, expected), 2352) << sector;
    }
}

// Only track 1 and the end: no audio, so nothing is read and the table stands alone.
TEST_F(InstallRip, DataOnlyDiscGivesTheTableAlone) {
    fake_backend_t& disc = fake_disc({0, 4000});
    rip(fake_id);
    EXPECT_EQ(operation.pop_message(), "");
    const std::vector<uint8_t> file = read_bytes(target / "CDDA.SOU");
    ASSERT_EQ(file.size(), 800u);
    EXPECT_EQ(u32_at(file, 16), 800u);
    // 4000 + 150.
    EXPECT_EQ(u32_at(file, 20), 4150u);
    EXPECT_EQ(disc.reads, 0);
    EXPECT_EQ(operation.bytes_total, 0u);
}

TEST_F(InstallRip, ListsTheTableCannotHold) {
    // 100 starts, 0 to 990 in steps of 10. most drops the last one: its end is at 980, leaving 970
    // audio sectors. Its end record lands at 16 + 8·97 = 792, the table's last slot.
    std::vector<uint32_t> many;
    for (uint32_t k = 0; k <= 99; ++k) // track 1, 98 audio tracks, the end
        many.push_back(k * 10);
    std::vector<uint32_t> most(many.begin(), many.end() - 1); // 97 audio tracks
    const struct {
        const char* what;
        std::vector<uint32_t> starts;
        std::string message; // empty: ripped
    } cases[] = {
        {"an end before track 2", {0, 500, 400}, "Bad CD audio track list for <60000>Z:\\CDDA.SOU"},
        {"98 audio tracks", many, "Too many CD audio tracks (98) for <60000>Z:\\CDDA.SOU"},
        {"one record", {0}, "No CD audio track list for <60000>Z:\\CDDA.SOU"},
        {"no records", {}, "No CD audio track list for <60000>Z:\\CDDA.SOU"},
        {"97 audio tracks fill the table", most, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts with no output and a single fake disc. Clearing the sources destroys
        // the previous backend.
        fs::remove_all(target);
        table->cdda_sources.clear();
        fake_disc(c.starts);
        rip(fake_id);
        EXPECT_EQ(operation.pop_message(), qel::string_t(c.message));
        // A rejected list must leave no CDDA.SOU behind.
        EXPECT_EQ(fs::exists(target / "CDDA.SOU"), c.message.empty());
    }
    // The last case fills the table: its last record is the end of the disc.
    const std::vector<uint8_t> file = read_bytes(target / "CDDA.SOU");
    ASSERT_EQ(file.size(), 800u + 970 * 2352);
    EXPECT_EQ(u32_at(file, 99 * 8), 800u + 970 * 2352);
    EXPECT_EQ(u32_at(file, 99 * 8 + 4), 980u + 150);
}

TEST_F(InstallRip, NoSourceForTheDisc) {
    fake_disc({0, 100, 200});
    // No CD audio source has id 123, so the size pass fails to locate the file.
    rip(123);
    EXPECT_EQ(operation.pop_message(), "Couldn’t locate file “<123>Z:\\CDDA.SOU”");
    // Past the size pass (the list job counts nothing), the rip itself says so.
    EXPECT_THROW(operation.rip_cd_audio(target / "CDDA.SOU", {"<123>Z:\\CDDA.SOU", "CDDA.SOU"}),
                 qel::string_exception_t);
    EXPECT_FALSE(fs::exists(target / "CDDA.SOU"));
}

// The table is one write and each sector another, so the third write is the second sector. That
// write still lands, and the job stops before the next sector.
TEST_F(InstallRip, CancelStopsAfterTheCurrentSector) {
    fake_disc({0, 100, 200});
    operation.create_output = [this](const fs::path& path) {
        struct cancelling_t : qel::file_interface_t {
            std::unique_ptr<qel::file_interface_t> inner;
            copy_operation_t* operation = nullptr;
            int writes = 0;
            uint32_t write(const void* source, uint32_t count) override {
                // Sets the flag but still forwards this write, so the data already handed over is
                // kept.
                if (++writes == 3) operation->cancel_requested.store(true);
                return inner->write(source, count);
            }
        };
        auto file = std::make_unique<cancelling_t>();
        file->inner = create_host_file(path);
        file->operation = &operation;
        return file;
    };
    rip(fake_id);
    EXPECT_EQ(operation.pop_message(), "Operation cancelled.");
    EXPECT_EQ(fs::file_size(target / "CDDA.SOU"), 800u + 2 * 2352);
}

} // namespace
