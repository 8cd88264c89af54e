// The GDI object and drawing calls as the gdi32 handlers will make them:
// members of the process called with raw values, structures in guest memory.
// Expected values are worked out by hand from the calls' rules.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dispatch_rig.h"
#include "windows/gdi/dc.h"
#include "windows/gdi/gdi_api.h"
#include "windows/gdi/gdi_objects.h"
#include "windows/gdi/regions.h"
#include "windows/gdi/screen.h"

namespace {

using windows::rect_t;

// Fixture for every test here: it builds on the dispatch rig's machine and process, then reserves
// one 64 KiB block of guest memory. Tests lay out guest structures (rectangles, headers, colour
// tables, point lists) at fixed offsets inside that block. They call the gdi32 entry points with
// raw handle and address values and then read results back from guest memory or from the host-side
// objects in the handle table.
class GdiCalls : public dispatch_test::dispatch_rig_t {
protected:
    // Guest linear address of the scratch block. Offsets such as 0x20, 0x100 and 0x800 keep
    // separate structures of one test apart so that none overwrites another.
    uint32_t scratch = 0;

    void SetUp() override {
        dispatch_rig_t::SetUp();
        // The base setup may have failed fatally, leaving no usable process; allocating through it
        // would then crash instead of reporting.
        if (HasFatalFailure()) return;
        // A null host pointer means no guest range of that size could be reserved; every test
        // would then write into nowhere, so the assertion stops the test first.
        const windows::virtual_range_t block = process->alloc_virtual(0x10000, 0);
        ASSERT_NE(block.host, nullptr);
        scratch = block.start;
    }
    // Every GDI object and DC handle is looked up through the machine's handle table, which also
    // carries the owner tag and the stock-object slots.
    windows::handle_table_t& table() { return machine->handles; }
    // A memory DC holding a new width x height bitmap of `bpp` bits.
    uint32_t memory_dc(int32_t width, int32_t height, uint32_t bpp, uint32_t* bitmap = nullptr) {
        // A DC made from no DC starts with its own 1x1 bitmap, so selecting the new bitmap returns
        // that one and must not be 0.
        const uint32_t dc = CreateCompatibleDC(*process, 0);
        EXPECT_NE(dc, 0u);
        // A bits address of 0 passes no initial pixels; later tests rely on such a bitmap reading
        // as zeros.
        const uint32_t hbm = CreateBitmap(*process, width, height, 1, bpp, 0);
        EXPECT_NE(hbm, 0u);
        EXPECT_NE(SelectObject(*process, dc, hbm), 0u);
        if (bitmap) *bitmap = hbm;
        return dc;
    }
    // Dereferences the lookup without a check, so only handles known to name a live DC may be
    // passed.
    windows::dc_t& dc_of(uint32_t hdc) { return *table().find<windows::dc_t>(hdc); }
    windows::bitmap_t& bitmap_of(uint32_t hdc) { return *dc_of(hdc).bitmap; }
    uint32_t pixel32(uint32_t hdc, uint32_t x, uint32_t y) {
        // Reads stored bytes, not a colour: a COLORREF of 000000FFh (red) written at 32 bpp reads
        // back as 00FF0000h because the stored order is blue, green, red. Only meaningful for 32
        // bpp bitmaps.
        const uint8_t* p = bitmap_of(hdc).row(y) + 4 * x;
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
    void put_rect(uint32_t address, const rect_t& r) {
        // A guest RECT is four 32-bit values: left, top, right, bottom. Negative coordinates pass
        // through the unsigned cast as their two's-complement bits.
        cpu().write_linear32(address, uint32_t(r.left));
        cpu().write_linear32(address + 4, uint32_t(r.top));
        cpu().write_linear32(address + 8, uint32_t(r.right));
        cpu().write_linear32(address + 12, uint32_t(r.bottom));
    }
    rect_t get_rect(uint32_t address) {
        // Casting back to int32_t restores the sign of values written by put_rect or by the call
        // under test.
        return {int32_t(cpu().read_linear32(address)), int32_t(cpu().read_linear32(address + 4)),
                int32_t(cpu().read_linear32(address + 8)), int32_t(cpu().read_linear32(address + 12))};
    }
    // A BITMAPINFOHEADER at `address` followed by `colours`.
    void put_info(uint32_t address, int32_t width, int32_t height, uint16_t bpp, uint32_t used,
                  uint32_t size = 40, const std::vector<uint32_t>& colours = {}) {
        // Only the fields assigned below are set here; the header is written whole with sizeof h
        // bytes.
        windows::bitmap_info_header_t h;
        h.biSize = size;
        h.biWidth = width;
        h.biHeight = height;
        h.biBitCount = bpp;
        h.biClrUsed = used;
        cpu().write_linear(address, &h, sizeof h);
        // Colour entries always start 40 bytes past the header address, whatever size is passed
        // in.
        for (size_t i = 0; i < colours.size(); ++i)
            cpu().write_linear32(address + 40 + 4 * uint32_t(i), colours[i]);
    }
    // The fatal report a call ends in ("" for none), without the line end.
    template <typename F>
    std::string fatal_of(F&& call) {
        // Empty unless the call ended by throwing with some text and the host has recorded at
        // least one fatal report. Only the last report counts, so an earlier report in the same
        // test does not leak into a later check.
        const std::string text = thrown(call);
        if (text.empty() || host->fatal_errors().empty()) return "";
        std::string message(host->fatal_errors().back());
        // Reports end with one or more newlines; stripping them lets tests compare against the
        // bare message.
        while (!message.empty() && message.back() == '\n')
            message.pop_back();
        return message;
    }
    // Stock brushes 0 (white) and 4 (black), kept for good as the machine
    // keeps its stock objects.
    void add_stock_brushes() {
        // Slots 0 and 4 must exist before they can be filled; the three between stay empty.
        table().stock_objects.resize(5);
        // Owned by no process, so that no process's end releases them.
        const uint32_t saved = table().current_tag;
        // Tag 0 marks objects as belonging to no process. The saved tag is restored right after,
        // so the test's own objects keep their owner.
        table().current_tag = 0;
        const uint32_t white = CreateSolidBrush(*process, 0xFFFFFF);
        const uint32_t black = CreateSolidBrush(*process, 0);
        table().current_tag = saved;
        // keep_permanently stores the handle in the stock slot. The white and black fills of
        // WHITENESS and BLACKNESS come from these slots.
        table().keep_permanently(table().stock_objects[0],
                                 windows::live_handle_t<windows::handle_base_t>(&table(), white));
        table().keep_permanently(table().stock_objects[4],
                                 windows::live_handle_t<windows::handle_base_t>(&table(), black));
    }
};

// --- Objects ----------------------------------------------------------------------------------

TEST_F(GdiCalls, CreateBitmapRowsLandBottomUp) {
    // Two guest rows of two bytes each, as 8 one-bit pixels need. Row 0 has its leftmost pixel set
    // (80h), row 1 its rightmost (01h).
    const uint8_t bits[] = {0x80, 0x00, 0x01, 0x00};
    cpu().write_linear(scratch, bits, 4);
    const uint32_t hbm = CreateBitmap(*process, 8, 2, 1, 1, scratch);
    ASSERT_NE(hbm, 0u);
    // Each stored row is 4 bytes; the first guest row is image row 0, stored last.
    EXPECT_EQ(GetBitmapBits(*process, hbm, 100, scratch + 0x100), 8u);
    EXPECT_EQ(cpu().read_linear8(scratch + 0x100), 0x01);
    EXPECT_EQ(cpu().read_linear8(scratch + 0x104), 0x80);
    // The 24-byte layout: width at 4, height at 8, bytes per row at 12, then planes and bits per
    // pixel as two 16-bit values at 16. One plane of 1 bit reads as 00010001h.
    EXPECT_EQ(GetObjectA(*process, hbm, 24, scratch + 0x200), 24u);
    EXPECT_EQ(cpu().read_linear32(scratch + 0x204), 8u);
    EXPECT_EQ(cpu().read_linear32(scratch + 0x208), 2u);
    EXPECT_EQ(cpu().read_linear32(scratch + 0x20C), 4u);
    EXPECT_EQ(cpu().read_linear32(scratch + 0x210), 0x00010001u);
}

TEST_F(GdiCalls, CreateFunctionsRefuseWhatNoBitmapCanBe) {
    struct case_t {
        int32_t width, height;
        uint32_t planes, bpp;
        bool made;
    };
    // Refused here: a negative width, 2^32 pixels, depths 0, 3 and 64, and a plane count of
    // 0x80000000, whose product with depth 2 wraps to 0 in 32 bits. A 24 bpp bitmap and a negative
    // height are accepted.
    const case_t cases[] = {
        {-1, 1, 1, 32, false},
        {65536, 65536, 1, 32, false},
        {4, 4, 1, 0, false},
        {4, 4, 1, 3, false},
        {4, 4, 1, 64, false},
        {4, 4, 0x80000000u, 2, false},
        {4, 4, 1, 24, true},
        {4, -4, 1, 8, true},
        // 2 GB of pixels: no guest memory to be had.
        {32768, 16384, 1, 32, false},
    };
    for (const case_t& c : cases)
        EXPECT_EQ(CreateBitmap(*process, c.width, c.height, c.planes, c.bpp, 0) != 0, c.made)
            << c.width << "x" << c.height << "x" << c.bpp;
    // CreateDIBSection applies the same size and depth limits to the header it reads from guest
    // memory.
    put_info(scratch, 65536, 65536, 32, 0);
    EXPECT_EQ(CreateDIBSection(*process, 0, scratch, 0, 0, 0, 0), 0u);
    put_info(scratch, 4, 4, 3, 0);
    EXPECT_EQ(CreateDIBSection(*process, 0, scratch, 0, 0, 0, 0), 0u);
}

TEST_F(GdiCalls, CompatibleBitmapOfZeroWidthIsMonochrome) {
    const uint32_t dc = memory_dc(4, 4, 32);
    // A zero width asks for nothing the DC can supply, so the result is a 1x1 monochrome bitmap
    // rather than a 32 bpp one.
    const uint32_t hbm = CreateCompatibleBitmap(*process, dc, 0, 10);
    ASSERT_NE(hbm, 0u);
    EXPECT_EQ(GetObjectA(*process, hbm, 24, scratch), 24u);
    EXPECT_EQ(cpu().read_linear32(scratch + 4), 1u);
    EXPECT_EQ(cpu().read_linear32(scratch + 8), 1u);
    // The high 16 bits of the word at offset 16 hold the bits per pixel.
    EXPECT_EQ(cpu().read_linear32(scratch + 16) >> 16, 1u);
    const uint32_t deep = CreateCompatibleBitmap(*process, dc, 100, 100);
    // Offering 84 bytes still yields only the 24-byte layout for a bitmap made by
    // CreateCompatibleBitmap. Its depth of 32 comes from the bitmap selected in the DC.
    EXPECT_EQ(GetObjectA(*process, deep, 84, scratch), 24u);
    EXPECT_EQ(cpu().read_linear32(scratch + 16) >> 16, 32u);
    // 0x1234 names no DC, so nothing can be made compatible with it.
    EXPECT_EQ(CreateCompatibleBitmap(*process, 0x1234, 4, 4), 0u);
}

TEST_F(GdiCalls, DibSectionTablesAndOrientation) {
    struct case_t {
        uint16_t bpp;
        uint32_t used;
        uint32_t entries;
    };
    // biClrUsed 10^9 reads no more than the depth can index.
    const case_t cases[] = {{8, 0, 256}, {8, 16, 16}, {16, 0, 0}, {4, 1000000000u, 16}, {1, 0, 2}};
    for (const case_t& c : cases) {
        put_info(scratch, 4, 4, c.bpp, c.used);
        const uint32_t hbm = CreateDIBSection(*process, 0, scratch, 0, 0, 0, 0);
        ASSERT_NE(hbm, 0u) << c.bpp;
        const uint32_t dc = CreateCompatibleDC(*process, 0);
        SelectObject(*process, dc, hbm);
        // Asking for 1000 entries returns only as many as the table holds.
        EXPECT_EQ(GetDIBColorTable(*process, dc, 0, 1000, scratch + 0x1000), c.entries)
            << c.bpp << " " << c.used;
        // Starting at 250 of 256 leaves 6 entries, so a request for 10 returns 6.
        if (c.entries == 256) EXPECT_EQ(GetDIBColorTable(*process, dc, 250, 10, scratch + 0x1000), 6u);
    }
    // 16 guest colours at 8 bits: entry 15 is the guest's, index 200 black.
    std::vector<uint32_t> colours(16, 0x00112233);
    put_info(scratch, 4, -4, 8, 16, 40, colours);
    // The fifth argument is the guest address that receives the guest address of the section's
    // bits. It is read back below to write pixels directly.
    const uint32_t hbm = CreateDIBSection(*process, 0, scratch, 0, scratch + 0x800, 0, 0);
    const uint32_t dc = CreateCompatibleDC(*process, 0);
    SelectObject(*process, dc, hbm);
    EXPECT_EQ(GetDIBColorTable(*process, dc, 15, 1, scratch + 0x900), 1u);
    EXPECT_EQ(cpu().read_linear32(scratch + 0x900), 0x00112233u);
    // From 15 in a 16-entry table only one entry remains.
    EXPECT_EQ(GetDIBColorTable(*process, dc, 15, 10, scratch + 0x900), 1u);
    // Index 16 is past the table's end, so nothing is set and the call returns 0.
    EXPECT_EQ(SetDIBColorTable(*process, dc, 16, 1, scratch + 0x900), 0u);
    // Top-down: pixel (0, 0) is the first byte of the bits.
    const uint32_t bits = cpu().read_linear32(scratch + 0x800);
    cpu().write_linear8(bits, 200);
    // Index 200 lies past the 16 guest colours, so it reads black.
    EXPECT_EQ(GetPixel(*process, dc, 0, 0), 0u);
    cpu().write_linear8(bits, 15);
    // The RGBQUAD 00112233h is blue 33h, green 22h and red 11h. As a COLORREF with red in the low
    // byte, that is 00332211h.
    EXPECT_EQ(GetPixel(*process, dc, 0, 0), 0x00332211u);
    EXPECT_EQ(SetDIBColorTable(*process, dc, 3, 1, scratch + 0x900), 1u);
}

TEST_F(GdiCalls, DibSectionChecksStopTheMachine) {
    put_info(scratch, 4, 4, 8, 0);
    // Each of these conditions ends the run with a fatal report rather than returning 0: usage 1,
    // a nonzero section handle, or a header size of 108 instead of 40.
    EXPECT_EQ(fatal_of([&] { CreateDIBSection(*process, 0, scratch, 1, 0, 0, 0); }),
              "CreateDIBSection: Unexpected usage");
    EXPECT_EQ(fatal_of([&] { CreateDIBSection(*process, 0, scratch, 0, 0, 0x44, 0); }),
              "CreateDIBSection: Unexpected hection");
    put_info(scratch, 4, 4, 8, 0, 108);
    EXPECT_EQ(fatal_of([&] { CreateDIBSection(*process, 0, scratch, 0, 0, 0, 0); }),
              "CreateDIBSection: Unexpected info.biSize");
}

TEST_F(GdiCalls, GetObjectSizesAndColours) {
    const uint32_t brush = CreateSolidBrush(*process, 0x000000FF);
    // A brush describes itself in 12 bytes, with the colour field at offset 4.
    EXPECT_EQ(GetObjectA(*process, brush, 12, scratch), 12u);
    EXPECT_EQ(cpu().read_linear32(scratch + 4), 0xFF0000FFu);
    const uint32_t pen = CreatePen(*process, 0, 3, 0x000000FF);
    // A pen's 16 bytes hold its style at 0, its width as a pair at 4 and 8, and its COLORREF at
    // 12.
    EXPECT_EQ(GetObjectA(*process, pen, 16, scratch), 16u);
    EXPECT_EQ(cpu().read_linear32(scratch), 0u);
    EXPECT_EQ(cpu().read_linear32(scratch + 4), 3u);
    EXPECT_EQ(cpu().read_linear32(scratch + 8), 3u);
    EXPECT_EQ(cpu().read_linear32(scratch + 12), 0x000000FFu);
    // One byte short of the full pen layout, so nothing is written and the call returns 0.
    EXPECT_EQ(GetObjectA(*process, pen, 15, scratch), 0u);
    // A size of 0 with no buffer asks only for the size the pen needs.
    EXPECT_EQ(GetObjectW(*process, pen, 0, 0), 16u);
    put_info(scratch + 0x100, 4, 4, 32, 0);
    const uint32_t section = CreateDIBSection(*process, 0, scratch + 0x100, 0, 0, 0, 0);
    // A DIB section also answers with the 24-byte layout even when 84 bytes are offered.
    EXPECT_EQ(GetObjectA(*process, section, 84, scratch), 24u);
    EXPECT_EQ(GetObjectA(*process, 0x1234, 84, scratch), 0u);
}

TEST_F(GdiCalls, SelectObjectResults) {
    const uint32_t dc = memory_dc(40, 40, 32);
    // The palette is allocated straight into the table, since only its handle is needed here.
    const uint32_t palette =
        table().allocate(std::make_unique<windows::palette_t>(&table(), std::vector<uint32_t>(4, 0)));
    // SelectObject does not take a palette into the DC and returns 0 for it.
    EXPECT_EQ(SelectObject(*process, dc, palette), 0u);
    const uint32_t brush = CreateSolidBrush(*process, 0x123456);
    const uint32_t second = CreateSolidBrush(*process, 0x654321);
    SelectObject(*process, dc, brush);
    // Selecting a second brush returns the first, which the DC held until then.
    EXPECT_EQ(SelectObject(*process, dc, second), brush);
    // A region moves by the origin and becomes the device clip.
    dc_of(dc).origin = {10, 20};
    windows::live_handle_t<windows::gdirgn_t> region = windows::create_empty_region(table());
    region->set_rect({0, 0, 5, 5});
    // A region selected into a DC returns 2, the value for a simple rectangular region. Its copy
    // is shifted by the origin: {0, 0, 5, 5} plus (10, 20) gives {10, 20, 15, 25}.
    EXPECT_EQ(SelectObject(*process, dc, region.handle), 2u);
    EXPECT_EQ(dc_of(dc).clip_region->bounds, (rect_t{10, 20, 15, 25}));
    EXPECT_NE(SetPixel(*process, dc, 0, 0, 0xFF), 0xFFFFFFFFu);
    // Logical x 5 maps to device x 15, which is the clip's exclusive right edge, so the pixel is
    // refused and the call returns FFFFFFFFh.
    EXPECT_EQ(SetPixel(*process, dc, 5, 0, 0xFF), 0xFFFFFFFFu);
    // Logical (0, 0) lands at device (10, 20). The COLORREF FFh (red) is stored as 00FF0000h.
    EXPECT_EQ(pixel32(dc, 10, 20), 0x00FF0000u);
}

TEST_F(GdiCalls, LargeRegionIsCutToTheBitmap) {
    const uint32_t dc = memory_dc(1, 1, 32);
    windows::live_handle_t<windows::gdirgn_t> region = windows::create_empty_region(table());
    region->set_rect({-1000000, -1000000, 1000000, 1000000});
    EXPECT_EQ(SelectObject(*process, dc, region.handle), 2u);
    // The device clip never extends past the bitmap, so the region of plus and minus a million
    // shrinks to the single pixel.
    EXPECT_EQ(dc_of(dc).clip_region->bounds, (rect_t{0, 0, 1, 1}));
    put_rect(scratch, {-5000, -5000, 5000, 5000});
    // The rectangle from -5000 to 5000 is cut down to that one pixel, which takes the brush's red.
    EXPECT_EQ(FillRect(*process, dc, scratch, CreateSolidBrush(*process, 0x0000FF)), 1u);
    EXPECT_EQ(pixel32(dc, 0, 0), 0x00FF0000u);
    EXPECT_EQ(SetPixel(*process, dc, 500, 500, 0), 0xFFFFFFFFu);
    // x 1 is past the 1-pixel width, so GetPixel returns FFFFFFFFh.
    EXPECT_EQ(GetPixel(*process, dc, 1, 0), 0xFFFFFFFFu);
}

TEST_F(GdiCalls, DeleteRefusesSecondCallsAndOtherProcesses) {
    const uint32_t dc = memory_dc(4, 4, 32);
    const uint32_t brush = CreateSolidBrush(*process, 0x0000FF);
    SelectObject(*process, dc, brush);
    // The first delete succeeds even though the brush is selected.
    EXPECT_EQ(DeleteObject(*process, brush), 1u);
    // The selection's pin stays: the DC still fills with it.
    EXPECT_EQ(DeleteObject(*process, brush), 0u);
    ASSERT_NE(table().find<windows::brush_t>(brush), nullptr);
    // PATCOPY over the whole bitmap still paints with the brush the DC holds.
    EXPECT_EQ(PatBlt(*process, dc, 0, 0, 4, 4, 0x00F00021), 1u);
    EXPECT_EQ(pixel32(dc, 3, 3), 0x00FF0000u);
    // Another process's DC.
    const uint32_t saved = table().current_tag;
    // Adding 1 << 20 to the tag makes the table treat the caller as another process, which may not
    // delete this DC.
    table().current_tag = saved + (1u << 20);
    EXPECT_EQ(DeleteDC(*process, dc), 0u);
    table().current_tag = saved;
    EXPECT_NE(table().find<windows::dc_t>(dc), nullptr);
    EXPECT_EQ(DeleteDC(*process, dc), 1u);
    // Once the DC is deleted, its handle names nothing, so a second DeleteDC fails.
    EXPECT_EQ(DeleteDC(*process, dc), 0u);
}

TEST_F(GdiCalls, CompatibleDCOfNoneHoldsAMonochromePixel) {
    const uint32_t dc = CreateCompatibleDC(*process, 0);
    ASSERT_NE(dc, 0u);
    const windows::bitmap_t& initial = bitmap_of(dc);
    EXPECT_EQ(initial.width(), 1u);
    EXPECT_EQ(initial.rows(), 1u);
    EXPECT_EQ(initial.bits_per_pixel(), 1u);
    const uint32_t initial_handle = initial.handle;
    EXPECT_EQ(GetObjectA(*process, initial_handle, 24, scratch), 24u);
    // Planes 1 and 1 bit per pixel, as in CreateBitmapRowsLandBottomUp.
    EXPECT_EQ(cpu().read_linear32(scratch + 16), 0x00010001u);
    const uint32_t bitmap = CreateBitmap(*process, 2, 2, 1, 32, 0);
    EXPECT_EQ(SelectObject(*process, dc, bitmap), initial_handle);
    // The usual clean-up: the old bitmap selected back, then both deleted.
    EXPECT_EQ(SelectObject(*process, dc, initial_handle), bitmap);
    EXPECT_EQ(bitmap_of(dc).handle, initial_handle);
    EXPECT_EQ(DeleteObject(*process, bitmap), 1u);
    // Deleting the DC also releases the 1x1 bitmap it was created with, as the lookup below shows.
    EXPECT_EQ(DeleteDC(*process, dc), 1u);
    EXPECT_EQ(table().find<windows::bitmap_t>(initial_handle), nullptr);
    EXPECT_EQ(table().find<windows::bitmap_t>(bitmap), nullptr);
    // A source handle that names no DC fails with 0 rather than being treated as none.
    EXPECT_EQ(CreateCompatibleDC(*process, 0x1234), 0u);
}

TEST_F(GdiCalls, BitmapBitsAndColourTablesMoveStoredBytes) {
    // 3 pixels of 8 bits are padded to 4-byte rows, so the 2 rows hold 8 bytes.
    const uint32_t hbm = CreateBitmap(*process, 3, 2, 1, 8, 0);
    // Rows of 4 bytes in storage order.
    const uint8_t bytes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    cpu().write_linear(scratch, bytes, sizeof bytes);
    // Of the 9 bytes offered, only the 8 the bitmap holds are taken.
    EXPECT_EQ(SetBitmapBits(*process, hbm, 9, scratch), 8u);
    // Three bytes come back from the start of storage: 01h, 02h and 03h, which read as 030201h
    // once the fourth byte is masked off.
    EXPECT_EQ(GetBitmapBits(*process, hbm, 3, scratch + 0x40), 3u);
    EXPECT_EQ(cpu().read_linear32(scratch + 0x40) & 0xFFFFFF, 0x030201u);
    const uint32_t dc = CreateCompatibleDC(*process, 0);
    SelectObject(*process, dc, hbm);
    // Storage row 1 is image row 0 of a bottom-up bitmap.
    cpu().write_linear32(scratch + 0x80, 0x00ABCDEF);
    // Entries 5 to 8 are set from four guest RGBQUADs; the first is 00ABCDEFh.
    EXPECT_EQ(SetDIBColorTable(*process, dc, 5, 4, scratch + 0x80), 4u);
    // An 8 bpp table has entries 0 to 255, so a start of 256 sets nothing.
    EXPECT_EQ(SetDIBColorTable(*process, dc, 256, 1, scratch + 0x80), 0u);
    // Pixel (0, 0) is the first byte of storage row 1, which is 5. Entry 5 holds blue EFh, green
    // CDh and red ABh, read as the COLORREF 00EFCDABh.
    EXPECT_EQ(GetPixel(*process, dc, 0, 0), 0x00EFCDABu);
    // Neither call accepts a handle that names nothing; both return 0.
    EXPECT_EQ(GetBitmapBits(*process, 0x1234, 8, scratch), 0u);
    EXPECT_EQ(GetDIBColorTable(*process, 0x1234, 0, 1, scratch), 0u);
}

// A colour realised for an 8 bpp bitmap follows every change of its colour
// table: SetDIBColorTable, then RealizePalette of a selected palette.
TEST_F(GdiCalls, ColourTableChangesReachRealisedColours) {
    const uint32_t dc = memory_dc(4, 1, 8);
    // Row pointer into the host bitmap, so each chosen index can be read directly after SetPixel.
    const uint8_t* row = bitmap_of(dc).row(0);
    // A COLORREF with only green F0h, nearer to black than to white.
    const uint32_t green = 0x0000F000;
    // Black first, white last, black between: green is nearest black.
    SetPixel(*process, dc, 0, 0, green);
    EXPECT_EQ(row[0], 0u);
    // Entry 7 becomes pure green (an RGBQUAD: blue, green, red).
    cpu().write_linear32(scratch, 0x0000FF00);
    EXPECT_EQ(SetDIBColorTable(*process, dc, 7, 1, scratch), 1u);
    SetPixel(*process, dc, 1, 0, green);
    EXPECT_EQ(row[1], 7u);
    // A LOGPALETTE of black, red, blue and pure green: realised into entries
    // 0 to 3, its green comes before entry 7's equal one.
    const uint32_t logpalette = scratch + 0x100;
    // The LOGPALETTE header: version 300h in the low 16 bits and an entry count of 4 in the high
    // 16 bits.
    cpu().write_linear32(logpalette, 0x0300 | 4u << 16);
    // PALETTEENTRY bytes are red, green, blue and flags, so these are black, red (FFh in the low
    // byte), blue and pure green.
    const uint32_t entries[] = {0x00000000, 0x000000FF, 0x00FF0000, 0x0000FF00};
    for (uint32_t i = 0; i < 4; ++i)
        cpu().write_linear32(logpalette + 4 + 4 * i, entries[i]);
    const uint32_t palette = CreatePalette(*process, logpalette);
    ASSERT_NE(palette, 0u);
    SelectPalette(*process, dc, palette, 0);
    // Realising returns the count of entries mapped, here all 4, into table entries 0 to 3.
    EXPECT_EQ(RealizePalette(*process, dc), 4u);
    SetPixel(*process, dc, 2, 0, green);
    // Entries 3 and 7 are now both pure green; the lower index, 3, wins.
    EXPECT_EQ(row[2], 3u);
    // Realised again unchanged, then entry 3 made red through SetDIBColorTable.
    EXPECT_EQ(RealizePalette(*process, dc), 4u);
    SetPixel(*process, dc, 3, 0, green);
    // Realising the same palette again leaves entry 3 green, so the choice stays 3.
    EXPECT_EQ(row[3], 3u);
    cpu().write_linear32(scratch, 0x00FF0000);
    EXPECT_EQ(SetDIBColorTable(*process, dc, 3, 1, scratch), 1u);
    SetPixel(*process, dc, 3, 0, green);
    // Entry 3 is now red (the RGBQUAD 00FF0000h), so green's nearest entry is 7 again. This shows
    // that the colour matching follows the table change.
    EXPECT_EQ(row[3], 7u);
}

TEST_F(GdiCalls, WindowDCKeepsTheScreenBitmap) {
    // The screen bitmap and a window DC on it, owned by no process.
    const uint32_t saved = table().current_tag;
    table().current_tag = 0;
    // A 64x48 screen bitmap kept in the table's screen slot, created while the tag is 0 so that it
    // belongs to no process.
    table().keep_permanently(table().screen_bitmap, windows::create_screen_bitmap(*process, 64, 48));
    const uint32_t window_dc = table().allocate(std::make_unique<windows::dc_t>(&table(), 0, false));
    table().current_tag = saved;
    ASSERT_TRUE(table().screen_bitmap);
    const uint32_t screen = table().screen_bitmap.handle;
    const uint32_t bitmap = CreateBitmap(*process, 4, 4, 1, 8, 0);
    // Selecting into a window DC returns the screen bitmap's handle, but the DC keeps the screen
    // bitmap, as the next check shows.
    EXPECT_EQ(SelectObject(*process, window_dc, bitmap), screen);
    EXPECT_EQ(dc_of(window_dc).bitmap.base(), table().screen_bitmap.base());
    // The window DC's bitmap has no colour table to set, so the call returns 0.
    EXPECT_EQ(SetDIBColorTable(*process, window_dc, 0, 1, scratch), 0u);
    // The window DC was created under tag 0, and DeleteDC refuses it.
    EXPECT_EQ(DeleteDC(*process, window_dc), 0u);
    const uint32_t deep = CreateCompatibleBitmap(*process, window_dc, 100, 100);
    EXPECT_EQ(GetObjectA(*process, deep, 24, scratch), 24u);
    // A bitmap compatible with the window DC takes the 32-bit depth.
    EXPECT_EQ(cpu().read_linear32(scratch + 16) >> 16, 32u);
    const uint32_t memory = CreateCompatibleDC(*process, window_dc);
    // A memory DC made from the window DC still starts with the 1x1 monochrome bitmap.
    EXPECT_EQ(bitmap_of(memory).bits_per_pixel(), 1u);
    EXPECT_EQ(DeleteDC(*process, memory), 1u);
}

// --- Drawing ----------------------------------------------------------------------------------

TEST_F(GdiCalls, BitBltWithoutSourceAndClippedSource) {
    add_stock_brushes();
    const uint32_t dc = memory_dc(20, 2, 32);
    // WHITENESS needs no source DC and fills with the stock white brush, stored as 00FFFFFFh.
    EXPECT_EQ(BitBlt(*process, dc, 0, 0, 20, 2, 0, 0, 0, 0x00FF0062), 1u);
    EXPECT_EQ(pixel32(dc, 19, 1), 0x00FFFFFFu);
    // Operations without a source take a null source DC: DSTINVERT, and
    // PATCOPY with the DC's brush.
    SelectObject(*process, dc, CreateSolidBrush(*process, 0xFFFFFF));
    EXPECT_EQ(BitBlt(*process, dc, 0, 0, 1, 1, 0, 0, 0, 0x00550009), 1u);
    // DSTINVERT flips every bit of 00FFFFFFh, giving FF000000h.
    EXPECT_EQ(pixel32(dc, 0, 0), 0xFF000000u);
    EXPECT_EQ(BitBlt(*process, dc, 0, 0, 1, 1, 0, 0, 0, 0x00F00021), 1u);
    EXPECT_EQ(pixel32(dc, 0, 0), 0x00FFFFFFu);
    // One that reads the source refuses a null one.
    EXPECT_EQ(BitBlt(*process, dc, 0, 0, 20, 2, 0, 0, 0, 0x00C000CA), 0u);
    // BLACKNESS fills with the stock black brush.
    EXPECT_EQ(BitBlt(*process, dc, 0, 0, 2, 2, 0, 0, 0, 0x00000042), 1u);
    EXPECT_EQ(pixel32(dc, 1, 1) & 0xFFFFFF, 0u);
    // Source column 0 lands at x + 5, and the copy is 5 pixels narrower.
    const uint32_t source = memory_dc(10, 1, 32);
    for (int32_t i = 0; i < 10; ++i)
        SetPixel(*process, source, i, 0, uint32_t(i + 1));
    // The destination row is reset to white so that the unchanged columns are known.
    BitBlt(*process, dc, 0, 0, 20, 2, 0, 0, 0, 0x00FF0062);
    // SRCCOPY from source x -5: columns -5 to -1 do not exist, so destination 0 to 4 stays white.
    // Destination 5 to 9 gets source 0 to 4, for example x 5 reads 00010000h.
    EXPECT_EQ(BitBlt(*process, dc, 0, 0, 10, 1, source, -5, 0, 0x00CC0020), 1u);
    for (uint32_t x = 0; x < 12; ++x) {
        const uint32_t expected = x >= 5 && x < 10 ? 0x00010000u * (x - 4) : 0x00FFFFFFu;
        EXPECT_EQ(pixel32(dc, x, 0) & 0xFFFFFF, expected) << x;
    }
    // Extreme guest values clip away without overflow.
    EXPECT_EQ(BitBlt(*process, dc, INT32_MAX, INT32_MIN, INT32_MAX, INT32_MAX, source, INT32_MIN, INT32_MAX,
                     0x00CC0020),
              1u);
    EXPECT_EQ(
        StretchBlt(*process, dc, INT32_MAX, 0, INT32_MAX, 3, source, INT32_MIN, 0, INT32_MAX, 1, 0x00CC0020),
        1u);
    EXPECT_EQ(StretchBlt(*process, dc, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, source, INT32_MIN,
                         INT32_MIN, -1, -1, 0x00CC0020),
              1u);
    EXPECT_EQ(StretchBlt(*process, dc, 0, 0, INT32_MAX, INT32_MIN, source, INT32_MAX, INT32_MAX, INT32_MIN,
                         INT32_MIN, 0x00CC0020),
              1u);
}

TEST_F(GdiCalls, EightBitSectionBlitsThroughItsColourTable) {
    // 256 black entries except entry 7, so only index 7 reads as a colour.
    std::vector<uint32_t> colours(256, 0);
    colours[7] = 0x00102030;
    put_info(scratch, 4, -2, 8, 0, 40, colours);
    const uint32_t section = CreateDIBSection(*process, 0, scratch, 0, scratch + 0x800, 0, 0);
    const uint32_t bits = cpu().read_linear32(scratch + 0x800);
    // Top-down with 4-byte rows: offset 4 + 2 is row 1, column 2.
    cpu().write_linear8(bits + 4 + 2, 7);
    const uint32_t source = CreateCompatibleDC(*process, 0);
    SelectObject(*process, source, section);
    const uint32_t dc = memory_dc(4, 2, 32);
    EXPECT_EQ(BitBlt(*process, dc, 0, 0, 4, 2, source, 0, 0, 0x00CC0020), 1u);
    // The 8 bpp index goes through the section's table. The RGBQUAD 00102030h has the same byte
    // order as a 32 bpp pixel, so it is stored unchanged.
    EXPECT_EQ(pixel32(dc, 2, 1) & 0xFFFFFF, 0x00102030u);
    // Index 0 maps to entry 0, which is black.
    EXPECT_EQ(pixel32(dc, 1, 1) & 0xFFFFFF, 0u);
}

TEST_F(GdiCalls, StretchBltMovesTheDestinationByTheScaledCut) {
    const uint32_t dc = memory_dc(20, 1, 32);
    const uint32_t source = memory_dc(4, 1, 32);
    for (int32_t i = 0; i < 4; ++i)
        SetPixel(*process, source, i, 0, uint32_t(i + 1));
    // Source -2..4 onto 0..12: the cut of 2 moves the destination by 4.
    EXPECT_EQ(StretchBlt(*process, dc, 0, 0, 12, 1, source, -2, 0, 6, 1, 0x00CC0020), 1u);
    EXPECT_EQ(pixel32(dc, 3, 0) & 0xFFFFFF, 0u);
    EXPECT_EQ(pixel32(dc, 4, 0) & 0xFFFFFF, 0x00010000u);
    EXPECT_EQ(pixel32(dc, 11, 0) & 0xFFFFFF, 0x00040000u);
}

// PatBlt over columns 1 and 2 of a four-pixel row, at four depths. The
// destination holds green (32 and 16 bpp: FF00FF00h and 07E0h), index 3 (8
// bpp) and the bits 0101 (1 bpp); the brush is red (00FF0000h, F800h, index
// 1 of the 8 bpp table) and black at 1 bpp. Every result is the operation's
// own bit formula worked by hand on those values; BLACKNESS and WHITENESS
// are the stock brushes' fills, as for BitBlt.
TEST_F(GdiCalls, PatBltTakesEveryOperationWithoutASource) {
    add_stock_brushes();
    struct case_t {
        const char* name;
        uint32_t rop;
        uint32_t p32, p16, p8;
        uint8_t bits1;
    };
    // Worked case: PATINVERT at 32 bpp XORs the brush's stored 00FF0000h with FF00FF00h, giving
    // FFFFFF00h. At 8 bpp it XORs index 1 with 3, giving 2. At 1 bpp the columns are bits 6 and 5
    // (mask 60h), and 50h XOR 60h gives 30h for DSTINVERT, while black PATCOPY clears them to 10h.
    const case_t cases[] = {
        {"PATCOPY", 0x00F00021, 0x00FF0000, 0xF800, 0x01, 0x10},
        {"PATINVERT", 0x005A0049, 0xFFFFFF00, 0xFFE0, 0x02, 0x50},
        {"DSTINVERT", 0x00550009, 0x00FF00FF, 0xF81F, 0xFC, 0x30},
        {"BLACKNESS", 0x00000042, 0x00000000, 0x0000, 0x00, 0x10},
        {"WHITENESS", 0x00FF0062, 0x00FFFFFF, 0xFFFF, 0xFF, 0x70},
        {"P and D", 0x00A000C9, 0x00000000, 0x0000, 0x01, 0x10},
        {"P or D", 0x00FA0089, 0xFFFFFF00, 0xFFE0, 0x03, 0x50},
        {"not P", 0x000F0001, 0xFF00FFFF, 0x07FF, 0xFE, 0x70},
        {"not (P and D)", 0x005F00E9, 0xFFFFFFFF, 0xFFFF, 0xFE, 0x70},
        {"D", 0x00AA0029, 0xFF00FF00, 0x07E0, 0x03, 0x50},
        {"P and not D", 0x00500325, 0x00FF0000, 0xF800, 0x00, 0x10},
    };
    const uint32_t red = CreateSolidBrush(*process, 0x0000FF);
    const uint32_t black = CreateSolidBrush(*process, 0);
    // Fresh DCs for each operation, so results never build on an earlier case.
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t dc32 = memory_dc(4, 1, 32);
        const uint32_t dc16 = memory_dc(4, 1, 16);
        const uint32_t dc8 = memory_dc(4, 1, 8);
        const uint32_t dc1 = memory_dc(8, 1, 1);
        uint8_t* row32 = bitmap_of(dc32).row(0);
        uint8_t* row16 = bitmap_of(dc16).row(0);
        uint8_t* row8 = bitmap_of(dc8).row(0);
        for (int x = 0; x < 4; ++x) {
            const uint32_t green = 0xFF00FF00;
            // Copied in host byte order as a 32-bit value, so pixel32 reads back exactly
            // FF00FF00h.
            std::memcpy(row32 + 4 * x, &green, 4);
            // 07E0h stored low byte first is full green at 16 bpp.
            row16[2 * x] = 0xE0;
            row16[2 * x + 1] = 0x07;
            row8[x] = 3;
        }
        // Entry 1 is red, matching the brush, so the brush maps to index 1; entry 3, the
        // destination's index, is blue.
        bitmap_of(dc8).set_colour(1, 0x00FF0000);
        bitmap_of(dc8).set_colour(2, 0x0000FF00);
        bitmap_of(dc8).set_colour(3, 0x000000FF);
        // 50h is 0101 0000: the eight pixels run from the high bit, so pixels 1 and 3 are set.
        bitmap_of(dc1).row(0)[0] = 0x50;
        for (const uint32_t dc : {dc32, dc16, dc8}) {
            SelectObject(*process, dc, red);
            EXPECT_EQ(PatBlt(*process, dc, 1, 0, 2, 1, c.rop), 1u);
        }
        SelectObject(*process, dc1, black);
        EXPECT_EQ(PatBlt(*process, dc1, 1, 0, 2, 1, c.rop), 1u);

        // Columns 0 and 3 lie outside the rectangle and must keep the destination's green.
        for (const uint32_t x : {0u, 3u})
            EXPECT_EQ(pixel32(dc32, x, 0), 0xFF00FF00u) << x;
        EXPECT_EQ(pixel32(dc32, 1, 0), c.p32);
        EXPECT_EQ(pixel32(dc32, 2, 0), c.p32);
        EXPECT_EQ(row16[0] | row16[1] << 8, 0x07E0);
        EXPECT_EQ(row16[2] | row16[3] << 8, int(c.p16));
        EXPECT_EQ(row16[4] | row16[5] << 8, int(c.p16));
        EXPECT_EQ(row16[6] | row16[7] << 8, 0x07E0);
        EXPECT_EQ(row8[0], 3);
        EXPECT_EQ(row8[1], c.p8);
        EXPECT_EQ(row8[2], c.p8);
        EXPECT_EQ(row8[3], 3);
        // Of the two bits 60h the rectangle covers, the rest of the byte (10h, pixel 3) must
        // survive each operation.
        EXPECT_EQ(bitmap_of(dc1).row(0)[0], c.bits1);
        for (const uint32_t dc : {dc32, dc16, dc8, dc1})
            DeleteDC(*process, dc);
    }
}

// The pattern is spread over the whole rectangle as given, so a rectangle
// that starts left of the bitmap changes only the columns it covers there.
TEST_F(GdiCalls, PatBltInvertsOnlyTheVisiblePartOfTheRectangle) {
    const uint32_t dc = memory_dc(4, 2, 32);
    SelectObject(*process, dc, CreateSolidBrush(*process, 0xFFFFFF));
    // The rectangle spans x -2 to 1 and y 1 to 5, but only columns 0 and 1 of row 1 exist on the
    // bitmap.
    EXPECT_EQ(PatBlt(*process, dc, -2, 1, 4, 5, 0x005A0049), 1u);
    // White brush pixels are 00FFFFFFh: XOR onto the zeros of a new bitmap.
    for (uint32_t x = 0; x < 4; ++x) {
        EXPECT_EQ(pixel32(dc, x, 0), 0u) << x;
        // Row 0 is above the rectangle, and columns 2 and 3 are right of it.
        EXPECT_EQ(pixel32(dc, x, 1), x < 2 ? 0x00FFFFFFu : 0u) << x;
    }
}

// An operation that needs the pattern draws nothing without one (no brush,
// or a hollow brush), as PATCOPY does; DSTINVERT needs none.
TEST_F(GdiCalls, PatBltWithoutAPatternDrawsOnlyWhatNeedsNone) {
    const uint32_t dc = memory_dc(2, 1, 32);
    // A guest LOGBRUSH of style 1, colour FFh and hatch 0; style 1 is the hollow style, so the
    // brush has no pattern.
    cpu().write_linear32(scratch + 0x20, 1);
    cpu().write_linear32(scratch + 0x24, 0xFF);
    cpu().write_linear32(scratch + 0x28, 0);
    SelectObject(*process, dc, CreateBrushIndirect(*process, scratch + 0x20));
    // PATCOPY, PATINVERT and inverted PATCOPY all need the pattern, so each draws nothing yet
    // still returns 1.
    for (const uint32_t rop : {0x00F00021u, 0x005A0049u, 0x000F0001u})
        EXPECT_EQ(PatBlt(*process, dc, 0, 0, 2, 1, rop), 1u);
    EXPECT_EQ(pixel32(dc, 0, 0), 0u);
    // DSTINVERT over only (0, 0) turns 0 into FFFFFFFFh and leaves (1, 0) at 0.
    EXPECT_EQ(PatBlt(*process, dc, 0, 0, 1, 1, 0x00550009), 1u);
    EXPECT_EQ(pixel32(dc, 0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(pixel32(dc, 1, 0), 0u);
    // A handle that names no DC fails with 0 even for an operation that needs no brush.
    EXPECT_EQ(PatBlt(*process, 0x1234, 0, 0, 1, 1, 0x00550009), 0u);
}

// PatBlt has no source: an operation that reads one stops the machine.
TEST_F(GdiCalls, PatBltWithAnOperationThatNeedsASourceStops) {
    const uint32_t dc = memory_dc(4, 4, 32);
    // SRCCOPY, SRCINVERT, MERGECOPY and 00B8074Ah all read a source.
    for (const uint32_t rop : {0x00CC0020u, 0x00660046u, 0x00C000CAu, 0x00B8074Au}) {
        char expected[40];
        // The message prints the operation as 8 upper-case hexadecimal digits.
        std::snprintf(expected, sizeof expected, "Unsupported PatBlt ROP %08X", rop);
        EXPECT_EQ(fatal_of([&] { PatBlt(*process, dc, 0, 0, 4, 4, rop); }), expected);
    }
}

// A system colour's index plus one fills with that colour, as a class
// background of that form does: COLOR_WINDOW (5) is white, COLOR_HIGHLIGHT
// (13) navy, COLOR_SCROLLBAR (0) D4D0C8h.
TEST_F(GdiCalls, FillRectTakesASystemColourIndexPlusOne) {
    const uint32_t dc = memory_dc(4, 1, 32);
    // Column 3 lies outside every rectangle used below, so it must keep this value.
    const uint32_t untouched = pixel32(dc, 3, 0);
    const struct {
        uint32_t brush;
        uint32_t pixel;
    } cases[] = {{5 + 1, 0x00FFFFFFu}, {13 + 1, 0x00000080u}, {0 + 1, 0x00D4D0C8u}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.brush);
        // Columns 1 and 2 only: the right edge of 3 is exclusive.
        put_rect(scratch, {1, 0, 3, 1});
        EXPECT_EQ(FillRect(*process, dc, scratch, c.brush), 1u);
        EXPECT_EQ(pixel32(dc, 1, 0), c.pixel);
        EXPECT_EQ(pixel32(dc, 2, 0), c.pixel);
        EXPECT_EQ(pixel32(dc, 3, 0), untouched);
    }
}

TEST_F(GdiCalls, FillRectWithNullBrushDrawsNothing) {
    const uint32_t dc = memory_dc(4, 4, 32);
    put_rect(scratch, {0, 0, 4, 4});
    const uint32_t before = pixel32(dc, 1, 1);
    cpu().write_linear32(scratch + 0x20, 1);
    cpu().write_linear32(scratch + 0x24, 0xFF);
    cpu().write_linear32(scratch + 0x28, 0);
    // The same hollow-style LOGBRUSH as in the previous test.
    const uint32_t null_brush = CreateBrushIndirect(*process, scratch + 0x20);
    EXPECT_EQ(FillRect(*process, dc, scratch, null_brush), 1u);
    // Past the 29 system colours a small value is no brush either.
    EXPECT_EQ(FillRect(*process, dc, scratch, 29 + 1), 1u);
    // FrameRect with a system colour value leaves the interior pixel (1, 1) unchanged.
    EXPECT_EQ(FrameRect(*process, dc, scratch, 5 + 1), 1u);
    EXPECT_EQ(pixel32(dc, 1, 1), before);
    // An unknown DC fails with 0 even when the brush would draw nothing.
    EXPECT_EQ(FillRect(*process, 0x1234, scratch, null_brush), 0u);
    // A red frame paints the edge pixel (0, 0) but not the interior.
    EXPECT_EQ(FrameRect(*process, dc, scratch, CreateSolidBrush(*process, 0xFF)), 1u);
    EXPECT_EQ(pixel32(dc, 0, 0), 0x00FF0000u);
    EXPECT_EQ(pixel32(dc, 1, 1), before);
}

TEST_F(GdiCalls, CurrentPositionAfterLines) {
    const uint32_t dc = memory_dc(10, 10, 32);
    SelectObject(*process, dc, CreatePen(*process, 0, 1, 0xFF));
    // The previous position, initially (0, 0), is written to the guest POINT.
    EXPECT_EQ(MoveToEx(*process, dc, 1, 1, scratch), 1u);
    EXPECT_EQ(cpu().read_linear32(scratch), 0u);
    EXPECT_EQ(LineTo(*process, dc, 5, 1), 1u);
    EXPECT_EQ(LineTo(*process, dc, 5, 5), 1u);
    EXPECT_EQ(pixel32(dc, 3, 1) & 0xFFFFFF, 0x00FF0000u);
    // The second line runs down column 5 from row 1 to row 5.
    EXPECT_EQ(pixel32(dc, 5, 3) & 0xFFFFFF, 0x00FF0000u);
    const int32_t points[] = {0, 8, 8, 8};
    cpu().write_linear(scratch + 0x40, points, sizeof points);
    // Two points (0, 8) and (8, 8) draw one segment along row 8.
    EXPECT_EQ(Polyline(*process, dc, scratch + 0x40, 2), 1u);
    EXPECT_EQ(pixel32(dc, 4, 8) & 0xFFFFFF, 0x00FF0000u);
    // A single point makes no segment, and Polyline returns 0.
    EXPECT_EQ(Polyline(*process, dc, scratch + 0x40, 1), 0u);
    MoveToEx(*process, dc, 0, 0, scratch);
    // Polyline left the current position alone, so it is still (5, 5) from the last LineTo.
    EXPECT_EQ(cpu().read_linear32(scratch), 5u);
    EXPECT_EQ(cpu().read_linear32(scratch + 4), 5u);
}

TEST_F(GdiCalls, PolygonCounts) {
    const uint32_t dc = memory_dc(40, 40, 32);
    std::vector<int32_t> points;
    // Seventeen points alternating between y 2 and y 30, two columns apart.
    for (int i = 0; i < 17; ++i) {
        points.push_back(i * 2);
        points.push_back(i % 2 ? 30 : 2);
    }
    cpu().write_linear(scratch, points.data(), uint32_t(points.size() * 4));
    // 16 points are accepted; one more ends the run with a fatal report.
    EXPECT_EQ(Polygon(*process, dc, scratch, 16), 1u);
    EXPECT_EQ(fatal_of([&] { Polygon(*process, dc, scratch, 17); }), "Large Polygon (17)");
    // The count is printed as a signed value, so FFFFFFFFh reads as -1.
    EXPECT_EQ(fatal_of([&] { Polygon(*process, dc, scratch, uint32_t(-1)); }), "Large Polygon (-1)");
    const uint32_t before = pixel32(dc, 0, 2);
    // Counts of 0 and 1 succeed but draw nothing, as the unchanged pixel shows.
    EXPECT_EQ(Polygon(*process, dc, scratch, 0), 1u);
    EXPECT_EQ(Polygon(*process, dc, scratch, 1), 1u);
    EXPECT_EQ(pixel32(dc, 0, 2), before);
}

// The figure calls draw with the DC's pen (red) and brush (blue) through
// the rectangle and points given, and fail with 0 on a handle that names no
// DC. Pie and Chord run counterclockwise from the first radial to the
// second: east to north is the upper right quarter (its radials the pen on
// the row and column beside the centre), from lower left to upper right the
// half below and right of the diagonal.
TEST_F(GdiCalls, FiguresDrawWithTheDcsPenAndBrush) {
    constexpr uint32_t pen = 0x00FF0000, brush = 0x000000FF, untouched = 0;
    struct point_check_t {
        uint32_t x, y, colour;
    };
    const struct {
        const char* name;
        std::function<uint32_t(uint32_t)> call;
        std::vector<point_check_t> checks;
    } cases[] = {
        {"Rectangle",
         [&](uint32_t dc) { return Rectangle(*process, dc, 2, 2, 10, 10); },
         {{2, 2, pen}, {9, 9, pen}, {5, 5, brush}, {10, 10, untouched}}},
        {"RoundRect",
         [&](uint32_t dc) { return RoundRect(*process, dc, 2, 2, 18, 18, 4, 4); },
         {{10, 2, pen}, {17, 10, pen}, {10, 10, brush}, {0, 0, untouched}}},
        {"Pie",
         [&](uint32_t dc) { return Pie(*process, dc, 2, 2, 18, 18, 18, 10, 10, 2); },
         {{14, 9, pen}, {10, 6, pen}, {14, 6, brush}, {6, 14, untouched}}},
        {"Chord",
         [&](uint32_t dc) { return Chord(*process, dc, 2, 2, 18, 18, 2, 18, 18, 2); },
         {{17, 10, pen}, {10, 17, pen}, {14, 14, brush}, {6, 6, untouched}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t dc = memory_dc(20, 20, 32);
        // The pen COLORREF FFh (red) is stored as 00FF0000h, and the brush FF0000h (blue) as
        // 000000FFh.
        SelectObject(*process, dc, CreatePen(*process, 0, 1, 0xFF));
        SelectObject(*process, dc, CreateSolidBrush(*process, 0xFF0000));
        // 0x7777 names no DC, so the call fails before drawing anything.
        EXPECT_EQ(c.call(0x7777), 0u);
        EXPECT_EQ(c.call(dc), 1u);
        for (const point_check_t& at : c.checks)
            EXPECT_EQ(pixel32(dc, at.x, at.y) & 0xFFFFFF, at.colour) << at.x << "," << at.y;
    }
}

class GdiCalls16 : public GdiCalls {
protected:
    // With this flag set in the rig, Polygon reads its points as pairs of 16-bit values, as the
    // next test shows.
    GdiCalls16() { sixteen = true; }
};

TEST_F(GdiCalls16, PolygonReadsSixteenBitPairs) {
    const uint32_t dc = memory_dc(10, 10, 32);
    SelectObject(*process, dc, CreatePen(*process, 0, 1, 0xFF));
    SelectObject(*process, dc, CreateSolidBrush(*process, 0xFF));
    // (FFFFh, FFFFh) is (-1, -1): the square's corner lies outside.
    const uint16_t points[] = {0xFFFF, 0xFFFF, 5, 0xFFFF, 5, 5, 0xFFFF, 5};
    cpu().write_linear(scratch, points, sizeof points);
    EXPECT_EQ(Polygon(*process, dc, scratch, 4), 1u);
    // Pen and brush share the stored red, so (0, 0) reads red whether the edge or the fill covers
    // it. (7, 7) is outside the square.
    EXPECT_EQ(pixel32(dc, 0, 0) & 0xFFFFFF, 0x00FF0000u);
    EXPECT_EQ(pixel32(dc, 7, 7) & 0xFFFFFF, 0u);
}

TEST_F(GdiCalls, SetPixelAndGetPixelByDepth) {
    const uint32_t dc16 = memory_dc(4, 4, 16);
    // The COLORREF 00FF0000h is blue. At 16 bits it keeps 5 bits of blue, so FFh becomes F8h, and
    // the call returns the colour actually set.
    EXPECT_EQ(SetPixel(*process, dc16, 1, 0, 0x00FF0000), 0x00F80000u);
    const uint8_t* row = bitmap_of(dc16).row(0);
    // Pixel 1 occupies bytes 2 and 3; blue fills the low 5 bits, giving 001Fh.
    EXPECT_EQ(row[2] | row[3] << 8, 0x001F);
    EXPECT_EQ(fatal_of([&] { GetPixel(*process, dc16, 1, 0); }), "Unsupported bitmap depth in GetPixel");
    const uint32_t dc32 = memory_dc(4, 4, 32);
    EXPECT_EQ(SetPixel(*process, dc32, 2, 1, 0x00FF0000), 0x00FF0000u);
    // Blue is stored in the low byte of a 32 bpp pixel.
    EXPECT_EQ(pixel32(dc32, 2, 1), 0x000000FFu);
    EXPECT_EQ(GetPixel(*process, dc32, 2, 1), 0x00FF0000u);
    const uint32_t dc24 = memory_dc(4, 4, 24);
    // At 24 bpp SetPixel draws nothing and returns FFFFFFFFh, while GetPixel stops the machine.
    EXPECT_EQ(SetPixel(*process, dc24, 0, 0, 0xFF), 0xFFFFFFFFu);
    EXPECT_EQ(fatal_of([&] { GetPixel(*process, dc24, 0, 0); }), "Unsupported bitmap depth in GetPixel");
    // Monochrome: x = 9 is bit 6 of byte 1.
    const uint32_t dc1 = memory_dc(16, 2, 1);
    bitmap_of(dc1).row(0)[1] = 0x40;
    // Bit 6 set (40h) reads as white, and bit 7, pixel 8, as black.
    EXPECT_EQ(GetPixel(*process, dc1, 9, 0), 0x00FFFFFFu);
    EXPECT_EQ(GetPixel(*process, dc1, 8, 0), 0u);
    // Grey F0F0F0h is set as white. In row 1, x 15 is the low bit of byte 1, giving 01h.
    EXPECT_EQ(SetPixel(*process, dc1, 15, 1, 0x00F0F0F0), 0x00FFFFFFu);
    EXPECT_EQ(bitmap_of(dc1).row(1)[1], 0x01);
    const uint32_t dc2 = memory_dc(8, 1, 2);
    EXPECT_EQ(SetPixel(*process, dc2, 1, 0, 0xFFFFFF), 0x00FFFFFFu);
    // At 2 bpp pixel 1 occupies bits 5 and 4 of byte 0; white sets both, giving 30h.
    EXPECT_EQ(bitmap_of(dc2).row(0)[0], 0x30);
    EXPECT_EQ(SetPixel(*process, 0x1234, 0, 0, 0), 0xFFFFFFFFu);
    // x -1 is outside the bitmap, so SetPixel returns FFFFFFFFh.
    EXPECT_EQ(SetPixel(*process, dc32, -1, 0, 0), 0xFFFFFFFFu);
}

TEST_F(GdiCalls, GetClipBoxWithOrigin) {
    const uint32_t dc = memory_dc(400, 300, 32);
    dc_of(dc).origin = {100, 50};
    dc_of(dc).clip_region->set_rect({100, 50, 300, 250});
    // The clip box is returned in logical coordinates: {100, 50, 300, 250} minus the origin (100,
    // 50) gives {0, 0, 200, 200}. The result 2 is the simple-region value.
    EXPECT_EQ(GetClipBox(*process, dc, scratch), 2u);
    EXPECT_EQ(get_rect(scratch), (rect_t{0, 0, 200, 200}));
    dc_of(dc).clip_region->set_empty();
    // An empty clip returns 1, and the box collapses to the point at minus the origin.
    EXPECT_EQ(GetClipBox(*process, dc, scratch), 1u);
    EXPECT_EQ(get_rect(scratch), (rect_t{-100, -50, -100, -50}));
    EXPECT_EQ(GetClipBox(*process, 0x1234, scratch), 0u);
    dc_of(dc).origin = {INT32_MIN, INT32_MAX};
    // Subtracting this extreme origin from an empty clip must not overflow; the call still reports
    // the empty case.
    EXPECT_EQ(GetClipBox(*process, dc, scratch), 1u);
}

TEST_F(GdiCalls, ScrollDCUpdateBand) {
    const uint32_t dc = memory_dc(20, 40, 32);
    put_rect(scratch, {-1, -1, -1, -1});
    // A dx of 20 on a 20-wide bitmap moves everything out of view; the guest's update rectangle is
    // left as written.
    EXPECT_EQ(ScrollDC(*process, dc, 20, 0, 0, 0, 0, scratch), 1u);
    EXPECT_EQ(get_rect(scratch), (rect_t{-1, -1, -1, -1}));
    EXPECT_EQ(ScrollDC(*process, dc, 0, -10, 0, 0, 0, scratch), 1u);
    // Scrolling up 10 of 40 rows uncovers the bottom band, rows 30 to 40, across the full width.
    EXPECT_EQ(get_rect(scratch), (rect_t{0, 30, 20, 40}));
    // Minimum values for both offsets must still succeed.
    EXPECT_EQ(ScrollDC(*process, dc, INT32_MIN, INT32_MIN, 0, 0, 0, scratch), 1u);
    // Guest rectangles spanning the whole range: every sum stays defined.
    put_rect(scratch + 0x20, {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX});
    // Arguments after dy are the scroll rectangle, the clip rectangle, an update region handle and
    // the update rectangle.
    EXPECT_EQ(ScrollDC(*process, dc, INT32_MAX, -5, scratch + 0x20, scratch + 0x20, 0, scratch), 1u);
    EXPECT_EQ(ScrollDC(*process, dc, -7, INT32_MAX, scratch + 0x20, 0, 0, scratch), 1u);
}

TEST_F(GdiCalls, ScrollDCUnderTwoBandClipEqualsScrolledCopy) {
    const uint32_t dc = memory_dc(8, 8, 32);
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 8; ++x)
            SetPixel(*process, dc, x, y, uint32_t(y * 8 + x + 1));
    std::vector<uint32_t> before(64);
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x)
            before[y * 8 + x] = pixel32(dc, x, y);
    // Two bands: rows 0-3 columns 0-4, rows 4-7 columns 2-8.
    windows::rgn_t& clip = *dc_of(dc).clip_region;
    // The clip is replaced by the union of two bands, so the scroll is confined to an uneven
    // shape.
    clip.set_rect({0, 0, 4, 4});
    windows::rgn_t lower;
    lower.set_rect({2, 4, 8, 8});
    clip.unite(lower);
    EXPECT_EQ(ScrollDC(*process, dc, 0, 2, 0, 0, 0, 0), 1u);
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x) {
            const bool inside = (y < 4 && x < 4) || (y >= 4 && x >= 2);
            // Inside the clip, each pixel on row 2 or below takes the pixel two rows above it,
            // even when that source lies outside the clip. For example, (5, 4) gets the old (5,
            // 2). Everything else keeps its old value.
            const uint32_t expected = inside && y >= 2 ? before[(y - 2) * 8 + x] : before[y * 8 + x];
            EXPECT_EQ(pixel32(dc, x, y), expected) << x << "," << y;
        }
}

TEST_F(GdiCalls, GetDeviceCapsByScreenMode) {
    // A 1 bpp memory DC, yet every expected value follows machine->display_mode and not the DC's
    // bitmap.
    const uint32_t dc = memory_dc(4, 4, 1);
    struct case_t {
        uint32_t bpp;
        int32_t index;
        uint32_t value;
    };
    // Index 8 returns the mode's width (640) and index 117 its height (480). Other values change
    // with the depth; for example, index 104 gives 256 at 8 bpp and 0 at 16.
    const case_t cases[] = {
        {8, 12, 8},    {8, 104, 256}, {8, 38, 0x7F99}, {8, 24, 20},      {8, 108, 18},
        {8, 121, 2},   {16, 104, 0},  {16, 108, 16},   {16, 38, 0x7E99}, {16, 18, 0xFFFFFFFFu},
        {32, 108, 24}, {32, 8, 640},  {32, 117, 480},  {32, 0, 0x5001},  {32, 88, 96},
    };
    for (const case_t& c : cases) {
        machine->display_mode = {640, 480, c.bpp, 60};
        EXPECT_EQ(GetDeviceCaps(*process, dc, c.index), c.value) << c.bpp << " " << c.index;
    }
    // A handle that names no DC returns 0 before the index is looked at.
    EXPECT_EQ(GetDeviceCaps(*process, 0x1234, 1), 0u);
    // An index with no entry ends the run with a fatal report that prints it as a signed number.
    EXPECT_EQ(fatal_of([&] { GetDeviceCaps(*process, dc, 1); }), "Unsupported GetDeviceCaps index 1");
    EXPECT_EQ(fatal_of([&] { GetDeviceCaps(*process, dc, -2); }), "Unsupported GetDeviceCaps index -2");
}

} // namespace
