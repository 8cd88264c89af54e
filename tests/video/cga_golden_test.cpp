// Whole pictures: a guest program draws in each CGA mode through INT 10h and
// direct stores, runs headless until it halts, and the rendered frame is
// compared, decoded by libpng, with the picture kept in tests/video/golden
// (see tests/golden_files.h for remaking them). The pictures have no outside
// oracle, so a few pixels of each are also checked against values worked out
// by hand from the adapter's documented layout.
#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <string>
#include <vector>

#include "tests/video/golden.h"

namespace video_test {

namespace {

// A pixel whose colour follows from the program and the adapter's layout.
struct pixel_fact_t {
    uint16_t x, y;
    uint32_t colour;
    const char* why;
};

struct golden_case_t {
    const char* name;
    uint8_t mode;
    uint16_t width;
    std::array<pixel_fact_t, 8> facts;
};

constexpr uint32_t black = 0x000000, blue = 0x0000AA, green = 0x00AA00, cyan = 0x00AAAA, red = 0xAA0000,
                   magenta = 0xAA00AA, brown = 0xAA5500, grey = 0xAAAAAA, yellow = 0xFFFF55;

// Text: 8 x 8 cells; row 2 + r holds, for cell c (r, c < 16), the letter 'A' + r
// at column 2c and a full block (DBh) at column 2c + 1, both with attribute
// 16r + c, so the block shows foreground c and the letter's empty bottom
// glyph row shows background r (rows below 8: no blink bit). Rows 19-23 from
// column 34 are cleared to attribute 2Fh (green background).
constexpr std::array<pixel_fact_t, 8> text_facts(uint16_t last_column) {
    return {{{92, 44, magenta, "block of attribute 35h: foreground 5"},
             {84, 47, cyan, "bottom glyph row of 'D', attribute 35h: background 3"},
             {236, 28, yellow, "block of attribute 1Eh: foreground 14"},
             {228, 31, blue, "bottom glyph row of 'B', attribute 1Eh: background 1"},
             {12, 20, black, "block of attribute 00h: foreground 0"},
             {uint16_t(8 * last_column + 4), 188, green, "cleared window, attribute 2Fh"}}};
}

// Test names and failure messages show the picture's name.
void PrintTo(const golden_case_t& c, std::ostream* os) {
    *os << c.name;
}

class CgaGolden : public video_machine_test, public ::testing::WithParamInterface<golden_case_t> {
protected:
    uint8_t pixel_at(uint32_t x, uint32_t y) { return frame().row_bytes(int(y))[x]; }
};

TEST_P(CgaGolden, FrameMatchesThePicture) {
    const golden_case_t& c = GetParam();
    const std::vector<uint8_t> program =
        assemble("cga_frames", "-DMODE=" + std::to_string(c.mode), std::string("cga_frames_") + c.name);
    ASSERT_FALSE(program.empty());
    ASSERT_NO_FATAL_FAILURE(run_guest_program(*machine, program, 5'000'000));
    EXPECT_TRUE(host.fatal_errors().empty());
    EXPECT_EQ(bda8(0x49), c.mode);
    render();
    ASSERT_EQ(frame().width, c.width);
    ASSERT_EQ(frame().height, 200);

    for (const pixel_fact_t& fact : c.facts) {
        if (!fact.why) break;
        EXPECT_EQ(frame().lookup[pixel_at(fact.x, fact.y)], fact.colour)
            << std::hex << "(" << std::dec << fact.x << ", " << fact.y << "): " << fact.why;
    }
    expect_golden(frame(), std::string("cga_") + c.name);
}

// Graphics: bytes 80 * n to 80 * n + 79 of the first bank (B800:0000) are the
// even line 2n, the second bank (B800:2000) holds the odd lines. The program
// stores E4h (binary 11 10 01 00) into lines 140-158 of the first bank only:
// at two bits a pixel, colours 3, 2, 1, 0 from the left of each byte; at one
// bit, dots on, on, on, off, off, on, off, off. The odd lines between keep the
// background. Rectangles of colour 1, 2, 3 fill x 16-95, 112-191, 208-287 of
// lines 40-119 (in dots), and a diagonal x = y, 0-199, XORs colour 3 over all.

// Mode 04h: background blue; palette 0 (green, red, brown), low intensity.
constexpr std::array<pixel_fact_t, 8> mode04_facts = {{
    {300, 140, brown, "E4h, first pixel: colour 3"},
    {301, 140, red, "E4h, second pixel: colour 2"},
    {302, 140, green, "E4h, third pixel: colour 1"},
    {303, 140, blue, "E4h, fourth pixel: background"},
    {300, 141, blue, "odd line, second bank: untouched"},
    {50, 80, green, "first rectangle"},
    {80, 80, red, "diagonal: 1 XOR 3"},
    {0, 0, brown, "diagonal over the background"},
}};

// Mode 05h: background green; palette 1 (cyan, magenta, grey), low intensity: the
// adapter draws mode 05h as mode 04h (it does not model the colour burst bit).
constexpr std::array<pixel_fact_t, 8> mode05_facts = {{
    {300, 140, grey, "E4h, first pixel: colour 3"},
    {301, 140, magenta, "E4h, second pixel: colour 2"},
    {302, 140, cyan, "E4h, third pixel: colour 1"},
    {303, 140, green, "E4h, fourth pixel: background"},
    {300, 141, green, "odd line, second bank: untouched"},
    {150, 60, magenta, "second rectangle"},
    {250, 100, grey, "third rectangle"},
    {100, 100, grey, "diagonal between the rectangles: 0 XOR 3"},
}};

// Mode 06h: dots in cyan on black; a colour's low bit is the dot.
constexpr std::array<pixel_fact_t, 8> mode06_facts = {{
    {600, 140, cyan, "E4h, bit 7"},
    {603, 140, black, "E4h, bit 4"},
    {605, 140, cyan, "E4h, bit 2"},
    {600, 141, black, "odd line, second bank: untouched"},
    {50, 80, cyan, "first rectangle (colour 1)"},
    {150, 60, black, "second rectangle (colour 2: dot off)"},
    {80, 80, black, "diagonal over the first rectangle"},
    {0, 0, cyan, "diagonal over the background"},
}};

INSTANTIATE_TEST_SUITE_P(Modes, CgaGolden,
                         ::testing::Values(golden_case_t{"text40", 0x01, 320, text_facts(38)},
                                           golden_case_t{"text80", 0x03, 640, text_facts(78)},
                                           golden_case_t{"mode04", 0x04, 320, mode04_facts},
                                           golden_case_t{"mode05", 0x05, 320, mode05_facts},
                                           golden_case_t{"mode06", 0x06, 640, mode06_facts}),
                         [](const ::testing::TestParamInfo<golden_case_t>& info) { return info.param.name; });

} // namespace
} // namespace video_test
