// win-run on tests/guest/win32/gdi_rops.c: BitBlt's ternary raster
// operations on 32 bpp and 8 bpp DIB sections, and the top byte GDI leaves
// in 32 bpp pixels, read back from the sections' bits.
//
// The model of a raster operation is its definition: bit 4p + 2s + d of the
// operation index (bits 16 to 23 of the code) is the result for pattern bit
// p, source bit s and destination bit d, applied to every bit of the pixel
// value (the 32 bits of a 32 bpp pixel, the index of an 8 bpp one). The
// pattern is the DC's solid brush as a pixel of the section: 00F0CCAAh at
// 32 bpp (the top byte of a BI_RGB pixel is unused and GDI writes 0 there),
// index AAh at 8 bpp, whose table colour the brush has exactly. The rows
// D, S and the brush are this file's copies of the guest's constants.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "win_run_rig.h"

namespace {

class GdiRopsWinRun : public win_run_test::WinRun {};

constexpr uint32_t d32[8] = {0x00000000, 0x00FFFFFF, 0x0012F0A5, 0x00C3A55A,
                             0x0096E10F, 0x00F00F69, 0x00333333, 0x005AC3E1};
constexpr uint32_t s32[8] = {0x00FFFFFF, 0x00000000, 0x00A50F5A, 0x0069C33C,
                             0x00E1871E, 0x000FF096, 0x00CCCCCC, 0x0087B4D2};
constexpr uint32_t p32 = 0x00F0CCAA;
constexpr uint32_t d8[8] = {0x00, 0xFF, 0xF0, 0x0F, 0x3C, 0xC3, 0x5A, 0xA5};
constexpr uint32_t s8[8] = {0xFF, 0x00, 0xCC, 0x33, 0x96, 0x69, 0x1E, 0xE1};
constexpr uint32_t p8 = 0xAA;

// The operation bit by bit over `bits` bits.
uint32_t model(uint32_t rop, uint32_t p, uint32_t s, uint32_t d, int bits) {
    const uint32_t index = (rop >> 16) & 0xFF;
    uint32_t out = 0;
    for (int b = 0; b < bits; ++b) {
        const uint32_t row = 4 * ((p >> b) & 1) + 2 * ((s >> b) & 1) + ((d >> b) & 1);
        out |= ((index >> row) & 1) << b;
    }
    return out;
}

std::string hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", v);
    return text;
}

std::string expected_row(uint32_t rop, bool eight) {
    std::string line = hex(1);
    for (int i = 0; i < 8; ++i)
        line += " " + hex(eight ? model(rop, p8, s8[i], d8[i], 8) : model(rop, p32, s32[i], d32[i], 32));
    return line;
}

TEST_F(GdiRopsWinRun, EveryTernaryOperationCombinesPatternSourceAndDestination) {
    put("gdi_rops", "gdi_rops.exe");
    const win_run_test::outcome_t outcome = run_program("gdi_rops.exe");
    ASSERT_EQ(outcome.exit_code, 0) << outcome.err;
    std::map<std::string, std::string> expected;
    std::vector<uint32_t> codes = {0x00C000CA /* MERGECOPY */, 0x00FB0A09 /* PATPAINT */,
                                   0x005A0049 /* PATINVERT */, 0x00550009 /* DSTINVERT */,
                                   0x00B8074A, 0x00CC0020 /* SRCCOPY */, 0x00660046 /* SRCINVERT */,
                                   0x00F00021 /* PATCOPY */, 0x00E20746};
    for (uint32_t index = 1; index < 255; ++index)
        codes.push_back(index << 16);
    for (const uint32_t rop : codes) {
        expected["rop-" + hex(rop) + "-32"] = expected_row(rop, false);
        expected["rop-" + hex(rop) + "-8"] = expected_row(rop, true);
    }
    expected["null-source"] = hex(0);
    win_run_test::expect_labelled_values(outcome, expected);
    EXPECT_NE(outcome.out.find("done\n"), std::string::npos) << outcome.out << outcome.err;
}

// Brush fills, pens (the program's and the stock black one), SetPixel (with
// PALETTERGB's flag byte too), opaque text and a blit from an indexed
// section all leave 00h; a blit from a 32 bpp section copies the 32 bits.
TEST_F(GdiRopsWinRun, GdiDrawingLeavesTheTopByteOf32BppPixelsZero) {
    put("gdi_rops", "gdi_rops.exe");
    const win_run_test::outcome_t outcome = run_program("gdi_rops.exe");
    ASSERT_EQ(outcome.exit_code, 0) << outcome.err;
    const uint32_t table_42 = 0x42u << 16 | ((0x42u * 37) & 0xFF) << 8 | (255 - 0x42u);
    win_run_test::expect_labelled_values(outcome, {
                                                      {"top-fillrect", "00010203"},
                                                      {"top-patblt", "00040506"},
                                                      {"top-lineto", "00070809"},
                                                      {"top-stock-pen", "00000000"},
                                                      {"top-setpixel", "000A0B0C"},
                                                      {"top-setpixel-palettergb", "000D0E0F"},
                                                      {"top-textout", "text background other 0"},
                                                      {"top-bitblt-8", hex(table_42)},
                                                      {"top-bitblt-32", "5A123456"},
                                                  });
}

} // namespace
