// The copy blits (SRCCOPY) of all 49 pairs of pixel formats, through the
// blit slots of the drawing rows, against values worked out by hand and the
// plain per-pixel model of gdi_draw_rig.h: pixel get and set from the packing
// of each format, a point-in-band-list test, the 8.24 sampling formula, the
// decode and encode rules and the ROP3 truth table (whose row 12 is the
// source), one destination pixel at a time. It shares no code with the
// drawing loops.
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
#include "windows/gdi/draw/blit_copy.h"
#include "windows/gdi/draw/drawing_ops.h"
#include "windows/gdi/gdi_objects.h"
#include "windows/gdi/regions.h"
#include "tests/windows/gdi_draw_rig.h"

namespace {

using windows::rect_t;

using gdi_draw_test::depths;
using gdi_draw_test::end_marker;
using gdi_draw_test::fill_table;
using gdi_draw_test::indexed;
using gdi_draw_test::nearest_index;
using gdi_draw_test::picture_t;
using gdi_draw_test::random_blit_rects;
using gdi_draw_test::random_clip;
using gdi_draw_test::srccopy;
using gdi_draw_test::test_bitmap_t;

class GdiBlits : public gdi_draw_test::BlitRig {};

// --- Conversion of every pair ---------------------------------------------------------

// One source pixel standing for colour 7F3366CCh (an indexed source's entry
// 1) into one destination pixel. 16 bpp 3339h is 3366CCh's top bits, which
// widen back to 3165CEh. Indexed destinations hold FF3366CCh at one index
// among black entries, so every source colour is nearest to it.
TEST_F(GdiBlits, ConversionOfEveryPair) {
    const std::vector<uint32_t> source_table = {0xFF000000, 0x7F3366CC};
    const auto source_pixel = [](uint32_t bpp) -> uint32_t {
        switch (bpp) {
        case 16: return 0x3339;
        case 24: return 0x3366CC;
        case 32: return 0x7F3366CC;
        default: return 1;
        }
    };
    // Where the destination table holds the colour.
    const auto destination_index = [](uint32_t bpp) -> uint32_t {
        switch (bpp) {
        case 1: return 1;
        case 2: return 2;
        case 4: return 9;
        default: return 200;
        }
    };
    struct case_t {
        uint32_t from, to, expected;
    };
    const case_t cases[] = {
        // Indexed sources: the table entry's colour bytes at 24 and 32 bpp
        // (the top byte 0); its top bits at 16; the nearest index below.
        {1, 1, 1},
        {1, 2, 2},
        {1, 4, 9},
        {1, 8, 200},
        {1, 16, 0x3339},
        {1, 24, 0x3366CC},
        {1, 32, 0x003366CC},
        {2, 1, 1},
        {2, 2, 2},
        {2, 4, 9},
        {2, 8, 200},
        {2, 16, 0x3339},
        {2, 24, 0x3366CC},
        {2, 32, 0x003366CC},
        {4, 1, 1},
        {4, 2, 2},
        {4, 4, 9},
        {4, 8, 200},
        {4, 16, 0x3339},
        {4, 24, 0x3366CC},
        {4, 32, 0x003366CC},
        {8, 1, 1},
        {8, 2, 2},
        {8, 4, 9},
        {8, 8, 200},
        {8, 16, 0x3339},
        {8, 24, 0x3366CC},
        {8, 32, 0x003366CC},
        // 16 bpp: unchanged at 16, widened (top byte 0) at 24 and 32.
        {16, 1, 1},
        {16, 2, 2},
        {16, 4, 9},
        {16, 8, 200},
        {16, 16, 0x3339},
        {16, 24, 0x3165CE},
        {16, 32, 0x003165CE},
        // 24 bpp: top byte 0 at 32.
        {24, 1, 1},
        {24, 2, 2},
        {24, 4, 9},
        {24, 8, 200},
        {24, 16, 0x3339},
        {24, 24, 0x3366CC},
        {24, 32, 0x003366CC},
        // 32 bpp: the top byte kept at 32 only.
        {32, 1, 1},
        {32, 2, 2},
        {32, 4, 9},
        {32, 8, 200},
        {32, 16, 0x3339},
        {32, 24, 0x3366CC},
        {32, 32, 0x7F3366CC},
    };
    ASSERT_EQ(std::size(cases), 49u);
    for (const case_t& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " bpp to " << c.to << " bpp");
        test_bitmap_t& source = make(3, 1, c.from, false);
        if (indexed(c.from)) {
            source->set_colour_table(std::vector<uint32_t>(size_t(1) << c.from, 0xFF000000));
            source->set_colour(1, source_table[1]);
        }
        source.picture().set(1, 0, source_pixel(c.from));
        test_bitmap_t& destination = make(4, 1, c.to, false);
        if (indexed(c.to)) {
            destination->set_colour_table(std::vector<uint32_t>(size_t(1) << c.to, 0xFF000000));
            destination->set_colour(destination_index(c.to), 0xFF3366CC);
        }
        select(destination);
        const picture_t out = destination.picture();
        const uint32_t left = out.get(1, 0), right = out.get(3, 0);
        blit(source, {2, 0, 3, 1}, {1, 0, 2, 1});
        EXPECT_EQ(out.get(2, 0), c.expected) << std::hex << out.get(2, 0);
        // Its neighbours in the byte or row keep their values.
        EXPECT_EQ(out.get(1, 0), left);
        EXPECT_EQ(out.get(3, 0), right);
        drop_bitmaps();
    }
}

// The conversion's own cases, one pixel each.
TEST_F(GdiBlits, ConversionCases) {
    struct case_t {
        const char* name;
        uint32_t from;
        std::vector<uint32_t> from_table;
        uint32_t pixel;
        uint32_t to;
        std::vector<uint32_t> to_table;
        uint32_t expected;
    };
    const uint32_t black = 0xFF000000, white = 0xFFFFFFFF;
    const case_t cases[] = {
        {"red 5-6-5 widens, top byte 0", 16, {}, 0xF800, 32, {}, 0x00FF0000},
        {"white 5-6-5", 16, {}, 0xFFFF, 32, {}, 0x00FFFFFF},
        {"5-6-5 of D4D0C8h", 32, {}, 0xFFD4D0C8, 16, {}, 0xD699},
        // 128 grey: 49,152 from black, 48,387 from white; 127 the other way.
        {"grey 128 nearer white", 24, {}, 0x808080, 1, {black, white}, 1},
        {"grey 127 nearer black", 24, {}, 0x7F7F7F, 1, {black, white}, 0},
        {"widened red is FF0000h", 16, {}, 0xF800, 2, {black, 0xFFFF0000, white, black}, 1},
        {"a table's top byte stays out of 32 bpp pixels", 1, {black, white}, 0, 32, {}, 0x00000000},
        {"white index 0 onto a black-first table", 1, {white, black}, 0, 1, {black, white}, 1},
        {"black index 1 onto a black-first table", 1, {white, black}, 1, 1, {black, white}, 0},
        {"a colour held twice maps to the lower index",
         8,
         {0xFF102030, 0xFFA0B0C0},
         1,
         8,
         {black, 0xFFA0B0C0, 0x00A0B0C0, white},
         1},
        {"the top byte plays no part in the search",
         32,
         {},
         0x00A0B0C0,
         4,
         {black, white, 0x55A0B0C0, 0xFFA0B0C0},
         2},
        {"24 bpp drops the top byte", 32, {}, 0x12345678, 24, {}, 0x345678},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        test_bitmap_t& source = make(2, 1, c.from, true);
        if (indexed(c.from)) {
            source->set_colour_table(std::vector<uint32_t>(size_t(1) << c.from, 0));
            source->edit_colour_table([&](std::vector<uint32_t>& t) { std::copy(c.from_table.begin(), c.from_table.end(), t.begin()); });
        }
        source.picture().set(0, 0, c.pixel);
        test_bitmap_t& destination = make(2, 1, c.to, true);
        if (indexed(c.to)) {
            destination->set_colour_table(std::vector<uint32_t>(size_t(1) << c.to, 0xFF000000));
            destination->edit_colour_table([&](std::vector<uint32_t>& t) { std::copy(c.to_table.begin(), c.to_table.end(), t.begin()); });
        }
        select(destination);
        blit(source, {0, 0, 1, 1}, {0, 0, 1, 1});
        EXPECT_EQ(destination.picture().get(0, 0), c.expected) << std::hex << destination.picture().get(0, 0);
        drop_bitmaps();
    }
}

TEST_F(GdiBlits, EverySixteenBitValueSurvives) {
    test_bitmap_t& source = make(256, 256, 16, true);
    const picture_t in = source.picture();
    for (int32_t y = 0; y < 256; ++y)
        for (int32_t x = 0; x < 256; ++x)
            in.set(x, y, uint32_t(y << 8 | x));
    test_bitmap_t& destination = make(256, 256, 16, false);
    select(destination);
    blit(source, {0, 0, 256, 256}, {0, 0, 256, 256});
    const picture_t out = destination.picture();
    size_t differing = 0;
    for (int32_t y = 0; y < 256; ++y)
        for (int32_t x = 0; x < 256; ++x)
            differing += out.get(x, y) != uint32_t(y << 8 | x);
    EXPECT_EQ(differing, 0u);
}

// An 8 bpp bitmap onto itself keeps its indices although its table repeats
// a colour; another bitmap with the same table would take the lower index.
TEST_F(GdiBlits, IndexedOntoItselfKeepsIndices) {
    test_bitmap_t& bitmap = make(8, 2, 8, false);
    bitmap->set_colour_table(std::vector<uint32_t>(256, 0xFF000000));
    bitmap->set_colour(5, 0xFF808080);
    bitmap->set_colour(9, 0xFF808080);
    const picture_t pic = bitmap.picture();
    for (int32_t x = 0; x < 8; ++x)
        pic.set(x, 0, x % 2 ? 9 : 5);
    select(bitmap);
    blit(bitmap, {0, 1, 8, 2}, {0, 0, 8, 1});
    for (int32_t x = 0; x < 8; ++x)
        EXPECT_EQ(pic.get(x, 1), x % 2 ? 9u : 5u) << x;

    test_bitmap_t& other = make(8, 1, 8, false);
    other->set_colour_table(bitmap->colour_table());
    select(other);
    blit(bitmap, {0, 0, 8, 1}, {0, 0, 8, 1});
    for (int32_t x = 0; x < 8; ++x)
        EXPECT_EQ(other.picture().get(x, 0), 5u) << x;
}

// A DIB section's table may hold fewer than 2^bpp entries: indices past its
// end read as black, and nothing reads past the table (its storage is cut to
// its size, so a sanitizer build sees any over-read).
TEST_F(GdiBlits, ShortColourTableReadsBlack) {
    for (const uint32_t to : depths) {
        SCOPED_TRACE(testing::Message() << "into " << to << " bpp");
        test_bitmap_t& source = make(32, 1, 8, false);
        std::vector<uint32_t> sixteen(16);
        for (uint32_t i = 0; i < 16; ++i)
            sixteen[i] = 0xFF000000 | (i * 0x111111 + 0x0F0F0F);
        sixteen.shrink_to_fit();
        source->set_colour_table(std::move(sixteen));
        const picture_t in = source.picture();
        for (int32_t x = 0; x < 32; ++x)
            in.set(x, 0, uint32_t(x * 8));
        test_bitmap_t& destination = make(32, 1, to, false);
        if (indexed(to)) {
            destination->set_colour_table(std::vector<uint32_t>(size_t(1) << to, 0xFFFFFFFF));
            destination->set_colour(1, 0xFF000000);
        }
        select(destination);
        blit(source, {0, 0, 32, 1}, {0, 0, 32, 1});
        const picture_t out = destination.picture();
        // Index 0 and 8 lie in the table; 16 and above are black: index 1 of
        // an indexed destination, 0 in the direct formats.
        const uint32_t black = indexed(to) ? 1 : 0;
        for (int32_t x = 2; x < 32; ++x)
            EXPECT_EQ(out.get(x, 0), black) << "column " << x;
        if (to == 32) {
            EXPECT_EQ(out.get(0, 0), 0x000F0F0Fu);
            EXPECT_EQ(out.get(1, 0), 0x00979797u);
        }
        drop_bitmaps();
    }
}

// The nearest-index search of direct-colour sources, remembered or not,
// against the plain search: tables of every size around its runs of
// entries, with repeated colours, differing top bytes and ties.
TEST(GdiBlitNearestSearch, FirstOfTheNearest) {
    std::mt19937 random(0x7EA5);
    for (const size_t size : {0, 1, 2, 3, 16, 255, 256, 257, 600}) {
        std::vector<uint32_t> table(size);
        for (uint32_t& entry : table)
            entry = random() & (random() & 1 ? 0xFFFFFFFFu : 0xFFE0E0E0u);
        // The same colour twice, and a colour equally far from two entries.
        if (size > 10) table[size - 1] = table[3] ^ 0xFF000000;
        if (size > 10) table[5] = 0x00101010, table[7] = 0x00303030;
        for (const auto how : {windows::draw::nearest_search_t::mode::cached,
                               windows::draw::nearest_search_t::mode::uncached}) {
            windows::draw::nearest_search_t search(table, how);
            for (int k = 0; k < 3000; ++k) {
                const uint32_t colour = k == 0   ? 0x00202020
                                        : k == 1 ? table.empty() ? 0 : table[3 % size]
                                                 : random();
                // Twice: the second answer may come from the memory.
                ASSERT_EQ(search.index_of(colour), nearest_index(table, colour))
                    << size << " " << std::hex << colour;
                ASSERT_EQ(search.index_of(colour), nearest_index(table, colour))
                    << size << " " << std::hex << colour;
            }
        }
    }
}

// --- Stepping -------------------------------------------------------------------------------

// Source columns numbered through an identity table into 32 bpp: each
// destination pixel shows the source column (or row) it read.
TEST_F(GdiBlits, StretchSampling) {
    struct case_t {
        int32_t source_extent, destination_extent;
        std::vector<uint32_t> reads;
    };
    const case_t cases[] = {
        {2, 5, {0, 0, 0, 1, 1}},    {5, 3, {0, 1, 3}}, {4, 2, {0, 2}},
        {2, 6, {0, 0, 0, 0, 1, 1}}, {3, 3, {0, 1, 2}},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(testing::Message() << c.source_extent << " to " << c.destination_extent);
        test_bitmap_t& source = make(12, 12, 8, true);
        for (uint32_t i = 0; i < 256; ++i)
            source->set_colour(i, i);
        const picture_t in = source.picture();
        for (int32_t y = 0; y < 12; ++y)
            for (int32_t x = 0; x < 12; ++x)
                in.set(x, y, uint32_t(y << 4 | x));
        test_bitmap_t& destination = make(12, 12, 32, false);
        select(destination);
        // Source from column 3, row 2; destination from column 4, row 1.
        blit(source, {4, 1, 4 + c.destination_extent, 1 + c.destination_extent},
             {3, 2, 3 + c.source_extent, 2 + c.source_extent});
        const picture_t out = destination.picture();
        for (int32_t k = 0; k < c.destination_extent; ++k) {
            EXPECT_EQ(out.get(4 + k, 1), (2u << 4) | (3 + c.reads[size_t(k)])) << "column " << k;
            EXPECT_EQ(out.get(4, 1 + k), (2 + c.reads[size_t(k)]) << 4 | 3u) << "row " << k;
        }
        drop_bitmaps();
    }
}

// --- The model over random blits ------------------------------------------------------

TEST_F(GdiBlits, RandomBlitsMatchTheModel) {
    std::mt19937 random(0xB117);
    const auto pick = [&](int32_t lo, int32_t hi) { return lo + int32_t(random() % uint32_t(hi - lo + 1)); };
    for (int round = 0; round < 1500; ++round) {
        const uint32_t from = depths[round % 7], to = depths[(round / 7) % 7];
        test_bitmap_t& source = make(pick(1, 40), pick(1, 12), from, random() & 1, uint32_t(round));
        test_bitmap_t& destination = make(pick(1, 70), pick(1, 12), to, random() & 1, uint32_t(round) + 7777);
        if (indexed(from)) {
            fill_table(random, source);
            if (random() % 4 == 0) {
                source->edit_colour_table([&](std::vector<uint32_t>& t) {
                    t.resize(size_t(pick(0, int32_t(t.size()))));
                    t.shrink_to_fit();
                });
            }
        }
        if (indexed(to)) fill_table(random, destination);
        select(destination);
        set_clip(random_clip(random, int32_t(destination->width()), int32_t(destination->rows())));

        // Equal sizes, enlarged and shrunk.
        const auto [d, s] =
            random_blit_rects(random, int32_t(source->width()), int32_t(source->rows()),
                              int32_t(destination->width()), int32_t(destination->rows()), false);
        SCOPED_TRACE(testing::Message() << "round " << round << ", " << from << " to " << to << " bpp");
        check_blit(source, destination, d, s);
        drop_bitmaps();
        if (::testing::Test::HasFailure()) return;
    }
}

// The same clip area cut into different bands and spans gives the same
// pixels: a clip rectangle's edge never moves where a pixel samples.
TEST_F(GdiBlits, CutsOfOneClipRectangleAgree) {
    std::mt19937 random(0xC075);
    const auto pick = [&](int32_t lo, int32_t hi) { return lo + int32_t(random() % uint32_t(hi - lo + 1)); };
    for (int round = 0; round < 60; ++round) {
        const uint32_t from = depths[round % 7], to = depths[(round * 3) % 7];
        test_bitmap_t& source = make(17, 9, from, true, uint32_t(round));
        std::vector<uint8_t> results[2];
        for (int cut = 0; cut < 2; ++cut) {
            test_bitmap_t& destination = make(60, 30, to, round & 1, 99);
            select(destination);
            // Columns 3 to 50 and rows 2 to 25, whole or cut.
            std::vector<int32_t> bands;
            if (cut == 0) {
                bands = {2, 25, 1, 3, 50};
            } else {
                for (int32_t y = 2; y < 25;) {
                    const int32_t bottom = std::min(25, y + pick(1, 5));
                    std::vector<int32_t> xs{3};
                    while (xs.back() < 50)
                        xs.push_back(std::min(50, xs.back() + pick(1, 12)));
                    bands.insert(bands.end(), {y, bottom, int32_t(xs.size() - 1)});
                    for (size_t k = 0; k + 1 < xs.size(); ++k)
                        bands.insert(bands.end(), {xs[k], xs[k + 1]});
                    y = bottom;
                }
            }
            bands.push_back(end_marker);
            set_clip(bands);
            blit(source, {-5, -3, 57, 28}, {1, 0, 14, 9});
            results[cut] = destination.bytes();
        }
        EXPECT_TRUE(results[0] == results[1]) << "round " << round;
        drop_bitmaps();
    }
}

// --- Inside one bitmap ------------------------------------------------------------------

// A copy inside one bitmap by one pixel or row in each direction (and
// diagonally), under one clip rectangle and under bands of several spans,
// gives what a copy from a separate bitmap with the same pixels gives.
TEST_F(GdiBlits, ScrollingInsideOneBitmap) {
    struct move_t {
        const char* name;
        int32_t dx, dy;
    };
    const move_t moves[] = {{"down", 0, 1},      {"right", 1, 0},      {"up", 0, -1},
                            {"left", -1, 0},     {"down right", 2, 1}, {"down left", -1, 2},
                            {"up right", 1, -1}, {"up left", -2, -1},  {"on itself", 0, 0}};
    const std::vector<int32_t> clips[] = {
        {0, 20, 1, 0, 40, end_marker},
        // Two bands, the lower of three spans, the upper of two.
        {0, 9, 2, 0, 13, 15, 40, 9, 20, 3, 0, 7, 9, 22, 25, 40, end_marker},
        // Spans of one pixel, bands of one row.
        {0, 1, 1, 0, 40, 1, 2, 3, 0, 1, 2, 3, 5, 40, 2, 20, 2, 0, 20, 21, 40, end_marker},
    };
    for (const uint32_t bpp : depths)
        for (const move_t& m : moves)
            for (size_t clip = 0; clip < std::size(clips); ++clip) {
                SCOPED_TRACE(testing::Message() << bpp << " bpp, " << m.name << ", clip " << clip);
                const bool bottom_up = clip % 2;
                test_bitmap_t& bitmap = make(40, 20, bpp, bottom_up, 5);
                test_bitmap_t& copy = make(40, 20, bpp, bottom_up, 5);
                test_bitmap_t& reference = make(40, 20, bpp, bottom_up, 5);
                for (uint32_t i = 0; i < bitmap->colour_table().size(); ++i)
                    for (test_bitmap_t* b : {&bitmap, &copy, &reference})
                        (*b)->set_colour(i, 0xFF000000 | i * 0x010101);
                const rect_t s{3, 3, 35, 17};
                const rect_t d{s.left + m.dx, s.top + m.dy, s.right + m.dx, s.bottom + m.dy};
                select(reference);
                set_clip(clips[clip]);
                blit(copy, d, s);
                select(bitmap);
                set_clip(clips[clip]);
                check_blit(bitmap, bitmap, d, s);
                EXPECT_TRUE(bitmap.bytes() == reference.bytes());
                drop_bitmaps();
                if (::testing::Test::HasFailure()) return;
            }
}

// --- The slot rules -----------------------------------------------------------------------

TEST_F(GdiBlits, NothingThroughTheClipStillMarksBoth) {
    const std::vector<int32_t> clips[] = {
        {}, {end_marker}, {30, 40, 1, 0, 10, end_marker}, {0, 5, 1, 20, 30, end_marker}};
    for (const auto& clip : clips) {
        test_bitmap_t& source = make(8, 8, 8, true);
        test_bitmap_t& destination = make(10, 10, 32, false);
        select(destination);
        set_clip(clip);
        const std::vector<uint8_t> before = destination.bytes();
        blit(source, {0, 0, 8, 8}, {0, 0, 8, 8});
        EXPECT_TRUE(destination.bytes() == before);
        drop_bitmaps();
    }
}

// Every other code, one bit away from SRCCOPY included, goes the other way:
// it too keeps the rules (the reference handed over empty, both bitmaps
// marked, every count back).
TEST_F(GdiBlits, OtherRasterOperationsKeepTheRules) {
    for (const uint32_t rop : {0xCC0021u, 0xCD0020u, 0x4C0020u, 0x660046u, 0x330008u}) {
        for (const uint32_t bpp : depths) {
            test_bitmap_t& source = make(8, 8, bpp, true);
            test_bitmap_t& destination = make(8, 8, bpp == 32 ? 8 : 32, false);
            select(destination);
            blit(source, {0, 0, 8, 8}, {0, 0, 8, 8}, rop);
            drop_bitmaps();
        }
    }
}

// A source rectangle that leaves the source bitmap (callers clip it, but a
// stray one must not read outside the pixels) copies nothing.
TEST_F(GdiBlits, SourceOutsideItsBitmapCopiesNothing) {
    const rect_t sources[] = {{-1, 0, 4, 4}, {0, -1, 4, 4}, {5, 0, 9, 4}, {0, 0, 4, 9}, {2, 2, 2, 4}};
    for (const rect_t& s : sources) {
        test_bitmap_t& source = make(8, 8, 24, true);
        test_bitmap_t& destination = make(10, 10, 16, false);
        select(destination);
        const std::vector<uint8_t> before = destination.bytes();
        blit(source, {0, 0, 4, 4}, s);
        EXPECT_TRUE(destination.bytes() == before);
        drop_bitmaps();
    }
}

// The typical screen request: an 8 bpp DIB section onto the 32 bpp screen
// bitmap through dc_t::blit, both row orders, the last pixel of the block
// written at the guard page.
TEST_F(GdiBlits, EightBitSectionOntoTheScreenFormat) {
    for (const bool bottom_up : {false, true}) {
        test_bitmap_t& section = make(64, 48, 8, true, 3);
        for (uint32_t i = 0; i < 256; ++i)
            section->set_colour(i, 0xFF000000 | (i * 0x9E3779u & 0xFFFFFF));
        test_bitmap_t& screen = make(64, 48, 32, bottom_up, 4);
        select(screen);
        section->modified = screen->modified = 0;
        dc->blit({0, 0, 64, 48}, section.handle, std::nullopt, srccopy);
        EXPECT_EQ(section->modified, 1);
        EXPECT_EQ(screen->modified, 1);
        const picture_t in = section.picture(), out = screen.picture();
        size_t differing = 0;
        for (int32_t y = 0; y < 48; ++y)
            for (int32_t x = 0; x < 64; ++x)
                differing += out.get(x, y) != (section->colour_table()[in.get(x, y)] & 0xFFFFFF);
        EXPECT_EQ(differing, 0u);
        drop_bitmaps();
    }
}

} // namespace
