// The built-in system module SYSTEM16.DLL and the system cursors: the image
// layout and resource index, the icon resources parsed as the published icon
// formats, the image selector by bitness, and the fourteen cursors with their
// active points.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "thread_rig.h"
#include "windows/core/module.h"
#include "windows/core/resources.h"
#include "windows/core/system16.h"
#include "windows/gdi/gdi_objects.h"
#include "windows/gdi/icon.h"
#include "windows/user/user_state.h"
#include "windows/win16/win16_state.h"

namespace {

using thread_test::kernel_rig_t;
using windows::live_handle_t;
using windows::module_t;

// The image as laid out by hand: every entry is 8 bytes before its data, the
// first at 8, and each next one right after the previous data.
struct layout_row_t {
    // Offset from the image base of the resource's 8-byte entry, whose first dword is the data
    // offset and whose second is the size.
    uint32_t entry;
    // Offset of the resource's bytes. Every row has this equal to entry + 8.
    uint32_t data;
    // Byte count of the resource data. The next row's entry starts right here after the data, so
    // 16 + 34 gives the next entry at 50.
    uint32_t size;
    // Resource type number: 14 for an icon group directory and 3 for an icon image, the standard
    // numeric types.
    uint16_t type;
    uint16_t id;
};
// Rows in image order. Each entry is the previous data plus size, for example 58 + 744 = 802. The
// last data ends at 4470 + 296 = 4766, the whole image size.
constexpr std::array<layout_row_t, 14> layout = {{
    {8, 16, 34, 14, 101},
    {50, 58, 744, 3, 7},
    {802, 810, 304, 3, 8},
    {1114, 1122, 34, 14, 102},
    {1156, 1164, 744, 3, 9},
    {1908, 1916, 304, 3, 10},
    {2220, 2228, 34, 14, 103},
    {2262, 2270, 744, 3, 11},
    {3014, 3022, 304, 3, 12},
    {3326, 3334, 34, 14, 104},
    {3368, 3376, 744, 3, 13},
    {4120, 4128, 304, 3, 14},
    {4432, 4440, 22, 14, 200},
    {4462, 4470, 296, 3, 100},
}};

// The 16-colour palette of the VGA display driver (0xRRGGBB).
constexpr std::array<uint32_t, 16> vga_palette = {
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
    0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
};

// Builds the index key of a numeric type and id as backslash, '#', number, backslash, '#', number,
// for example type 14 and id 103. It widens the ASCII text byte by byte.
qel::wstring_t key_of(uint16_t type, uint16_t id) {
    const std::string text = "\\#" + std::to_string(type) + "\\#" + std::to_string(id);
    return qel::wstring_t(text.begin(), text.end());
}

// Fixture over the kernel rig's desktop process with SYSTEM16.DLL built into it. Helpers read the
// image by offset from its base.
class System16 : public kernel_rig_t {
protected:
    // Base address of SYSTEM16.DLL in the process. It stays zero if no module of that name is
    // found, which fails SetUp.
    uint32_t module_handle = 0;

    // The module is built after the rig's process exists. It is then located by scanning the
    // modules map, which is keyed by base, so no particular base is assumed.
    void SetUp() override {
        kernel_rig_t::SetUp();
        windows::build_system16_module(*process);
        for (auto& [base, module] : process->modules)
            if (module && module->name == "SYSTEM16.DLL") module_handle = base;
        // A fatal failure here keeps gtest from running the test body.
        ASSERT_NE(module_handle, 0u);
    }
    // at() throws if the handle is not a key of the modules map.
    module_t& module() { return *process->modules.at(module_handle); }
    // Reads through the current CPU's linear addressing, which works because a 32-bit process maps
    // the image linearly with selector 0.
    uint32_t read32(uint32_t offset) { return cpu().read_linear32(module_handle + offset); }
    uint16_t read16(uint32_t offset) { return cpu().read_linear16(module_handle + offset); }
    uint8_t read8(uint32_t offset) { return cpu().read_linear8(module_handle + offset); }
    // Linear search of the layout. A type and id pair that is not listed throws, so gtest reports
    // the test as failed on the exception.
    const layout_row_t& row_of(uint16_t type, uint16_t id) {
        for (const layout_row_t& row : layout)
            if (row.type == type && row.id == id) return row;
        throw std::runtime_error("no such resource");
    }
};

TEST_F(System16, ModuleIsRegisteredUnderItsBase) {
    EXPECT_EQ(module().base(), module_handle);
    EXPECT_EQ(module().image_size(), 4766u);
    // The instance table is keyed by bits 12 to 27 of the base. A base of 0x00400000, for example,
    // gives key 0x0400.
    EXPECT_EQ(process->win16_state->instances.at((module_handle >> 12) & 0xFFFF), module_handle);
    // A 32-bit process addresses the image linearly.
    EXPECT_EQ(module().selector, 0u);
    // The resources directory covers the whole image from offset 0, matching the layout's end at
    // 4766.
    ASSERT_TRUE(module().has_directory(windows::directory_index::resources));
    EXPECT_EQ(module().directories[windows::directory_index::resources].offset, 0u);
    EXPECT_EQ(module().directories[windows::directory_index::resources].size, 4766u);
}

TEST_F(System16, EntriesIndexAndLanguagesFollowTheLayout) {
    // One index entry per layout row.
    ASSERT_EQ(module().resources.size(), 14u);
    // Every entry is tagged 0x409.
    for (const auto& [key, entry] : module().resources)
        EXPECT_EQ(entry.language, 0x409u);
    for (const layout_row_t& row : layout) {
        SCOPED_TRACE(row.entry);
        // The entry's two dwords are read straight from guest memory and must agree with the
        // table.
        EXPECT_EQ(read32(row.entry), row.data);
        EXPECT_EQ(read32(row.entry + 4), row.size);
        // The equal_range check requires exactly one index entry per key, with no duplicates
        // across languages, and that entry must point at this row's entry offset.
        auto [first, last] = module().resources.equal_range(key_of(row.type, row.id));
        ASSERT_NE(first, last);
        EXPECT_EQ(first->second.entry_offset, row.entry);
        EXPECT_EQ(std::next(first), last);
    }
    EXPECT_EQ(layout.back().data + layout.back().size, 4766u);
}

TEST_F(System16, FindResourceReachesTheStopGroup) {
    // Type 14, name 103, language 0 (no preference) selects the stop group. 103 is the third group
    // in the layout.
    live_handle_t<windows::resource_t> found = windows::FindResourceA(*process, module_handle, 14, 103, 0);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->data_entry, 2220u);
    // resource_address turns the entry offset into an absolute guest address plus size, here base
    // + 2228 and 34 bytes.
    const module_t::resource_data_t data = module().resource_address(found->data_entry);
    EXPECT_EQ(data.address, module_handle + 2228);
    EXPECT_EQ(data.size, 34u);
    // The US English entry is found by its language too; another is not.
    EXPECT_TRUE(windows::find_resource(*process, module_handle, u"#14", u"#103", 0x409));
    EXPECT_FALSE(windows::find_resource(*process, module_handle, u"#14", u"#103", 0x407));
    // Id 105 is not in the layout, so the lookup fails even with no language preference.
    EXPECT_FALSE(windows::find_resource(*process, module_handle, u"#14", u"#105", 0));
}

// Every group's directory names images of the module whose sizes and depths
// match the images themselves.
TEST_F(System16, GroupDirectoriesDescribeTheirImages) {
    struct group_t {
        uint16_t id;
        std::vector<uint16_t> images;
    };
    // Group id paired with the icon image ids its directory lists, in directory order. Group 200
    // has one 16-pixel image; the others have a 4-bit and a 1-bit 32-pixel image.
    const group_t groups[] = {{101, {7, 8}}, {102, {9, 10}}, {103, {11, 12}}, {104, {13, 14}}, {200, {100}}};
    for (const group_t& group : groups) {
        SCOPED_TRACE(group.id);
        const uint32_t at = row_of(14, group.id).data;
        // Icon directory header: reserved 0, type 1 for icons, then the image count.
        EXPECT_EQ(read16(at), 0u);
        EXPECT_EQ(read16(at + 2), 1u);
        ASSERT_EQ(read16(at + 4), group.images.size());
        // The single-image directory carries two bytes of zeros after its 20.
        const uint32_t directory_size = 6 + 14 * uint32_t(group.images.size());
        EXPECT_EQ(row_of(14, group.id).size, directory_size == 20 ? 22u : directory_size);
        if (directory_size == 20) EXPECT_EQ(read16(at + 20), 0u);
        for (size_t i = 0; i < group.images.size(); ++i) {
            // Directory entry i starts after the 6-byte header.
            const uint32_t entry = at + 6 + 14 * uint32_t(i);
            const layout_row_t& image = row_of(3, group.images[i]);
            // Group 200's image is 16 pixels square; all others are 32.
            const uint32_t size = group.id == 200 ? 16 : 32;
            // The depth is taken from the image's own header (bit count at offset 14), so the
            // directory is checked against the image rather than against the table.
            const uint16_t bits = read16(image.data + 14);
            EXPECT_EQ(read8(entry), size);
            EXPECT_EQ(read8(entry + 1), size);
            // Colour count byte: 16 for 4 bits per pixel and 2 for 1 bit.
            EXPECT_EQ(read8(entry + 2), bits == 4 ? 16u : 2u);
            EXPECT_EQ(read8(entry + 3), 0u);
            EXPECT_EQ(read16(entry + 4), 1u);
            EXPECT_EQ(read16(entry + 6), bits);
            // Byte count must equal the image resource's size from the layout.
            EXPECT_EQ(read32(entry + 8), image.size);
            EXPECT_EQ(read16(entry + 12), group.images[i]);
        }
    }
}

// Each icon image is a DIB: 40-byte header, height doubled, one plane, no
// compression, a full colour table, XOR rows and AND rows padded to 32 bits.
TEST_F(System16, IconImagesAreWellFormed) {
    struct image_t {
        uint16_t id;
        uint32_t size;
        uint16_t bits;
    };
    // Image id, pixel width and bits per pixel of each icon image in the module.
    const image_t images[] = {{7, 32, 4},  {8, 32, 1},  {9, 32, 4},  {10, 32, 1}, {11, 32, 4},
                              {12, 32, 1}, {13, 32, 4}, {14, 32, 1}, {100, 16, 4}};
    for (const image_t& image : images) {
        SCOPED_TRACE(image.id);
        const layout_row_t& row = row_of(3, image.id);
        const uint32_t at = row.data;
        // Full table size: 4 bits give 16 entries, 1 bit gives 2.
        const uint32_t colours = 1u << image.bits;
        // Rows padded to whole dwords. For 32 pixels at 4 bits: (128 + 31) / 32 * 4 = 16 bytes; at
        // 1 bit, 4 bytes; for 16 pixels at 4 bits, 8 bytes.
        const uint32_t xor_stride = (image.size * image.bits + 31) / 32 * 4;
        // One bit per pixel padded to a dword: 4 bytes for both 16 and 32 pixels.
        const uint32_t and_stride = (image.size + 31) / 32 * 4;
        EXPECT_EQ(read32(at), 40u);
        EXPECT_EQ(read32(at + 4), image.size);
        // The stored height counts the XOR and AND masks together.
        EXPECT_EQ(read32(at + 8), image.size * 2);
        EXPECT_EQ(read16(at + 12), 1u);
        EXPECT_EQ(read16(at + 14), image.bits);
        EXPECT_EQ(read32(at + 16), 0u);
        // The used-colours field is 0 (meaning a full table) or the full count.
        const uint32_t used = read32(at + 32);
        EXPECT_TRUE(used == 0 || used == colours);
        // For example, 32 pixels at 4 bits give 40 + 64 + (16 + 4) * 32 = 744, and 16 pixels at 4
        // bits give 40 + 64 + (8 + 4) * 16 = 296, matching the layout.
        EXPECT_EQ(row.size, 40 + 4 * colours + (xor_stride + and_stride) * image.size);
        for (uint32_t i = 0; i < colours; ++i) {
            // 4-bit images carry the VGA palette; 1-bit images carry black at index 0 and white at
            // index 1.
            const uint32_t expected = image.bits == 4 ? vga_palette[i] : (i ? 0xFFFFFF : 0);
            EXPECT_EQ(read32(at + 40 + 4 * i), expected) << "colour " << i;
        }
        // The corners are transparent and the middle is drawn: AND rows are
        // bottom-up after the XOR rows.
        const uint32_t and_rows = at + 40 + 4 * colours + xor_stride * image.size;
        // Row y is stored at (size - 1 - y) because rows run bottom-up. Pixel x is bit 7 - x % 8
        // of byte x / 8, so (0, 0) is the top bit of the last row's first byte.
        const auto and_bit = [&](uint32_t x, uint32_t y) {
            return (read8(and_rows + (image.size - 1 - y) * and_stride + x / 8) >> (7 - x % 8)) & 1;
        };
        EXPECT_EQ(and_bit(0, 0), 1u);
        EXPECT_EQ(and_bit(image.size - 1, image.size - 1), 1u);
        EXPECT_EQ(and_bit(image.size / 2, image.size / 2), 0u);
    }
}

// The stop icon's 16-colour image: red around a white cross.
TEST_F(System16, StopIconIsAWhiteCrossOnRed) {
    // Image 11 is the stop group's 4-bit image. Its pixels follow the 40-byte header and 16
    // four-byte colours.
    const uint32_t at = row_of(3, 11).data + 40 + 64;
    // Two pixels per byte with the even x in the high nibble, 16 bytes per row, rows bottom-up.
    const auto index = [&](uint32_t x, uint32_t y) {
        const uint8_t pair = read8(at + (31 - y) * 16 + x / 2);
        return x % 2 ? pair & 15 : pair >> 4;
    };
    EXPECT_EQ(vga_palette[index(15, 15)], 0xFFFFFFu);
    EXPECT_EQ(vga_palette[index(15, 5)], 0xFF0000u);
    EXPECT_EQ(vga_palette[index(5, 15)], 0xFF0000u);
}

// --- The cursors ---------------------------------------------------------------------

constexpr std::array<uint32_t, 14> cursor_ids = {32512, 32513, 32514, 32515, 32516, 32642, 32643,
                                                 32644, 32645, 32646, 32648, 32649, 32650, 32651};

// Cursors are created from the module built in SetUp.
TEST_F(System16, CursorsAreMonochromeWithTheirActivePointAt10_10) {
    windows::create_system_cursors(*process);
    EXPECT_EQ(process->system_module, module_handle);
    // One map entry per id in cursor_ids.
    ASSERT_EQ(process->user_state->cursors.size(), 14u);
    for (uint32_t id : cursor_ids) {
        SCOPED_TRACE(id);
        ASSERT_TRUE(process->user_state->cursors.count(id));
        const live_handle_t<windows::icon_t>& cursor = process->user_state->cursors.at(id);
        ASSERT_TRUE(cursor);
        // The handle table resolves the cursor's handle back to the same object.
        EXPECT_EQ(handles().lookup(cursor.handle), cursor.get());
        EXPECT_EQ(cursor->type, 0x1Au);
        EXPECT_EQ(cursor->hotspot.x, 10);
        EXPECT_EQ(cursor->hotspot.y, 10);
        EXPECT_EQ(cursor->flag, 1u);
        EXPECT_EQ(cursor->is_blank, 0u);
        // Only the map holds it.
        EXPECT_EQ(cursor->pins, 0);
        EXPECT_EQ(cursor->references, 1u);
        EXPECT_FALSE(cursor->colour_bitmap);
        ASSERT_TRUE(cursor->mask_bitmap);
        const windows::bitmap_t& mask = *cursor->mask_bitmap;
        // A 32-wide mask of 64 rows: AND rows 0 to 31 over XOR rows 32 to 63.
        EXPECT_EQ(mask.width(), 32u);
        EXPECT_EQ(mask.rows(), 64u);
        EXPECT_EQ(mask.bits_per_pixel(), 1u);
        // Top-down, so row(10) is y = 10.
        EXPECT_FALSE(mask.bottom_up());
        EXPECT_NE(mask.pixels.address, 0u);
        // The active point is part of the picture: the pixel there is drawn
        // (AND 0) or inverts the screen (XOR 1).
        const bool and_bit = (mask.row(10)[1] >> 5) & 1;
        const bool xor_bit = (mask.row(32 + 10)[1] >> 5) & 1;
        // The active point must not be transparent and unchanged, that is AND 1 with XOR 0.
        EXPECT_TRUE(!and_bit || xor_bit);
        // Transparent far from every picture.
        EXPECT_TRUE((mask.row(31)[0] >> 7) & 1);
        EXPECT_FALSE((mask.row(63)[0] >> 7) & 1);
    }
}

TEST_F(System16, CursorLivesAsLongAsItsReferences) {
    windows::create_system_cursors(*process);
    // Copying the map's handle adds a reference of its own.
    const live_handle_t<windows::icon_t> arrow = process->user_state->cursors.at(32512);
    const uint32_t cursor_handle = arrow.handle;
    const uint32_t mask_handle = arrow->mask_bitmap.handle;
    ASSERT_NE(handles().lookup(mask_handle), nullptr);
    // Making them again replaces the arrow in the map; this reference keeps
    // the old one alive, then it goes with its mask.
    windows::create_system_cursors(*process);
    EXPECT_NE(process->user_state->cursors.at(32512).handle, cursor_handle);
    EXPECT_EQ(handles().lookup(cursor_handle), arrow.base());
    // Needed because arrow is declared const. Dropping the last reference removes the cursor and,
    // with it, its mask from the handle table.
    const_cast<live_handle_t<windows::icon_t>&>(arrow).reset();
    EXPECT_EQ(handles().lookup(cursor_handle), nullptr);
    EXPECT_EQ(handles().lookup(mask_handle), nullptr);
}

// --- A 16-bit process ------------------------------------------------------------------

class System16Win16 : public thread_test::thread_rig_t {};

// A process made by hand like add_process, but with the environment's last constructor argument
// true, to see the selector the module gets.
TEST_F(System16Win16, ImageSelectorMapsTheImage) {
    // A CPU object of its own, so the image is read through this process's memory below.
    i386::i386_t* own_cpu = i386::i386_t::create(system.get(), 0x100000, false);
    auto environment = std::make_unique<windows::windows_process_t>(machine.get(), own_cpu, true);
    windows::windows_process_t* win16 = environment.get();
    const uint16_t id = machine->next_process_id++;
    const uint32_t handle = handles().allocate(std::make_unique<windows::process_t>(
        &handles(), id, 0, live_handle_t<windows::process_t>(machine->current()), std::move(environment)));
    ASSERT_NE(handle, 0u);
    // Registered in the machine's list and made current before the tables and module are built, as
    // add_process does plus the switch.
    machine->processes.emplace_back(&handles(), handle);
    machine->set_current_process(handle);
    // The test reads the module's descriptor from these tables.
    win16->build_descriptor_tables();
    ASSERT_NE(win16->descriptor_host, nullptr);

    windows::build_system16_module(*win16);
    windows::module_t* module = windows::find_module(*win16, "SYSTEM16.DLL");
    ASSERT_NE(module, nullptr);
    const uint16_t selector = module->selector;
    ASSERT_NE(selector, 0u);
    // Low three bits: table indicator 1 (LDT) and requested privilege 3.
    EXPECT_EQ(selector & 7, 7) << "an LDT selector of ring 3";
    // Descriptors are 8 bytes, indexed by the selector shifted right 3.
    const uint8_t* d = win16->descriptor_host + windows::descriptor_ldt + (selector >> 3) * 8;
    // The x86 descriptor splits the base over bytes 2, 3, 4 and 7.
    const uint32_t base = d[2] | d[3] << 8 | d[4] << 16 | uint32_t(d[7]) << 24;
    // Limit bits 0 to 15 in bytes 0 and 1, bits 16 to 19 in byte 6's low nibble.
    uint32_t limit = d[0] | d[1] << 8 | (d[6] & 15) << 16;
    // With the granularity bit the limit counts 4 KiB pages, so it is scaled and filled to the
    // last byte.
    if (d[6] & 0x80) limit = limit << 12 | 0xFFF;
    EXPECT_EQ(base, module->base());
    // Byte-granular limit of the last offset: 4766 - 1.
    EXPECT_EQ(limit, 4765u);
    EXPECT_TRUE(d[5] & 0x80) << "present";
    // Access bit 3 clear marks a data segment.
    EXPECT_FALSE(d[5] & 0x08) << "data";
    // The entry of the stop group through the process's own CPU.
    EXPECT_EQ(own_cpu->read_linear32(module->base() + 2220), 2228u);
    EXPECT_EQ(own_cpu->read_linear32(module->base() + 2224), 34u);
}

} // namespace
