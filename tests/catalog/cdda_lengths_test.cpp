// CD-audio track lengths: the "cdda" text both ways, SOU headers and track
// lists. Expected values are worked out by hand from the sector counts.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "catalog/cdda_lengths.h"
#include "qel/exception.h"

namespace {

using lengths_t = std::vector<uint16_t>;

TEST(CddaText, FormatAndParse) {
    EXPECT_EQ(format_cdda_lengths({38, 246, 244}), "38/246/244");
    EXPECT_EQ(format_cdda_lengths({}), "");
    EXPECT_EQ(format_cdda_lengths({65535, 0}), "65535/0");
    struct {
        const char* text;
        lengths_t expected;
    } cases[] = {
        {"38/246/244", {38, 246, 244}}, {"", {0}},        {"/", {0, 0}}, {" 12/ +7/-1", {12, 7, 0xFFFF}},
        {"65536/65537", {0, 1}},        {"5x/6", {5, 6}}, {"abc", {0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_cdda_lengths(c.text), c.expected) << c.text;
}

// A SOU header: the u32 start positions from offset 20 on, every 8 bytes
// (offsets 20, 28, 36, ...); the rest is zero.
std::vector<uint8_t> sou_header(const std::vector<uint32_t>& starts, size_t size = 804) {
    std::vector<uint8_t> bytes(size, 0);
    for (size_t i = 0; i < starts.size(); ++i)
        for (int b = 0; b < 4; ++b)
            bytes.at(20 + 8 * i + b) = static_cast<uint8_t>(starts[i] >> (8 * b));
    return bytes;
}

std::string sou_error(const std::vector<uint8_t>& bytes) {
    try {
        cdda_sou_track_lengths(bytes);
        return "no error";
    } catch (const qel::safe_buffer_error_t& e) {
        return e.what();
    }
}

TEST(CddaSou, TrackLengths) {
    // (2400 - 150 + 37) / 75 = 30
    EXPECT_EQ(cdda_sou_track_lengths(sou_header({150, 2400, 0}, 40)), lengths_t{30});
    // (150 - 0 + 37) / 75 = 2 (2.49 s) and (263 - 150 + 37) / 75 = 2 (1.5 s rounds up)
    EXPECT_EQ(cdda_sou_track_lengths(sou_header({0, 150, 263})), (lengths_t{2, 2}));
    // Nothing after the first entry: no tracks.
    EXPECT_EQ(cdda_sou_track_lengths(sou_header({150}, 32)), lengths_t{});
    // A full table (97 entries after the first) reads exactly up to offset 803.
    std::vector<uint32_t> starts;
    for (uint32_t i = 0; i < 98; ++i)
        starts.push_back(75 * i);
    EXPECT_EQ(cdda_sou_track_lengths(sou_header(starts, 804)), lengths_t(97, 1));
}

TEST(CddaSou, ShortHeaders) {
    EXPECT_EQ(sou_error(std::vector<uint8_t>(23, 0)), "Out of bounds reading size 4 from offset 20/23");
    EXPECT_EQ(sou_error(sou_header({150}, 24)), "Out of bounds reading size 4 from offset 28/24");
    EXPECT_EQ(sou_error(sou_header({150, 300}, 39)), "Out of bounds reading size 4 from offset 36/39");
    EXPECT_EQ(sou_error(std::vector<uint8_t>{}), "Out of bounds reading size 4 from offset 20/0");
}

TEST(CddaToc, TrackLengths) {
    // The worked example: track 1 skipped, (5500 - 1000 - 113) / 75 = 58.
    EXPECT_EQ(toc_track_lengths(std::vector<uint32_t>{0, 1000, 5500}), lengths_t{58});
    // One track and the end: that track's length, (7613 - 0 - 113) / 75 = 100.
    EXPECT_EQ(toc_track_lengths(std::vector<uint32_t>{0, 7613}), lengths_t{100});
    // Tracks 2 and 3: (9113 - 1500 - 113) / 75 = 100, (9300 - 9113 - 113) / 75 = 0 (74 sectors).
    EXPECT_EQ(toc_track_lengths(std::vector<uint32_t>{0, 1500, 9113, 9300}), (lengths_t{100, 0}));
    // A track shorter than the gap: -13 / 75 truncates to 0; -88 / 75 to -1, kept as FFFFh.
    EXPECT_EQ(toc_track_lengths(std::vector<uint32_t>{0, 100, 200}), lengths_t{0});
    EXPECT_EQ(toc_track_lengths(std::vector<uint32_t>{0, 100, 125}), lengths_t{0xFFFF});
    // Fewer than two records: no lengths.
    EXPECT_EQ(toc_track_lengths(std::vector<uint32_t>{}), lengths_t{});
    EXPECT_EQ(toc_track_lengths(std::vector<uint32_t>{150}), lengths_t{});
}

} // namespace
