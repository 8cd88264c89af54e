// The raster-operation blits (every ROP3 code but SRCCOPY) of all 49 pairs of
// pixel formats, through the blit slots of the drawing rows: the operation
// rows against the ROP3 truth-table definition, the kernels against the
// plain per-pixel model of gdi_draw_rig.h (pixel get and set from each
// format's packing, the 8.24 sampling, decode and encode rules and the truth
// table, one destination pixel at a time), row 12 against the copy path as a
// second route to the same pixels, and a table of literal cases worked out by
// hand.
//
// Every pixel block ends at an inaccessible page, so a loop that reads or
// writes past the last row faults. After every call both bitmaps are marked
// modified, the source reference handed over is empty and every reference
// and pin count in the handle table is where it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <vector>

#include "windows/core/handles.h"
#include "windows/gdi/dc.h"
#include "windows/gdi/draw/drawing_ops.h"
#include "windows/gdi/draw/raster_blits.h"
#include "windows/gdi/gdi_objects.h"
#include "windows/gdi/regions.h"
#include "tests/windows/gdi_draw_rig.h"

namespace {

using windows::rect_t;

using gdi_draw_test::depths;
using gdi_draw_test::end_marker;
using gdi_draw_test::fill_table;
using gdi_draw_test::indexed;
using gdi_draw_test::model_rop;
using gdi_draw_test::picture_t;
using gdi_draw_test::random_blit_rects;
using gdi_draw_test::random_clip;
using gdi_draw_test::srccopy;
using gdi_draw_test::test_bitmap_t;
using gdi_draw_test::width_mask;

class GdiRasterBlits : public gdi_draw_test::BlitRig {};

constexpr uint32_t srcand = 0x8800C6, srcpaint = 0xEE0086, srcinvert = 0x660046, notsrccopy = 0x330008,
                   dstinvert = 0x550009, mergepaint = 0xBB0226;

// --- The operation rows ---------------------------------------------------------------

// Every row through the formula gives bit 2s + d of its row number for every
// source bit s and destination bit d, on all 32 bits at once.
TEST(RasterOperationRows, TruthTables) {
    for (uint32_t row = 0; row < 16; ++row) {
        const windows::draw::rop_terms_t terms = windows::draw::rop_terms_t::of_row(row);
        for (uint32_t s = 0; s < 2; ++s)
            for (uint32_t d = 0; d < 2; ++d) {
                const uint32_t expected = (row >> (2 * s + d)) & 1 ? 0xFFFFFFFFu : 0u;
                EXPECT_EQ(terms.apply(s ? 0xFFFFFFFFu : 0u, d ? 0xFFFFFFFFu : 0u), expected)
                    << "row " << row << ", s " << s << ", d " << d;
            }
        // Mixed bits: each bit on its own.
        EXPECT_EQ(terms.apply(0xFF00FF00u, 0xF0F0F0F0u), model_rop(row, 0xFF00FF00u, 0xF0F0F0F0u, 32))
            << "row " << row;
    }
}

// Rows 0, 5, 10 and 15 take no part of the source.
TEST(RasterOperationRows, SourceFreeRows) {
    std::mt19937 random(5);
    for (const uint32_t row : {0u, 5u, 10u, 15u}) {
        const windows::draw::rop_terms_t terms = windows::draw::rop_terms_t::of_row(row);
        for (int i = 0; i < 200; ++i) {
            const uint32_t d = random(), x = random();
            EXPECT_EQ(terms.apply(x, d), terms.apply(0, d)) << "row " << row;
        }
    }
}

// A code's row where the pattern bit is 0 is the low digit of its operation
// index.
TEST(RasterOperationRows, CodesAndRows) {
    const struct {
        uint32_t rop, row;
    } cases[] = {
        {0xF00021, 0},  {0xC000CA, 0},  {0x1100A6, 1},  {notsrccopy, 3}, {0x440328, 4},
        {dstinvert, 5}, {srcinvert, 6}, {srcand, 8},    {0x5A0049, 10},  {mergepaint, 11},
        {0xFB0A09, 11}, {0xCC0000, 12}, {srcpaint, 14},
    };
    for (const auto& c : cases)
        EXPECT_EQ(windows::draw::rop_row(c.rop), c.row) << std::hex << c.rop;
}

// --- Through the slots ------------------------------------------------------------------

// Random blits of random codes between all 49 pairs, stretched, through
// random clip regions, against the model; a quarter of them inside one
// bitmap where the formats allow.
TEST_F(GdiRasterBlits, RandomBlitsMatchTheModel) {
    std::mt19937 random(0x5A0F);
    const auto pick = [&](int32_t lo, int32_t hi) { return lo + int32_t(random() % uint32_t(hi - lo + 1)); };
    for (int round = 0; round < 1500; ++round) {
        const uint32_t from = depths[round % 7], to = depths[(round / 7) % 7];
        const uint32_t rop = uint32_t(random()) & 0xFFFFFF;
        const bool same = from == to && random() % 4 == 0;
        test_bitmap_t& destination = make(pick(1, 70), pick(1, 12), to, random() & 1, uint32_t(round) + 7777);
        test_bitmap_t& source =
            same ? destination : make(pick(1, 40), pick(1, 12), from, random() & 1, uint32_t(round));
        if (indexed(from) && !same) fill_table(random, source);
        if (indexed(to)) fill_table(random, destination);
        select(destination);
        // The pattern: a solid brush of a random colour, or (one round in
        // four) none.
        const uint32_t brush_colour = uint32_t(random());
        select_brush(random() % 4 ? std::optional<uint32_t>(brush_colour) : std::nullopt);
        set_clip(random_clip(random, int32_t(destination->width()), int32_t(destination->rows())));

        // Equal sizes (inside one bitmap always), enlarged and shrunk.
        const auto [d, s] =
            random_blit_rects(random, int32_t(source->width()), int32_t(source->rows()),
                              int32_t(destination->width()), int32_t(destination->rows()), same);
        SCOPED_TRACE(testing::Message() << "round " << round << ", " << from << " to " << to << " bpp, rop "
                                        << std::hex << rop << (same ? ", one bitmap" : ""));
        check_blit(source, destination, d, s, rop);
        drop_bitmaps();
        if (::testing::Test::HasFailure()) return;
    }
}

// Code CC0000h takes this path with row 12 and must give exactly the copy
// path's pixels: two separate routes to one result, on all 49 pairs, inside
// one bitmap too.
TEST_F(GdiRasterBlits, RowTwelveEqualsTheCopyPath) {
    std::mt19937 random(0xCC00);
    const auto pick = [&](int32_t lo, int32_t hi) { return lo + int32_t(random() % uint32_t(hi - lo + 1)); };
    for (int round = 0; round < 980; ++round) {
        const uint32_t from = depths[round % 7], to = depths[(round / 7) % 7];
        const bool same = from == to && random() % 3 == 0;
        const int32_t w = pick(1, 70), h = pick(1, 12);
        const bool bottom_up = random() & 1;
        test_bitmap_t& by_rop = make(w, h, to, bottom_up, uint32_t(round) + 99);
        test_bitmap_t& by_copy = make(w, h, to, bottom_up, uint32_t(round) + 99);
        if (indexed(to)) {
            fill_table(random, by_rop);
            by_copy->set_colour_table(by_rop->colour_table());
        }
        test_bitmap_t* source = nullptr;
        if (!same) {
            source = &make(pick(1, 40), pick(1, 12), from, random() & 1, uint32_t(round));
            if (indexed(from)) fill_table(random, *source);
        }
        const test_bitmap_t& shape = same ? by_rop : *source;
        const auto [d, s] =
            random_blit_rects(random, int32_t(shape->width()), int32_t(shape->rows()), w, h, same);
        const std::vector<int32_t> bands = random_clip(random, w, h);
        SCOPED_TRACE(testing::Message() << "round " << round << ", " << from << " to " << to << " bpp"
                                        << (same ? ", one bitmap" : ""));
        select(by_rop);
        set_clip(bands);
        blit(same ? by_rop : *source, d, s, 0xCC0000);
        select(by_copy);
        set_clip(bands);
        blit(same ? by_copy : *source, d, s, srccopy);
        EXPECT_TRUE(by_rop.bytes() == by_copy.bytes());
        drop_bitmaps();
        if (::testing::Test::HasFailure()) return;
    }
}

// Pixel values of one-row bitmaps, written and read through the model's
// packing.
std::vector<uint32_t> pixels_of(const test_bitmap_t& bitmap) {
    std::vector<uint32_t> out;
    const picture_t p = bitmap.picture();
    for (int32_t x = 0; x < p.width; ++x)
        out.push_back(p.get(x, 0));
    return out;
}

TEST_F(GdiRasterBlits, SourceInvertTwiceRestores) {
    for (const uint32_t from : depths)
        for (const uint32_t to : depths) {
            SCOPED_TRACE(testing::Message() << from << " to " << to << " bpp");
            test_bitmap_t& source = make(13, 5, from, true, from);
            test_bitmap_t& destination = make(21, 6, to, false, to + 40);
            std::mt19937 random(from * 100 + to);
            if (indexed(from)) fill_table(random, source);
            if (indexed(to)) fill_table(random, destination);
            select(destination);
            set_clip({0, 3, 2, 1, 6, 7, 19, 3, 6, 1, 2, 20, end_marker});
            const std::vector<uint8_t> before = destination.bytes();
            blit(source, {1, 0, 20, 6}, {0, 0, 13, 5}, srcinvert);
            blit(source, {1, 0, 20, 6}, {0, 0, 13, 5}, srcinvert);
            EXPECT_TRUE(destination.bytes() == before);
            drop_bitmaps();
        }
}

// DSTINVERT over columns 3 and 4 of a 1 bpp row flips bits 4 and 3 only;
// columns 6 and 7 of a 4 bpp row are the high and low nibble of byte 3; a
// 32 bpp pixel is inverted whole, top byte included.
TEST_F(GdiRasterBlits, DestinationInvertTouchesOnlyItsPixels) {
    const struct {
        uint32_t bpp;
        rect_t piece;
        std::vector<uint8_t> before, after;
    } cases[] = {
        {1, {3, 0, 5, 1}, {0xA5, 0x5A, 0, 0}, {0xA5 ^ 0x18, 0x5A, 0, 0}},
        {4, {6, 0, 8, 1}, {0x12, 0x34, 0x56, 0x78}, {0x12, 0x34, 0x56, 0x87}},
        {4, {7, 0, 8, 1}, {0x12, 0x34, 0x56, 0x78}, {0x12, 0x34, 0x56, 0x77}},
        {2, {1, 0, 3, 1}, {0xE4, 0xE4, 0, 0}, {0xE4 ^ 0x3C, 0xE4, 0, 0}},
        {32, {0, 0, 1, 1}, {0x78, 0x56, 0x34, 0x12}, {0x87, 0xA9, 0xCB, 0xED}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bpp << " bpp from column " << c.piece.left);
        test_bitmap_t& source = make(8, 1, 8, false);
        test_bitmap_t& destination = make(32 / int32_t(c.bpp), 1, c.bpp, false);
        std::memcpy(destination->pixels.host, c.before.data(), 4);
        select(destination);
        blit(source, c.piece, {0, 0, c.piece.right - c.piece.left, 1}, dstinvert);
        EXPECT_TRUE(destination.bytes() == c.after);
        drop_bitmaps();
    }
}

// NOTSRCCOPY stores the inverse of the source index cut to the pixel.
TEST_F(GdiRasterBlits, NotSourceCopyStoresTheInverseIndex) {
    for (const uint32_t bpp : {1u, 2u, 4u, 8u}) {
        SCOPED_TRACE(testing::Message() << bpp << " bpp");
        const uint32_t count = 1u << bpp;
        test_bitmap_t& source = make(int32_t(count), 1, bpp, false);
        test_bitmap_t& destination = make(int32_t(count), 1, bpp, false, 3);
        // Distinct greys, the same in both tables: index i maps to i.
        for (uint32_t i = 0; i < count; ++i) {
            source->set_colour(i, i * (255 / (count - 1)) * 0x010101u);
            source.picture().set(int32_t(i), 0, i);
        }
        destination->set_colour_table(source->colour_table());
        select(destination);
        blit(source, {0, 0, int32_t(count), 1}, {0, 0, int32_t(count), 1}, notsrccopy);
        const std::vector<uint32_t> got = pixels_of(destination);
        for (uint32_t i = 0; i < count; ++i)
            EXPECT_EQ(got[i], count - 1 - i) << "pixel " << i;
        drop_bitmaps();
    }
}

// Direct-colour cases worked out by hand: one source pixel onto one
// destination pixel.
TEST_F(GdiRasterBlits, DirectColourCases) {
    // The pattern, where a case has one: a solid brush of A0B0C0h, the
    // pixel 00A0B0C0h at 32 bpp.
    const std::optional<uint32_t> brush = 0xFFA0B0C0, none;
    const struct {
        uint32_t from, to, source, destination, rop, expected;
        std::optional<uint32_t> brush;
    } cases[] = {
        // 24 bpp has no top byte: AND clears it, OR keeps it.
        {24, 32, 0xFFFFFF, 0xAB123456, srcand, 0x00123456, none},
        {24, 32, 0x000000, 0xAB123456, srcpaint, 0xAB123456, none},
        // F800h widens to FF0000h, top byte 0.
        {16, 32, 0xF800, 0x00000000, srcpaint, 0x00FF0000, none},
        {16, 32, 0xF800, 0xFF000000, srcpaint, 0xFFFF0000, none},
        // 16 onto 16 XORs the words as they are.
        {16, 16, 0xF81F, 0x07FF, srcinvert, 0xFFE0, none},
        // 32 onto 24 keeps the low three bytes.
        {32, 24, 0xFF0F0F0F, 0x00F0F0F0, srcpaint, 0xFFFFFF, none},
        {32, 32, 0x00000000, 0x12345678, dstinvert, 0xEDCBA987, none},
        {24, 24, 0x000000, 0x123456, dstinvert, 0xEDCBA9, none},
        {32, 32, 0x11111111, 0x22222222, mergepaint, 0xEEEEEEEE, none},
        // PATPAINT is D OR NOT S OR P; PATCOPY P; PATINVERT P XOR D;
        // MERGECOPY P AND S. Without a brush they draw nothing.
        {32, 32, 0x11111111, 0x22222222, 0xFB0A09, 0xEEEEFEEE, brush},
        {32, 32, 0x11111111, 0x22222222, 0xF00021, 0x00A0B0C0, brush},
        {32, 32, 0x11111111, 0x22222222, 0x5A0049, 0x228292E2, brush},
        {32, 32, 0x11111111, 0x22222222, 0xC000CA, 0x00001000, brush},
        {32, 32, 0x11111111, 0x22222222, 0x5A0049, 0x22222222, none},
        {32, 32, 0x11111111, 0x22222222, 0xCC1234, 0x11111111, none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " to " << c.to << " bpp, rop " << std::hex << c.rop);
        test_bitmap_t& source = make(1, 1, c.from, false);
        test_bitmap_t& destination = make(3, 1, c.to, false);
        source.picture().set(0, 0, c.source);
        destination.picture().set(0, 0, 0x5A5A5A5A);
        destination.picture().set(1, 0, c.destination);
        destination.picture().set(2, 0, 0xA5A5A5A5);
        select(destination);
        select_brush(c.brush);
        blit(source, {1, 0, 2, 1}, {0, 0, 1, 1}, c.rop);
        const std::vector<uint32_t> got = pixels_of(destination);
        EXPECT_EQ(got[1], c.expected);
        EXPECT_EQ(got[0], 0x5A5A5A5A & width_mask(c.to));
        EXPECT_EQ(got[2], 0xA5A5A5A5 & width_mask(c.to));
        drop_bitmaps();
    }
}

// Colour matching into indexed destinations: 808080h is nearer white, 7F7F7Fh
// nearer black; a colour held twice maps to its first index.
TEST_F(GdiRasterBlits, NearestIndexCases) {
    {
        test_bitmap_t& source = make(2, 1, 24, false);
        source.picture().set(0, 0, 0x808080);
        source.picture().set(1, 0, 0x7F7F7F);
        test_bitmap_t& destination = make(8, 1, 1, false);
        destination->set_colour_table({0xFF000000, 0xFFFFFFFF});
        destination->pixels.host[0] = 0;
        select(destination);
        blit(source, {0, 0, 2, 1}, {0, 0, 2, 1}, srcpaint);
        EXPECT_EQ(destination->pixels.host[0], 0x80);
        drop_bitmaps();
    }
    {
        test_bitmap_t& source = make(8, 1, 1, false);
        source->set_colour_table({0xFF000000, 0xFFFFFFFF});
        source->pixels.host[0] = 0x0F;
        test_bitmap_t& destination = make(8, 1, 4, false);
        destination->set_colour_table(std::vector<uint32_t>(16, 0xFF808080));
        destination->set_colour(3, 0xFF000000);
        destination->set_colour(9, 0xFF000000);
        destination->set_colour(12, 0xFFFFFFFF);
        std::memset(destination->pixels.host, 0, 4);
        select(destination);
        blit(source, {0, 0, 8, 1}, {0, 0, 8, 1}, srcpaint);
        EXPECT_EQ(pixels_of(destination), (std::vector<uint32_t>{3, 3, 3, 3, 12, 12, 12, 12}));
        drop_bitmaps();
    }
}

// Two pieces of one band meeting inside a byte each change only their own
// pixels of it; the pixels between the pieces keep theirs.
TEST_F(GdiRasterBlits, PiecesMeetingInsideOneByte) {
    for (const uint32_t bpp : {1u, 2u, 4u}) {
        SCOPED_TRACE(testing::Message() << bpp << " bpp");
        test_bitmap_t& source = make(8, 1, 8, false);
        test_bitmap_t& destination = make(16, 2, bpp, false);
        std::vector<uint8_t> before = destination.bytes();
        select(destination);
        set_clip({0, 1, 2, 1, 3, 3, 6, 1, 2, 2, 1, 5, 6, 7, end_marker});
        blit(source, {0, 0, 16, 2}, {0, 0, 8, 1}, dstinvert);
        const picture_t was{before.data(), destination->stride, 16, 2, false, bpp};
        const picture_t now = destination.picture();
        for (int32_t y = 0; y < 2; ++y)
            for (int32_t x = 0; x < 16; ++x) {
                const bool inside =
                    y == 0 ? (x >= 1 && x < 3) || (x >= 3 && x < 6) : (x >= 1 && x < 5) || x == 6;
                EXPECT_EQ(now.get(x, y), inside ? was.get(x, y) ^ width_mask(bpp) : was.get(x, y))
                    << "x " << x << ", y " << y;
            }
        drop_bitmaps();
    }
}

// A bitmap blitted onto itself one pixel right or one row down, under one
// rectangle and under several bands, equals the blit from a separate copy.
TEST_F(GdiRasterBlits, OntoItselfEqualsFromACopy) {
    const std::vector<std::vector<int32_t>> clips = {
        {0, 20, 1, 0, 40, end_marker},
        {0, 5, 2, 0, 9, 11, 40, 5, 12, 3, 0, 7, 7, 22, 25, 40, 12, 20, 1, 3, 37, end_marker},
    };
    const rect_t moves[][2] = {
        {{2, 1, 34, 18}, {1, 1, 33, 18}},
        {{1, 2, 33, 19}, {1, 1, 33, 18}},
    };
    for (const uint32_t bpp : {1u, 16u})
        for (size_t clip = 0; clip < clips.size(); ++clip)
            for (const auto& move : moves)
                for (const uint32_t rop : {srcinvert, srcpaint, 0xCC0000u}) {
                    SCOPED_TRACE(testing::Message() << bpp << " bpp, clip " << clip << ", to " << move[0].left
                                                    << "," << move[0].top << ", rop " << std::hex << rop);
                    test_bitmap_t& self = make(40, 20, bpp, true, 17);
                    test_bitmap_t& other = make(40, 20, bpp, true, 17);
                    test_bitmap_t& copy = make(40, 20, bpp, true, 17);
                    other->set_colour_table(self->colour_table());
                    copy->set_colour_table(self->colour_table());
                    select(self);
                    set_clip(clips[clip]);
                    blit(self, move[0], move[1], rop);
                    select(other);
                    set_clip(clips[clip]);
                    blit(copy, move[0], move[1], rop);
                    EXPECT_TRUE(self.bytes() == other.bytes());
                    drop_bitmaps();
                }
}

// A colour table shorter than the source's depth reads black past its end,
// never past the table.
TEST_F(GdiRasterBlits, ShortColourTableReadsBlack) {
    test_bitmap_t& source = make(4, 1, 8, false);
    source->set_colour_table({0xFF102030, 0xFF405060});
    const uint8_t indices[] = {0, 1, 2, 200};
    std::memcpy(source->pixels.host, indices, 4);
    test_bitmap_t& destination = make(4, 1, 32, false);
    std::memset(destination->pixels.host, 0, 16);
    select(destination);
    blit(source, {0, 0, 4, 1}, {0, 0, 4, 1}, srcpaint);
    EXPECT_EQ(pixels_of(destination), (std::vector<uint32_t>{0x00102030, 0x00405060, 0, 0}));
}

// Nothing through the clip region (no bands, or bands that miss) still
// marks both bitmaps and keeps every count (checked by blit()).
TEST_F(GdiRasterBlits, NothingThroughTheClipStillMarksBoth) {
    for (const std::vector<int32_t>& clip : std::vector<std::vector<int32_t>>{
             {}, {end_marker}, {30, 40, 1, 0, 10, end_marker}, {0, 5, 1, 20, 30, end_marker}}) {
        test_bitmap_t& source = make(8, 8, 4, false);
        test_bitmap_t& destination = make(16, 16, 16, false);
        const std::vector<uint8_t> before = destination.bytes();
        select(destination);
        set_clip(clip);
        blit(source, {0, 0, 8, 8}, {0, 0, 8, 8}, dstinvert);
        EXPECT_TRUE(destination.bytes() == before);
        drop_bitmaps();
    }
}

} // namespace

namespace {

// Source colours that the destination's table holds exactly (some of them
// more than once, some only past other near colours) and colours it does
// not: every translated index is the model's nearest, the first of equals.
TEST_F(GdiRasterBlits, SharedPaletteColoursTranslateToTheFirstMatch) {
    std::mt19937 random(0x9A1);
    for (const uint32_t from : {1u, 2u, 4u, 8u})
        for (const uint32_t to : {1u, 2u, 4u, 8u}) {
            SCOPED_TRACE(testing::Message() << from << " to " << to << " bpp");
            test_bitmap_t& source = make(37, 5, from, random() & 1, from);
            test_bitmap_t& destination = make(41, 6, to, random() & 1, to + 9);
            destination->edit_colour_table([&](std::vector<uint32_t>& d) {
                for (uint32_t& entry : d)
                    entry = random() & 0xFFE0E0E0u;
                for (size_t i = 1; i < d.size(); i += 3)
                    d[i] = d[random() % i] ^ (random() & 0xFF000000u);
            });
            const std::vector<uint32_t>& d = destination->colour_table();
            source->edit_colour_table([&](std::vector<uint32_t>& table) {
                for (uint32_t& entry : table)
                    entry = random() % 4 ? d[random() % d.size()] ^ (random() & 0xFF000000u) : uint32_t(random());
            });
            select(destination);
            check_blit(source, destination, {0, 0, 41, 6}, {0, 0, 37, 5}, srcpaint);
            check_blit(source, destination, {3, 1, 30, 6}, {2, 0, 37, 4}, 0xCC0000);
            drop_bitmaps();
        }
}

} // namespace
