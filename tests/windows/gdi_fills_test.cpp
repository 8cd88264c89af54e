// The rectangle fills (solid, checkerboard, gradient) of all seven drawing
// rows and the span fillers, against a plain per-pixel painter written here:
// pixel get and set from the packing of each format, a point-in-band-list
// test and the fills' arithmetic, one pixel at a time. It shares no code
// with the drawing loops.
//
// Every pixel block ends at an inaccessible page, so a loop that touches a
// byte past the last row faults; every sweep writes the last pixel of the
// last row. After every call the bitmap is marked modified and every
// reference and pin count in the handle table is where it was.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "windows/core/handles.h"
#include "windows/gdi/dc.h"
#include "windows/gdi/draw/drawing_ops.h"
#include "windows/gdi/draw/span_fill.h"
#include "windows/gdi/gdi_objects.h"
#include "windows/gdi/regions.h"
#include "tests/windows/gdi_draw_rig.h"

namespace {

using windows::bitmap_t;
using windows::brush_t;
using windows::dc_t;
using windows::handle_table_t;
using windows::live_handle_t;
using windows::point_t;
using windows::rect_t;

using gdi_draw_test::depths;
using gdi_draw_test::end_marker;
using gdi_draw_test::in_bands;
using gdi_draw_test::picture_t;
using gdi_draw_test::reference_value;

// --- The reference painter ------------------------------------------------------------

// The gradient's column colour, 0x00RRGGBB: each channel moves from its left
// value by ((right - left) << 24) / width per column, downwards for a falling
// channel, in 8.24 fixed point.
uint32_t reference_gradient(uint32_t left_colour, uint32_t right_colour, uint32_t width, uint32_t column) {
    uint32_t colour = 0;
    for (int shift = 16; shift >= 0; shift -= 8) {
        const uint64_t a = (left_colour >> shift) & 0xFF, b = (right_colour >> shift) & 0xFF;
        const uint64_t start = a << 24;
        const uint64_t step = (b >= a ? b - a : a - b) * (uint64_t(1) << 24) / width;
        const uint64_t moved = uint64_t(column) * step;
        const uint64_t value = b >= a ? start + moved : start - moved;
        colour |= uint32_t(value >> 24) << shift;
    }
    return colour;
}

enum class fill_kind { solid, checker, gradient, fill_rect };

struct request_t {
    fill_kind kind = fill_kind::solid;
    rect_t rect;
    uint32_t a = 0;
    uint32_t b = 0;
    point_t pattern_origin;
};

class GdiFills : public gdi_draw_test::DrawRig {
protected:
    // Runs the request through the DC and checks the whole pixel block
    // against the reference painter, the modified mark and the counts.
    void check_request(const request_t& q) {
        std::vector<uint8_t> expected = block();
        paint_reference(q, picture().over(expected.data()));

        live_handle_t<brush_t> brush;
        if (q.kind == fill_kind::fill_rect)
            brush = live_handle_t<brush_t>(&table, table.allocate(std::make_unique<brush_t>(&table, 0, q.a, 0)));
        const uint32_t brush_handle = brush.handle;
        bitmap->modified = 0;
        const auto before = counts();
        switch (q.kind) {
        case fill_kind::solid: dc->drawing_row->fill_solid(*dc, q.rect, q.a); break;
        case fill_kind::checker: dc->drawing_row->fill_checker(*dc, q.rect, q.a, q.b, q.pattern_origin); break;
        case fill_kind::gradient: dc->drawing_row->fill_gradient(*dc, q.rect, q.a, q.b); break;
        case fill_kind::fill_rect: dc->fill_rect(q.rect, brush); break;
        }
        EXPECT_EQ(bitmap->modified, 1);
        EXPECT_TRUE(counts() == before);
        if (brush_handle) table.close(brush_handle);
        expect_block(expected);
    }

    void paint_reference(const request_t& q, const picture_t& pic) const {
        if (q.rect.left >= q.rect.right || q.rect.top >= q.rect.bottom) return;
        const std::vector<uint32_t>& colours = bitmap->colour_table();
        const std::vector<int32_t>& bands = dc->clip_region->bands;
        // The origin added in 32 bits, wrapping.
        const auto moved = [](int32_t v, int32_t by) { return int32_t(uint32_t(v) + uint32_t(by)); };
        const int32_t left = moved(q.rect.left, dc->origin.x), right = moved(q.rect.right, dc->origin.x);
        const int32_t top = moved(q.rect.top, dc->origin.y), bottom = moved(q.rect.bottom, dc->origin.y);
        const uint32_t width = uint32_t(int64_t(q.rect.right) - q.rect.left);
        for (int32_t y = 0; y < pic.height; ++y)
            for (int32_t x = 0; x < pic.width; ++x) {
                if (x < left || x >= right || y < top || y >= bottom || !in_bands(bands, x, y)) continue;
                switch (q.kind) {
                case fill_kind::solid:
                case fill_kind::fill_rect: pic.set(x, y, reference_value(pic.bpp, colours, q.a)); break;
                case fill_kind::checker: {
                    const bool odd = ((int64_t(x) - q.pattern_origin.x) + (int64_t(y) - q.pattern_origin.y)) & 1;
                    pic.set(x, y, reference_value(pic.bpp, colours, odd ? q.b : q.a));
                    break;
                }
                case fill_kind::gradient:
                    pic.set(x, y,
                            reference_value(pic.bpp, colours,
                                            reference_gradient(q.a, q.b, width, uint32_t(int64_t(x) - left))));
                    break;
                }
            }
    }

    uint8_t* row_bytes(int32_t y) const { return bitmap->row(uint32_t(y)); }
};

// --- Values worked by hand ------------------------------------------------------------

TEST_F(GdiFills, SolidValuesPerFormat) {
    struct case_t {
        uint32_t bpp;
        uint32_t colour;
        int32_t left, right;
        std::vector<uint8_t> row;
    };
    const case_t cases[] = {
        // Columns 3 and 4 of a 1 bpp row: bits 4 and 3 of byte 0.
        {1, 0xFFFFFFFF, 3, 5, {0x18, 0, 0, 0}},
        // Column 1 at 2 bpp: bits 5-4; at 4 bpp the low nibble.
        {2, 0xFFFFFFFF, 1, 2, {0x30, 0, 0, 0}},
        {4, 0xFFFFFFFF, 1, 2, {0x0F, 0, 0, 0}},
        {8, 0xFFFFFFFF, 2, 4, {0, 0, 0xFF, 0xFF, 0, 0, 0, 0}},
        // r5g6b5 1234h from 10h, 44h, A0h: 34 12 four times.
        {16, 0xFF1044A0, 0, 4, {0x34, 0x12, 0x34, 0x12, 0x34, 0x12, 0x34, 0x12, 0, 0}},
        {16, 0xFFD4D0C8, 1, 2, {0, 0, 0x99, 0xD6, 0, 0, 0, 0}},
        {24, 0xFFD4D0C8, 1, 2, {0, 0, 0, 0xC8, 0xD0, 0xD4, 0, 0}},
        {32, 0xFFD4D0C8, 0, 1, {0xC8, 0xD0, 0xD4, 0x00, 0, 0, 0, 0}},
        // The top byte goes into a 32 bpp pixel as it comes.
        {32, 0x000A246A, 1, 2, {0, 0, 0, 0, 0x6A, 0x24, 0x0A, 0x00}},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bpp << " bpp, colour " << std::hex << c.colour);
        make_bitmap(int32_t(c.row.size() * 8 / c.bpp), 1, c.bpp, false);
        std::memset(row_bytes(0), 0, bitmap->stride);
        dc->drawing_row->fill_solid(*dc, {c.left, 0, c.right, 1}, c.colour);
        EXPECT_EQ(std::vector<uint8_t>(row_bytes(0), row_bytes(0) + c.row.size()), c.row);
    }
}

TEST_F(GdiFills, NearestGreyOnOneBit) {
    // Black and white: 100 grey is nearer black (30,000 against 72,075), 128
    // grey nearer white (48,387 against 49,152), 127 grey nearer black.
    const struct {
        uint32_t colour;
        uint8_t bit;
    } cases[] = {{0xFF646464, 0}, {0xFF808080, 1}, {0xFF7F7F7F, 0}, {0x00808080, 1}};
    for (const auto& c : cases) {
        make_bitmap(8, 1, 1, false);
        std::memset(row_bytes(0), 0x55, bitmap->stride);
        dc->drawing_row->fill_solid(*dc, {0, 0, 1, 1}, c.colour);
        EXPECT_EQ(row_bytes(0)[0] >> 7, c.bit) << std::hex << c.colour;
        // The gradient looks up each column's colour the same way.
        std::memset(row_bytes(0), 0x55, bitmap->stride);
        dc->drawing_row->fill_gradient(*dc, {0, 0, 1, 1}, c.colour, 0xFFFFFFFF);
        EXPECT_EQ(row_bytes(0)[0] >> 7, c.bit) << std::hex << c.colour;
    }
}

TEST_F(GdiFills, OriginAndCheckerPhases) {
    make_bitmap(40, 30, 32, false);
    dc->origin = {10, 20};
    dc->drawing_row->fill_solid(*dc, {0, 0, 5, 5}, 0xFF0000FF);
    const picture_t pic = picture();
    for (int32_t y = 18; y < 27; ++y)
        for (int32_t x = 8; x < 17; ++x)
            EXPECT_EQ(pic.get(x, y) == 0x000000FF, x >= 10 && x < 15 && y >= 20 && y < 25) << x << "," << y;

    // The pattern origin is not moved: (10, 20) has even parity from (0, 0).
    dc->drawing_row->fill_checker(*dc, {0, 0, 2, 2}, 0xFFAAAAAA, 0xFF555555, {0, 0});
    EXPECT_EQ(pic.get(10, 20), 0x00AAAAAAu);
    EXPECT_EQ(pic.get(11, 20), 0x00555555u);
    EXPECT_EQ(pic.get(10, 21), 0x00555555u);
    EXPECT_EQ(pic.get(11, 21), 0x00AAAAAAu);
    // From (1, 0) the roles swap.
    dc->drawing_row->fill_checker(*dc, {0, 0, 2, 2}, 0xFFAAAAAA, 0xFF555555, {1, 0});
    EXPECT_EQ(pic.get(10, 20), 0x00555555u);
    EXPECT_EQ(pic.get(11, 20), 0x00AAAAAAu);
    EXPECT_EQ(pic.get(10, 21), 0x00AAAAAAu);
}

TEST_F(GdiFills, GradientValues) {
    make_bitmap(300, 2, 32, false);
    const picture_t pic = picture();
    // One column: the left colour (alpha 0 whatever the colours carry).
    dc->drawing_row->fill_gradient(*dc, {5, 0, 6, 1}, 0xFF123456, 0xFFFFFFFF);
    EXPECT_EQ(pic.get(5, 0), 0x00123456u);
    // Two columns: step 7F800000h per channel.
    dc->drawing_row->fill_gradient(*dc, {0, 0, 2, 1}, 0x00000000, 0x00FFFFFF);
    EXPECT_EQ(pic.get(0, 0), 0x000000u);
    EXPECT_EQ(pic.get(1, 0), 0x7F7F7Fu);
    // 256 columns: step FF0000h, the last column 254.
    dc->drawing_row->fill_gradient(*dc, {0, 0, 256, 1}, 0xFF000000, 0xFFFFFFFF);
    EXPECT_EQ(pic.get(0, 0), 0x000000u);
    EXPECT_EQ(pic.get(128, 0), 0x7F7F7Fu);
    EXPECT_EQ(pic.get(255, 0), 0xFEFEFEu);
    // Red only: column k has red floor(255 k / 256).
    dc->drawing_row->fill_gradient(*dc, {0, 1, 256, 2}, 0x00000000, 0x00FF0000);
    EXPECT_EQ(pic.get(255, 1), 0xFE0000u);
    EXPECT_EQ(pic.get(100, 1), 0x630000u);
    // Falling channels step down by the same rule: FF to 0 over two columns
    // gives 7F in the second.
    dc->drawing_row->fill_gradient(*dc, {0, 0, 2, 1}, 0x00FFFFFF, 0x00000000);
    EXPECT_EQ(pic.get(0, 0), 0xFFFFFFu);
    EXPECT_EQ(pic.get(1, 0), 0x7F7F7Fu);
    // Clipped on the left: the visible columns keep their unclipped colours.
    std::memset(row_bytes(0), 0, bitmap->stride);
    set_clip({0, 2, 1, 128, 300, end_marker});
    dc->drawing_row->fill_gradient(*dc, {0, 0, 256, 1}, 0x00000000, 0x00FFFFFF);
    EXPECT_EQ(pic.get(127, 0), 0u);
    EXPECT_EQ(pic.get(128, 0), 0x7F7F7Fu);
    EXPECT_EQ(pic.get(255, 0), 0xFEFEFEu);
    EXPECT_EQ(pic.get(256, 0), 0u);
}

TEST_F(GdiFills, BottomUpRows) {
    // biHeight 4: y = 0 is the block's last row, y = 3 its first.
    make_bitmap(4, 4, 8, true);
    std::memset(bitmap->pixels.host, 0, bitmap->pixels.size);
    dc->drawing_row->fill_solid(*dc, {0, 0, 4, 1}, 0xFFFFFFFF);
    EXPECT_EQ(bitmap->pixels.host[3 * bitmap->stride], 0xFF);
    EXPECT_EQ(bitmap->pixels.host[0], 0x00);
    make_bitmap(4, 4, 8, false);
    std::memset(bitmap->pixels.host, 0, bitmap->pixels.size);
    dc->drawing_row->fill_solid(*dc, {0, 0, 4, 1}, 0xFFFFFFFF);
    EXPECT_EQ(bitmap->pixels.host[0], 0xFF);
}

TEST_F(GdiFills, EmptyRectanglesAndRegions) {
    make_bitmap(20, 6, 8, false);
    const std::vector<std::vector<int32_t>> regions = {
        {}, {end_marker}, {0, 6, 0, end_marker}, {0, 6, 1, 0, 20, end_marker}};
    const rect_t rects[] = {{3, 1, 3, 5}, {3, 4, 9, 2}, {3, 1, 9, 5}, {0, 6, 20, 8}, {20, 0, 21, 6}};
    for (size_t r = 0; r < regions.size(); ++r) {
        set_clip(regions[r]);
        for (const rect_t& rect : rects)
            for (fill_kind kind : {fill_kind::solid, fill_kind::checker, fill_kind::gradient, fill_kind::fill_rect}) {
                SCOPED_TRACE(testing::Message() << "region " << r << " kind " << int(kind) << " rect "
                                                << rect.left << "," << rect.top << "," << rect.right << ","
                                                << rect.bottom);
                check_request({kind, rect, 0xFF336699, 0xFF996633, {0, 0}});
            }
    }
}

TEST_F(GdiFills, BandWalkCases) {
    make_bitmap(24, 12, 4, false);
    const std::vector<std::vector<int32_t>> regions = {
        // A band without spans, then one with two spans.
        {0, 3, 0, 3, 6, 2, 1, 4, 8, 12, end_marker},
        // A span beginning where the rectangle ends; a band ending where it begins.
        {0, 2, 1, 0, 24, 2, 5, 1, 14, 24, end_marker},
        // Bands out of order, overlapping spans: visited as listed.
        {8, 12, 1, 0, 24, 0, 4, 2, 6, 10, 8, 12, end_marker},
    };
    for (size_t r = 0; r < regions.size(); ++r) {
        SCOPED_TRACE(r);
        set_clip(regions[r]);
        check_request({fill_kind::solid, {2, 2, 14, 10}, 0xFFFFFFFF, 0, {}});
        check_request({fill_kind::checker, {2, 2, 14, 10}, 0xFF000000, 0xFFFFFFFF, {3, -7}});
        check_request({fill_kind::gradient, {-5, 2, 14, 10}, 0xFF000000, 0xFFFFFFFF, {}});
    }
}

TEST_F(GdiFills, ClipLargerThanBitmapWritesInsideOnly) {
    // The clip region of a bigger screen kept by a DC whose bitmap shrank.
    for (uint32_t bpp : depths) {
        SCOPED_TRACE(bpp);
        make_bitmap(13, 5, bpp, bpp % 2 == 0);
        set_clip({-100, 100, 1, -100, 100, end_marker});
        check_request({fill_kind::solid, {-50, -50, 50, 50}, 0xFF808080, 0, {}});
        check_request({fill_kind::checker, {-50, -50, 50, 50}, 0xFF808080, 0xFF102030, {}});
        check_request({fill_kind::gradient, {-50, -50, 50, 50}, 0xFF000000, 0xFFFFFFFF, {}});
    }
}

TEST_F(GdiFills, OriginSumsWrap) {
    make_bitmap(16, 4, 32, false);
    // A rectangle near the bottom of the range moved by a large origin wraps
    // round to columns 3 to 8.
    dc->origin = {0x7FFFFFF0, 0};
    const rect_t wrapping{int32_t(0x80000013u), 0, int32_t(0x80000019u), 2};
    check_request({fill_kind::solid, wrapping, 0xFF00FF00, 0, {}});
    check_request({fill_kind::gradient, wrapping, 0xFF000000, 0xFFFFFFFF, {}});
    EXPECT_EQ(picture().get(3, 1), 0u);
    EXPECT_EQ(picture().get(8, 1), 0x00D4D4D4u);
    dc->origin = {INT32_MAX, INT32_MAX};
    check_request({fill_kind::solid, {0, 0, 10, 10}, 0xFF00FF00, 0, {}});
    check_request({fill_kind::gradient, {INT32_MIN, 0, INT32_MAX, 10}, 0xFF000000, 0xFFFFFFFF, {}});
    dc->origin = {-3, -1};
    check_request({fill_kind::gradient, {INT32_MIN + 1, 0, INT32_MAX, 10}, 0xFF000000, 0xFFFFFFFF, {}});
    check_request({fill_kind::checker, {0, 0, 30, 30}, 0xFF000000, 0xFFFFFFFF, {INT32_MIN, INT32_MAX}});
}

// --- Sweeps -------------------------------------------------------------------------------

// Every width 1 to 130 at every start offset within a word, on the last row
// of the block (so the word holding the last pixel meets the guard page)
// in both row orders. The width of 155 pixels leaves the row a multiple of
// four bytes but not of eight at every depth but 1 and 2.
TEST_F(GdiFills, SolidEveryWidthAndOffset) {
    for (uint32_t bpp : depths)
        for (bool bottom_up : {false, true}) {
            SCOPED_TRACE(testing::Message() << bpp << " bpp" << (bottom_up ? " bottom-up" : ""));
            const int32_t width = 155;
            make_bitmap(width, 2, bpp, bottom_up, bpp);
            const int32_t offsets = bpp == 24 ? 8 : int32_t(64 / bpp);
            for (int32_t left = 0; left < offsets + 1; ++left)
                for (int32_t w = 1; w <= 130; ++w) {
                    const int32_t x = width - w - left;
                    check_request({fill_kind::solid, {x, 0, x + w, 2}, 0xFF000000u | uint32_t(w * 0x10305), 0, {}});
                    if (::testing::Test::HasFailure()) return;
                }
        }
}

// The span fillers alone, at the right end of the row stored last.
template <uint32_t Bpp>
void sweep_span(const picture_t& pic, const bitmap_t& bitmap) {
    const int32_t y = pic.bottom_up ? 0 : pic.height - 1;
    for (int32_t x1 = pic.width; x1 > pic.width - int32_t(64 / Bpp) - 1 && x1 > 0; --x1)
        for (int32_t x0 = x1; x0 >= 0 && x0 > x1 - 130; --x0) {
            const size_t size = size_t(pic.stride) * pic.height;
            std::vector<uint8_t> expected(pic.bytes, pic.bytes + size);
            const picture_t model = pic.over(expected.data());
            const uint32_t value = uint32_t(x0 * 0x9E3779B1u + x1);
            for (int32_t x = x0; x < x1; ++x)
                model.set(x, y, value);
            windows::draw::fill_span<Bpp>(bitmap, y, x0, x1, value);
            ASSERT_EQ(std::memcmp(pic.bytes, expected.data(), size), 0) << x0 << ".." << x1;
        }
}

TEST_F(GdiFills, SpanFillers) {
    const auto run = [&]<uint32_t Bpp>() {
        SCOPED_TRACE(Bpp);
        make_bitmap(151, 3, Bpp, Bpp == 8, Bpp);
        sweep_span<Bpp>(picture(), *bitmap);
    };
    run.operator()<1>();
    run.operator()<2>();
    run.operator()<4>();
    run.operator()<8>();
    run.operator()<16>();
    run.operator()<32>();

    // Hand-worked cases on a zero row.
    make_bitmap(128, 1, 1, false);
    std::memset(row_bytes(0), 0, bitmap->stride);
    windows::draw::fill_span<1>(*bitmap, 0, 3, 5, 1);
    EXPECT_EQ(row_bytes(0)[0], 0x18);
    std::memset(row_bytes(0), 0, bitmap->stride);
    windows::draw::fill_span<1>(*bitmap, 0, 60, 68, 1);
    EXPECT_EQ(row_bytes(0)[7], 0x0F);
    EXPECT_EQ(row_bytes(0)[8], 0xF0);
    EXPECT_EQ(row_bytes(0)[6], 0x00);
    EXPECT_EQ(row_bytes(0)[9], 0x00);
    make_bitmap(8, 1, 16, false);
    std::memset(row_bytes(0), 0, bitmap->stride);
    windows::draw::fill_span<16>(*bitmap, 0, 1, 7, 0x1234);
    const uint8_t sixteen[16] = {0, 0, 0x34, 0x12, 0x34, 0x12, 0x34, 0x12, 0x34, 0x12, 0x34, 0x12, 0x34, 0x12, 0, 0};
    EXPECT_EQ(std::memcmp(row_bytes(0), sixteen, 16), 0);
    // x1 <= x0 stores nothing.
    windows::draw::fill_span<16>(*bitmap, 0, 7, 1, 0xFFFF);
    EXPECT_EQ(std::memcmp(row_bytes(0), sixteen, 16), 0);

    // 24 bits: the span cut to its rectangle.
    make_bitmap(20, 4, 24, true);
    const picture_t pic = picture();
    std::memset(pic.bytes, 0, bitmap->pixels.size);
    const rect_t clip{5, 1, 12, 3};
    windows::draw::fill_span_24bpp(*bitmap, clip, 0, 0, 20, 0x123456);
    windows::draw::fill_span_24bpp(*bitmap, clip, 2, 13, 20, 0x123456);
    for (size_t i = 0; i < bitmap->pixels.size; ++i)
        ASSERT_EQ(pic.bytes[i], 0) << i;
    windows::draw::fill_span_24bpp(*bitmap, clip, 2, clip.left - 5, clip.right + 5, 0xAB123456);
    for (int32_t x = 0; x < 20; ++x)
        EXPECT_EQ(pic.get(x, 2), x >= 5 && x < 12 ? 0x123456u : 0u) << x;
}

// Random requests of every kind on every depth: shapes, row orders, origins,
// rectangles partly outside, clip lists of every form.
TEST_F(GdiFills, RandomRequestsMatchTheModel) {
    std::mt19937 random(0x5EED);
    const auto pick = [&](int32_t lo, int32_t hi) { return lo + int32_t(random() % uint32_t(hi - lo + 1)); };
    const gdi_draw_test::band_ranges_t cuts{.top_low = -3, .top_high = 2, .bands_low = 1, .bands_high = 4,
                                            .max_height = 4, .left_low = -10, .left_high = 20,
                                            .max_width = 60, .max_gap = 20};
    const uint32_t all_depths[] = {1, 2, 4, 8, 16, 24, 32};
    for (int round = 0; round < 600; ++round) {
        const uint32_t bpp = all_depths[round % std::size(all_depths)];
        const int32_t width = pick(1, 130), height = pick(1, 7);
        const bool bottom_up = random() & 1;
        make_bitmap(width, height, bpp, bottom_up, uint32_t(round));
        bitmap->edit_colour_table([&](std::vector<uint32_t>& table) {
            for (uint32_t& entry : table)
                entry = random() & (random() & 1 ? 0xFFFFFFFFu : 0xFFC0C0C0u);
        });

        std::vector<int32_t> bands;
        switch (random() % 6) {
        case 0: break;
        case 1: bands = {end_marker}; break;
        default: bands = gdi_draw_test::random_bands(random, cuts);
        }
        set_clip(bands);
        dc->origin = {pick(-20, 20), pick(-4, 4)};
        const int32_t left = pick(-40, 140), top = pick(-6, 8);
        request_t q;
        q.kind = fill_kind(random() % 4);
        q.rect = {left, top, left + pick(-2, 150), top + pick(-1, 9)};
        q.a = random();
        q.b = random();
        q.pattern_origin = {pick(-9, 9), pick(-9, 9)};
        SCOPED_TRACE(testing::Message() << "round " << round << ", " << bpp << " bpp, " << width << " x "
                                        << height << ", kind " << int(q.kind));
        check_request(q);
        if (::testing::Test::HasFailure()) return;
    }
}

// Every fill over whole bitmaps of each depth and order, through the rows
// the DC chose: the last pixel of the row stored last meets the guard page.
TEST_F(GdiFills, WholeBitmapsEveryFill) {
    for (uint32_t bpp : depths)
        for (bool bottom_up : {false, true})
            for (int32_t width : {1, 37, 64}) {
                SCOPED_TRACE(testing::Message() << bpp << " bpp, width " << width << (bottom_up ? " bottom-up" : ""));
                make_bitmap(width, 3, bpp, bottom_up, 7);
                const rect_t all{0, 0, width, 3};
                check_request({fill_kind::fill_rect, all, 0xFFFFFFFF, 0, {}});
                const picture_t pic = picture();
                EXPECT_EQ(pic.get(width - 1, bottom_up ? 0 : 2),
                          reference_value(pic.bpp, bitmap->colour_table(), 0xFFFFFFFF));
                check_request({fill_kind::checker, all, 0xFF000000, 0xFFFFFFFF, {0, 1}});
                check_request({fill_kind::gradient, all, 0xFF000000, 0xFFFFFFFF, {}});
                check_request({fill_kind::solid, all, 0xFF7F7F7F, 0, {}});
            }
}

} // namespace

namespace {

// A window DC whose table has no screen bitmap draws on nothing: every fill
// returns without touching memory and leaves the counts alone.
TEST(GdiFillsWithoutBitmap, DrawNothing) {
    handle_table_t table;
    live_handle_t<dc_t> dc(&table, table.allocate(std::make_unique<dc_t>(&table, 0x10, false)));
    ASSERT_FALSE(dc->bitmap);
    dc->clip_region->set_rect({0, 0, 100, 100});
    for (const windows::drawing_ops_t& row : windows::drawing_table) {
        row.fill_solid(*dc, {0, 0, 10, 10}, 0xFFFFFFFF);
        row.fill_checker(*dc, {0, 0, 10, 10}, 0xFFFFFFFF, 0, {0, 0});
        row.fill_gradient(*dc, {0, 0, 10, 10}, 0, 0xFFFFFFFF);
    }
    EXPECT_EQ(dc->references, 1u);
}

} // namespace
