// The descriptor of a new surface from the guest's: the checks of
// CreateSurface and the fields it fills, and the mipmap levels below it.
// Plain data in and out, so the fuzz target reaches every branch.
#include <algorithm>
#include <cstring>

#include "qel/little_endian.h"
#include "windows/directx/dd_surface.h"
#include "windows/directx/guest_com.h"

namespace windows {

namespace {

using qel::le::get32;
using qel::le::put32;

uint32_t floor_log2(uint32_t v) {
    uint32_t n = 0;
    while (v > 1) {
        v >>= 1;
        ++n;
    }
    return n;
}

} // namespace

void set_default_pixel_format(uint8_t* d, uint32_t bits) {
    std::memset(d + ddsd::pixel_format, 0, 32);
    put32(d + ddsd::pixel_format, 32);
    put32(d + ddsd::pf_flags, bits == 8 ? ddpf::palette_indexed8 : ddpf::rgb);
    put32(d + ddsd::pf_bits, bits);
    if (bits == 16) {
        put32(d + ddsd::pf_red, 0xF800);
        put32(d + ddsd::pf_green, 0x7E0);
        put32(d + ddsd::pf_blue, 0x1F);
    } else if (bits != 8) {
        put32(d + ddsd::pf_red, 0xFF0000);
        put32(d + ddsd::pf_green, 0xFF00);
        put32(d + ddsd::pf_blue, 0xFF);
    }
}

uint32_t describe_new_surface(const std::array<uint8_t, ddsd::size>& guest, const display_mode_t& mode,
                              std::array<uint8_t, ddsd::size>& made) {
    const uint8_t* g = guest.data();
    const uint32_t flags = get32(g + ddsd::flags);
    const uint32_t caps = get32(g + ddsd::caps);
    const bool has_format = flags & ddsd::f_pixel_format;
    const uint32_t width = (flags & ddsd::f_width) ? get32(g + ddsd::width) : mode.width;
    const uint32_t height = (flags & ddsd::f_height) ? get32(g + ddsd::height) : mode.height;
    const uint32_t bits = has_format ? get32(g + ddsd::pf_bits) : mode.bits_per_pixel;
    const uint32_t format_flags = get32(g + ddsd::pf_flags);
    // A surface without pixels would read as lost from its birth.
    if (width == 0 || height == 0) return hresult::invalid_arg;
    if (width > 1024 || height > 768) return hresult::dd_unsupported_mode;
    // Only depths the blits, the composition and the conversion read
    // correctly: a z-buffer of 16 bits, colour of 8, 16, 24 or 32 bits with
    // masks inside the pixel.
    if (has_format && (format_flags & ddpf::zbuffer)) {
        if (bits != 16) return ddresult::invalid_pixel_format;
    } else {
        if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return ddresult::invalid_pixel_format;
        if (has_format && bits < 32) {
            for (uint32_t offset : {ddsd::pf_red, ddsd::pf_green, ddsd::pf_blue, ddsd::pf_alpha})
                if (get32(g + offset) >> bits) return ddresult::invalid_pixel_format;
        }
    }
    const uint32_t pitch = (flags & ddsd::f_pitch) ? get32(g + ddsd::pitch) : width * bits / 8;
    if (width * bits / 8 != pitch) return hresult::dd_unsupported_mode;
    const bool primary = caps & ddscaps::primary_surface;
    if (has_format && primary) {
        const uint32_t kind = format_flags & 0x60;
        const uint32_t r = get32(g + ddsd::pf_red), gr = get32(g + ddsd::pf_green),
                       b = get32(g + ddsd::pf_blue);
        if (bits == 8 && kind != ddpf::palette_indexed8) return hresult::dd_unsupported_mode;
        if (bits == 16 && (kind != ddpf::rgb || r != 0xF800 || gr != 0x7E0 || b != 0x1F))
            return hresult::dd_unsupported_mode;
        if (bits == 32 && (kind != ddpf::rgb || r != 0xFF0000 || gr != 0xFF00 || b != 0xFF))
            return hresult::dd_unsupported_mode;
    }
    made.fill(0);
    uint8_t* d = made.data();
    put32(d + ddsd::dw_size, ddsd::size1);
    put32(d + ddsd::flags, 0x180F);
    put32(d + ddsd::height, height);
    put32(d + ddsd::width, width);
    put32(d + ddsd::pitch, pitch);
    if (has_format)
        std::memcpy(d + ddsd::pixel_format, g + ddsd::pixel_format, 32);
    else
        set_default_pixel_format(d, bits);
    std::memcpy(d + ddsd::caps, g + ddsd::caps, 16);
    if (primary) {
        put32(d + ddsd::flags, 0x180F | ddsd::f_back_buffer_count | ddsd::f_refresh_rate);
        put32(d + ddsd::back_buffer_count, (caps & (ddscaps::complex | ddscaps::flip)) ? 1 : 0);
        put32(d + ddsd::mipmap_count, 60);
        put32(d + ddsd::caps, (caps & ~ddscaps::back_buffer) | ddscaps::front_buffer);
    }
    return hresult::ok;
}

std::vector<std::array<uint8_t, ddsd::size>> mipmap_descriptors(const std::array<uint8_t, ddsd::size>& guest,
                                                                const std::array<uint8_t, ddsd::size>& top) {
    std::vector<std::array<uint8_t, ddsd::size>> levels;
    const uint32_t caps = get32(top.data() + ddsd::caps);
    const uint32_t mip_caps = ddscaps::mipmap | ddscaps::texture | ddscaps::complex;
    uint32_t width = get32(top.data() + ddsd::width), height = get32(top.data() + ddsd::height);
    if ((caps & mip_caps) != mip_caps || width <= 1 || height <= 1) return levels;
    // Levels below the top, never more than the halvings of the larger side
    // (the guest's count is read whether or not DDSD_MIPMAPCOUNT says so);
    // each level halves the level above, whatever size the guest gave.
    uint32_t count = get32(guest.data() + ddsd::mipmap_count);
    if (count == 0) count = floor_log2(std::min(width, height));
    count = std::min(count, floor_log2(std::max(width, height)));
    const uint32_t bits = get32(top.data() + ddsd::pf_bits);
    for (uint32_t level = 1; level <= count; ++level) {
        width = std::max<uint32_t>(width >> 1, 1);
        height = std::max<uint32_t>(height >> 1, 1);
        std::array<uint8_t, ddsd::size> sub = top;
        put32(sub.data() + ddsd::width, width);
        put32(sub.data() + ddsd::height, height);
        put32(sub.data() + ddsd::pitch, width * bits / 8);
        put32(sub.data() + ddsd::mipmap_count, count - level);
        if (level == count) put32(sub.data() + ddsd::caps, caps & ~(ddscaps::mipmap | ddscaps::complex));
        levels.push_back(sub);
    }
    return levels;
}

} // namespace windows
