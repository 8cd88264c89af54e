// The text and graphics services of the video BIOS on a CGA machine: cursor
// and pages, scrolling, characters, teletype, pixels and the CGA palette.
#include <gtest/gtest.h>

#include "tests/video/machine_fixture.h"
#include "video/screen_text.h"

namespace video_test {
namespace {

class BiosText : public video_machine_test {
protected:
    uint16_t cell(int row, int column, int columns = 80, uint32_t page_offset = 0) {
        return cpu().read_linear16(0xB8000 + page_offset + (row * columns + column) * 2);
    }
    void put(int row, int column, uint16_t word, int columns = 80) {
        cpu().write_linear16(0xB8000 + (row * columns + column) * 2, word);
    }
};

TEST_F(BiosText, CursorShapePositionAndHardwareCursor) {
    int10(0x0100, 0, 0x0D0E);
    EXPECT_EQ(bda16(0x60), 0x0D0E);
    EXPECT_EQ(crtc(10), 0x0D);
    EXPECT_EQ(crtc(11), 0x0E);
    // Page 0 is active: the hardware cursor moves to (2 x 80 + 5) x 2 = 330.
    int10(0x0200, 0x0000, 0, 0x0205);
    EXPECT_EQ(bda16(0x50), 0x0205);
    EXPECT_EQ(crtc(14), 330 >> 9);
    EXPECT_EQ(crtc(15), (330 >> 1) & 0xFF);
    // Page 1 only stores its position.
    int10(0x0200, 0x0100, 0, 0x1010);
    EXPECT_EQ(bda16(0x52), 0x1010);
    EXPECT_EQ(crtc(15), (330 >> 1) & 0xFF);
    int10(0x0300, 0x0100);
    EXPECT_EQ(cx(), 0x0D0E);
    EXPECT_EQ(dx(), 0x1010);
    // BH counts modulo 8.
    int10(0x0300, 0x0900);
    EXPECT_EQ(dx(), 0x1010);
}

TEST_F(BiosText, ActivePageMovesTheStartAddress) {
    int10(0x0502);
    EXPECT_EQ(bda8(0x62), 2);
    EXPECT_EQ(bda16(0x4E), 0x2000);
    EXPECT_EQ(crtc(12), 0x10);
    EXPECT_EQ(crtc(13), 0x00);
    // Characters now land in page 2.
    int10(0x0200, 0x0200, 0, 0x0001);
    int10(0x0941, 0x021F, 1);
    EXPECT_EQ(cell(0, 1, 80, 0x2000), 0x1F41);
    int10(0x0F00);
    EXPECT_EQ(ax(), 0x5003);
    EXPECT_EQ(bx() >> 8, 2);
    // In graphics modes the page stays.
    int10(0x0004);
    int10(0x0503);
    EXPECT_EQ(bda8(0x62), 0);
}

TEST_F(BiosText, ScrollUpAndDownInsideAWindow) {
    for (int r = 0; r < 25; ++r) put(r, 10, uint16_t(0x0700 | ('a' + r)));
    // Up by 2 over rows 3-8, columns 10-20, blank attribute 1Eh.
    int10(0x0602, 0x1E00, 0x030A, 0x0814);
    EXPECT_EQ(cell(2, 10), 0x0700 | 'c');
    EXPECT_EQ(cell(3, 10), 0x0700 | 'f');
    EXPECT_EQ(cell(6, 10), 0x0700 | 'i');
    EXPECT_EQ(cell(7, 10), 0x1E20);
    EXPECT_EQ(cell(8, 20), 0x1E20);
    EXPECT_EQ(cell(9, 10), 0x0700 | 'j');
    EXPECT_EQ(cell(8, 21), 0x0720); // outside the window
    // Down by 1 over rows 10-12.
    int10(0x0701, 0x7000, 0x0A0A, 0x0C0A);
    EXPECT_EQ(cell(10, 10), 0x7020);
    EXPECT_EQ(cell(11, 10), 0x0700 | 'k');
    EXPECT_EQ(cell(12, 10), 0x0700 | 'l');
    EXPECT_EQ(cell(13, 10), 0x0700 | 'n');
}

TEST_F(BiosText, ScrollClearsOrIgnoresAsTheWindowSays) {
    for (int r = 0; r < 25; ++r) put(r, 0, 0x0741);
    // AL = 0 over the last row only.
    int10(0x0600, 0x4F00, 0x1800, 0x184F);
    EXPECT_EQ(cell(24, 0), 0x4F20);
    EXPECT_EQ(cell(24, 79), 0x4F20);
    EXPECT_EQ(cell(23, 0), 0x0741);
    // Top below bottom, left beyond the columns: nothing.
    int10(0x0600, 0x4F00, 0x0500, 0x044F);
    int10(0x0600, 0x4F00, 0x0050, 0x0460);
    EXPECT_EQ(cell(4, 0), 0x0741);
    // A bottom-right beyond the screen is clamped.
    int10(0x0600, 0x1000, 0x0000, 0xFFFF);
    EXPECT_EQ(cell(0, 0), 0x1020);
    EXPECT_EQ(cpu().read_linear16(0xB8000 + 4000), 0x0720); // past row 24 untouched
}

TEST_F(BiosText, CharactersReadAndWrite) {
    int10(0x0200, 0, 0, 0x0304);
    int10(0x0941, 0x004E, 0); // CX = 0 writes one
    EXPECT_EQ(cell(3, 4), 0x4E41);
    EXPECT_EQ(cell(3, 5), 0x0720);
    EXPECT_EQ(bda16(0x50), 0x0304); // the cursor does not move
    int10(0x0A42, 0x0000, 3);   // character only, wrapping nothing yet
    EXPECT_EQ(cell(3, 4), 0x4E42);
    EXPECT_EQ(cell(3, 6), 0x0742);
    int10(0x0800);
    EXPECT_EQ(ax(), 0x4E42);
    // From the second-last cell, five writes stop after two.
    int10(0x0200, 0, 0, 0x184E);
    int10(0x0958, 0x0017, 5);
    EXPECT_EQ(cell(24, 78), 0x1758);
    EXPECT_EQ(cell(24, 79), 0x1758);
    EXPECT_EQ(cpu().read_linear16(0xB8000 + 4000), 0x0720);
    // A run across the end of a row continues on the next.
    int10(0x0200, 0, 0, 0x054F);
    int10(0x0959, 0x0017, 2);
    EXPECT_EQ(cell(5, 79), 0x1759);
    EXPECT_EQ(cell(6, 0), 0x1759);
}

TEST_F(BiosText, TeletypeWritesMovesAndScrolls) {
    put(1, 0, 0x1F5A);
    for (char c : {'H', 'i'}) int10(uint16_t(0x0E00 | c));
    EXPECT_EQ(cell(0, 0), 0x0748);
    EXPECT_EQ(cell(0, 1), 0x0769);
    EXPECT_EQ(bda16(0x50), 0x0002);
    EXPECT_EQ(crtc(15), 2);
    int10(0x0E08); // backspace
    int10(0x0E07); // bell: nothing
    EXPECT_EQ(bda16(0x50), 0x0001);
    int10(0x0E0D);
    int10(0x0E08); // at column 0 it stays
    EXPECT_EQ(bda16(0x50), 0x0000);
    // Carriage return and line feed on the last row scroll the screen.
    int10(0x0200, 0, 0, 0x1805);
    int10(0x0E0D);
    int10(0x0E0A);
    EXPECT_EQ(bda16(0x50), 0x1800);
    EXPECT_EQ(cell(0, 0), 0x1F5A);   // row 1 moved up
    EXPECT_EQ(cell(24, 0), 0x0720);  // a fresh last row
    // The last column wraps to the next row.
    int10(0x0200, 0, 0, 0x034F);
    int10(0x0E21);
    EXPECT_EQ(cell(3, 79), 0x0721);
    EXPECT_EQ(bda16(0x50), 0x0400);
}

TEST_F(BiosText, TeletypeInGraphicsMovesTheCursorOnly) {
    int10(0x0004);
    int10(0x0E41);
    EXPECT_EQ(bda16(0x50), 0x0001);
    for (uint32_t a = 0; a < 0x4000; ++a) ASSERT_EQ(cpu().read_linear8(0xB8000 + a), 0) << a;
}

TEST_F(BiosText, PixelsOfThe320And640DotModes) {
    int10(0x0004);
    // (5, 1): odd line, bank 1; byte 2000h + 5 x 2 / 8, bits 5-4.
    int10(0x0C01, 0, 5, 1);
    EXPECT_EQ(cpu().read_linear8(0xB8000 + 0x2001), 0x10);
    int10(0x0C83, 0, 5, 1); // XOR 3 into 1
    EXPECT_EQ(cpu().read_linear8(0xB8000 + 0x2001), 0x20);
    int10(0x0D00, 0, 5, 1);
    EXPECT_EQ(ax() & 0xFF, 2);
    // (319, 198): bank 0, line 99, byte 99 x 80 + 79, bits 1-0.
    int10(0x0C03, 0, 319, 198);
    EXPECT_EQ(cpu().read_linear8(0xB8000 + 99 * 80 + 79), 0x03);
    int10(0x0C02, 0, 319, 198); // replaces
    EXPECT_EQ(cpu().read_linear8(0xB8000 + 99 * 80 + 79), 0x02);

    int10(0x0006);
    // (9, 3): bank 1, line 1, byte 2000h + 80 + 1, bit 6.
    int10(0x0C01, 0, 9, 3);
    EXPECT_EQ(cpu().read_linear8(0xB8000 + 0x2051), 0x40);
    int10(0x0C81, 0, 9, 3);
    EXPECT_EQ(cpu().read_linear8(0xB8000 + 0x2051), 0x00);
    int10(0x0D00, 0, 8, 3);
    EXPECT_EQ(ax() & 0xFF, 0);
    // Text modes have no pixels.
    int10(0x0003);
    int10(0x0C0F, 0, 0, 0);
    EXPECT_EQ(cpu().read_linear16(0xB8000), 0x0720);
}

TEST_F(BiosText, GraphicsScrollMovesCellsOfBothBanks) {
    int10(0x0004);
    // Character row 1 is lines 8-15; its first cell is two bytes wide.
    int10(0x0C03, 0, 0, 8);  // bank 0, line 4
    int10(0x0C03, 0, 7, 9);  // bank 1, line 4
    int10(0x0601, 0x7700, 0x0000, 0x0227);
    EXPECT_EQ(cpu().read_linear8(0xB8000 + 0), 0xC0);          // now line 0
    EXPECT_EQ(cpu().read_linear8(0xB8000 + 0x2000 + 1), 0x03); // now line 1
    EXPECT_EQ(cpu().read_linear8(0xB8000 + 4 * 80), 0x00);     // filled with 0, BH unused
}

TEST_F(BiosText, BackgroundAndPalette) {
    int10(0x0004);
    int10(0x0B00, 0x0100); // palette 0
    EXPECT_EQ(bda8(0x66), 0x10);
    EXPECT_EQ(cga().colour_select, 0x10);
    int10(0x0B00, 0x0001); // blue background and border
    EXPECT_EQ(bda8(0x66), 0x01);
    EXPECT_EQ(cga().colour_select, 0x01);
    int10(0x0B00, 0x0101);
    EXPECT_EQ(cga().colour_select, 0x21);
}

TEST_F(BiosText, ScreenTextShowsTheActivePageRowByRow) {
    for (char c : {'H', 'i', '\r', '\n', '\n'}) int10(uint16_t(0x0E00 | uint8_t(c)));
    put(2, 79, 0x0758);
    put(2, 3, 0x0700); // a zero code shows as a blank
    std::string expected = "Hi\n\n";
    expected += std::string(79, ' ') + "X\n";
    for (int r = 3; r < 25; ++r) expected += "\n";
    EXPECT_EQ(std::string(screen_text(cpu())), expected);
    int10(0x0001);
    for (char c : {'4', '0'}) int10(uint16_t(0x0E00 | uint8_t(c)));
    EXPECT_EQ(std::string(screen_text(cpu())).substr(0, 3), "40\n");
    int10(0x0004);
    EXPECT_EQ(std::string(screen_text(cpu())), "");
}

} // namespace
} // namespace video_test
