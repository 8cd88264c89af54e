// Whole Tandy pictures: a guest program (tests/video/guest/tandy_frames.asm)
// sets a mode through INT 10h and fills video memory with a formula of the
// offset, and runs headless until it halts. The test draws the same picture
// itself from the formula, the card's memory layout of each mode (lines in
// interleaved 8 KB banks) and the colours the BIOS loads into the gate
// array's palette, and compares colour by colour, then with the picture kept
// in tests/video/golden.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/video/golden.h"
#include "video/fonts.h"
#include "video/tandy.h"

namespace video_test {

namespace {

// The byte the program stores at offset o of the 32 KB.
uint8_t memory_byte(uint32_t o) {
    o &= 0x7FFF;
    return uint8_t(o ^ (o >> 7));
}

struct tandy_case_t {
    const char* name;
    std::string defines;
    uint8_t mode;
    uint16_t width;
    uint32_t bits;           // per pixel
    uint32_t banks;          // interleaved 8 KB banks: line y in bank y mod banks
    uint32_t bytes_per_line;
    uint32_t start;          // byte offset of the picture
    std::vector<uint32_t> colours;
};

void PrintTo(const tandy_case_t& c, std::ostream* os) {
    *os << c.name;
}

uint32_t graphics_colour(const tandy_case_t& c, uint32_t x, uint32_t y) {
    const uint32_t per_byte = 8 / c.bits;
    const uint32_t offset = (y / c.banks) * c.bytes_per_line + c.start + (y % c.banks) * 0x2000 + x / per_byte;
    const uint32_t shift = 8 - c.bits * (x % per_byte + 1);
    return c.colours[(memory_byte(offset) >> shift) & ((1u << c.bits) - 1)];
}

std::vector<uint32_t> sixteen(bool red15) {
    std::vector<uint32_t> colours(std::begin(standard_colours), std::end(standard_colours));
    if (red15) colours[15] = standard_colours[4];
    return colours;
}

std::vector<tandy_case_t> cases() {
    return {
        // 160 x 200 x 16: two banks of 80-byte lines.
        {"mode08", "-DMODE=8", 0x08, 160, 4, 2, 80, 0, sixteen(false)},
        // 320 x 200 x 16: four banks of 160-byte lines.
        {"mode09", "-DMODE=9", 0x09, 320, 4, 4, 160, 0, sixteen(false)},
        // The same with palette register 15 made red and the picture started
        // 123h words further on.
        {"mode09_scrolled", "-DMODE=9 -DRED15 -DSTART=0x123", 0x09, 320, 4, 4, 160, 0x246, sixteen(true)},
        // 640 x 200 x 4: black, cyan, magenta, white.
        {"mode0a", "-DMODE=0x0A", 0x0A, 640, 2, 4, 160, 0,
         {standard_colours[0], standard_colours[3], standard_colours[5], standard_colours[15]}},
        // The CGA modes: 320 x 200 x 4 with the light cyan palette, 640 x 200
        // x 2 in white; two banks of 80 bytes.
        {"mode04", "-DMODE=4", 0x04, 320, 2, 2, 80, 0,
         {standard_colours[0], standard_colours[11], standard_colours[13], standard_colours[15]}},
        {"mode06", "-DMODE=6", 0x06, 640, 1, 2, 80, 0, {standard_colours[0], standard_colours[15]}},
    };
}

class TandyGolden : public video_machine_test, public ::testing::WithParamInterface<tandy_case_t> {
protected:
    void SetUp() override {
        build(video_cga, true, [](machine_config_t& config) { config.tandy = true; });
    }
};

TEST_P(TandyGolden, FrameMatchesThePattern) {
    const tandy_case_t& c = GetParam();
    ASSERT_NE(machine->tandy, nullptr);
    const std::vector<uint8_t> program = assemble("tandy_frames", c.defines, std::string("tandy_frames_") + c.name);
    ASSERT_FALSE(program.empty());
    ASSERT_NO_FATAL_FAILURE(run_guest_program(*machine, program, 20'000'000));
    EXPECT_TRUE(host.fatal_errors().empty());
    EXPECT_EQ(bda8(0x49), c.mode);
    render();
    EXPECT_EQ(frame().format, c.bits);
    expect_frame(frame(), c.width, 200, [&c](uint32_t x, uint32_t y) { return graphics_colour(c, x, y); },
                 std::string("tandy_") + c.name);
}

INSTANTIATE_TEST_SUITE_P(Modes, TandyGolden, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<tandy_case_t>& info) { return info.param.name; });

// 80 x 25 text in 8 x 8 cells: character c + 16r, attribute 2c + r.
TEST_F(video_machine_test, TandyTextMatchesThePattern) {
    build(video_cga, true, [](machine_config_t& config) { config.tandy = true; });
    const std::vector<uint8_t> program = assemble("tandy_frames", "-DMODE=3", "tandy_frames_text03");
    ASSERT_NO_FATAL_FAILURE(run_guest_program(*machine, program, 20'000'000));
    render();
    EXPECT_EQ(frame().format, 4);
    expect_frame(
        frame(), 640, 200,
        [](uint32_t x, uint32_t y) {
            const uint32_t r = y / 8, c = x / 8;
            const uint8_t ch = uint8_t(c + 16 * r), at = uint8_t(2 * c + r);
            const bool on = font_8x8[ch * 8 + y % 8] & (0x80 >> (x % 8));
            return standard_colours[on ? at & 15 : at >> 4];
        },
        "tandy_text03");
}

} // namespace
} // namespace video_test
