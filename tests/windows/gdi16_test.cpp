// GDI.EXE for 16-bit programs, called as a 16-bit caller calls it: argument
// words on a 16-bit stack under a far return address, far pointers into a
// data segment, results in DX:AX. The 16-bit structures are checked byte by
// byte against their layouts written out by hand; pixels against figures
// worked out from the drawing rules; a guard byte after each structure the
// caller gives shows that nothing is written past it.
#include <gtest/gtest.h>
#include <png.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "tests/golden_files.h"
#include "win16_call_rig.h"
#include "win_run_rig.h"
#include "windows/core/address_space.h"
#include "windows/core/guest_strings.h"
#include "windows/gdi/dc.h"
#include "windows/gdi/gdi_api.h"
#include "windows/gdi/gdi_objects.h"
#include "windows/gdi/raster_fonts.h"
#include "windows/gdi/regions.h"
#include "windows/win16/frame.h"
#include "windows/win16/gdi16_structs.h"

namespace {

using win16_test::bytes_t;
using win16_test::guard;
using win16_test::hi;
using win16_test::lo;
using windows::windows_process_t;

constexpr uint32_t patcopy = 0x00F00021;
constexpr uint32_t srccopy = 0x00CC0020;

constexpr uint32_t rgb(uint8_t r, uint8_t g, uint8_t b) {
    return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16;
}

class Gdi16 : public win16_test::win16_call_rig_t {
protected:
    void SetUp() override {
        stock_objects = true;
        win16_call_rig_t::SetUp();
    }

    void put_text(uint16_t offset, const std::string& text) {
        put(offset, bytes_t(text.begin(), text.end()));
    }

    windows::dc_t& dc_of(uint32_t hdc) { return *table().find<windows::dc_t>(hdc); }
    // A memory DC of the process with a new width x height 32 bpp bitmap
    // made through the 16-bit entry points.
    uint16_t memory_dc(uint16_t width, uint16_t height, uint16_t* bitmap = nullptr) {
        const uint16_t dc = lo(call16(win16_test::handler16("CREATECOMPATIBLEDC"), {0}));
        EXPECT_NE(dc, 0);
        const uint16_t hbm = lo(call16(win16_test::handler16("CREATEBITMAP"), {width, height, 1, 32, 0, 0}));
        EXPECT_NE(hbm, 0);
        call16(win16_test::handler16("SELECTOBJECT"), {dc, hbm});
        if (bitmap) *bitmap = hbm;
        return dc;
    }
    // The pixel's COLORREF-ordered colour without its top byte.
    uint32_t pixel(uint16_t dc, int16_t x, int16_t y) {
        return call16(win16_test::handler16("GETPIXEL"), {dc, uint16_t(x), uint16_t(y)}) & 0xFFFFFF;
    }
    void fill_dc(uint16_t dc, uint32_t colour, uint16_t width, uint16_t height) {
        const uint16_t brush =
            lo(call16(win16_test::handler16("CREATESOLIDBRUSH"), {hi(colour), lo(colour)}));
        call16(win16_test::handler16("SELECTOBJECT"), {dc, brush});
        EXPECT_EQ(
            call16(win16_test::handler16("PATBLT"), {dc, 0, 0, width, height, hi(patcopy), lo(patcopy)}), 1u);
    }
    // A row of the DC's pixels: '#' for `ink`, '.' for anything else.
    std::string row_of(uint16_t dc, int16_t y, int16_t width, uint32_t ink) {
        std::string out;
        for (int16_t x = 0; x < width; ++x)
            out += pixel(dc, x, y) == ink ? '#' : '.';
        return out;
    }
};

// --- The 16-bit structures, byte by byte ---------------------------------------------------

TEST(Gdi16Structures, TextMetricsNarrowAndReorder) {
    windows::textmetric_a_t tm;
    tm.tmHeight = 0x00010010; // only the low word crosses
    tm.tmAscent = 13;
    tm.tmDescent = 3;
    tm.tmInternalLeading = 2;
    tm.tmExternalLeading = -1;
    tm.tmAveCharWidth = 7;
    tm.tmMaxCharWidth = 0x0E;
    tm.tmWeight = 700;
    tm.tmOverhang = 0x0102;
    tm.tmDigitizedAspectX = 96;
    tm.tmDigitizedAspectY = 0x1234;
    tm.tmFirstChar = 0x20;
    tm.tmLastChar = 0xFF;
    tm.tmDefaultChar = 0x80;
    tm.tmBreakChar = 0x21;
    tm.tmItalic = 0x11;
    tm.tmUnderlined = 0x22;
    tm.tmStruckOut = 0x33;
    tm.tmPitchAndFamily = 0x44;
    tm.tmCharSet = 0x55;
    const bytes_t want = {
        0x10, 0x00, // 0 tmHeight
        0x0D, 0x00, // 2 tmAscent
        0x03, 0x00, // 4 tmDescent
        0x02, 0x00, // 6 tmInternalLeading
        0xFF, 0xFF, // 8 tmExternalLeading
        0x07, 0x00, // 10 tmAveCharWidth
        0x0E, 0x00, // 12 tmMaxCharWidth
        0xBC, 0x02, // 14 tmWeight
        0x11,       // 16 tmItalic
        0x22,       // 17 tmUnderlined
        0x33,       // 18 tmStruckOut
        0x20,       // 19 tmFirstChar
        0xFF,       // 20 tmLastChar
        0x80,       // 21 tmDefaultChar
        0x21,       // 22 tmBreakChar
        0x44,       // 23 tmPitchAndFamily
        0x55,       // 24 tmCharSet
        0x02, 0x01, // 25 tmOverhang
        0x60, 0x00, // 27 tmDigitizedAspectX
        0x34, 0x12, // 29 tmDigitizedAspectY
    };
    const windows::textmetric16_t got = windows::to_textmetric16(tm);
    EXPECT_EQ(bytes_t(got.bytes.begin(), got.bytes.end()), want);
}

TEST(Gdi16Structures, LogFontKeepsLowWordsStylesAndFace) {
    windows::logfont_a_t lf;
    lf.lfHeight = -16;
    lf.lfWidth = 0x00020008;
    lf.lfEscapement = 900;
    lf.lfOrientation = 1;
    lf.lfWeight = 400;
    lf.lfItalic = 1;
    lf.lfUnderline = 2;
    lf.lfStrikeOut = 3;
    lf.lfCharSet = 4;
    lf.lfOutPrecision = 5;
    lf.lfClipPrecision = 6;
    lf.lfQuality = 7;
    lf.lfPitchAndFamily = 8;
    for (int i = 0; i < 32; ++i)
        lf.lfFaceName[i] = char(0x40 + i);
    bytes_t want = {0xF0, 0xFF, 0x08, 0x00, 0x84, 0x03, 0x01, 0x00, 0x90, 0x01, 1, 2, 3, 4, 5, 6, 7, 8};
    for (int i = 0; i < 32; ++i)
        want.push_back(uint8_t(0x40 + i));
    const windows::logfont16_t got = windows::to_logfont16(lf);
    ASSERT_EQ(want.size(), 50u);
    EXPECT_EQ(bytes_t(got.bytes.begin(), got.bytes.end()), want);
}

TEST(Gdi16Structures, BitmapPenAndBrush) {
    const windows::bitmap16_t bm = windows::to_bitmap16(0x10064, 48, 0x190, 1, 32, 0x1237);
    EXPECT_EQ(bytes_t(bm.bytes.begin(), bm.bytes.end()),
              (bytes_t{0, 0, 0x64, 0, 0x30, 0, 0x90, 0x01, 1, 32, 0, 0, 0x37, 0x12}));
    const windows::logpen16_t pen = windows::to_logpen16(0x10002, 0x10003, 0x00332211);
    EXPECT_EQ(bytes_t(pen.bytes.begin(), pen.bytes.end()),
              (bytes_t{0x02, 0x00, 0x03, 0x00, 0x03, 0x00, 0x11, 0x22, 0x33, 0x00}));
    const windows::logbrush16_t brush = windows::to_logbrush16(2, 0xFF030201, 0x10005);
    EXPECT_EQ(bytes_t(brush.bytes.begin(), brush.bytes.end()),
              (bytes_t{0x02, 0x00, 0x01, 0x02, 0x03, 0xFF, 0x05, 0x00}));
}

// --- Modes, position and widening ----------------------------------------------------------

TEST_F(Gdi16, SetBkModeKeepsTheModeForValuesOtherThanTransparentAndOpaque) {
    const uint16_t dc = memory_dc(4, 4);
    struct case_t {
        uint16_t mode;
        uint32_t previous;
        uint32_t after;
    };
    // A new DC is OPAQUE (2).
    const case_t cases[] = {{0, 2, 2}, {3, 2, 2}, {1, 2, 1}, {3, 1, 1}, {0, 1, 1}, {2, 1, 2}, {0xFFFF, 2, 2}};
    for (const case_t& c : cases) {
        EXPECT_EQ(call16(win16_test::handler16("SETBKMODE"), {dc, c.mode}), c.previous) << c.mode;
        EXPECT_EQ(dx(), 0) << c.mode;
        EXPECT_EQ(dc_of(dc).background_mode, c.after) << c.mode;
    }
    EXPECT_EQ(call16(win16_test::handler16("SETBKMODE"), {0x0C00 + 4 * 4000, 1}), 0u);
}

TEST_F(Gdi16, ColoursCrossAsColorrefs) {
    const uint16_t dc = memory_dc(4, 4);
    // A new DC: white background, black text, kept with FFh on top.
    EXPECT_EQ(call16(win16_test::handler16("SETBKCOLOR"), {dc, 0x0003, 0x0201}), 0xFFFFFFFFu);
    EXPECT_EQ(dx(), 0xFFFF);
    EXPECT_EQ(call16(win16_test::handler16("SETBKCOLOR"), {dc, 0, 0}), 0xFF030201u);
    EXPECT_EQ(dx(), 0xFF03);
    EXPECT_EQ(call16(win16_test::handler16("SETTEXTCOLOR"), {dc, 0x0030, 0x2010}), 0xFF000000u);
    EXPECT_EQ(call16(win16_test::handler16("SETTEXTCOLOR"), {dc, 0, 0}), 0xFF302010u);
    EXPECT_EQ(call16(win16_test::handler16("SETBKCOLOR"), {0, 0, 0}), 0u);
    // SETPIXEL answers the colour set; an invalid DC FFFFFFFFh in DX:AX.
    EXPECT_EQ(call16(win16_test::handler16("SETPIXEL"), {dc, 1, 2, 0x0030, 0x2010}), 0x302010u);
    EXPECT_EQ(pixel(dc, 1, 2), 0x302010u);
    EXPECT_EQ(call16(win16_test::handler16("SETPIXEL"), {0, 1, 2, 0, 0}), 0xFFFFFFFFu);
    EXPECT_EQ(dx(), 0xFFFF);
}

TEST_F(Gdi16, MoveToThenLineToDrawsFromThatPoint) {
    const uint16_t dc = memory_dc(24, 10);
    fill_dc(dc, rgb(255, 255, 255), 24, 10);
    const uint16_t pen = lo(call16(win16_test::handler16("CREATEPEN"), {0, 1, 0x0000, 0x00FF}));
    call16(win16_test::handler16("SELECTOBJECT"), {dc, pen});
    // MOVETO answers the position it leaves in DX:AX, y:x: a new DC's is (0, 0).
    EXPECT_EQ(call16(win16_test::handler16("MOVETO"), {dc, 5, 7}), 0u);
    EXPECT_EQ(dx(), 0);
    EXPECT_EQ(dc_of(dc).current_position.x, 5);
    EXPECT_EQ(dc_of(dc).current_position.y, 7);
    EXPECT_EQ(call16(win16_test::handler16("LINETO"), {dc, 20, 7}), 1u);
    // x 5 to 19: the end point is left out.
    EXPECT_EQ(row_of(dc, 7, 24, rgb(255, 0, 0)), ".....###############....");
    EXPECT_EQ(row_of(dc, 6, 24, rgb(255, 0, 0)), "........................");
    // Negative words are coordinates: FFFFh is -1.
    EXPECT_EQ(call16(win16_test::handler16("MOVETO"), {dc, 0xFFFF, 0xFFFE}), 0x00070014u);
    EXPECT_EQ(dx(), 0x0007);
    EXPECT_EQ(dc_of(dc).current_position.x, -1);
    EXPECT_EQ(dc_of(dc).current_position.y, -2);
    EXPECT_EQ(call16(win16_test::handler16("MOVETO"), {dc, 1, 2}), 0xFFFEFFFFu);
    EXPECT_EQ(dx(), 0xFFFE);
    EXPECT_EQ(call16(win16_test::handler16("MOVETO"), {0, 5, 7}), 0u);
    EXPECT_EQ(dx(), 0);
}

// PATBLT reaches the same operations as the 32-bit call: DSTINVERT turns
// white (FFFFFFFFh) to 0, WHITENESS fills with the stock white brush and
// PATINVERT with a red brush gives red over 0 and cyan over white.
TEST_F(Gdi16, PatbltTakesOperationsWithoutASource) {
    constexpr uint32_t dstinvert = 0x00550009, whiteness = 0x00FF0062, patinvert = 0x005A0049;
    const uint16_t dc = memory_dc(4, 1);
    fill_dc(dc, rgb(255, 255, 255), 4, 1);
    EXPECT_EQ(call16(win16_test::handler16("PATBLT"), {dc, 0, 0, 2, 1, hi(dstinvert), lo(dstinvert)}), 1u);
    EXPECT_EQ(row_of(dc, 0, 4, 0), "##..");
    EXPECT_EQ(call16(win16_test::handler16("PATBLT"), {dc, 0, 0, 1, 1, hi(whiteness), lo(whiteness)}), 1u);
    EXPECT_EQ(row_of(dc, 0, 4, 0), ".#..");
    const uint16_t red = lo(call16(win16_test::handler16("CREATESOLIDBRUSH"), {0, 0x00FF}));
    call16(win16_test::handler16("SELECTOBJECT"), {dc, red});
    EXPECT_EQ(call16(win16_test::handler16("PATBLT"), {dc, 1, 0, 3, 1, hi(patinvert), lo(patinvert)}), 1u);
    EXPECT_EQ(pixel(dc, 0, 0), rgb(255, 255, 255));
    EXPECT_EQ(pixel(dc, 1, 0), rgb(255, 0, 0));
    EXPECT_EQ(pixel(dc, 2, 0), rgb(0, 255, 255));
    EXPECT_EQ(pixel(dc, 3, 0), rgb(0, 255, 255));
}

// Sizes are ints like coordinates: FFFFh is -1, and a negative width or
// height reaches left of or above the origin, the source's with it.
TEST_F(Gdi16, BlitSizesAndCoordinatesWidenWithTheirSign) {
    const uint32_t red = rgb(255, 0, 0);
    struct case_t {
        uint16_t x, y, width, height;
        std::array<const char*, 3> rows;
    };
    const case_t cases[] = {
        // -1 x -1 from (0,0) is the pixel (-1,-1): nothing to see. As 65535
        // x 65535 it would cover everything.
        {0, 0, 0xFFFF, 0xFFFF, {"....", "....", "...."}},
        // -2 x -1 from (2,2): columns 0 and 1 of row 1.
        {2, 2, 0xFFFE, 0xFFFF, {"....", "##..", "...."}},
        // (-1,-1) 2 x 2 reaches (0,0) only.
        {0xFFFF, 0xFFFF, 2, 2, {"#...", "....", "...."}},
        {1, 1, 2, 1, {"....", ".##.", "...."}},
    };
    for (const case_t& c : cases) {
        const uint16_t dc = memory_dc(4, 3);
        fill_dc(dc, rgb(255, 255, 255), 4, 3);
        const uint16_t brush = lo(call16(win16_test::handler16("CREATESOLIDBRUSH"), {0, 0x00FF}));
        call16(win16_test::handler16("SELECTOBJECT"), {dc, brush});
        EXPECT_EQ(call16(win16_test::handler16("PATBLT"),
                         {dc, c.x, c.y, c.width, c.height, hi(patcopy), lo(patcopy)}),
                  1u);
        for (int16_t y = 0; y < 3; ++y)
            EXPECT_EQ(row_of(dc, y, 4, red), c.rows[y]) << "PATBLT " << c.x << "," << c.y << " " << c.width;

        // The same area copied from the same place of a red source.
        const uint16_t source = memory_dc(4, 3);
        fill_dc(source, red, 4, 3);
        const uint16_t target = memory_dc(4, 3);
        fill_dc(target, rgb(255, 255, 255), 4, 3);
        call16(win16_test::handler16("BITBLT"),
               {target, c.x, c.y, c.width, c.height, source, c.x, c.y, hi(srccopy), lo(srccopy)});
        for (int16_t y = 0; y < 3; ++y)
            EXPECT_EQ(row_of(target, y, 4, red), c.rows[y])
                << "BITBLT " << c.x << "," << c.y << " " << c.width;
    }
}

TEST_F(Gdi16, PolygonReadsSixteenBitPoints) {
    const uint16_t dc = memory_dc(8, 8);
    fill_dc(dc, rgb(255, 255, 255), 8, 8);
    const uint16_t pen = lo(call16(win16_test::handler16("CREATEPEN"), {0, 1, 0, 0}));
    call16(win16_test::handler16("SELECTOBJECT"), {dc, pen});
    const uint16_t brush = lo(call16(win16_test::handler16("CREATESOLIDBRUSH"), {0, 0x00FF}));
    call16(win16_test::handler16("SELECTOBJECT"), {dc, brush});
    // The square (1,1)-(6,1)-(6,6)-(1,6) as four 16-bit points.
    put(0x100, {1, 0, 1, 0, 6, 0, 1, 0, 6, 0, 6, 0, 1, 0, 6, 0});
    EXPECT_EQ(call16(win16_test::handler16("POLYGON"), {dc, ds, 0x100, 4}), 1u);
    EXPECT_EQ(row_of(dc, 0, 8, 0), "........");
    EXPECT_EQ(row_of(dc, 1, 8, 0), ".######.");
    EXPECT_EQ(row_of(dc, 3, 8, rgb(255, 0, 0)), "..####..");
    EXPECT_EQ(row_of(dc, 6, 8, 0), ".######.");
}

// --- GETOBJECT -----------------------------------------------------------------------------

TEST_F(Gdi16, GetObjectSizesBuffersAndForms) {
    uint16_t bitmap = 0;
    const uint16_t dc = memory_dc(4, 4, &bitmap);
    const uint16_t pen = lo(call16(win16_test::handler16("CREATEPEN"), {2, 3, 0x0033, 0x2211}));
    const uint16_t brush = lo(call16(win16_test::handler16("CREATESOLIDBRUSH"), {0x0003, 0x0201}));
    put_text(0x300, std::string("Courier\0", 8));
    const uint16_t font = lo(call16(win16_test::handler16("CREATEFONT"),
                                    {0xFFF0, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, ds, 0x300}));
    put(0x310, {0x00, 0x03, 2, 0, 1, 2, 3, 0, 4, 5, 6, 0});
    const uint16_t palette = lo(call16(win16_test::handler16("CREATEPALETTE"), {ds, 0x310}));
    ASSERT_TRUE(pen && brush && font && palette);
    const uint32_t region = table().allocate(std::make_unique<windows::gdirgn_t>(&table()));
    ASSERT_NE(region, 0u);

    struct case_t {
        const char* what;
        uint16_t handle;
        uint32_t size;
    };
    const case_t cases[] = {{"bitmap", bitmap, 14}, {"pen", pen, 10},        {"brush", brush, 8},
                            {"font", font, 50},     {"palette", palette, 2}, {"region", lo(region), 0},
                            {"dc", dc, 0},          {"nothing", 0, 0}};
    for (const case_t& c : cases) {
        // A null far pointer asks for the size.
        EXPECT_EQ(call16(win16_test::handler16("GETOBJECT"), {c.handle, 100, 0, 0}), c.size) << c.what;
        EXPECT_EQ(dx(), 0) << c.what;
        if (!c.size) continue;
        // One byte short: nothing written.
        fill(0x400, 64);
        EXPECT_EQ(call16(win16_test::handler16("GETOBJECT"), {c.handle, uint16_t(c.size - 1), ds, 0x400}), 0u)
            << c.what;
        EXPECT_EQ(get(0x400, 64), bytes_t(64, guard)) << c.what;
        // A larger buffer receives exactly the structure.
        EXPECT_EQ(call16(win16_test::handler16("GETOBJECT"), {c.handle, 60, ds, 0x400}), c.size) << c.what;
        EXPECT_EQ(get(0x400 + c.size, 64 - c.size), bytes_t(64 - c.size, guard)) << c.what;
    }

    // Pen with cbBuffer 20: ten bytes, COLORREF with its own top byte 00h.
    fill(0x400, 20);
    EXPECT_EQ(call16(win16_test::handler16("GETOBJECT"), {pen, 20, ds, 0x400}), 10u);
    EXPECT_EQ(get(0x400, 20),
              (bytes_t{2,     0,     3,     0,     3,     0,     0x11,  0x22,  0x33,  0x00,
                       guard, guard, guard, guard, guard, guard, guard, guard, guard, guard}));
    // The solid brush of red 1, green 2, blue 3: lbColor FF030201h.
    call16(win16_test::handler16("GETOBJECT"), {brush, 8, ds, 0x400});
    EXPECT_EQ(get(0x400, 8), (bytes_t{0, 0, 0x01, 0x02, 0x03, 0xFF, 0, 0}));
    // The font: its stored LOGFONT in the 16-bit form (the layout is checked
    // above); the height FFF0h chose the font that -16 chooses.
    call16(win16_test::handler16("GETOBJECT"), {font, 50, ds, 0x400});
    const windows::font_t& made = *table().find<windows::font_t>(font);
    const windows::logfont16_t lf = windows::to_logfont16(made.logfont);
    EXPECT_EQ(get(0x400, 50), bytes_t(lf.bytes.begin(), lf.bytes.end()));
    const uint32_t twin = CreateFontA(*process, -16, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, data_base + 0x300);
    EXPECT_EQ(made.raster_font, table().find<windows::font_t>(twin)->raster_font);
    // The palette: its two entries.
    call16(win16_test::handler16("GETOBJECT"), {palette, 2, ds, 0x400});
    EXPECT_EQ(get(0x400, 2), (bytes_t{2, 0}));
    // The 4 x 4 x 32 bitmap: 16 bytes a row, its bits behind a selector.
    call16(win16_test::handler16("GETOBJECT"), {bitmap, 14, ds, 0x400});
    const bytes_t bm = get(0x400, 14);
    EXPECT_EQ(bytes_t(bm.begin(), bm.begin() + 12), (bytes_t{0, 0, 4, 0, 4, 0, 16, 0, 1, 32, 0, 0}));
    const uint16_t selector = uint16_t(bm[12] | bm[13] << 8);
    EXPECT_NE(selector, 0);
    EXPECT_EQ(windows::selector_base(process->descriptor_host, selector),
              table().find<windows::bitmap_t>(bitmap)->pixels.address);
}

TEST_F(Gdi16, GetObjectOfATopDownBitmapReportsAPositiveHeight) {
    // A top-down DIB section, 3 x 5 at 8 bits per pixel.
    windows::bitmap_info_header_t h;
    h.biSize = 40;
    h.biWidth = 3;
    h.biHeight = -5;
    h.biPlanes = 1;
    h.biBitCount = 8;
    cpu().write_linear(data_base + 0x500, &h, sizeof h);
    const uint32_t section = CreateDIBSection(*process, 0, data_base + 0x500, 0, 0, 0, 0);
    ASSERT_NE(section, 0u);
    ASSERT_LT(table().find<windows::bitmap_t>(section)->header.biHeight, 0);
    EXPECT_EQ(call16(win16_test::handler16("GETOBJECT"), {lo(section), 14, ds, 0x400}), 14u);
    const bytes_t bm = get(0x400, 10);
    EXPECT_EQ(bm, (bytes_t{0, 0, 3, 0, 5, 0, 4, 0, 1, 8}));
}

// --- Text ----------------------------------------------------------------------------------

TEST_F(Gdi16, GetTextExtentStopsAtTheNulAndPacksTheHeight) {
    const uint16_t dc = memory_dc(4, 4);
    put_text(0x200, std::string("AB\0CD", 5));
    put_text(0x210, "ABCD");
    const uint32_t ab5 = call16(win16_test::handler16("GETTEXTEXTENT"), {dc, ds, 0x200, 5});
    const uint16_t ab5_dx = dx();
    const uint32_t ab2 = call16(win16_test::handler16("GETTEXTEXTENT"), {dc, ds, 0x210, 2});
    const uint32_t abcd = call16(win16_test::handler16("GETTEXTEXTENT"), {dc, ds, 0x210, 4});
    const uint32_t empty = call16(win16_test::handler16("GETTEXTEXTENT"), {dc, ds, 0x210, 0});
    const uint16_t empty_dx = dx();
    EXPECT_EQ(ab5, ab2);
    EXPECT_EQ(ab5_dx, hi(ab5));
    EXPECT_GT(lo(abcd), lo(ab2));
    // No characters: width 0 in AX, the font's height in DX.
    EXPECT_EQ(lo(empty), 0);
    EXPECT_EQ(empty_dx, hi(empty));
    fill(0x600, 32);
    ASSERT_EQ(call16(win16_test::handler16("GETTEXTMETRICS"), {dc, ds, 0x600}), 1u);
    const bytes_t tm = get(0x600, 2);
    EXPECT_EQ(hi(empty), uint16_t(tm[0] | tm[1] << 8));
    EXPECT_NE(hi(empty), 0);
    EXPECT_EQ(hi(ab5), hi(empty));
    EXPECT_EQ(call16(win16_test::handler16("GETTEXTEXTENT"), {0, ds, 0x210, 2}), 0u);
}

TEST_F(Gdi16, GetTextMetricsWritesThirtyOneBytes) {
    const uint16_t dc = memory_dc(4, 4);
    fill(0x600, 40);
    EXPECT_EQ(call16(win16_test::handler16("GETTEXTMETRICS"), {dc, ds, 0x600}), 1u);
    EXPECT_EQ(dx(), 0);
    const windows::font_t& font = *dc_of(dc).font;
    const windows::textmetric16_t want = windows::to_textmetric16(font.metrics);
    EXPECT_EQ(get(0x600, 31), bytes_t(want.bytes.begin(), want.bytes.end()));
    EXPECT_EQ(get(0x600 + 31, 9), bytes_t(9, guard));
}

TEST_F(Gdi16, FailedClipBoxAndTextMetricsWriteNothing) {
    // Left-over bytes below the stack pointer, where the temporary goes.
    for (uint32_t i = 1; i <= 128; ++i)
        cpu().write_linear8(ss_base + sp() - i, 0x5A);
    const uint16_t invalid = 0x0C00 + 4 * 4000;
    fill(0x700, 40);
    EXPECT_EQ(call16(win16_test::handler16("GETTEXTMETRICS"), {invalid, ds, 0x700}), 0u);
    EXPECT_EQ(get(0x700, 40), bytes_t(40, guard));
    EXPECT_EQ(call16(win16_test::handler16("GETCLIPBOX"), {invalid, ds, 0x700}), 0u);
    EXPECT_EQ(get(0x700, 40), bytes_t(40, guard));
    EXPECT_EQ(call16(win16_test::handler16("GETCLIPBOX"), {0, ds, 0x700}), 0u);
    EXPECT_EQ(get(0x700, 40), bytes_t(40, guard));
}

TEST_F(Gdi16, GetClipBoxWritesARect16) {
    const uint16_t dc = memory_dc(300, 7);
    fill(0x700, 12);
    const uint32_t complexity = call16(win16_test::handler16("GETCLIPBOX"), {dc, ds, 0x700});
    EXPECT_GE(complexity, 1u);
    EXPECT_LE(complexity, 3u);
    EXPECT_EQ(get(0x700, 12), (bytes_t{0, 0, 0, 0, 0x2C, 0x01, 7, 0, guard, guard, guard, guard}));
}

// --- Stock objects, palettes, devices ------------------------------------------------------

TEST_F(Gdi16, StockObjectsAndTheSystemPalette) {
    const uint32_t black_pen = call16(win16_test::handler16("GETSTOCKOBJECT"), {7});
    EXPECT_EQ(black_pen, table().stock_objects.at(7).handle);
    EXPECT_EQ(dx(), hi(black_pen));
    EXPECT_EQ(table().find<windows::pen_t>(black_pen)->colour & 0xFFFFFF, 0u);
    const uint16_t past = uint16_t(table().stock_objects.size());
    EXPECT_EQ(call16(win16_test::handler16("GETSTOCKOBJECT"), {past}), 0u);
    EXPECT_EQ(call16(win16_test::handler16("GETSTOCKOBJECT"), {0xFFFF}), 0u);

    // The default palette whatever hdc names: black first, white last.
    for (uint16_t hdc : {uint16_t(0), uint16_t(0x1234), uint16_t(0xFFFF)}) {
        fill(0x800, 12);
        EXPECT_EQ(call16(win16_test::handler16("GETSYSTEMPALETTEENTRIES"), {hdc, 0, 2, ds, 0x800}), 2u);
        EXPECT_EQ(get(0x800, 4), (bytes_t{0, 0, 0, 0})) << hdc;
        EXPECT_EQ(get(0x808, 4), bytes_t(4, guard)) << hdc;
    }
    const windows::palette_t& standard =
        *table().find<windows::palette_t>(table().stock_objects.at(15).handle);
    const uint16_t last = uint16_t(standard.entries.size() - 1);
    EXPECT_EQ(call16(win16_test::handler16("GETSYSTEMPALETTEENTRIES"), {0, last, 5, ds, 0x800}), 1u);
    EXPECT_EQ(get(0x800, 3), (bytes_t{0xFF, 0xFF, 0xFF}));
}

TEST_F(Gdi16, PalettesThroughTheirEntryPoints) {
    // Three entries: red 80h, green 80h, white.
    put(0x310, {0x00, 0x03, 3, 0, 0x80, 0, 0, 0, 0, 0x80, 0, 0, 0xFF, 0xFF, 0xFF, 0});
    const uint16_t palette = lo(call16(win16_test::handler16("CREATEPALETTE"), {ds, 0x310}));
    ASSERT_NE(palette, 0);
    fill(0x380, 16);
    EXPECT_EQ(call16(win16_test::handler16("GETPALETTEENTRIES"), {palette, 1, 9, ds, 0x380}), 2u);
    EXPECT_EQ(get(0x380, 12), (bytes_t{0, 0x80, 0, 0, 0xFF, 0xFF, 0xFF, 0, guard, guard, guard, guard}));
    // Nearest to (0, 100, 0): green; to (200, 200, 200): white.
    EXPECT_EQ(call16(win16_test::handler16("GETNEARESTPALETTEINDEX"), {palette, 0x0000, 0x6400}), 1u);
    EXPECT_EQ(call16(win16_test::handler16("GETNEARESTPALETTEINDEX"), {palette, 0x00C8, 0xC8C8}), 2u);
    EXPECT_EQ(call16(win16_test::handler16("GETNEARESTPALETTEINDEX"), {0, 0x00C8, 0xC8C8}), 0u);
    // A range beyond the entries is refused.
    EXPECT_EQ(call16(win16_test::handler16("ANIMATEPALETTE"), {palette, 2, 5, ds, 0x380}), 0u);
    EXPECT_EQ(call16(win16_test::handler16("ANIMATEPALETTE"), {0, 0, 1, ds, 0x380}), 0u);
}

TEST_F(Gdi16, BitmapBitsInAndOut) {
    uint16_t bitmap = 0;
    const uint16_t dc = memory_dc(2, 2, &bitmap);
    const bytes_t bits = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    put(0x900, bits);
    // cbBuffer is a dword: 0001:0000h is more than the 16 bytes there are.
    EXPECT_EQ(call16(win16_test::handler16("SETBITMAPBITS"), {bitmap, 1, 0, ds, 0x900}), 16u);
    fill(0x920, 20);
    EXPECT_EQ(call16(win16_test::handler16("GETBITMAPBITS"), {bitmap, 0, 8, ds, 0x920}), 8u);
    EXPECT_EQ(get(0x920, 9), (bytes_t{1, 2, 3, 4, 5, 6, 7, 8, guard}));
    EXPECT_EQ(call16(win16_test::handler16("GETBITMAPBITS"), {0, 0, 8, ds, 0x920}), 0u);
    EXPECT_EQ(call16(win16_test::handler16("DELETEDC"), {dc}), 1u);
    EXPECT_EQ(call16(win16_test::handler16("DELETEDC"), {dc}), 0u);
    EXPECT_EQ(call16(win16_test::handler16("GETDEVICECAPS"), {0, 8}), 0u);
}

// --- DELETEOBJECT --------------------------------------------------------------------------

TEST_F(Gdi16, DeletingASelectedPenTwiceKeepsItForTheDc) {
    const uint16_t dc = memory_dc(8, 2);
    fill_dc(dc, rgb(255, 255, 255), 8, 2);
    const uint16_t pen = lo(call16(win16_test::handler16("CREATEPEN"), {0, 1, 0x0000, 0xFF00}));
    call16(win16_test::handler16("SELECTOBJECT"), {dc, pen});
    EXPECT_EQ(call16(win16_test::handler16("DELETEOBJECT"), {pen}), 1u);
    EXPECT_EQ(dx(), 0);
    // The handle's one open count is spent: the second delete changes nothing.
    EXPECT_EQ(call16(win16_test::handler16("DELETEOBJECT"), {pen}), 0u);
    EXPECT_EQ(dx(), 0);
    ASSERT_NE(table().find<windows::pen_t>(pen), nullptr);
    EXPECT_EQ(table().find<windows::pen_t>(pen)->pins, 1);
    // The DC still draws with it (a freed pen would be read here under ASan).
    call16(win16_test::handler16("MOVETO"), {dc, 0, 1});
    EXPECT_EQ(call16(win16_test::handler16("LINETO"), {dc, 8, 1}), 1u);
    EXPECT_EQ(row_of(dc, 1, 8, rgb(0, 255, 0)), "########");
    // Deselecting it lets it go.
    const uint32_t black_pen = table().stock_objects.at(7).handle;
    EXPECT_EQ(lo(call16(win16_test::handler16("SELECTOBJECT"), {dc, lo(black_pen)})), pen);
    EXPECT_EQ(table().find<windows::pen_t>(pen), nullptr);
}

TEST_F(Gdi16, DeleteObjectRefusesWhatIsNotTheCallersGdiObject) {
    const uint32_t own_tag = table().current_tag;
    // A brush of another process: its slot carries that process's tag.
    table().current_tag = own_tag + (1u << 20);
    const uint32_t foreign = CreateSolidBrush(*process, 0);
    table().current_tag = own_tag;
    ASSERT_NE(foreign, 0u);
    EXPECT_EQ(call16(win16_test::handler16("DELETEOBJECT"), {lo(foreign)}), 0u);
    EXPECT_NE(table().find<windows::brush_t>(foreign), nullptr);
    // A DC is not a GDI object here (DELETEDC frees it); stock objects stay;
    // unknown slots answer 0.
    const uint16_t dc = memory_dc(2, 2);
    EXPECT_EQ(call16(win16_test::handler16("DELETEOBJECT"), {dc}), 0u);
    EXPECT_EQ(call16(win16_test::handler16("DELETEOBJECT"), {0}), 0u);
    EXPECT_EQ(call16(win16_test::handler16("DELETEOBJECT"), {0xFFFF}), 0u);
    const uint32_t white = table().stock_objects.at(0).handle;
    call16(win16_test::handler16("DELETEOBJECT"), {lo(white)});
    EXPECT_NE(table().find<windows::brush_t>(white), nullptr);
    // The caller's own brush, not selected: deleted once.
    const uint16_t brush = lo(call16(win16_test::handler16("CREATESOLIDBRUSH"), {0, 0}));
    EXPECT_EQ(call16(win16_test::handler16("DELETEOBJECT"), {brush}), 1u);
    EXPECT_EQ(table().find<windows::brush_t>(brush), nullptr);
    EXPECT_EQ(call16(win16_test::handler16("DELETEOBJECT"), {brush}), 0u);
}

// --- Figures and text through both entry points --------------------------------------------

TEST_F(Gdi16, FiguresAndTextMatchTheThirtyTwoBitCalls) {
    // The same figures with the same arguments, one DC through GDI.EXE and
    // one through the implementations gdi32 calls.
    uint16_t bitmap16 = 0;
    const uint16_t dc16 = memory_dc(64, 24, &bitmap16);
    const uint32_t dc32 = CreateCompatibleDC(*process, 0);
    const uint32_t bitmap32 = CreateBitmap(*process, 64, 24, 1, 32, 0);
    SelectObject(*process, dc32, bitmap32);
    fill_dc(dc16, rgb(255, 255, 255), 64, 24);
    const uint32_t white = CreateSolidBrush(*process, rgb(255, 255, 255));
    SelectObject(*process, dc32, white);
    PatBlt(*process, dc32, 0, 0, 64, 24, patcopy);

    const uint16_t pen16 = lo(call16(win16_test::handler16("CREATEPEN"), {0, 1, 0x0000, 0x00FF}));
    const uint16_t brush16 = lo(call16(win16_test::handler16("CREATESOLIDBRUSH"), {0x0080, 0x8000}));
    call16(win16_test::handler16("SELECTOBJECT"), {dc16, pen16});
    call16(win16_test::handler16("SELECTOBJECT"), {dc16, brush16});
    SelectObject(*process, dc32, CreatePen(*process, 0, 1, rgb(255, 0, 0)));
    SelectObject(*process, dc32, CreateSolidBrush(*process, rgb(0, 128, 128)));

    call16(win16_test::handler16("PIE"), {dc16, 1, 1, 21, 21, 21, 11, 11, 1});
    Pie(*process, dc32, 1, 1, 21, 21, 21, 11, 11, 1);
    call16(win16_test::handler16("CHORD"), {dc16, 22, 1, 42, 21, 42, 15, 22, 15});
    Chord(*process, dc32, 22, 1, 42, 21, 42, 15, 22, 15);
    call16(win16_test::handler16("ROUNDRECT"), {dc16, 43, 1, 63, 21, 8, 8});
    RoundRect(*process, dc32, 43, 1, 63, 21, 8, 8);
    call16(win16_test::handler16("SETBKMODE"), {dc16, 1});
    SetBkMode(*process, dc32, 1);
    put_text(0xA00, "Hi");
    call16(win16_test::handler16("TEXTOUT"), {dc16, 3, 4, ds, 0xA00, 2});
    TextOutA(*process, dc32, 3, 4, data_base + 0xA00, 2);

    const windows::bitmap_t& a = *table().find<windows::bitmap_t>(bitmap16);
    const windows::bitmap_t& b = *table().find<windows::bitmap_t>(bitmap32);
    const uint32_t size = a.rows() * a.stride;
    ASSERT_EQ(size, b.rows() * b.stride);
    const bytes_t pixels16(a.pixels.host, a.pixels.host + size);
    const bytes_t pixels32(b.pixels.host, b.pixels.host + size);
    for (uint32_t i = 0; i < size; i += 4)
        if (pixels16[i] != pixels32[i] || pixels16[i + 1] != pixels32[i + 1] ||
            pixels16[i + 2] != pixels32[i + 2] || pixels16[i + 3] != pixels32[i + 3]) {
            ADD_FAILURE() << "first difference at " << (i / 4) % 64 << "," << 23 - (i / 4) / 64;
            break;
        }
    // Each figure left its pen on the picture.
    int red = 0;
    for (int16_t y = 0; y < 24; ++y)
        for (int16_t x = 0; x < 64; ++x)
            red += pixel(dc16, x, y) == rgb(255, 0, 0);
    EXPECT_GT(red, 60);
}

// --- The drawing program under win-run --------------------------------------------------

class Gdi16WinRun : public win_run_test::WinRun {
protected:
    void put16(const std::string& name, const std::string& as) {
        std::filesystem::copy_file(std::string(BRANOX_WIN16_MODULES) + "/" + name + ".bin",
                                   std::filesystem::path(dir) / as,
                                   std::filesystem::copy_options::overwrite_existing);
    }
};

constexpr uint32_t picture_width = 128;
constexpr uint32_t picture_height = 80;

// The bits of a 32 bpp bitmap made by CreateBitmap (bottom row first, each
// pixel B, G, R, A) as RGB rows from the top.
bytes_t rgb_rows(const std::string& bits) {
    bytes_t rgb;
    for (uint32_t y = 0; y < picture_height; ++y) {
        const char* row = bits.data() + (picture_height - 1 - y) * picture_width * 4;
        for (uint32_t x = 0; x < picture_width; ++x) {
            rgb.push_back(uint8_t(row[4 * x + 2]));
            rgb.push_back(uint8_t(row[4 * x + 1]));
            rgb.push_back(uint8_t(row[4 * x]));
        }
    }
    return rgb;
}

// The picture against tests/windows/golden/<file>.png (updates and missing
// pictures as tests/golden_files.h says).
void expect_golden_rgb(const bytes_t& rgb, const std::string& file) {
    const std::string golden = std::string(BRANOX_SOURCE_DIR) + "/tests/windows/golden/" + file + ".png";
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (golden_files::update_requested(golden)) {
        std::filesystem::create_directories(std::filesystem::path(golden).parent_path());
        image.width = picture_width;
        image.height = picture_height;
        image.format = PNG_FORMAT_RGB;
        ASSERT_TRUE(png_image_write_to_file(&image, golden.c_str(), 0, rgb.data(), 0, nullptr)) << golden;
        GTEST_SKIP() << "wrote " << golden;
    }
    ASSERT_TRUE(golden_files::exists(golden));
    ASSERT_TRUE(png_image_begin_read_from_file(&image, golden.c_str())) << golden;
    image.format = PNG_FORMAT_RGB;
    bytes_t kept(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, kept.data(), 0, nullptr)) << golden;
    ASSERT_EQ(image.width, picture_width);
    ASSERT_EQ(image.height, picture_height);
    int differing = 0;
    for (size_t i = 0; i < kept.size(); i += 3) {
        if (kept[i] == rgb[i] && kept[i + 1] == rgb[i + 1] && kept[i + 2] == rgb[i + 2]) continue;
        if (++differing <= 5)
            ADD_FAILURE() << golden << " (" << (i / 3) % picture_width << ", " << (i / 3) / picture_width
                          << ") differs";
    }
    EXPECT_EQ(differing, 0) << golden;
}

// Ints through GDI.EXE (tests/guest/win16/gdi16_ints.asm): MOVETO's
// previous position, and negative blit sizes reaching left of the origin,
// read back by GETPIXEL. White FFFFh, red 00FFh, blue 0000h.
TEST_F(Gdi16WinRun, IntsKeepTheirSign) {
    put16("gdi16_ints", "GDI16INT.EXE");
    const win_run_test::outcome_t o = run_program("GDI16INT.EXE");
    EXPECT_EQ(o.exit_code, 0) << o.err;
    win_run_test::expect_labelled_values(o, {
                                                {"move_first", "0000"},
                                                {"move_first_dx", "0000"},
                                                {"move_second", "0003"},
                                                {"move_second_dx", "0004"},
                                                {"move_third", "FFFE"},
                                                {"move_third_dx", "0009"},
                                                {"patblt_left", "0001"},
                                                {"left_5_2", "FFFF"},
                                                {"left_6_2", "00FF"},
                                                {"left_9_3", "00FF"},
                                                {"left_10_2", "FFFF"},
                                                {"minus_one_14_6", "00FF"},
                                                {"minus_one_15_6", "FFFF"},
                                                {"bitblt_left", "0001"},
                                                {"blit_1_7", "FFFF"},
                                                {"blit_2_7", "0000"},
                                                {"blit_3_7", "0000"},
                                                {"blit_4_7", "FFFF"},
                                            });
}

TEST_F(Gdi16WinRun, DrawsEveryFigureAndTextAsGdi32Does) {
    put16("gdi16_draw", "GDI16.EXE");
    const win_run_test::outcome_t o = run_program("GDI16.EXE");
    EXPECT_EQ(o.exit_code, 0) << o.err;
    win_run_test::expect_labelled_values(
        o, {
               {"patblt", "0001"},
               {"pie", "0001"},
               {"chord", "0001"},
               {"roundrect", "0001"},
               {"polygon", "0001"},
               // A new DC's position: (0, 0).
               {"moveto", "0000"},
               {"moveto_dx", "0000"},
               {"lineto", "0001"},
               // The selected pen's one handle closes once; the DC still draws with it.
               {"delete_selected", "0001"},
               {"delete_again", "0000"},
               {"lineto_after", "0001"},
               // SETPIXEL answers RGB(255, 0, 255); GETPIXEL reads it back in DX:AX.
               {"setpixel", "00FF"},
               {"getpixel_ax", "00FF"},
               {"getpixel_dx", "00FF"},
               // A new DC is OPAQUE.
               {"bkmode_before", "0002"},
               {"textout", "0001"},
               {"bitblt", "0001"},
               // 128 x 80 x 4 bytes.
               {"bits", "A000"},
               {"written", "A000"},
               {"bitmap_size", "000E"},
               {"bm_width", "0080"},
               {"bm_height", "0050"},
               {"bm_width_bytes", "0200"},
               {"bm_planes_bits", "2001"},
               {"bitmap_short", "0000"},
               {"pen_size", "000A"},
               // Yellow RGB(255, 255, 0) with FFh on top: FF00FFFFh.
               {"brush_colour_low", "FFFF"},
               {"brush_colour_high", "FF00"},
               {"metrics", "0001"},
               {"metrics_guard", "00A5"},
               {"extent_height", "0001"},
               {"extent_width", "0001"},
               // One rectangle, the whole bitmap.
               {"clipbox", "0002"},
               {"clip_right", "0080"},
               {"clip_bottom", "0050"},
               // The 640-pixel screen.
               {"horzres", "0280"},
               {"stock_past", "0000"},
               {"palette_entries", "0002"},
               // (0, 100, 0) is nearest to the second entry (0, 128, 0).
               {"nearest", "0001"},
               {"animate", "0001"},
               {"system_entries", "0001"},
               {"deletedc2", "0001"},
               {"deletedc", "0001"},
               {"delete_bitmap", "0001"},
               {"delete_palette", "0001"},
           });
    const std::string bits16 = win_run_test::read_file(dir + "/BITS.RAW");
    ASSERT_EQ(bits16.size(), picture_width * picture_height * 4);

    // The same calls through gdi32: the same bytes.
    put("gdi16_twin", "twin.exe");
    const win_run_test::outcome_t twin = run_program("twin.exe");
    EXPECT_EQ(twin.exit_code, 0) << twin.err;
    const std::string bits32 = win_run_test::read_file(dir + "/TWIN.RAW");
    ASSERT_EQ(bits32.size(), bits16.size());
    EXPECT_TRUE(bits32 == bits16) << "the 32-bit picture differs";

    expect_golden_rgb(rgb_rows(bits16), "gdi16_draw");
}

} // namespace
