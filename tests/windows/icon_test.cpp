// Icons and cursors: the blank test of monochrome cursors, the ARGB
// conversion of each colour depth and the cache of scaled renderings.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "windows/core/handles.h"
#include "windows/gdi/gdi_objects.h"
#include "windows/gdi/icon.h"
#include "icon_rig.h"

namespace {

using windows::bitmap_t;
using windows::icon_t;
using windows::live_handle_t;

class Icons : public icon_test::IconRig {
protected:
    static void set_bit(bitmap_t& bitmap, uint32_t x, uint32_t y, bool value) {
        uint8_t& byte = bitmap.row(y)[x / 8];
        const uint8_t bit = uint8_t(0x80 >> (x % 8));
        byte = value ? byte | bit : byte & ~bit;
    }
    static uint32_t pixel(const qel::direct_bitmap_t& image, uint32_t x, uint32_t y) {
        return image.pixels[size_t(y) * image.stride + x];
    }
};

// A 32 x 32 cursor whose AND half is all ones and XOR half all zeros.
TEST_F(Icons, BlankUntilOnePixelIsDrawn) {
    for (bool draw_one : {false, true}) {
        live_handle_t<bitmap_t> mask = make_bitmap(32, 64, 1);
        std::memset(mask->pixels.host, 0xFF, 128);
        if (draw_one) set_bit(*mask, 7, 31, false);
        live_handle_t<icon_t> cursor = make_icon({}, mask);
        EXPECT_EQ(cursor->is_blank, draw_one ? 0 : 1);
        EXPECT_EQ(cursor->natural_width(), 32u);
        EXPECT_EQ(cursor->natural_height(), 32u);
    }
}

TEST_F(Icons, MonochromeRendersWhiteBlackAndTransparent) {
    live_handle_t<bitmap_t> mask = make_bitmap(32, 64, 1);
    std::memset(mask->pixels.host, 0xFF, 128);
    set_bit(*mask, 0, 0, false); // black
    set_bit(*mask, 1, 0, false); // white: XOR 1
    set_bit(*mask, 1, 32, true);
    set_bit(*mask, 2, 32, true); // inverting: transparent here
    live_handle_t<icon_t> cursor = make_icon({}, mask);
    const qel::direct_bitmap_t& image = cursor->argb_image(32, 32);
    EXPECT_EQ(pixel(image, 0, 0), 0xFF000000u);
    EXPECT_EQ(pixel(image, 1, 0), 0xFFFFFFFFu);
    EXPECT_EQ(pixel(image, 2, 0), 0x00FFFFFFu);
    EXPECT_EQ(pixel(image, 3, 0), 0x00000000u);
}

// One opaque pixel (mask 0) at (0, 0) and a transparent one (mask 1) at
// (1, 0) over each depth's colour.
TEST_F(Icons, ColourDepthsConvert) {
    struct case_t {
        uint32_t bits;
        std::vector<uint8_t> first_pixel;
        uint32_t expected;
    };
    const case_t cases[] = {
        {8, {0}, 0xFF000000},           // index 0 of the default table: black
        {8, {255}, 0xFFFFFFFF},         // the last index: white
        {4, {0xF0}, 0xFFFFFFFF},        // high nibble first
        {16, {0x10, 0x84}, 0xFF848284}, // 5-6-5, widened by repeating bits
        {24, {0x11, 0x22, 0x33}, 0xFF332211},
        {32, {0x11, 0x22, 0x33, 0x44}, 0xFF332211},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.bits);
        live_handle_t<bitmap_t> colour = make_bitmap(8, 8, c.bits);
        std::memcpy(colour->row(0), c.first_pixel.data(), c.first_pixel.size());
        std::memcpy(colour->row(0) + c.first_pixel.size(), c.first_pixel.data(), c.first_pixel.size());
        live_handle_t<bitmap_t> mask = make_bitmap(8, 8, 1);
        set_bit(*mask, 1, 0, true);
        live_handle_t<icon_t> icon = make_icon(colour, mask);
        EXPECT_EQ(icon->is_blank, 0);
        const qel::direct_bitmap_t& image = icon->argb_image(8, 8);
        EXPECT_EQ(pixel(image, 0, 0), c.expected);
        EXPECT_EQ(pixel(image, 1, 0) >> 24, 0u);
    }
}

TEST_F(Icons, HalfSizeAveragesTwoByTwoBlocks) {
    live_handle_t<bitmap_t> mask = make_bitmap(32, 64, 1);
    // Top-left 2 x 2 block: two opaque white, two transparent black.
    std::memset(mask->pixels.host, 0, 256);
    set_bit(*mask, 0, 32, true);
    set_bit(*mask, 1, 32, true);
    set_bit(*mask, 0, 1, true);
    set_bit(*mask, 1, 1, true);
    live_handle_t<icon_t> cursor = make_icon({}, mask);
    const qel::direct_bitmap_t& natural = cursor->argb_image(32, 32);
    EXPECT_EQ(&cursor->argb_image(32, 32), &natural);
    const qel::direct_bitmap_t& half = cursor->argb_image(16, 16);
    EXPECT_EQ(half.width, 16u);
    EXPECT_EQ(half.height, 16u);
    EXPECT_EQ(pixel(half, 0, 0), 0x7F7F7F7Fu);
    EXPECT_EQ(pixel(half, 1, 0), 0xFF000000u);
    // Three sizes asked for: the natural one is kept too.
    cursor->argb_image(24, 24);
    cursor->argb_image(48, 48);
    EXPECT_EQ(cursor->renderings.size(), 4u);
}

TEST_F(Icons, DescribeShowsTheNaturalSize) {
    live_handle_t<icon_t> cursor = make_icon({}, make_bitmap(32, 64, 1));
    qel::string_t text;
    cursor->describe(text, 0xC04);
    EXPECT_EQ(text, "C04h[Icon:32x32]");
}

TEST_F(Icons, IconWithoutMaskRendersNothing) {
    live_handle_t<icon_t> icon = make_icon({}, {});
    const qel::direct_bitmap_t& image = icon->argb_image(4, 4);
    EXPECT_EQ(image.width, 4u);
    EXPECT_EQ(pixel(image, 0, 0), 0u);
}

} // namespace
