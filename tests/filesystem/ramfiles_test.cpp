/*
 * Tests the in-memory filesystem: files are added with bytes, attributes and a time stamp, then
 * found by name ignoring case, opened in modes that their attributes allow, listed, renamed and
 * removed. Each test builds its own filesystem. The helpers below add text files and read whole
 * files back. Other tests cover the shared id counter, entries that borrow outside bytes, open
 * files that outlive changes to the table, load_file's size limit and how the exception formats
 * its message.
 */
#include "filesystem/ramfiles.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "temp_folder.h"

namespace {

std::vector<uint8_t> bytes_of(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

// Every file added here gets the time stamp 1000, so listings can check the stamp; attributes
// default to none.
void add(filesystem_ramfiles_t& fs, const char* path, const std::string& text, uint8_t attributes = 0) {
    fs.add_file(path, attributes, 1000, text.data(), text.size());
}

std::string contents(filesystem_ramfiles_t& fs, const char* path) {
    auto file = fs.open(path, open_read);
    return file ? read_all(*file) : "<none>";
}

TEST(RamFiles, NameIsTheConstructorTextOnEveryCall) {
    filesystem_ramfiles_t fs("generated files");
    const char* first = fs.name();
    EXPECT_STREQ(first, "generated files");
    // Both calls return the same pointer, not a fresh copy of the text.
    EXPECT_EQ(fs.name(), first);
}

TEST(RamFiles, IdsComeFromOneCounterThatWraps) {
    // Sets the global counter by hand: the three ids that follow show that the id after 65535 is
    // 0, then 1.
    next_filesystem_id = 65535;
    filesystem_ramfiles_t last("a");
    filesystem_ramfiles_t wrapped("b");
    filesystem_ramfiles_t after("c");
    EXPECT_EQ(last.id, 65535);
    EXPECT_EQ(wrapped.id, 0);
    EXPECT_EQ(after.id, 1);
}

TEST(RamFiles, LookupIgnoresCaseAndListingKeepsIt) {
    filesystem_ramfiles_t fs("ram");
    add(fs, "README.TXT", "hello");
    EXPECT_TRUE(fs.exists("readme.txt"));
    EXPECT_EQ(contents(fs, "readme.txt"), "hello");
    std::vector<filesystem_entry_t> list;
    fs.enumerate("*.*", list, false);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, "README.TXT");
    EXPECT_EQ(list[0].size, 5u);
    EXPECT_EQ(list[0].time, 1000u);
    EXPECT_EQ(list[0].filesystem_id, fs.id);
}

TEST(RamFiles, CreateMakesAnEmptyFileStampedNow) {
    filesystem_ramfiles_t fs("ram");
    // Neither open_read_write nor open_read makes a missing file; only open_create does.
    EXPECT_EQ(fs.open("NEW.DAT", open_read_write), nullptr);
    EXPECT_EQ(fs.open("NEW.DAT", open_read), nullptr);
    // The stamp is taken from the clock during the open, so it must lie between the two readings.
    uint32_t before = uint32_t(std::time(nullptr));
    auto file = fs.open("NEW.DAT", open_create);
    uint32_t after = uint32_t(std::time(nullptr));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->size(), 0u);
    ram_file_entry_t* entry = fs.find("new.dat");
    ASSERT_NE(entry, nullptr);
    EXPECT_GE(entry->time, before);
    EXPECT_LE(entry->time, after);
    EXPECT_EQ(entry->attributes, 0);
}

TEST(RamFiles, CreateOverAnExistingFileDoesNotTruncate) {
    filesystem_ramfiles_t fs("ram");
    add(fs, "TEN.DAT", "0123456789");
    // open_create on an existing file starts at offset 0 and keeps its length: "abc" over
    // "0123456789" gives "abc3456789".
    auto file = fs.open("TEN.DAT", open_create);
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(write_text(*file, "abc"));
    file.reset();
    EXPECT_EQ(contents(fs, "TEN.DAT"), "abc3456789");
}

TEST(RamFiles, WritesGrowTheEntry) {
    filesystem_ramfiles_t fs("ram");
    add(fs, "A.DAT", "xy");
    auto file = fs.open("A.DAT", open_read_write);
    ASSERT_NE(file, nullptr);
    // Writing "BCD" at offset 1 of "xy" overwrites the y and extends the entry by two bytes,
    // giving 4 bytes "xBCD".
    file->seek(1);
    EXPECT_TRUE(write_text(*file, "BCD"));
    EXPECT_EQ(file->size(), 4u);
    EXPECT_EQ(fs.find("A.DAT")->bytes, bytes_of("xBCD"));
    EXPECT_EQ(fs.find("A.DAT")->time, 1000u); // writes leave the stamp alone
}

struct open_case_t {
    uint8_t attributes;
    bool opens[3]; // modes 0, 1, 2
};

TEST(RamFiles, AttributesDecideTheModes) {
    // Read-only allows only mode 0, a directory refuses every mode, and archive plus hidden behave
    // like no attributes.
    const open_case_t cases[] = {
        {0, {true, true, true}},
        {attribute_read_only, {true, false, false}},
        {attribute_directory, {false, false, false}},
        {attribute_archive | attribute_hidden, {true, true, true}},
    };
    for (const auto& c : cases) {
        // A new filesystem for each case, so "F" carries only that case's attributes.
        filesystem_ramfiles_t fs("ram");
        add(fs, "F", "data", c.attributes);
        for (int mode = 0; mode < 3; mode++)
            EXPECT_EQ(fs.open("F", mode) != nullptr, c.opens[mode]) << int(c.attributes) << " mode " << mode;
    }
}

TEST(RamFiles, ExternalBytesOpenForReadingOnly) {
    static const char text[] = "borrowed";
    filesystem_ramfiles_t fs("ram");
    // The entry is added empty and then pointed at the static text, which stays valid for the
    // whole test.
    ram_file_entry_t& entry = fs.add_file("EXT.DAT", 0, 0, nullptr, 0);
    entry.external_data = reinterpret_cast<const uint8_t*>(text);
    entry.external_size = 8;
    EXPECT_EQ(fs.open("EXT.DAT", open_read_write), nullptr);
    EXPECT_EQ(fs.open("EXT.DAT", open_create), nullptr);
    auto file = fs.open("EXT.DAT", open_read);
    ASSERT_NE(file, nullptr);
    // A write through this file is refused and reports 0 bytes written.
    EXPECT_EQ(file->write("x", 1), 0u);
    EXPECT_EQ(read_all(*file), "borrowed");
    std::vector<filesystem_entry_t> list;
    fs.enumerate("*", list, true);
    ASSERT_EQ(list.size(), 1u);
    // The listed size comes from external_size, 8, not from the empty bytes.
    EXPECT_EQ(list[0].size, 8u);
}

TEST(RamFiles, ListingShowsDirectChildrenOnlyAndKeepsEarlierRecords) {
    filesystem_ramfiles_t fs("ram");
    add(fs, "A.TXT", "a");
    add(fs, "DIR", "", attribute_directory);
    add(fs, "DIR\\B.TXT", "bb");
    // The list starts with one record; enumerate appends after it rather than clearing it.
    std::vector<filesystem_entry_t> list(1);
    list[0].name = "EARLIER";
    fs.enumerate("*.*", list, false);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].name, "EARLIER");
    EXPECT_EQ(list[1].name, "A.TXT");
    EXPECT_EQ(list[2].name, "DIR");
    EXPECT_EQ(list[2].attributes, attribute_directory);

    list.clear();
    // The lowercase "dir" matches DIR, and each name is listed without its folder prefix.
    fs.enumerate("dir\\*.TXT", list, true);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, "B.TXT");
    EXPECT_EQ(list[0].size, 2u);
}

TEST(RamFiles, RenameTakesTheNewNameFirst) {
    filesystem_ramfiles_t fs("ram");
    add(fs, "OLD.TXT", "x");
    // The new name comes first: this call looks for a source named "NEW.TXT", which does not exist
    // yet, so it fails.
    EXPECT_FALSE(fs.rename("OLD.TXT", "NEW.TXT"));
    EXPECT_TRUE(fs.rename("NEW.TXT", "old.txt"));
    EXPECT_FALSE(fs.exists("OLD.TXT"));
    EXPECT_EQ(contents(fs, "new.txt"), "x");
}

TEST(RamFiles, RenameOntoAFileReplacesItButNotAFolder) {
    filesystem_ramfiles_t fs("ram");
    add(fs, "NEW.TMP", "new");
    add(fs, "SAVE.DAT", "old");
    add(fs, "DIR", "", attribute_directory);
    // Renaming NEW.TMP over the folder DIR fails and leaves NEW.TMP as it was.
    EXPECT_FALSE(fs.rename("dir", "NEW.TMP"));
    EXPECT_EQ(contents(fs, "NEW.TMP"), "new");
    // Over a plain file the rename succeeds and replaces it, so exactly one .DAT entry remains
    // afterwards.
    EXPECT_TRUE(fs.rename("save.dat", "NEW.TMP"));
    EXPECT_FALSE(fs.exists("NEW.TMP"));
    EXPECT_EQ(contents(fs, "SAVE.DAT"), "new");
    std::vector<filesystem_entry_t> list;
    fs.enumerate("*.DAT", list, true);
    EXPECT_EQ(list.size(), 1u);
}

TEST(RamFiles, TheFirstOfTwoEqualPathsShadowsTheOther) {
    filesystem_ramfiles_t fs("ram");
    // Both entries are kept even though their names differ only in case; each lookup and each
    // remove finds the first one still present.
    add(fs, "A", "first");
    add(fs, "a", "second");
    EXPECT_EQ(contents(fs, "A"), "first");
    EXPECT_TRUE(fs.remove("A"));
    EXPECT_EQ(contents(fs, "A"), "second");
    EXPECT_TRUE(fs.remove("A"));
    EXPECT_FALSE(fs.remove("A"));
}

TEST(RamFiles, RemovingAFolderLeavesItsFiles) {
    filesystem_ramfiles_t fs("ram");
    add(fs, "DIR", "", attribute_directory);
    add(fs, "DIR\\B.TXT", "b");
    EXPECT_TRUE(fs.is_directory("dir"));
    EXPECT_FALSE(fs.is_directory("DIR\\B.TXT"));
    // Removing a folder entry removes only that entry, not the entries whose paths start with it.
    EXPECT_TRUE(fs.remove("DIR"));
    EXPECT_TRUE(fs.exists("DIR\\B.TXT"));
}

TEST(RamFiles, FolderOperationsAreRefused) {
    filesystem_ramfiles_t fs("ram");
    add(fs, "DIR", "", attribute_directory);
    EXPECT_FALSE(fs.create_directory("NEW"));
    EXPECT_FALSE(fs.create_directory("DIR"));
    EXPECT_FALSE(fs.remove_directory("DIR"));
    EXPECT_TRUE(fs.exists("DIR"));
}

// Open files keep their entry's bytes valid while other entries come and go
// and while another open file on the same entry grows it.
TEST(RamFiles, OpenFilesSurviveChangesToTheTable) {
    filesystem_ramfiles_t fs("ram");
    add(fs, "KEEP.DAT", "abc");
    auto first = fs.open("KEEP.DAT", open_read_write);
    auto second = fs.open("KEEP.DAT", open_read);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // The file returned by each open is dropped at once; only the 100 new entries matter here.
    for (int i = 0; i < 100; i++) // the table's storage moves
        fs.open("FILE" + std::to_string(i), open_create);
    // Writing 100000 bytes at offset 3 makes the entry 100003 bytes long, and the second handle
    // sees that size and those bytes, so both handles share one set of bytes.
    first->seek(3);
    std::string big(100000, 'z');
    EXPECT_TRUE(write_text(*first, big)); // the bytes move too
    EXPECT_EQ(second->size(), 100003u);
    EXPECT_EQ(read_all(*second), "abc" + big);
    EXPECT_TRUE(fs.remove("KEEP.DAT"));
    first->seek(0);
    EXPECT_EQ(read_all(*first).size(), 100003u); // still readable after the remove
}

TEST(RamFiles, LoadFileStopsAtTheLimit) {
    filesystem_ramfiles_t fs("ram");
    std::string text(1000, 'q');
    // The marker at index 99 is the last byte a 100-byte limit may return.
    text[99] = 'e';
    add(fs, "BIG", text);
    add(fs, "EMPTY", "");
    std::vector<uint8_t> head = fs.load_file("big", 100);
    ASSERT_EQ(head.size(), 100u);
    EXPECT_EQ(head[99], 'e');
    // A limit above the file's size returns the whole 1000 bytes.
    EXPECT_EQ(fs.load_file("BIG", 5000).size(), 1000u);
    EXPECT_TRUE(fs.load_file("EMPTY", 100).empty());
    // A missing file gives the same empty result as an empty file.
    EXPECT_TRUE(fs.load_file("MISSING", 100).empty());
}

TEST(RamFiles, ExceptionCarriesItsFormattedMessage) {
    EXPECT_STREQ(filesys_exception_t("Unexpected bytes per sector of %d", uint16_t(300)).what(),
                 "Unexpected bytes per sector of 300");
    // The message is formatted printf-style; invalid_root_flags writes the value in uppercase hex
    // followed by "h", so 0x8C becomes "8Ch".
    EXPECT_STREQ(filesys_exception_t::invalid_root_flags(0x8C).what(), "Invalid root directory flags 8Ch");
    // A copy made from a temporary keeps the formatted message.
    filesys_exception_t copy(filesys_exception_t("x %s", "y"));
    EXPECT_STREQ(copy.what(), "x y");
}

} // namespace
