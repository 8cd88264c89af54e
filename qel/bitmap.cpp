#include "qel/bitmap.h"

#include <algorithm>
#include <cstring>

#include "qel/exception.h"

namespace qel {

template <typename pixel_type, int a_shift, int a_bits, int r_shift, int r_bits, int g_shift, int g_bits,
          int b_shift, int b_bits>
basic_direct_bitmap_t<pixel_type, a_shift, a_bits, r_shift, r_bits, g_shift, g_bits, b_shift,
                      b_bits>::basic_direct_bitmap_t(uint32_t width, uint32_t height) {
    // The pixel count is a 32-bit number throughout the program (texture
    // uploads, screenshot code); a size beyond it would silently wrap.
    if (!this->size_fits(width, height))
        throw string_exception_t("Bitmap of %ux%u pixels is too large", width, height);
    this->resize(width, height);
}

template class basic_direct_bitmap_t<uint32_t, 24, 8, 16, 8, 8, 8, 0, 8>;

void resample_argb(direct_bitmap_t& destination, const direct_bitmap_t& source) {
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

} // namespace qel
