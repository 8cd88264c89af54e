#include "qel/bitmap.h"

#include <gtest/gtest.h>

#include "qel/exception.h"

namespace {

struct stride_case_t {
    uint32_t width;
    uint32_t stride;
};

class BitmapStride : public testing::TestWithParam<stride_case_t> {};

TEST_P(BitmapStride, RoundsWidthUpToSixteen) {
    qel::direct_bitmap_t bitmap(GetParam().width, 3);
    EXPECT_EQ(bitmap.width, GetParam().width);
    EXPECT_EQ(bitmap.height, 3u);
    EXPECT_EQ(bitmap.stride, GetParam().stride);
    EXPECT_EQ(bitmap.pixels.size(), size_t(GetParam().stride) * 3);
}

INSTANTIATE_TEST_SUITE_P(Widths, BitmapStride,
                         testing::Values(stride_case_t{0, 0}, stride_case_t{1, 16}, stride_case_t{15, 16},
                                         stride_case_t{16, 16}, stride_case_t{17, 32},
                                         stride_case_t{100, 112}));

TEST(Bitmap, EmptyBitmapsHaveNoPixels) {
    EXPECT_TRUE(qel::direct_bitmap_t(0, 10).pixels.empty());
    EXPECT_TRUE(qel::direct_bitmap_t(10, 0).pixels.empty());
    qel::direct_bitmap_t unset;
    EXPECT_EQ(unset.width, 0u);
    EXPECT_EQ(unset.stride, 0u);
    EXPECT_TRUE(unset.pixels.empty());
}

TEST(Bitmap, NewPixelsAreTransparentBlackIncludingPadding) {
    qel::direct_bitmap_t bitmap(5, 4);
    ASSERT_EQ(bitmap.pixels.size(), 64u);
    for (uint32_t p : bitmap.pixels)
        EXPECT_EQ(p, 0u);
}

TEST(Bitmap, ArgbConversionIsIdentity) {
    qel::direct_bitmap_t bitmap(1, 1);
    uint32_t out = 0;
    EXPECT_EQ(bitmap.convert_pixel(0x80402010u, &out), &out);
    EXPECT_EQ(out, 0x80402010u);
    bitmap.convert_pixel(0xFFFFFFFFu, &out);
    EXPECT_EQ(out, 0xFFFFFFFFu);
    EXPECT_EQ(bitmap.palette(), nullptr);
}

TEST(Bitmap, ReadPixelIsLittleEndianAndUnaligned) {
    qel::direct_bitmap_t bitmap(1, 1);
    const uint8_t bytes[] = {0xAA, 0x10, 0x20, 0x40, 0x80};
    EXPECT_EQ(bitmap.read_pixel(bytes + 1), 0x80402010u);
}

// Other channel layouts go through the same template; a 5:6:5 layout scales
// each channel so that full intensity stays full.
TEST(Bitmap, NarrowChannelsScaleToEightBits) {
    using rgb565_t = qel::basic_direct_bitmap_t<uint16_t, 0, 1, 11, 5, 5, 6, 0, 5>;
    rgb565_t bitmap;
    uint32_t out = 0;
    bitmap.convert_pixel(0xFFFF, &out);
    EXPECT_EQ(out, 0xFFFFFFFFu);
    bitmap.convert_pixel(0xF800, &out);
    EXPECT_EQ(out, 0x00FF0000u);
    bitmap.convert_pixel(0x0010, &out); // blue 10000b -> 10000100b
    EXPECT_EQ(out, 0x00000084u);
    const uint8_t bytes[] = {0x34, 0x12};
    EXPECT_EQ(bitmap.read_pixel(bytes), 0x1234);
}

TEST(Bitmap, PixelCountMustStayThirtyTwoBit) {
    EXPECT_TRUE(qel::bitmap_t::size_fits(0xFFFFFFF0u, 1));
    EXPECT_FALSE(qel::bitmap_t::size_fits(0xFFFFFFF1u, 1)); // stride would be 2^32
    EXPECT_TRUE(qel::bitmap_t::size_fits(0xFFFFFFF0u, 0));
    EXPECT_FALSE(qel::bitmap_t::size_fits(0xFFFFFFF1u, 0)); // no rows, but no stride either
    EXPECT_FALSE(qel::bitmap_t::size_fits(65536, 65536));
    EXPECT_EQ(qel::bitmap_t::stride_for(0xFFFFFFFFu), uint64_t(1) << 32);
    try {
        qel::direct_bitmap_t bitmap(100000, 100000);
        FAIL() << "no exception";
    } catch (const qel::string_exception_t& e) {
        EXPECT_STREQ(e.what(), "Bitmap of 100000x100000 pixels is too large");
    }
}

} // namespace
