// The one-pixel figures (focus frame, two-colour frame, pen line) and the
// icon images (masked and alpha) of all seven drawing rows, against hand-
// worked pixel lists and a plain per-pixel painter written here: pixel get
// and set from the packing of each format, a point-in-band-list test, and
// each figure decided pixel by pixel from its definition. It shares no code
// with the drawing loops.
//
// Every pixel block ends at an inaccessible page and starts after guard
// bytes that must keep their values. After every call the bitmap is marked
// modified and every reference and pin count in the handle table is where
// it was (the slots drop the pens and icons they are given).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "qel/bitmap.h"
#include "windows/core/handles.h"
#include "windows/gdi/dc.h"
#include "windows/gdi/draw/drawing_ops.h"
#include "windows/gdi/gdi_objects.h"
#include "windows/gdi/icon.h"
#include "windows/gdi/regions.h"
#include "tests/windows/gdi_draw_rig.h"

namespace {

using windows::bitmap_t;
using windows::dc_t;
using windows::handle_table_t;
using windows::icon_t;
using windows::live_handle_t;
using windows::pen_t;
using windows::point_t;
using windows::rect_t;

using gdi_draw_test::depths;
using gdi_draw_test::end_marker;
using gdi_draw_test::in_bands;
using gdi_draw_test::picture_t;
using gdi_draw_test::reference_value;
constexpr uint32_t null_pen = 5;

// --- The reference painter ------------------------------------------------------------

// The focus frame's inversion of one pixel value.
uint32_t focus_inverted(uint32_t bpp, uint32_t v) {
    if (bpp == 24) return v ^ 0x00FFFF;
    if (bpp == 32) return ~v;
    return v ^ ((1u << bpp) - 1);
}

// Each pixel of the outline is inverted once per edge it lies on (a row
// frame's pixels twice) when its distance from the corner is even.
void model_focus(const picture_t& pic, const std::vector<int32_t>& bands, const rect_t& r) {
    if (r.left >= r.right || r.top >= r.bottom) return;
    for (int32_t y = 0; y < pic.height; ++y)
        for (int32_t x = 0; x < pic.width; ++x) {
            if (!in_bands(bands, x, y) || x < r.left || x >= r.right || y < r.top || y >= r.bottom) continue;
            if ((int64_t(x) - r.left + int64_t(y) - r.top) % 2 != 0) continue;
            const bool inner_row = y > r.top && y < int64_t(r.bottom) - 1;
            const int times = (y == r.top) + (y == int64_t(r.bottom) - 1) + (inner_row && x == r.left) +
                              (inner_row && x == int64_t(r.right) - 1);
            if (times % 2) pic.set(x, y, focus_inverted(pic.bpp, pic.get(x, y)));
        }
}

// The bottom row and the right column in b, the rest of the outline in a.
void model_frame(const picture_t& pic, const std::vector<int32_t>& bands, const rect_t& r, uint32_t a,
                 uint32_t b) {
    if (r.left >= r.right || r.top >= r.bottom) return;
    for (int32_t y = 0; y < pic.height; ++y)
        for (int32_t x = 0; x < pic.width; ++x) {
            if (!in_bands(bands, x, y) || x < r.left || x >= r.right || y < r.top || y >= r.bottom) continue;
            if (y == int64_t(r.bottom) - 1 || x == int64_t(r.right) - 1)
                pic.set(x, y, b);
            else if (y == r.top || x == r.left)
                pic.set(x, y, a);
        }
}

// For every coordinate of the bitmap on the line's major axis: the pixel
// the line has there, if any, by its index from the start, its minor
// coordinate the floor of (m0 2^31 + i increment) / 2^31 in 128 bits.
void model_line(const picture_t& pic, const std::vector<int32_t>& bands, int32_t x0, int32_t y0, int32_t x1,
                int32_t y1, uint32_t value) {
    const int64_t dx = int64_t(x1) - x0, dy = int64_t(y1) - y0;
    if (dx == 0 && dy == 0) return;
    const bool y_major = std::llabs(dy) >= std::llabs(dx);
    const int64_t major0 = y_major ? y0 : x0, minor0 = y_major ? x0 : y0;
    const int64_t major_d = y_major ? dy : dx, minor_d = y_major ? dx : dy;
    const int64_t n = std::llabs(major_d), step = major_d > 0 ? 1 : -1;
    const int64_t increment = minor_d * (int64_t(1) << 31) / n;
    const int32_t extent = y_major ? pic.height : pic.width;
    for (int32_t c = 0; c < extent; ++c) {
        const int64_t i = (c - major0) * step;
        if (i < 0 || i >= n) continue;
        const __int128 accumulator = __int128(minor0) * (int64_t(1) << 31) + __int128(i) * increment;
        const int64_t minor = int64_t(accumulator >> 31);
        const int64_t x = y_major ? minor : c, y = y_major ? c : minor;
        if (pic.inside(x, y) && in_bands(bands, x, y)) pic.set(int32_t(x), int32_t(y), value);
    }
}

// The image's value as a pixel of the format: the low bits of blue as the
// index, r5g6b5, or the colour without alpha.
uint32_t image_value(uint32_t bpp, uint32_t v) {
    if (bpp <= 8) return v & ((1u << bpp) - 1);
    if (bpp == 16) return ((v >> 19) & 31) << 11 | ((v >> 10) & 63) << 5 | ((v >> 3) & 31);
    return v & 0xFFFFFF;
}

uint32_t image_blend(uint32_t bpp, uint32_t d, uint32_t v, uint32_t a) {
    const auto mix = [a](uint32_t old, uint32_t now) { return (old * (256 - a) + now * a) / 256; };
    if (bpp <= 8) return mix(d, v & 0xFF) % (1u << bpp);
    if (bpp == 16) {
        const uint32_t n = image_value(16, v);
        return mix(d >> 11, n >> 11) << 11 | mix((d >> 5) & 63, (n >> 5) & 63) << 5 | mix(d & 31, n & 31);
    }
    return mix(d >> 16 & 0xFF, v >> 16 & 0xFF) << 16 | mix(d >> 8 & 0xFF, v >> 8 & 0xFF) << 8 |
           mix(d & 0xFF, v & 0xFF);
}

uint32_t image_rule(uint32_t bpp, bool masked, uint32_t d, uint32_t v) {
    const uint32_t a = v >> 24;
    if (masked) return a >= 0x80 ? image_value(bpp, v) : d ^ image_value(bpp, v);
    if (a == 0) return d;
    if (a == 0xFF) return image_value(bpp, v);
    return image_blend(bpp, d, v, a);
}

// Every pixel of the destination inside the clip region whose image pixel
// (counted from the destination's corner plus the source's) lies inside the
// image.
void model_image(const picture_t& pic, const std::vector<int32_t>& bands, const qel::direct_bitmap_t& image,
                 const rect_t& dst, const rect_t& src, bool masked) {
    for (int32_t y = 0; y < pic.height; ++y)
        for (int32_t x = 0; x < pic.width; ++x) {
            if (!in_bands(bands, x, y) || x < dst.left || x >= dst.right || y < dst.top || y >= dst.bottom)
                continue;
            const int64_t column = int64_t(x) - dst.left + src.left, row = int64_t(y) - dst.top + src.top;
            if (column < 0 || row < 0 || column >= image.width || row >= image.height) continue;
            pic.set(x, y,
                    image_rule(pic.bpp, masked, pic.get(x, y),
                               image.pixels[size_t(row) * image.stride + size_t(column)]));
        }
}

// --- The fixture ------------------------------------------------------------------------

class GdiFigures : public gdi_draw_test::DrawRig {
protected:
    std::vector<uint32_t> handles_to_close;

    void TearDown() override {
        drop_bitmap();
        for (uint32_t handle : handles_to_close)
            table.close(handle);
        close_dc();
    }

    const std::vector<int32_t>& bands() const { return dc->clip_region->bands; }
    void fill_all(uint32_t value) {
        const picture_t pic = picture();
        for (int32_t y = 0; y < pic.height; ++y)
            for (int32_t x = 0; x < pic.width; ++x)
                pic.set(x, y, value);
    }

    live_handle_t<pen_t> make_pen(uint32_t style, uint32_t colour, int32_t width = 1) {
        live_handle_t<pen_t> pen(&table,
                                 table.allocate(std::make_unique<pen_t>(&table, style, width, 0, colour)));
        handles_to_close.push_back(pen.handle);
        return pen;
    }
    // An icon without bitmaps whose rendering at the image's size is `image`.
    live_handle_t<icon_t> make_icon(const qel::direct_bitmap_t& image, bool close_at_end = true) {
        live_handle_t<icon_t> icon(
            &table, table.allocate(std::make_unique<icon_t>(&table, live_handle_t<bitmap_t>(),
                                                            live_handle_t<bitmap_t>(), 1, point_t{})));
        icon->renderings[uint64_t(image.width) << 32 | image.height] = image;
        if (close_at_end) handles_to_close.push_back(icon.handle);
        return icon;
    }

    // Runs `draw` and checks the whole pixel block against `model` painted on
    // a copy, the guard bytes, the modified mark and the counts.
    void check(const std::function<void()>& draw, const std::function<void(const picture_t&)>& model) {
        std::vector<uint8_t> expected = block();
        model(picture().over(expected.data()));
        bitmap->modified = 0;
        const auto before = counts();
        draw();
        EXPECT_EQ(bitmap->modified, 1);
        EXPECT_TRUE(counts() == before);
        EXPECT_TRUE(guard_intact());
        expect_block(expected);
    }

    // The figures through the DC's row, each checked against the painter. The
    // model takes bitmap coordinates: the DC origin is added here.
    rect_t moved(const rect_t& r) const {
        return {int32_t(uint32_t(r.left) + uint32_t(dc->origin.x)),
                int32_t(uint32_t(r.top) + uint32_t(dc->origin.y)),
                int32_t(uint32_t(r.right) + uint32_t(dc->origin.x)),
                int32_t(uint32_t(r.bottom) + uint32_t(dc->origin.y))};
    }
    void check_focus(const rect_t& r) {
        check([&] { dc->drawing_row->draw_focus_frame(*dc, r); },
              [&](const picture_t& p) {
                  if (r.left < r.right && r.top < r.bottom) model_focus(p, bands(), moved(r));
              });
    }
    void check_frame(const rect_t& r, uint32_t a, uint32_t b) {
        const picture_t pic = picture();
        const uint32_t va = reference_value(pic.bpp, bitmap->colour_table(), a);
        const uint32_t vb = reference_value(pic.bpp, bitmap->colour_table(), b);
        check([&] { dc->drawing_row->draw_frame(*dc, r, a, b); },
              [&](const picture_t& p) {
                  if (r.left < r.right && r.top < r.bottom) model_frame(p, bands(), moved(r), va, vb);
              });
    }
    void check_line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour) {
        live_handle_t<pen_t> pen(&table, table.allocate(std::make_unique<pen_t>(&table, 0, 1, 0, colour)));
        const uint32_t value = reference_value(picture().bpp, bitmap->colour_table(), colour);
        const rect_t ends = moved({x0, y0, x1, y1});
        check([&] { dc->drawing_row->draw_line(*dc, x0, y0, x1, y1, pen); },
              [&](const picture_t& p) {
                  model_line(p, bands(), ends.left, ends.top, ends.right, ends.bottom, value);
              });
        close(pen);
    }
    void check_image(const qel::direct_bitmap_t& image, const rect_t& dst, const rect_t& src, bool masked) {
        live_handle_t<icon_t> icon = make_icon(image, false);
        check(
            [&] {
                if (masked)
                    dc->drawing_row->draw_image_masked(*dc, icon, dst, src);
                else
                    dc->drawing_row->draw_image_alpha(*dc, icon, dst, src);
            },
            [&](const picture_t& p) {
                if (int64_t(dst.right) - dst.left == image.width &&
                    int64_t(dst.bottom) - dst.top == image.height)
                    model_image(p, bands(), image, dst, src, masked);
            });
        close(icon);
    }
    // Drops the test's reference and the handle's pin: the table has 4096
    // slots and the sweeps make a pen or an icon per call.
    template <class T>
    void close(live_handle_t<T>& object) {
        const uint32_t handle = object.handle;
        object.reset();
        table.close(handle);
    }

    // The pixels of the bitmap that differ from `background`.
    std::set<std::pair<int32_t, int32_t>> changed(uint32_t background) const {
        std::set<std::pair<int32_t, int32_t>> out;
        const picture_t pic = picture();
        for (int32_t y = 0; y < pic.height; ++y)
            for (int32_t x = 0; x < pic.width; ++x)
                if (pic.get(x, y) != background) out.insert({x, y});
        return out;
    }
};

using pixels_t = std::set<std::pair<int32_t, int32_t>>;

// --- Focus frames -----------------------------------------------------------------------

TEST_F(GdiFigures, FocusFrameInvertsEveryOtherOutlinePixel) {
    // Before and after of one inverted pixel, per format.
    const struct {
        uint32_t bpp, before, after;
    } formats[] = {{1, 0, 1},
                   {2, 1, 2},
                   {4, 5, 10},
                   {8, 0x12, 0xED},
                   {16, 0x1234, 0xEDCB},
                   {24, 0xFFFFFF, 0xFF0000},
                   {32, 0xFF102030, 0x00EFDFCF}};
    const struct {
        rect_t rect;
        pixels_t inverted;
    } shapes[] = {
        {{0, 0, 4, 3}, {{0, 0}, {2, 0}, {0, 2}, {2, 2}, {3, 1}}},
        {{2, 1, 3, 2}, {}},               // 1 x 1
        {{0, 1, 5, 2}, {}},               // one row
        {{1, 0, 2, 5}, {{1, 0}, {1, 4}}}, // one column, odd height
        {{1, 0, 2, 4}, {{1, 0}}},         // one column, even height
        {{1, 1, 5, 5}, {{1, 1}, {3, 1}, {2, 4}, {4, 4}, {4, 2}, {1, 3}}},
    };
    for (const auto& f : formats)
        for (const auto& s : shapes) {
            SCOPED_TRACE(testing::Message() << f.bpp << " bpp, rect " << s.rect.left << "," << s.rect.top
                                            << "," << s.rect.right << "," << s.rect.bottom);
            make_bitmap(7, 6, f.bpp, f.bpp % 16 == 0);
            fill_all(f.before);
            dc->drawing_row->draw_focus_frame(*dc, s.rect);
            const picture_t pic = picture();
            for (int32_t y = 0; y < pic.height; ++y)
                for (int32_t x = 0; x < pic.width; ++x)
                    EXPECT_EQ(pic.get(x, y), s.inverted.count({x, y}) ? f.after : f.before) << x << "," << y;
            // Twice restores.
            dc->drawing_row->draw_focus_frame(*dc, s.rect);
            EXPECT_TRUE(changed(f.before).empty());
        }
    // 24 bpp white: the bytes 00 00 FF.
    make_bitmap(4, 1, 24, false);
    fill_all(0xFFFFFF);
    dc->drawing_row->draw_focus_frame(*dc, {0, 0, 1, 2});
    EXPECT_EQ(bitmap->row(0)[0], 0x00);
    EXPECT_EQ(bitmap->row(0)[1], 0x00);
    EXPECT_EQ(bitmap->row(0)[2], 0xFF);
}

TEST_F(GdiFigures, FocusFrameEmptyAndMoved) {
    make_bitmap(30, 30, 8, false);
    for (const rect_t& r : {rect_t{3, 3, 3, 9}, rect_t{3, 9, 8, 2}, rect_t{5, 5, 4, 6}}) {
        check_focus(r);
        check_frame(r, 0xFFFFFFFF, 0xFF000000);
    }
    dc->origin = {10, 20};
    check_focus({0, 0, 5, 4});
    check_focus({-13, -23, 40, 40});
    // Origin sums wrap: round to an inverted rectangle (nothing drawn) or
    // back into the bitmap.
    dc->origin = {INT32_MAX, INT32_MAX};
    for (const rect_t& r : {rect_t{0, 0, 10, 10}, rect_t{-10, -5, 1, 1}, rect_t{-10, -5, 3, 4},
                            rect_t{INT32_MIN + 2, INT32_MIN + 1, INT32_MIN + 9, INT32_MIN + 7}}) {
        check_focus(r);
        check_frame(r, 0xFFFFFFFF, 0xFF000000);
    }
    // Negative corners: the phase comes from the rectangle's own corner.
    dc->origin = {0, 0};
    check_focus({-3, -2, 6, 7});
    check_focus({-4, -2, 7, 7});
}

// --- Frames ---------------------------------------------------------------------------------

TEST_F(GdiFigures, FrameColours) {
    // On black the first colour (white) shows, on white the second (black):
    // which pixels each colour takes, in every format.
    const pixels_t first = {{0, 0}, {1, 0}, {0, 1}};
    const pixels_t second = {{2, 0}, {2, 1}, {2, 2}, {1, 2}, {0, 2}};
    const pixels_t thin = {{1, 4}, {2, 4}, {3, 4}, {4, 4}, {5, 0}, {5, 1}, {5, 2}, {5, 3}};
    for (uint32_t bpp : depths) {
        SCOPED_TRACE(testing::Message() << bpp << " bpp");
        make_bitmap(6, 5, bpp, bpp == 8);
        const uint32_t white = reference_value(picture().bpp, bitmap->colour_table(), 0xFFFFFFFF);
        const uint32_t black = reference_value(picture().bpp, bitmap->colour_table(), 0xFF000000);
        ASSERT_NE(white, black);
        fill_all(black);
        dc->drawing_row->draw_frame(*dc, {0, 0, 3, 3}, 0xFFFFFFFF, 0xFF000000);
        EXPECT_EQ(changed(black), first);
        fill_all(white);
        dc->drawing_row->draw_frame(*dc, {0, 0, 3, 3}, 0xFFFFFFFF, 0xFF000000);
        EXPECT_EQ(changed(white), second);
        // One pixel high, one pixel wide: all in the second colour.
        fill_all(white);
        dc->drawing_row->draw_frame(*dc, {1, 4, 5, 5}, 0xFFFFFFFF, 0xFF000000);
        dc->drawing_row->draw_frame(*dc, {5, 0, 6, 4}, 0xFFFFFFFF, 0xFF000000);
        EXPECT_EQ(changed(white), thin);
        fill_all(black);
        dc->drawing_row->draw_frame(*dc, {1, 4, 5, 5}, 0xFFFFFFFF, 0xFF000000);
        dc->drawing_row->draw_frame(*dc, {5, 0, 6, 4}, 0xFFFFFFFF, 0xFF000000);
        EXPECT_TRUE(changed(black).empty());
    }
    // The origin moves the outline: (0, 0, 3, 3) at (10, 20) covers columns
    // 10 to 12 of rows 20 to 22.
    make_bitmap(16, 24, 32, false);
    fill_all(0);
    dc->origin = {10, 20};
    dc->drawing_row->draw_frame(*dc, {0, 0, 3, 3}, 0xFF0000FF, 0xFF00FF00);
    EXPECT_EQ(changed(0),
              (pixels_t{{10, 20}, {11, 20}, {12, 20}, {10, 21}, {12, 21}, {10, 22}, {11, 22}, {12, 22}}));
    EXPECT_EQ(picture().get(10, 20), 0x000000FFu);
    EXPECT_EQ(picture().get(12, 20), 0x0000FF00u);
    // Whatever the colour's top byte, a 32 bpp pixel's stays 0.
    dc->drawing_row->draw_frame(*dc, {0, 0, 3, 3}, 0x000A246A, 0x000A246A);
    EXPECT_EQ(picture().get(11, 22), 0x000A246Au);
}

// --- Lines ----------------------------------------------------------------------------------

TEST_F(GdiFigures, LinePixelLists) {
    const struct {
        point_t from, to;
        pixels_t pixels;
    } lines[] = {
        {{0, 0}, {10, 3}, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 1}, {5, 1}, {6, 1}, {7, 2}, {8, 2}, {9, 2}}},
        {{10, 3}, {0, 0}, {{10, 3}, {9, 2}, {8, 2}, {7, 2}, {6, 1}, {5, 1}, {4, 1}, {3, 0}, {2, 0}, {1, 0}}},
        {{0, 0}, {4, 0}, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}},
        {{5, 0}, {0, 0}, {{5, 0}, {4, 0}, {3, 0}, {2, 0}, {1, 0}}},
        {{0, 0}, {3, 3}, {{0, 0}, {1, 1}, {2, 2}}},
        {{0, 6}, {3, 3}, {{0, 6}, {1, 5}, {2, 4}}},
        {{5, 0}, {5, 4}, {{5, 0}, {5, 1}, {5, 2}, {5, 3}}},
        // No half-pixel offset: one column for all ten rows; leftward moves
        // a column after the first pixel.
        {{1, 0}, {2, 10}, {{1, 0}, {1, 1}, {1, 2}, {1, 3}, {1, 4}, {1, 5}, {1, 6}, {1, 7}, {1, 8}, {1, 9}}},
        {{1, 0}, {0, 10}, {{1, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {0, 6}, {0, 7}, {0, 8}, {0, 9}}},
        {{2, 2}, {2, 2}, {}},
    };
    for (uint32_t bpp : depths)
        for (const auto& l : lines) {
            SCOPED_TRACE(testing::Message() << bpp << " bpp, " << l.from.x << "," << l.from.y << " to "
                                            << l.to.x << "," << l.to.y);
            make_bitmap(12, 11, bpp, bpp != 4);
            const uint32_t black = reference_value(picture().bpp, bitmap->colour_table(), 0xFF000000);
            fill_all(black);
            check_line(l.from.x, l.from.y, l.to.x, l.to.y, 0xFFFFFFFF);
            EXPECT_EQ(changed(black), l.pixels);
        }
    // Upward from (0, 0) to (3, -3), seen through an origin of (0, 5).
    make_bitmap(8, 8, 32, false);
    fill_all(0);
    dc->origin = {0, 5};
    check_line(0, 0, 3, -3, 0xFFFFFFFF);
    EXPECT_EQ(changed(0), (pixels_t{{0, 5}, {1, 4}, {2, 3}}));
}

TEST_F(GdiFigures, PolylineAndPens) {
    make_bitmap(8, 8, 32, false);
    fill_all(0);
    // Each shared point drawn once, by the segment that starts there; the
    // last point not at all. Through the DC's own line call, as a polyline
    // draws from each point to the next.
    const point_t points[] = {{0, 0}, {3, 0}, {3, 3}};
    live_handle_t<pen_t> pen = make_pen(0, 0x00808080);
    const auto before = counts();
    for (size_t i = 0; i + 1 < std::size(points); ++i)
        dc->draw_line(points[i].x, points[i].y, points[i + 1].x, points[i + 1].y, pen);
    EXPECT_TRUE(counts() == before);
    EXPECT_EQ(changed(0), (pixels_t{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {3, 1}, {3, 2}}));
    EXPECT_EQ(picture().get(3, 0), 0x00808080u);

    // Width 5 and a dash style draw the one-pixel solid line of width 1.
    fill_all(0);
    dc->drawing_row->draw_line(*dc, 1, 1, 7, 4, make_pen(0, 0xFFFFFFFF, 5));
    const pixels_t wide = changed(0);
    fill_all(0);
    dc->drawing_row->draw_line(*dc, 1, 1, 7, 4, make_pen(1, 0xFFFFFFFF, 1));
    EXPECT_EQ(changed(0), wide);
    EXPECT_EQ(wide.size(), 6u);

    // No pen and PS_NULL draw nothing; the bitmap is marked all the same and
    // the pen's reference is dropped.
    fill_all(0);
    const live_handle_t<pen_t> null = make_pen(null_pen, 0xFFFFFFFF);
    check([&] { dc->drawing_row->draw_line(*dc, 0, 0, 7, 7, null); }, [](const picture_t&) {});
    check([&] { dc->drawing_row->draw_line(*dc, 0, 0, 7, 7, live_handle_t<pen_t>()); },
          [](const picture_t&) {});
    live_handle_t<pen_t> taken = make_pen(0, 0xFFFFFFFF);
    const pen_t* object = taken.get();
    const uint32_t references = object->references;
    dc->drawing_row->draw_line(*dc, 0, 0, 0, 0, std::move(taken));
    EXPECT_FALSE(taken);
    EXPECT_EQ(object->references, references - 1);
    EXPECT_TRUE(changed(0).empty());
}

// Ends near the limits of the 32-bit range: the widened bounds, the extent
// and the start of the accumulator need more than 32 bits, and a clipped
// line costs no more than its visible part.
TEST_F(GdiFigures, LinesFromFarAway) {
    for (uint32_t bpp : depths) {
        SCOPED_TRACE(testing::Message() << bpp << " bpp");
        make_bitmap(16, 9, bpp, true);
        const uint32_t black = reference_value(picture().bpp, bitmap->colour_table(), 0xFF000000);
        fill_all(black);
        check_line(-2000000000, 3, 6, 3, 0xFFFFFFFF);
        EXPECT_EQ(changed(black), (pixels_t{{0, 3}, {1, 3}, {2, 3}, {3, 3}, {4, 3}, {5, 3}}));
        check_line(-2000000000, -1000000000, 12, 5, 0xFF808080);
        check_line(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, 0xFFFFFFFF);
        check_line(INT32_MAX, INT32_MIN, INT32_MIN, INT32_MAX, 0xFFFFFFFF);
        check_line(INT32_MIN, 4, INT32_MAX, 4, 0xFF0000FF);
        check_line(7, INT32_MAX, 7, INT32_MIN, 0xFF0000FF);
        check_line(INT32_MAX, INT32_MAX, 3, 2, 0xFFFFFFFF);
        check_line(3, 2, INT32_MIN, INT32_MIN + 5, 0xFFFFFFFF);
        // The origin pushes an end past the range: the sum wraps, as every
        // coordinate the slots move does.
        dc->origin = {INT32_MAX, 0};
        check_line(INT32_MIN + 1, 1, INT32_MIN + 12, 8, 0xFFFFFFFF);
        dc->origin = {0, 0};
    }
    // Within 32-bit reach the pixels are those of the short line.
    make_bitmap(16, 9, 32, false);
    fill_all(0);
    check_line(-2000000000, 3, 6, 3, 0xFFFFFFFF);
    EXPECT_EQ(picture().get(5, 3), 0x00FFFFFFu);
    EXPECT_EQ(picture().get(6, 3), 0u);
}

// Lines that start on the first row of a band or the first column of a span
// store nothing in the band above or the span to the left.
TEST_F(GdiFigures, LinesStartingOnClipEdges) {
    for (uint32_t bpp : {1u, 8u, 24u}) {
        make_bitmap(16, 12, bpp, false);
        set_clip({0, 4, 1, 0, 16, 4, 12, 2, 0, 5, 5, 16, end_marker});
        const uint32_t black = reference_value(picture().bpp, bitmap->colour_table(), 0xFF000000);
        fill_all(black);
        check_line(3, 4, 3, 11, 0xFFFFFFFF);
        check_line(5, 6, 15, 6, 0xFFFFFFFF);
        check_line(5, 7, 15, 10, 0xFFFFFFFF);
        // Backwards onto the edges.
        check_line(9, 3, 9, 0, 0xFFFFFFFF);
        check_line(4, 9, 0, 9, 0xFFFFFFFF);
        EXPECT_EQ(picture().get(3, 3), black);
        EXPECT_EQ(picture().get(4, 6), black);
        EXPECT_EQ(picture().get(3, 4), reference_value(picture().bpp, bitmap->colour_table(), 0xFFFFFFFF));
    }
}

// --- Clip invariance ----------------------------------------------------------------------

// Cuts `r` into random bands and each band into random spans: a band list
// that covers exactly the pixels of r.
std::vector<int32_t> cut_into_pieces(const rect_t& r, std::mt19937& random) {
    std::vector<int32_t> list;
    for (int32_t y = r.top; y < r.bottom;) {
        const int32_t bottom = std::min(r.bottom, y + 1 + int32_t(random() % 4));
        std::vector<int32_t> spans;
        for (int32_t x = r.left; x < r.right;) {
            const int32_t right = std::min(r.right, x + 1 + int32_t(random() % 9));
            spans.insert(spans.end(), {x, right});
            x = right;
        }
        list.insert(list.end(), {y, bottom, int32_t(spans.size() / 2)});
        list.insert(list.end(), spans.begin(), spans.end());
        y = bottom;
    }
    list.push_back(end_marker);
    return list;
}

// A random image of the given size, alpha mostly 0, 7Fh, 80h or FFh.
qel::direct_bitmap_t random_image(uint32_t width, uint32_t height, std::mt19937& random) {
    qel::direct_bitmap_t image(width, height);
    const uint32_t alphas[] = {0, 0x7F, 0x80, 0xFF, 0x01, 0xFE};
    for (uint32_t& p : image.pixels)
        p = alphas[random() % 6] << 24 | (random() & 0xFFFFFF);
    return image;
}

TEST_F(GdiFigures, EveryFigureIndependentOfTheClipCut) {
    std::mt19937 random(0xF16);
    const auto pick = [&](int32_t lo, int32_t hi) { return lo + int32_t(random() % uint32_t(hi - lo + 1)); };
    for (int round = 0; round < 700; ++round) {
        const uint32_t bpp = depths[round % 7];
        const int32_t width = pick(1, 70), height = pick(1, 12);
        const bool bottom_up = random() & 1;
        const uint32_t seed = uint32_t(round);
        make_bitmap(width, height, bpp, bottom_up, seed);
        bitmap->edit_colour_table([&](std::vector<uint32_t>& table) {
            for (uint32_t& entry : table)
                entry = random();
        });
        const rect_t clip{pick(-3, width / 2), pick(-2, height / 2), pick(width / 2 + 1, width + 3),
                          pick(height / 2 + 1, height + 2)};
        const std::vector<int32_t> one = {clip.top, clip.bottom, 1, clip.left, clip.right, end_marker};
        const std::vector<int32_t> cut = cut_into_pieces(clip, random);
        dc->origin = {pick(-5, 5), pick(-5, 5)};
        const int kind = int(random() % 5);
        const rect_t r{pick(-10, width + 2), pick(-5, height + 2), pick(-10, width + 10),
                       pick(-5, height + 5)};
        const uint32_t a = random(), b = random();
        const qel::direct_bitmap_t image = random_image(uint32_t(pick(1, 40)), uint32_t(pick(1, 14)), random);
        const rect_t dst{r.left, r.top, r.left + int32_t(image.width), r.top + int32_t(image.height)};
        const rect_t src{pick(-2, 3), pick(-2, 3), 0, 0};
        SCOPED_TRACE(testing::Message() << "round " << round << ", " << bpp << " bpp, kind " << kind);

        std::vector<uint8_t> results[2];
        for (int pass = 0; pass < 2; ++pass) {
            // The same starting pixels for both cuts.
            std::mt19937 bytes(seed);
            for (size_t i = 0; i < block_size(); ++i)
                bitmap->pixels.host[i] = uint8_t(bytes());
            set_clip(pass ? cut : one);
            switch (kind) {
            case 0: check_focus(r); break;
            case 1: check_frame(r, a, b); break;
            case 2: check_line(r.left, r.top, r.right, r.bottom, a); break;
            case 3: check_image(image, dst, src, true); break;
            default: check_image(image, dst, src, false); break;
            }
            results[pass].assign(bitmap->pixels.host, bitmap->pixels.host + block_size());
        }
        EXPECT_EQ(results[0], results[1]);
        if (::testing::Test::HasFailure()) return;
    }
}

// Band lists with holes, out-of-bitmap spans and any order, as a guest's
// region may give.
TEST_F(GdiFigures, RandomRegionsMatchTheModel) {
    std::mt19937 random(0xB0B);
    const auto pick = [&](int32_t lo, int32_t hi) { return lo + int32_t(random() % uint32_t(hi - lo + 1)); };
    const gdi_draw_test::band_ranges_t cuts{.top_low = -3, .top_high = 2, .bands_low = 0, .bands_high = 4,
                                            .max_height = 4, .left_low = -10, .left_high = 10,
                                            .max_width = 30, .max_gap = 10};
    for (int round = 0; round < 500; ++round) {
        const uint32_t bpp = depths[round % 7];
        const int32_t width = pick(1, 50), height = pick(1, 9);
        make_bitmap(width, height, bpp, random() & 1, uint32_t(round));
        set_clip(gdi_draw_test::random_bands(random, cuts));
        const rect_t r{pick(-10, width + 2), pick(-5, height + 2), pick(-10, width + 10),
                       pick(-5, height + 5)};
        SCOPED_TRACE(testing::Message() << "round " << round << ", " << bpp << " bpp");
        check_focus(r);
        check_frame(r, random(), random());
        check_line(r.left, r.top, r.right, r.bottom, random());
        const qel::direct_bitmap_t image = random_image(uint32_t(pick(1, 30)), uint32_t(pick(1, 10)), random);
        const rect_t dst{r.left, r.top, r.left + int32_t(image.width), r.top + int32_t(image.height)};
        check_image(image, dst, {}, random() & 1);
        if (::testing::Test::HasFailure()) return;
    }
}

// --- Images ---------------------------------------------------------------------------------

TEST_F(GdiFigures, ImageRulesPerFormat) {
    enum rule_t { masked, alpha };
    const struct {
        rule_t rule;
        uint32_t bpp, before, image, after;
    } cases[] = {
        // Nothing from 00000000h under either rule.
        {masked, 1, 1, 0, 1},
        {masked, 8, 0x12, 0, 0x12},
        {masked, 16, 0x1234, 0, 0x1234},
        {masked, 24, 0x123456, 0, 0x123456},
        {masked, 32, 0xAB123456, 0, 0xAB123456},
        {alpha, 4, 5, 0, 5},
        {alpha, 32, 0xAB123456, 0, 0xAB123456},
        // 00FFFFFFh inverts: the top byte of a 32 bpp pixel stays.
        {masked, 1, 0, 0x00FFFFFF, 1},
        {masked, 1, 1, 0x00FFFFFF, 0},
        {masked, 2, 1, 0x00FFFFFF, 2},
        {masked, 4, 5, 0x00FFFFFF, 10},
        {masked, 8, 0x12, 0x00FFFFFF, 0xED},
        {masked, 16, 0x1234, 0x00FFFFFF, 0xEDCB},
        {masked, 24, 0x123456, 0x00FFFFFF, 0xEDCBA9},
        {masked, 32, 0xAB123456, 0x00FFFFFF, 0xABEDCBA9},
        // FF000000h stores 0, a 32 bpp top byte included.
        {masked, 1, 1, 0xFF000000, 0},
        {masked, 8, 0x12, 0xFF000000, 0},
        {masked, 16, 0x1234, 0xFF000000, 0},
        {masked, 24, 0x123456, 0xFF000000, 0},
        {masked, 32, 0xAB123456, 0xFF000000, 0},
        // Alpha 80h copies, 7Fh combines.
        {masked, 32, 0xFF0F0F0F, 0x80F0F0F0, 0x00F0F0F0},
        {masked, 32, 0xFF0F0F0F, 0x7FF0F0F0, 0xFFFFFFFF},
        {masked, 8, 0x0F, 0x80FFFFF0, 0xF0},
        {masked, 8, 0x0F, 0x7FFFFFF0, 0xFF},
        // An opaque blue CCh is index Ch on 4 bpp.
        {masked, 4, 3, 0xFF0000CC, 0xC},
        {alpha, 4, 3, 0xFF0000CC, 0xC},
        // Half alpha of white over black: 7Fh per byte, the top byte 0.
        {alpha, 24, 0, 0x80FFFFFF, 0x7F7F7F},
        {alpha, 32, 0xFF000000, 0x80FFFFFF, 0x007F7F7F},
        // 15, 31 and 15 in the 5-6-5 fields.
        {alpha, 16, 0, 0x80FFFFFF, 0x7BEF},
        // Blue FFh at alpha 80h over index 0: 7Fh.
        {alpha, 8, 0, 0x800000FF, 0x7F},
        // Alpha FFh stores the value; 32 bpp with alpha 0.
        {alpha, 32, 0xAB123456, 0xFF654321, 0x00654321},
        {alpha, 8, 0x12, 0xFF0000AB, 0xAB},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.rule == masked ? "masked " : "alpha ") << c.bpp << " bpp, "
                                        << std::hex << c.before << " under " << c.image);
        make_bitmap(5, 3, c.bpp, c.bpp == 24);
        fill_all(c.before);
        qel::direct_bitmap_t image(1, 1);
        image.pixels[0] = c.image;
        const live_handle_t<icon_t> icon = make_icon(image);
        if (c.rule == masked)
            dc->drawing_row->draw_image_masked(*dc, icon, {2, 1, 3, 2}, {0, 0, 1, 1});
        else
            dc->drawing_row->draw_image_alpha(*dc, icon, {2, 1, 3, 2}, {0, 0, 1, 1});
        EXPECT_EQ(picture().get(2, 1), c.after);
        EXPECT_EQ(changed(c.before), (c.before == c.after ? pixels_t{} : pixels_t{{2, 1}}));
    }
}

// A 32 x 32 monochrome icon (the AND half above the XOR half of its mask)
// drawn through its real rendering.
class GdiFiguresIcons : public GdiFigures {
protected:
    // and_bits, xor_bits: bit x of row y, 1 set.
    live_handle_t<icon_t> monochrome_icon(const std::vector<uint32_t>& and_rows,
                                          const std::vector<uint32_t>& xor_rows) {
        auto mask = bitmap_t::create(&table, 32, 64, 1, windows::guest_block_t(), true);
        for (uint32_t y = 0; y < 32; ++y)
            for (uint32_t half = 0; half < 2; ++half) {
                const uint32_t bits = half ? xor_rows[y] : and_rows[y];
                uint8_t* row = mask->row(y + 32 * half);
                for (uint32_t byte = 0; byte < 4; ++byte)
                    row[byte] = uint8_t(bits >> (24 - 8 * byte));
            }
        live_handle_t<icon_t> icon(
            &table, table.allocate(std::make_unique<icon_t>(
                        &table, live_handle_t<bitmap_t>(),
                        live_handle_t<bitmap_t>(&table, table.allocate(std::move(mask))), 1, point_t{})));
        handles_to_close.push_back(icon.handle);
        return icon;
    }
};

TEST_F(GdiFiguresIcons, MonochromeIconOnOneAndEightBits) {
    std::mt19937 random(32);
    std::vector<uint32_t> and_rows(32), xor_rows(32);
    for (uint32_t y = 0; y < 32; ++y)
        and_rows[y] = random(), xor_rows[y] = random();
    const live_handle_t<icon_t> icon = monochrome_icon(and_rows, xor_rows);
    for (uint32_t bpp : {1u, 8u}) {
        SCOPED_TRACE(testing::Message() << bpp << " bpp");
        make_bitmap(40, 36, bpp, true, bpp);
        const picture_t pic = picture();
        std::vector<uint8_t> before(pic.bytes, pic.bytes + block_size());
        const picture_t old{before.data(), pic.stride, pic.width, pic.height, pic.bottom_up, pic.bpp};
        // On 8 bpp through the DC's own icon call, which gives the icon's
        // size as the source and moves the destination by the origin.
        if (bpp == 1) {
            dc->drawing_row->draw_image_masked(*dc, icon, {3, 2, 35, 34}, {0, 0, 32, 32});
        } else {
            dc->origin = {1, 1};
            bitmap->modified = 0;
            dc->draw_icon({2, 1, 34, 33}, icon);
            EXPECT_EQ(bitmap->modified, 1);
            dc->origin = {0, 0};
        }
        const uint32_t ones = (1u << bpp) - 1;
        for (int32_t y = 0; y < pic.height; ++y)
            for (int32_t x = 0; x < pic.width; ++x) {
                uint32_t expected = old.get(x, y);
                if (x >= 3 && x < 35 && y >= 2 && y < 34) {
                    const uint32_t bit = 31 - uint32_t(x - 3);
                    const bool and_bit = and_rows[y - 2] >> bit & 1, xor_bit = xor_rows[y - 2] >> bit & 1;
                    // AND 0: black or white written; AND 1: kept or inverted.
                    expected = and_bit ? (xor_bit ? expected ^ ones : expected) : (xor_bit ? ones : 0);
                }
                ASSERT_EQ(pic.get(x, y), expected) << x << "," << y;
            }
    }
}

// A transparent black area (AND 1, XOR 0) changes nothing in any format,
// the red byte of 24 bpp pixels included.
TEST_F(GdiFiguresIcons, TransparentBlackLeavesEveryFormat) {
    const live_handle_t<icon_t> icon =
        monochrome_icon(std::vector<uint32_t>(32, ~0u), std::vector<uint32_t>(32, 0));
    for (uint32_t bpp : depths) {
        SCOPED_TRACE(testing::Message() << bpp << " bpp");
        make_bitmap(40, 40, bpp, false, bpp + 100);
        for (bool masked : {true, false})
            check(
                [&] {
                    if (masked)
                        dc->drawing_row->draw_image_masked(*dc, icon, {-5, 3, 27, 35}, {0, 0, 32, 32});
                    else
                        dc->drawing_row->draw_image_alpha(*dc, icon, {-5, 3, 27, 35}, {0, 0, 32, 32});
                },
                [](const picture_t&) {});
    }
}

// Destinations that ask for no rendering or for one the icon refuses, and
// source offsets past the image: nothing outside the rendering is read and
// nothing is drawn where no image pixel lies.
TEST_F(GdiFigures, ImageSizesAndOffsetsOutsideTheRendering) {
    std::mt19937 random(7);
    const qel::direct_bitmap_t image = random_image(4, 3, random);
    for (uint32_t bpp : depths) {
        SCOPED_TRACE(testing::Message() << bpp << " bpp");
        make_bitmap(20, 10, bpp, true, bpp);
        for (bool masked : {true, false}) {
            // Empty and inverted destinations: sizes 0 and near 2^32.
            for (const rect_t& dst : {rect_t{5, 5, 5, 8}, rect_t{9, 5, 5, 8}, rect_t{5, 8, 9, 5},
                                      rect_t{INT32_MAX, 0, INT32_MIN, 3}, rect_t{INT32_MIN, 0, INT32_MAX, 3},
                                      rect_t{0, 0, 5000, 3}})
                check_image(image, dst, {}, masked);
            // Offsets that reach past the image on each side draw its part.
            for (const rect_t& src : {rect_t{2, 0, 0, 0}, rect_t{-2, 1, 0, 0}, rect_t{0, -2, 0, 0},
                                      rect_t{4, 0, 0, 0}, rect_t{INT32_MAX, INT32_MIN, 0, 0}})
                check_image(image, {3, 2, 7, 5}, src, masked);
        }
    }
    // The icon's own rendering cap: a size it refuses draws nothing.
    make_bitmap(8, 8, 32, false);
    qel::direct_bitmap_t big(icon_t::max_rendering_size + 1, 1);
    const live_handle_t<icon_t> icon = make_icon(big);
    check(
        [&] {
            dc->drawing_row->draw_image_masked(*dc, icon, {0, 0, int32_t(big.width), 1}, {});
        },
        [](const picture_t&) {});
}

// Slots reached with an icon reference that holds nothing, or on a DC
// without a bitmap, do nothing and drop what they were given.
TEST_F(GdiFigures, EmptyReferences) {
    make_bitmap(8, 8, 8, false);
    check(
        [&] {
            dc->drawing_row->draw_image_masked(*dc, live_handle_t<icon_t>(), {0, 0, 4, 4}, {});
        },
        [](const picture_t&) {});
    check(
        [&] {
            dc->drawing_row->draw_image_alpha(*dc, live_handle_t<icon_t>(), {0, 0, 4, 4}, {});
        },
        [](const picture_t&) {});
}

} // namespace

namespace {

TEST(GdiFiguresWithoutBitmap, DrawNothing) {
    handle_table_t table;
    live_handle_t<dc_t> dc(&table, table.allocate(std::make_unique<dc_t>(&table, 0x10, false)));
    ASSERT_FALSE(dc->bitmap);
    dc->clip_region->set_rect({0, 0, 100, 100});
    live_handle_t<pen_t> pen(&table, table.allocate(std::make_unique<pen_t>(&table, 0, 1, 0, 0xFFFFFFFF)));
    qel::direct_bitmap_t image(4, 4);
    live_handle_t<icon_t> icon(
        &table, table.allocate(std::make_unique<icon_t>(&table, live_handle_t<bitmap_t>(),
                                                        live_handle_t<bitmap_t>(), 1, point_t{})));
    icon->renderings[uint64_t(4) << 32 | 4] = image;
    for (const windows::drawing_ops_t& row : windows::drawing_table) {
        row.draw_focus_frame(*dc, {0, 0, 10, 10});
        row.draw_frame(*dc, {0, 0, 10, 10}, 0, 0xFFFFFFFF);
        row.draw_line(*dc, 0, 0, 10, 10, pen);
        row.draw_image_masked(*dc, icon, {0, 0, 4, 4}, {});
        row.draw_image_alpha(*dc, icon, {0, 0, 4, 4}, {});
    }
    EXPECT_EQ(dc->references, 1u);
    EXPECT_EQ(pen->references, 1u);
    EXPECT_EQ(icon->references, 1u);
    const uint32_t pen_handle = pen.handle, icon_handle = icon.handle;
    pen.reset();
    icon.reset();
    table.close(pen_handle);
    table.close(icon_handle);
}

} // namespace
