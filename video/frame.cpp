#include "video/frame.h"

namespace {

// A 5- or 6-bit channel widened to 8 bits by repeating its top bits.
constexpr uint32_t widen5(uint32_t c) {
    return (c << 3) | (c >> 2);
}
constexpr uint32_t widen6(uint32_t c) {
    return (c << 2) | (c >> 4);
}

} // namespace

void video_frame_t::set_format(uint16_t new_width, uint16_t new_height, uint8_t new_format) {
    if (new_width == width && new_height == height && new_format == format) return;
    switch (new_format) {
    case 1: case 2: case 4: case 8: case 15: case 16: case 32: break;
    default: throw video_format_error_t("Unsupported frame format %d", new_format);
    }
    width = new_width;
    height = new_height;
    depth = new_format == 15 ? 16 : new_format;
    format = new_format;
    stride = uint32_t(new_width) + 2 * border;
    // Growth fills with zeros; bytes already there stay where they lie (the
    // next render overwrites the visible area anyway).
    pixels.resize(size_t(new_height + 2 * border) * stride * bytes_per_pixel());
    mark_dirty();

    if (depth != 16) return; // the device fills the entries it uses
    lookup.resize(65536);
    if (new_format == 15) {
        for (uint32_t v = 0; v < 0x8000; ++v) {
            const uint32_t colour =
                (widen5((v >> 10) & 31) << 16) | (widen5((v >> 5) & 31) << 8) | widen5(v & 31);
            lookup[v] = colour;
            lookup[v + 0x8000] = colour; // bit 15 is not part of the colour
        }
    } else {
        for (uint32_t v = 0; v < 0x10000; ++v)
            lookup[v] = (widen5(v >> 11) << 16) | (widen6((v >> 5) & 63) << 8) | widen5(v & 31);
    }
}
