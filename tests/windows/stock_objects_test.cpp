// The stock GDI objects a machine makes at its start: their handles on a
// fresh table, shared entries, the empty entry, their values, permanence and
// the default palette's entries (checked against the documented static
// colours), and the caption and menu fonts.
#include <gtest/gtest.h>

#include "tests/windows/machine_rig.h"
#include "windows/gdi/gdi_objects.h"
#include "windows/gdi/raster_fonts.h"
#include "windows/gdi/stock_objects.h"

namespace machine_test {
namespace {

using windows::brush_t;
using windows::font_t;
using windows::palette_t;
using windows::pen_t;

// Each test gets a machine started on minimal.exe as C:\GAMES\MIN.EXE, and that start creates the
// stock objects read through handles().
class StockObjects : public machine_rig_t {
protected:
    void SetUp() override {
        machine_rig_t::SetUp();
        // A fatal failure in the base SetUp leaves no rig to start a machine on, so stop here.
        if (HasFatalFailure()) return;
        start("minimal.exe", "C:\\GAMES\\MIN.EXE");
    }
    // at() throws on an index past 19; entry 9 gives handle 0.
    uint32_t stock(size_t index) { return handles().stock_objects.at(index).handle; }
    template <class T>
    T* object(size_t index) {
        return handles().find<T>(stock(index));
    }
};

TEST_F(StockObjects, HandlesOnAFreshTable) {
    ASSERT_EQ(handles().stock_objects.size(), 20u);
    // Handles step by 4 from C00h in index order, skip entry 9, and share one handle where two
    // indices name the same object: 8 is C20h, 10 and 11 share C24h, 12 is C28h, 13 and 14 share
    // C2Ch, 15 is C30h, 16 to 19 run C34h to C40h, then come the fonts at C44h and C48h.
    EXPECT_EQ(stock(0), 0xC00u);
    EXPECT_EQ(stock(8), 0xC20u);
    EXPECT_EQ(stock(10), 0xC24u);
    EXPECT_EQ(stock(11), 0xC24u);
    EXPECT_EQ(stock(13), stock(14));
    EXPECT_EQ(stock(15), 0xC30u);
    EXPECT_EQ(stock(19), 0xC40u);
    // Entry 9 is empty: its handle is 0 and the entry tests false.
    EXPECT_EQ(stock(9), 0u);
    EXPECT_FALSE(handles().stock_objects[9]);
    EXPECT_EQ(handles().caption_font.handle, 0xC44u);
    EXPECT_EQ(handles().menu_font.handle, 0xC48u);
    // Every one is pinned for good; closing one leaves it.
    for (size_t i : {0, 5, 8, 10, 15, 19}) EXPECT_EQ(handles().stock_objects[i].base()->pins, INT32_MIN) << i;
    EXPECT_EQ(handles().caption_font.base()->pins, INT32_MIN);
    handles().close(stock(0));
    EXPECT_NE(object<brush_t>(0), nullptr);
}

TEST_F(StockObjects, Values) {
    struct brush_case_t {
        size_t index;
        uint32_t style;
        uint32_t colour;
    };
    // These are Win32 stock indices: 0 to 4 are solid brushes, 5 is the null brush with style 1,
    // and 18 is the DC brush.
    for (const brush_case_t& c : {brush_case_t{0, 0, 0xFFFFFFFF}, {1, 0, 0xFFD4D0C8}, {2, 0, 0xFF808080},
                                  {3, 0, 0xFF404040}, {4, 0, 0xFF000000}, {5, 1, 0xFF000000}, {18, 0, 0xFFFFFFFF}}) {
        brush_t* b = object<brush_t>(c.index);
        ASSERT_NE(b, nullptr) << c.index;
        EXPECT_EQ(b->style, c.style) << c.index;
        EXPECT_EQ(b->colour, c.colour) << c.index;
    }
    // Pens reuse the brush case: 6 is white, 7 black, 8 the null pen with style 5 and colour 0,
    // and 19 the DC pen. Every pen is 1 wide.
    for (const brush_case_t& c : {brush_case_t{6, 0, 0xFFFFFFFF}, {7, 0, 0xFF000000}, {8, 5, 0}, {19, 0, 0xFF000000}}) {
        pen_t* p = object<pen_t>(c.index);
        ASSERT_NE(p, nullptr) << c.index;
        EXPECT_EQ(p->style, c.style) << c.index;
        EXPECT_EQ(p->colour, c.colour) << c.index;
        EXPECT_EQ(p->width_x, 1);
    }
    // The system font at 13 and the caption font are bold (700); the menu font is normal (400).
    EXPECT_EQ(object<font_t>(13)->logfont.lfWeight, 700);
    EXPECT_EQ(handles().caption_font->logfont.lfWeight, 700);
    EXPECT_EQ(handles().menu_font->logfont.lfWeight, 400);
}

TEST_F(StockObjects, DefaultPalette) {
    palette_t* palette = object<palette_t>(15);
    ASSERT_NE(palette, nullptr);
    ASSERT_EQ(palette->entries.size(), 256u);
    // The 20 static colours, COLORREF order (red in the low byte).
    const uint32_t first[10] = {0x000000, 0x000080, 0x008000, 0x008080, 0x800000,
                                0x800080, 0x808000, 0xC0C0C0, 0xC0DCC0, 0xC8D0D4};
    // The last ten static colours sit at 246 to 255, so the loop checks i and 246 + i together.
    const uint32_t last[10] = {0xF0FBFF, 0xA56E3A, 0x808080, 0x0000FF, 0x00FF00,
                               0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};
    for (size_t i = 0; i < 10; ++i) {
        EXPECT_EQ(palette->entries[i], first[i]) << i;
        EXPECT_EQ(palette->entries[246 + i], last[i]) << 246 + i;
    }
    // Two spot checks in the middle of the palette, between the blocks of static colours.
    EXPECT_EQ(palette->entries[147], 0xFB0000u);
    EXPECT_EQ(palette->entries[201], 0x00FF00u);
}

} // namespace
} // namespace machine_test
