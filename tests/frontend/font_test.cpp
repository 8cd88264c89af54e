// The built-in font: the table's shape and order, the run data of every
// glyph walked by a checker of the byte format written here, the decoder on
// hand-made runs, the code-point map and the image slots.
#include "frontend/ui/font.h"

#include <gtest/gtest.h>

#include <map>
#include <tuple>
#include <vector>

#include "qel/exception.h"
#include "qel/png.h"
#include "tests/frontend/source_files.h"

namespace {

// The repertoire in table order, written out from the design.
std::vector<int32_t> expected_repertoire() {
    std::vector<int32_t> codes = {'?'};
    for (int32_t c = 0x20; c <= 0x7E; c++)
        if (c != '?') codes.push_back(c);
    for (int32_t c = 0xA0; c <= 0xFF; c++)
        codes.push_back(c);
    for (int32_t c : {0x2013, 0x2014, 0x2018, 0x2019, 0x201C, 0x201D, 0x201E, 0x2261, 0x2610, 0x2611, 0x2190,
                      0x2191, 0x2192, 0x2193, 0x2026, 0x20AC, 0x201A, 0x0192, 0x2020, 0x2021, 0x02C6, 0x2030,
                      0x0160, 0x2039, 0x0152, 0x017D, 0x2022, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x017E,
                      0x0178, 0x2318, 0x21E7, 0x2325, 0x2303, 0x21A9, 0x232B, 0xE000, 0xE001, 0x0001, 0x0002})
        codes.push_back(c);
    return codes;
}

TEST(UiFont, TableHoldsTheRepertoireInOrder) {
    EXPECT_EQ(ui_font_glyphs[0].code_point, 999999);
    EXPECT_EQ(ui_font_glyphs[0].advance, 44);
    std::vector<int32_t> expected = expected_repertoire();
    ASSERT_EQ(expected.size(), 235u);
    for (size_t i = 0; i < expected.size(); i++) {
        const ui_glyph_t& g = ui_font_glyphs[i + 1];
        EXPECT_EQ(g.code_point, expected[i]) << "record " << i + 1;
        EXPECT_EQ(g.bitmap_height, 44) << "record " << i + 1;
        bool key = g.code_point == 0x2318 || g.code_point == 0x21E7 || g.code_point == 0x2325 ||
                   g.code_point == 0x2303 || g.code_point == 0x21A9 || g.code_point == 0x232B;
        EXPECT_EQ(g.kind, key ? 9 : 10) << "record " << i + 1;
    }
    EXPECT_EQ(ui_font_glyphs[236].code_point, 0);
}

TEST(UiFont, FixedMetrics) {
    ui_font_build_map();
    auto glyph = [](int32_t c) { return ui_font_glyphs[ui_font_map[c]]; };
    for (int32_t digit = '1'; digit <= '9'; digit++)
        EXPECT_EQ(glyph(digit).advance, glyph('0').advance);
    EXPECT_LE(glyph(' ').bitmap_width, 0); // the space draws nothing
    EXPECT_GT(glyph(' ').advance, 0);
    const ui_glyph_t ring = glyph(0xE000);
    EXPECT_EQ(std::tie(ring.advance, ring.bitmap_width, ring.x_offset), std::make_tuple(44, 26, 9));
    EXPECT_EQ(glyph(0xE001).bitmap_width, 26);
    EXPECT_EQ(glyph(0x0001).advance, 24);
    EXPECT_EQ(glyph(0x0002).advance, 24);
    EXPECT_LE(glyph(0x0002).bitmap_width, 0);
}

// Walks the byte format independently of the decoder: per row, runs of one
// pixel (bit 7 clear) or of a length byte 1-255 (bit 7 set) add up to exactly
// the bitmap width; each glyph's data ends where the next record's starts.
TEST(UiFont, EveryGlyphsRunsFillItsRowsExactly) {
    for (size_t i = 1; ui_font_glyphs[i].code_point != 0; i++) {
        const ui_glyph_t& g = ui_font_glyphs[i];
        size_t p = size_t(g.data_offset);
        const size_t end = size_t(ui_font_glyphs[i + 1].data_offset);
        ASSERT_LE(end, ui_font_bitmaps_size);
        if (g.bitmap_width > 0) {
            for (int32_t row = 0; row < g.bitmap_height; row++) {
                int32_t filled = 0;
                while (filled < g.bitmap_width) {
                    ASSERT_LT(p, end) << "glyph " << g.code_point;
                    uint8_t b = ui_font_bitmaps[p++];
                    int32_t run = 1;
                    if (b & 0x80) {
                        ASSERT_LT(p, end);
                        run = ui_font_bitmaps[p++];
                        ASSERT_GE(run, 1);
                    }
                    filled += run;
                }
                ASSERT_EQ(filled, g.bitmap_width) << "glyph " << g.code_point << " row " << row;
            }
        }
        EXPECT_EQ(p, end) << "glyph " << g.code_point;
    }
    EXPECT_EQ(size_t(ui_font_glyphs[236].data_offset), ui_font_bitmaps_size);
}

using plotted_t = std::map<std::pair<int32_t, int32_t>, uint32_t>;

TEST(UiFont, DecoderReadsSingleAndCountedRuns) {
    // 4 x 2 pixels. Row 0: a full-coverage run of length 1 (bit 7 with a
    // length byte of 1), a single pixel, a run of 2. Row 1: a transparent
    // pixel, then a run of 3.
    const uint8_t runs[] = {0xFF, 1, 0x40, 0x81, 2, 0x00, 0x83, 3};
    plotted_t got;
    ui_decode_runs(runs, std::end(runs), 4, 2, 0xFF123456, [&](int32_t c, int32_t r, uint32_t v) {
        got[{c, r}] = v;
    });
    const plotted_t expected = {
        {{0, 0}, 0xFE123456}, {{1, 0}, 0x80123456}, {{2, 0}, 0x02123456}, {{3, 0}, 0x02123456},
        {{1, 1}, 0x06123456}, {{2, 1}, 0x06123456}, {{3, 1}, 0x06123456},
    };
    EXPECT_EQ(got, expected);
}

TEST(UiFont, DecoderStopsAtTheEndOfShortData) {
    const uint8_t runs[] = {0x7F, 0xFF}; // the length byte is missing
    int plotted = 0;
    ui_decode_runs(runs, std::end(runs), 4, 2, 0, [&](int32_t, int32_t, uint32_t) { plotted++; });
    EXPECT_EQ(plotted, 1);
}

TEST(UiFont, BoxGlyphDecodesToItsOutline) {
    // U+0001 is drawn by the generator on whole pixels: an outline 2 pixels
    // thick around columns 1-14 and rows 6-39 of its 16-pixel bitmap.
    ui_font_build_map();
    const ui_glyph_t& box = ui_font_glyphs[ui_font_map[1]];
    ASSERT_EQ(box.bitmap_width, 16);
    plotted_t got;
    ui_decode_glyph(box, 0xFFFFFF, [&](int32_t c, int32_t r, uint32_t v) { got[{c, r}] = v; });
    plotted_t expected;
    for (int32_t r = 0; r < 44; r++)
        for (int32_t c = 0; c < 16; c++) {
            bool outer = c >= 1 && c < 15 && r >= 6 && r < 40;
            bool inner = c >= 3 && c < 13 && r >= 8 && r < 38;
            if (outer && !inner) expected[{c, r}] = 0xFEFFFFFF;
        }
    EXPECT_EQ(got, expected);
}

TEST(UiFont, MapSendsUnknownCodePointsToTheQuestionMark) {
    ui_font_build_map();
    EXPECT_EQ(ui_font_map[0x3F], 1);
    EXPECT_EQ(ui_font_map[0x4E2D], 1);
    EXPECT_EQ(ui_font_map[0], 1);
    EXPECT_EQ(ui_font_glyphs[ui_font_map['A']].code_point, 'A');
    EXPECT_EQ(ui_font_glyphs[ui_font_map[0x20AC]].code_point, 0x20AC);
    for (uint32_t cp = 0; cp < 65536; cp++)
        ASSERT_NE(ui_font_map[cp], 0) << cp;

    ui_glyph_source_t lacking = ui_glyph_source(0x4E2D, nullptr);
    ASSERT_NE(lacking.glyph, nullptr);
    EXPECT_EQ(lacking.glyph->code_point, '?');
    EXPECT_EQ(lacking.advance(), ui_font_glyphs[1].advance);
    // Flags above bit 16 do not change the glyph.
    EXPECT_EQ(ui_glyph_source(0x01800041, nullptr).glyph->code_point, 'A');
    // Beyond the Basic Multilingual Plane: no source.
    EXPECT_FALSE(ui_glyph_source(0x1F600, nullptr).exists());
}

// --- Image slots -------------------------------------------------------------------

struct UiImages : ::testing::Test {
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
    // The slots belong to the process and are never freed; a test that
    // empties them keeps what they held here.
    static void clear() {
        static auto* kept = new std::vector<qel::direct_bitmap_t*>; // outlives the exit
        for (auto*& slot : ui_images) {
            if (slot) kept->push_back(slot);
            slot = nullptr;
        }
    }

    // Reads the program's pictures from the source tree, keeping the paths
    // asked for.
    std::vector<qel::string_t> asked;
    qel::string_t missing;
    ui_file_reader_t reader = [this](const qel::string_t& path, size_t limit) {
        asked.push_back(path);
        EXPECT_EQ(limit, 104857600u);
        return path == missing ? std::vector<uint8_t>() : read_ui_picture(path);
    };
};

// Width and height from a PNG's header, read by hand.
std::pair<uint32_t, uint32_t> png_size(const std::string& name) {
    std::vector<uint8_t> b = read_ui_picture(name);
    auto be32 = [&](size_t at) { return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | b[at + 2] << 8 | b[at + 3]; };
    return {be32(16), be32(20)};
}

TEST_F(UiImages, LoadFillsTwelveSlotsOnce) {
    load_ui_images(reader, "png");
    ASSERT_EQ(asked.size(), 12u);
    EXPECT_EQ(asked[0], "png\\branox_logo.png");
    EXPECT_EQ(asked[1], "png\\volume0.png");
    EXPECT_EQ(asked[11], "png\\volume10.png");
    for (size_t slot = 0; slot < 12; slot++)
        ASSERT_NE(ui_images[slot], nullptr) << slot;
    for (size_t slot = 12; slot < 16; slot++)
        EXPECT_EQ(ui_images[slot], nullptr);
    auto [w, h] = png_size("branox_logo.png");
    EXPECT_EQ(ui_images[0]->width, w);
    EXPECT_EQ(ui_images[0]->height, h);
    auto [vw, vh] = png_size("volume3.png");
    EXPECT_EQ(ui_images[4]->width, vw);
    EXPECT_EQ(ui_images[4]->height, vh);

    // The second call reads nothing.
    load_ui_images(reader, "png");
    EXPECT_EQ(asked.size(), 12u);

    // The slots answer for U+E800 + i; an empty slot is no source.
    EXPECT_EQ(ui_glyph_source(0xE800, nullptr).image, ui_images[0]);
    EXPECT_EQ(ui_glyph_source(0xE801, nullptr).advance(), int32_t(vw));
    EXPECT_FALSE(ui_glyph_source(0xE80C, nullptr).exists());
    // Past the 16 slots the font answers, with '?'.
    EXPECT_EQ(ui_glyph_source(0xE810, nullptr).glyph, &ui_font_glyphs[1]);
}

TEST_F(UiImages, FolderPathsAreJoinedAndNormalised) {
    load_ui_images(reader, " res/png");
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked[0], "res\\png\\branox_logo.png");
    clear();
    asked.clear();
    load_ui_images(reader, "png\\"); // no second backslash
    EXPECT_EQ(asked[0], "png\\branox_logo.png");
    clear();
    asked.clear();
    load_ui_images(reader, ""); // no folder: the bare name
    EXPECT_EQ(asked[0], "branox_logo.png");
}

TEST_F(UiImages, AMissingFileThrowsAndKeepsTheSlotsBeforeIt) {
    missing = "png\\volume3.png";
    EXPECT_THROW(load_ui_images(reader, "png"), qel::string_exception_t);
    for (size_t slot = 0; slot < 4; slot++)
        EXPECT_NE(ui_images[slot], nullptr) << slot;
    EXPECT_EQ(ui_images[4], nullptr);
    // Slot 0 is set, so a second call does not retry.
    size_t before = asked.size();
    load_ui_images(reader, "png");
    EXPECT_EQ(asked.size(), before);
}

TEST(UiImageList, ElementImagesStandForPrivateCodes) {
    qel::direct_bitmap_t picture(5, 3);
    std::vector<qel::direct_bitmap_t*> list = {&picture, nullptr};
    ui_glyph_source_t source = ui_glyph_source(0xF000, &list);
    EXPECT_EQ(source.image, &picture);
    EXPECT_EQ(source.advance(), 5);
    EXPECT_EQ(source.bitmap_height(), 3);
    EXPECT_FALSE(ui_glyph_source(0xF001, &list).exists()); // an empty entry
    // Past the list, or without one, the font answers.
    EXPECT_EQ(ui_glyph_source(0xF002, &list).glyph, &ui_font_glyphs[1]);
    EXPECT_EQ(ui_glyph_source(0xF000, nullptr).glyph, &ui_font_glyphs[1]);
}

} // namespace

namespace {

// Every picture the program ships decodes, at the size its users lay out.
TEST(UiPictures, ShippedPicturesDecode) {
    struct picture_t {
        const char* name;
        uint32_t width, height; // 0: any
    } pictures[] = {
        {"background.png", 1280, 960}, {"hilight.png", 0, 0},    {"branox_icon.png", 256, 256},
        {"new_badge.png", 0, 0},       {"branox_logo.png", 0, 44}, {"volume10.png", 0, 0},
    };
    for (const picture_t& p : pictures) {
        std::vector<uint8_t> bytes = read_ui_picture(p.name);
        ASSERT_FALSE(bytes.empty()) << p.name;
        qel::png_bitmap_t image{qel::safe_buffer_t(bytes)};
        if (p.width) EXPECT_EQ(image.width, p.width) << p.name;
        if (p.height) EXPECT_EQ(image.height, p.height) << p.name;
    }
}

} // namespace
