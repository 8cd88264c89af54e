// GDI objects: pins and references while objects are selected and deleted,
// DIB row sizes and the sizes the constructors refuse, colour tables, the
// nearest-colour search and the LDT selectors of bitmap pixels.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "memory_fixture.h"
#include "windows/core/handles.h"
#include "windows/gdi/gdi_objects.h"
#include "windows/gdi/regions.h"

namespace {

using windows::bitmap_info_header_t;
using windows::bitmap_t;
using windows::brush_t;
using windows::guest_block_t;
using windows::handle_allocation_t;
using windows::handle_table_t;
using windows::live_handle_t;

// A brush that counts its close hooks and its destruction.
struct counted_brush_t : brush_t {
    // Only stores the two counter pointers; the fixture owns the counters and outlives every brush
    // it makes, so the hooks can write through them even while the table is destroying the brush.
    counted_brush_t(handle_table_t* table, int* closes, int* deaths)
        : brush_t(table, 0, 0xFF000000, 0), closes(closes), deaths(deaths) {}
    // Runs when the table frees the object, so deaths shows exactly when the last pin and
    // reference have gone.
    ~counted_brush_t() override { ++*deaths; }
    void on_close() override { ++*closes; }
    int* closes;
    int* deaths;
};

// Each test gets a fresh table and zeroed counters, so the counts it checks come only from brushes
// made in that test.
class GdiPins : public ::testing::Test {
protected:
    handle_table_t table;
    int closes = 0;
    int deaths = 0;

    // The table takes ownership of the brush and returns its handle; every brush from this fixture
    // shares the same two counters.
    uint32_t make_brush() {
        return table.allocate(std::make_unique<counted_brush_t>(&table, &closes, &deaths));
    }
};

// Each selection adds one pin and one reference, and resetting the creating handle drops only its
// reference. That leaves pins 2 (creation plus selection) and references 1 (the holder's).
TEST_F(GdiPins, DeleteWhileSelectedKeepsObjectUntilDeselected) {
    const uint32_t handle = make_brush();
    ASSERT_NE(handle, 0u);
    live_handle_t<brush_t> created(&table, handle);
    handle_allocation_t<brush_t> selected;
    selected.assign(created);
    created.reset();
    brush_t* brush = selected.get();
    EXPECT_EQ(brush->pins, 2);
    EXPECT_EQ(brush->references, 1u);

    // DeleteObject drops the creation pin: still usable through the DC.
    EXPECT_TRUE(table.close(handle));
    EXPECT_EQ(brush->pins, 1);
    EXPECT_EQ(table.lookup(handle), brush);
    EXPECT_EQ(closes, 0);
    EXPECT_EQ(deaths, 0);

    // Deselecting (selecting another object) closes and releases it.
    const uint32_t other = make_brush();
    live_handle_t<brush_t> replacement(&table, other);
    // Reassigning releases the old brush's last pin and reference, which triggers on_close and
    // then destruction, and the handle stops resolving.
    selected.assign(replacement);
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(table.lookup(handle), nullptr);
}

// The holder's destructor does the same release as reassignment: the close hook runs and the
// object is freed only once the scope ends, not at table.close.
TEST_F(GdiPins, HolderDestructionReleasesDeletedObject) {
    const uint32_t handle = make_brush();
    {
        handle_allocation_t<brush_t> selected;
        selected.assign(live_handle_t<brush_t>(&table, handle));
        EXPECT_TRUE(table.close(handle));
        EXPECT_EQ(deaths, 0);
    }
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(deaths, 1);
}

// Assigning the object a holder already has, either from itself or through a fresh handle, must be
// net zero; if the release happened first it could drop the last pin and close the brush.
TEST_F(GdiPins, AssignOverItselfKeepsBothCounts) {
    const uint32_t handle = make_brush();
    handle_allocation_t<brush_t> selected;
    selected.assign(live_handle_t<brush_t>(&table, handle));
    const int32_t pins = selected->pins;
    const uint32_t references = selected->references;
    selected.assign(selected);
    selected.assign(live_handle_t<brush_t>(&table, handle));
    EXPECT_EQ(selected->pins, pins);
    EXPECT_EQ(selected->references, references);
    EXPECT_EQ(closes, 0);
}

TEST_F(GdiPins, PermanentObjectsNeverClose) {
    const uint32_t handle = make_brush();
    brush_t* brush = table.find<brush_t>(handle);
    // pins_closing is a sentinel value. None of assign, unpin or close changes it, so the object
    // is neither closed nor destroyed and stays in the table.
    brush->pins = windows::pins_closing;
    {
        handle_allocation_t<brush_t> selected;
        selected.assign(live_handle_t<brush_t>(&table, handle));
        EXPECT_EQ(brush->pins, windows::pins_closing);
        brush->unpin();
        windows::unpin(live_handle_t<brush_t>(&table, handle));
    }
    EXPECT_TRUE(table.close(handle));
    EXPECT_EQ(brush->pins, windows::pins_closing);
    EXPECT_EQ(closes, 0);
    EXPECT_EQ(deaths, 0);
    EXPECT_EQ(table.lookup(handle), brush);
}

// take_over moves the creation pin and reference into the holder instead of adding new ones. The
// counts stay at 1 and 1, and the moved-from handle is left empty.
TEST_F(GdiPins, TakeOverMakesTheCreationPinTheHolders) {
    live_handle_t<windows::gdirgn_t> region = windows::create_empty_region(table);
    ASSERT_TRUE(region);
    EXPECT_EQ(region->pins, 1);
    EXPECT_EQ(region->references, 1u);
    const uint32_t handle = region.handle;
    {
        handle_allocation_t<windows::gdirgn_t> clip;
        windows::take_over(clip, std::move(region));
        EXPECT_FALSE(region);
        EXPECT_EQ(clip->pins, 1);
        EXPECT_EQ(clip->references, 1u);
    }
    // The holder owned the only pin and reference, so leaving the scope frees the region.
    EXPECT_EQ(table.lookup(handle), nullptr);
}

// With its pin removed the region stays alive only through the live handle's reference; resetting
// that handle frees it.
TEST_F(GdiPins, UnpinnedRegionLivesAsLongAsItsReferences) {
    live_handle_t<windows::gdirgn_t> region = windows::create_empty_region(table);
    const uint32_t handle = region.handle;
    windows::unpin(region);
    EXPECT_EQ(region->pins, 0);
    EXPECT_EQ(table.lookup(handle), region.get());
    region.reset();
    EXPECT_EQ(table.lookup(handle), nullptr);
}

TEST_F(GdiPins, TypedLookupsAndCreatePen) {
    live_handle_t<windows::pen_t> pen;
    // create_pen fills the live handle as well as returning the handle number. Pin 1 and reference
    // 1 match a freshly created object, and one width value sets both axes.
    const uint32_t handle = windows::create_pen(&table, pen, 0, 0x00FF00, 3);
    ASSERT_NE(handle, 0u);
    EXPECT_EQ(pen.handle, handle);
    EXPECT_EQ(pen->pins, 1);
    EXPECT_EQ(pen->references, 1u);
    EXPECT_EQ(pen->width_x, 3);
    EXPECT_EQ(pen->width_y, 3);
    // A pen is no brush: the handle stays, the object does not.
    live_handle_t<brush_t> wrong(&table, handle);
    EXPECT_FALSE(wrong);
    EXPECT_EQ(wrong.handle, handle);
    live_handle_t<windows::gdiobj_t> any(&table, handle);
    EXPECT_TRUE(any);
}

TEST(GdiObjects, ReleaseModifiedBitmap) {
    handle_table_t table;
    const uint32_t handle = table.allocate(bitmap_t::create(&table, 4, 4, 8, guest_block_t(), true));
    ASSERT_NE(handle, 0u);
    live_handle_t<bitmap_t> bitmap(&table, handle);
    bitmap->modified = 0;
    bitmap_t* object = bitmap.get();
    // Releasing empties the handle, sets modified to 1 and drops the reference. The creation pin
    // keeps the object in the table, so reading it through object afterwards is valid.
    windows::release_modified_bitmap(bitmap);
    EXPECT_FALSE(bitmap);
    EXPECT_EQ(object->modified, 1);
    EXPECT_EQ(object->references, 0u);
}

// --- Row sizes ---------------------------------------------------------------------------

struct stride_case_t {
    uint32_t width, bpp, stride;
};

// The expected values are the row size in bytes rounded up to whole 32-bit words, with odd depths
// counted as the next depth among 1, 2, 4, 8, 16, 24 and 32, and depths over 32 counted as 32. For
// example, 5 pixels at 12 bpp are counted as 16 bpp: 80 bits round up to 96, giving 12 bytes.
// Likewise 100 pixels at 4 bpp are 400 bits, rounded up to 416, giving 52 bytes.
TEST(DibStride, Table) {
    const stride_case_t cases[] = {
        {1, 1, 4},
        {3, 24, 12},
        {5, 12, 12},
        {0, 8, 0},
        {32, 1, 4},
        {33, 1, 8},
        {8, 3, 4},
        {7, 17, 24},
        {1, 40, 4},
        {1, 0, 0},
        {16, 2, 4},
        {17, 2, 8},
        {4, 8, 4},
        {5, 8, 8},
        {3, 16, 8},
        {1, 32, 4},
        {2, 5, 4},
        {100, 4, 52},
        // The 32-bit form wraps as the guest's arithmetic would.
        {0x08000001, 32, 4},
    };
    for (const stride_case_t& c : cases)
        EXPECT_EQ(windows::dib_stride(c.width, c.bpp), c.stride) << c.width << " x " << c.bpp;
    EXPECT_EQ(windows::dib_stride_wide(0x08000001, 32), 0x20000004u);
}

struct size_case_t {
    int32_t width, height;
    uint32_t bpp;
    bool acceptable;
};

// The rules the table pins down: the depth must be one of 1, 2, 4, 8, 16, 24 or 32; a negative
// width is refused; only the height's magnitude counts; and the image may be at most 2^31 bytes.
// For example, 0x4000000 pixels × 4 bytes × 8 rows is exactly 0x80000000 bytes, while 9 rows is
// over the limit.
TEST(DibSize, RefusedSizes) {
    const size_case_t cases[] = {
        {1, 1, 1, true},
        {1, 1, 2, true},
        {1, 1, 4, true},
        {1, 1, 8, true},
        {1, 1, 16, true},
        {1, 1, 24, true},
        {1, 1, 32, true},
        {1, 1, 0, false},
        {1, 1, 3, false},
        {1, 1, 12, false},
        {1, 1, 33, false},
        {1, 1, 64, false},
        {1, 1, 0xFFFF, false},
        {-1, 1, 8, false},
        {INT32_MIN, 1, 8, false},
        {0, 0, 8, true},
        {0, INT32_MIN, 8, true},
        // Exactly 2^31 bytes is the largest image.
        {0x4000000, 8, 32, true},
        {0x4000000, -8, 32, true},
        {0x4000000, 9, 32, false},
        {0x4000000, -9, 32, false},
        {1, INT32_MIN, 32, false},
        {1, INT32_MAX, 32, false},
        // Stride 20000004h: the 32-bit stride of 4 would make a 20-byte block.
        {0x08000001, 5, 32, false},
        {0x08000001, 1, 32, true},
        // A row too long for a 32-bit stride, even without rows.
        {0x7FFFFFFF, 0, 32, false},
    };
    for (const size_case_t& c : cases)
        EXPECT_EQ(windows::dib_size_acceptable(c.width, c.height, c.bpp), c.acceptable)
            << c.width << " x " << c.height << " x " << c.bpp;
}

// Refused sizes and depths must not take the block. The same moved-from block is passed to five
// failing calls and still holds its 16 bytes at the end.
TEST(BitmapConstructors, RefusalsLeaveTheBlock) {
    handle_table_t table;
    guest_block_t block;
    block.resize(16);
    EXPECT_EQ(bitmap_t::create(&table, 0x08000001, 5, 32, std::move(block), true), nullptr);
    EXPECT_EQ(bitmap_t::create(&table, 4, 4, 33, std::move(block), true), nullptr);
    EXPECT_EQ(bitmap_t::create(&table, -4, 4, 8, std::move(block), true), nullptr);
    bitmap_info_header_t header;
    header.biWidth = 4;
    header.biHeight = 4;
    header.biBitCount = 7;
    EXPECT_EQ(bitmap_t::adopt(&table, header, {}, std::move(block)), nullptr);
    header.biBitCount = 32;
    header.biHeight = INT32_MIN;
    // A 4-pixel row at 32 bpp is 16 bytes, and 16 × 2^31 rows is over the 2^31-byte limit.
    EXPECT_EQ(bitmap_t::adopt(&table, header, {}, std::move(block)), nullptr);
    EXPECT_EQ(block.size, 16u);
}

TEST(BitmapConstructors, HeaderAndColourTables) {
    handle_table_t table;
    // The last argument chooses orientation: true gives a positive height (bottom-up), false a
    // negative one. Three 1-bit pixels round up to a 4-byte row, so 2 rows make the 8-byte image
    // and block.
    std::unique_ptr<bitmap_t> mono = bitmap_t::create(&table, 3, 2, 1, guest_block_t(), true);
    ASSERT_TRUE(mono);
    EXPECT_EQ(mono->colour_table(), (std::vector<uint32_t>{0xFF000000, 0xFFFFFFFF}));
    EXPECT_EQ(mono->colour_count, 2u);
    EXPECT_EQ(mono->header.biSize, 40u);
    EXPECT_EQ(mono->header.biHeight, 2);
    EXPECT_EQ(mono->header.biPlanes, 1);
    EXPECT_EQ(mono->header.biSizeImage, 8u);
    EXPECT_EQ(mono->header.biXPelsPerMeter, 3744);
    EXPECT_EQ(mono->header.biYPelsPerMeter, 3744);
    EXPECT_EQ(mono->stride, 4u);
    EXPECT_EQ(mono->pixels.size, 8u);
    EXPECT_EQ(mono->modified, 1);
    EXPECT_EQ(mono->pins, 1);

    // An 8-bit table has 256 entries: black first, white last, and the rest zero.
    std::unique_ptr<bitmap_t> paletted = bitmap_t::create(&table, 5, 3, 8, guest_block_t(), false);
    ASSERT_TRUE(paletted);
    EXPECT_EQ(paletted->header.biHeight, -3);
    EXPECT_EQ(paletted->rows(), 3u);
    ASSERT_EQ(paletted->colour_table().size(), 256u);
    EXPECT_EQ(paletted->colour_table()[0], 0xFF000000u);
    EXPECT_EQ(paletted->colour_table()[255], 0xFFFFFFFFu);
    for (size_t i = 1; i < 255; ++i)
        ASSERT_EQ(paletted->colour_table()[i], 0u) << i;
    // Row 0 is the first row in memory for top-down bitmaps, the last for bottom-up.
    EXPECT_EQ(paletted->row(0), paletted->pixels.host);
    // The 5-byte rows round up to a stride of 8, so row 2 starts 16 bytes in. Row 3 is past the 3
    // rows and gives null.
    EXPECT_EQ(paletted->row(2), paletted->pixels.host + 16);
    EXPECT_EQ(paletted->row(3), nullptr);
    // The mono bitmap is bottom-up with 2 rows, so row 0 is the second row in memory, at one
    // 4-byte stride.
    EXPECT_EQ(mono->row(0), mono->pixels.host + 4);

    // Depths over 8 bits carry no colour table, and their colour count is 0.
    std::unique_ptr<bitmap_t> deep = bitmap_t::create(&table, 2, 2, 24, guest_block_t(), true);
    ASSERT_TRUE(deep);
    EXPECT_TRUE(deep->colour_table().empty());
    EXPECT_EQ(deep->colour_count, 0u);
    qel::string_t text;
    // The handle number is written in hex with an h suffix, followed by width × height × depth.
    paletted->describe(text, 0xC10);
    EXPECT_EQ(text, "C10h[Bitmap:5x3x8]");
}

struct adopt_case_t {
    uint16_t bpp;
    std::vector<uint32_t> given;
    std::vector<uint32_t> table;
    uint32_t count;
};

// For 8 bits or fewer the table always has 2^bpp entries: a shorter given table is zero-padded and
// its length becomes the count, while a longer one is cut and the count capped. At 16 and 32 bpp
// any given table is dropped.
TEST(BitmapConstructors, AdoptedColourTablesAreCutOrPadded) {
    const adopt_case_t cases[] = {
        {4, {1, 2, 3}, {1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 3},
        {1, {5, 6, 7, 8, 9}, {5, 6}, 2},
        {2, {}, {0, 0, 0, 0}, 0},
        {2, {1, 2, 3, 4}, {1, 2, 3, 4}, 4},
        {16, {1, 2, 3}, {}, 0},
        {32, {}, {}, 0},
    };
    handle_table_t table;
    for (const adopt_case_t& c : cases) {
        bitmap_info_header_t header;
        header.biWidth = 2;
        header.biHeight = -2;
        header.biBitCount = c.bpp;
        std::unique_ptr<bitmap_t> bitmap = bitmap_t::adopt(&table, header, c.given, guest_block_t());
        ASSERT_TRUE(bitmap);
        EXPECT_EQ(bitmap->colour_table(), c.table) << c.bpp;
        EXPECT_EQ(bitmap->colour_count, c.count) << c.bpp;
    }
}

// For 3 pixels at 24 bpp, 9 bytes round up to a stride of 12, and 4 rows need 48 bytes. The
// 10-byte block is grown to 48 with its first byte kept, and the moved-from block is emptied. A
// larger block is kept at its size rather than shrunk.
TEST(BitmapConstructors, AdoptGrowsASmallBlockOnly) {
    handle_table_t table;
    bitmap_info_header_t header;
    header.biWidth = 3;
    header.biHeight = 4;
    header.biBitCount = 24;
    guest_block_t small;
    small.resize(10);
    small.host[0] = 0x5A;
    std::unique_ptr<bitmap_t> grown = bitmap_t::adopt(&table, header, {}, std::move(small));
    ASSERT_TRUE(grown);
    EXPECT_EQ(grown->stride, 12u);
    EXPECT_EQ(grown->pixels.size, 48u);
    EXPECT_EQ(grown->pixels.host[0], 0x5A);
    EXPECT_EQ(small.size, 0u);
    guest_block_t large;
    large.resize(100);
    std::unique_ptr<bitmap_t> kept = bitmap_t::adopt(&table, header, {}, std::move(large));
    EXPECT_EQ(kept->pixels.size, 100u);
}

// --- Nearest colour ----------------------------------------------------------------------

TEST(NearestColour, BitmapForm) {
    // The 1-bit table is black then white, so a near-white colour matches index 1 and a dark grey
    // index 0. An empty handle gives 0.
    handle_table_t table;
    const uint32_t handle = table.allocate(bitmap_t::create(&table, 1, 1, 1, guest_block_t(), true));
    live_handle_t<bitmap_t> bitmap(&table, handle);
    EXPECT_EQ(windows::nearest_colour_index(bitmap, 0xFFF0F0F0), 1u);
    EXPECT_EQ(windows::nearest_colour_index(bitmap, 0xFF202020), 0u);
    EXPECT_EQ(windows::nearest_colour_index(live_handle_t<bitmap_t>(), 0xFFFFFFFF), 0u);
}

// --- Selectors ---------------------------------------------------------------------------

class BitmapSelectors : public windows_memory_test::process_test {
protected:
    // Descriptor tables are built only if the base setup ran; a skipped or failed base leaves no
    // process to build them for.
    void SetUp() override {
        process_test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        process->build_descriptor_tables();
        ASSERT_NE(process->descriptor_host, nullptr);
    }

    // Decodes a standard x86 segment descriptor. The 32-bit base is split across bits 16–31 of low
    // and bits 0–7 and 24–31 of high. The 20-bit limit is bits 0–15 of low plus bits 16–19 of
    // high, and bit 15 of high is the present flag.
    struct descriptor_t {
        uint32_t low, high;
        uint32_t base() const { return (low >> 16) | ((high & 0xFF) << 16) | (high & 0xFF000000); }
        uint32_t limit() const { return (low & 0xFFFF) | (high & 0xF0000); }
        bool present() const { return high & 0x8000; }
    };
    // The entry index is the selector shifted right by 3 (dropping the table and privilege bits),
    // and i steps to later entries of a run. Each entry is 8 bytes, read with memcpy as two words.
    descriptor_t descriptor(uint16_t selector, uint32_t i = 0) {
        const uint8_t* d = process->descriptor_host + windows::descriptor_ldt + ((selector >> 3) + i) * 8;
        descriptor_t result;
        std::memcpy(&result.low, d, 4);
        std::memcpy(&result.high, d + 4, 4);
        return result;
    }

    // The block lives in the current process's guest memory, which is what lets pixel_selector
    // allocate LDT entries. All bitmaps from make are 8 bpp and bottom-up.
    std::unique_ptr<bitmap_t> make(int32_t width, int32_t height) {
        return bitmap_t::create(&handles(), width, height, 8,
                                guest_block_t(machine.get(), machine->current_process), true);
    }
};

// Each case takes one selector per 64 KB, rounded up, with at least one. For example, 256 × 513
// bytes is 131328 bytes, just over two 64 KB spans, so it needs 3. A 65537-pixel row pads to 65540
// bytes, which needs 2.
TEST_P(BitmapSelectors, OnePer64KilobytesAndAtLeastOne) {
    struct case_t {
        int32_t width, height;
        uint16_t count;
    };
    const case_t cases[] = {{256, 256, 1}, {65537, 1, 2}, {0, 0, 1}, {4, 1, 1}, {256, 512, 2}, {256, 513, 3}};
    for (const case_t& c : cases) {
        std::unique_ptr<bitmap_t> bitmap = make(c.width, c.height);
        ASSERT_TRUE(bitmap);
        const uint16_t selector = bitmap->pixel_selector();
        EXPECT_NE(selector, 0) << c.width << " x " << c.height;
        // The low three bits set means an LDT selector with privilege level 3.
        EXPECT_EQ(selector & 7, 7);
        EXPECT_EQ(bitmap->selector_count, c.count) << c.width << " x " << c.height;
        // An empty block has no address to compare the base with.
        if (bitmap->pixels.size) {
            EXPECT_EQ(descriptor(selector).base(), bitmap->pixels.address);
            EXPECT_TRUE(descriptor(selector).present());
        }
    }
}

TEST_P(BitmapSelectors, GrowthTakesANewRunAndClearsTheOld) {
    std::unique_ptr<bitmap_t> bitmap = make(256, 256);
    const uint16_t first = bitmap->pixel_selector();
    // 256 × 256 bytes is exactly 64 KB, so the limit is 0xFFFF.
    EXPECT_EQ(descriptor(first).limit(), 0xFFFFu);
    // The same size again rewrites the run in place.
    EXPECT_EQ(bitmap->pixel_selector(), first);

    // Growing to two 64 KB spans needs a longer run, so a new run is taken and both words of the
    // old entry are zeroed. Each entry in the new run starts 0x10000 bytes after the one before.
    bitmap->header.biHeight = 512;
    bitmap->pixels.resize(256 * 512, true);
    const uint16_t second = bitmap->pixel_selector();
    EXPECT_NE(second, first);
    EXPECT_EQ(bitmap->selector_count, 2);
    EXPECT_EQ(descriptor(first).low, 0u);
    EXPECT_EQ(descriptor(first).high, 0u);
    EXPECT_EQ(descriptor(second, 0).base(), bitmap->pixels.address);
    EXPECT_EQ(descriptor(second, 1).base(), bitmap->pixels.address + 0x10000);

    // Shrinking keeps the run and rewrites it for the new address and size.
    bitmap->header.biHeight = 16;
    bitmap->pixels.resize(256 * 16, true);
    EXPECT_EQ(bitmap->pixel_selector(), second);
    EXPECT_EQ(descriptor(second, 0).base(), bitmap->pixels.address);
    EXPECT_EQ(descriptor(second, 0).limit(), 256u * 16 - 1);
    EXPECT_FALSE(descriptor(second, 1).present());

    // The destructor gives the run back.
    bitmap.reset();
    EXPECT_EQ(descriptor(second, 0).high, 0u);
    EXPECT_EQ(descriptor(second, 1).high, 0u);
}

TEST_P(BitmapSelectors, NoProcessNoSelector) {
    handle_table_t table;
    // A block with no process behind it gets selector 0.
    std::unique_ptr<bitmap_t> bitmap = bitmap_t::create(&table, 4, 4, 8, guest_block_t(), true);
    EXPECT_EQ(bitmap->pixel_selector(), 0);
}

// Each selector test runs once for each of the two memory models, named by model_name.
INSTANTIATE_TEST_SUITE_P(Models, BitmapSelectors, ::testing::Bool(), windows_memory_test::model_name);

} // namespace
