// Device contexts and the drawing-operation table: fresh window and memory
// DCs, selection, reset, SaveDC and RestoreDC, the row chosen for every
// depth, and what each DC operation hands to its slot. The slots are
// observed through a recording row; after every operation the reference and
// pin counts of every object in the handle table are where they were.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "gdi_recording_row.h"
#include "windows/core/handles.h"
#include "windows/gdi/dc.h"
#include "windows/gdi/draw/drawing_ops.h"
#include "windows/gdi/draw/pixel_formats.h"
#include "windows/gdi/gdi_objects.h"
#include "windows/gdi/icon.h"
#include "windows/gdi/raster_fonts.h"
#include "windows/gdi/regions.h"

namespace {

using gdi_test::recorded_calls;
using gdi_test::recording_row;
using windows::bitmap_t;
using windows::brush_t;
using windows::dc_t;
using windows::drawing_table;
using windows::handle_base_t;
using windows::handle_table_t;
using windows::icon_t;
using windows::live_handle_t;
using windows::pen_t;
using windows::point_t;
using windows::rect_t;
using windows::text_line_t;

// Sentinel that closes a region's band list. Each band is stored as top, bottom, the number of
// spans, then each span's left and right. So the rectangle {1,2,3,4} becomes 2, 4, 1, 1, 3
// followed by this marker.
constexpr int32_t end_marker = windows::rgn_t::end_marker;

// Every slot's references and pins.
struct counts_t {
    // Null for an empty slot. The entry is still recorded, so a slot that fills or empties shows
    // up as a difference.
    const handle_base_t* object;
    // Read from the object, and 0 when the slot is empty.
    uint32_t references;
    int32_t pins;
    // Defaulted equality lets a whole-table snapshot be compared with a single EXPECT_EQ.
    bool operator==(const counts_t&) const = default;
};

// Fixture that owns one handle table. Every object a test makes is allocated into that table and
// wrapped in a live handle, so reference and pin counts can be read straight from the table's
// slots.
class GdiDc : public ::testing::Test {
protected:
    handle_table_t table;
    // Filled only by install_stock; tests that skip it leave these empty.
    live_handle_t<brush_t> stock_brush;
    live_handle_t<pen_t> stock_pen;
    live_handle_t<windows::font_t> stock_font;
    live_handle_t<windows::palette_t> stock_palette;

    void SetUp() override {
        // The screen bitmap is 64 x 48, 32 bpp and top-down. Window DCs draw into it, so they get
        // the direct row 6.
        table.keep_permanently(table.screen_bitmap, make_bitmap(64, 48, 32, false));
        // The recorded calls persist from one test to the next, so they are cleared here and each
        // test starts with none.
        recorded_calls().clear();
    }

    std::vector<counts_t> counts() const {
        // One entry per slot, in table order. A new object, a freed object, or any moved reference
        // or pin makes two snapshots differ.
        std::vector<counts_t> all;
        for (const auto& slot : table.slots)
            all.push_back({slot.object, slot.object ? slot.object->references : 0u,
                           slot.object ? slot.object->pins : 0});
        return all;
    }

    // The stock objects a reset selects: 0 white brush, 7 black pen, 13 the
    // system font, 15 the default palette (the rest empty), all permanent.
    void install_stock() {
        // Twenty entries make indexes 0 to 15 addressable. The entries not filled below stay
        // empty.
        table.stock_objects.resize(20);
        stock_brush = make<brush_t>(std::make_unique<brush_t>(&table, 0, 0xFFFFFFFF, 0));
        stock_pen = make<pen_t>(std::make_unique<pen_t>(&table, 0, 1, 1, 0xFF000000));
        stock_font =
            make<windows::font_t>(std::make_unique<windows::font_t>(&table, u"System", 0, 400, 0, 0, 0));
        stock_palette = make<windows::palette_t>(
            std::make_unique<windows::palette_t>(&table, std::vector<uint32_t>(256, 0)));
        // The stock list keeps its own reference. Together with the fixture's handle this makes
        // two, which SaveDcStopsAtItsLimit counts on.
        table.keep_permanently(table.stock_objects[0], live_handle_t<handle_base_t>(stock_brush));
        table.keep_permanently(table.stock_objects[7], live_handle_t<handle_base_t>(stock_pen));
        table.keep_permanently(table.stock_objects[13], live_handle_t<handle_base_t>(stock_font));
        table.keep_permanently(table.stock_objects[15], live_handle_t<handle_base_t>(stock_palette));
    }

    template <class T, class U>
    live_handle_t<T> make(std::unique_ptr<U> object) {
        // allocate places the object in the table and returns its handle. The live handle is then
        // built from the table and that handle.
        return live_handle_t<T>(&table, table.allocate(std::move(object)));
    }
    live_handle_t<bitmap_t> make_bitmap(int32_t width, int32_t height, uint32_t bits, bool bottom_up) {
        auto bitmap = bitmap_t::create(&table, width, height, bits, windows::guest_block_t(), bottom_up);
        // EXPECT rather than ASSERT: a failed create is reported, but the helper still returns a
        // handle wrapping whatever came back.
        EXPECT_TRUE(bitmap);
        return make<bitmap_t>(std::move(bitmap));
    }
    live_handle_t<brush_t> make_brush(uint32_t style, uint32_t colour, uint32_t hatch = 0) {
        return make<brush_t>(std::make_unique<brush_t>(&table, style, colour, hatch));
    }
    live_handle_t<pen_t> make_pen(uint32_t colour) {
        return make<pen_t>(std::make_unique<pen_t>(&table, 0, 1, 1, colour));
    }
    live_handle_t<dc_t> window_dc(uint32_t window = 0x1234) {
        // FreshWindowDc reads the window value back, so the default 0x1234 is what it expects.
        return make<dc_t>(std::make_unique<dc_t>(&table, window, false));
    }
    live_handle_t<dc_t> memory_dc(const dc_t& source) {
        // The new DC is derived from the source DC's state. FreshMemoryDcCopiesItsSource shows
        // which attributes carry over.
        return make<dc_t>(dc_t::create_compatible(source, windows::guest_block_t()));
    }
    // DeleteDC: the creation pin goes, and with the reference the DC.
    void delete_dc(live_handle_t<dc_t>& dc) {
        // The number is taken before reset so it is still at hand for close and for the final
        // lookup, which must find nothing.
        const uint32_t handle = dc.handle;
        dc.reset();
        EXPECT_TRUE(table.close(handle));
        EXPECT_EQ(table.lookup(handle), nullptr);
    }
    // Copies the band list out of the DC's clip region, for comparison against expected band
    // vectors.
    static std::vector<int32_t> bands(const dc_t& dc) { return dc.clip_region->bands; }
};

// --- The table ------------------------------------------------------------------

TEST(DrawingTable, RowOfEveryDepth) {
    // 0 and 1 the 1 bpp row, 2 the 2 bpp row, 3-4 the 4 bpp row, 5-8 the 8
    // bpp row, 9-16, 17-24 and 25-32 the direct rows.
    const uint8_t expected[33] = {0, 0, 1, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4,
                                  5, 5, 5, 5, 5, 5, 5, 5, 6, 6, 6, 6, 6, 6, 6, 6};
    // Each depth from 0 to 32 is checked two ways: through the lookup array directly, and through
    // drawing_row_for, which must return the address of that row within drawing_table itself.
    for (uint32_t bpp = 0; bpp <= 32; ++bpp) {
        EXPECT_EQ(windows::drawing_row_of_bpp[bpp], expected[bpp]) << bpp << " bits per pixel";
        EXPECT_EQ(windows::drawing_row_for(bpp), &drawing_table[expected[bpp]]) << bpp;
    }
}

TEST(DrawingTable, SlotLayout) {
    // The size and offsets are measured in function-pointer units, so the layout holds on any
    // pointer width.
    const size_t pointer = sizeof(void (*)());
    // Exactly 21 pointers with no padding. Slots 14 to 20 are therefore the seven blit_from
    // entries, one per row, matching the slot numbers in BlitPicksTheSourceSlot.
    EXPECT_EQ(sizeof(windows::drawing_ops_t), 21 * pointer);
    EXPECT_EQ(offsetof(windows::drawing_ops_t, fill_solid), 0 * pointer);
    EXPECT_EQ(offsetof(windows::drawing_ops_t, draw_line), 5 * pointer);
    EXPECT_EQ(offsetof(windows::drawing_ops_t, draw_polygon), 10 * pointer);
    EXPECT_EQ(offsetof(windows::drawing_ops_t, draw_text_lines), 11 * pointer);
    EXPECT_EQ(offsetof(windows::drawing_ops_t, draw_image_masked), 12 * pointer);
    EXPECT_EQ(offsetof(windows::drawing_ops_t, draw_image_alpha), 13 * pointer);
    EXPECT_EQ(offsetof(windows::drawing_ops_t, blit_from), 14 * pointer);
}

TEST(DrawingTable, EveryRowHoldsTheSlotsOfItsFormat) {
    namespace draw = windows::draw;
    for (const auto& row : drawing_table) {
        // Reading a row as a flat array of 21 pointers relies on the layout pinned down by
        // SlotLayout.
        const void* const* slots = reinterpret_cast<const void* const*>(&row);
        for (size_t k = 0; k < 21; ++k)
            EXPECT_NE(slots[k], nullptr) << "slot " << k;
    }
    // Each row is built from template instantiations at its representative depth: rows 0 to 6
    // stand for 1, 2, 4, 8, 16, 24 and 32 bpp.
    EXPECT_EQ(drawing_table[0].fill_solid, &draw::fill_solid<1>);
    EXPECT_EQ(drawing_table[1].draw_focus_frame, &draw::draw_focus_frame<2>);
    EXPECT_EQ(drawing_table[3].draw_text_lines, &draw::draw_text_lines<8>);
    EXPECT_EQ(drawing_table[4].draw_polygon, &draw::draw_polygon<16>);
    EXPECT_EQ(drawing_table[5].draw_image_masked, &draw::draw_image_masked<24>);
    EXPECT_EQ(drawing_table[6].draw_line, &draw::draw_line<32>);
    // blit_S_to_D in slot 14 + row of S of the row of D: 24 bpp into 4 bpp is
    // slot 19 of row 2.
    EXPECT_EQ(drawing_table[2].blit_from[5], (&draw::blit<24, 4>));
    // blit takes the source depth first and the destination depth second. Row 0 from index 0 is 1
    // bpp into 1 bpp.
    EXPECT_EQ(drawing_table[0].blit_from[0], (&draw::blit<1, 1>));
    // Row 6 is the 32 bpp destination and index 3 the 8 bpp source.
    EXPECT_EQ(drawing_table[6].blit_from[3], (&draw::blit<8, 32>));
    // The reverse pairing: row 3 (8 bpp destination) from index 6 (32 bpp source).
    EXPECT_EQ(drawing_table[3].blit_from[6], (&draw::blit<32, 8>));
}

// --- Pixel formats ---------------------------------------------------------------

struct packing_case_t {
    // Selects which pixel_format_t instantiation the switch below calls.
    uint32_t bpp;
    uint32_t x;
    uint32_t value;
    // The row's first four bytes after the write.
    uint8_t bytes[4];
};

// Wrapper so the runtime switch can reach each compile-time depth with the same call shape.
template <uint32_t Bpp>
void write_pixel(uint8_t* row, uint32_t x, uint32_t value) {
    windows::draw::pixel_format_t<Bpp>::write(row, x, value);
}

TEST(PixelFormats, PackingLeftmostInTheHighBits) {
    const packing_case_t cases[] = {
        {1, 10, 1, {0x00, 0x20, 0x00, 0x00}}, // byte 1, bit 7 - 2
        {1, 7, 1, {0x01, 0x00, 0x00, 0x00}},
        {2, 5, 3, {0x00, 0x30, 0x00, 0x00}}, // byte 1, shift 2 x (3 - 1)
        {2, 0, 2, {0x80, 0x00, 0x00, 0x00}},
        {4, 3, 0xA, {0x00, 0x0A, 0x00, 0x00}}, // odd x: low nibble
        {4, 2, 0x5, {0x00, 0x50, 0x00, 0x00}}, // even x: high nibble
        {8, 2, 0x7F, {0x00, 0x00, 0x7F, 0x00}},
        {16, 1, 0x7E08, {0x00, 0x00, 0x08, 0x7E}},
    };
    for (const packing_case_t& c : cases) {
        uint8_t row[8] = {};
        // Only the listed depths occur among the cases; the default branch serves 16 bpp.
        switch (c.bpp) {
        case 1: write_pixel<1>(row, c.x, c.value); break;
        case 2: write_pixel<2>(row, c.x, c.value); break;
        case 4: write_pixel<4>(row, c.x, c.value); break;
        case 8: write_pixel<8>(row, c.x, c.value); break;
        default: write_pixel<16>(row, c.x, c.value); break;
        }
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(row[k], c.bytes[k]) << c.bpp << " bpp, x " << c.x << ", byte " << k;
    }
    // Inverting flips exactly the pixel's bits; the neighbours stay.
    uint8_t row[4] = {0x5A, 0x5A, 0x5A, 0x5A};
    // 0x5A is 01011010. Inverting the top bit (pixel 0 at 1 bpp) gives 0xDA.
    windows::draw::pixel_format_t<1>::invert(row, 0);
    // At 2 bpp, pixel 3 is the low two bits: 10 becomes 01, so 0x5A becomes 0x59.
    windows::draw::pixel_format_t<2>::invert(row + 1, 3);
    // Pixel 0 at 4 bpp is the high nibble: 5 becomes A, giving 0xAA.
    windows::draw::pixel_format_t<4>::invert(row + 2, 0);
    // At 8 bpp the whole byte flips: 0x5A becomes 0xA5.
    windows::draw::pixel_format_t<8>::invert(row + 3, 0);
    EXPECT_EQ(row[0], 0xDA);
    EXPECT_EQ(row[1], 0x59);
    EXPECT_EQ(row[2], 0xAA);
    EXPECT_EQ(row[3], 0xA5);
    // 24 bpp: blue, green, red; 32 bpp: the ARGB value, little-endian.
    uint8_t wide[8] = {};
    // x 1 at 24 bpp starts at byte 3, with the lowest byte of the value first.
    windows::draw::pixel_format_t<24>::write(wide, 1, 0x123456);
    EXPECT_EQ(wide[3], 0x56);
    EXPECT_EQ(wide[4], 0x34);
    EXPECT_EQ(wide[5], 0x12);
    // x 1 at 32 bpp occupies bytes 4 to 7.
    windows::draw::pixel_format_t<32>::write(wide, 1, 0xFF102030);
    EXPECT_EQ(wide[4], 0x30);
    EXPECT_EQ(wide[7], 0xFF);
}

TEST(PixelFormats, ColourValues) {
    handle_table_t table;
    // A 4 x 4, 8 bpp bitmap whose colour table value_of searches for the nearest entry.
    std::unique_ptr<bitmap_t> paletted = bitmap_t::create(&table, 4, 4, 8, windows::guest_block_t(), true);
    ASSERT_TRUE(paletted);
    paletted->set_colour(3, 0xFF808080);
    paletted->set_colour(5, 0xFFFF0000);
    paletted->set_colour(7, 0xFF808080);
    using format8 = windows::draw::pixel_format_t<8>;
    // Entries 3 and 7 are equally near: the lower wins.
    EXPECT_EQ(format8::value_of(*paletted, 0xFF7F7F7F), 3u);
    // Alpha plays no part.
    EXPECT_EQ(format8::value_of(*paletted, 0x00FF0000), 5u);
    EXPECT_EQ(format8::value_of(*paletted, 0xFFFF0000), 5u);
    paletted->set_colour_table({});
    // With an empty colour table there is nothing to match, and the result is 0.
    EXPECT_EQ(format8::value_of(*paletted, 0xFFFFFFFF), 0u);
    // 16 bpp: five, six and five bits, red highest: FF, 80, 40 give 31, 32, 8;
    // D4, D0, C8 give 26, 52, 25.
    EXPECT_EQ(windows::draw::pixel_format_t<16>::value_of(*paletted, 0xFFFF8040), 0xFC08u);
    // 26 << 11 | 52 << 5 | 25 = 0xD000 | 0x680 | 0x19 = 0xD699.
    EXPECT_EQ(windows::draw::pixel_format_t<16>::value_of(*paletted, 0xFFD4D0C8), 0xD699u);
    // 24 bpp keeps the low three bytes unchanged.
    EXPECT_EQ(windows::draw::pixel_format_t<24>::value_of(*paletted, 0xFF123456), 0x123456u);
    // 32 bpp: the colour, the top byte 0 as GDI leaves it.
    EXPECT_EQ(windows::draw::pixel_format_t<32>::value_of(*paletted, 0x80123456), 0x00123456u);
}

// --- Construction -----------------------------------------------------------------

TEST_F(GdiDc, FreshWindowDc) {
    // Without the stock objects, the reset inside construction would select empty references (see
    // the next test).
    install_stock();
    live_handle_t<dc_t> dc = window_dc();
    ASSERT_TRUE(dc);
    EXPECT_EQ(dc->is_memory_dc, 0);
    EXPECT_EQ(dc->window, 0x1234u);
    EXPECT_EQ(dc->is_own_dc, 0);
    EXPECT_EQ(dc->text_colour, 0xFF000000u);
    EXPECT_EQ(dc->background_colour, 0xFFFFFFFFu);
    EXPECT_EQ(dc->background_mode, 2u);
    EXPECT_EQ(dc->stretch_mode, 1u);
    EXPECT_EQ(dc->text_align, 0u);
    EXPECT_EQ(dc->origin, (point_t{0, 0}));
    EXPECT_EQ(dc->current_position, (point_t{0, 0}));
    EXPECT_EQ(dc->brush.get(), stock_brush.get());
    EXPECT_EQ(dc->pen.get(), stock_pen.get());
    EXPECT_EQ(dc->font.get(), stock_font.get());
    EXPECT_EQ(dc->palette.get(), stock_palette.get());
    // A window DC draws into the shared screen bitmap rather than owning one.
    EXPECT_EQ(dc->bitmap.get(), table.screen_bitmap.get());
    ASSERT_TRUE(dc->clip_region);
    // A fresh window DC's clip region starts empty, not sized to the screen.
    EXPECT_TRUE(dc->clip_region->empty());
    // Row 6 because the screen bitmap is 32 bpp.
    EXPECT_EQ(dc->drawing_row, &drawing_table[6]);
    EXPECT_TRUE(dc->saved_states.empty());
    qel::string_t text;
    // The given handle value is written in hex, followed by h and the type tag.
    dc->describe(text, 0xC08);
    EXPECT_EQ(text, "C08h[DC]");
    delete_dc(dc);
}

TEST_F(GdiDc, WithoutStockObjectsResetAssignsEmptyReferences) {
    // install_stock was not called, so the stock list is empty and the reset has nothing to
    // select.
    live_handle_t<dc_t> dc = window_dc();
    EXPECT_FALSE(dc->brush);
    EXPECT_FALSE(dc->pen);
    EXPECT_FALSE(dc->font);
    EXPECT_FALSE(dc->palette);
    // The row depends only on the selected bitmap, so it is still chosen without stock objects.
    EXPECT_EQ(dc->drawing_row, &drawing_table[6]);
    delete_dc(dc);
}

TEST_F(GdiDc, FreshMemoryDcCopiesItsSource) {
    install_stock();
    // Snapshot taken after the stock objects exist, so only what this test adds must vanish by the
    // end.
    const auto before = counts();
    live_handle_t<dc_t> source = window_dc(0x4321);
    live_handle_t<brush_t> brush = make_brush(0, 0xFF102030);
    live_handle_t<pen_t> pen = make_pen(0xFF405060);
    source->select_brush(brush);
    source->select_pen(pen);
    source->text_colour = 0xFF112233;
    source->background_colour = 0xFF445566;
    source->background_mode = 1;
    source->stretch_mode = 3;
    source->text_align = 6;
    source->origin = {7, 8};
    source->current_position = {9, 10};
    // Taken after the source selected the brush; the memory DC must add exactly one pin on top of
    // this.
    const int32_t brush_pins = brush->pins;

    live_handle_t<dc_t> dc = memory_dc(*source);
    ASSERT_TRUE(dc);
    EXPECT_EQ(dc->is_memory_dc, 1);
    // The window, the selected objects, the colours, modes, alignment and current position all
    // carry over from the source.
    EXPECT_EQ(dc->window, 0x4321u);
    EXPECT_EQ(dc->brush.get(), brush.get());
    EXPECT_EQ(dc->pen.get(), pen.get());
    EXPECT_EQ(dc->font.get(), stock_font.get());
    EXPECT_EQ(dc->palette.get(), stock_palette.get());
    EXPECT_EQ(brush->pins, brush_pins + 1);
    EXPECT_EQ(dc->text_colour, 0xFF112233u);
    EXPECT_EQ(dc->background_colour, 0xFF445566u);
    EXPECT_EQ(dc->background_mode, 1u);
    EXPECT_EQ(dc->stretch_mode, 3u);
    EXPECT_EQ(dc->text_align, 6u);
    // The origin is the one value not copied: it starts at 0,0 although the source has 7,8.
    EXPECT_EQ(dc->origin, (point_t{0, 0}));
    EXPECT_EQ(dc->current_position, (point_t{9, 10}));
    ASSERT_TRUE(dc->bitmap);
    EXPECT_EQ(dc->bitmap->header.biWidth, 1);
    // A 1 x 1 monochrome bitmap of the DC's own, top-down (negative height). Its single row is
    // padded to a stride of 4 bytes.
    EXPECT_EQ(dc->bitmap->header.biHeight, -1);
    EXPECT_EQ(dc->bitmap->bits_per_pixel(), 1u);
    EXPECT_EQ(dc->bitmap->stride, 4u);
    // One band from row 0 to 1 with a single span from 0 to 1: the clip covers exactly the 1 x 1
    // bitmap.
    EXPECT_EQ(bands(*dc), (std::vector<int32_t>{0, 1, 1, 0, 1, end_marker}));
    EXPECT_EQ(dc->drawing_row, &drawing_table[0]);

    // The own bitmap's handle is kept so its disappearance can be checked after DeleteDC.
    const uint32_t mono = dc->bitmap.handle;
    delete_dc(dc);
    // The DC's own bitmap and region went with it.
    EXPECT_EQ(table.lookup(mono), nullptr);
    delete_dc(source);
    // The brush and pen are back to their handles' pins and this test's
    // references; everything else is as before the DCs.
    EXPECT_EQ(brush->pins, 1);
    EXPECT_EQ(brush->references, 1u);
    EXPECT_EQ(pen->pins, 1);
    // Closing drops the creation pins and reset drops the references. Only then do the slots match
    // the earlier snapshot.
    EXPECT_TRUE(table.close(brush.handle));
    EXPECT_TRUE(table.close(pen.handle));
    brush.reset();
    pen.reset();
    EXPECT_EQ(counts(), before);
}

// --- Selection and state -----------------------------------------------------------

TEST_F(GdiDc, SelectBitmapResetsTheClipToTheBitmap) {
    // Both orientations must give the same clip, which is measured from row 0 whichever way the
    // rows are stored.
    for (const bool bottom_up : {false, true}) {
        live_handle_t<dc_t> source = window_dc();
        live_handle_t<dc_t> dc = memory_dc(*source);
        const uint32_t mono = dc->bitmap.handle;
        // A clip unrelated to the bitmap, to show that selection replaces it.
        dc->clip_region->set_rect({5, 5, 10, 10});
        live_handle_t<bitmap_t> picture = make_bitmap(640, 480, 8, bottom_up);
        {
            // Scoped so that the returned handle's reference is dropped before the counts are
            // checked.
            live_handle_t<bitmap_t> previous = dc->select_bitmap(picture);
            EXPECT_EQ(previous.handle, mono);
        }
        // The DC keeps its 1 x 1 bitmap while it lives, so a program can
        // select it back before deleting the DC.
        EXPECT_NE(table.lookup(mono), nullptr) << bottom_up;
        EXPECT_EQ(dc->bitmap.get(), picture.get());
        // Two pins: the bitmap's creation pin and the pin for being selected into the DC.
        EXPECT_EQ(picture->pins, 2);
        EXPECT_EQ(bands(*dc), (std::vector<int32_t>{0, 480, 1, 0, 640, end_marker})) << bottom_up;
        EXPECT_EQ(dc->clip_region->bounds, (rect_t{0, 0, 640, 480}));
        // Row 3 because the picture is 8 bpp.
        EXPECT_EQ(dc->drawing_row, &drawing_table[3]);
        delete_dc(dc);
        delete_dc(source);
        // Deleting the DC releases its pin on the picture.
        EXPECT_EQ(picture->pins, 1);
        // The DC's own bitmap goes with the DC in both iterations.
        EXPECT_EQ(table.lookup(mono), nullptr) << bottom_up;
    }
}

TEST_F(GdiDc, SelectBitmapOnAWindowDcChangesNothing) {
    live_handle_t<dc_t> dc = window_dc();
    dc->clip_region->set_rect({1, 2, 3, 4});
    live_handle_t<bitmap_t> picture = make_bitmap(8, 8, 8, true);
    // The snapshot comes after the clip was set, so the comparison covers only the selection.
    const auto before = counts();
    {
        live_handle_t<bitmap_t> previous = dc->select_bitmap(picture);
        // The window DC reports the screen bitmap as the previous one and keeps it selected.
        EXPECT_EQ(previous.get(), table.screen_bitmap.get());
    }
    EXPECT_EQ(counts(), before);
    EXPECT_EQ(dc->bitmap.get(), table.screen_bitmap.get());
    // The clip {1,2,3,4} is left as it was: band 2 to 4, one span from 1 to 3.
    EXPECT_EQ(bands(*dc), (std::vector<int32_t>{2, 4, 1, 1, 3, end_marker}));
    EXPECT_EQ(dc->drawing_row, &drawing_table[6]);
    delete_dc(dc);
}

TEST_F(GdiDc, SelectBitmapRefusesDepthsPastTheTable) {
    live_handle_t<dc_t> source = window_dc();
    live_handle_t<dc_t> dc = memory_dc(*source);
    live_handle_t<bitmap_t> deep = make_bitmap(2, 2, 32, true);
    // Depth 33 is past the 33-entry lookup, which covers 0 to 32.
    deep->header.biBitCount = 33; // no factory makes one: forced here
    const auto before = counts();
    bitmap_t* mono = dc->bitmap.get();
    // Refused with an empty handle, and with no change to the bitmap, the row or any count.
    EXPECT_FALSE(dc->select_bitmap(deep));
    EXPECT_EQ(counts(), before);
    EXPECT_EQ(dc->bitmap.get(), mono);
    EXPECT_EQ(dc->drawing_row, &drawing_table[0]);
    // The real depth is put back before the bitmap and the DCs are torn down.
    deep->header.biBitCount = 32;
    delete_dc(dc);
    delete_dc(source);
}

TEST_F(GdiDc, SelectObjectsHandBackThePrevious) {
    install_stock();
    live_handle_t<dc_t> dc = window_dc();
    live_handle_t<brush_t> brush = make_brush(0, 0xFF00FF00);
    live_handle_t<pen_t> pen = make_pen(0xFF0000FF);
    // Both objects are created before the snapshot, so only selection effects are compared.
    const auto before = counts();
    {
        // The previous object comes back as a temporary, whose reference ends with the full
        // expression.
        EXPECT_EQ(dc->select_brush(brush).get(), stock_brush.get());
        EXPECT_EQ(dc->select_pen(pen).get(), stock_pen.get());
        // The brush's creation pin plus the DC's selection pin.
        EXPECT_EQ(brush->pins, 2);
        EXPECT_EQ(dc->select_brush(stock_brush).get(), brush.get());
        EXPECT_EQ(dc->select_pen(stock_pen).get(), pen.get());
    }
    // Reselecting the stock objects returns every pin and reference to where it was.
    EXPECT_EQ(counts(), before);
    delete_dc(dc);
}

TEST_F(GdiDc, DeletedObjectsGoWithTheDc) {
    live_handle_t<dc_t> source = window_dc();
    live_handle_t<dc_t> dc = memory_dc(*source);
    live_handle_t<brush_t> brush = make_brush(0, 0xFF00FF00);
    live_handle_t<bitmap_t> picture = make_bitmap(4, 4, 4, true);
    dc->select_brush(brush);
    dc->select_bitmap(picture);
    const uint32_t brush_handle = brush.handle;
    const uint32_t picture_handle = picture.handle;
    brush.reset();
    picture.reset();
    // DeleteObject while selected: the objects stay until the DC lets go.
    EXPECT_TRUE(table.close(brush_handle));
    EXPECT_TRUE(table.close(picture_handle));
    EXPECT_NE(table.lookup(brush_handle), nullptr);
    EXPECT_NE(table.lookup(picture_handle), nullptr);
    delete_dc(dc);
    // Once the DC lets go, nothing else holds the objects and both slots are freed.
    EXPECT_EQ(table.lookup(brush_handle), nullptr);
    EXPECT_EQ(table.lookup(picture_handle), nullptr);
    delete_dc(source);
}

struct restore_case_t {
    // Positive values name an absolute save level; negative values count back from the newest
    // save.
    int32_t level;
    bool restored;
    // Saved states remaining after the restore.
    size_t states_left;
    // 0, 1 or 2: the state (first save, second save, never saved) in force.
    int expected_state;
};

TEST_F(GdiDc, SaveTwiceThenRestore) {
    // After two saves, -1 restores save 2 and leaves one state, and 1 restores save 1 and leaves
    // none. Level 3 is past the depth, and 0 and -3 are out of range: each is refused and leaves
    // both saves and the unsaved state 2 in force.
    const restore_case_t cases[] = {
        {-1, true, 1, 1}, {1, true, 0, 0},  {2, true, 1, 1},   {-2, true, 0, 0},
        {3, false, 2, 2}, {0, false, 2, 2}, {-3, false, 2, 2},
    };
    const uint32_t colours[3] = {0xFF0000A1, 0xFF0000B2, 0xFF0000C3};
    const point_t origins[3] = {{1, 1}, {20, 30}, {-5, 7}};
    for (const restore_case_t& c : cases) {
        const auto before = counts();
        live_handle_t<dc_t> dc = window_dc();
        live_handle_t<brush_t> brushes[3] = {make_brush(0, colours[0]), make_brush(0, colours[1]),
                                             make_brush(0, colours[2])};
        for (int k = 0; k < 3; ++k) {
            dc->select_brush(brushes[k]);
            dc->text_colour = colours[k];
            // A window DC's origin follows its window; a restore brings the
            // saved one back even after the window moved.
            dc->origin = origins[k];
            // Each save returns the new depth, 1 then 2. The third brush and colour are set after
            // the last save.
            if (k < 2) EXPECT_EQ(dc->save_state(), k + 1);
        }
        EXPECT_EQ(dc->restore_state(c.level), c.restored) << c.level;
        EXPECT_EQ(dc->saved_states.size(), c.states_left) << c.level;
        EXPECT_EQ(dc->text_colour, colours[c.expected_state]) << c.level;
        EXPECT_EQ(dc->origin, origins[c.expected_state]) << c.level;
        EXPECT_EQ(dc->brush.get(), brushes[c.expected_state].get()) << c.level;
        // Restoring a window DC never changes its bitmap.
        EXPECT_EQ(dc->bitmap.get(), table.screen_bitmap.get()) << c.level;
        delete_dc(dc);
        for (auto& brush : brushes) {
            const uint32_t handle = brush.handle;
            brush.reset();
            EXPECT_TRUE(table.close(handle));
        }
        // The snapshot matches only if the saved states released their brush references along with
        // the DC.
        EXPECT_EQ(counts(), before) << c.level;
    }
}

TEST_F(GdiDc, RestoreReselectsTheBitmapOfAMemoryDc) {
    live_handle_t<dc_t> source = window_dc();
    live_handle_t<dc_t> dc = memory_dc(*source);
    live_handle_t<bitmap_t> first = make_bitmap(640, 480, 8, true);
    live_handle_t<bitmap_t> second = make_bitmap(16, 16, 24, false);
    dc->select_bitmap(first);
    // This state records the 640 x 480, 8 bpp picture.
    EXPECT_EQ(dc->save_state(), 1);
    dc->select_bitmap(second);
    dc->clip_region->set_rect({3, 3, 4, 4});
    // Row 5 for the 24 bpp bitmap selected after the save.
    EXPECT_EQ(dc->drawing_row, &drawing_table[5]);
    EXPECT_TRUE(dc->restore_state(-1));
    EXPECT_EQ(dc->bitmap.get(), first.get());
    EXPECT_EQ(dc->drawing_row, &drawing_table[3]);
    // The restore selects the first bitmap again, which rebuilds the clip to its 640 x 480 bounds
    // and discards the {3,3,4,4} clip set after the save.
    EXPECT_EQ(bands(*dc), (std::vector<int32_t>{0, 480, 1, 0, 640, end_marker}));
    // The second bitmap keeps only its creation pin once the restore drops the DC's.
    EXPECT_EQ(second->pins, 1);
    EXPECT_EQ(first->pins, 2);
    delete_dc(dc);
    delete_dc(source);
}

TEST_F(GdiDc, ResetKeepsTheBitmap) {
    install_stock();
    live_handle_t<dc_t> source = window_dc();
    live_handle_t<dc_t> dc = memory_dc(*source);
    live_handle_t<bitmap_t> picture = make_bitmap(32, 32, 4, true);
    live_handle_t<brush_t> brush = make_brush(0, 0xFF010203);
    dc->select_bitmap(picture);
    dc->select_brush(brush);
    dc->text_colour = 0xFF778899;
    dc->origin = {4, 4};
    dc->background_mode = 1;
    dc->reset_state();
    EXPECT_EQ(dc->bitmap.get(), picture.get());
    // The bitmap survives the reset, so row 2 for 4 bpp stays.
    EXPECT_EQ(dc->drawing_row, &drawing_table[2]);
    // Unlike selecting a bitmap, a reset leaves the clip empty rather than sized to the bitmap.
    EXPECT_TRUE(dc->clip_region->empty());
    EXPECT_EQ(dc->brush.get(), stock_brush.get());
    // Every plain attribute, origin and text colour included, is back to its default-constructed
    // value.
    EXPECT_EQ(static_cast<const windows::dc_attributes_t&>(*dc), windows::dc_attributes_t{});
    // The reset released the DC's pin on the brush it replaced.
    EXPECT_EQ(brush->pins, 1);
    delete_dc(dc);
    delete_dc(source);
}

// --- What the operations hand to their slots -------------------------------------

class GdiDcSlots : public GdiDc {
protected:
    // A window DC whose origin is 5,6 and whose row is the recording row. Each slot call is
    // recorded, with its slot number, values and handles, instead of being drawn.
    live_handle_t<dc_t> dc;
    std::vector<counts_t> before;

    void SetUp() override {
        GdiDc::SetUp();
        dc = window_dc();
        dc->origin = {5, 6};
        // Set after construction, because construction picks the real row from the screen bitmap.
        dc->drawing_row = recording_row();
    }
    // TearDown also confirms that the DC is freed.
    void TearDown() override { delete_dc(dc); }
    // Counts before the operation under test; after() compares.
    void start() {
        // The snapshot is taken after the case's objects exist, so only the operation itself is
        // measured.
        before = counts();
        recorded_calls().clear();
    }
    void expect_counts_back() { EXPECT_EQ(counts(), before); }
};

struct fill_case_t {
    const char* name;
    // 0 solid, 1 null, 2 hatched, 3 pattern, following the case names.
    int style; // -1: no brush
    uint32_t hatch;
    bool fills;
};

TEST_F(GdiDcSlots, FillRectByBrushStyle) {
    const fill_case_t cases[] = {
        {"solid", 0, 0, true},
        {"null", 1, 0, false},
        {"hatched fills solid", 2, 3, true},
        {"pattern fills solid", 3, 0, true},
        {"no brush", -1, 0, false},
    };
    for (const fill_case_t& c : cases) {
        live_handle_t<brush_t> brush;
        if (c.style >= 0) brush = make_brush(uint32_t(c.style), 0xFFA0B0C0, c.hatch);
        start();
        // A null brush or an empty handle produces no slot call. The other styles each reach slot
        // 0 once, with the brush colour as a solid fill.
        dc->fill_rect({1, 2, 30, 40}, brush);
        if (c.fills) {
            ASSERT_EQ(recorded_calls().size(), 1u) << c.name;
            EXPECT_EQ(recorded_calls()[0].slot, 0) << c.name;
            // Logical: the slot adds the origin.
            EXPECT_EQ(recorded_calls()[0].values, (std::vector<int64_t>{1, 2, 30, 40, 0xFFA0B0C0})) << c.name;
        } else {
            EXPECT_TRUE(recorded_calls().empty()) << c.name;
        }
        expect_counts_back();
    }
}

TEST_F(GdiDcSlots, DrawLineHandsThePenOn) {
    live_handle_t<pen_t> pen = make_pen(0xFF123456);
    start();
    // The negative x arrives unchanged, because lines are also handed over in logical coordinates.
    dc->draw_line(-3, 4, 50, 60, pen);
    ASSERT_EQ(recorded_calls().size(), 1u);
    EXPECT_EQ(recorded_calls()[0].slot, 5);
    EXPECT_EQ(recorded_calls()[0].values, (std::vector<int64_t>{-3, 4, 50, 60}));
    // The pen reaches the slot as a handle. Its reference ends with the call, so the counts still
    // match.
    EXPECT_EQ(recorded_calls()[0].handles, (std::vector<uint32_t>{pen.handle}));
    expect_counts_back();
}

struct text_case_t {
    const char* name;
    rect_t r;
    uint32_t flags;
    std::vector<int32_t> widths;
    // Rectangle the call reports back after layout.
    rect_t out;
    // Flags the slot is given; -1 when nothing is drawn.
    int64_t slot_flags;
};

TEST_F(GdiDcSlots, DrawTextRectangle) {
    // r {10,20,110,70} is 100 x 50; lines 13 pixels high.
    const text_case_t cases[] = {
        {"left top", {10, 20, 110, 70}, 0, {40}, {10, 20, 50, 33}, 0},
        {"two lines", {10, 20, 110, 70}, 0, {30, 60}, {10, 20, 70, 46}, 0},
        {"no line", {10, 20, 110, 70}, 0, {}, {10, 20, 10, 20}, 0},
        // 10 + 101 / 2 - 41 / 2 = 10 + 50 - 20 (both truncate).
        {"centre truncates", {10, 20, 111, 70}, 0x1, {41}, {40, 20, 81, 33}, 0x1},
        {"right", {10, 20, 110, 70}, 0x2, {40}, {70, 20, 110, 33}, 0x2},
        {"vcenter without singleline keeps the top", {10, 20, 110, 70}, 0x4, {40}, {10, 20, 50, 33}, 0},
        {"bottom without singleline keeps the top", {10, 20, 110, 70}, 0x8, {40}, {10, 20, 50, 33}, 0},
        // 20 + 50 / 2 - (13 >> 1) = 39.
        {"vcenter singleline", {10, 20, 110, 70}, 0x24, {40}, {10, 39, 50, 52}, 0x24},
        {"bottom singleline", {10, 20, 110, 70}, 0x28, {40}, {10, 57, 50, 70}, 0x28},
        // 5 lines of 13 and a line of 150 pixels, limited to r; no drawing.
        {"calcrect limits to r", {10, 20, 110, 70}, 0x400, {150, 5, 5, 5, 5}, {10, 20, 110, 70}, -1},
        {"centre wider than r", {10, 20, 110, 70}, 0x1, {120}, {10, 20, 110, 33}, 0x1},
    };
    const qel::wstring_t text(u"some text");
    for (const text_case_t& c : cases) {
        std::vector<text_line_t> lines;
        for (int32_t width : c.widths)
            lines.push_back({0, 3, width, 0});
        start();
        // out is preset to -1s so that every case must overwrite it.
        rect_t out{-1, -1, -1, -1};
        dc->draw_laid_out_text(c.r, text, lines, 13, c.flags, out);
        EXPECT_EQ(out, c.out) << c.name;
        if (c.slot_flags < 0) {
            EXPECT_TRUE(recorded_calls().empty()) << c.name;
        } else {
            ASSERT_EQ(recorded_calls().size(), 1u) << c.name;
            EXPECT_EQ(recorded_calls()[0].slot, 11) << c.name;
            // Layout rectangle (logical), first line, flags, lines, text length.
            EXPECT_EQ(recorded_calls()[0].values,
                      (std::vector<int64_t>{c.r.left, c.r.top, c.r.right, c.r.bottom, 0, c.slot_flags,
                                            int64_t(lines.size()), 9}))
                << c.name;
        }
        expect_counts_back();
    }
}

TEST_F(GdiDcSlots, DrawTextLaysOutInTheSelectedFont) {
    live_handle_t<windows::font_t> font =
        make<windows::font_t>(std::make_unique<windows::font_t>(&table, u"System", 0, 400, 0, 0, 0));
    dc->select_font(font);
    // The expected rectangle comes from the selected raster font's height and measured width, not
    // from any fixed number.
    const int32_t height = font->raster_font->header->height;
    const int32_t width = int32_t(font->text_width(u"Hi"));
    start();
    rect_t out;
    // 0x400 only measures: the rectangle is returned and no slot is called.
    dc->draw_text({0, 0, 200, 100}, u"Hi", 0x400, out);
    EXPECT_EQ(out, (rect_t{0, 0, width, height}));
    EXPECT_TRUE(recorded_calls().empty());
    dc->draw_text({0, 0, 200, 100}, u"Hi", 0, out);
    ASSERT_EQ(recorded_calls().size(), 1u);
    // Index 6 is the line count, after four rectangle values, the first line and the flags.
    EXPECT_EQ(recorded_calls()[0].values[6], 1); // one line
    expect_counts_back();
}

struct icon_case_t {
    const char* name;
    int colour_bpp; // 0: no colour bitmap
    int mask_bpp;   // 0: no mask
    // Rows in the mask; without a colour bitmap, half of them (rounded down) are drawn.
    int32_t mask_height;
    bool bottom_up;
    rect_t source; // {} when nothing is drawn
};

TEST_F(GdiDcSlots, DrawIcon) {
    const icon_case_t cases[] = {
        {"colour and mask", 8, 1, 32, false, {0, 0, 32, 32}},
        {"no colour: 64-row mask draws 32 rows", 0, 1, 64, false, {0, 0, 32, 32}},
        {"no colour, bottom-up mask", 0, 1, 64, true, {0, 0, 32, 32}},
        {"no colour, odd mask", 0, 1, 33, false, {0, 0, 32, 16}},
        {"no colour, deep mask", 0, 8, 64, false, {}},
        {"no mask", 8, 0, 32, false, {}},
    };
    for (const icon_case_t& c : cases) {
        live_handle_t<bitmap_t> colour =
            c.colour_bpp ? make_bitmap(32, 32, c.colour_bpp, false) : live_handle_t<bitmap_t>();
        live_handle_t<bitmap_t> mask =
            c.mask_bpp ? make_bitmap(32, c.mask_height, c.mask_bpp, c.bottom_up) : live_handle_t<bitmap_t>();
        live_handle_t<icon_t> icon = make<icon_t>(
            std::make_unique<icon_t>(&table, std::move(colour), std::move(mask), 1, point_t{0, 0}));
        start();
        // Destination 100,50 to 132,82 plus the origin 5,6 gives 105,56 to 137,88.
        dc->draw_icon({100, 50, 132, 82}, icon);
        if (c.source.empty()) {
            EXPECT_TRUE(recorded_calls().empty()) << c.name;
        } else {
            ASSERT_EQ(recorded_calls().size(), 1u) << c.name;
            EXPECT_EQ(recorded_calls()[0].slot, 12) << c.name;
            // Destination in bitmap coordinates (origin 5,6 added).
            EXPECT_EQ(recorded_calls()[0].values,
                      (std::vector<int64_t>{105, 56, 137, 88, c.source.left, c.source.top, c.source.right,
                                            c.source.bottom}))
                << c.name;
            EXPECT_EQ(recorded_calls()[0].handles, (std::vector<uint32_t>{icon.handle})) << c.name;
        }
        expect_counts_back();
    }
    // An empty icon handle simply draws nothing.
    EXPECT_NO_FATAL_FAILURE(dc->draw_icon({0, 0, 1, 1}, {}));
}

struct blit_case_t {
    const char* name;
    uint32_t source_bpp;
    rect_t destination;
    // std::nullopt means the whole source bitmap.
    std::optional<rect_t> source;
    // Expected slot: 14 plus the source depth's row, since each source bitmap here is 10 x 8.
    int slot; // -1: nothing
    rect_t used_source;
};

TEST_F(GdiDcSlots, BlitPicksTheSourceSlot) {
    const blit_case_t cases[] = {
        {"24 bpp, whole source", 24, {0, 0, 10, 8}, std::nullopt, 19, {0, 0, 10, 8}},
        {"24 bpp, stretched part", 24, {0, 0, 20, 16}, rect_t{1, 1, 5, 5}, 19, {1, 1, 5, 5}},
        {"1 bpp", 1, {0, 0, 10, 8}, std::nullopt, 14, {0, 0, 10, 8}},
        {"2 bpp", 2, {0, 0, 10, 8}, std::nullopt, 15, {0, 0, 10, 8}},
        {"4 bpp", 4, {0, 0, 10, 8}, std::nullopt, 16, {0, 0, 10, 8}},
        {"8 bpp", 8, {0, 0, 10, 8}, std::nullopt, 17, {0, 0, 10, 8}},
        {"16 bpp", 16, {0, 0, 10, 8}, std::nullopt, 18, {0, 0, 10, 8}},
        {"32 bpp", 32, {0, 0, 10, 8}, std::nullopt, 20, {0, 0, 10, 8}},
        {"empty destination", 24, {5, 5, 5, 9}, std::nullopt, -1, {}},
        {"inverted destination", 24, {5, 9, 9, 5}, std::nullopt, -1, {}},
        {"empty source rectangle", 24, {0, 0, 10, 8}, rect_t{2, 2, 1, 4}, -1, {}},
    };
    for (const blit_case_t& c : cases) {
        live_handle_t<bitmap_t> source = make_bitmap(10, 8, c.source_bpp, true);
        start();
        // The destination is translated by the origin 5,6; the source rectangle is passed in the
        // source bitmap's own coordinates.
        dc->blit(c.destination, source, c.source, 0xCC0020);
        if (c.slot < 0) {
            EXPECT_TRUE(recorded_calls().empty()) << c.name;
        } else {
            ASSERT_EQ(recorded_calls().size(), 1u) << c.name;
            EXPECT_EQ(recorded_calls()[0].slot, c.slot) << c.name;
            const rect_t& d = c.destination;
            const rect_t& s = c.used_source;
            EXPECT_EQ(recorded_calls()[0].values,
                      (std::vector<int64_t>{d.left + 5, d.top + 6, d.right + 5, d.bottom + 6, s.left, s.top,
                                            s.right, s.bottom, 0xCC0020}))
                << c.name;
            EXPECT_EQ(recorded_calls()[0].handles, (std::vector<uint32_t>{source.handle})) << c.name;
        }
        expect_counts_back();
    }
    start();
    // An empty source handle produces no call.
    dc->blit({0, 0, 4, 4}, {}, std::nullopt, 0xCC0020);
    EXPECT_TRUE(recorded_calls().empty());
}

// --- The rows' unbuilt slots keep the slot rules ------------------------------------

TEST_F(GdiDc, UnbuiltSlotsMarkTheBitmapAndDropTheirReferences) {
    live_handle_t<dc_t> source = window_dc();
    for (const uint32_t bpp : {1u, 2u, 4u, 8u, 16u, 24u, 32u}) {
        live_handle_t<dc_t> dc = memory_dc(*source);
        live_handle_t<bitmap_t> picture = make_bitmap(8, 8, bpp, true);
        live_handle_t<bitmap_t> from = make_bitmap(8, 8, 24, true);
        live_handle_t<brush_t> brush = make_brush(0, 0xFF000000);
        live_handle_t<pen_t> pen = make_pen(0xFF000000);
        dc->select_bitmap(picture);
        // The real row is chosen for each depth, so this exercises every row's own slots.
        EXPECT_EQ(dc->drawing_row, &drawing_table[windows::drawing_row_of_bpp[bpp]]);
        const auto before = counts();
        picture->modified = 0;
        // Even a zero-size fill sets the bitmap's modified flag.
        dc->fill_rect({0, 0, 0, 0}, brush); // empty: still marks the bitmap
        EXPECT_EQ(picture->modified, 1) << bpp;
        picture->modified = 0;
        from->modified = 0;
        // A blit marks both the destination bitmap and the source.
        dc->blit({0, 0, 8, 8}, from, std::nullopt, 0xCC0020);
        EXPECT_EQ(picture->modified, 1) << bpp;
        EXPECT_EQ(from->modified, 1) << bpp;
        dc->draw_line(0, 0, 4, 4, pen);
        rect_t out;
        dc->draw_text({0, 0, 8, 8}, u"x", 0, out);
        // Line and text drawing through the real rows leave every reference and pin as it was.
        EXPECT_EQ(counts(), before) << bpp;
        delete_dc(dc);
    }
    delete_dc(source);
}

// --- Glyphs ---------------------------------------------------------------------

TEST_F(GdiDc, Glyph16DrawsOnThirtyTwoBitSurfacesOnly) {
    // Every pixel colour 0 except the top-left one, which is transparent.
    uint64_t rows[16] = {};
    // Each row is a 64-bit word of 4-bit pixel indexes, leftmost pixel in the top nibble. Index 0
    // picks colours[0]; the top-left nibble here is 15.
    rows[0] = 0xF000000000000000ull;
    uint32_t colours[16] = {};
    colours[0] = 0xFF112233;

    live_handle_t<dc_t> dc = window_dc();
    // A fresh window DC's clip is empty, so it is set to the whole 64 x 48 screen first.
    dc->clip_region->set_rect({0, 0, 64, 48});
    // Glyph position 1,1 plus the origin 2,3 puts the glyph's corner at screen pixel 3,4.
    dc->origin = {2, 3};
    bitmap_t& screen = *table.screen_bitmap;
    auto pixel = [&](uint32_t x, uint32_t y) {
        uint32_t value;
        // Reads one 32 bpp pixel: 4 bytes per pixel along the row.
        std::memcpy(&value, screen.row(y) + 4 * x, 4);
        return value;
    };
    dc->draw_glyph16(1, 1, rows, 1, colours);
    EXPECT_EQ(pixel(3, 4), 0u);            // glyph (0,0): transparent
    EXPECT_EQ(pixel(4, 4), 0xFF112233u);   // glyph (1,0)
    // Glyph pixel 15,15 lands at 3 + 15, 4 + 15.
    EXPECT_EQ(pixel(18, 19), 0xFF112233u); // glyph (15,15)
    EXPECT_EQ(pixel(19, 4), 0u);           // right of the glyph
    EXPECT_EQ(pixel(3, 20), 0u);           // below it

    live_handle_t<dc_t> memory = memory_dc(*dc);
    live_handle_t<bitmap_t> picture = make_bitmap(16, 16, 8, false);
    memory->select_bitmap(picture);
    // Every byte is filled with 0x5A, so any write to the 8 bpp picture would show.
    std::memset(picture->row(0), 0x5A, size_t(picture->stride) * 16);
    // On the 8 bpp surface the call leaves every pixel as it was.
    memory->draw_glyph16(0, 0, rows, 1, colours);
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x)
            ASSERT_EQ(picture->row(y)[x], 0x5A) << x << "," << y;
    delete_dc(memory);
    delete_dc(dc);
}

// --- SaveDC's bound ---------------------------------------------------------------

TEST_F(GdiDc, SaveDcStopsAtItsLimit) {
    install_stock();
    const auto before = counts();
    live_handle_t<dc_t> source = window_dc();
    live_handle_t<dc_t> dc = memory_dc(*source);
    // Counts the saves that returned 0, which happens once the limit is reached.
    int32_t refused = 0;
    for (int32_t k = 1; k <= 70000; ++k) {
        const int32_t level = dc->save_state();
        // Up to 4096, each save returns its new depth.
        if (k <= 4096)
            ASSERT_EQ(level, k);
        else if (level == 0)
            ++refused;
    }
    EXPECT_EQ(refused, 70000 - 4096);
    EXPECT_EQ(dc->saved_states.size(), 4096u);
    // The fixture's and the stock list's references, both DCs' members, the states.
    EXPECT_EQ(stock_brush->references, 2u + 2u + 4096u);
    // Restoring to level 1 discards every state at once.
    EXPECT_TRUE(dc->restore_state(1));
    EXPECT_TRUE(dc->saved_states.empty());
    // With the stack empty again, the next save starts over at depth 1.
    EXPECT_EQ(dc->save_state(), 1);
    delete_dc(dc);
    delete_dc(source);
    // Everything the 4096 states held has been released again.
    EXPECT_EQ(counts(), before);
}

} // namespace
