// In-memory images: rectangles of 32-bit pixels, ARGB 8:8:8:8 for the
// program's own bitmaps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qel {

// A rectangle of stored pixels, top row first. Rows are padded to a multiple of
// 16 pixels, so that code working on groups of pixels never needs a ragged
// tail; the padding belongs to the bitmap and starts out 0.
//
// The storage is fixed here; what a stored value means is left to subclasses,
// which say how to turn one into ARGB 8:8:8:8.
template <typename pixel_type>
class basic_bitmap_t {
public:
    using pixel_t = pixel_type;

    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t stride = 0; // pixels from one row to the next
    std::vector<pixel_t> pixels;

    // Colour table of an indexed bitmap, or null for a direct-colour one.
    virtual const std::vector<uint32_t>* palette() const { return nullptr; }
    // Writes the ARGB 8:8:8:8 form of a stored value to `out` and returns `out`.
    virtual uint32_t* convert_pixel(pixel_t value, uint32_t* out) const = 0;
    // The stored value at `address`, which need not be aligned.
    virtual pixel_t read_pixel(const void* address) const = 0;

    // The stride for a width: rounded up to 16 in 64 bits, so a width near
    // 2^32 cannot wrap around to a small stride.
    static uint64_t stride_for(uint32_t width) { return (uint64_t(width) + 15) & ~uint64_t(15); }

    // Whether a bitmap of this size can exist: its stride and its element
    // count must stay 32-bit numbers. The stride is tested on its own so that
    // an image without rows cannot bring a width whose stride wraps to 0.
    static bool size_fits(uint32_t width, uint32_t height) {
        uint64_t stride = stride_for(width);
        return stride < (uint64_t(1) << 32) && stride * height < (uint64_t(1) << 32);
    }

    // Sets the three size fields and replaces the pixels by stride x height
    // zeros. The caller has checked `size_fits`.
    void resize(uint32_t new_width, uint32_t new_height) {
        width = new_width;
        height = new_height;
        stride = uint32_t(stride_for(new_width));
        pixels.assign(size_t(stride) * new_height, pixel_t(0));
    }

protected:
    basic_bitmap_t() = default;
    basic_bitmap_t(const basic_bitmap_t&) = default;
    basic_bitmap_t(basic_bitmap_t&&) = default;
    basic_bitmap_t& operator=(const basic_bitmap_t&) = default;
    basic_bitmap_t& operator=(basic_bitmap_t&&) = default;
    // Bitmaps live by value or through their most-derived type, never deleted
    // through this base; keeping the destructor protected makes the compiler
    // enforce that instead of paying for a virtual one.
    ~basic_bitmap_t() = default;
};

using bitmap_t = basic_bitmap_t<uint32_t>;

// A direct-colour bitmap: each stored value holds the four channels at fixed
// bit positions, given as (shift, width in bits) for alpha, red, green, blue.
template <typename pixel_type, int a_shift, int a_bits, int r_shift, int r_bits, int g_shift, int g_bits,
          int b_shift, int b_bits>
class basic_direct_bitmap_t : public basic_bitmap_t<pixel_type> {
    using base_t = basic_bitmap_t<pixel_type>;

public:
    using typename base_t::pixel_t;

    basic_direct_bitmap_t() = default;
    basic_direct_bitmap_t(uint32_t width, uint32_t height);
    basic_direct_bitmap_t(const basic_direct_bitmap_t&) = default;
    basic_direct_bitmap_t(basic_direct_bitmap_t&&) = default;
    basic_direct_bitmap_t& operator=(const basic_direct_bitmap_t&) = default;
    basic_direct_bitmap_t& operator=(basic_direct_bitmap_t&&) = default;
    ~basic_direct_bitmap_t() {
        this->pixels.clear();
        this->pixels.shrink_to_fit();
    }

    uint32_t* convert_pixel(pixel_t value, uint32_t* out) const override {
        *out = (channel<a_shift, a_bits>(value) << 24) | (channel<r_shift, r_bits>(value) << 16) |
               (channel<g_shift, g_bits>(value) << 8) | channel<b_shift, b_bits>(value);
        return out;
    }

    pixel_t read_pixel(const void* address) const override {
        const auto* bytes = static_cast<const uint8_t*>(address);
        pixel_t value = 0;
        for (size_t i = 0; i < sizeof(pixel_t); i++)
            value |= pixel_t(bytes[i]) << (8 * i);
        return value;
    }

private:
    // One channel scaled to 8 bits: wider channels keep their top 8 bits,
    // narrower ones repeat their bits so that all ones stays all ones.
    template <int shift, int bits>
    static uint32_t channel(pixel_t value) {
        static_assert(bits > 0 && bits <= 32 && shift >= 0 && shift + bits <= int(8 * sizeof(pixel_t)));
        uint32_t v = uint32_t(uint64_t(value) >> shift) & uint32_t((uint64_t(1) << bits) - 1);
        if constexpr (bits >= 8) {
            return v >> (bits - 8);
        } else {
            uint32_t out = 0;
            for (int filled = 0; filled < 8; filled += bits)
                out = (out << bits) | v;
            return (out >> ((8 + bits - 1) / bits * bits - 8)) & 0xFF;
        }
    }
};

// The program's ARGB 8:8:8:8 image: alpha in bits 24-31, red 16-23, green
// 8-15, blue 0-7. A new bitmap is transparent black.
using direct_bitmap_t = basic_direct_bitmap_t<uint32_t, 24, 8, 16, 8, 8, 8, 0, 8>;

extern template class basic_direct_bitmap_t<uint32_t, 24, 8, 16, 8, 8, 8, 0, 8>;

// Scales `source` into `destination` (already sized) by area averaging in
// 16.16 fixed point; same sizes copy the rows.
void resample_argb(direct_bitmap_t& destination, const direct_bitmap_t& source);

} // namespace qel
