// win-run on the GDI guest programs (tests/guest/win32/gdi_*.c): gdi32's
// entry points called by MinGW programs through their imports.
//
// gdi_draw: the expected pictures are drawn by hand from the drawing rules.
// Rectangle(1,1,6,6) frames x and y 1..5 in the pen and fills 2..4; the
// square polygon (8,1)-(13,6) frames 8..13 and fills inside; RoundRect(1,8,
// 8,15,4,4) frames 1..7 x 8..14 without its four corner pixels; LineTo
// leaves out its end point; 8 bpp drawing takes the nearest table entry
// (250,250,250 is white, index 4); BitBlt copies, StretchBlt by 2 doubles
// each pixel; SRCINVERT onto white turns red to cyan, white to black and
// green to magenta. Every drawing path (brush fills, pens, SetPixel, blitted colour-table entries) leaves the
// top byte 00h. The CRC-32 of each section's bits is
// zlib's over the pictures rebuilt here. PatBlt's row is probed pixel by pixel.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "win_run_rig.h"

namespace {

class GdiWinRun : public win_run_test::WinRun {};

const char* const picture32[16] = {
    "...............Y", ".#####..######..", ".#RRR#..#BBBB#..", ".#RRR#..#BBBB#..",
    ".#RRR#..#BBBB#..", ".#####..#BBBB#..", "........######..", "................",
    "..#####.R.GGRR..", ".#GGGGG#GGGGRR..", ".#GGGGG#GGGGGGGG", ".#GGGGG#GGGGGGGG",
    ".#GGGGG#....C#..", ".#GGGGG#....MM..", "..#####.........", "################",
};

// The top bytes: GDI drawing leaves 00h ('0') whatever the path, brush fills
// included.
const char* const alpha32[16] = {
    "0000000000000000", "0000000000000000", "0000000000000000", "0000000000000000",
    "0000000000000000", "0000000000000000", "0000000000000000", "0000000000000000",
    "0000000000000000", "0000000000000000", "0000000000000000", "0000000000000000",
    "0000000000000000", "0000000000000000", "0000000000000000", "0000000000000000",
};

// Table indexes: 0 black, 1 red, 2 green, 4 white.
const char* const picture8[8] = {
    "14222222", "22222222", "22222222", "22222222", "22220000", "22220000", "22220011", "22220011",
};

uint32_t rgb_of(char c) {
    switch (c) {
    case '.': return 0xFFFFFF;
    case 'R': return 0xFF0000;
    case 'G': return 0x00FF00;
    case 'B': return 0x0000FF;
    case 'Y': return 0xFFFF00;
    case 'C': return 0x00FFFF;
    case 'M': return 0xFF00FF;
    default: return 0;
    }
}

TEST_F(GdiWinRun, DrawsIntoDibSectionsThroughMemoryDcs) {
    put("gdi_draw", "gdi_draw.exe");
    const win_run_test::outcome_t outcome = run_program("gdi_draw.exe");
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;

    std::vector<uint8_t> bits32;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const uint32_t v = rgb_of(picture32[y][x]) | (alpha32[y][x] == 'F' ? 0xFF000000u : 0);
            for (int k = 0; k < 4; ++k)
                bits32.push_back(uint8_t(v >> (8 * k)));
        }
    std::vector<uint8_t> bits8;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            bits8.push_back(uint8_t(picture8[y][x] - '0'));
    const uint32_t crc32_bits = uint32_t(crc32(0, bits32.data(), uInt(bits32.size())));
    const uint32_t crc8_bits = uint32_t(crc32(0, bits8.data(), uInt(bits8.size())));

    std::ostringstream expected;
    expected << "shapes 00000001 00000001 00000001 00000001\n"
                // The pen position starts at (0,0).
                "line 00000001 00000001 00000000 00000000\n"
                // Yellow as set.
                "set_pixel 0000FFFF\n"
                // SetPixel answers the colour the table gave: white for 250,250,250.
                "draw8 00000001 000000FF 00FFFFFF\n"
                "blits 00000001 00000001 00000001 00000001\n"
                "get_pixel 000000FF 00FF0000 0000FFFF 00FFFFFF\n"
                "raw32 00FF0000 00000000 00FFFFFF\n";
    for (const char* row : picture32)
        expected << "p32 " << row << "\n";
    for (const char* row : alpha32)
        expected << "a32 " << row << "\n";
    for (const char* row : picture8)
        expected << "p8 " << row << "\n";
    expected << "crc " << win_run_test::hex(crc32_bits) << " " << win_run_test::hex(crc8_bits) << "\n"
             << "patblt 00000001 00000001 00000001 00000001 00000001\n"
             // White 00FFFFFFh and black 0 are the stock brushes' fills;
             // red 00FF0000h XORed onto black gives 00FF0000h, onto white
             // 0000FFFFh, which inverted (all 32 bits) is FFFF0000h; white
             // inverted is FF000000h; green 0000FF00h copied.
             << "patblt_row 00000000 00FF0000 0000FFFF FFFF0000 FF000000 0000FF00\n"
             << "delete 00000001 00000001 00000001 00000001\n";
    EXPECT_EQ(outcome.out, expected.str());
}

// gdi_text: palettes, colours, DC state, stock objects, fonts and text. The
// guest prints raw results; where a value depends on a font's glyphs it
// checks the relation itself (1 when it holds).
TEST_F(GdiWinRun, PalettesColoursStateAndText) {
    put("gdi_text", "gdi_text.exe");
    const win_run_test::outcome_t outcome = run_program("gdi_text.exe");
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
    const std::string expected =
        // 256 entries with PC_RESERVED on 1-255: entry 0 gets it too; with
        // 255 entries it stays 0.
        "reserved_rule 00000002 01000000 01000001 00000001 00000000\n"
        // Entry 7 without the flag: entry 0 stays.
        "reserved_one_missing 00000001 00000000\n"
        // (250, 10) and (FFFFFFFFh, 1) refused; entry 5 takes the new red,
        // green and blue and keeps its flags; an entry without PC_RESERVED
        // is left alone, and the call still succeeds.
        "animate 00000000 00000000 00000001 01030201 00000001 00000007\n"
        // 250 + 10 clamped to 6; 256 is past the end; Set copies the flags.
        "entries 00000006 00000000 00000002 04030201 04030201\n"
        // 256 entries; ORed together, the colours reach every bit (white is
        // one of them) and no flags are set.
        "halftone 00000100 00FFFFFF\n"
        // Entries 1 and 128 are both red 80h: the first wins.
        "nearest 00000001 000000C8 00000000\n"
        // A memory DC starts with the default palette. 256 entries realized,
        // entry 1 {80h, 0, 0, flags} becomes FF800000h; then 16 entries fill
        // 0-15 only: entry 16 keeps red 16 from the first realization.
        "realize 00000001 00000100 00000001 FF800000 00000001 00000010 FF0F0000 FF100000\n"
        "realize_bad FFFFFFFF 00000000 00000000\n"
        // The default palette whatever the DC: black first, dark red
        // (80h, 0, 0) second, white last.
        "system_palette 00000100 00000000 00000080 00FFFFFF\n"
        // A fresh DC's background white answers FFFFFFFFh; PALETTEINDEX(5)
        // is red 5 (stored FF050000h, read back FF000005h); the handle's
        // high word plays no part.
        "colours FFFFFFFF FF030201 FF000000 FF000005 FF030201 00000000 00000000 00000000\n"
        // SetBkMode(3) keeps OPAQUE; SetStretchBltMode stores 7.
        "modes 00000002 00000002 00000001 00000001 00000007 00000003 00000000 00000000\n"
        // SaveDC 1 then 2; RestoreDC of a level no longer held fails.
        "state 00000001 00000002 00000001 00000000 00000000 00000001 00000000 FFFFFFFF\n"
        // 9, 20 and FFFFFFFFh name no stock object; 11 is 10. DeleteObject
        // refuses a DC; on a stock object it succeeds without freeing it,
        // and the stock object stays.
        "stock 00000000 00000000 00000000 00000001 00000000 00000001 00000001\n"
        "fonts 00000001 00000001 00000001\n"
        // MS Sans Serif at 8 points: 13 pixels high, ascent 11; the W form
        // writes the same 56 bytes and nothing after them.
        "metrics 00000001 00000001 00000001 00000001 0000000D 0000000B\n"
        // ABC records {0, width, 0}; "AB\\0C" measures "AB"; cy = tmHeight;
        // first above last writes nothing and succeeds.
        "measure 00000001 00000000 00000001 00000001 00000001 00000001 00000001\n"
        // 85h measured as U+2026; code 0085h has no glyph: the default
        // character's 7 pixels.
        "code_85 00000001 00000007 00000001 00000001 00000001 00000001 00000001\n"
        "text_out 00000001 00000001 00000001 00000001 00000001 00000001 00000001 00000001\n"
        // ETO_OPAQUE fills (1,2,3) in TRANSPARENT mode, right edge excluded.
        "ext_text_out 00000001 00010203 00FFFFFF 00000001 00000001 00000001 00000001\n"
        "text_bad_dc 00000000 00000000 00000000 00000000 00000000\n"
        "cut 00000001 00000001 00000001\n";
    EXPECT_EQ(outcome.out, expected);
}

// gdi_hostile: every refused input answers its failure value, leaves the
// guest's buffers alone, and the program runs to its end.
TEST_F(GdiWinRun, RefusedInputsFailAndTheRunGoesOn) {
    put("gdi_hostile", "gdi_hostile.exe");
    const win_run_test::outcome_t outcome = run_program("gdi_hostile.exe");
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
    const std::string expected =
        // AnimatePalette: (FFFFFFFFh, 1), (1, FFFFFFFFh), (4, 0) and (5, 0)
        // on 4 entries all refused; Get from FFFFFFFFh gives 0; Set from 3
        // with count FFFFFFFFh is clamped to 1 and writes entry 3 only.
        "palette_ranges 00000000 00000000 00000000 00000000 00000000 00000001 00ABCDEF\n"
        "empty_palette 00000001 00000000 00000000 00000000\n"
        // 2^32 and 65,537 codes refused without writing; one code FFFFFFFFh
        // is code unit FFFFh; first above last succeeds.
        "abc_ranges 00000000 00000000 00000001 00000001 00000001\n"
        // Counts -1, 8193, -5, 7FFFFFFFh, 9000 and -1 refused; 8192 drawn;
        // the SIZE untouched.
        "text_counts 00000000 00000000 00000001 00000000 00000000 00000000 00000000 00000001\n"
        // Width -1, 65536 x 65536 x 32 and 64 bpp refused; Polygon of 0
        // points, blits at the 32-bit limits succeed drawing what is inside;
        // pixels outside the bitmap give CLR_INVALID.
        "surfaces 00000000 00000000 00000000 00000001 00000001 00000001 FFFFFFFF FFFFFFFF\n"
        // A second DeleteObject fails; values naming nothing fail.
        "bad_handles 00000001 00000000 00000000 00000000 00000000 FFFFFFFF FFFFFFFF 00000000\n"
        "done 00000001 00000001 00000001\n";
    EXPECT_EQ(outcome.out, expected);
}

// ExtTextOut with a spacing array stops the machine with its report.
TEST_F(GdiWinRun, SpacingArrayStopsTheMachine) {
    put("gdi_spacing", "gdi_spacing.exe");
    const win_run_test::outcome_t outcome = run_program("gdi_spacing.exe");
    EXPECT_EQ(outcome.exit_code, 125);
    EXPECT_EQ(outcome.out, "before\n");
    EXPECT_NE(outcome.err.find("ExtTextOut called with non-NULL pdx"), std::string::npos) << outcome.err;
}

} // namespace
