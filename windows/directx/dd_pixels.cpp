// Fills, stretch copies, row copies and texture conversion on host memory.
#include "windows/directx/dd_pixels.h"

#include <algorithm>
#include <cstring>

namespace windows {

namespace {

// Reads a 1 to 4 byte pixel at any alignment. memcpy avoids unaligned access, and the 3-byte case
// is put together low byte first, the same order store<3> writes it in, so a value that is loaded
// and then stored comes back unchanged.
template <unsigned bytes>
uint32_t load(const uint8_t* p) {
    if constexpr (bytes == 1) {
        return *p;
    } else if constexpr (bytes == 2) {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    } else if constexpr (bytes == 3) {
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    } else {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
}

// Writes only the low `bytes` bytes of v and drops the rest, so store<2>(p, 0x12345678) writes
// 0x5678.
template <unsigned bytes>
void store(uint8_t* p, uint32_t v) {
    if constexpr (bytes == 1) {
        *p = uint8_t(v);
    } else if constexpr (bytes == 2) {
        const uint16_t w = uint16_t(v);
        std::memcpy(p, &w, 2);
    } else if constexpr (bytes == 3) {
        p[0] = uint8_t(v);
        p[1] = uint8_t(v >> 8);
        p[2] = uint8_t(v >> 16);
    } else {
        std::memcpy(p, &v, 4);
    }
}

// The destination positions [first, end) along one axis whose destination
// lies in [0, limit) and whose source position (start + i * step, 32.32,
// truncated toward minus infinity) lies in [0, source_limit). The source
// position rises with the destination one, so the valid ones are a run.
struct span_t {
    // first and end are destination positions. start stays zero when the run is empty.
    int64_t first = 0, end = 0;
    uint64_t start = 0; // the source position at `first`, 32.32
};

// Worked in 128 bits: a guest's rectangles may be anywhere in the 32-bit
// range, and a step up to almost 2^64.
span_t axis_span(int32_t d0, int32_t d1, int32_t s0, uint64_t step, uint32_t limit, uint32_t source_limit) {
    span_t span;
    span.first = std::max<int64_t>(d0, 0);
    span.end = std::min<int64_t>(d1, limit);
    // Worked example: d0 = -2, d1 = 4, s0 = 0, step = 2^31 (half a source pixel), limit 3 and
    // source_limit 10 give first 0 and end 3. Destination 0 is two steps past d0, so its source is
    // 2^32, which is pixel 1, and start = 2^32.
    const __int128 origin = __int128(s0) * (__int128(1) << 32);
    // The 32.32 source position of destination x. With s0 = -1 and step 2^32, destination d0 maps
    // to -2^32 (pixel -1), and the first walk below steps past it.
    auto source_at = [&](int64_t x) { return origin + __int128(x - d0) * __int128(step); };
    // The run is at most `limit` long, so these walks are short.
    while (span.first < span.end && source_at(span.first) < 0)
        ++span.first;
    // The trailing walk drops destinations whose source pixel (the integer part, taken with >> 32)
    // is at or past source_limit.
    while (span.end > span.first && (source_at(span.end - 1) >> 32) >= __int128(source_limit))
        --span.end;
    // start fits in 64 bits because it is non-negative and its integer part is below source_limit,
    // which is below 2^32.
    if (span.first < span.end) span.start = uint64_t(source_at(span.first));
    return span;
}

template <unsigned bytes, bool keyed>
void stretch(const dd_pixels_t& t, const dd_pixels_t& s, const dd_rect_t& d, const dd_rect_t& r,
             uint32_t key) {
    // Each step is source size over destination size in 32.32, computed in 64 bits so that right -
    // left cannot overflow int32. A 320-wide source on a 640-wide destination gives 2^31, so each
    // source pixel is drawn twice; 640 onto 320 gives 2^33, so every other one is taken. The
    // divisors are non-zero because stretch_pixels refuses empty rectangles.
    const uint64_t xstep = (uint64_t(int64_t(r.right) - r.left) << 32) / uint64_t(int64_t(d.right) - d.left);
    const uint64_t ystep = (uint64_t(int64_t(r.bottom) - r.top) << 32) / uint64_t(int64_t(d.bottom) - d.top);
    const span_t xs = axis_span(d.left, d.right, r.left, xstep, t.width, s.width);
    const span_t ys = axis_span(d.top, d.bottom, r.top, ystep, t.height, s.height);
    // An empty column run ends the call at once. An empty row run simply makes the loop below run
    // zero times.
    if (xs.first >= xs.end) return;
    // Within the runs every position is a valid source pixel; the sums after
    // the last one are never used.
    uint64_t sy = ys.start;
    for (int64_t y = ys.first; y < ys.end; ++y, sy += ystep) {
        // Start of this destination row at the first valid column. size_t keeps y * pitch out of
        // 32-bit arithmetic.
        uint8_t* out = t.pixels + size_t(y) * t.pitch + size_t(xs.first) * bytes;
        // The source row is the integer part of the 32.32 row position.
        const uint8_t* in = s.pixels + size_t(sy >> 32) * s.pitch;
        uint64_t sx = xs.start;
        // A `continue` still runs the loop's increments, so a skipped key pixel advances out and
        // sx like any other pixel.
        for (int64_t x = xs.first; x < xs.end; ++x, sx += xstep, out += bytes) {
            const uint32_t v = load<bytes>(in + size_t(sx >> 32) * bytes);
            if constexpr (keyed) {
                // The whole loaded value is compared. At 1 to 3 byte depths, a key with bits set
                // above the pixel width therefore never matches.
                if (v == key) continue;
            }
            store<bytes>(out, v);
        }
    }
}

// Chooses the instantiation at run time, so the per-pixel key test is compiled out of the unkeyed
// loop.
template <unsigned bytes>
void stretch_of(const dd_pixels_t& t, const dd_pixels_t& s, const dd_rect_t& d, const dd_rect_t& r,
                bool keyed, uint32_t key) {
    if (keyed)
        stretch<bytes, true>(t, s, d, r, key);
    else
        stretch<bytes, false>(t, s, d, r, key);
}

// Widens a 5-bit channel (0-31) to 8 bits by repeating its top bits in the low ones: 0x1F becomes
// 0xFF, 0x10 becomes 0x84, and 0 stays 0.
uint32_t expand5(uint32_t c) {
    return c << 3 | c >> 2;
}

} // namespace

// Left and top are raised to 0, and right and bottom lowered to the size, compared in 64 bits
// because the size is unsigned. {-5, 10, 700, 20} on a 640-wide surface becomes {0, 10, 640, 20}.
// When nothing is left, the result is the all-zero rectangle.
dd_rect_t clip_to(const dd_pixels_t& surface, const dd_rect_t& r) {
    dd_rect_t c{std::max(r.left, 0), std::max(r.top, 0), int32_t(std::min<int64_t>(r.right, surface.width)),
                int32_t(std::min<int64_t>(r.bottom, surface.height))};
    if (c.empty_or_inverted()) return {};
    return c;
}

void fill_pixels(const dd_pixels_t& target, const dd_rect_t& r, uint32_t colour) {
    // A view that fails fits() is left untouched, so a missing or too small block is never
    // written.
    if (!target.fits()) return;
    const dd_rect_t c = clip_to(target, r);
    if (c.empty_or_inverted()) return;
    const uint32_t bytes = target.bytes_per_pixel();
    const size_t count = size_t(c.right - c.left);
    for (int32_t y = c.top; y < c.bottom; ++y) {
        uint8_t* row = target.pixels + size_t(y) * target.pitch + size_t(c.left) * bytes;
        switch (bytes) {
        // 8-bit fills use only the low byte of colour.
        case 1: std::memset(row, int(colour & 0xFF), count); break;
        case 2: {
            uint16_t* p = reinterpret_cast<uint16_t*>(row);
            // std::fill through a uint16_t pointer is used only when the row is 2-byte aligned. An
            // odd base address or odd pitch goes pixel by pixel through store<2> instead.
            if (reinterpret_cast<uintptr_t>(row) % 2 == 0) {
                std::fill(p, p + count, uint16_t(colour));
                break;
            }
            for (size_t i = 0; i < count; ++i)
                store<2>(row + 2 * i, colour);
            break;
        }
        // 24-bit pixels take the low three bytes of colour.
        case 3:
            for (size_t i = 0; i < count; ++i)
                store<3>(row + 3 * i, colour);
            break;
        default:
            for (size_t i = 0; i < count; ++i)
                store<4>(row + 4 * i, colour);
            break;
        }
    }
}

void stretch_pixels(const dd_pixels_t& target, const dd_pixels_t& source, const dd_rect_t& d,
                    const dd_rect_t& s, bool keyed, uint32_t key) {
    // Both views must pass fits() and share a depth. Depths other than 1 to 4 bytes reach the
    // default case, and nothing is drawn.
    if (!target.fits() || !source.fits() || target.bits != source.bits) return;
    if (d.empty_or_inverted() || s.empty_or_inverted()) return;
    switch (target.bytes_per_pixel()) {
    case 1: stretch_of<1>(target, source, d, s, keyed, key); break;
    case 2: stretch_of<2>(target, source, d, s, keyed, key); break;
    case 3: stretch_of<3>(target, source, d, s, keyed, key); break;
    case 4: stretch_of<4>(target, source, d, s, keyed, key); break;
    default: break;
    }
}

void copy_pixels(const dd_pixels_t& target, uint32_t x, uint32_t y, const dd_pixels_t& source,
                 const dd_rect_t& s) {
    if (!target.fits() || !source.fits() || target.bits != source.bits) return;
    // A start point outside the target copies nothing. Otherwise the size is clipped below.
    if (x >= target.width || y >= target.height) return;
    const dd_rect_t c = clip_to(source, s);
    if (c.empty_or_inverted()) return;
    // Columns and rows shrink to what fits right of x and below y. A 100-wide source rectangle
    // placed at x = 600 on a 640-wide target copies 40 columns.
    const uint32_t columns = std::min<uint32_t>(uint32_t(c.right - c.left), target.width - x);
    const uint32_t rows = std::min<uint32_t>(uint32_t(c.bottom - c.top), target.height - y);
    const uint32_t bytes = target.bytes_per_pixel();
    // memmove is used rather than memcpy because target and source may be views of the same
    // surface's memory.
    for (uint32_t i = 0; i < rows; ++i)
        std::memmove(target.pixels + size_t(y + i) * target.pitch + size_t(x) * bytes,
                     source.pixels + size_t(c.top + i) * source.pitch + size_t(c.left) * bytes,
                     size_t(columns) * bytes);
}

// Exact match on all five values. 16 bits with masks 0x7C00, 0x3E0, 0x1F and alpha 0 is rgb555;
// the same with alpha 0x8000 is argb1555. Any other combination is unknown, which convert_texels
// refuses.
texture_format_t texture_format(uint32_t bits, uint32_t alpha, uint32_t red, uint32_t green, uint32_t blue) {
    struct row_t {
        uint32_t bits, alpha, red, green, blue;
        texture_format_t format;
    };
    static constexpr row_t rows[] = {
        {16, 0, 0xF800, 0x7E0, 0x1F, texture_format_t::rgb565},
        {16, 0, 0x7C00, 0x3E0, 0x1F, texture_format_t::rgb555},
        {32, 0, 0xFF0000, 0xFF00, 0xFF, texture_format_t::xrgb8888},
        {16, 0x8000, 0x7C00, 0x3E0, 0x1F, texture_format_t::argb1555},
        {16, 0xF000, 0xF00, 0xF0, 0xF, texture_format_t::argb4444},
        {32, 0xFF000000, 0xFF0000, 0xFF00, 0xFF, texture_format_t::argb8888},
    };
    for (const row_t& row : rows)
        if (row.bits == bits && row.alpha == alpha && row.red == red && row.green == green &&
            row.blue == blue)
            return row.format;
    return texture_format_t::unknown;
}

// Width 300 gives 9 (512 entries per row), widths 0 and 1 give 0, and the result never passes 31.
uint32_t texel_stride_log2_for(uint32_t width) {
    uint32_t s = 0;
    while (s < 31 && (uint32_t(1) << s) < width)
        ++s;
    return s;
}

void convert_texels(const dd_pixels_t& source, texture_format_t format, uint32_t* texels,
                    uint32_t stride_log2) {
    if (!source.fits() || format == texture_format_t::unknown) return;
    // Rows are read at the source pitch and written 2^stride_log2 entries apart, each texel built
    // as alpha << 24 | red << 16 | green << 8 | blue.
    for (uint32_t y = 0; y < source.height; ++y) {
        const uint8_t* in = source.pixels + size_t(y) * source.pitch;
        uint32_t* out = texels + (size_t(y) << stride_log2);
        switch (format) {
        case texture_format_t::rgb565:
            for (uint32_t x = 0; x < source.width; ++x) {
                const uint32_t v = load<2>(in + 2 * x);
                // Green has six bits and is widened as g6 << 2 | g6 >> 4, so 0x3F becomes 0xFF and
                // 0x20 becomes 0x82. The format has no alpha, so every texel is opaque.
                const uint32_t g6 = (v >> 5) & 0x3F;
                out[x] = 0xFF000000 | expand5(v >> 11) << 16 | (g6 << 2 | g6 >> 4) << 8 | expand5(v & 0x1F);
            }
            break;
        case texture_format_t::rgb555:
        case texture_format_t::argb1555: {
            const bool alpha = format == texture_format_t::argb1555;
            for (uint32_t x = 0; x < source.width; ++x) {
                const uint32_t v = load<2>(in + 2 * x);
                // rgb555 is always opaque. argb1555 takes alpha 0xFF when bit 15 is set and 0 when
                // it is clear.
                const uint32_t a = !alpha || (v & 0x8000) ? 0xFF000000 : 0;
                out[x] =
                    a | expand5((v >> 10) & 0x1F) << 16 | expand5((v >> 5) & 0x1F) << 8 | expand5(v & 0x1F);
            }
            break;
        }
        case texture_format_t::argb4444:
            for (uint32_t x = 0; x < source.width; ++x) {
                const uint32_t v = load<2>(in + 2 * x);
                // Multiplying each nibble by 0x11 repeats it into a byte, so 0xA becomes 0xAA.
                out[x] = ((v >> 12) & 0xF) * 0x11 << 24 | ((v >> 8) & 0xF) * 0x11 << 16 |
                         ((v >> 4) & 0xF) * 0x11 << 8 | (v & 0xF) * 0x11;
            }
            break;
        case texture_format_t::xrgb8888:
            for (uint32_t x = 0; x < source.width; ++x)
                out[x] = load<4>(in + 4 * x) | 0xFF000000;
            break;
        // Already in the output layout, so each row is copied as width * 4 bytes. texture_format
        // only gives this format at 32 bits, so the row is that long.
        case texture_format_t::argb8888: std::memcpy(out, in, size_t(source.width) * 4); break;
        case texture_format_t::unknown: break;
        }
    }
}

} // namespace windows
