// The video ROM as guest code reads it at C0000h, and the shapes of the three
// fonts: blank and solid cells, and box-drawing characters that meet their
// neighbours at the cell edges.
#include "video/rom.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/video/cpu_fixture.h"
#include "video/fonts.h"

namespace video_test {
namespace {

class Rom : public cpu_test {
protected:
    video_rom_t rom;
    void SetUp() override { rom.install(*cpu); }
};

TEST_F(Rom, OemStringAndModeList) {
    char text[12];
    for (int i = 0; i < 12; ++i) text[i] = char(cpu->read_linear8(0xC4000 + i));
    EXPECT_EQ(std::string(text, 12), std::string("BRANOX VESA\0", 12));
    EXPECT_EQ(cpu->read_linear32(0xC400C), 0u);
    EXPECT_EQ(cpu->read_linear16(0xC4010), 0x0100);
    EXPECT_EQ(cpu->read_linear16(0xC401E), 0x0107);
    EXPECT_EQ(cpu->read_linear16(0xC4020), 0x010D);
    EXPECT_EQ(cpu->read_linear16(0xC403C), 0x011B);
    EXPECT_EQ(cpu->read_linear16(0xC403E), 0xFFFF);
    for (uint32_t a = 0xC4040; a < 0xC4100; ++a) ASSERT_EQ(cpu->read_linear8(a), 0) << std::hex << a;
    EXPECT_EQ(cpu->read_linear8(0xC4100), 0xFF);
    EXPECT_EQ(cpu->read_linear8(0xC0000), 0xFF);
    EXPECT_EQ(cpu->read_linear8(0xCFFFF), 0xFF);
}

TEST_F(Rom, FontsAtTheirOffsets) {
    for (uint32_t i = 0; i < sizeof(font_8x8); ++i) ASSERT_EQ(cpu->read_linear8(0xC1000 + i), font_8x8[i]);
    for (uint32_t i = 0; i < sizeof(font_8x14); ++i) ASSERT_EQ(cpu->read_linear8(0xC2000 + i), font_8x14[i]);
    for (uint32_t i = 0; i < sizeof(font_8x16); ++i) ASSERT_EQ(cpu->read_linear8(0xC3000 + i), font_8x16[i]);
    EXPECT_EQ(cpu->read_linear8(0xC1800), 0xFF);
    EXPECT_EQ(cpu->read_linear8(0xC2E00), 0xFF);
    // The 'A' of the 8x16 font lies at C3410h-C341Fh, of the 8x8 at C1208h.
    uint8_t glyph[16];
    for (int i = 0; i < 16; ++i) glyph[i] = cpu->read_linear8(0xC3410 + i);
    EXPECT_EQ(std::memcmp(glyph, font_8x16 + 0x41 * 16, 16), 0);
    EXPECT_EQ(cpu->read_linear32(0xC1208), uint32_t(font_8x8[0x208]) | font_8x8[0x209] << 8 |
                                               font_8x8[0x20A] << 16 | uint32_t(font_8x8[0x20B]) << 24);
}

TEST_F(Rom, WideReadsWrapInsideTheWindowAndWritesAreIgnored) {
    i386::io_handler_t& record = cpu->io_handlers[cpu->page_map[0xC0] & 0xFF];
    // Offsets FFFEh, FFFFh, 0000h, 0001h.
    EXPECT_EQ(record.read32(&record, 0xCFFFE), 0xFFFFFFFFu);
    // Offsets 0FFFh (FFh) and 1000h (first row of glyph 0).
    EXPECT_EQ(record.read16(&record, 0xC0FFF), uint16_t(0xFF | font_8x8[0] << 8));
    cpu->write_linear8(0xC4000, 'X');
    cpu->write_linear32(0xC1000, 0x12345678);
    EXPECT_EQ(cpu->read_linear8(0xC4000), 'B');
    EXPECT_EQ(cpu->read_linear8(0xC1000), font_8x8[0]);
}

TEST_F(Rom, NoFreeRecordMapsNothing) {
    exhaust_records();
    video_rom_t second;
    second.install(*cpu);
    EXPECT_EQ(machine.errors, (std::vector<std::string>{"Out of handlers!"}));
}

// --- Glyph shapes --------------------------------------------------------------------------

struct font_t {
    const uint8_t* glyphs;
    int height;
};
const font_t fonts[] = {{font_8x8, 8}, {font_8x14, 14}, {font_8x16, 16}};

bool dot(const font_t& f, int c, int x, int y) {
    return f.glyphs[c * f.height + y] & (0x80 >> x);
}

TEST(Fonts, BlankAndSolidCells) {
    for (const font_t& f : fonts) {
        for (int y = 0; y < f.height; ++y) {
            EXPECT_EQ(f.glyphs[0x00 * f.height + y], 0) << f.height;
            EXPECT_EQ(f.glyphs[0x20 * f.height + y], 0) << f.height;
            EXPECT_EQ(f.glyphs[0xFF * f.height + y], 0) << f.height;
            EXPECT_EQ(f.glyphs[0xDB * f.height + y], 0xFF) << f.height;
            EXPECT_EQ(f.glyphs[0xDD * f.height + y], 0xF0) << f.height; // left half
            EXPECT_EQ(f.glyphs[0xDE * f.height + y], 0x0F) << f.height; // right half
        }
        // Every printable ASCII character has dots.
        for (int c = 0x21; c < 0x7F; ++c) {
            int dots = 0;
            for (int y = 0; y < f.height; ++y) dots += f.glyphs[c * f.height + y] != 0;
            EXPECT_GT(dots, 0) << f.height << " " << c;
        }
    }
}

// A box-drawing character meets its neighbour where an arm leaves the cell:
// the dots on its right edge are those of the plain horizontal line of the
// same kind (C4h single, CDh double), its bottom edge those of the vertical
// line (B3h, BAh); with no arm there, that edge is empty.
TEST(Fonts, BoxDrawingCharactersJoin) {
    struct arms_t {
        int code, up, down, left, right;
    };
    const arms_t box[] = {
        {0xB3, 1, 1, 0, 0}, {0xB4, 1, 1, 1, 0}, {0xB5, 1, 1, 2, 0}, {0xB6, 2, 2, 1, 0}, {0xB7, 0, 2, 1, 0},
        {0xB8, 0, 1, 2, 0}, {0xB9, 2, 2, 2, 0}, {0xBA, 2, 2, 0, 0}, {0xBB, 0, 2, 2, 0}, {0xBC, 2, 0, 2, 0},
        {0xBD, 2, 0, 1, 0}, {0xBE, 1, 0, 2, 0}, {0xBF, 0, 1, 1, 0}, {0xC0, 1, 0, 0, 1}, {0xC1, 1, 0, 1, 1},
        {0xC2, 0, 1, 1, 1}, {0xC3, 1, 1, 0, 1}, {0xC4, 0, 0, 1, 1}, {0xC5, 1, 1, 1, 1}, {0xC6, 1, 1, 0, 2},
        {0xC7, 2, 2, 0, 1}, {0xC8, 2, 0, 0, 2}, {0xC9, 0, 2, 0, 2}, {0xCA, 2, 0, 2, 2}, {0xCB, 0, 2, 2, 2},
        {0xCC, 2, 2, 0, 2}, {0xCD, 0, 0, 2, 2}, {0xCE, 2, 2, 2, 2}, {0xCF, 1, 0, 2, 2}, {0xD0, 2, 0, 1, 1},
        {0xD1, 0, 1, 2, 2}, {0xD2, 0, 2, 1, 1}, {0xD3, 2, 0, 0, 1}, {0xD4, 1, 0, 0, 2}, {0xD5, 0, 1, 0, 2},
        {0xD6, 0, 2, 0, 1}, {0xD7, 2, 2, 1, 1}, {0xD8, 1, 1, 2, 2}, {0xD9, 1, 0, 1, 0}, {0xDA, 0, 1, 0, 1},
    };
    const int horizontal[3] = {-1, 0xC4, 0xCD};
    const int vertical[3] = {-1, 0xB3, 0xBA};
    for (const font_t& f : fonts) {
        const int last = f.height - 1;
        for (const arms_t& b : box) {
            for (int y = 0; y < f.height; ++y) {
                const bool right = b.right && dot(f, horizontal[b.right], 7, y);
                const bool left = b.left && dot(f, horizontal[b.left], 0, y);
                EXPECT_EQ(dot(f, b.code, 7, y), right) << f.height << " " << std::hex << b.code << " row " << y;
                EXPECT_EQ(dot(f, b.code, 0, y), left) << f.height << " " << std::hex << b.code << " row " << y;
            }
            for (int x = 0; x < 8; ++x) {
                const bool up = b.up && dot(f, vertical[b.up], x, 0);
                const bool down = b.down && dot(f, vertical[b.down], x, last);
                EXPECT_EQ(dot(f, b.code, x, 0), up) << f.height << " " << std::hex << b.code << " col " << x;
                EXPECT_EQ(dot(f, b.code, x, last), down) << f.height << " " << std::hex << b.code << " col " << x;
            }
        }
    }
}

} // namespace
} // namespace video_test
