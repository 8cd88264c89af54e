// The readers of icon and cursor directories, image resources, accelerator
// resources and string blocks. Every field that sizes something is checked
// before it is used: a module is outside input, and its headers may say
// anything.
#include <algorithm>
#include <cstring>

#include "windows/core/guest_strings.h"
#include "windows/core/win_constants/input.h"
#include "windows/core/win_constants/window_calls.h"
#include "windows/user/user_resources.h"

namespace windows {

namespace {

// Reads a little-endian 16-bit value; the caller must keep offset + 1 inside the span.
uint16_t u16_at(std::span<const uint8_t> data, size_t offset) {
    return uint16_t(data[offset] | data[offset + 1] << 8);
}

// Reads a little-endian 32-bit value; the caller must keep offset + 3 inside the span.
uint32_t u32_at(std::span<const uint8_t> data, size_t offset) {
    return uint32_t(data[offset]) | uint32_t(data[offset + 1]) << 8 | uint32_t(data[offset + 2]) << 16 |
           uint32_t(data[offset + 3]) << 24;
}

// The directory header is reserved, type and count words. Each entry here is the 14-byte form
// stored in a resource, whose last word is the resource id. The info header is a BITMAPINFOHEADER.
constexpr size_t directory_header_size = 6;
constexpr size_t directory_entry_size = 14;
constexpr size_t info_header_size = 40;

} // namespace

// The first dword holds the reserved and type words: reserved 0 with type 1 for icons, type 2 for
// cursors. A short or mismatched header, or no suitable entry, gives id 0.
uint16_t choose_directory_entry(std::span<const uint8_t> directory, bool icon, uint32_t flags) {
    if (directory.size() < directory_header_size) return 0;
    if (u32_at(directory, 0) != (icon ? 0x00010000u : 0x00020000u)) return 0;
    const size_t count = u16_at(directory, 4);
    // The declared count is capped by the whole entries the span holds. For example, count 5 with
    // 40 bytes after the header gives min(5, 2) = 2 entries read.
    const size_t whole = (directory.size() - directory_header_size) / directory_entry_size;
    const size_t entries = std::min(count, whole);
    int32_t deepest = 0;
    uint16_t chosen = 0;
    for (size_t i = 0; i < entries; ++i) {
        const size_t entry = directory_header_size + directory_entry_size * i;
        // The depth is a signed 32-bit product: planes and bit count near
        // 65535 wrap to a negative depth, which is never chosen.
        const int32_t depth = int32_t(uint32_t(u16_at(directory, entry + 4)) * u16_at(directory, entry + 6));
        const uint16_t id = u16_at(directory, entry + 12);
        // With LR_MONOCHROME the first entry whose planes × bits is exactly 1 wins at once.
        // Otherwise the deepest wins, and the strict > keeps the first of equal depths: depths 4,
        // 8, 8 choose the second entry.
        if (flags & lr_monochrome) {
            if (depth == 1) return id;
        } else if (depth > deepest) {
            deepest = depth;
            chosen = id;
        }
    }
    return chosen;
}

// Rounds a bit count to a stored depth: 1 and 2 stay, 3 becomes 4, 5..8 become 8, 9..16 become 16,
// 17..24 become 24, and anything above becomes 32.
uint32_t rounded_bit_count(uint32_t bit_count) {
    if (bit_count == 0) return 0;
    if (bit_count <= 2) return bit_count;
    if (bit_count <= 4) return 4;
    if (bit_count <= 8) return 8;
    if (bit_count <= 16) return 16;
    if (bit_count <= 24) return 24;
    return 32;
}

// Row bytes padded to whole dwords. Width 10 at 4 bits gives (40 + 31) >> 5 = 2 dwords, 8 bytes;
// width 32 at 1 bit gives 4 bytes.
uint64_t resource_row_bytes(int64_t width, uint32_t bit_count) {
    return uint64_t((int64_t(rounded_bit_count(bit_count)) * width + 31) >> 5) * 4;
}

// Cursors count as icons here as well. `out` is reset first, so any early return leaves the other
// fields at their defaults.
image_read_t read_image_resource(std::span<const uint8_t> data, uint32_t type, image_resource_t& out) {
    out = image_resource_t{};
    const bool icon = type != image_bitmap;
    size_t p = 0;
    if (type == image_cursor) {
        if (data.size() < 4) return image_read_t::refused;
        out.hotspot = point_t{u16_at(data, 0), u16_at(data, 2)};
        p = 4;
    }
    // p is 0 or 4 and never above the size here, so the subtraction cannot wrap.
    if (data.size() - p < info_header_size) return image_read_t::refused;
    // The header is taken as 40 bytes whatever biSize says.
    bitmap_info_header_t& h = out.header;
    std::memcpy(&h, data.data() + p, info_header_size);
    p += info_header_size;

    const uint32_t bit_count = h.biBitCount;
    if (bit_count == 0 || bit_count > 32) return image_read_t::refused;
    const int64_t width = h.biWidth;
    // |INT_MIN| is taken in 64 bits.
    const int64_t stored_rows = h.biHeight < 0 ? -int64_t(h.biHeight) : int64_t(h.biHeight);
    // An icon's stored height counts the colour image and the mask.
    const int64_t image_rows = icon ? stored_rows / 2 : stored_rows;
    // For icons the halved height is tested, so a stored height of 1 gives 0 image rows and is
    // refused.
    if (width < 1 || width > largest_resource_image || image_rows < 1 || image_rows > largest_resource_image)
        return image_read_t::refused;

    uint64_t declared = h.biSizeImage;
    int64_t rows = stored_rows;
    // A monochrome icon keeps its full stored height: the image and mask share one 1-bit block,
    // sized over all stored rows. For 32×64 that is 4 × 64 = 256 bytes, which replaces
    // biSizeImage. Deeper icons have biHeight halved to the colour image alone.
    if (icon && bit_count <= 1) {
        declared = resource_row_bytes(width, bit_count) * uint64_t(stored_rows);
        h.biSizeImage = uint32_t(declared);
    } else if (icon) {
        h.biHeight /= 2;
        rows = image_rows;
    }
    // The height and size adjustments above are already in out.header when a compressed image is
    // reported.
    if (h.biCompression != 0) return image_read_t::compressed;

    uint64_t colour_count = h.biClrUsed;
    // biClrUsed 0 means a full table up to 8 bits: 4 bits gives 16 entries, 64 bytes. Deeper
    // images have no table unless biClrUsed names one, capped at 256.
    if (colour_count == 0 && bit_count <= 8) colour_count = uint64_t(1) << bit_count;
    const uint64_t colour_limit = bit_count <= 8 ? uint64_t(1) << bit_count : 256;
    if (colour_count > colour_limit) return image_read_t::refused;
    if (data.size() - p < colour_count * 4) return image_read_t::refused;
    out.colours.resize(size_t(colour_count));
    for (size_t i = 0; i < out.colours.size(); ++i)
        out.colours[i] = u32_at(data, p + 4 * i);
    p += size_t(colour_count) * 4;

    const uint64_t computed = resource_row_bytes(width, bit_count) * uint64_t(rows);
    if (declared == 0) declared = computed;
    // The image itself must be there; a larger declared size is read only as
    // far as the resource goes.
    const uint64_t left = data.size() - p;
    // Only the computed image size must fit. For example, declared 0 with computed 512 and 600
    // bytes left gives bits_read 512 and block_size 512.
    if (computed > left) return image_read_t::refused;
    out.bits_offset = uint32_t(p);
    out.bits_read = uint32_t(std::min(declared, left));
    out.block_size = uint32_t(std::max<uint64_t>(out.bits_read, computed));
    p += size_t(computed);

    // Colour icons follow the image with a 1-bit mask of the same rows. For 32×32 that is 4 × 32 =
    // 128 bytes.
    if (icon && bit_count > 1) {
        const uint64_t mask = resource_row_bytes(width, 1) * uint64_t(rows);
        if (mask > data.size() - p) return image_read_t::refused;
        out.mask_offset = uint32_t(p);
        out.mask_size = uint32_t(mask);
    }
    return image_read_t::ok;
}

// Colours are matched on their low 24 bits only; each replacement carries 0xFF in the top byte.
void map_3d_colours(std::vector<uint32_t>& colours) {
    for (uint32_t& colour : colours) {
        const uint32_t rgb = colour & 0xFFFFFF;
        if (rgb == 0x808080)
            colour = 0xFF808080; // COLOR_3DSHADOW
        else if (rgb == 0xC0C0C0 || rgb == 0xDFDFDF)
            colour = 0xFFD4D0C8; // COLOR_3DFACE, COLOR_3DLIGHT
    }
}

std::vector<accel_entry_t> read_accelerator_resource(std::span<const uint8_t> data, bool win16) {
    const size_t entry_size = win16 ? 5 : 8;
    const size_t key_offset = win16 ? 1 : 2;
    std::vector<accel_entry_t> entries;
    // A whole entry is read while one remains, and a trailing partial entry is ignored. Win16
    // entries are a flag byte, the key at 1 and a word at 3. Win32 entries have the key at 2 and a
    // word at 4. Reading stops after the entry flagged accel_last.
    for (size_t p = 0; data.size() - p >= entry_size; p += entry_size) {
        const accel_entry_t entry{data[p], u16_at(data, p + key_offset), u16_at(data, p + key_offset + 2)};
        entries.push_back(entry);
        if (entry.fVirt & accel_last) break;
    }
    return entries;
}

// The first matching entry wins, -1 if none. An entry naming FCONTROL matches Ctrl+Shift, because
// modifiers & fVirt leaves just FCONTROL.
int32_t find_accelerator(const std::vector<accel_entry_t>& entries, uint32_t key, uint8_t modifiers) {
    for (size_t i = 0; i < entries.size(); ++i) {
        const accel_entry_t& entry = entries[i];
        if (entry.key != key) continue;
        // Modifiers down beyond those the entry names do not matter.
        if ((entry.fVirt & (fshift | fcontrol | falt)) == (modifiers & entry.fVirt)) return int32_t(i);
    }
    return -1;
}

// Each string is a 16-bit unit count followed by that many UTF-16 units. To reach index 2 with
// lengths 3 and 0, offset goes 0 → 8 → 10, giving text_offset 12.
block_string_t read_block_string32(const safe_buffer_t& block, uint32_t index) {
    const uint64_t n = block.size();
    uint64_t offset = 0;
    for (uint32_t k = 0; k < index && offset < n; ++k)
        offset += 2 + 2 * uint64_t(block.read_u16le(offset));
    block_string_t out;
    out.text_offset = uint32_t(offset + 2);
    // An index past the block gives empty text, though text_offset is still set beyond the end.
    if (offset >= n) return out;
    const uint16_t length = block.read_u16le(offset);
    const safe_buffer_t text = block.subset(offset + 2, 2 * uint64_t(length));
    out.text.reserve(length);
    for (uint32_t i = 0; i < length; ++i)
        out.text.push_back(char16_t(text.read_u16le(2 * i)));
    return out;
}

// The Win16 form has a one-byte length prefix. The text ends at that length, at a NUL byte or at
// the end of the block, whichever comes first.
block_string_t read_block_string16(const safe_buffer_t& block, uint32_t index) {
    const uint64_t n = block.size();
    uint64_t offset = 0;
    for (uint32_t k = 0; k < index && offset < n; ++k)
        offset += 1 + uint64_t(block.read_u8(offset));
    block_string_t out;
    out.text_offset = uint32_t(offset + 1);
    if (offset >= n) return out;
    const uint8_t length = block.read_u8(offset);
    for (uint32_t i = 0; i < length && offset + 1 + i < n; ++i) {
        const uint8_t byte = block.read_u8(offset + 1 + i);
        if (byte == 0) break;
        const char16_t unit = cp1252_to_wide(byte);
        // The five bytes Windows-1252 leaves undefined have no character.
        out.text.push_back(byte >= 0x80 && byte < 0xA0 && unit == byte ? u'\0' : unit);
    }
    return out;
}

} // namespace windows
