// The SOU CD-audio file: its table of contents, both sector encodings, and
// files written with the table writer and read back through the mount table.
#include <gtest/gtest.h>

#include <cstring>

#include "audio/cd_audio_backends.h"
#include "audio/sou.h"
#include "tests/audio/audio_fixture.h"
#include "tests/audio/cd_audio_rig.h"

namespace {

using namespace cd_audio_test;

void put_u32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes.at(offset + i) = uint8_t(value >> (8 * i));
}
uint32_t get_u32(const std::vector<uint8_t>& bytes, size_t offset) {
    return uint32_t(bytes.at(offset)) | uint32_t(bytes.at(offset + 1)) << 8 | uint32_t(bytes.at(offset + 2)) << 16 |
           uint32_t(bytes.at(offset + 3)) << 24;
}

// A table with the given magic, encoding and (offset, position) records from track 2.
std::vector<uint8_t> table_of(uint32_t magic, uint32_t encoding, const std::vector<std::pair<uint32_t, uint32_t>>& records) {
    std::vector<uint8_t> table(800, 0);
    put_u32(table, 0, magic);
    put_u32(table, 4, encoding);
    for (size_t i = 0; i < records.size(); ++i) {
        put_u32(table, 16 + 8 * i, records[i].first);
        put_u32(table, 20 + 8 * i, records[i].second);
    }
    return table;
}

TEST(SouTable, EncodingFromMagicAndEncodingWord) {
    struct row_t {
        uint32_t magic, encoding, sector_bytes;
    } rows[] = {
        {0x51454C20, 1, 2352}, // " LEQ", raw
        {0x51454C20, 0, 1177}, // the magic with any other encoding: compressed
        {0x51454C20, 2, 1177},
        {0x00000000, 1, 1177}, // no magic: compressed whatever the encoding
        {0x514C4520, 1, 1177}, // the letters in another order
    };
    for (const row_t& row : rows) {
        const sou_table_t table = sou_read_table(table_of(row.magic, row.encoding, {{800, 22500 + 150}, {800 + 2352, 22600 + 150}}));
        EXPECT_EQ(table.sector_bytes, row.sector_bytes) << std::hex << row.magic << " " << row.encoding;
    }
}

TEST(SouTable, RecordsBecomeTracksAndTheEndOfTheDisc) {
    // One audio track: records 2 (the track) and 3 (the lead-out).
    sou_table_t one = sou_read_table(table_of(0x51454C20, 1, {{800, 150 + 1000}, {800 + 75 * 2352, 150 + 1075}}));
    ASSERT_EQ(one.entries.size(), 2u);
    EXPECT_EQ(one.entries[0].start, 1000u);
    EXPECT_EQ(one.entries[0].offset, 800u);
    EXPECT_FALSE(one.entries[0].end);
    EXPECT_EQ(one.entries[1].start, 1075u);
    EXPECT_TRUE(one.entries[1].end);

    // An empty table has no tracks at all.
    EXPECT_TRUE(sou_read_table(table_of(0x51454C20, 1, {})).entries.empty());

    // Track 99 is never audio: a position there is the end of the disc.
    std::vector<std::pair<uint32_t, uint32_t>> full;
    for (uint32_t t = 2; t <= 99; ++t)
        full.push_back({800 + (t - 2) * 2352, 150 + 100 * t});
    sou_table_t many = sou_read_table(table_of(0x51454C20, 1, full));
    ASSERT_EQ(many.entries.size(), 98u);
    EXPECT_FALSE(many.entries[96].end); // track 98
    EXPECT_TRUE(many.entries[97].end);  // track 99
    EXPECT_EQ(many.entries[97].start, 9900u);
}

TEST(SouTable, ShortTableIsAnError) {
    std::vector<uint8_t> bytes(799, 0);
    try {
        sou_read_table(bytes);
        FAIL() << "a 799-byte table was accepted";
    } catch (const sou_error_t& e) {
        EXPECT_STREQ(e.what(), "Unable to read TOC from CDDA.SOU");
    }
}

TEST(SouTable, WriterRecordsPositionsAndOffsets) {
    // Tracks at 22,500 and 23,400, the end at 24,150: hand-computed records.
    const uint32_t starts[] = {22500, 23400, 24150};
    const std::vector<uint8_t> table = sou_make_table(starts);
    ASSERT_EQ(table.size(), 800u);
    EXPECT_EQ(std::memcmp(table.data(), " LEQ", 4), 0);
    EXPECT_EQ(get_u32(table, 4), 1u);
    EXPECT_EQ(get_u32(table, 8), 0u); // track 1's record stays zero
    EXPECT_EQ(get_u32(table, 12), 0u);
    EXPECT_EQ(get_u32(table, 16), 800u);
    EXPECT_EQ(get_u32(table, 20), 22650u);
    EXPECT_EQ(get_u32(table, 24), 800u + 900u * 2352u);
    EXPECT_EQ(get_u32(table, 28), 23550u);
    EXPECT_EQ(get_u32(table, 32), 800u + 1650u * 2352u);
    EXPECT_EQ(get_u32(table, 36), 24300u);
    EXPECT_EQ(get_u32(table, 44), 0u);

    const uint32_t too_few[] = {100};
    EXPECT_THROW(sou_make_table(too_few), sou_error_t);
    const uint32_t decreasing[] = {100, 50};
    EXPECT_THROW(sou_make_table(decreasing), sou_error_t);
}

TEST(SouSector, CompressedExpansion) {
    std::vector<uint8_t> sector(1177, 0);
    std::vector<int16_t> samples(1176, 0x5555);
    // Shift byte 84h: left << 8, right << 4.
    sector[0] = 0x84;
    sector[1] = 1;
    sector[2] = 0xFF; // -1
    // Frame 1: 7Fh << 8 = 7F00h; -128 << 4 = -2048.
    sector[3] = 0x7F;
    sector[4] = 0x80;
    sou_expand_sector(sector.data(), samples.data());
    EXPECT_EQ(samples[0], 256);
    EXPECT_EQ(samples[1], -16);
    EXPECT_EQ(samples[2], 0x7F00);
    EXPECT_EQ(samples[3], -2048);
    EXPECT_EQ(samples[4], 0); // the rest of the sector is zero pairs

    // Bits shifted past 16 are lost: 7Fh << 15 = 3F8000h keeps 8000h; 3 << 15
    // keeps 8000h as well; -1 << 15 keeps 8000h; 1 << 15 keeps 8000h.
    sector[0] = 0xFF;
    sector[1] = 0x7F;
    sector[2] = 3;
    sector[3] = 0xFF;
    sector[4] = 2;
    sou_expand_sector(sector.data(), samples.data());
    EXPECT_EQ(samples[0], -32768);
    EXPECT_EQ(samples[1], -32768);
    EXPECT_EQ(samples[2], -32768);
    EXPECT_EQ(samples[3], 0); // 2 << 15 = 10000h: nothing left
}

class SouFile : public TempFolder {
protected:
    void SetUp() override {
        TempFolder::SetUp();
        drive = folder("drive");
        clock.ticks = 1'000'000;
    }
    // The mount table with the drive folder at D:\ (after the file is there).
    void mount() { mounts.mount_host("D:\\", drive, "", 0); }

    fs::path drive;
    audio_test::fake_clock_t clock{4'410'000};
    filesystem_collection_t mounts;
};

TEST_F(SouFile, RawRoundTripThroughTheMountTable) {
    // Two tracks of 2 and 1 seconds made by sox, packed after a table for
    // starts 22,500 / 22,650 / end 22,725.
    ASSERT_TRUE(shell("sox -n -r 44100 -c 2 -b 16 -e signed -t raw " + quoted(dir / "a.raw") + " synth 2 sine 440"));
    ASSERT_TRUE(shell("sox -n -r 44100 -c 2 -b 16 -e signed -t raw " + quoted(dir / "b.raw") + " synth 1 square 300"));
    const std::string a = read(dir / "a.raw"), b = read(dir / "b.raw");
    ASSERT_EQ(a.size(), 150u * 2352u);
    ASSERT_EQ(b.size(), 75u * 2352u);
    const uint32_t starts[] = {22500, 22650, 22725};
    const std::vector<uint8_t> table = sou_make_table(starts);
    write(drive / "CDDA.SOU", std::string(table.begin(), table.end()) + a + b);
    mount();

    qel::string_t suffix;
    auto backend = choose_cdda_backend(&mounts, clock.log_type("cdda-gen"), suffix);
    EXPECT_EQ(suffix, "CDDA.SOU");
    auto* sou = dynamic_cast<cdda_sou_backend_t*>(backend.get());
    ASSERT_NE(sou, nullptr);
    EXPECT_EQ(sou->sector_bytes(), 2352u);
    const auto tracks = *backend->tracks();
    ASSERT_EQ(tracks.size(), 4u);
    EXPECT_EQ(tracks[0].start, 0u);
    EXPECT_TRUE(tracks[0].path.empty());
    EXPECT_EQ(tracks[1].start, 22500u);
    EXPECT_EQ(tracks[1].offset, 800u);
    EXPECT_EQ(tracks[2].start, 22650u);
    EXPECT_EQ(tracks[2].offset, 800u + 150u * 2352u);
    EXPECT_EQ(tracks[3].start, 22725u);
    EXPECT_TRUE(tracks[3].path.empty());

    std::vector<int16_t> samples(1176);
    ASSERT_TRUE(backend->read_sector(samples.data(), tracks[1], 149));
    EXPECT_EQ(std::memcmp(samples.data(), a.data() + 149 * 2352, 2352), 0);
    ASSERT_TRUE(backend->read_sector(samples.data(), tracks[2], 10));
    EXPECT_EQ(std::memcmp(samples.data(), b.data() + 10 * 2352, 2352), 0);
    // Past the end of the file: a short read, reported as a failure.
    EXPECT_FALSE(backend->read_sector(samples.data(), tracks[2], 75));
}

TEST_F(SouFile, CompressedFileWithoutMagic) {
    // No magic: 1,177-byte sectors. Two sectors of one track, each with its
    // own shift byte and a ramp of byte pairs.
    std::vector<uint8_t> file = table_of(0, 0, {{800, 150 + 500}, {800 + 2 * 1177, 150 + 502}});
    for (int s = 0; s < 2; ++s) {
        file.push_back(s == 0 ? 0x84 : 0x2F);
        for (int i = 0; i < 588; ++i) {
            file.push_back(uint8_t(i));
            file.push_back(uint8_t(255 - i));
        }
    }
    write(drive / "CDDA.SOU", std::string(file.begin(), file.end()));
    mount();
    qel::string_t suffix;
    auto backend = choose_cdda_backend(&mounts, nullptr, suffix);
    auto* sou = dynamic_cast<cdda_sou_backend_t*>(backend.get());
    ASSERT_NE(sou, nullptr);
    EXPECT_EQ(sou->sector_bytes(), 1177u);
    const auto tracks = *backend->tracks();
    ASSERT_EQ(tracks.size(), 3u);
    EXPECT_EQ(tracks[1].start, 500u);
    EXPECT_EQ(tracks[2].start, 502u);
    std::vector<int16_t> samples(1176);
    ASSERT_TRUE(backend->read_sector(samples.data(), tracks[1], 1));
    // Shift 2Fh: left << 2, right << 15 (truncated to 16 bits).
    for (int i = 0; i < 588; ++i) {
        const int left = int(int8_t(uint8_t(i))) * 4;
        const int right_bits = (int(int8_t(uint8_t(255 - i))) * 32768) & 0xFFFF;
        const int right = right_bits >= 0x8000 ? right_bits - 0x10000 : right_bits;
        ASSERT_EQ(samples[2 * i], left) << i;
        ASSERT_EQ(samples[2 * i + 1], right) << i;
    }
}

TEST_F(SouFile, UnusableFilesFallBackToTheNextSource) {
    // A table shorter than 800 bytes: not used, and with nothing else on D:
    // the disc is silent.
    write(drive / "CDDA.SOU", std::string(100, 'x'));
    mount();
    qel::string_t suffix;
    auto backend = choose_cdda_backend(&mounts, clock.log_type("cdda-gen"), suffix);
    EXPECT_EQ(suffix, "Fake");
    EXPECT_NE(clock.printed["cdda-gen"].find("Unable to read TOC from CDDA.SOU"), std::string::npos);
}

} // namespace
