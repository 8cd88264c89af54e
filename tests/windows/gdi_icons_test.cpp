// Icons and their ARGB renderings: the numbers worked by hand for the blank
// test, the 5-6-5 widening, area averaging down and up, and the rendering
// cache; and the guards against crafted sizes (run under ASan by the
// sanitizer build).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "windows/core/handles.h"
#include "windows/gdi/gdi_objects.h"
#include "windows/gdi/icon.h"
#include "icon_rig.h"

namespace {

using windows::bitmap_t;
using windows::icon_t;
using windows::live_handle_t;

class GdiIcons : public icon_test::IconRig {
protected:
    // A w x h cursor, all transparent: AND half ones, XOR half zeros.
    live_handle_t<bitmap_t> blank_mask(int32_t w, int32_t h) {
        live_handle_t<bitmap_t> mask = make_bitmap(w, 2 * h, 1);
        for (int32_t y = 0; y < h; ++y) std::memset(mask->row(y), 0xFF, mask->stride);
        return mask;
    }
    static void set_bit(bitmap_t& bitmap, uint32_t x, uint32_t y, bool value) {
        uint8_t& byte = bitmap.row(y)[x / 8];
        const uint8_t bit = uint8_t(0x80 >> (x % 8));
        byte = value ? byte | bit : byte & ~bit;
    }
    static uint32_t pixel(const qel::direct_bitmap_t& image, uint32_t x, uint32_t y) {
        return image.pixels[size_t(y) * image.stride + x];
    }
};

TEST_F(GdiIcons, BlankCursorAndOneBlackPixel) {
    EXPECT_EQ(make_icon({}, blank_mask(32, 32))->is_blank, 1);
    live_handle_t<bitmap_t> mask = blank_mask(32, 32);
    set_bit(*mask, 31, 31, false); // AND 0, XOR 0: black
    live_handle_t<icon_t> cursor = make_icon({}, mask);
    EXPECT_EQ(cursor->is_blank, 0);
    EXPECT_EQ(pixel(cursor->argb_image(32, 32), 31, 31), 0xFF000000u);
}

TEST_F(GdiIcons, SixteenBitPixelWidens) {
    // 8410h: red 10000b -> 84h, green 100000b -> 82h, blue 10000b -> 84h.
    live_handle_t<bitmap_t> colour = make_bitmap(4, 4, 16);
    colour->row(0)[0] = 0x10;
    colour->row(0)[1] = 0x84;
    live_handle_t<icon_t> icon = make_icon(colour, make_bitmap(4, 4, 1));
    EXPECT_EQ(pixel(icon->argb_image(4, 4), 0, 0), 0xFF848284u);
}

TEST_F(GdiIcons, AreaAveraging) {
    // Two opaque white pixels over two transparent black ones: 7F7F7F7Fh.
    live_handle_t<bitmap_t> mask = make_bitmap(32, 64, 1);
    set_bit(*mask, 0, 32, true);
    set_bit(*mask, 1, 32, true);
    set_bit(*mask, 0, 1, true);
    set_bit(*mask, 1, 1, true);
    live_handle_t<icon_t> cursor = make_icon({}, mask);
    EXPECT_EQ(pixel(cursor->argb_image(16, 16), 0, 0), 0x7F7F7F7Fu);

    // 16 -> 24: steps of AAAAh and an area of 71C6h. Destination (0, 0)
    // covers two thirds of source (0, 0) both ways: weight 71C6h / 71C6h,
    // white. Destination (1, 0) takes 5556h of source column 0 (weight
    // ((5556h >> 1) x AAAAh) >> 15 = 14563) and the rest from the
    // transparent black column 1: 255 x 14563 / 29126 = 127.
    live_handle_t<bitmap_t> small = make_bitmap(16, 32, 1);
    for (int32_t y = 0; y < 16; ++y) std::memset(small->row(y), 0xFF, small->stride);
    set_bit(*small, 0, 0, false);
    set_bit(*small, 0, 16, true);
    live_handle_t<icon_t> icon = make_icon({}, small);
    const qel::direct_bitmap_t& large = icon->argb_image(24, 24);
    ASSERT_EQ(large.width, 24u);
    EXPECT_EQ(pixel(large, 0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(pixel(large, 1, 0), 0x7F7F7F7Fu);
    EXPECT_EQ(pixel(large, 0, 1), 0x7F7F7F7Fu);
    EXPECT_EQ(pixel(large, 2, 2), 0u);
}

TEST_F(GdiIcons, ThreeSizesKeepFourRenderings) {
    live_handle_t<icon_t> cursor = make_icon({}, blank_mask(32, 32));
    const qel::direct_bitmap_t* natural = &cursor->argb_image(32, 32);
    for (uint32_t size : {16u, 24u, 48u, 24u}) EXPECT_EQ(cursor->argb_image(size, size).width, size);
    EXPECT_EQ(cursor->renderings.size(), 4u);
    EXPECT_EQ(&cursor->argb_image(32, 32), natural);
}

// Sizes a crafted caller may ask: 0 divided by zero in the scaler, and sizes
// from 65,536 on shared a key with small ones. Now each gives the empty
// rendering or exactly its own size.
TEST_F(GdiIcons, RefusedSizesGiveNoRendering) {
    live_handle_t<icon_t> cursor = make_icon({}, blank_mask(32, 32));
    struct case_t {
        uint32_t width, height;
        bool made;
    };
    const case_t cases[] = {
        {0, 16, false},     {16, 0, false},     {0, 0, false},        {4097, 4, false},
        {4, 4097, false},   {65536 + 16, 16, false}, {0xFFFFFFFF, 1, false}, {4096, 1, true},
        {1, 4096, true},    {16, 65536 + 16, false}, {1, 1, true},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const qel::direct_bitmap_t& image = cursor->argb_image(c.width, c.height);
        EXPECT_EQ(image.width, c.made ? c.width : 0u);
        EXPECT_EQ(image.height, c.made ? c.height : 0u);
    }
    // Two sizes whose 16-bit keys would have met: (1 << 16) ^ 2 = (0 << 16) ^ 65538
    // is refused anyway, and transposed sizes keep their own renderings.
    EXPECT_EQ(cursor->argb_image(16, 32).height, 32u);
    EXPECT_EQ(cursor->argb_image(32, 16).height, 16u);
}

TEST_F(GdiIcons, CacheKeepsTheNaturalSizeAndTheMostRecent) {
    live_handle_t<icon_t> cursor = make_icon({}, blank_mask(32, 32));
    const qel::direct_bitmap_t* natural = &cursor->argb_image(32, 32);
    for (uint32_t size = 1; size <= 100; ++size) cursor->argb_image(size, size + 1);
    EXPECT_EQ(cursor->renderings.size(), 1 + icon_t::kept_scaled_renderings);
    EXPECT_EQ(&cursor->argb_image(32, 32), natural);
    // The most recent sizes are still there; the first is gone.
    EXPECT_TRUE(cursor->renderings.count(uint64_t(100) << 32 | 101));
    EXPECT_TRUE(cursor->renderings.count(uint64_t(97) << 32 | 98));
    EXPECT_FALSE(cursor->renderings.count(uint64_t(1) << 32 | 2));
}

// A colour bitmap smaller than its mask (a crafted resource): what lies
// outside it is transparent, and nothing is read past it.
TEST_F(GdiIcons, SmallColourBitmapReadsNothingOutside) {
    live_handle_t<bitmap_t> colour = make_bitmap(3, 2, 24);
    std::memset(colour->row(0), 0xFF, 9);
    std::memset(colour->row(1), 0x40, 9);
    live_handle_t<icon_t> icon = make_icon(colour, make_bitmap(16, 16, 1));
    EXPECT_EQ(icon->natural_width(), 16u);
    const qel::direct_bitmap_t& image = icon->argb_image(16, 16);
    EXPECT_EQ(pixel(image, 0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(pixel(image, 2, 1), 0xFF404040u);
    EXPECT_EQ(pixel(image, 3, 0), 0u);
    EXPECT_EQ(pixel(image, 0, 2), 0u);
    EXPECT_EQ(pixel(image, 15, 15), 0u);
    // Scaled from it too.
    EXPECT_EQ(icon->argb_image(8, 8).width, 8u);
}

} // namespace
