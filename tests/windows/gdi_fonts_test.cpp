// The built-in raster fonts: the row a request is bound to (scores worked by
// hand from the row ranges), the height conversion, the metrics a font
// reports, and the invariants of the generated font data for all fourteen
// rows.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "windows/core/handles.h"
#include "windows/gdi/raster_fonts.h"

namespace {

using windows::font_t;
using windows::raster_font_row_t;
using windows::raster_font_table;
using windows::raster_glyph_t;

size_t row_of(const raster_font_row_t& row) {
    return size_t(&row - raster_font_table);
}

TEST(GdiFontsMatch, RequestsPickTheirRows) {
    struct case_t {
        std::u16string_view face;
        int32_t height;
        uint32_t weight;
        size_t row;
        int64_t score; // of the chosen row, worked by hand
    };
    const case_t cases[] = {
        {u"Arial", 16, 700, 12, 10},
        // -16 is a cell of 20: Arial 16 bold costs 4 (6); System scores 7.
        {u"Arial", -16, 700, 0, 7},
        // -12 is 15: one point for the height, (551 - 400 + 299) / 300 = 1 for the weight.
        {u"Arial", -12, 400, 12, 8},
        {u"ms sans serif", 8, 400, 3, 10},
        {u"ms sans serif", 8, 700, 4, 10},
        {u"ms sans serif", 17, 400, 5, 10},
        {u"Tahoma", 14, 400, 6, 9},
        {u"Tahoma", 14, 700, 7, 9},
        // 13 - 8 = 5 costs 5: System's 7 wins.
        {u"ms shell dlg", 8, 400, 0, 7},
        {u"tahoma", 8, 400, 0, 7},
        {u"fixedsys", 0, 0, 1, 10},
        // A face no row has: System whenever it scores 7.
        {u"Wingdings", 12, 400, 0, 7},
        // A longer or shorter name is another face.
        {u"Arial Black", 16, 700, 0, 7},
        {u"Aria", 16, 700, 0, 7},
        // Everything after a NUL is not the name.
        {std::u16string_view(u"Arial\0xyz", 9), 16, 700, 12, 10},
        // The weight distance costs at least 1 however small: 551 - 550.
        {u"MS Sans Serif", 13, 551, 4, 10},
        {u"Times New Roman", 14, 400, 10, 10},
        {u"TIMES ROMAN", 15, 700, 9, 10},
        {u"Arial", 24, 400, 13, 10},
        {u"Arial", 12, 700, 11, 10},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(std::string(c.face.begin(), c.face.end()) + " " + std::to_string(c.height) + "/" +
                     std::to_string(c.weight));
        const raster_font_row_t& row = windows::match_raster_font(c.face, c.height, c.weight, 0, 0, 0);
        EXPECT_EQ(row_of(row), c.row);
        std::u16string_view face = c.face.substr(0, c.face.find(u'\0'));
        EXPECT_EQ(windows::raster_font_score(row, face, windows::raster_cell_height(c.height), c.weight, 0, 0, 0),
                  c.score);
    }
}

TEST(GdiFontsMatch, ScoresOfRowsThatLose) {
    // Tahoma at 14 scores 9 in both Tahoma rows at their own weights; at
    // weight 400 the bold row costs one more point.
    EXPECT_EQ(windows::raster_font_score(raster_font_table[6], u"Tahoma", 14, 400, 0, 0, 0), 9);
    EXPECT_EQ(windows::raster_font_score(raster_font_table[7], u"Tahoma", 14, 400, 0, 0, 0), 8);
    EXPECT_EQ(windows::raster_font_score(raster_font_table[0], u"Tahoma", 14, 400, 0, 0, 0), 7);
    EXPECT_EQ(windows::raster_font_score(raster_font_table[12], u"Arial", 20, 700, 0, 0, 0), 6);
    EXPECT_EQ(windows::raster_font_score(raster_font_table[8], u"ms shell dlg", 8, 400, 0, 0, 0), 5);
    // Each style bit asked for and absent from the row costs one point.
    EXPECT_EQ(windows::raster_font_score(raster_font_table[12], u"Arial", 16, 700, 1, 1, 1), 7);
    EXPECT_EQ(windows::raster_font_score(raster_font_table[12], u"Arial", 16, 700, 1, 0, 0), 9);
}

TEST(GdiFontsMatch, NegativeHeightsConvertIn64Bits) {
    struct case_t {
        int32_t height;
        uint32_t cell;
    };
    const case_t cases[] = {
        {-8, 10},  {-12, 15}, {-16, 20}, {-24, 31}, {-1, 0}, {0, 0}, {13, 13}, {INT_MAX, uint32_t(INT_MAX)},
        // (-2147483648 x 96 + 36) / -72 = 2863311530 (remainder 12): a 32-bit
        // product would have overflowed.
        {INT_MIN, 2863311530u},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.height);
        EXPECT_EQ(windows::raster_cell_height(c.height), c.cell);
    }
    // Far-off heights and weights cost their whole distance: nothing beats
    // System's floor of 0.
    EXPECT_EQ(row_of(windows::match_raster_font(u"Arial", INT_MIN, 700, 0, 0, 0)), 0u);
    EXPECT_EQ(row_of(windows::match_raster_font(u"Arial", INT_MAX, 700, 0, 0, 0)), 0u);
    EXPECT_EQ(row_of(windows::match_raster_font(u"Arial", 16, 0xFFFFFFFFu, 0, 0, 0)), 0u);
    EXPECT_LT(windows::raster_font_score(raster_font_table[0], u"x", 2863311530u, 400, 0, 0, 0), 0);
}

TEST(GdiFontsObject, MetricsAndDescription) {
    windows::handle_table_t table;
    font_t font(&table, u"arial", 16, 700, 0, 0, 0);
    EXPECT_EQ(font.raster_font, &raster_font_table[12]);
    EXPECT_STREQ(font.logfont.lfFaceName, "Arial");
    EXPECT_EQ(font.logfont.lfHeight, 16);
    EXPECT_EQ(font.logfont.lfWidth, 6);
    EXPECT_EQ(font.logfont.lfWeight, 700);
    EXPECT_EQ(font.metrics.tmHeight, 16);
    EXPECT_EQ(font.metrics.tmAscent, 13);
    EXPECT_EQ(font.metrics.tmDescent, 3);
    EXPECT_EQ(font.metrics.tmInternalLeading, 3);
    EXPECT_EQ(font.metrics.tmExternalLeading, 0);
    EXPECT_EQ(font.metrics.tmAveCharWidth, 6);
    EXPECT_EQ(font.metrics.tmWeight, 700);
    EXPECT_EQ(font.metrics.tmDigitizedAspectX, 1);
    EXPECT_EQ(font.metrics.tmLastChar, 0xFF);
    EXPECT_EQ(font.metrics.tmDefaultChar, 0x1F);
    EXPECT_EQ(font.metrics.tmBreakChar, 0x20);
    EXPECT_EQ(font.metrics.tmPitchAndFamily, 1);
    int32_t widest = 0;
    for (const raster_glyph_t* g = font.raster_font->glyphs; g->code; ++g) widest = std::max(widest, g->advance);
    EXPECT_EQ(font.metrics.tmMaxCharWidth, widest);

    qel::string_t text;
    font.describe(text, 0xC08);
    EXPECT_EQ(text, "C08h[Font:Arial,16,700]");

    // System's default glyph is that of U+00AC (the low byte of 20ACh); a
    // character without a glyph measures like it.
    font_t system(&table, u"", 0, 400, 0, 0, 0);
    EXPECT_EQ(system.metrics.tmDefaultChar, 0xAC);
    EXPECT_EQ(&system.glyph(0x4E00), &system.glyph(0xAC));
    EXPECT_EQ(system.char_width(u'A'), 7);
    EXPECT_EQ(system.text_width(u"ABC\x4E00"), 28);
    // Fonts of one row share their glyph index.
    font_t again(&table, u"System", 10, 400, 0, 0, 0);
    EXPECT_EQ(again.glyph_index, system.glyph_index);
}

// What every row must hold, whatever the glyph shapes: the table's metrics,
// the coverage, a glyph for the default character, glyphs inside their cells.
TEST(GdiFontsData, EveryRowKeepsItsMetricsAndCoverage) {
    struct metrics_t {
        const char16_t* face;
        uint16_t least_height, greatest_height, least_weight, greatest_weight;
        int16_t height, average, ascent, descent, internal, external;
        uint16_t weight, default_char;
        size_t glyphs;
    };
    const metrics_t rows[] = {
        {u"System", 0, 28, 0, 999, 16, 7, 13, 3, 3, 0, 700, 0x20AC, 233},
        {u"FixedSys", 0, 26, 0, 550, 15, 8, 12, 3, 3, 0, 400, 0x20AC, 233},
        {u"Courier", 0, 15, 0, 550, 13, 8, 11, 2, 0, 0, 400, 0x20AC, 233},
        {u"MS Sans Serif", 0, 15, 0, 550, 13, 5, 11, 2, 2, 0, 400, 0x81, 234},
        {u"MS Sans Serif", 0, 15, 551, 999, 13, 6, 11, 2, 2, 0, 700, 0x81, 234},
        {u"MS Sans Serif", 16, 19, 0, 550, 16, 7, 13, 3, 3, 0, 400, 0x81, 234},
        {u"Tahoma", 13, 13, 0, 550, 13, 5, 11, 2, 2, 0, 400, 0x1F, 234},
        {u"Tahoma", 13, 13, 551, 999, 13, 6, 11, 2, 2, 0, 700, 0x1F, 234},
        {u"MS Shell Dlg", 13, 13, 0, 550, 13, 5, 11, 2, 2, 0, 400, 0x1F, 234},
        {u"Times Roman", 15, 15, 551, 999, 15, 6, 12, 3, 3, 0, 700, 0x1F, 234},
        {u"Times New Roman", 14, 14, 0, 550, 14, 4, 11, 3, 3, 0, 400, 0x1F, 234},
        {u"Arial", 12, 12, 551, 999, 12, 5, 10, 2, 2, 0, 700, 0x1F, 234},
        {u"Arial", 16, 16, 551, 999, 16, 6, 13, 3, 3, 0, 700, 0x1F, 234},
        {u"Arial", 24, 24, 0, 550, 24, 9, 19, 5, 3, 1, 400, 0x1F, 234},
    };
    std::set<uint32_t> common;
    for (uint32_t c = 0x20; c < 0x7F; ++c) common.insert(c);
    for (uint32_t c = 0xA0; c < 0x100; ++c) common.insert(c);
    for (uint32_t c : {0x0152, 0x0153, 0x0160, 0x0161, 0x0178, 0x017D, 0x017E, 0x0192, 0x02C6, 0x02DC, 0x2013,
                       0x2014, 0x2018, 0x2019, 0x201A, 0x201C, 0x201D, 0x201E, 0x2020, 0x2021, 0x2022, 0x2026,
                       0x2030, 0x2039, 0x203A, 0x20AC, 0x2122, 0x2190, 0x2191, 0x2192, 0x2193, 0x21A9, 0x21E7,
                       0x2261, 0x2303, 0x2318, 0x2325, 0x232B, 0x2610, 0x2611, 0xE000, 0xE001})
        common.insert(c);
    ASSERT_EQ(common.size(), 233u);

    ASSERT_EQ(raster_font_table[windows::raster_font_rows].face_name, nullptr);
    for (size_t r = 0; r < windows::raster_font_rows; ++r) {
        SCOPED_TRACE(r);
        const raster_font_row_t& row = raster_font_table[r];
        const metrics_t& m = rows[r];
        EXPECT_EQ(std::u16string_view(row.face_name), std::u16string_view(m.face));
        EXPECT_EQ(row.least_height, m.least_height);
        EXPECT_EQ(row.greatest_height, m.greatest_height);
        EXPECT_EQ(row.least_weight, m.least_weight);
        EXPECT_EQ(row.greatest_weight, m.greatest_weight);
        const windows::raster_font_header_t& h = *row.header;
        EXPECT_EQ(h.magic, 999999u);
        EXPECT_EQ(h.height, m.height);
        EXPECT_EQ(h.average_width, m.average);
        EXPECT_EQ(h.ascent, m.ascent);
        EXPECT_EQ(h.descent, m.descent);
        EXPECT_EQ(h.internal_leading, m.internal);
        EXPECT_EQ(h.external_leading, m.external);
        EXPECT_EQ(h.weight, m.weight);
        EXPECT_EQ(h.style, 0);
        EXPECT_EQ(h.break_char, 0x20);
        EXPECT_EQ(h.default_char, m.default_char);
        EXPECT_EQ(h.reserved, 0u);

        std::set<uint32_t> codes;
        size_t count = 0;
        int32_t letters = 0;
        for (const raster_glyph_t* g = row.glyphs; g->code; ++g, ++count) {
            SCOPED_TRACE(g->code);
            codes.insert(g->code);
            EXPECT_GT(g->advance, 0);
            const bool blank = g->code == 0x20 || g->code == 0xA0 || g->code == 0xE000;
            if (blank) {
                EXPECT_TRUE(g->bitmap_width <= 0 || g->bitmap_height <= 0);
            } else {
                // Inside the cell and the advance.
                EXPECT_GT(g->bitmap_width, 0);
                EXPECT_GT(g->bitmap_height, 0);
                EXPECT_GE(g->x_offset, 0);
                EXPECT_LE(g->x_offset + g->bitmap_width, g->advance);
                EXPECT_LE(g->bitmap_height, h.height);
                EXPECT_GE(g->bits_offset, 0);
            }
            if ((g->code >= 'A' && g->code <= 'Z') || (g->code >= 'a' && g->code <= 'z')) letters += g->advance;
        }
        EXPECT_EQ(count, m.glyphs);
        EXPECT_EQ(codes.size(), count) << "a code twice";
        for (uint32_t c : common) EXPECT_TRUE(codes.count(c)) << std::hex << c;
        // Drawing would read the header as a glyph without this entry.
        EXPECT_TRUE(codes.count(m.default_char & 0xFF));
        // Dialog base units come from the mean letter advance.
        if (r == 3 || r == 6 || r == 8) EXPECT_EQ(letters / 52, 6);
        // Ink where there must be some: the top row of 'T' is on the cell.
        const uint16_t* index = windows::raster_glyph_index(row);
        ASSERT_NE(index[u'T'], 0);
        const raster_glyph_t& t = row.glyphs[index[u'T'] - 1];
        EXPECT_EQ(t.code, uint32_t(u'T'));
        bool ink = false;
        const uint32_t stride = (uint32_t(t.bitmap_width) + 7) / 8;
        for (uint32_t k = 0; k < stride * uint32_t(t.bitmap_height); ++k) ink |= row.glyph_bits[t.bits_offset + k] != 0;
        EXPECT_TRUE(ink);
    }
}

} // namespace
