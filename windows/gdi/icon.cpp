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
    resample_argb(scaled, natural->second);
    // A cursor animated through many sizes must not keep them all.
    if (recent_sizes.size() >= kept_scaled_renderings) {
        renderings.erase(recent_sizes.front());
        recent_sizes.erase(recent_sizes.begin());
    }
    recent_sizes.push_back(key);
    return renderings.emplace(key, std::move(scaled)).first->second;
}

void resample_argb(qel::direct_bitmap_t& destination, const qel::direct_bitmap_t& source) {
    const uint32_t width = destination.width, height = destination.height;
    const uint32_t source_width = source.width, source_height = source.height;
    if (width == source_width && height == source_height) {
        for (uint32_t y = 0; y < height; ++y)
            std::memcpy(destination.pixels.data() + size_t(y) * destination.stride,
                        source.pixels.data() + size_t(y) * source.stride, size_t(width) * 4);
        return;
    }
    if (width == 0 || height == 0) return;
    // 16.16 steps through the source. Kept in 64 bits: a source wider than
    // 65535 pixels would wrap a 32-bit step.
    const uint64_t xs = (uint64_t(source_width) << 16) / width;
    const uint64_t ys = (uint64_t(source_height) << 16) / height;
    const uint64_t area = (xs * ys) >> 16;
    // Enlarging by more than 256 times in area leaves no weight to divide by:
    // the destination stays transparent.
    if (area == 0) return;
    for (uint32_t y = 0; y < height; ++y) {
        const uint64_t y0 = y * ys, y1 = y0 + ys;
        for (uint32_t x = 0; x < width; ++x) {
            const uint64_t x0 = x * xs, x1 = x0 + xs;
            // 64-bit sums: a large downscale would overflow 32 bits.
            uint64_t sum_a = 0, sum_r = 0, sum_g = 0, sum_b = 0;
            for (uint64_t yy = y0; yy < y1;) {
                const uint64_t wy =
                    (yy >> 16) != (y1 >> 16) ? 0x10000 - (yy & 0xFFFF) : (y1 & 0xFFFF) - (yy & 0xFFFF);
                for (uint64_t xx = x0; xx < x1;) {
                    const uint64_t wx =
                        (xx >> 16) != (x1 >> 16) ? 0x10000 - (xx & 0xFFFF) : (x1 & 0xFFFF) - (xx & 0xFFFF);
                    const uint64_t sx = xx >> 16, sy = yy >> 16;
                    uint32_t argb = 0;
                    if (sx < source_width && sy < source_height)
                        source.convert_pixel(source.pixels[size_t(sy) * source.stride + sx], &argb);
                    const uint64_t weight = ((wx >> 1) * wy) >> 15;
                    sum_a += uint64_t(argb >> 24) * weight;
                    sum_r += uint64_t((argb >> 16) & 0xFF) * weight;
                    sum_g += uint64_t((argb >> 8) & 0xFF) * weight;
                    sum_b += uint64_t(argb & 0xFF) * weight;
                    xx += wx;
                }
                yy += wy;
            }
            const auto channel = [area](uint64_t sum) {
                return uint32_t(std::min<uint64_t>(sum / area, 255));
            };
            const uint32_t pixel =
                channel(sum_a) << 24 | channel(sum_r) << 16 | channel(sum_g) << 8 | channel(sum_b);
            destination.pixels[size_t(y) * destination.stride + x] = destination.read_pixel(&pixel);
        }
    }
}

} // namespace windows
