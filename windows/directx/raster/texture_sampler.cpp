#include "windows/directx/raster/texture_sampler.h"

#include <algorithm>

namespace windows::raster {

bool texture_sampler_t::prepare(const texture_view_t& texture, bool bilinear, bool clamp_u, bool clamp_v,
                                const std::array<float, 3>& u, const std::array<float, 3>& v,
                                bool degenerate) {
    // A zero width or height would make the masks all ones and let any
    // position index outside the texel array.
    if (texture.texels == nullptr || texture.width == 0 || texture.height == 0) {
        return false;
    }
    // Positions are kept in 1/64 texel, for point sampling too: a sample
    // that falls on a texel boundary (u x W a whole number, as on any quad
    // scaled by a whole factor) then lands on the same side of it at every
    // pixel, whatever the rounding of the interpolation.
    const std::uint32_t f = 64;
    const std::uint32_t width_units = texture.width * f;
    const std::uint32_t height_units = texture.height * f;
    scale_u = static_cast<float>(width_units);
    scale_v = static_cast<float>(height_units);
    // Point sampling takes the texel whose area holds the sample, u x W
    // rounded down, after the position is rounded to the nearest 1/64 texel;
    // bilinear filtering weighs the four texel centres around it, so its
    // position is measured from the centres.
    offset = bilinear ? -31.5f : 0.5f;
    mask_u = width_units - 1;
    mask_v = height_units - 1;
    texels = texture.texels;
    row_shift = texture.row_shift;

    // Wrap keeps the position within 32-bit range; clamp within the texture,
    // the last texel's position (W - 1) * F included. A non-degenerate
    // triangle narrows both to the range of its own vertices, which keeps
    // extrapolation past the edges from reaching the neighbouring texels.
    const auto bounds = [&](bool clamp, std::uint32_t size, const std::array<float, 3>& coords, float scale,
                            float& lower, float& upper) {
        const float base_lower = clamp ? 0.0f : -2147483648.0f;
        const float base_upper = clamp ? static_cast<float>((size - 1) * f) : 2147483648.0f;
        if (degenerate) {
            lower = base_lower;
            upper = base_upper;
            return;
        }
        const float a = coords[0] * scale, b = coords[1] * scale, c = coords[2] * scale;
        lower = max_or_bound(std::min({a, b, c}), base_lower);
        upper = min_or_bound(std::max({a, b, c}), base_upper);
        if (clamp) {
            // Vertices wholly left of the texture would leave the upper
            // bound negative, and a negative position masks to a column far
            // from column 0; hold both bounds within the texture, so that such
            // a triangle shows column 0 as one wholly right of it shows W - 1.
            lower = min_or_bound(lower, base_upper);
            upper = max_or_bound(upper, base_lower);
        }
    };
    bounds(clamp_u, texture.width, u, scale_u, lower_u, upper_u);
    bounds(clamp_v, texture.height, v, scale_v, lower_v, upper_v);
    return true;
}

} // namespace windows::raster
