// The frame's formats and colour tables: geometry with its border, the 15- and
// 16-bit lookup tables and the dim colours of the aspect stretch.
#include "video/frame.h"

#include <gtest/gtest.h>

namespace {

TEST(DimColour, EachChannelTwoFifthsRoundedWithItsLowestBitCleared) {
    struct case_t {
        uint32_t colour, dim;
    };
    // (2c + 3) / 5 by hand: FFh -> 102 = 66h; AAh -> 343/5 = 68 = 44h;
    // 55h -> 173/5 = 34 = 22h; 01h -> 1, cleared to 0; 03h -> 9/5 = 1 -> 0;
    // 04h -> 11/5 = 2.
    const case_t cases[] = {
        {0x000000, 0x000000}, {0xFFFFFF, 0x666666}, {0x55AAFF, 0x224466},
        {0x010101, 0x000000}, {0x030404, 0x000202},
    };
    for (const case_t& c : cases) EXPECT_EQ(dim_colour(c.colour), c.dim) << std::hex << c.colour;
}

TEST(Frame, FormatSetsGeometryWithItsBorderAndMarksTheFrameDirty) {
    video_frame_t frame;
    EXPECT_EQ(frame.lookup.size(), 512u);
    frame.set_format(320, 200, 4);
    EXPECT_EQ(frame.width, 320);
    EXPECT_EQ(frame.height, 200);
    EXPECT_EQ(frame.depth, 4);
    EXPECT_EQ(frame.stride, 336u);
    EXPECT_EQ(frame.pixels.size(), 216u * 336u);
    EXPECT_TRUE(frame.dirty);
    // Visible pixel (x, y) is element (y + 8) * stride + x + 8.
    EXPECT_EQ(frame.row_bytes(0) + 5, frame.pixels.data() + 8 * 336 + 8 + 5);
    EXPECT_EQ(frame.row_bytes(-8), frame.pixels.data() + 8);

    frame.dirty = false;
    frame.set_format(320, 200, 4);
    EXPECT_FALSE(frame.dirty) << "an unchanged format leaves the flag alone";
    frame.set_format(320, 200, 8);
    EXPECT_TRUE(frame.dirty);
    EXPECT_EQ(frame.lookup.size(), 512u);
}

TEST(Frame, WiderPixelsTakeMoreBytes) {
    video_frame_t frame;
    frame.set_format(10, 4, 15);
    EXPECT_EQ(frame.depth, 16);
    EXPECT_EQ(frame.format, 15);
    EXPECT_EQ(frame.pixels.size(), 20u * 26u * 2u);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(frame.row_pointer(1)), frame.pixels.data() + (9 * 26 + 8) * 2);
    frame.set_format(10, 4, 32);
    EXPECT_EQ(frame.pixels.size(), 20u * 26u * 4u);
}

TEST(Frame, FifteenBitLookupIgnoresBitFifteen) {
    video_frame_t frame;
    frame.set_format(8, 8, 15);
    ASSERT_EQ(frame.lookup.size(), 65536u);
    EXPECT_EQ(frame.lookup[0x7FFF], 0xFFFFFFu);
    EXPECT_EQ(frame.lookup[0xFFFF], 0xFFFFFFu);
    // 1 in each channel widens to 08h: red 0400h, green 0020h, blue 0001h.
    EXPECT_EQ(frame.lookup[0x0400], 0x080000u);
    EXPECT_EQ(frame.lookup[0x0020], 0x000800u);
    EXPECT_EQ(frame.lookup[0x8001], 0x000008u);
    // 10000b widens to 10000100b.
    EXPECT_EQ(frame.lookup[0x4000], 0x840000u);
    for (uint32_t v = 0; v < 0x8000; v += 0x123) EXPECT_EQ(frame.lookup[v], frame.lookup[v + 0x8000]);
}

TEST(Frame, SixteenBitLookupRefilledWhenOnlyTheFormatChanges) {
    video_frame_t frame;
    frame.set_format(8, 8, 15);
    frame.set_format(8, 8, 16);
    EXPECT_EQ(frame.lookup[0xFFFF], 0xFFFFFFu);
    EXPECT_EQ(frame.lookup[0x0020], 0x000400u); // green 1 of 6 bits widens to 04h
    EXPECT_EQ(frame.lookup[0x8000], 0x840000u); // red 10000b
    EXPECT_EQ(frame.lookup[0x0410], 0x008284u); // green 100000b -> 82h, blue 10000b -> 84h
    // An indexed format afterwards keeps the grown table.
    frame.set_format(8, 8, 8);
    EXPECT_EQ(frame.lookup.size(), 65536u);
}

TEST(Frame, UnknownFormatIsRefusedAndChangesNothing) {
    video_frame_t frame;
    frame.set_format(16, 16, 8);
    frame.dirty = false;
    EXPECT_THROW(frame.set_format(16, 16, 24), video_format_error_t);
    EXPECT_THROW(frame.set_format(32, 16, 3), video_format_error_t);
    EXPECT_EQ(frame.width, 16);
    EXPECT_EQ(frame.format, 8);
    EXPECT_FALSE(frame.dirty);
}

TEST(Frame, SetColourFillsTheDimEntry) {
    video_frame_t frame;
    frame.set_colour(3, 0xFFFFFF);
    EXPECT_EQ(frame.lookup[3], 0xFFFFFFu);
    EXPECT_EQ(frame.lookup[259], 0x666666u);
}

} // namespace
