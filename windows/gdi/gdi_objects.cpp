/*
 * Renders GDI objects as debug text, sizes DIB rows and checks image limits, finds nearest
 * colours, and builds bitmaps and maps their pixels for 16-bit code. Both bitmap constructors run
 * dib_size_acceptable before anything is made, and the private constructor derives the stride from
 * the header. At 8 bits per pixel, colour look-ups count full searches since the last table change
 * and build an inverse table only after 4096 of them. Pixel selectors are LDT entries of the
 * owning process and are cleared when the bitmap is destroyed, if that process still lives.
 */
#include "windows/gdi/gdi_objects.h"

#include <algorithm>
#include <cstring>

#include "windows/core/machine.h"
#include "windows/core/objects.h"
#include "windows/core/process.h"

namespace windows {

void brush_t::describe(qel::string_t& out, uint32_t value) const {
    out.append_hex(value);
    out += "h[Brush:";
    // Only bytes 0 to 2 are shown, six digits: FF112233h gives "112233".
    out.append_hex(colour & 0xFFFFFF, 6);
    out += "]";
}

void pen_t::describe(qel::string_t& out, uint32_t value) const {
    out.appendf("%Xh[Pen:%06X]", value, colour & 0xFFFFFF);
}

void palette_t::describe(qel::string_t& out, uint32_t value) const {
    out.appendf("%Xh[Palette%d]", value, static_cast<int>(entries.size()));
}

// --- Row sizes --------------------------------------------------------------------------

namespace {

// Rounds a depth up to a drawable one: 3 gives 4, 12 gives 16, 0 to 2 stay, and anything above 24,
// even above 32, gives 32.
uint32_t rounded_depth(uint32_t bits_per_pixel) {
    if (bits_per_pixel <= 2) return bits_per_pixel;
    if (bits_per_pixel <= 4) return 4;
    if (bits_per_pixel <= 8) return 8;
    if (bits_per_pixel <= 16) return 16;
    if (bits_per_pixel <= 24) return 24;
    return 32;
}

// Only exact depths pass here: 3 fails although rounded_depth would make it 4.
bool drawable_depth(uint32_t bits_per_pixel) {
    switch (bits_per_pixel) {
    case 1:
    case 2:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32: return true;
    default: return false;
    }
}

constexpr uint64_t largest_image = uint64_t(1) << 31;

} // namespace

uint32_t dib_stride(uint32_t width, uint32_t bits_per_pixel) {
    // Bits per row plus 31, shifted to bytes and masked to a multiple of 4. For example, width 10
    // at 24 bpp gives 240 + 31 = 271, which is 33 bytes, so 32. The product is 32-bit and may
    // wrap.
    return ((width * rounded_depth(bits_per_pixel) + 31) >> 3) & 0x1FFFFFFC;
}

uint64_t dib_stride_wide(uint32_t width, uint32_t bits_per_pixel) {
    return ((uint64_t(width) * rounded_depth(bits_per_pixel) + 31) >> 3) & ~uint64_t(3);
}

bool dib_size_acceptable(int32_t width, int32_t height, uint32_t bits_per_pixel) {
    // A negative width is refused, but a negative height (top-down rows) is measured by its
    // magnitude.
    if (!drawable_depth(bits_per_pixel) || width < 0) return false;
    const uint64_t stride = dib_stride_wide(static_cast<uint32_t>(width), bits_per_pixel);
    // A row alone must fit the 32-bit stride even when there are no rows.
    return stride <= largest_image && uint64_t(magnitude(height)) * stride <= largest_image;
}

// --- Nearest colour ---------------------------------------------------------------------

uint32_t nearest_colour_index(const std::vector<uint32_t>& table, uint32_t colour) {
    // The start value is above the largest possible distance, 3 x 255^2 = 195075, so the first
    // entry of a non-empty table is always taken.
    uint32_t best = 1000000;
    uint32_t result = 0;
    const int32_t c0 = colour & 0xFF, c1 = (colour >> 8) & 0xFF, c2 = (colour >> 16) & 0xFF;
    for (size_t i = 0; i < table.size(); ++i) {
        const uint32_t entry = table[i];
        const int32_t d0 = c0 - int32_t(entry & 0xFF);
        const int32_t d1 = c1 - int32_t((entry >> 8) & 0xFF);
        const int32_t d2 = c2 - int32_t((entry >> 16) & 0xFF);
        const uint32_t distance = uint32_t(d0 * d0 + d1 * d1 + d2 * d2);
        // Strictly less: the first of equal entries wins, and the scan goes on
        // to the end of the table.
        if (distance < best) {
            best = distance;
            result = static_cast<uint32_t>(i);
        }
    }
    return result;
}

// --- Bitmaps ----------------------------------------------------------------------------

bitmap_t::bitmap_t(handle_table_t* table, const bitmap_info_header_t& info, guest_block_t&& block)
    : gdiobj_t(table, type_id), header(info), pixels(std::move(block)),
      stride(dib_stride(static_cast<uint32_t>(info.biWidth), info.biBitCount)) {}

std::unique_ptr<bitmap_t> bitmap_t::create(handle_table_t* table, int32_t width, int32_t height,
                                           uint32_t bits_per_pixel, guest_block_t&& block, bool bottom_up) {
    if (!dib_size_acceptable(width, height, bits_per_pixel)) return nullptr;
    bitmap_info_header_t info;
    info.biWidth = width;
    // A top-down bitmap keeps its height negated, so rows() still gives the magnitude.
    info.biHeight = bottom_up ? height : wrapping_sub(0, height);
    info.biBitCount = static_cast<uint16_t>(bits_per_pixel);
    // This cannot wrap because dib_size_acceptable held the image to 2^31 bytes.
    info.biSizeImage = dib_stride(static_cast<uint32_t>(width), bits_per_pixel) * magnitude(height);
    info.biXPelsPerMeter = pels_per_meter;
    info.biYPelsPerMeter = pels_per_meter;
    std::unique_ptr<bitmap_t> bitmap(new bitmap_t(table, info, std::move(block)));
    bitmap->pixels.resize(bitmap->rows() * bitmap->stride, true);
    if (bits_per_pixel <= 8) {
        // Entries are 1 << bpp, black first and white last. At 1 bpp those are the only two
        // entries.
        bitmap->colour_table_.assign(size_t(1) << bits_per_pixel, 0);
        bitmap->colour_table_.front() = 0xFF000000;
        bitmap->colour_table_.back() = 0xFFFFFFFF;
        bitmap->colour_count = static_cast<uint32_t>(bitmap->colour_table_.size());
    }
    return bitmap;
}

std::unique_ptr<bitmap_t> bitmap_t::adopt(handle_table_t* table, const bitmap_info_header_t& info,
                                          std::vector<uint32_t> colours, guest_block_t&& block) {
    if (!dib_size_acceptable(info.biWidth, info.biHeight, info.biBitCount)) return nullptr;
    std::unique_ptr<bitmap_t> bitmap(new bitmap_t(table, info, std::move(block)));
    bitmap->colour_table_ = std::move(colours);
    if (info.biBitCount <= 8) {
        const size_t entries = size_t(1) << info.biBitCount;
        // colour_count is what the guest gave, capped by the depth. For example, 16 colours at 8
        // bpp give a count of 16, and the table is padded with zeros to 256 entries.
        bitmap->colour_count = static_cast<uint32_t>(std::min(bitmap->colour_table_.size(), entries));
        bitmap->colour_table_.resize(entries, 0);
    } else {
        bitmap->colour_table_.clear();
        bitmap->colour_count = 0;
    }
    const uint32_t size = bitmap->rows() * bitmap->stride;
    // The block only grows here. A larger guest block keeps its size.
    if (bitmap->pixels.size < size) bitmap->pixels.resize(size, true);
    return bitmap;
}

const inverse_colour_table_t* bitmap_t::checked_inverse_colours() const {
    // Outside 8 bpp or a served table size, both the cached inverse and the matching pointer are
    // dropped.
    if (header.biBitCount != 8 || !inverse_colour_table_t::serves(colour_table_.size())) {
        matching_inverse_ = nullptr;
        inverse_.reset();
        return nullptr;
    }
    // A rebuild happens only when the colours differ from those the cached inverse was built from.
    if (!inverse_ || inverse_->colours() != colour_table_)
        inverse_ = inverse_colour_table_t::build(colour_table_);
    return matching_inverse_ = inverse_.get();
}

uint32_t bitmap_t::nearest_index_after_change(uint32_t argb) const {
    constexpr uint32_t searches_before_a_table = 4096;
    if (header.biBitCount == 8 && inverse_colour_table_t::serves(colour_table_.size())) {
        // The first search after a change restarts the search count.
        if (searched_at_ != colour_changes_) {
            searched_at_ = colour_changes_;
            searches_since_change_ = 0;
            // The same colours realised again keep the table.
            if (inverse_ && inverse_->colours() == colour_table_) {
                matching_inverse_ = inverse_.get();
                return inverse_->index_of(argb);
            }
        }
        // Past 4096 full searches, checked_inverse_colours builds the inverse. That call is
        // non-null here because the line-175 test holds, and it sets matching_inverse_, so later
        // nearest_index calls take the fast path.
        if (++searches_since_change_ > searches_before_a_table)
            return checked_inverse_colours()->index_of(argb);
    }
    return nearest_colour_index(colour_table_, argb);
}

bitmap_t::~bitmap_t() {
    if (uint8_t* descriptors = owner_descriptors()) clear_selectors(descriptors);
}

void bitmap_t::describe(qel::string_t& out, uint32_t value) const {
    out.appendf("%Xh[Bitmap:%dx%dx%d]", value, header.biWidth, static_cast<int>(rows()),
                static_cast<int>(header.biBitCount));
}

uint8_t* bitmap_t::row(uint32_t y) const {
    if (y >= rows() || !pixels.host) return nullptr;
    // Bottom-up rows are stored last row first: with 4 rows, y 0 reads stored row 3.
    const uint32_t index = bottom_up() ? rows() - 1 - y : y;
    return pixels.host + size_t(index) * stride;
}

uint8_t* bitmap_t::owner_descriptors() const {
    windows_t* machine = pixels.machine;
    if (!machine || machine->destroying) return nullptr;
    process_t* process = machine->handles.find<process_t>(pixels.owner);
    // A process that has ended, or is being taken apart, has no LDT to tidy.
    if (!process || process->exited || !process->environment || process->environment->closing) return nullptr;
    return process->environment->descriptor_host;
}

void bitmap_t::clear_selectors(uint8_t* descriptors) {
    if (!selector_count) return;
    for (uint32_t i = 0; i < selector_count; ++i) {
        // The selector's low three bits are not part of the index, so shifting right by 3 gives
        // its LDT slot. Each descriptor is 8 bytes, and slots past the table end are left alone.
        const uint32_t index = (selector >> 3) + i;
        if (index >= descriptor_ldt_entries) break;
        std::memset(descriptors + descriptor_ldt + index * 8, 0, 8);
    }
}

uint16_t bitmap_t::pixel_selector() {
    uint8_t* descriptors = owner_descriptors();
    if (!descriptors) return selector;
    const uint32_t size = rows() * stride;
    // One selector per started 64 KB: 65536 bytes need 1, 65537 need 2, and an empty image still
    // gets 1.
    const uint32_t needed = size ? ((size - 1) >> 16) + 1 : 1;
    if (needed > selector_count) {
        clear_selectors(descriptors);
        // When allocation fails it returns 0, so the count becomes 0 and the next call tries
        // again.
        selector = alloc_selectors(descriptors, pixels.address, size, false);
        selector_count = selector ? static_cast<uint16_t>(needed) : 0;
    } else {
        // When the run is big enough, it is rewritten for the current address and size, and
        // selector_count keeps the larger count.
        set_descriptors(descriptors, selector, selector_count, pixels.address, size, false);
    }
    return selector;
}

void release_modified_bitmap(live_handle_t<bitmap_t>& bitmap) {
    // The flag is set while the reference still holds the object.
    if (bitmap) bitmap->modified = 1;
    bitmap.reset();
}

// --- Pens -------------------------------------------------------------------------------

uint32_t create_pen(handle_table_t* table, live_handle_t<pen_t>& out, uint32_t style, uint32_t colour,
                    int32_t width) {
    const uint32_t handle = table->allocate(std::make_unique<pen_t>(table, style, width, width, colour));
    out.assign_handle(table, handle);
    // allocate gives 0 when the table is full, and out is then left empty.
    if (!handle) out.reset();
    return handle;
}

} // namespace windows
