// USER's resources: the icon directory choice, row sizes and the image
// reader's refusals of hostile headers; LoadImage, LoadIcon, LoadCursor,
// CreateCursor, DestroyIcon and DrawIcon on a module built here; accelerator
// resources and their matching; string blocks and LoadString; image lists.
// Expected values are worked by hand from the published formats (the
// directory entry choice, DWORD-aligned rows, counted strings) and the
// pictures written below.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "qel/exception.h"
#include "thread_rig.h"
#include "windows/core/module.h"
#include "windows/core/system16.h"
#include "windows/core/win_constants/input.h"
#include "windows/gdi/gdi_api.h"
#include "windows/gdi/gdi_objects.h"
#include "windows/gdi/icon.h"
#include "windows/user/image_list.h"
#include "windows/user/user_resource_api.h"
#include "windows/user/user_resources.h"
#include "windows/user/user_state.h"

namespace {

using thread_test::kernel_rig_t;
using windows::accel_entry_t;
using windows::image_read_t;
using windows::image_resource_t;
using windows::live_handle_t;

using bytes_t = std::vector<uint8_t>;

void put16(bytes_t& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void put32(bytes_t& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// --- Directory choice ---

struct entry_t {
    uint16_t planes, bits, id;
};

bytes_t directory(uint16_t type, const std::vector<entry_t>& entries, int count = -1) {
    bytes_t out;
    put16(out, 0);
    put16(out, type);
    put16(out, count < 0 ? uint16_t(entries.size()) : uint16_t(count));
    for (const entry_t& e : entries) {
        // Width, height, colours, reserved: never looked at.
        put32(out, 0x00101010);
        put16(out, e.planes);
        put16(out, e.bits);
        put32(out, 744);
        put16(out, e.id);
    }
    return out;
}

TEST(UserResourceDirectory, ChoosesTheDeepestOrTheMonochromeEntry) {
    struct case_t {
        const char* name;
        bytes_t data;
        bool icon;
        uint32_t flags;
        uint16_t expected;
    };
    const std::vector<entry_t> mixed = {{1, 1, 11}, {1, 4, 12}, {1, 4, 13}};
    const case_t cases[] = {
        {"first of the 4-bit entries", directory(1, mixed), true, 0, 12},
        {"LR_MONOCHROME takes the 1-bit entry", directory(1, mixed), true, windows::lr_monochrome, 11},
        {"deepest wins", directory(1, {{1, 4, 2}, {1, 8, 5}, {1, 8, 6}, {1, 1, 7}}), true, 0, 5},
        {"planes count: 4 x 1 equals 1 x 4, first wins", directory(1, {{4, 1, 3}, {1, 4, 4}}), true, 0, 3},
        {"planes x bits 4 is not monochrome", directory(1, {{4, 1, 3}}), true, windows::lr_monochrome, 0},
        {"65535 x 65535 wraps negative", directory(1, {{0xFFFF, 0xFFFF, 7}, {1, 4, 8}}), true, 0, 8},
        {"depth 0 is never chosen", directory(1, {{0, 8, 9}, {1, 0, 10}}), true, 0, 0},
        {"no entries", directory(1, {}), true, 0, 0},
        {"a cursor directory asked for as icon", directory(2, {{1, 1, 1}}), true, 0, 0},
        {"an icon directory asked for as cursor", directory(1, {{1, 1, 1}}), false, windows::lr_monochrome,
         0},
        {"cursor directory as cursor", directory(2, {{1, 1, 8}}), false, windows::lr_monochrome, 8},
        {"count beyond the bytes: whole entries only", directory(1, {{1, 4, 21}}, 3), true, 0, 21},
        {"header cut short", bytes_t{0, 0, 1}, true, 0, 0},
    };
    for (const case_t& c : cases)
        EXPECT_EQ(windows::choose_directory_entry(c.data, c.icon, c.flags), c.expected) << c.name;
}

TEST(UserResourceDirectory, RowBytesAreDwordAligned) {
    struct case_t {
        int64_t width;
        uint32_t bits;
        uint64_t expected;
    };
    const case_t cases[] = {
        {1, 1, 4},
        {32, 1, 4},
        {33, 1, 8},
        {16, 4, 8},
        {3, 3, 4},
        {5, 24, 16},
        {1, 17, 4},
        {7, 0, 0},
        {9, 5, 12},
        {16384, 32, 65536},
        {2147483647, 32, 8589934588ull},
    };
    for (const case_t& c : cases)
        EXPECT_EQ(windows::resource_row_bytes(c.width, c.bits), c.expected) << c.width << " x " << c.bits;
}

// --- Image resources ---

struct header_t {
    int32_t width = 8;
    int32_t height = 8;
    uint16_t bits = 8;
    uint32_t compression = 0;
    uint32_t size_image = 0;
    uint32_t colours_used = 0;
};

bytes_t image(const header_t& h, uint32_t colour_entries, uint32_t bit_bytes) {
    bytes_t out;
    put32(out, 40);
    put32(out, uint32_t(h.width));
    put32(out, uint32_t(h.height));
    put16(out, 1);
    put16(out, h.bits);
    put32(out, h.compression);
    put32(out, h.size_image);
    put32(out, 0);
    put32(out, 0);
    put32(out, h.colours_used);
    put32(out, 0);
    for (uint32_t i = 0; i < colour_entries; ++i)
        put32(out, 0x00010203 * i);
    for (uint32_t i = 0; i < bit_bytes; ++i)
        out.push_back(uint8_t(i));
    return out;
}

TEST(UserResourceImages, RefusesHostileHeaders) {
    struct case_t {
        const char* name;
        header_t header;
        uint32_t colours, bit_bytes;
        image_read_t expected;
    };
    // An 8 x 8 picture of 8 bits has 64 bytes of bits and 256 colours.
    const case_t cases[] = {
        {"sound", {}, 256, 64, image_read_t::ok},
        {"biClrUsed 10^9", {.colours_used = 1000000000}, 256, 64, image_read_t::refused},
        {"biClrUsed 257 at 8 bits", {.colours_used = 257}, 257, 64, image_read_t::refused},
        {"biClrUsed 256 at 24 bits", {.bits = 24, .colours_used = 256}, 256, 192, image_read_t::ok},
        {"biClrUsed 257 at 24 bits", {.bits = 24, .colours_used = 257}, 257, 192, image_read_t::refused},
        {"biWidth -1", {.width = -1}, 256, 64, image_read_t::refused},
        {"biWidth 0", {.width = 0}, 256, 64, image_read_t::refused},
        {"biWidth 16,385", {.width = 16385}, 256, 64, image_read_t::refused},
        {"biHeight INT_MIN", {.height = INT_MIN}, 256, 64, image_read_t::refused},
        {"biHeight -8 (top-down)", {.height = -8}, 256, 64, image_read_t::ok},
        {"biHeight 0", {.height = 0}, 256, 64, image_read_t::refused},
        {"biBitCount 0", {.bits = 0}, 0, 64, image_read_t::refused},
        {"biBitCount 33", {.bits = 33}, 0, 64, image_read_t::refused},
        {"bits cut short", {}, 256, 63, image_read_t::refused},
        {"colour table cut short", {}, 200, 0, image_read_t::refused},
        {"biSizeImage FFFFFFFFh", {.size_image = 0xFFFFFFFF}, 256, 64, image_read_t::ok},
        {"RLE8", {.compression = 1}, 256, 64, image_read_t::compressed},
    };
    for (const case_t& c : cases) {
        image_resource_t out;
        EXPECT_EQ(
            windows::read_image_resource(image(c.header, c.colours, c.bit_bytes), windows::image_bitmap, out),
            c.expected)
            << c.name;
    }
}

TEST(UserResourceImages, SizesFromTheHeaderStayInsideTheResource) {
    image_resource_t out;
    // biSizeImage FFFFFFFFh: the copy stops at the resource's end (8 bytes
    // past the image), the block holds what was read.
    ASSERT_EQ(
        windows::read_image_resource(image({.size_image = 0xFFFFFFFF}, 256, 72), windows::image_bitmap, out),
        image_read_t::ok);
    EXPECT_EQ(out.bits_offset, 40u + 1024u);
    EXPECT_EQ(out.bits_read, 72u);
    EXPECT_EQ(out.block_size, 72u);
    // biSizeImage 0: the computed size, 8 rows of 8 bytes.
    ASSERT_EQ(windows::read_image_resource(image({}, 256, 64), windows::image_bitmap, out), image_read_t::ok);
    EXPECT_EQ(out.bits_read, 64u);
    EXPECT_EQ(out.block_size, 64u);
    // 24 bits and biClrUsed 0: no colour table; rows of 24 bytes.
    ASSERT_EQ(windows::read_image_resource(image({.bits = 24}, 0, 192), windows::image_bitmap, out),
              image_read_t::ok);
    EXPECT_TRUE(out.colours.empty());
    EXPECT_EQ(out.bits_read, 192u);
    // biClrUsed 3 at 8 bits: three entries, then the bits.
    ASSERT_EQ(windows::read_image_resource(image({.colours_used = 3}, 3, 64), windows::image_bitmap, out),
              image_read_t::ok);
    EXPECT_EQ(out.colours, (std::vector<uint32_t>{0, 0x00010203, 0x00020406}));
    EXPECT_EQ(out.bits_offset, 52u);
}

TEST(UserResourceImages, IconHeightsAndMasks) {
    image_resource_t out;
    // 16 x 16 at 4 bits: stored height 32; the colour image is 16 rows of 8
    // bytes, the mask 16 rows of 4 bytes after it.
    const bytes_t four = image({.width = 16, .height = 32, .bits = 4}, 16, 128 + 64);
    ASSERT_EQ(windows::read_image_resource(four, windows::image_icon, out), image_read_t::ok);
    EXPECT_EQ(out.header.biHeight, 16);
    EXPECT_EQ(out.bits_read, 128u);
    EXPECT_EQ(out.mask_offset, 40u + 64u + 128u);
    EXPECT_EQ(out.mask_size, 64u);
    // Without the mask's bytes the image is refused.
    ASSERT_EQ(windows::read_image_resource(bytes_t(four.begin(), four.end() - 1), windows::image_icon, out),
              image_read_t::refused);
    // 1 bit: both halves in one image of the full height; biSizeImage is the
    // full size whatever the header said.
    const bytes_t one = image({.width = 16, .height = 32, .bits = 1, .size_image = 5}, 2, 128);
    ASSERT_EQ(windows::read_image_resource(one, windows::image_icon, out), image_read_t::ok);
    EXPECT_EQ(out.header.biHeight, 32);
    EXPECT_EQ(out.header.biSizeImage, 128u);
    EXPECT_EQ(out.mask_size, 0u);
    // A cursor's first two words are its active point.
    bytes_t cursor = {5, 0, 7, 0};
    cursor.insert(cursor.end(), one.begin(), one.end());
    ASSERT_EQ(windows::read_image_resource(cursor, windows::image_cursor, out), image_read_t::ok);
    EXPECT_EQ(out.hotspot, (windows::point_t{5, 7}));
    EXPECT_EQ(out.bits_offset, 4u + 40u + 8u);
}

TEST(UserResourceImages, ThreeDimensionalGreysMapToTheSystemColours) {
    std::vector<uint32_t> colours = {0x00808080, 0x00C0C0C0, 0x00DFDFDF, 0x00C0C0C1, 0xFF808080, 0x00000000};
    windows::map_3d_colours(colours);
    EXPECT_EQ(colours, (std::vector<uint32_t>{0xFF808080, 0xFFD4D0C8, 0xFFD4D0C8, 0x00C0C0C1, 0xFF808080,
                                              0x00000000}));
}

// --- Accelerators ---

bytes_t accel32(std::initializer_list<accel_entry_t> entries) {
    bytes_t out;
    for (const accel_entry_t& e : entries) {
        put16(out, e.fVirt);
        put16(out, e.key);
        put16(out, e.cmd);
        put16(out, 0);
    }
    return out;
}

TEST(UserResourceAccelerators, ReadsUpToTheEndBitOrTheLastWholeEntry) {
    const accel_entry_t ctrl_s{0x09, 'S', 101}, f5{0x01, 0x74, 103}, last{0x89, 'Q', 104};
    EXPECT_EQ(windows::read_accelerator_resource(accel32({ctrl_s, f5, last, ctrl_s}), false),
              (std::vector<accel_entry_t>{ctrl_s, f5, last}));
    // No end bit: the whole entries that fit, the cut one dropped.
    bytes_t open = accel32({ctrl_s, f5});
    open.resize(open.size() + 5, 0x80);
    EXPECT_EQ(windows::read_accelerator_resource(open, false), (std::vector<accel_entry_t>{ctrl_s, f5}));
    EXPECT_TRUE(windows::read_accelerator_resource(bytes_t(7, 0x80), false).empty());
    // 16 bits: five bytes each; the last keeps bit 7.
    const bytes_t win16 = {0x09, 'S', 0, 101, 0, 0x01, 0x74, 0, 103, 0, 0x91, 'X', 0, 0x34, 0x12, 0xEE};
    EXPECT_EQ(windows::read_accelerator_resource(win16, true),
              (std::vector<accel_entry_t>{{0x09, 'S', 101}, {0x01, 0x74, 103}, {0x91, 'X', 0x1234}}));
}

TEST(UserResourceAccelerators, MatchesKeyAndNamedModifiers) {
    using windows::falt;
    using windows::fcontrol;
    using windows::fshift;
    const std::vector<accel_entry_t> table = {
        {0x09, 'S', 1}, {0x0D, 'S', 2}, {0x01, 0x74, 3}, {0x11, 'A', 4}, {0x85, 'B', 5}};
    struct case_t {
        uint32_t key;
        uint8_t modifiers;
        int32_t expected;
    };
    const case_t cases[] = {
        {'S', fcontrol, 0},
        // Ctrl+S comes first, so it also takes Ctrl+Shift+S.
        {'S', fcontrol | fshift, 0},
        {'S', 0, -1},
        {'S', fshift, -1},
        // No modifiers named: any modifiers may be down.
        {0x74, 0, 2},
        {0x74, fcontrol | falt | fshift, 2},
        {'A', falt, 3},
        {'A', fcontrol, -1},
        {'B', fshift, 4},
        {'Q', fcontrol, -1},
        {0x10053, fcontrol, -1},
    };
    for (const case_t& c : cases)
        EXPECT_EQ(windows::find_accelerator(table, c.key, c.modifiers), c.expected)
            << std::hex << c.key << " " << int(c.modifiers);
}

// --- String blocks ---

bytes_t block32(std::initializer_list<std::u16string> strings) {
    bytes_t out;
    for (const std::u16string& s : strings) {
        put16(out, uint32_t(s.size()));
        for (char16_t c : s)
            put16(out, c);
    }
    return out;
}

TEST(UserResourceStrings, BlockArithmetic) {
    struct id_case_t {
        uint32_t id, block, index;
    };
    for (const id_case_t& c : {id_case_t{0, 1, 0}, {15, 1, 15}, {16, 2, 0}, {17, 2, 1}, {0xFFFF, 4096, 15}}) {
        EXPECT_EQ(windows::string_block_id(c.id), c.block) << c.id;
        EXPECT_EQ(windows::string_block_index(c.id), c.index) << c.id;
    }
    // Three strings, then the block ends: the rest count as empty.
    const bytes_t data = block32({u"A", u"", u"xyz"});
    const safe_buffer_t block(data);
    struct case_t {
        uint32_t index;
        std::u16string text;
        uint32_t offset;
    };
    for (const case_t& c : {case_t{0, u"A", 2}, {1, u"", 6}, {2, u"xyz", 8}, {3, u"", 16}, {15, u"", 16}}) {
        const windows::block_string_t s = windows::read_block_string32(block, c.index);
        EXPECT_EQ(s.text, c.text) << c.index;
        EXPECT_EQ(s.text_offset, c.offset) << c.index;
    }
}

TEST(UserResourceStrings, CraftedBlocksStopWithTheBoundsTexts) {
    struct case_t {
        bytes_t data;
        uint32_t index;
        const char* text;
    };
    const case_t cases[] = {
        // The second length prefix has one byte of two.
        {{1, 0, 'A', 0, 5}, 1, "Out of bounds reading size 2 from offset 4/5"},
        // Three characters announced, one there.
        {{3, 0, 'A', 0}, 0, "Out of bounds subsetting size 6 from offset 2/4"},
        {{0xFF, 0xFF}, 0, "Out of bounds subsetting size 131070 from offset 2/2"},
    };
    for (const case_t& c : cases) {
        const safe_buffer_t block(c.data);
        try {
            windows::read_block_string32(block, c.index);
            ADD_FAILURE() << c.text;
        } catch (const qel::safe_buffer_error_t& e) {
            EXPECT_STREQ(e.what(), c.text);
        }
    }
}

TEST(UserResourceStrings, SixteenBitBlocksReadAnsiAsWindows1252) {
    const bytes_t data = {2, 'h', 'i', 4, 0x80, 0x81, 'x', 0xE9, 3, 'a', 0, 'b', 9, 'z'};
    const safe_buffer_t block(data);
    struct case_t {
        uint32_t index;
        std::u16string text;
    };
    // 80h is the euro sign, 81h has no character; a NUL ends a string; a
    // length past the block's end reads what is there.
    for (const case_t& c :
         {case_t{0, u"hi"}, {1, std::u16string{0x20AC, 0, 'x', 0xE9}}, {2, u"a"}, {3, u"z"}, {4, u""}}) {
        EXPECT_EQ(windows::read_block_string16(block, c.index).text, c.text) << c.index;
    }
}

// --- Through a process and a module built here ---

struct resource_row_t {
    uint16_t type;
    uint16_t id;
    bytes_t data;
};

// A 16 x 16 icon image of 4 bits: colour index 9 (the VGA table's red) in
// the left half's top and 12 (blue) its bottom; the right half is colour 0
// under a set AND bit, which leaves the screen as it was.
bytes_t icon16_4bit() {
    bytes_t colours;
    for (int row = 0; row < 16; ++row) // bottom-up: blue rows first
        for (int i = 0; i < 8; ++i)
            colours.push_back(i >= 4 ? 0x00 : row < 8 ? 0xCC : 0x99);
    bytes_t out = image({.width = 16, .height = 32, .bits = 4}, 0, 0);
    const uint32_t vga[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
                              0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
    for (uint32_t c : vga)
        put32(out, c);
    out.insert(out.end(), colours.begin(), colours.end());
    for (int row = 0; row < 16; ++row) {
        const uint8_t mask[4] = {0x00, 0xFF, 0, 0};
        out.insert(out.end(), mask, mask + 4);
    }
    return out;
}

// A 16 x 16 1-bit icon image: all opaque white.
bytes_t icon16_1bit() {
    bytes_t out = image({.width = 16, .height = 32, .bits = 1}, 0, 0);
    put32(out, 0x000000);
    put32(out, 0xFFFFFF);
    for (int row = 0; row < 16; ++row)
        put32(out, 0x0000FFFF); // XOR: white
    for (int row = 0; row < 16; ++row)
        put32(out, 0); // AND: opaque
    return out;
}

class UserResourceProcess : public kernel_rig_t {
protected:
    uint32_t module_handle = 0;

    void SetUp() override {
        kernel_rig_t::SetUp();
        windows::build_system16_module(*process);
        windows::create_system_cursors(*process);
    }

    // A module whose image is the resources' data entries and data, the
    // last resource's data ending the image.
    uint32_t add_module(const std::vector<resource_row_t>& rows) {
        uint32_t size = 8;
        for (const resource_row_t& row : rows)
            size += 8 + uint32_t(row.data.size());
        windows::guest_block_t block(*process, size);
        auto owned = std::make_unique<windows::module_t>(qel::string_t("TEST.DLL"), std::move(block));
        windows::module_t& module = *owned;
        const uint32_t handle = module.base();
        module.set_directory(windows::directory_index::resources, 0, size);
        uint32_t cursor = 8;
        for (const resource_row_t& row : rows) {
            const uint32_t entry[2] = {cursor + 8, uint32_t(row.data.size())};
            std::memcpy(module.image.host + cursor, entry, sizeof entry);
            std::memcpy(module.image.host + cursor + 8, row.data.data(), row.data.size());
            const std::string key = "\\#" + std::to_string(row.type) + "\\#" + std::to_string(row.id);
            module.resources.emplace(qel::wstring_t(key.begin(), key.end()),
                                     windows::module_t::resource_entry_t{cursor, 0x409});
            cursor += 8 + uint32_t(row.data.size());
        }
        process->modules.insert_or_assign(handle, std::move(owned));
        return module_handle = handle;
    }

    void add_icon_module() {
        bytes_t group = directory(1, {{1, 1, 1}, {1, 4, 2}});
        bytes_t cursor_group = directory(2, {{1, 1, 3}});
        bytes_t cursor = {5, 0, 7, 0};
        const bytes_t one = icon16_1bit();
        cursor.insert(cursor.end(), one.begin(), one.end());
        add_module({{14, 1, group},
                    {3, 1, one},
                    {3, 2, icon16_4bit()},
                    {12, 2, cursor_group},
                    {1, 3, cursor},
                    {2, 4, image({.width = 8, .height = 8, .bits = 8}, 256, 64)},
                    {2, 5, image({.width = 8, .height = 8, .bits = 24}, 0, 192)}});
    }

    live_handle_t<windows::icon_t> icon(uint32_t handle) {
        return live_handle_t<windows::icon_t>(&handles(), handle);
    }
    live_handle_t<windows::bitmap_t> bitmap(uint32_t handle) {
        return live_handle_t<windows::bitmap_t>(&handles(), handle);
    }
};

TEST_F(UserResourceProcess, IconsFromTheModule) {
    add_icon_module();
    // LoadIcon shares; LoadImage without LR_SHARED makes a new icon each time.
    const uint32_t shared = LoadIconA(*process, module_handle, 1);
    ASSERT_NE(shared, 0u);
    EXPECT_EQ(LoadIconA(*process, module_handle, 1), shared);
    const uint32_t a = LoadImageA(*process, module_handle, 1, 1, 0, 0, 0);
    const uint32_t b = LoadImageA(*process, module_handle, 1, 1, 0, 0, 0);
    EXPECT_NE(a, 0u);
    EXPECT_NE(a, b);
    EXPECT_NE(a, shared);
    // The 4-bit image: a colour bitmap of 16 rows and a 1-bit mask of 16.
    {
        auto made = icon(shared);
        ASSERT_TRUE(made);
        auto colour = bitmap(made->colour_bitmap.handle);
        auto mask = bitmap(made->mask_bitmap.handle);
        ASSERT_TRUE(colour);
        ASSERT_TRUE(mask);
        EXPECT_EQ(colour->header.biHeight, 16);
        EXPECT_EQ(colour->bits_per_pixel(), 4u);
        EXPECT_EQ(mask->header.biHeight, 16);
        EXPECT_EQ(mask->bits_per_pixel(), 1u);
        EXPECT_EQ(made->flag, 1);
        EXPECT_EQ(made->natural_width(), 16u);
        EXPECT_EQ(made->natural_height(), 16u);
    }
    // LR_MONOCHROME: the 1-bit image, no colour bitmap, a mask of 32 rows.
    const uint32_t mono = LoadImageA(*process, module_handle, 1, 1, 0, 0, windows::lr_monochrome);
    {
        auto made = icon(mono);
        ASSERT_TRUE(made);
        EXPECT_FALSE(made->colour_bitmap);
        auto mask = bitmap(made->mask_bitmap.handle);
        ASSERT_TRUE(mask);
        EXPECT_EQ(mask->rows(), 32u);
        EXPECT_EQ(mask->header.biSizeImage, 128u);
    }
    // DestroyIcon: 0 for the shared icon, which stays; 1, then 0, for the
    // other.
    EXPECT_EQ(DestroyIcon(*process, shared), 0u);
    EXPECT_TRUE(icon(shared));
    EXPECT_EQ(DestroyIcon(*process, a), 1u);
    EXPECT_FALSE(icon(a));
    EXPECT_EQ(DestroyIcon(*process, a), 0u);
    EXPECT_EQ(DestroyIcon(*process, module_handle), 0u);
    // An image named directly, without a directory of that name.
    EXPECT_NE(LoadIconA(*process, module_handle, 2), 0u);
    // Name 3 is a cursor image: no icon group or icon image of that id.
    EXPECT_EQ(LoadIconA(*process, module_handle, 3), 0u);
    EXPECT_EQ(LoadImageA(*process, module_handle, 1, 3, 0, 0, 0), 0u);
    EXPECT_EQ(LoadImageA(*process, 0x7770000, 1, 1, 0, 0, 0), 0u);
}

TEST_F(UserResourceProcess, CursorsAndSystemImages) {
    add_icon_module();
    const uint32_t cursor = LoadCursorA(*process, module_handle, 2);
    ASSERT_NE(cursor, 0u);
    EXPECT_EQ(icon(cursor)->hotspot, (windows::point_t{5, 7}));
    EXPECT_EQ(LoadCursorA(*process, module_handle, 2), cursor);

    const uint32_t arrow = LoadCursorA(*process, 0, 32512);
    ASSERT_NE(arrow, 0u);
    EXPECT_EQ(arrow, process->user_state->cursors.at(32512).handle);
    EXPECT_EQ(DestroyIcon(*process, arrow), 0u);
    EXPECT_EQ(LoadImageA(*process, 0, 32512, 2, 0, 0, 0), 0u);
    for (uint32_t id : {1u, 32754u, 32767u})
        EXPECT_EQ(LoadBitmapA(*process, 0, id), 0u) << id;
    // Group 101: the 4-bit image of 32 x 32.
    const uint32_t exclamation = LoadIconA(*process, 0, 101);
    ASSERT_NE(exclamation, 0u);
    EXPECT_EQ(bitmap(icon(exclamation)->colour_bitmap.handle)->bits_per_pixel(), 4u);
    EXPECT_EQ(icon(exclamation)->natural_width(), 32u);
    EXPECT_EQ(LoadImageA(*process, 0, 200, 1, 16, 16, 0) != 0, true);
}

TEST_F(UserResourceProcess, Bitmaps) {
    add_icon_module();
    const uint32_t eight = LoadBitmapA(*process, module_handle, 4);
    ASSERT_NE(eight, 0u);
    EXPECT_NE(LoadBitmapA(*process, module_handle, 4), eight);
    EXPECT_EQ(bitmap(eight)->colour_count, 256u);
    // Pixel (0, 0) is the top row, stored last: bytes 56..63.
    EXPECT_EQ(bitmap(eight)->row(0)[0], 56);
    const uint32_t true_colour = LoadBitmapA(*process, module_handle, 5);
    ASSERT_NE(true_colour, 0u);
    EXPECT_EQ(bitmap(true_colour)->colour_count, 0u);
    EXPECT_TRUE(bitmap(true_colour)->colour_table().empty());
    // The first stored pixel is index 0 (the bottom-left byte 0): with
    // LR_LOADTRANSPARENT entry 0 becomes the window colour; the grey
    // entries of this table (i x 010203h) are not 3-D greys.
    const uint32_t transparent = LoadImageA(*process, module_handle, 4, 0, 0, 0, windows::lr_loadtransparent);
    ASSERT_NE(transparent, 0u);
    EXPECT_EQ(bitmap(transparent)->colour_table()[0], 0xFFFFFFFFu);
    EXPECT_EQ(bitmap(transparent)->colour_table()[1], 0x00010203u);
    // LR_LOADFROMFILE stops the machine.
    try {
        LoadImageA(*process, module_handle, 4, 0, 0, 0, 0x10);
        ADD_FAILURE();
    } catch (const qel::string_exception_t& e) {
        EXPECT_STREQ(e.what(), "Unsupported LoadImage flags: 10h\n");
    }
}

TEST_F(UserResourceProcess, CompressedBitmapsStopTheMachine) {
    add_module({{2, 1, image({.compression = 1}, 256, 64)}});
    try {
        LoadBitmapA(*process, module_handle, 1);
        ADD_FAILURE();
    } catch (const qel::string_exception_t& e) {
        EXPECT_STREQ(e.what(), "Unsupported compression type 1\n");
    }
}

TEST_F(UserResourceProcess, HostileImagesGiveZero) {
    add_module({{2, 1, image({.colours_used = 1000000000}, 0, 0)},
                {2, 2, image({.width = -1}, 256, 64)},
                {2, 3, image({.height = INT_MIN}, 256, 64)},
                {2, 4, image({.size_image = 0xFFFFFFFF}, 256, 64)}});
    EXPECT_EQ(LoadBitmapA(*process, module_handle, 1), 0u);
    EXPECT_EQ(LoadBitmapA(*process, module_handle, 2), 0u);
    EXPECT_EQ(LoadBitmapA(*process, module_handle, 3), 0u);
    // biSizeImage FFFFFFFFh: the bits the resource holds, in a block of the
    // image's size.
    const uint32_t handle = LoadBitmapA(*process, module_handle, 4);
    ASSERT_NE(handle, 0u);
    EXPECT_EQ(bitmap(handle)->pixels.size, 64u);
}

TEST_F(UserResourceProcess, CreateCursorSizes) {
    const uint32_t planes = process->alloc_virtual(0x10000, 0).start;
    struct case_t {
        int32_t width, height;
        bool made;
    };
    for (const case_t& c : {case_t{32, 32, true},
                            {1, 1, true},
                            {256, 256, true},
                            {257, 1, false},
                            {1, 257, false},
                            {0, 1, false},
                            {-1, -1, false},
                            {INT_MIN, 4, false}}) {
        const uint32_t handle = CreateCursor(*process, 0, 1, 2, c.width, c.height, planes, planes + 0x8000);
        EXPECT_EQ(handle != 0, c.made) << c.width << " x " << c.height;
        if (handle) EXPECT_EQ(DestroyIcon(*process, handle), 1u);
    }
    // 12 x 2: rows of 2 bytes each side, laid into the DWORD rows.
    const uint8_t and_plane[4] = {0x12, 0x34, 0x56, 0x78};
    const uint8_t xor_plane[4] = {0x9A, 0xBC, 0xDE, 0xF0};
    cpu().write_linear(planes, and_plane, 4);
    cpu().write_linear(planes + 0x8000, xor_plane, 4);
    const uint32_t handle = CreateCursor(*process, 0, 3, 4, 12, 2, planes, planes + 0x8000);
    auto made = icon(handle);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->hotspot, (windows::point_t{3, 4}));
    EXPECT_EQ(made->flag, 0);
    auto mask = bitmap(made->mask_bitmap.handle);
    ASSERT_EQ(mask->rows(), 4u);
    const uint8_t expected[4][2] = {{0x12, 0x34}, {0x56, 0x78}, {0x9A, 0xBC}, {0xDE, 0xF0}};
    for (uint32_t y = 0; y < 4; ++y) {
        EXPECT_EQ(mask->row(y)[0], expected[y][0]) << y;
        EXPECT_EQ(mask->row(y)[1], expected[y][1]) << y;
    }
}

TEST_F(UserResourceProcess, DrawIconStretchesToThirtyTwo) {
    add_icon_module();
    const uint32_t dc = CreateCompatibleDC(*process, 0);
    ASSERT_NE(dc, 0u);
    const uint32_t target = CreateBitmap(*process, 48, 48, 1, 32, 0);
    ASSERT_NE(target, 0u);
    SelectObject(*process, dc, target);
    const uint32_t drawn = LoadImageA(*process, module_handle, 1, 1, 0, 0, 0);
    EXPECT_EQ(DrawIcon(*process, dc, 4, 4, drawn), 1u);
    EXPECT_EQ(DrawIcon(*process, dc, 4, 4, module_handle), 0u);
    EXPECT_EQ(DrawIcon(*process, 0x1234, 4, 4, drawn), 0u);
    // The 16 x 16 picture doubled: left half opaque (red above blue), right
    // half transparent (the bitmap's black shows); each source pixel covers
    // 2 x 2 target pixels from (4, 4) to (35, 35). COLORREFs: red in the low
    // byte.
    struct probe_t {
        int32_t x, y;
        uint32_t colour;
    };
    const probe_t probes[] = {
        {4, 4, 0x0000FF},   {19, 19, 0x0000FF}, {4, 20, 0xFF0000},  {19, 35, 0xFF0000}, {20, 4, 0x000000},
        {35, 35, 0x000000}, {3, 3, 0x000000},   {36, 10, 0x000000}, {10, 36, 0x000000},
    };
    for (const probe_t& p : probes)
        EXPECT_EQ(GetPixel(*process, dc, p.x, p.y), p.colour) << p.x << ", " << p.y;
}

TEST_F(UserResourceProcess, AcceleratorResourceAtTheModulesEnd) {
    // No end bit, and the resource's last bytes are the image's last bytes.
    add_module({{9, 1, accel32({{0x09, 'S', 101}, {0x01, 0x74, 103}})}});
    const uint32_t handle = LoadAcceleratorsA(*process, module_handle, 1);
    live_handle_t<windows::acceltable_t> table(&handles(), handle);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->entries, (std::vector<accel_entry_t>{{0x09, 'S', 101}, {0x01, 0x74, 103}}));
    EXPECT_EQ(LoadAcceleratorsA(*process, module_handle, 2), 0u);
    qel::string_t text;
    table->describe(text, 0xC08);
    EXPECT_EQ(std::string(text.c_str()), "C08h[AccelTable]");
}

TEST_F(UserResourceProcess, LoadString) {
    add_module({{6, 1, block32({u"", u"Hello"})}, {6, 2, block32({u"Sixteen"})}});
    const uint32_t buffer = process->alloc_virtual(0x1000, 0).start;
    auto text = [&] {
        char out[32] = {};
        cpu().read_linear(out, buffer, 31);
        return std::string(out);
    };
    EXPECT_EQ(LoadStringA(*process, module_handle, 1, buffer, 32), 5u);
    EXPECT_EQ(text(), "Hello");
    EXPECT_EQ(LoadStringA(*process, module_handle, 16, buffer, 32), 7u);
    EXPECT_EQ(text(), "Sixteen");
    // Shorter buffer: cchBufferMax - 1 characters, error 122.
    process->current_thread->last_error = 0;
    EXPECT_EQ(LoadStringA(*process, module_handle, 16, buffer, 4), 3u);
    EXPECT_EQ(text(), "Six");
    EXPECT_EQ(last_error(), 122u);
    // Empty and missing strings of an existing block: an empty string.
    for (uint32_t id : {0u, 2u, 15u}) {
        cpu().write_linear8(buffer, 'x');
        EXPECT_EQ(LoadStringA(*process, module_handle, id, buffer, 32), 0u) << id;
        EXPECT_EQ(text(), "") << id;
    }
    // No block: the buffer is left alone.
    cpu().write_linear(buffer, "keep", 5);
    EXPECT_EQ(LoadStringA(*process, module_handle, 40, buffer, 32), 0u);
    EXPECT_EQ(text(), "keep");
    EXPECT_EQ(LoadStringA(*process, 0, 1, buffer, 32), 0u);
    // Size 0: the address of the text inside the image, and its length.
    EXPECT_EQ(LoadStringW(*process, module_handle, 1, buffer, 0), 5u);
    const uint32_t pointer = cpu().read_linear32(buffer);
    const auto& module = *process->modules.at(module_handle);
    EXPECT_EQ(pointer, module.resource_address(8).address + 4);
    EXPECT_EQ(cpu().read_linear16(pointer), 'H');
    // Wide form.
    EXPECT_EQ(LoadStringW(*process, module_handle, 16, buffer, 32), 7u);
    EXPECT_EQ(cpu().read_linear16(buffer + 12), 'n');
    EXPECT_EQ(cpu().read_linear16(buffer + 14), 0);
}

// The predefined icons of a null instance are the system module's groups:
// the message-box pictures for IDI_HAND, IDI_QUESTION, IDI_EXCLAMATION and
// IDI_ASTERISK (as the message box shows them for MB_ICONHAND and the
// others), the document picture for IDI_APPLICATION and IDI_WINLOGO. A
// module of the program's own keeps its own numbering.
TEST_F(UserResourceProcess, PredefinedIconsOfNoInstance) {
    add_icon_module();
    struct case_t {
        uint32_t idi, group;
    };
    for (const case_t& c :
         {case_t{32512, 200}, {32513, 103}, {32514, 102}, {32515, 101}, {32516, 104}, {32517, 200}}) {
        const uint32_t icon = LoadIconA(*process, 0, c.idi);
        EXPECT_NE(icon, 0u) << c.idi;
        EXPECT_EQ(icon, LoadIconA(*process, 0, c.group)) << c.idi;
        EXPECT_EQ(LoadIconW(*process, 0, c.idi), icon) << c.idi;
    }
    EXPECT_EQ(LoadIconA(*process, 0, 32518), 0u);
    EXPECT_EQ(LoadIconA(*process, module_handle, 32512), 0u);
    // What a list view's guest does for its items' picture.
    const uint32_t list = ImageList_Create(*process, 16, 16, 0, 1, 1);
    EXPECT_EQ(ImageList_ReplaceIcon(*process, list, -1, LoadIconA(*process, 0, 32512)), 0u);
    EXPECT_EQ(ImageList_Destroy(*process, list), 1u);
}

TEST_F(UserResourceProcess, ImageLists) {
    add_icon_module();
    const uint32_t list = ImageList_Create(*process, 16, 16, 0, 4, 4);
    live_handle_t<windows::imagelist_t> object(&handles(), list);
    ASSERT_TRUE(object);
    const uint32_t first = LoadImageA(*process, module_handle, 1, 1, 0, 0, 0);
    const uint32_t second = LoadImageA(*process, module_handle, 1, 1, 0, 0, 0);
    for (uint32_t expected : {0u, 1u, 2u})
        EXPECT_EQ(ImageList_ReplaceIcon(*process, list, -1, first), expected);
    EXPECT_EQ(object->images.size(), 3u);
    // The same icon three times: three pins beside the creation pin.
    EXPECT_EQ(icon(first)->pins, 4);
    struct case_t {
        int32_t index;
        uint32_t expected;
    };
    for (const case_t& c : {case_t{5, 5},
                            {-2, uint32_t(-1)},
                            {1000000000, uint32_t(-1)},
                            {65536, uint32_t(-1)},
                            {INT_MIN, uint32_t(-1)}})
        EXPECT_EQ(ImageList_ReplaceIcon(*process, list, c.index, second), c.expected) << c.index;
    EXPECT_EQ(object->images.size(), 6u);
    EXPECT_FALSE(object->images[3]);
    EXPECT_FALSE(object->images[4]);
    EXPECT_EQ(ImageList_ReplaceIcon(*process, 0x1234, 0, first), uint32_t(-1));
    EXPECT_EQ(ImageList_ReplaceIcon(*process, list, 0, list), uint32_t(-1));
    qel::string_t text;
    object->describe(text, 0xC10);
    EXPECT_EQ(std::string(text.c_str()), "C10h[ImageList:16x16]");
    object.reset();

    // The guest destroys the first icon; the list's pins keep it until the
    // list's entries no longer hold it.
    EXPECT_EQ(DestroyIcon(*process, first), 1u);
    EXPECT_TRUE(icon(first));
    for (int32_t i : {0, 1})
        ImageList_ReplaceIcon(*process, list, i, second);
    EXPECT_TRUE(icon(first));
    ImageList_ReplaceIcon(*process, list, 2, second);
    EXPECT_FALSE(icon(first));

    // Destroying the list unpins the icons it still holds: the second icon,
    // destroyed by the guest, goes with it.
    EXPECT_EQ(DestroyIcon(*process, second), 1u);
    EXPECT_TRUE(icon(second));
    EXPECT_EQ(ImageList_Destroy(*process, list), 1u);
    EXPECT_FALSE(icon(second));
    EXPECT_EQ(ImageList_Destroy(*process, list), 0u);
    EXPECT_EQ(ImageList_Destroy(*process, first), 0u);
}

} // namespace
