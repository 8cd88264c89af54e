// Whole VGA pictures: a guest program (tests/video/guest/vga_frames.asm)
// draws a pattern that is a formula of the position in one mode, through
// INT 10h, port writes and stores into the window, and runs headless until
// it halts. The test draws the same pattern itself from the formula, the
// standard colours and what the registers mean on the card, and compares
// colour by colour. The picture kept in tests/video/golden must match as
// well (tests/golden_files.h says how to remake it).
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/video/golden.h"
#include "video/fonts.h"

namespace video_test {

namespace {

// The colours the program loads into the DAC for 256-colour pictures; a
// six-bit level shows as eight bits with its top two bits repeated below.
uint32_t program_colour(uint32_t i) {
    auto eight = [](uint32_t v) { return v * 4 + v / 16; };
    return eight(i / 4) << 16 | eight(63 - (i % 64)) << 8 | eight((3 * i) % 64);
}

// Mode X memory as the program fills it: byte c of row r (80 bytes a row) in
// plane p is pixel 4c + p of that row; rows 0-818, the rest stays 0.
uint8_t mode_x_byte(uint32_t plane, uint32_t offset) {
    const uint32_t row = offset / 80, column = offset % 80;
    return row < 819 ? uint8_t((4 * column + plane) ^ row) : 0;
}

struct vga_case_t {
    const char* name;
    std::string defines;
    uint8_t bios_mode;
    uint16_t width, height;
    std::function<uint32_t(uint32_t x, uint32_t y)> colour;
};

void PrintTo(const vga_case_t& c, std::ostream* os) {
    *os << c.name;
}

std::vector<vga_case_t> cases() {
    std::vector<vga_case_t> list;
    // 80 x 25 text, 8-dot cells of 14 lines: character c + 16r, attribute
    // 2c + r; foreground in the low nibble, background in the high one.
    list.push_back({"text03", "-DMODE=3", 0x03, 640, 350, [](uint32_t x, uint32_t y) {
                        const uint32_t r = y / 14, c = x / 8;
                        const uint8_t ch = uint8_t(c + 16 * r), at = uint8_t(2 * c + r);
                        const bool on = font_8x14[ch * 14 + y % 14] & (0x80 >> (x % 8));
                        return standard_colours[on ? at & 15 : at >> 4];
                    }});
    // CGA 320 x 200 x 4: byte b of row y is b + 3y, four pixels, leftmost in
    // the high bits; the BIOS palette black, light cyan, light magenta, white.
    list.push_back({"mode04", "-DMODE=4", 0x04, 320, 200, [](uint32_t x, uint32_t y) {
                        const uint8_t v = uint8_t(x / 4 + 3 * y);
                        constexpr uint32_t palette[4] = {0x000000, 0x55FFFF, 0xFF55FF, 0xFFFFFF};
                        return palette[(v >> (6 - 2 * (x % 4))) & 3];
                    }});
    // CGA 640 x 200 x 2: byte b of row y is b XOR y, leftmost pixel in bit 7.
    list.push_back({"mode06", "-DMODE=6", 0x06, 640, 200, [](uint32_t x, uint32_t y) {
                        const uint8_t v = uint8_t((x / 8) ^ y);
                        return ((v >> (7 - x % 8)) & 1) ? 0xFFFFFFu : 0x000000u;
                    }});
    // 320 x 200 x 16: byte colour (b + y / 8) mod 16; rows 190-199 have plane 1
    // set in the left half of every byte and clear in the right half.
    list.push_back({"mode0d", "-DMODE=0x0D", 0x0D, 320, 200, [](uint32_t x, uint32_t y) {
                        uint32_t c = (x / 8 + y / 8) % 16;
                        if (y >= 190) c = (c & ~2u) | (x % 8 < 4 ? 2 : 0);
                        return standard_colours[c];
                    }});
    // 640 x 480 x 16: colour (x / 32 + y / 32) mod 16; rows 100-103 have
    // colour 15 on the even pixels.
    list.push_back({"mode12", "-DMODE=0x12", 0x12, 640, 480, [](uint32_t x, uint32_t y) {
                        uint32_t c = (x / 32 + y / 32) % 16;
                        if (y >= 100 && y < 104 && x % 2 == 0) c = 15;
                        return standard_colours[c];
                    }});
    // 320 x 200 x 256 chained: the byte at offset o is (o + o / 256) mod 256;
    // the start address counts double words, so 801 shows from offset 3204.
    for (uint32_t start : {0u, 801u}) {
        list.push_back({start ? "mode13_scrolled" : "mode13",
                        "-DMODE=0x13" + (start ? " -DSTART=" + std::to_string(start) : std::string()), 0x13, 320,
                        200, [start](uint32_t x, uint32_t y) {
                            const uint32_t o = (4 * start + 320 * y + x) % 65536;
                            return program_colour((o + o / 256) % 256);
                        }});
    }
    // 320 x 240 unchained, each line scanned twice: rows start at the start
    // address + 80y; scan lines after the line compare value show memory
    // from offset 0 again (row y covers scan lines 2y and 2y + 1).
    struct mode_x_t {
        const char* name;
        uint32_t start, split;
    };
    for (const mode_x_t m : {mode_x_t{"modex", 0, 1023}, mode_x_t{"modex_split", 80 * 120 + 5, 299}}) {
        std::string defines = "-DMODE=0x58";
        if (m.start) defines += " -DSTART=" + std::to_string(m.start);
        if (m.split != 1023) defines += " -DSPLIT=" + std::to_string(m.split);
        list.push_back({m.name, defines, 0x13, 320, 240, [m](uint32_t x, uint32_t y) {
                            const bool below = 2 * y > m.split;
                            uint32_t first_below = 0;
                            while (2 * first_below <= m.split) ++first_below;
                            const uint32_t row_start = below ? 80 * (y - first_below) : m.start + 80 * y;
                            return program_colour(mode_x_byte(x % 4, (row_start + x / 4) % 65536));
                        }});
    }
    return list;
}

class VgaGolden : public video_machine_test, public ::testing::WithParamInterface<vga_case_t> {
protected:
    void SetUp() override { build(video_vga); }
};

TEST_P(VgaGolden, FrameMatchesThePattern) {
    const vga_case_t& c = GetParam();
    const std::vector<uint8_t> program = assemble("vga_frames", c.defines, std::string("vga_frames_") + c.name);
    ASSERT_FALSE(program.empty());
    ASSERT_NO_FATAL_FAILURE(run_guest_program(*machine, program, 20'000'000));
    EXPECT_TRUE(host.fatal_errors().empty());
    EXPECT_EQ(bda8(0x49), c.bios_mode);
    render();
    expect_frame(frame(), c.width, c.height, c.colour, std::string("vga_") + c.name);
}

INSTANTIATE_TEST_SUITE_P(Modes, VgaGolden, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<vga_case_t>& info) { return info.param.name; });

} // namespace
} // namespace video_test
