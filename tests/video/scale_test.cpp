// Frame conversion on tiny frames against pictures worked out by hand: the
// plain enlargements, the Scale2x and Scale3x rules, the two passes of the EPX
// 4x mode and the 6/5 aspect stretch, each written into a destination of the
// exact output size (so that the sanitizer build catches any write past it).
#include "video/scale.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Colours of the small values the pictures below use.
constexpr uint32_t palette[] = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};

using grid_t = std::vector<std::string>; // one character per pixel value, '0'-'9'

// An 8-bit frame holding `picture`, its border filled with `border`.
void fill(video_frame_t& frame, const grid_t& picture, uint8_t border = 0) {
    frame.set_format(uint16_t(picture[0].size()), uint16_t(picture.size()), 8);
    std::fill(frame.pixels.begin(), frame.pixels.end(), border);
    for (size_t y = 0; y < picture.size(); ++y)
        for (size_t x = 0; x < picture[y].size(); ++x) frame.row_bytes(int(y))[x] = uint8_t(picture[y][x] - '0');
    for (int i = 0; i < 4; ++i) frame.set_colour(uint8_t(i), palette[i]);
}

struct picture_t {
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> pixels;
};

// Converts into a vector of exactly the output size.
picture_t convert(const video_frame_t& frame, uint32_t mode, bool aspect, frame_converter_t* converter = nullptr) {
    frame_converter_t own;
    const output_size_t size = frame_converter_t::output_size(frame, mode, aspect);
    picture_t out{size.width, size.height, std::vector<uint32_t>(size_t(size.width) * size.height, 0xDEADBEEF)};
    (converter ? *converter : own).convert(frame, mode, aspect, out.pixels.data(), size.width);
    return out;
}

std::vector<uint32_t> colours_of(const grid_t& picture) {
    std::vector<uint32_t> out;
    for (const std::string& row : picture)
        for (char c : row) out.push_back(palette[c - '0']);
    return out;
}

TEST(OutputSize, ScaledThenStretched) {
    video_frame_t frame;
    frame.set_format(320, 200, 8);
    struct case_t {
        uint32_t mode;
        bool aspect;
        output_size_t size;
    };
    const case_t cases[] = {
        {0, false, {320, 200}}, {0, true, {320, 240}}, {1, false, {640, 400}}, {2, true, {640, 480}},
        {3, false, {960, 600}}, {4, true, {960, 720}}, {5, false, {1280, 800}}, {6, true, {1280, 960}},
        {7, false, {320, 200}}, {9, true, {320, 240}},
    };
    for (const case_t& c : cases)
        EXPECT_EQ(frame_converter_t::output_size(frame, c.mode, c.aspect), c.size) << c.mode << " " << c.aspect;

    frame.set_format(320, 201, 8);
    EXPECT_EQ(frame_converter_t::output_size(frame, 0, true), (output_size_t{320, 241}));
    frame.set_format(640, 480, 32);
    for (uint32_t mode = 0; mode < 8; ++mode) {
        EXPECT_EQ(frame_converter_t::output_size(frame, mode, false), (output_size_t{640, 480}));
        EXPECT_EQ(frame_converter_t::output_size(frame, mode, true), (output_size_t{640, 480}));
    }
}

TEST(Convert, OneToOneLooksUpEveryPixel) {
    video_frame_t frame;
    frame.set_format(3, 2, 4);
    const uint8_t values[] = {0, 5, 15, 7, 1, 0};
    for (int i = 0; i < 6; ++i) frame.row_bytes(i / 3)[i % 3] = values[i];
    for (uint32_t v = 0; v < 16; ++v) frame.set_colour(uint8_t(v), 0x111111 * v);
    const picture_t out = convert(frame, 0, false);
    EXPECT_EQ(out.pixels, (std::vector<uint32_t>{0, 0x555555, 0xFFFFFF, 0x777777, 0x111111, 0}));
}

TEST(Convert, ThirtyTwoBitPixelsAreCopiedWhateverTheMode) {
    video_frame_t frame;
    frame.set_format(2, 2, 32);
    const uint32_t values[] = {0x123456, 0xABCDEF, 0x01000001, 0x7F7F7F};
    for (int i = 0; i < 4; ++i) store_pixel<uint32_t>(frame.row_bytes(i / 2), i % 2, values[i]);
    for (uint32_t mode : {0u, 2u, 6u}) {
        const picture_t out = convert(frame, mode, true);
        EXPECT_EQ(out.pixels, std::vector<uint32_t>(values, values + 4)) << mode;
    }
}

TEST(Convert, SixteenBitPixelsGoThroughTheirLookup) {
    video_frame_t frame;
    frame.set_format(2, 1, 16);
    store_pixel<uint16_t>(frame.row_bytes(0), 0, 0xF800);
    store_pixel<uint16_t>(frame.row_bytes(0), 1, 0x001F);
    EXPECT_EQ(convert(frame, 1, false).pixels,
              (std::vector<uint32_t>{0xFF0000, 0xFF0000, 0x0000FF, 0x0000FF, 0xFF0000, 0xFF0000, 0x0000FF, 0x0000FF}));
}

TEST(Convert, PlainEnlargementRepeatsEachPixel) {
    video_frame_t frame;
    fill(frame, {"12", "30"});
    EXPECT_EQ(convert(frame, 1, false).pixels, colours_of({"1122", "1122", "3300", "3300"}));
    EXPECT_EQ(convert(frame, 3, false).pixels,
              colours_of({"111222", "111222", "111222", "333000", "333000", "333000"}));
    const picture_t four = convert(frame, 5, false);
    EXPECT_EQ(four.width, 8u);
    EXPECT_EQ(four.pixels, colours_of({"11112222", "11112222", "11112222", "11112222", "33330000", "33330000",
                                       "33330000", "33330000"}));
}

TEST(Convert, Scale2xKeepsALonePixelSquare) {
    video_frame_t frame;
    fill(frame, {"000", "010", "000"});
    EXPECT_EQ(convert(frame, 2, false).pixels,
              colours_of({"000000", "000000", "001100", "001100", "000000", "000000"}));
}

TEST(Convert, Scale2xFillsTheCornersOfADiagonal) {
    video_frame_t frame;
    fill(frame, {"01", "10"});
    EXPECT_EQ(convert(frame, 2, false).pixels, colours_of({"0011", "0111", "1110", "1100"}));
}

TEST(Convert, Scale2xReadsTheBorderAsTheEdgeNeighbours) {
    video_frame_t frame;
    // A lone 1 against a border of 2: up = left = 2 only at the top-left
    // corner of the picture, so that block takes 2 there.
    fill(frame, {"1"}, 2);
    EXPECT_EQ(convert(frame, 2, false).pixels, colours_of({"11", "11"})); // up = down: all P
    fill(frame, {"13", "30"}, 2);
    // Pixel (0,0)=1: U=2 L=2 R=3 Dn=3 -> top-left L=2, bottom-right R=3.
    EXPECT_EQ(convert(frame, 2, false).pixels[0], palette[2]);
    EXPECT_EQ(convert(frame, 2, false).pixels[4 + 1], palette[3]);
}

TEST(Convert, Scale3xOfADiagonal) {
    video_frame_t frame;
    fill(frame, {"01", "10"});
    EXPECT_EQ(convert(frame, 4, false).pixels,
              colours_of({"000111", "000111", "001111", "111100", "111000", "111000"}));
}

TEST(Convert, Scale3xGivesNineCopiesWhenUpEqualsDown) {
    video_frame_t frame;
    fill(frame, {"313", "021", "213"});
    const picture_t out = convert(frame, 4, false);
    for (uint32_t y = 3; y < 6; ++y)
        for (uint32_t x = 3; x < 6; ++x) EXPECT_EQ(out.pixels[y * 9 + x], palette[2]) << x << "," << y;
}

TEST(Convert, Epx4SecondPassSeesTheZeroBorderOfItsBuffer) {
    video_frame_t frame;
    // The frame's border is 2 everywhere: the first pass keeps the lone pixel
    // square (up = down), the second compares the 2x picture's edge with the
    // buffer's zeros and rounds the corners.
    fill(frame, {"1"}, 2);
    EXPECT_EQ(convert(frame, 6, false).pixels, colours_of({"0110", "1111", "1111", "0110"}));
}

TEST(Convert, Epx4BufferOfTheSameSizeButAnotherShapeIsCleared) {
    // 46 x 100 and 100 x 46 need buffers of the same byte count; the border of
    // the second layout lies where the first kept picture values.
    video_frame_t tall, wide;
    grid_t tall_picture(100, std::string(46, '1'));
    grid_t wide_picture(46, std::string(100, '0'));
    for (size_t y = 0; y < wide_picture.size(); ++y) wide_picture[y][(y * 7) % 100] = '3';
    fill(tall, tall_picture);
    fill(wide, wide_picture);
    frame_converter_t shared;
    convert(tall, 6, false, &shared);
    EXPECT_EQ(convert(wide, 6, false, &shared).pixels, convert(wide, 6, false).pixels);
}

TEST(Convert, ModesAboveSixWriteNothing) {
    video_frame_t frame;
    fill(frame, {"12", "30"});
    for (uint32_t mode : {7u, 8u, 100u}) {
        const picture_t out = convert(frame, mode, false);
        EXPECT_EQ(out.pixels, std::vector<uint32_t>(4, 0xDEADBEEF));
    }
}

// --- Aspect stretch ---------------------------------------------------------------------

// A one-column frame of white (1) and black (0) rows. Whites have the dim
// colour 666666h, blacks 0, so the mixed rows are by hand:
//   row 1: 333333h + 0 - 0      = 333333h  (a fifth of white)
//   row 2: 0 + FFFFFFh - 666666h = 999999h  (three fifths)
//   row 3: FFFFFFh - 666666h + 0 = 999999h
//   row 4: 0 - 0 + 333333h       = 333333h
void white_black_column(video_frame_t& frame) {
    frame.set_format(1, 5, 8);
    frame.set_colour(1, 0xFFFFFF);
    frame.set_colour(0, 0x000000);
    const uint8_t column[] = {1, 0, 1, 0, 1};
    for (int y = 0; y < 5; ++y) frame.row_bytes(y)[0] = column[y];
}

TEST(Aspect, FiveRowsBecomeSixMixedInFifths) {
    video_frame_t frame;
    white_black_column(frame);
    EXPECT_EQ(convert(frame, 0, true).pixels,
              (std::vector<uint32_t>{0xFFFFFF, 0x333333, 0x999999, 0x999999, 0x333333, 0xFFFFFF}));
}

TEST(Aspect, SixteenBitFramesDimTheirOwnColours) {
    video_frame_t frame;
    frame.set_format(1, 5, 16);
    const uint16_t column[] = {0xFFFF, 0, 0xFFFF, 0, 0xFFFF};
    for (int y = 0; y < 5; ++y) store_pixel<uint16_t>(frame.row_bytes(y), 0, column[y]);
    EXPECT_EQ(convert(frame, 0, true).pixels,
              (std::vector<uint32_t>{0xFFFFFF, 0x333333, 0x999999, 0x999999, 0x333333, 0xFFFFFF}));
}

TEST(Aspect, IndexedFramesTakeTheDimEntriesOfTheLookup) {
    video_frame_t frame;
    frame.set_format(1, 5, 8);
    // Dim entries left at 0: every mixed row is its later source's colour.
    for (int y = 0; y < 5; ++y) {
        frame.lookup[y] = 0x010101u * uint32_t(0x30 * (y + 1));
        frame.row_bytes(y)[0] = uint8_t(y);
    }
    EXPECT_EQ(convert(frame, 0, true).pixels,
              (std::vector<uint32_t>{0x303030, 0x606060, 0x909090, 0x909090, 0xC0C0C0, 0xF0F0F0}));
}

TEST(Aspect, EqualNeighboursGiveEqualRows) {
    video_frame_t frame;
    fill(frame, grid_t(10, "123"));
    const picture_t out = convert(frame, 1, true);
    ASSERT_EQ(out.height, 24u);
    for (uint32_t y = 0; y < 24; ++y)
        EXPECT_EQ(std::vector<uint32_t>(out.pixels.begin() + y * 6, out.pixels.begin() + y * 6 + 6),
                  colours_of({"112233"}))
            << y;
}

TEST(Aspect, EnlargedRowsAreStretchedInRunsOfFive) {
    video_frame_t frame;
    // 2x of a 5-row column: ten scaled rows W W K K W W K K W W make two runs.
    // Run 1 (W W K K W): W, W (1/5 W + 4/5 W), 2/5 W = D(W) -> 666666h,
    // 3/5 K + 2/5 K = 0, 4/5 K + 1/5 W = 333333h, W.
    white_black_column(frame);
    const picture_t out = convert(frame, 1, true);
    ASSERT_EQ(out.height, 12u);
    std::vector<uint32_t> first_column;
    for (uint32_t y = 0; y < 12; ++y) first_column.push_back(out.pixels[y * 2]);
    // Run 2 (W K K W W): W, 1/5 W = 333333h, 0 + 0 = 0, 2/5 W = 666666h,
    // 4/5 W + 1/5 W = FFFFFFh, W.
    EXPECT_EQ(first_column, (std::vector<uint32_t>{0xFFFFFF, 0xFFFFFF, 0x666666, 0x000000, 0x333333, 0xFFFFFF,
                                                   0xFFFFFF, 0x333333, 0x000000, 0x666666, 0xFFFFFF, 0xFFFFFF}));
}

// The last group of a height that is not a multiple of five stops at the
// output height: nothing is written to the row the last source row would
// share with a missing one (the destination here has no row to spare).
TEST(Aspect, IncompleteLastGroupStaysInsideTheOutput) {
    struct case_t {
        uint16_t height;
        uint32_t mode;
    };
    for (const case_t c : {case_t{201, 0}, case_t{6, 0}, case_t{3, 2}, case_t{7, 4}, case_t{4, 6}, case_t{9, 5},
                           case_t{7, 0}, case_t{8, 0}, case_t{9, 0}, case_t{2, 4}}) {
        video_frame_t frame;
        frame.set_format(3, c.height, 8);
        frame.set_colour(1, 0xFFFFFF);
        frame.set_colour(2, 0x0000FF);
        // The last row and the border are 2, so the smoothing leaves the
        // middle of the last row alone.
        std::fill(frame.pixels.begin(), frame.pixels.end(), 2);
        for (int y = 0; y + 1 < c.height; ++y)
            for (int x = 0; x < 3; ++x) frame.row_bytes(y)[x] = 1;
        const picture_t out = convert(frame, c.mode, true);
        const uint32_t scaled = uint32_t(c.height) * scale_factor(c.mode);
        ASSERT_EQ(out.height, scaled * 6 / 5);
        for (uint32_t i = 0; i < out.pixels.size(); ++i) ASSERT_NE(out.pixels[i], 0xDEADBEEFu) << i;
        // With one scaled row in the last run, the last output row is that
        // row's own colour.
        if (scaled % 5 == 1)
            EXPECT_EQ(out.pixels[size_t(out.height - 1) * out.width + out.width / 2], 0x0000FFu)
                << c.height << " mode " << c.mode;
    }
    video_frame_t frame;
    frame.set_format(1, 201, 8);
    frame.set_colour(0, 0xFFFFFF);
    EXPECT_EQ(convert(frame, 0, true).height, 241u);
}

} // namespace
