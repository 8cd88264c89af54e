// The pixel work of DirectDraw surfaces on host memory: texture conversion
// of the six formats, strides, fills, stretch copies with and without a
// key, BltFast's copy and the clipping that keeps every kernel inside its
// blocks. Expected values are worked by hand from the formats' definitions
// (5-bit c becomes c << 3 | c >> 2, 6-bit g becomes g << 2 | g >> 4, 4-bit
// c becomes c * 11h).
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "windows/directx/dd_pixels.h"

namespace {

using windows::dd_pixels_t;
using windows::dd_rect_t;
using windows::texture_format_t;

struct surface_t {
    std::vector<uint8_t> bytes;
    dd_pixels_t view;
    surface_t(uint32_t w, uint32_t h, uint32_t bits, uint32_t pitch = 0) {
        if (!pitch) pitch = w * bits / 8;
        bytes.assign(size_t(pitch) * h, 0);
        view = {bytes.data(), bytes.size(), pitch, w, h, bits};
    }
    uint32_t at(uint32_t x, uint32_t y) const {
        uint32_t v = 0;
        std::memcpy(&v, bytes.data() + size_t(y) * view.pitch + x * (view.bits / 8), view.bits / 8);
        return v;
    }
    void set(uint32_t x, uint32_t y, uint32_t v) {
        std::memcpy(bytes.data() + size_t(y) * view.pitch + x * (view.bits / 8), &v, view.bits / 8);
    }
};

TEST(TextureConversion, EachFormatAsTheTableDefinesIt) {
    struct case_t {
        uint32_t bits, alpha, red, green, blue;
        uint32_t pixel, texel;
    };
    const case_t cases[] = {
        {16, 0, 0xF800, 0x7E0, 0x1F, 0xF800, 0xFFFF0000},
        {16, 0, 0xF800, 0x7E0, 0x1F, 0x07E0, 0xFF00FF00},
        {16, 0, 0xF800, 0x7E0, 0x1F, 0x001F, 0xFF0000FF},
        {16, 0, 0xF800, 0x7E0, 0x1F, 0x8410, 0xFF848284},
        {16, 0, 0xF800, 0x7E0, 0x1F, 0xFFFF, 0xFFFFFFFF},
        {16, 0, 0x7C00, 0x3E0, 0x1F, 0x7C00, 0xFFFF0000},
        {16, 0, 0x7C00, 0x3E0, 0x1F, 0x8000, 0xFF000000},
        {16, 0x8000, 0x7C00, 0x3E0, 0x1F, 0x7FFF, 0x00FFFFFF},
        {16, 0x8000, 0x7C00, 0x3E0, 0x1F, 0x8000, 0xFF000000},
        {16, 0x8000, 0x7C00, 0x3E0, 0x1F, 0x4210, 0x00848484},
        {16, 0xF000, 0xF00, 0xF0, 0xF, 0xF00F, 0xFF0000FF},
        {16, 0xF000, 0xF00, 0xF0, 0xF, 0x1234, 0x11223344},
        {16, 0xF000, 0xF00, 0xF0, 0xF, 0x8421, 0x88442211},
        {32, 0, 0xFF0000, 0xFF00, 0xFF, 0x00123456, 0xFF123456},
        {32, 0xFF000000, 0xFF0000, 0xFF00, 0xFF, 0x12345678, 0x12345678},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.pixel << " masks " << c.alpha << " " << c.red);
        const texture_format_t format = windows::texture_format(c.bits, c.alpha, c.red, c.green, c.blue);
        ASSERT_NE(format, texture_format_t::unknown);
        surface_t s(1, 1, c.bits);
        s.set(0, 0, c.pixel);
        uint32_t texel = 0xDEADBEEF;
        windows::convert_texels(s.view, format, &texel, 0);
        EXPECT_EQ(texel, c.texel);
    }
}

// Masks and bit count must agree, so that no row is read past its end: an
// 8-bit surface carrying 32-bit masks, or 16-bit masks on 32-bit pixels,
// is no format.
TEST(TextureConversion, MasksOfAnotherBitCountAreNoFormat) {
    EXPECT_EQ(windows::texture_format(8, 0, 0xFF0000, 0xFF00, 0xFF), texture_format_t::unknown);
    EXPECT_EQ(windows::texture_format(16, 0, 0xFF0000, 0xFF00, 0xFF), texture_format_t::unknown);
    EXPECT_EQ(windows::texture_format(32, 0, 0xF800, 0x7E0, 0x1F), texture_format_t::unknown);
    EXPECT_EQ(windows::texture_format(8, 0, 0, 0, 0), texture_format_t::unknown);
}

TEST(TextureConversion, RowsArePowerOfTwoApartAndTheTailIsNotWritten) {
    EXPECT_EQ(windows::texel_stride_log2_for(3), 2u);    // 4 texels
    EXPECT_EQ(windows::texel_stride_log2_for(640), 10u); // 1024
    EXPECT_EQ(windows::texel_stride_log2_for(1), 0u);    // 1
    EXPECT_EQ(windows::texel_stride_log2_for(1024), 10u);
    surface_t s(3, 2, 16);
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 3; ++x)
            s.set(x, y, 0xF800);
    std::vector<uint32_t> texels(8, 0x12345678);
    windows::convert_texels(s.view, texture_format_t::rgb565, texels.data(), 2);
    for (uint32_t i : {0u, 1u, 2u, 4u, 5u, 6u})
        EXPECT_EQ(texels[i], 0xFFFF0000u) << i;
    EXPECT_EQ(texels[3], 0x12345678u);
    EXPECT_EQ(texels[7], 0x12345678u);
}

TEST(SurfaceFill, LowBitsOfTheColourInsideTheClippedRectangle) {
    struct case_t {
        uint32_t bits, colour, stored;
    };
    for (const case_t& c : {case_t{8, 0x1234, 0x34}, case_t{16, 0x1234, 0x1234},
                            case_t{24, 0xAABBCCDD, 0xBBCCDD}, case_t{32, 0xAABBCCDD, 0xAABBCCDD}}) {
        SCOPED_TRACE(c.bits);
        surface_t s(4, 3, c.bits);
        windows::fill_pixels(s.view, {2, 1, 100, 100}, c.colour);
        for (uint32_t y = 0; y < 3; ++y)
            for (uint32_t x = 0; x < 4; ++x)
                EXPECT_EQ(s.at(x, y), x >= 2 && y >= 1 ? c.stored : 0u) << x << "," << y;
        // Inverted, empty and wholly outside rectangles write nothing.
        const std::vector<uint8_t> before = s.bytes;
        for (const dd_rect_t r : {dd_rect_t{3, 0, 1, 2}, dd_rect_t{1, 1, 1, 3}, dd_rect_t{-9, -9, -1, -1},
                                  dd_rect_t{INT_MIN, INT_MIN, INT_MIN + 1, INT_MIN + 1}})
            windows::fill_pixels(s.view, r, 0xFFFFFFFF);
        EXPECT_EQ(s.bytes, before);
    }
}

TEST(StretchCopy, DoublingThreeToTwoAndTheKey) {
    surface_t two(2, 2, 16), four(4, 4, 16);
    two.set(0, 0, 1), two.set(1, 0, 2), two.set(0, 1, 3), two.set(1, 1, 4);
    windows::stretch_pixels(four.view, two.view, {0, 0, 4, 4}, {0, 0, 2, 2}, false, 0);
    const uint32_t doubled[4][4] = {{1, 1, 2, 2}, {1, 1, 2, 2}, {3, 3, 4, 4}, {3, 3, 4, 4}};
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x)
            EXPECT_EQ(four.at(x, y), doubled[y][x]);

    surface_t three(3, 1, 32), row(2, 1, 32);
    three.set(0, 0, 0xA), three.set(1, 0, 0xB), three.set(2, 0, 0xC);
    windows::stretch_pixels(row.view, three.view, {0, 0, 2, 1}, {0, 0, 3, 1}, false, 0);
    EXPECT_EQ(row.at(0, 0), 0xAu);
    EXPECT_EQ(row.at(1, 0), 0xBu);

    surface_t key_source(2, 1, 8), target(2, 1, 8);
    key_source.set(0, 0, 0), key_source.set(1, 0, 7);
    target.set(0, 0, 9), target.set(1, 0, 9);
    windows::stretch_pixels(target.view, key_source.view, {0, 0, 2, 1}, {0, 0, 2, 1}, true, 0);
    EXPECT_EQ(target.at(0, 0), 9u);
    EXPECT_EQ(target.at(1, 0), 7u);
}

// Rectangles anywhere in the 32-bit range: destination pixels outside the
// target, and those whose source lies outside the source, are left alone;
// ASan sees every access.
TEST(StretchCopy, RectanglesReachingAnywhereStayInsideBothBlocks) {
    surface_t source(8, 8, 24), target(8, 8, 24);
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x)
            source.set(x, y, 0x010101 * (y * 8 + x + 1));
    const dd_rect_t rects[] = {{0, 0, 8, 8},
                               {-5, -5, 3, 3},
                               {6, 6, 20, 20},
                               {INT_MIN, 0, INT_MAX, 8},
                               {0, INT_MIN, 8, INT_MAX},
                               {-1, -1, 0, 0},
                               {7, 7, 8, 8},
                               {INT_MAX - 1, 0, INT_MAX, 1}};
    for (const dd_rect_t& d : rects)
        for (const dd_rect_t& s : rects) {
            windows::stretch_pixels(target.view, source.view, d, s, false, 0);
            windows::stretch_pixels(target.view, source.view, d, s, true, 0x010101);
        }
    // A source starting two columns left of the block: the first two
    // destination columns are not written.
    surface_t fresh(4, 1, 24);
    windows::stretch_pixels(fresh.view, source.view, {0, 0, 4, 1}, {-2, 0, 2, 1}, false, 0);
    EXPECT_EQ(fresh.at(0, 0), 0u);
    EXPECT_EQ(fresh.at(1, 0), 0u);
    EXPECT_EQ(fresh.at(2, 0), 0x010101u);
    EXPECT_EQ(fresh.at(3, 0), 0x020202u);
}

TEST(BltFastCopy, ClippedToBothSurfaces) {
    surface_t source(64, 64, 16), target(32, 32, 16);
    windows::fill_pixels(source.view, {0, 0, 64, 64}, 0x1F);
    auto written = [&] {
        uint32_t n = 0;
        for (uint32_t y = 0; y < 32; ++y)
            for (uint32_t x = 0; x < 32; ++x)
                n += target.at(x, y) != 0;
        std::memset(target.bytes.data(), 0, target.bytes.size());
        return n;
    };
    windows::copy_pixels(target.view, 0, 0, source.view, {0, 0, 10, 10});
    EXPECT_EQ(written(), 100u);
    windows::copy_pixels(target.view, 28, 28, source.view, {0, 0, 10, 10});
    EXPECT_EQ(written(), 16u);
    // At or past the width or height nothing is copied (no negative length).
    windows::copy_pixels(target.view, 32, 0, source.view, {0, 0, 10, 10});
    windows::copy_pixels(target.view, 0xFFFFFFFF, 0xFFFFFFFF, source.view, {0, 0, 10, 10});
    EXPECT_EQ(written(), 0u);
    windows::copy_pixels(target.view, 0, 0, source.view, {60, 60, 80, 80});
    EXPECT_EQ(written(), 16u);
    windows::copy_pixels(target.view, 0, 0, source.view, {-8, -8, 2, 2});
    EXPECT_EQ(written(), 4u);
}

// A view whose rows would run past its block (a descriptor bigger than the
// pixels) is not drawn at all.
TEST(SurfaceViews, AViewLargerThanItsBlockIsNotTouched) {
    std::vector<uint8_t> small(16, 0);
    const dd_pixels_t lying{small.data(), small.size(), 8, 4, 4, 16};
    EXPECT_FALSE(lying.fits());
    windows::fill_pixels(lying, {0, 0, 4, 4}, 0xFFFF);
    surface_t source(4, 4, 16);
    windows::stretch_pixels(lying, source.view, {0, 0, 4, 4}, {0, 0, 4, 4}, false, 0);
    windows::copy_pixels(lying, 0, 0, source.view, {0, 0, 4, 4});
    EXPECT_EQ(small, std::vector<uint8_t>(16, 0));
}

} // namespace
