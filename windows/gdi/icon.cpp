#include "windows/gdi/icon.h"

#include <algorithm>
#include <cstring>


namespace windows {

namespace {

bool bit_set(const uint8_t* row, uint32_t x) {
    return (row[x >> 3] >> (7 - (x & 7))) & 1;
}

// Pixel x of a packed row of 1, 2, 4 or 8 bits per pixel, leftmost pixel in
// the most significant bits.
uint32_t packed_index(const uint8_t* row, uint32_t x, uint32_t bits_per_pixel) {
    const uint32_t bit = x * bits_per_pixel;
    const uint32_t shift = 8 - bits_per_pixel - (bit & 7);
    return (row[bit >> 3] >> shift) & ((1u << bits_per_pixel) - 1);
}

// One key per size: a narrower key would let two sizes share a rendering and
// hand a caller one smaller than the size it loops over.
uint64_t rendering_key(uint32_t width, uint32_t height) {
    return uint64_t(width) << 32 | height;
}

bool rendering_size_acceptable(uint32_t width, uint32_t height) {
    return width != 0 && height != 0 && width <= icon_t::max_rendering_size &&
           height <= icon_t::max_rendering_size;
}

} // namespace

icon_t::icon_t(handle_table_t* table, live_handle_t<bitmap_t>&& colour, live_handle_t<bitmap_t>&& mask,
               uint8_t flag, point_t hotspot)
    : gdiobj_t(table, type_id), flag(flag), hotspot(hotspot) {
    take_over(colour_bitmap, std::move(colour));
    take_over(mask_bitmap, std::move(mask));
    if (colour_bitmap || !mask_bitmap) return;
    // A monochrome cursor is blank until some whole byte of its AND half lets
    // a pixel through or some byte of its XOR half changes one.
    is_blank = 1;
    const uint32_t height = natural_height();
    const uint32_t bytes = mask_bitmap->width() / 8;
    for (uint32_t i = 0; i < height && is_blank; ++i) {
        const uint8_t* and_row = mask_bitmap->row(i);
        const uint8_t* xor_row = mask_bitmap->row(height + i);
        if (!and_row || !xor_row) break;
        for (uint32_t j = 0; j < bytes; ++j) {
            if (xor_row[j] != 0 || and_row[j] != 0xFF) {
                is_blank = 0;
                break;
            }
        }
    }
}

uint32_t icon_t::natural_width() const {
    return mask_bitmap ? mask_bitmap->width() : 0;
}

uint32_t icon_t::natural_height() const {
    if (!mask_bitmap) return 0;
    const uint32_t rows = mask_bitmap->rows();
    return colour_bitmap ? rows : rows / 2;
}

void icon_t::describe(qel::string_t& out, uint32_t value) const {
    out.appendf("%Xh[Icon:%dx%d]", value, static_cast<int>(natural_width()),
                static_cast<int>(natural_height()));
}

void icon_t::convert_to_argb(qel::direct_bitmap_t& out) const {
    const uint32_t width = natural_width();
    const uint32_t height = natural_height();
    // A crafted resource may claim any size: beyond the largest rendering it
    // yields none (and every size scaled from it is transparent).
    if (width > max_rendering_size || height > max_rendering_size) {
        out.resize(0, 0);
        return;
    }
    out.resize(width, height);
    if (!mask_bitmap) return;
    const bitmap_t& mask = *mask_bitmap;
    const bitmap_t* colour = colour_bitmap.get();
    const uint32_t depth = colour ? colour->bits_per_pixel() : 1;
    const bool indexed = colour && depth <= 8;
    // Another depth stays transparent.
    if (colour && !indexed && depth != 16 && depth != 24 && depth != 32) return;

    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* and_row = mask.row(y);
        const uint8_t* xor_row = colour ? colour->row(y) : mask.row(height + y);
        if (!and_row || !xor_row) break;
        // Rows are padded to whole words, but a colour bitmap narrower or
        // shorter than its mask (a crafted resource) must not be read past its
        // own size: those pixels stay transparent.
        const uint32_t columns = colour ? std::min(width, colour->width()) : width;
        uint32_t* pixels = out.pixels.data() + size_t(y) * out.stride;
        for (uint32_t x = 0; x < columns; ++x) {
            const uint32_t alpha = bit_set(and_row, x) ? 0 : 0xFF000000;
            uint32_t rgb = 0;
            if (!colour) {
                rgb = bit_set(xor_row, x) ? 0xFFFFFF : 0;
            } else if (indexed) {
                // One bit per pixel reads through the colour table like the
                // other indexed depths, never through the mask.
                const uint32_t index = packed_index(xor_row, x, depth);
                rgb = index < colour->colour_table().size() ? colour->colour_table()[index] & 0xFFFFFF : 0;
            } else if (depth == 16) {
                const uint32_t p = uint32_t(xor_row[2 * x]) | uint32_t(xor_row[2 * x + 1]) << 8;
                const uint32_t r5 = (p >> 11) & 31, g6 = (p >> 5) & 63, b5 = p & 31;
                rgb = (r5 << 3 | r5 >> 2) << 16 | (g6 << 2 | g6 >> 4) << 8 | (b5 << 3 | b5 >> 2);
            } else if (depth == 24) {
                const uint8_t* p = xor_row + 3 * x;
                rgb = uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
            } else {
                const uint8_t* p = xor_row + 4 * x;
                rgb = uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
            }
            pixels[x] = alpha | rgb;
        }
    }
}

const qel::direct_bitmap_t& icon_t::argb_image(uint32_t width, uint32_t height) {
    static const qel::direct_bitmap_t none;
    if (!rendering_size_acceptable(width, height)) return none;

    const uint64_t natural_key = rendering_key(natural_width(), natural_height());
    const uint64_t key = rendering_key(width, height);
    if (auto it = renderings.find(key); it != renderings.end()) {
        if (key != natural_key) {
            // Most recently used last.
            std::erase(recent_sizes, key);
            recent_sizes.push_back(key);
        }
        return it->second;
    }

    auto natural = renderings.find(natural_key);
    if (natural == renderings.end()) {
        qel::direct_bitmap_t made;
        convert_to_argb(made);
        natural = renderings.emplace(natural_key, std::move(made)).first;
        if (key == natural_key) return natural->second;
    }
    qel::direct_bitmap_t scaled(width, height);
    qel::resample_argb(scaled, natural->second);
    // A cursor animated through many sizes must not keep them all.
    if (recent_sizes.size() >= kept_scaled_renderings) {
        renderings.erase(recent_sizes.front());
        recent_sizes.erase(recent_sizes.begin());
    }
    recent_sizes.push_back(key);
    return renderings.emplace(key, std::move(scaled)).first->second;
}

} // namespace windows
