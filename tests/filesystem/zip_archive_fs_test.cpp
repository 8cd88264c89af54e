/*
 * Tests the read-only ZIP filesystem on archives that the zip command builds from a source folder,
 * which the fixture fills separately for each test. Some tests change archive bytes with
 * image_tools helpers, keeping every length the same, to make names, sizes or data that zip would
 * not write. They check that member names stay inside the root, that impossible sizes and bad CRCs
 * are refused and not cached, and that folders can be implied by member paths alone. Other tests
 * cover names that differ only in case, the subpath filter, self-extracting programs, the cache
 * bound and an archive built byte by byte in memory.
 */
#include "filesystem/zip_archive_fs.h"

#include <gtest/gtest.h>

#include <ctime>

#include "filesystem/image_types.h"
#include "image_tools.h"
#include "temp_folder.h"

namespace {

std::string contents(filesystem_base_t& fs, const char* path, int mode = open_read) {
    auto file = fs.open(path, mode);
    return file ? read_all(*file) : "<none>";
}

std::vector<std::string> names(filesystem_base_t& fs, const char* pattern) {
    std::vector<filesystem_entry_t> list;
    fs.enumerate(pattern, list, false);
    std::vector<std::string> result;
    for (const auto& entry : list)
        result.push_back(entry.name);
    return result;
}

// Offsets of every occurrence of a 4-byte signature.
std::vector<size_t> find_signature(const std::vector<uint8_t>& bytes, const char (&signature)[5]) {
    std::vector<size_t> found;
    // Stopping at i + 4 <= size keeps every comparison inside the bytes; overlapping matches are
    // each recorded, and fewer than 4 bytes give an empty result.
    for (size_t i = 0; i + 4 <= bytes.size(); i++)
        if (std::equal(signature, signature + 4, bytes.begin() + std::ptrdiff_t(i))) found.push_back(i);
    return found;
}

class ZipArchive : public TempFolder {
protected:
    void SetUp() override {
        // The base SetUp must run first, because it creates dir, which folder() builds on.
        TempFolder::SetUp();
        src = folder("src");
        // DATA.BIN holds 5000 bytes and X.DAT holds 20003; the tests compare contents against
        // these same expressions.
        write(src / "GAME" / "DATA.BIN", pattern_text(5000, 1));
        write(src / "GAME" / "SUB" / "X.DAT", std::string(20000, 'A') + "end");
        write(src / "README", "read me");
    }

    // Runs zip in the source folder with the given options and names.
    fs::path make_zip(const std::string& name, const std::string& arguments) {
        const fs::path archive = dir / name;
        // Text before the '|' becomes zip options and text after it the names to add: "-r -D|GAME"
        // runs zip -q -X -r -D <archive> GAME inside src, and "|DUP.TXT dup.txt" has no options at
        // all.
        EXPECT_TRUE(run_command("cd " + quoted(src) + " && zip -q -X " +
                                arguments.substr(0, arguments.find('|')) + " " + quoted(archive) + " " +
                                arguments.substr(arguments.find('|') + 1)));
        return archive;
    }

    fs::path src;
};

TEST_F(ZipArchive, FoldersAreImpliedByMemberPaths) {
    const uint32_t before = uint32_t(std::time(nullptr));
    // With -D zip writes no folder records, so GAME exists only through its members' paths and is
    // stamped during the constructor, between the two clock readings.
    filesystem_zip_t zip(make_zip("a.zip", "-r -D|GAME"), "");
    const uint32_t after = uint32_t(std::time(nullptr));

    std::vector<filesystem_entry_t> root;
    zip.enumerate("*.*", root, false);
    ASSERT_EQ(root.size(), 1u);
    EXPECT_EQ(root[0].name, "GAME");
    EXPECT_EQ(root[0].attributes, attribute_directory);
    EXPECT_EQ(root[0].size, 0u);
    EXPECT_GE(root[0].time, before);
    EXPECT_LE(root[0].time, after);
    EXPECT_EQ(root[0].filesystem_id, zip.id);

    std::vector<filesystem_entry_t> game;
    // A lowercase pattern still matches; the file DATA.BIN is listed before the implied folder
    // SUB.
    zip.enumerate("game\\*.*", game, true);
    ASSERT_EQ(game.size(), 2u);
    EXPECT_EQ(game[0].name, "DATA.BIN");
    EXPECT_EQ(game[0].size, 5000u);
    EXPECT_EQ(game[1].name, "SUB");
    EXPECT_TRUE(zip.is_directory("GAME"));
    EXPECT_TRUE(zip.is_directory("game\\sub"));
    EXPECT_FALSE(zip.is_directory("GAME\\DATA.BIN"));
    EXPECT_TRUE(zip.exists("GAME\\SUB\\X.DAT"));
    // A folder, implied or recorded, cannot be opened as a file.
    EXPECT_EQ(zip.open("GAME", open_read), nullptr);
}

TEST_F(ZipArchive, FolderRecordsKeepTheirAttributesAndTime) {
    // touch sets GAME's modification time to 981173106 seconds since the epoch; without -D zip
    // writes a folder record, and that record's time and directory bit must survive.
    ASSERT_TRUE(run_command("touch -d @981173106 " + quoted(src / "GAME")));
    filesystem_zip_t zip(make_zip("a.zip", "-r|GAME"), "");
    std::vector<filesystem_entry_t> root;
    zip.enumerate("*.*", root, false);
    ASSERT_EQ(root.size(), 1u);
    EXPECT_EQ(root[0].attributes & attribute_directory, attribute_directory);
    EXPECT_EQ(root[0].time, 981173106u);
    EXPECT_TRUE(zip.is_directory("GAME"));
    EXPECT_EQ(zip.open("GAME", open_read), nullptr);
}

TEST_F(ZipArchive, StoredAndDeflatedMembersOpenReadOnly) {
    // -0 stores members unchanged and -9 deflates them, so both read paths are checked with the
    // same expectations.
    for (const char* level : {"-0", "-9"}) {
        filesystem_zip_t zip(
            make_zip(std::string("m") + level + ".zip", std::string("-r ") + level + "|GAME README"), "");
        EXPECT_EQ(contents(zip, "game\\sub\\x.dat"), std::string(20000, 'A') + "end") << level;
        // open_read_write succeeds, but the file stays read-only: the write below reports 0 bytes
        // and the data stays unchanged.
        EXPECT_EQ(contents(zip, "README", open_read_write), "read me") << level;
        auto file = zip.open("GAME\\DATA.BIN", open_read_write);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->write("xx", 2), 0u);
        EXPECT_EQ(read_all(*file), pattern_text(5000, 1));
        EXPECT_EQ(zip.open("README", open_create), nullptr);
        EXPECT_EQ(zip.open("NEW.TXT", open_create), nullptr);
        EXPECT_FALSE(zip.remove("README"));
        EXPECT_FALSE(zip.rename("OTHER", "README"));
        EXPECT_FALSE(zip.create_directory("NEW"));
    }
}

TEST_F(ZipArchive, FirstOfCaseDuplicatesWins) {
    write(src / "DUP.TXT", "upper");
    write(src / "dup.txt", "lower");
    // zip stores both names; the listing keeps only the first, and a lookup of "dup.txt" returns
    // the first member's data.
    filesystem_zip_t zip(make_zip("d.zip", "|DUP.TXT dup.txt"), "");
    EXPECT_EQ(names(zip, "*.*"), std::vector<std::string>{"DUP.TXT"});
    EXPECT_EQ(contents(zip, "dup.txt"), "upper");
}

TEST_F(ZipArchive, SubpathSelectsMembersAndKeepsTheirPaths) {
    // The subpath "game" keeps only members under GAME, matched ignoring case, and they keep their
    // full paths rather than being moved to the root.
    filesystem_zip_t zip(make_zip("a.zip", "-r|GAME README"), "game");
    EXPECT_FALSE(zip.exists("README"));
    EXPECT_TRUE(zip.exists("GAME\\DATA.BIN"));
    EXPECT_EQ(contents(zip, "GAME\\SUB\\X.DAT"), std::string(20000, 'A') + "end");
}

TEST(ZipMemberPath, NamesStayInsideTheRoot) {
    const std::pair<const char*, const char*> cases[] = {
        {"a/b.txt", "a\\b.txt"},
        {"dir/", "dir"},
        {"/abs.txt", "abs.txt"},
        {"\\\\abs", "abs"},
        {"C:\\x\\y", "x\\y"},
        {"c:x", "x"},
        {"a/./b", "a\\b"},
        {"a//b", "a\\b"},
        {"../x", ""},
        {"a/../../x", ""},
        {"a/../b", ""},
        {"..\\x", ""},
        {"...", ""},
        {"x/.. /y", ""},
        {"/", ""},
        {"C:", ""},
    };
    // Slashes become backslashes, leading separators and drive prefixes are dropped, and "." and
    // empty parts vanish. Any part such as "..", "..." or ".. " empties the whole name, even
    // "a/../b", which would stay inside. "/" and "C:" leave nothing.
    for (const auto& [name, path] : cases)
        EXPECT_EQ(filesystem_zip_t::member_path(name), path) << name;
}

TEST_F(ZipArchive, ClimbingAbsoluteAndDriveNamesNeverLeaveTheRoot) {
    // zip itself strips such names, so the stored names are patched afterwards
    // (in the local and central headers; the CRC covers only the data).
    write(src / "ZZZEVIL.TXT", "evil");
    write(src / "ZZZBACK.TXT", "back");
    write(src / "ZABS.TXT", "abs");
    write(src / "ZZDRV.TXT", "drive");
    write(src / "SUB" / "ZZZ" / "UP.TXT", "up");
    const fs::path archive = make_zip("u.zip", "-r -D|ZZZEVIL.TXT ZZZBACK.TXT ZABS.TXT ZZDRV.TXT SUB");
    std::vector<uint8_t> bytes = read_bytes(archive);
    // Each name appears twice, once in the local header and once in the central header, and every
    // replacement has the same length as the text it replaces, so no offset in the archive moves.
    EXPECT_EQ(replace_all_bytes(bytes, "ZZZEVIL", "../EVIL"), 2);
    EXPECT_EQ(replace_all_bytes(bytes, "ZZZBACK", "..\\BACK"), 2);
    EXPECT_EQ(replace_all_bytes(bytes, "SUB/ZZZ/", "SUB/../."), 2);
    EXPECT_EQ(replace_all_bytes(bytes, "ZABS", "/ABS"), 2);
    EXPECT_EQ(replace_all_bytes(bytes, "ZZDRV", "C:DRV"), 2);
    write_bytes(archive, bytes);

    filesystem_zip_t zip(archive, "");
    // Absolute and drive names are kept without their prefixes; the climbing names are dropped
    // entirely, and no SUB folder is implied by the dropped member.
    EXPECT_EQ(names(zip, "*.*"), (std::vector<std::string>{"ABS.TXT", "DRV.TXT"}));
    EXPECT_EQ(contents(zip, "ABS.TXT"), "abs");
    EXPECT_EQ(contents(zip, "DRV.TXT"), "drive");
    for (const char* gone : {"EVIL.TXT", "BACK.TXT", "UP.TXT", "..\\EVIL.TXT", "SUB", "SUB\\UP.TXT"})
        EXPECT_FALSE(zip.exists(gone)) << gone;
}

TEST_F(ZipArchive, SelfExtractingProgramsMountAndOtherProgramsDoNot) {
    const fs::path archive = make_zip("a.zip", "-r|GAME");
    const fs::path stub = dir / "plain.exe";
    // The stub starts with "MZ" but holds no archive; setup.exe is the stub followed by the
    // archive, and zip -A adjusts the archive's offsets for the bytes in front of it.
    write(stub, "MZ" + std::string(3000, char(0x90)));
    const fs::path sfx = dir / "setup.exe";
    ASSERT_TRUE(run_command("cat " + quoted(stub) + " " + quoted(archive) + " > " + quoted(sfx)));
    ASSERT_TRUE(run_command("zip -q -A " + quoted(sfx)));

    // ".EXE" mounts as a ZIP only when an archive is found inside; the plain stub yields no
    // filesystem.
    auto mounted = make_image_filesystem(".EXE", sfx, "");
    ASSERT_NE(dynamic_cast<filesystem_zip_t*>(mounted.get()), nullptr);
    EXPECT_EQ(contents(*mounted, "GAME\\DATA.BIN"), pattern_text(5000, 1));
    EXPECT_EQ(make_image_filesystem(".EXE", stub, ""), nullptr);

    for (const char* extension : {".ZIP", ".IFS"})
        EXPECT_NE(dynamic_cast<filesystem_zip_t*>(make_image_filesystem(extension, archive, "").get()),
                  nullptr);
}

TEST_F(ZipArchive, CorruptMemberFailsEachOpenButStaysListed) {
    // -0 stores "read me" as it is, so it appears exactly once; changing its case keeps the length
    // but no longer matches the stored CRC.
    const fs::path archive = make_zip("s.zip", "-0|README");
    std::vector<uint8_t> bytes = read_bytes(archive);
    ASSERT_EQ(replace_all_bytes(bytes, "read me", "READ ME"), 1);
    write_bytes(archive, bytes);
    filesystem_zip_t zip(archive, "");
    // Both attempts throw, so a failed member is not remembered as good; the entry stays listed
    // and nothing enters the cache.
    for (int attempt = 0; attempt < 2; attempt++) {
        try {
            zip.open("README", open_read);
            ADD_FAILURE() << "opened";
        } catch (const qel::string_exception_t& error) {
            EXPECT_STREQ(error.what(), "CRC mismatch on decompressed data");
        }
    }
    EXPECT_TRUE(zip.exists("README"));
    EXPECT_EQ(zip.cached_bytes(), 0u);
}

TEST_F(ZipArchive, ClaimedSizesBeyondWhatTheDataCanHoldAreRefused) {
    const fs::path archive = make_zip("b.zip", "-9|GAME/SUB/X.DAT");
    std::vector<uint8_t> bytes = read_bytes(archive);
    // Following the ZIP header layout, this writes a huge uncompressed size into each local header
    // (offset 22) and each central header (offset 24), far more than the deflated data can
    // produce.
    for (size_t at : find_signature(bytes, "PK\x03\x04"))
        put_u32(bytes, at + 22, 0x7FFFFFFF);
    for (size_t at : find_signature(bytes, "PK\x01\x02"))
        put_u32(bytes, at + 24, 0x7FFFFFFF);
    write_bytes(archive, bytes);
    filesystem_zip_t zip(archive, "");
    EXPECT_THROW(zip.open("GAME\\SUB\\X.DAT", open_read), qel::string_exception_t);
    EXPECT_EQ(zip.cached_bytes(), 0u);
}

TEST_F(ZipArchive, CacheStaysWithinItsBound) {
    for (const char* name : {"A", "B", "C"})
        write(src / name, std::string(10000, name[0]));
    filesystem_zip_t zip(make_zip("c.zip", "-9|A B C"), "");
    // 25000 bytes hold two of the 10000-byte members but not three.
    zip.set_cache_limit(25000);
    auto a = zip.open("A", open_read);
    EXPECT_EQ(zip.cached_bytes(), 10000u);
    // The returned file is dropped at once, but B's data stays in the cache.
    zip.open("B", open_read);
    EXPECT_EQ(zip.cached_bytes(), 20000u);
    zip.open("C", open_read);
    // A, opened longest ago, left the cache; its open file still reads it.
    EXPECT_EQ(zip.cached_bytes(), 20000u);
    EXPECT_EQ(read_all(*a), std::string(10000, 'A'));
    a.reset();
    // Opening A again decompresses it anew; the cache still holds only two members, 20000 bytes.
    EXPECT_EQ(contents(zip, "A"), std::string(10000, 'A'));
    EXPECT_EQ(zip.cached_bytes(), 20000u);

    // A member larger than the bound lives only while its files are open.
    zip.set_cache_limit(5000);
    EXPECT_EQ(zip.cached_bytes(), 0u);
    // B is larger than the new bound, so it is decompressed for this open only and dropped
    // afterwards; the next open decompresses it again.
    EXPECT_EQ(contents(zip, "B"), std::string(10000, 'B'));
    EXPECT_EQ(zip.cached_bytes(), 0u);
    EXPECT_EQ(contents(zip, "B"), std::string(10000, 'B'));
}

TEST_F(ZipArchive, UnreadableArchivesThrow) {
    write(dir / "not.zip", "no archive here");
    // A file that is not an archive throws string_exception_t; a missing file throws file_error_t
    // instead.
    EXPECT_THROW(filesystem_zip_t(dir / "not.zip", ""), qel::string_exception_t);
    EXPECT_THROW(filesystem_zip_t(dir / "none.zip", ""), qel::file_error_t);
}

TEST(ZipArchiveMemory, ReadsAnArchiveFromAnyFile) {
    // Made with: printf 'hi' > H; zip -X -0 - H  (a 100-byte stored archive).
    std::vector<uint8_t> archive;
    const std::string name = "H";
    // u16 and u32 append values little-endian, as the ZIP format requires.
    auto u16 = [&](uint16_t v) {
        archive.push_back(uint8_t(v));
        archive.push_back(uint8_t(v >> 8));
    };
    auto u32 = [&](uint32_t v) {
        u16(uint16_t(v));
        u16(uint16_t(v >> 16));
    };
    const uint32_t crc = 0xD8932AAC; // CRC-32 of "hi"
    // A local file header in ZIP field order: version 10, no flags, method 0 (stored), time and
    // date, CRC, compressed and uncompressed size 2, name length 1, no extra field, then the name
    // and the two data bytes.
    u32(0x04034B50);
    u16(10);
    u16(0);
    u16(0);
    u16(0);
    u16(0x21);
    u32(crc);
    u32(2);
    u32(2);
    u16(1);
    u16(0);
    archive.push_back('H');
    archive.push_back('h');
    archive.push_back('i');
    // The central directory starts here; its size and offset go into the end record below.
    const uint32_t central = uint32_t(archive.size());
    // The central directory header repeats the local fields and adds comment length, disk,
    // attributes and a local header offset of 0.
    u32(0x02014B50);
    u16(10);
    u16(10);
    u16(0);
    u16(0);
    u16(0);
    u16(0x21);
    u32(crc);
    u32(2);
    u32(2);
    u16(1);
    u16(0);
    u16(0);
    u16(0);
    u16(0);
    u32(0);
    u32(0);
    archive.push_back('H');
    const uint32_t central_size = uint32_t(archive.size()) - central;
    // The end record: disk 0, one entry on this disk and in total, then the central directory's
    // size and offset, and no comment.
    u32(0x06054B50);
    u16(0);
    u16(0);
    u16(1);
    u16(1);
    u32(central_size);
    u32(central);
    u16(0);

    auto file = std::make_unique<qel::ram_file_t>(archive.data(), archive.size());
    // The archive is read through any file object; "Internal" becomes the filesystem's name and ""
    // selects every member.
    filesystem_zip_t zip(std::move(file), "Internal", "");
    EXPECT_STREQ(zip.name(), "Internal");
    // The lowercase "h" still finds member "H".
    EXPECT_EQ(contents(zip, "h"), "hi");
}

} // namespace
