// USER's readers of a module's icon, cursor, bitmap, accelerator and string
// resources, and the accelerator table object.
//
// The readers work on host views of a resource's bytes, so that every read
// stays inside the size the module's resource entry gives; a guest cannot
// make them read past it whatever its header fields say. The export
// functions that use them (LoadImage and its forms, LoadAccelerators,
// TranslateAccelerator, LoadString) are members of windows_process_t
// (user/images.cpp, user/accelerators.cpp, user/strings.cpp).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "qel/safe_buffer.h"
#include "qel/string.h"
#include "windows/core/handles.h"
#include "windows/core/win_constants/input.h"
#include "windows/core/win_constants/window_calls.h"
#include "windows/gdi/gdi_types.h"

namespace windows {

// --- Icons, cursors and bitmaps ---

// The largest width and image height a resource image may have.
inline constexpr int32_t largest_resource_image = 16384;

// The id of the entry of an icon (icon true) or cursor directory that
// LoadImage takes: with LR_MONOCHROME the first entry of planes x bit count
// exactly 1, otherwise the first of the deepest entries (depth 0 never). 0
// when the header is not {0, 1 or 2} or nothing fits. Only the entries wholly
// inside `directory` count.
uint16_t choose_directory_entry(std::span<const uint8_t> directory, bool icon, uint32_t flags);

// The bit count a row is laid out with: 0, 1, 2, 4, 8, 16, 24 or 32.
uint32_t rounded_bit_count(uint32_t bit_count);
// DWORD-aligned bytes of one row, in 64 bits so that no width overflows.
uint64_t resource_row_bytes(int64_t width, uint32_t bit_count);

// An image resource (RT_BITMAP, RT_ICON or RT_CURSOR) read into what the GDI
// objects are made of.
struct image_resource_t {
    point_t hotspot;
    // biHeight halved for icons and cursors of more than 1 bit per pixel;
    // biSizeImage the full size for those of 1 bit.
    bitmap_info_header_t header;
    // As stored: 0x00RRGGBB.
    std::vector<uint32_t> colours;
    // Offset of the colour bits in the resource, the bytes of them copied
    // (the declared size, cut at the resource's end) and the size of the
    // guest block that holds them (at least the computed image size).
    uint32_t bits_offset = 0;
    uint32_t bits_read = 0;
    uint32_t block_size = 0;
    // Icons and cursors above 1 bit per pixel: where the AND mask starts and
    // its size (row bytes of 1 bit x image height), inside the resource.
    uint32_t mask_offset = 0;
    uint32_t mask_size = 0;
};

enum class image_read_t {
    ok,
    // A field out of the sound range or data past the resource's end: the
    // load answers 0.
    refused,
    // biCompression other than BI_RGB, which the machine does not emulate.
    compressed,
};

// Reads the resource bytes of an image of `type` (image_bitmap,
// image_icon or image_cursor). Refused: width or image height
// outside 1..16,384, a colour table above 2^bpp entries up to 8 bits per
// pixel or above 256 beyond, a bit count outside 1..32, or a computed image
// (or mask) that does not lie inside `data`.
image_read_t read_image_resource(std::span<const uint8_t> data, uint32_t type, image_resource_t& out);

// LR_LOADMAP3DCOLORS: the grey shades of a 3-D picture become the system's
// shadow and face colours.
void map_3d_colours(std::vector<uint32_t>& colours);

// --- Accelerators ---

// One entry, the ACCEL layout: the flag byte as stored (end bit included).
struct accel_entry_t {
    uint8_t fVirt = 0;
    uint16_t key = 0;
    uint16_t cmd = 0;
    bool operator==(const accel_entry_t&) const = default;
};

inline constexpr uint8_t accel_last = 0x80;

// The entries of an accelerator resource: 8 bytes each in a 32-bit process,
// 5 in a 16-bit one, up to the entry with bit 7 set or the last whole entry
// inside `data`, whichever comes first.
std::vector<accel_entry_t> read_accelerator_resource(std::span<const uint8_t> data, bool win16);

// The index of the first entry for `key` whose named modifiers are all in
// `modifiers` (fshift, fcontrol, falt), or -1.
int32_t find_accelerator(const std::vector<accel_entry_t>& entries, uint32_t key, uint8_t modifiers);

class acceltable_t : public handle_base_t {
public:
    static constexpr uint8_t type_id = handle_type::acceltable;
    static constexpr uint8_t category_id = handle_category::other;

    explicit acceltable_t(handle_table_t* table) : handle_base_t(table, type_id, category_id) {}

    // "C08h[AccelTable]".
    void describe(qel::string_t& out, uint32_t value) const override;

    std::vector<accel_entry_t> entries;
};

// --- String tables ---

// String uID lives in block (uID >> 4) + 1 at index uID & 15.
inline uint32_t string_block_id(uint32_t id) {
    return (id >> 4) + 1;
}
inline uint32_t string_block_index(uint32_t id) {
    return id & 15;
}

// One string of a block: where its text starts in the block and the text.
struct block_string_t {
    uint32_t text_offset = 0;
    qel::wstring_t text;
};

// The string at `index` of a 32-bit block ({u16 length, UTF-16 units}...)
// or a 16-bit one ({byte length, ANSI bytes}..., read up to a NUL and
// converted as Windows-1252). A block that ends early gives an empty string.
// A length or text that crosses the block's end throws
// qel::safe_buffer_error_t.
block_string_t read_block_string32(const safe_buffer_t& block, uint32_t index);
block_string_t read_block_string16(const safe_buffer_t& block, uint32_t index);

} // namespace windows
