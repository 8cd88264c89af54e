// The folder view of the open and save dialog without a window: the listing
// of a host folder mounted as C: by every pattern part, the order of names,
// and the texts of the size and date columns. Expected values are worked by
// hand from the rules (the byte order through the path character table, the
// sums over 1048576 and 1073741824 rounded to one decimal) and checked
// against the C library's own "%.1f" and "%x %r" in the C locale.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <clocale>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "filesystem/collection.h"
#include "tests/windows/scoped_zone.h"
#include "windows/controls/open_save_dialog.h"

namespace {

namespace fs = std::filesystem;

TEST(DialogFolderView, SizeTexts) {
    struct case_t {
        uint32_t size;
        const char* text;
    };
    const case_t cases[] = {
        {0, "0 bytes"},
        {1023, "1023 bytes"},
        {1024, "1 KB"},
        {1025, "2 KB"},
        {1048575, "1024 KB"},
        {1048576, "1.1 MB"},
        {1073741823, "1024.1 MB"},
        {1073741824, "1.1 GB"},
        {4294967295u, "4.1 GB"},
    };
    for (const case_t& c : cases)
        EXPECT_EQ(windows::open_save_size_text(c.size), c.text) << c.size;
}

TEST(DialogFolderView, OneDecimalAgreesWithTheCLibrary) {
    // Every 4099th size over the MB and GB ranges, ties included where the
    // sum lands on one: the program never changes the C library's locale.
    for (uint64_t s = 1048576; s <= 0xFFFFFFFFu; s += s < 1073741824 ? 409'901 : 4'099'001) {
        char expected[64];
        if (s < 1073741824)
            std::snprintf(expected, sizeof expected, "%.1f MB", (double(s) + 104857.0) / 1048576.0);
        else
            std::snprintf(expected, sizeof expected, "%.1f GB", (double(s) + 107374182.0) / 1073741824.0);
        ASSERT_EQ(windows::open_save_size_text(uint32_t(s)), expected) << s;
    }
    // A sum exactly halfway between two tenths: 1.25 MB rounds to even, 1.2.
    EXPECT_EQ(windows::open_save_size_text(1310720 - 104857), "1.2 MB");
}

TEST(DialogFolderView, DateTextsInTwoZones) {
    struct case_t {
        const char* zone;
        uint32_t seconds;
        const char* text;
    };
    const case_t cases[] = {
        {"UTC", 1709643723, "03/05/24 01:02:03 PM"},  {"UTC", 0, "01/01/70 12:00:00 AM"},
        {"UTC", 4294967295u, "02/07/06 06:28:15 AM"}, {"UTC", 43200, "01/01/70 12:00:00 PM"},
        {"EST5", 1709643723, "03/05/24 08:02:03 AM"}, {"EST5", 0, "12/31/69 07:00:00 PM"},
    };
    for (const case_t& c : cases) {
        const scoped_zone_t zone(c.zone);
        EXPECT_EQ(windows::open_save_date_text(c.seconds), c.text) << c.zone << " " << c.seconds;
        // The C library's own form in the C locale.
        const time_t t = time_t(c.seconds);
        struct tm local {};
        ASSERT_NE(localtime_r(&t, &local), nullptr);
        char expected[100];
        std::strftime(expected, sizeof expected, "%x %r", &local);
        EXPECT_EQ(windows::open_save_date_text(c.seconds), expected) << c.zone;
    }
}

TEST(DialogFolderView, NameAndExtensionOffsets) {
    struct case_t {
        const char16_t* path;
        uint16_t name, extension;
    };
    // Counted by hand: "C:\SAVE\" is 8 characters.
    const case_t cases[] = {
        {u"C:\\SAVE\\save3.sav", 8, 14},
        {u"C:\\SAVE\\noext", 8, 13}, // no extension: the NUL
        {u"C:\\SAVE\\dot.", 8, 0},   // a trailing dot: 0
        {u"C:\\A.B\\name", 7, 11},   // a folder's dot is no extension
        {u"C:x.y", 2, 4},
        {u"C:/GAMES/a.b.c", 9, 13},
    };
    for (const case_t& c : cases) {
        const windows::open_save_offsets_t at = windows::open_save_offsets(qel::wstring_t(c.path));
        EXPECT_EQ(at.name, c.name) << "case " << (&c - cases);
        EXPECT_EQ(at.extension, c.extension) << "case " << (&c - cases);
    }
}

TEST(DialogFolderView, NameOrder) {
    struct case_t {
        const char* a;
        const char* b;
        bool less;
    };
    const case_t cases[] = {
        {"a.sav", "B.SAV", true},
        {"B.SAV", "a.sav", false},
        {"SAVE1.SAV", "save1.sav", false},
        {"ab", "abc", true},
        {"abc", "ab", false},
        {"\xC3\xA9.sav", "A.SAV", true},
        {"A.SAV", "\xC3\xA9.sav", false},
        {"a/b", "a\\b", false},
        {"_", "a", false},
    };
    for (const case_t& c : cases)
        EXPECT_EQ(windows::open_save_name_less(c.a, c.b), c.less) << c.a << " " << c.b;
    // Past 10000 equal bytes, names are equal whatever follows.
    const std::string long_a = std::string(10000, 'x') + "a";
    const std::string long_b = std::string(10000, 'x') + "b";
    EXPECT_FALSE(windows::open_save_name_less(long_a, long_b));
    EXPECT_FALSE(windows::open_save_name_less(long_b, long_a));
}

class DialogFolderListing : public ::testing::Test {
protected:
    void SetUp() override {
        static std::atomic<int> counter{0};
        root = fs::temp_directory_path() /
               ("dlg-folder." + std::to_string(::getpid()) + "." + std::to_string(counter.fetch_add(1)));
        fs::create_directories(root / "SAVE");
        mounts = filesystem_collection_t::create();
        ASSERT_NE(mounts->mount_host("C:\\", root, "", 0), 0xFFFF);
    }
    void TearDown() override {
        std::error_code error;
        fs::remove_all(root, error);
    }
    void file(const std::string& name, size_t size) {
        std::ofstream(root / "SAVE" / name, std::ios::binary) << std::string(size, 'x');
    }
    std::vector<std::string> listed(const std::vector<std::u16string>& filters) {
        windows::open_save_data_t data;
        data.folder = "C:\\SAVE";
        for (const std::u16string& f : filters)
            data.filters.push_back(f);
        windows::open_save_rebuild_entries(data, mounts.get());
        std::vector<std::string> names;
        for (const filesystem_entry_t& e : data.entries)
            names.push_back(e.name + " " + windows::open_save_size_text(e.size));
        return names;
    }

    fs::path root;
    std::unique_ptr<filesystem_collection_t> mounts;
};

TEST_F(DialogFolderListing, PatternsFoldersOrderAndDuplicates) {
    file("SAVE1.SAV", 1025);
    file("a.sav", 0);
    file("Z.SAV", 1024);
    file("b.bak", 1023);
    file("c.txt", 5);
    file("\xC3\xA9t\xC3\xA9.sav", 7);
    fs::create_directories(root / "SAVE" / "OLD.SAV");

    using list_t = std::vector<std::string>;
    // Both parts sorted together, the folder left out, bytes above 7Fh first.
    EXPECT_EQ(listed({u"Saved games", u"*.SAV;*.BAK"}),
              (list_t{"\xC3\xA9t\xC3\xA9.sav 7 bytes", "a.sav 0 bytes", "b.bak 1023 bytes", "SAVE1.SAV 2 KB",
                      "Z.SAV 1 KB"}));
    // A file matching two parts comes twice; blanks around a part go.
    const list_t twice = listed({u"All", u"*.SAV ; *.*", u"Text", u"*.TXT"});
    EXPECT_EQ(twice.size(), 11u);
    EXPECT_EQ(std::count(twice.begin(), twice.end(), "a.sav 0 bytes"), 2);
    EXPECT_EQ(std::count(twice.begin(), twice.end(), "b.bak 1023 bytes"), 1);
    EXPECT_EQ(std::count(twice.begin(), twice.end(), "c.txt 5 bytes"), 2);
    // No pattern, an empty part and a description alone list nothing.
    EXPECT_TRUE(listed({}).empty());
    EXPECT_TRUE(listed({u"Saved games"}).empty());
    EXPECT_TRUE(listed({u"Nothing", u" "}).empty());
}

TEST_F(DialogFolderListing, OnlySubfoldersAndAMissingFolder) {
    fs::create_directories(root / "SAVE" / "ONE");
    fs::create_directories(root / "SAVE" / "TWO.SAV");
    EXPECT_TRUE(listed({u"All", u"*.*"}).empty());
    EXPECT_TRUE(listed({u"All", u"*"}).empty());
    windows::open_save_data_t data;
    data.folder = "C:\\NOWHERE";
    data.filters = {u"All", u"*.*"};
    windows::open_save_rebuild_entries(data, mounts.get());
    EXPECT_TRUE(data.entries.empty());
}

} // namespace
