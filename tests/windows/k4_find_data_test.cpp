// The search structures one listing entry becomes: WIN32_FIND_DATAA (318
// bytes) and WIN32_FIND_DATAW (592 bytes) in the published layout, and the
// trace text of a search object. Expected bytes are worked out by hand.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "windows/kernel/find_files.h"

namespace {

uint32_t dword_at(const std::vector<uint8_t>& data, size_t offset) {
    return uint32_t(data[offset]) | uint32_t(data[offset + 1]) << 8 | uint32_t(data[offset + 2]) << 16 |
           uint32_t(data[offset + 3]) << 24;
}

filesystem_entry_t entry_of(const std::string& name, uint8_t attributes, uint32_t size, uint32_t time) {
    filesystem_entry_t entry;
    entry.name = name;
    entry.attributes = attributes;
    entry.size = size;
    entry.time = time;
    return entry;
}

TEST(K4FindData, AttributesTimesAndSizes) {
    struct case_t {
        uint8_t dos_attributes;
        uint32_t time;
        uint32_t size;
        uint32_t attributes;
        uint64_t filetime;
    };
    const case_t cases[] = {
        // Folder (read-only bit dropped), label, and a file whose other DOS
        // bits (hidden, archive) do not pass: FILE_ATTRIBUTE_NORMAL.
        {0x11, 0, 0, 0x10, 116444736000000000ull},         // 1970-01-01: 019DB1DE D53E8000h
        {0x08, 315532800, 0, 0x40, 119600064000000000ull}, // 1980-01-01
        {0x22, 0xFFFFFFFF, 0xFFFFFFFF, 0x80, (4294967295ull + 11644473600ull) * 10000000ull},
    };
    for (const case_t& c : cases) {
        const filesystem_entry_t entry = entry_of("X", c.dos_attributes, c.size, c.time);
        for (const std::vector<uint8_t>& data : {windows::find_data_a(entry), windows::find_data_w(entry)}) {
            EXPECT_EQ(dword_at(data, 0), c.attributes);
            for (size_t offset : {4u, 12u, 20u}) {
                EXPECT_EQ(dword_at(data, offset), uint32_t(c.filetime));
                EXPECT_EQ(dword_at(data, offset + 4), uint32_t(c.filetime >> 32));
            }
            EXPECT_EQ(dword_at(data, 28), 0u);
            EXPECT_EQ(dword_at(data, 32), c.size);
            EXPECT_EQ(dword_at(data, 36), 0u);
            EXPECT_EQ(dword_at(data, 40), 0u);
        }
    }
}

TEST(K4FindData, NamesInBothForms) {
    struct case_t {
        std::string name; // UTF-8, as the file systems keep it
        std::vector<uint8_t> ansi;
        std::vector<uint16_t> wide;
    };
    const case_t cases[] = {
        {"A.TXT", {'A', '.', 'T', 'X', 'T', 0}, {'A', '.', 'T', 'X', 'T', 0}},
        // é and € have Windows-1252 bytes; a character without one is '?'.
        {"\xC3\xA9\xE2\x82\xAC", {0xE9, 0x80, 0}, {0xE9, 0x20AC, 0}},
        {"\xE6\x97\xA5.D", {'?', '.', 'D', 0}, {0x65E5, '.', 'D', 0}},
    };
    for (const case_t& c : cases) {
        const filesystem_entry_t entry = entry_of(c.name, 0, 1, 0);
        const std::vector<uint8_t> a = windows::find_data_a(entry);
        const std::vector<uint8_t> w = windows::find_data_w(entry);
        ASSERT_EQ(a.size(), 318u);
        ASSERT_EQ(w.size(), 592u);
        EXPECT_EQ(std::vector<uint8_t>(a.begin() + 44, a.begin() + 44 + c.ansi.size()), c.ansi) << c.name;
        for (size_t i = 0; i < c.wide.size(); ++i)
            EXPECT_EQ(uint16_t(w[44 + 2 * i] | w[45 + 2 * i] << 8), c.wide[i]) << c.name << " " << i;
        // The rest of the name and the whole short name are zero.
        for (size_t i = 44 + c.ansi.size(); i < 318; ++i)
            ASSERT_EQ(a[i], 0) << i;
        for (size_t i = 44 + 2 * c.wide.size(); i < 592; ++i)
            ASSERT_EQ(w[i], 0) << i;
    }
}

TEST(K4FindData, ALongNameFillsTheFieldWithoutATerminator) {
    const filesystem_entry_t entry = entry_of(std::string(300, 'n'), 0, 0, 0);
    const std::vector<uint8_t> a = windows::find_data_a(entry);
    const std::vector<uint8_t> w = windows::find_data_w(entry);
    for (size_t i = 0; i < 260; ++i) {
        ASSERT_EQ(a[44 + i], 'n') << i;
        ASSERT_EQ(w[44 + 2 * i], 'n') << i;
        ASSERT_EQ(w[45 + 2 * i], 0) << i;
    }
    // cAlternateFileName follows at once, empty.
    for (size_t i = 304; i < 318; ++i)
        EXPECT_EQ(a[i], 0);
    for (size_t i = 564; i < 592; ++i)
        EXPECT_EQ(w[i], 0);
}

TEST(K4FindData, SearchObjectTrace) {
    windows::filefind_t search(nullptr,
                               {entry_of("A", 0, 0, 0), entry_of("B", 0, 0, 0), entry_of("C", 0, 0, 0)});
    search.next_index = 1;
    EXPECT_EQ(search.type, 8);
    EXPECT_EQ(search.category, 0);
    qel::string_t text;
    search.describe(text, 0xC04);
    EXPECT_EQ(text, "C04h[FileFind:1/3]");
}

} // namespace
