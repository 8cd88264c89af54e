// Text placement under each text alignment, which no gdi32 row a guest can
// call sets (SetTextAlign has no handler yet), and RealizePalette on a window
// DC. The boxes are worked out by hand: TA_CENTER centres the line in a box
// reaching 1000 pixels either side of x,
// TA_RIGHT ends it at x, TA_BASELINE starts the cell tmAscent above y,
// TA_BOTTOM tmHeight above y.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "dispatch_rig.h"
#include "windows/gdi/dc.h"
#include "windows/gdi/gdi_api.h"
#include "windows/gdi/gdi_objects.h"

namespace {

class GdiTextCalls : public dispatch_test::dispatch_rig_t {
protected:
    uint32_t scratch = 0;
    void SetUp() override {
        dispatch_rig_t::SetUp();
        if (HasFatalFailure()) return;
        const windows::virtual_range_t block = process->alloc_virtual(0x10000, 0);
        ASSERT_NE(block.host, nullptr);
        scratch = block.start;
    }
    windows::handle_table_t& table() { return machine->handles; }
    windows::dc_t& dc_of(uint32_t hdc) { return *table().find<windows::dc_t>(hdc); }

    // A white 32 bpp memory DC of 200 x 60 in MS Sans Serif, black text,
    // transparent background.
    uint32_t text_dc() {
        const uint32_t dc = CreateCompatibleDC(*process, 0);
        EXPECT_NE(SelectObject(*process, dc, CreateBitmap(*process, 200, 60, 1, 32, 0)), 0u) << "bitmap";
        const uint32_t white = CreateSolidBrush(*process, 0xFFFFFF);
        SelectObject(*process, dc, white);
        PatBlt(*process, dc, 0, 0, 200, 60, 0x00F00021);
        const char face[] = "MS Sans Serif";
        cpu().write_linear(scratch, face, sizeof face);
        font = CreateFontA(*process, -12, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, scratch);
        SelectObject(*process, dc, font);
        SetTextColor(*process, dc, 0);
        SetBkMode(*process, dc, 1);
        return dc;
    }

    struct ink_t {
        int left = 1000, top = 1000, right = -1, bottom = -1;
    };
    ink_t ink(uint32_t hdc) {
        ink_t box;
        const windows::bitmap_t& b = *dc_of(hdc).bitmap;
        for (uint32_t y = 0; y < b.rows(); ++y)
            for (uint32_t x = 0; x < b.width(); ++x) {
                const uint8_t* p = b.row(y) + 4 * x;
                if (p[0] == 0xFF && p[1] == 0xFF && p[2] == 0xFF) continue;
                box.left = std::min(box.left, int(x));
                box.right = std::max(box.right, int(x));
                box.top = std::min(box.top, int(y));
                box.bottom = std::max(box.bottom, int(y));
            }
        return box;
    }

    uint32_t font = 0;
};

TEST_F(GdiTextCalls, AlignmentPlacesTheLine) {
    struct case_t {
        uint32_t align;
        const char* name;
    } cases[] = {{0, "left top"}, {6, "centre"}, {2, "right"}, {0x18, "baseline"}, {8, "bottom"}};
    for (const case_t& c : cases) {
        const uint32_t dc = text_dc();
        cpu().write_linear(scratch + 0x100, "WWW", 3);
        ASSERT_EQ(GetTextExtentPoint32A(*process, dc, scratch + 0x100, 3, scratch + 0x200), 1u);
        const int width = int(cpu().read_linear32(scratch + 0x200));
        const int height = int(cpu().read_linear32(scratch + 0x204));
        ASSERT_EQ(GetTextMetricsA(*process, dc, scratch + 0x300), 1u);
        const int ascent = int(cpu().read_linear32(scratch + 0x304));
        ASSERT_EQ(height, 13) << "MS Sans Serif at 8 points";
        ASSERT_EQ(ascent, 11);
        dc_of(dc).text_align = c.align;
        const int x = 100, y = 30;
        EXPECT_EQ(TextOutA(*process, dc, x, y, scratch + 0x100, 3), 1u) << c.name;
        const ink_t box = ink(dc);
        ASSERT_GE(box.right, 0) << c.name << ": nothing drawn";
        int left = x, top = y;
        // The line moves right by half the box's spare width, truncated.
        if (c.align == 6) left = x - 1000 + (2000 - width) / 2;
        if (c.align == 2) left = x - width;
        if (c.align == 0x18) top = y - ascent;
        if (c.align == 8) top = y - height;
        EXPECT_GE(box.left, left) << c.name;
        EXPECT_LT(box.right, left + width) << c.name;
        EXPECT_GE(box.top, top) << c.name;
        EXPECT_LT(box.bottom, top + height) << c.name;
        // Ink within a glyph's width of the line's ends.
        EXPECT_LT(box.left, left + width / 3) << c.name;
        EXPECT_GE(box.right, left + 2 * width / 3) << c.name;
    }
}

TEST_F(GdiTextCalls, RealizePaletteLeavesAWindowDcAlone) {
    auto window = std::make_unique<windows::dc_t>(&table(), 0, false);
    const uint32_t dc = table().allocate(std::move(window));
    ASSERT_NE(dc, 0u);
    cpu().write_linear32(scratch, 0x00100300);
    for (uint32_t i = 0; i < 16; ++i)
        cpu().write_linear32(scratch + 4 + 4 * i, 0x00000080);
    const uint32_t palette = CreatePalette(*process, scratch);
    ASSERT_NE(SelectPalette(*process, dc, palette, 0) + 1, 0u);
    const windows::dc_attributes_t before = dc_of(dc);
    EXPECT_EQ(RealizePalette(*process, dc), 16u);
    EXPECT_TRUE(static_cast<const windows::dc_attributes_t&>(dc_of(dc)) == before);
    EXPECT_EQ(dc_of(dc).palette.handle, palette);
}

} // namespace
