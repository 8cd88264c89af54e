// Disc images: ISO 9660 and Joliet volumes made by genisoimage, raw 2352-byte
// copies of them behind CUE, CloneCD and MDS descriptors written here, audio
// tracks from sox, the CUE layout checked against bchunk, and crafted broken
// images.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "filesystem/cdrom_descriptors.h"
#include "filesystem/image_types.h"
#include "temp_folder.h"

namespace {

// Turns the byte vector from load_file into a std::string so tests can compare it directly with
// text literals.
std::string bytes_of(const std::vector<uint8_t>& v) {
    return std::string(v.begin(), v.end());
}

// Output is discarded, so only the exit status is checked. Because ASSERT_EQ sits in a void
// helper, a failing command records a fatal failure and returns from run only, not from the
// calling test.
void run(const std::string& command) {
    ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
}

// A raw MODE1 copy of a cooked image: sync, header, user data, zeroed EDC/ECC.
std::string raw_from_cooked(const std::string& cooked) {
    // Each 2048-byte chunk of the cooked image becomes one 2352-byte sector. That is 16 bytes of
    // sync and header, the 2048 user bytes, and 288 trailing zero bytes. The input must be a whole
    // number of 2048-byte sectors, which genisoimage output is; a shorter final chunk would make
    // replace shrink that sector.
    std::string raw;
    for (size_t at = 0; at < cooked.size(); at += 2048) {
        std::string sector(2352, '\0');
        // Bytes 1 to 10 become 0xFF while bytes 0 and 11 stay zero, forming the 12-byte sync
        // field. Bytes 12 to 14, the sector address, are left zero.
        std::memset(sector.data() + 1, 0xFF, 10);
        sector[15] = 1;
        // User data begins at offset 16. CdromRaw's expected MODE1 header_size of 16 relies on
        // this.
        sector.replace(16, 2048, cooked.substr(at, 2048));
        raw += sector.substr(0, 2352);
    }
    return raw;
}

// Reduces any outcome to one string so a test can compare a single value. A filesystem_exception_t
// gives its bare text, another std::exception gets a prefix, and success gives "no exception".
// Anything not derived from std::exception still propagates.
std::string message_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const filesys_exception_t& error) {
        return error.what();
    } catch (const std::exception& error) {
        return std::string("other exception: ") + error.what();
    }
    return "no exception";
}

class Cdrom : public TempFolder {
protected:
    // An ISO image of `source` made by genisoimage with `options`.
    fs::path make_iso(const fs::path& source, const std::string& options, const std::string& name = "disc.iso") {
        fs::path image = dir / name;
        run("genisoimage -quiet " + options + " -o '" + image.string() + "' '" + source.string() + "'");
        return image;
    }
    // A small tree: a file README, a long-named file, a folder chain.
    fs::path sample_tree() {
        // README has no extension, to exercise ISO name mangling. The long mixed-case name is only
        // reachable through Joliet. Its 5003 bytes (5000 plus "end") span three 2048-byte sectors.
        // SETUP\DISK1 gives a two-level path.
        fs::path tree = folder("tree");
        write(tree / "README", "read me first\n");
        write(tree / "Data File Long Name.txt", std::string(5000, 'x') + "end");
        write(tree / "SETUP" / "DISK1" / "A.DAT", "disk one");
        write(tree / "SETUP" / "B.DAT", "bee");
        return tree;
    }
    // Collects only entry names, in the order enumerate returns them. The SETUP listing test
    // therefore also pins that order.
    static std::vector<std::string> names(filesystem_base_t& disc, const std::string& pattern) {
        std::vector<filesystem_entry_t> list;
        disc.enumerate(pattern, list, false);
        std::vector<std::string> result;
        for (auto& entry : list) result.push_back(entry.name);
        return result;
    }
    static std::string contents(filesystem_base_t& disc, const std::string& path) {
        // 1 << 30 is passed as the load_file size argument; every file in these tests is a few
        // kilobytes at most.
        return bytes_of(disc.load_file(path, 1u << 30));
    }
};

TEST_F(Cdrom, PlainIsoWithoutJolietKeepsIsoNames) {
    auto disc = filesystem_iso_t::load(make_iso(sample_tree(), "-V GAMEDISC"), "");
    // genisoimage writes README as README.;1: only the version goes.
    EXPECT_TRUE(disc->exists("README."));
    EXPECT_FALSE(disc->exists("README"));
    // The lowercase spelling still finds README., so lookups ignore case.
    EXPECT_EQ(contents(*disc, "readme."), "read me first\n");
    EXPECT_EQ(contents(*disc, "SETUP\\DISK1\\A.DAT"), "disk one");
    EXPECT_TRUE(disc->is_directory("setup\\disk1"));
    EXPECT_FALSE(disc->is_directory("SETUP\\B.DAT"));
    // A folder cannot be opened as a file.
    EXPECT_FALSE(disc->open("SETUP", open_read));
    EXPECT_EQ(names(*disc, "SETUP\\*"), (std::vector<std::string>{"B.DAT", "DISK1"}));
    std::vector<filesystem_entry_t> list;
    disc->enumerate("SETUP\\DISK1\\*", list, true);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].attributes, 0x21);
    // 8 is the length of "disk one".
    EXPECT_EQ(list[0].size, 8u);
    EXPECT_EQ(list[0].filesystem_id, disc->id);
    // The list holds the single data track followed by an end record numbered 255.
    ASSERT_EQ(disc->track_list().size(), 2u);
    EXPECT_EQ(disc->track_list()[1].number, 255);
}

TEST_F(Cdrom, JolietAddsLongNamesBesideIsoNames) {
    auto disc = filesystem_iso_t::load(make_iso(sample_tree(), "-J -V GAMEDISC"), "");
    EXPECT_TRUE(disc->exists("Data File Long Name.txt"));
    EXPECT_EQ(contents(*disc, "data file long name.txt"), std::string(5000, 'x') + "end");
    EXPECT_TRUE(disc->exists("README."));
    // Without Joliet (the previous test), only the versionless ISO name exists. With -J, the plain
    // Joliet name is found as well.
    EXPECT_TRUE(disc->exists("README"));
    // Both names open the same extent.
    EXPECT_EQ(contents(*disc, "README"), contents(*disc, "README."));
}

TEST_F(Cdrom, ReadOnlyWhateverTheMode) {
    auto disc = filesystem_iso_t::load(make_iso(sample_tree(), ""), "");
    auto file = disc->open("README.", open_read_write);
    ASSERT_TRUE(file);
    EXPECT_FALSE(write_text(*file, "x"));
    EXPECT_EQ(read_all(*file), "read me first\n");
    // Every mutating call fails on a disc image, even though open_read_write above succeeded.
    EXPECT_FALSE(disc->remove("README."));
    EXPECT_FALSE(disc->rename("X", "README."));
    EXPECT_FALSE(disc->create_directory("NEW"));
    EXPECT_FALSE(disc->remove_directory("SETUP"));
    // A position past the end reads nothing rather than wrapping.
    file->seek(1ull << 33);
    char byte;
    EXPECT_EQ(file->read(&byte, 1), 0u);
}

TEST_F(Cdrom, SubpathShowsOnlyThatFolder) {
    // The subpath "SETUP" makes that folder the disc's root. Paths resolve relative to it, and
    // anything outside it disappears.
    auto disc = filesystem_iso_t::load(make_iso(sample_tree(), ""), "SETUP");
    EXPECT_EQ(contents(*disc, "DISK1\\A.DAT"), "disk one");
    EXPECT_TRUE(disc->exists("B.DAT"));
    EXPECT_FALSE(disc->exists("README."));
    EXPECT_FALSE(disc->exists("SETUP\\B.DAT"));
}

// genisoimage's -D keeps the ten levels as real nested folders instead of relocating deep ones.
// The 300 root records fill several directory sectors, so enumeration must cross sector
// boundaries.
TEST_F(Cdrom, DeepFoldersAndManyFiles) {
    fs::path tree = folder("many");
    for (int i = 0; i < 300; ++i) write(tree / ("F" + std::to_string(i) + ".TXT"), std::to_string(i * 7));
    std::string deep = "D1/D2/D3/D4/D5/D6/D7/D8/D9/D10";
    write(tree / deep / "BOTTOM.TXT", "bottom");
    auto disc = filesystem_iso_t::load(make_iso(tree, "-D -J"), "");
    // "*.TXT" matches only root entries, so BOTTOM.TXT does not add to the 300.
    EXPECT_EQ(names(*disc, "*.TXT").size(), 300u);
    EXPECT_EQ(contents(*disc, "F299.TXT"), std::to_string(299 * 7));
    EXPECT_EQ(contents(*disc, "D1\\D2\\D3\\D4\\D5\\D6\\D7\\D8\\D9\\D10\\BOTTOM.TXT"), "bottom");
}

TEST_F(Cdrom, NestingPastTheDepthBoundIsRefused) {
    // 64 levels of folders mount; 70 are refused with a clear error.
    for (int depth : {64, 70}) {
        fs::path tree = folder("deep" + std::to_string(depth));
        fs::path p = tree;
        // Each level is a folder named "D", so the deepest file sits depth folders below the root.
        for (int i = 0; i < depth; ++i) p /= "D";
        write(p / "X.TXT", "x");
        // Each depth gets its own image name, so the 64-level image survives while the 70-level
        // one is built.
        fs::path image = make_iso(tree, "-D", "deep" + std::to_string(depth) + ".iso");
        std::string message = message_of([&] { filesystem_iso_t::load(image, ""); });
        // The refusal message continues with a path, so only its fixed 41-character prefix is
        // compared.
        if (depth == 64)
            EXPECT_EQ(message, "no exception");
        else
            EXPECT_EQ(message.substr(0, 41), "Folders nested deeper than 64 levels at '");
    }
}

TEST_F(Cdrom, MountTableRecognisesDiscExtensions) {
    fs::path image = make_iso(sample_tree(), "");
    // The filesystem is chosen from the extension string, given here in upper case. Its name() is
    // checked to be the absolute path of the image.
    auto disc = make_image_filesystem(".ISO", image, "");
    ASSERT_TRUE(disc);
    EXPECT_TRUE(disc->exists("README."));
    EXPECT_EQ(std::string(disc->name()), fs::absolute(image).string());
}

// Recording dates, expected values from `date -u -d ... +%s`.
TEST(CdromTime, RecordingDates) {
    struct case_t {
        uint8_t date[6];
        uint32_t seconds;
    } cases[] = {
        {{70, 1, 1, 0, 0, 0}, 0},
        {{100, 2, 29, 12, 0, 0}, 951825600},   // 2000-02-29 12:00
        {{95, 12, 31, 23, 59, 59}, 820454399}, // 1995-12-31 23:59:59
        {{99, 13, 1, 0, 0, 0}, 946684800},     // month 13 carries: 2000-01-01
        {{126, 0, 0, 0, 0, 0}, 1767225600},    // unspecified month and day: 2026-01-01
    };
    // The six bytes are years since 1900, month, day, hour, minute and second. recording_time maps
    // them to seconds since the Unix epoch in UTC, so {70,1,1,0,0,0} gives 0.
    for (const auto& c : cases) EXPECT_EQ(filesystem_cdrom_t::recording_time(c.date), c.seconds);
}

// ---------------------------------------------------------------------------
// Crafted broken images, each made from a genisoimage image by patching.

class CdromBroken : public Cdrom {
protected:
    std::string image;
    fs::path path;
    void SetUp() override {
        Cdrom::SetUp();
        path = make_iso(sample_tree(), "");
        image = read(path);
    }
    // Reads a little-endian 32-bit value. The top byte is widened to uint32_t before the 24-bit
    // shift because a byte of 0x80 or more shifted as int would overflow.
    uint32_t u32(size_t at) const {
        return uint8_t(image[at]) | uint8_t(image[at + 1]) << 8 | uint8_t(image[at + 2]) << 16 |
               uint32_t(uint8_t(image[at + 3])) << 24;
    }
    void put32(size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i) image[at + i] = char(value >> (8 * i));
    }
    // Offset of the directory record named `name` in the root directory.
    size_t root_record(const std::string& name) const {
        // In ISO 9660 the primary volume descriptor is sector 16, and its root directory record
        // starts at offset 156. That record's extent sector is stored little-endian at +2 and its
        // length at +10.
        size_t root = size_t(u32(16 * 2048 + 156 + 2)) * 2048;
        // Records are walked by their leading length byte. A zero length byte (sector padding)
        // ends the scan, so only the root's first sector is searched.
        for (size_t at = root; uint8_t(image[at]) != 0; at += uint8_t(image[at]))
            if (image.compare(at + 33, name.size(), name) == 0 && uint8_t(image[at + 32]) == name.size()) return at;
        // The failure is non-fatal and returns offset 0, so the test continues and fails on its
        // own checks.
        ADD_FAILURE() << name;
        return 0;
    }
    std::string mount_message() {
        // The patched bytes overwrite the image file before mounting, and each test's SetUp
        // rebuilds it from scratch.
        write(path, image);
        return message_of([&] { filesystem_iso_t::load(path, ""); });
    }
};

TEST_F(CdromBroken, BlockSize512) {
    // Offset 128 holds the logical block size, low byte first. Writing 0x00 and then 0x02 gives
    // 0x0200, which is 512.
    image[16 * 2048 + 128] = 0x00;
    image[16 * 2048 + 129] = 0x02;
    EXPECT_EQ(mount_message(), "Unexpected block size of 512 bytes");
}

TEST_F(CdromBroken, RootThatIsNoFolder) {
    // Byte 25 of the root record holds the file flags. Zeroing it clears the directory flag, and
    // the message prints the value as "0h".
    image[16 * 2048 + 156 + 25] = 0;
    EXPECT_EQ(mount_message(), "Invalid root directory flags 0h");
}

TEST_F(CdromBroken, NoPrimaryDescriptor) {
    // Byte 1 begins the "CD001" standard identifier. Changing it means no sector is accepted as a
    // primary descriptor.
    image[16 * 2048 + 1] = 'X';
    EXPECT_EQ(mount_message(), "Unable to find primary descriptor");
}

TEST_F(CdromBroken, ImageThatEndsInTheDescriptorArea) {
    // The image now stops 100 bytes into sector 16, before the descriptor is complete.
    image.resize(16 * 2048 + 100);
    EXPECT_EQ(mount_message(), "Unable to find primary descriptor");
}

TEST_F(CdromBroken, FolderThatLoopsBackToTheRoot) {
    size_t setup = root_record("SETUP");
    uint32_t root = u32(16 * 2048 + 156 + 2);
    // SETUP's extent and length are copied from the root record. Descending into SETUP therefore
    // reaches the root again.
    put32(setup + 2, root);
    put32(setup + 10, u32(16 * 2048 + 156 + 10));
    EXPECT_EQ(mount_message().substr(0, 15), "Directory loop:");
}

TEST_F(CdromBroken, FolderExtentOfHugeLength) {
    // 4 GB of directory data from a 60 KB image: refused before allocating.
    put32(root_record("SETUP") + 10, 0xFFFFF000u);
    // root_record still finds SETUP after the patch because only its length changed.
    EXPECT_EQ(mount_message(), "Directory at sector " + std::to_string(u32(root_record("SETUP") + 2)) +
                                   " of 4294963200 bytes runs past the end of the image");
}

TEST_F(CdromBroken, FolderExtentAtASectorPast4GB) {
    // Sector 2^21 lies at byte 2^32: a 32-bit offset would wrap to sector 0.
    put32(root_record("SETUP") + 2, 1u << 21);
    // The expected 2048 bytes is SETUP's unchanged length of one sector.
    EXPECT_EQ(mount_message(), "Directory at sector 2097152 of 2048 bytes runs past the end of the image");
}

TEST_F(CdromBroken, RecordLongerThanItsDirectory) {
    size_t readme = root_record("README.;1");
    size_t root = size_t(u32(16 * 2048 + 156 + 2)) * 2048;
    // The length byte is set to reach 10 bytes past the end of the root's sector, capped at 255
    // because the field is one byte. Only a refusal is required, not a specific message.
    image[readme] = char(uint8_t(2048 - (readme - root) + 10 > 255 ? 255 : 2048 - (readme - root) + 10));
    // The root's length is cut to 40 bytes into README's record, so the record starts inside the
    // directory but extends past its end.
    put32(16 * 2048 + 156 + 10, uint32_t(readme - root + 40)); // the root ends inside that record
    EXPECT_NE(mount_message(), "no exception");
}

TEST_F(Cdrom, OverlappingExtentsAreClippedWhenJolietIsRead) {
    fs::path tree = folder("overlap");
    write(tree / "A.BIN", std::string(3000, 'a'));
    write(tree / "B.BIN", std::string(100, 'b'));
    fs::path image_path = make_iso(tree, "-J");
    std::string image = read(image_path);
    // Grow A's length (in every directory that names it) to 3 sectors, over B.
    for (size_t at = image.find("A.BIN;1"); at != std::string::npos; at = image.find("A.BIN;1", at + 1)) {
        // The name starts 33 bytes into its directory record.
        size_t record = at - 33;
        // Length bytes 10 to 12, little-endian, become 0x001800, which is 6144 bytes or three
        // sectors. That is the "from 6144" in the expected notice.
        image[record + 10] = char(0x00), image[record + 11] = char(0x18), image[record + 12] = 0;
    }
    write(image_path, image);
    // The truncation notice is printed to stdout rather than thrown, so it is captured and
    // searched.
    testing::internal::CaptureStdout();
    auto disc = filesystem_iso_t::load(image_path, "");
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("Truncating file 'A.BIN' length from 6144 to 4096"), std::string::npos) << printed;
    // B's 100 bytes must still read correctly after A's extent is clipped.
    EXPECT_EQ(contents(*disc, "B.BIN"), std::string(100, 'b'));
}

// ---------------------------------------------------------------------------
// Raw images behind descriptors.

class CdromRaw : public Cdrom {
protected:
    fs::path bin;
    std::string cooked, audio;
    uint32_t data_sectors = 0;
    void SetUp() override {
        Cdrom::SetUp();
        cooked = read(make_iso(sample_tree(), "-J"));
        // The cooked image's sector count is also where the audio track starts in the raw file.
        data_sectors = uint32_t(cooked.size() / 2048);
        // Two seconds of 44.1 kHz stereo 16-bit audio: 150 raw sectors.
        run("sox -n -r 44100 -c 2 -b 16 -e signed -t raw '" + (dir / "tone.raw").string() +
            "' synth 2 sine 440");
        audio = read(dir / "tone.raw");
        // 2 s × 44100 × 4 bytes is 352800, which is exactly 150 sectors of 2352.
        ASSERT_EQ(audio.size(), 150u * 2352);
        bin = dir / "game.bin";
        // The raw data track is followed directly by the audio samples, all in one file.
        write(bin, raw_from_cooked(cooked) + audio);
    }
    std::string msf(uint32_t sectors) {
        char text[16];
        // Converts a sector count to minutes:seconds:frames at 75 frames per second and 4500 per
        // minute. For example, 300 gives "00:04:00".
        std::snprintf(text, sizeof text, "%02u:%02u:%02u", sectors / 4500, sectors / 75 % 60, sectors % 75);
        return text;
    }
};

TEST_F(CdromRaw, CueSheetWithDataAndAudioTrack) {
    // INDEX 00 is placed two sectors before INDEX 01. This shortens the data track to data_sectors
    // − 2 sectors, while track 2 still starts at its INDEX 01.
    std::string sheet = "FILE \"game.bin\" BINARY\r\n  TRACK 01 MODE1/2352\r\n    INDEX 01 00:00:00\r\n"
                        "  TRACK 02 AUDIO\r\n    INDEX 00 " + msf(data_sectors - 2) + "\r\n    INDEX 01 " +
                        msf(data_sectors) + "\r\n";
    write(dir / "game.cue", sheet);
    auto disc = filesystem_cuebin_t::load(dir / "game.cue", "");
    EXPECT_EQ(contents(*disc, "Data File Long Name.txt"), std::string(5000, 'x') + "end");
    const auto& tracks = disc->track_list();
    ASSERT_EQ(tracks.size(), 3u);
    EXPECT_EQ(tracks[0].start, 0u);
    EXPECT_EQ(tracks[0].length, (data_sectors - 2) * 2352);
    EXPECT_EQ(tracks[1].number, 2);
    EXPECT_EQ(tracks[1].header_size, 0u); // audio sectors have no header
    EXPECT_EQ(tracks[1].start, data_sectors);
    EXPECT_EQ(tracks[1].file_offset, data_sectors * 2352);
    EXPECT_EQ(tracks[1].length, 150u * 2352);
    EXPECT_EQ(tracks[2].number, 255);
    EXPECT_EQ(tracks[2].start, data_sectors + 150);

    // bchunk reads the same sheet: its data track is the cooked image, its
    // audio track the sox samples from the track's file offset.
    run("cd '" + dir.string() + "' && bchunk game.bin game.cue out");
    std::string bchunk_data = read(dir / "out01.iso");
    // bchunk's data track is two sectors short of the cooked image, so only a prefix is compared.
    EXPECT_EQ(bchunk_data, cooked.substr(0, bchunk_data.size()));
    EXPECT_EQ(read(dir / "out02.cdr"), read(bin).substr(tracks[1].file_offset, tracks[1].length));
}

TEST_F(CdromRaw, CueSheetErrors) {
    struct case_t {
        const char* sheet;
        const char* message;
    } cases[] = {
        {"FILE \"game.bin\" WAVE\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n", "Unsupported file type WAVE"},
        {"FILE \"game.bin\" BINARY\nTRACK 01 MODE2/2336\n", "Unsupported track type MODE2/2336"},
        {"FILE \"missing.bin\" BINARY\n", "Unable to locate referenced file "},
        {"file \"game.bin\" BINARY\ntrack 01 MODE1/2352\nindex 01 00:00:00\n", "No tracks found in CUE file"},
        {"FILE \"game.bin\" BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\nTRACK 02 MODE1/2048\n",
         "Block size changed within file -- not supported"},
        {"FILE \"game.bin\" BINARY\nTRACK 02 MODE1/2352\nINDEX 01 00:00:00\n", "No track 1 was found on this image"},
        // Index 0 after index 1 would make the gap wrap to 4 billion sectors.
        {"FILE \"game.bin\" BINARY\nTRACK 01 MODE1/2352\nINDEX 00 00:00:10\nINDEX 01 00:00:00\n",
         "Track 1: INDEX 00 lies after INDEX 01"},
        // A second track before the first one in the same file.
        {"FILE \"game.bin\" BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:30\nTRACK 02 AUDIO\nINDEX 01 00:00:20\n",
         "Track 2 starts before track 1 in its file"},
        // An offset past the file would make the length wrap.
        {"FILE \"game.bin\" BINARY\nTRACK 01 MODE1/2352\nINDEX 01 200:00:00\n", "Track 1 starts past the end of its file"},
        // Only files beside the sheet.
        {"FILE \"/etc/passwd\" BINARY\n", "Referenced file /etc/passwd lies outside the sheet's folder"},
        {"FILE \"../game.bin\" BINARY\n", "Referenced file ../game.bin lies outside the sheet's folder"},
        {"FILE \"sub\\game.bin\" BINARY\n", "Referenced file sub\\game.bin lies outside the sheet's folder"},
    };
    // The same bad.cue is overwritten for each case. Only the listed prefix is compared, since
    // several messages continue with a path.
    for (const auto& c : cases) {
        write(dir / "bad.cue", c.sheet);
        std::string message = message_of([&] { filesystem_cuebin_t::load(dir / "bad.cue", ""); });
        EXPECT_EQ(message.substr(0, std::strlen(c.message)), c.message) << c.sheet;
    }
    // A sheet that does not exist is reported with a message starting "File '".
    EXPECT_EQ(message_of([&] { filesystem_cuebin_t::load(dir / "none.cue", ""); }).substr(0, 6), "File '");
}

TEST_F(CdromRaw, CueFileNamesAreWindows1252) {
    // 0x80 is the euro sign in Windows-1252.
    fs::rename(bin, dir / "game\xE2\x82\xAC.bin");
    write(dir / "euro.cue", "FILE \"game\x80.bin\" BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n");
    auto disc = filesystem_cuebin_t::load(dir / "euro.cue", "");
    EXPECT_EQ(contents(*disc, "README"), "read me first\n");
    // 0x9F lies in the range where Windows-1252 differs from Latin-1. 0xE9 maps to itself.
    EXPECT_EQ(windows_1252_to_unicode(0x9F), 0x0178u);
    EXPECT_EQ(windows_1252_to_unicode(0xE9), 0x00E9u);
}

TEST_F(CdromRaw, CloneCdDescriptor) {
    fs::rename(bin, dir / "game.img");
    // The PMin/PSec/PFrame fields are 150 sectors ahead of each PLBA, and Point 0xa2 carries the
    // end position. The session-2 entry must be ignored, because only three tracks are expected.
    std::string ccd = "[CloneCD]\nVersion=3\n[Disc]\nTocEntries=4\n"
                      "[Entry 0]\nSession=1\nPoint=0xa0\nControl=0x04\nPMin=1\nPSec=0\nPFrame=0\nPLBA=4350\n"
                      "[Entry 1]\nSession=1\nPoint=0x01\nControl=0x04\nPMin=0\nPSec=2\nPFrame=0\nPLBA=0\n"
                      "[Entry 2]\nSession=1\nPoint=0x02\nControl=0x00\nPMin=" + std::to_string((data_sectors + 150) / 4500) +
                      "\nPSec=" + std::to_string((data_sectors + 150) / 75 % 60) + "\nPFrame=" + std::to_string((data_sectors + 150) % 75) +
                      "\nPLBA=" + std::to_string(data_sectors) + "\n"
                      "[Entry 3]\nSession=2\nPoint=0x03\nControl=0x00\nPLBA=99\n"
                      "[Entry 4]\nSession=1\nPoint=0xa2\nControl=0x00\nPMin=" + std::to_string((data_sectors + 300) / 4500) +
                      "\nPSec=" + std::to_string((data_sectors + 300) / 75 % 60) + "\nPFrame=" + std::to_string((data_sectors + 300) % 75) +
                      "\nPLBA=" + std::to_string(data_sectors + 150) + "\n";
    write(dir / "game.ccd", ccd);
    auto disc = filesystem_ccdimg_t::load(dir / "game.ccd", "");
    EXPECT_EQ(contents(*disc, "SETUP\\B.DAT"), "bee");
    const auto& tracks = disc->track_list();
    ASSERT_EQ(tracks.size(), 3u);
    // A raw MODE1 sector holds 16 bytes before its user data, matching what raw_from_cooked
    // writes.
    EXPECT_EQ(tracks[0].header_size, 16u);
    EXPECT_EQ(tracks[0].length, data_sectors * 2352);
    EXPECT_EQ(tracks[1].header_size, 0u);
    EXPECT_EQ(tracks[1].start, data_sectors);
    EXPECT_EQ(tracks[1].length, 150u * 2352);
    EXPECT_EQ(tracks[2].start, data_sectors + 150);

    // A key before any [section] header is rejected, as is a file whose first section is not
    // [CloneCD].
    write(dir / "game.ccd", "\n\nVersion=3\n");
    EXPECT_EQ(message_of([&] { filesystem_ccdimg_t::load(dir / "game.ccd", ""); }), "Expected header line, not Version=3");
    write(dir / "game.ccd", "[Other]\n");
    EXPECT_EQ(message_of([&] { filesystem_ccdimg_t::load(dir / "game.ccd", ""); }), "Not a CloneCD file");
    // An a0 entry alone defines no track.
    write(dir / "game.ccd", "[CloneCD]\n[Entry 0]\nPoint=0xa0\n");
    EXPECT_EQ(message_of([&] { filesystem_ccdimg_t::load(dir / "game.ccd", ""); }), "No tracks found in CCD file");
}

TEST_F(CdromRaw, MdsDescriptorWithDifferentlyNamedImage) {
    fs::rename(bin, dir / "other.mdf");
    // Builds a minimal descriptor. The track count and the offset of the first block move 8 bytes
    // later when the minor version is 4 or higher.
    auto build = [&](uint8_t minor) {
        std::string mds(400, '\0');
        mds.replace(0, 16, "MEDIA DESCRIPTOR");
        mds[16] = 1;
        mds[17] = char(minor);
        size_t count_at = minor >= 4 ? 106 : 98, offset_at = minor >= 4 ? 116 : 108;
        mds[count_at] = 3;
        auto put32 = [&](size_t at, uint32_t v) { for (int i = 0; i < 4; ++i) mds[at + i] = char(v >> (8 * i)); };
        put32(offset_at, 128);
        // Each 80-byte track block starts at 128 + 80·i. It points at 370 − 8·i, whose +4 field
        // holds the track's sector count. The sector size of 2352 is stored little-endian at +16,
        // and the start sector and file offset at +36 and +40.
        auto block = [&](int i, uint8_t mode, uint8_t point, uint32_t absolute, uint32_t start, uint32_t offset,
                         uint32_t sectors) {
            size_t b = 128 + 80 * i;
            mds[b] = char(mode);
            mds[b + 4] = char(point);
            mds[b + 9] = char(absolute / 4500), mds[b + 10] = char(absolute / 75 % 60), mds[b + 11] = char(absolute % 75);
            put32(b + 12, 370 - 8 * i);
            mds[b + 16] = char(2352 & 0xFF), mds[b + 17] = char(2352 >> 8);
            put32(b + 36, start);
            put32(b + 40, offset);
            put32(370 - 8 * i + 4, sectors);
        };
        block(0, 0xAA, 1, 150, 0, 0, data_sectors);
        block(1, 0xA9, 2, data_sectors + 150, data_sectors, data_sectors * 2352, 150);
        block(2, 0, 0xA2, data_sectors + 300, 0, 0, 0);
        return mds;
    };
    // Both header layouts must give the same three tracks.
    for (uint8_t minor : {3, 5}) {
        write(dir / "game.mds", build(minor));
        auto disc = filesystem_mdsmdf_t::load(dir / "game.mds", "");
        EXPECT_EQ(contents(*disc, "SETUP\\DISK1\\A.DAT"), "disk one");
        const auto& tracks = disc->track_list();
        ASSERT_EQ(tracks.size(), 3u);
        EXPECT_EQ(tracks[1].header_size, 0u);
        EXPECT_EQ(tracks[1].length, 150u * 2352);
        EXPECT_EQ(tracks[2].start, data_sectors + 150);
    }
    // Once second.mdf exists beside it, loading the same descriptor fails with an open error. Only
    // that message's prefix is compared.
    write(dir / "second.mdf", "x");
    EXPECT_EQ(message_of([&] { filesystem_mdsmdf_t::load(dir / "game.mds", ""); }).substr(0, 21), "Unable to open file: ");
    // A header with 2 in the version byte at offset 16 is rejected.
    write(dir / "game.mds", "MEDIA DESCRIPTOR\x02" + std::string(200, '\0'));
    EXPECT_EQ(message_of([&] { filesystem_mdsmdf_t::load(dir / "game.mds", ""); }), "Not an MDS file or missing header");
    // A file of only the 16 signature bytes is too short for any header field.
    write(dir / "game.mds", "MEDIA DESCRIPTOR");
    EXPECT_EQ(message_of([&] { filesystem_mdsmdf_t::load(dir / "game.mds", ""); }).substr(0, 13), "Out of bounds");
}

TEST_F(CdromRaw, RawSectorReadsCrossSectorBoundaries) {
    write(dir / "game.cue", "FILE \"game.bin\" BINARY\nTRACK 01 MODE1/2352\nINDEX 01 00:00:00\n");
    auto disc = filesystem_cuebin_t::load(dir / "game.cue", "");
    auto file = disc->open("Data File Long Name.txt", open_read);
    ASSERT_TRUE(file);
    std::string buffer(100, '\0');
    // Reading bytes 2000 to 2099 crosses the first 2048-byte boundary. In the raw image this skips
    // the 288 trailing bytes and the next sector's 16-byte header.
    file->seek(2000);
    EXPECT_EQ(file->read(buffer.data(), 100), 100u);
    EXPECT_EQ(buffer, std::string(100, 'x'));
    file->seek(4990);
    // 4990 + 13 is 5003, the file's length, so the read stops short of the 100 bytes requested.
    EXPECT_EQ(file->read(buffer.data(), 100), 13u);
    EXPECT_EQ(buffer.substr(0, 13), std::string(10, 'x') + "end");
}

} // namespace
