#pragma once
// Texture sampling of the stage-0 texture: per triangle, prepare() fixes the
// scales, offsets, bounds and masks; per pixel, the position in 1/64 texel
// (a / q + offset, bounded, rounded down) selects one texel (point sampling,
// the texel holding it) or four texels weighed by bilinear_weight_table.
#include <array>
#include <cstdint>
#include <emmintrin.h>

#include "windows/directx/raster/pixel_stages.h"

namespace windows::raster {

// What the stage reads of a texture surface: `texels` holds `height` rows of
// 2^row_shift words 0xAARRGGBB, of which the first `width` of a row are texels.
struct texture_view_t {
    const std::uint32_t* texels = nullptr;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t row_shift = 0;
};

struct texture_sampler_t {
    float scale_u = 0; // W * F, F = 64: positions in 1/64 texel
    float scale_v = 0; // H * F
    // -31.5 bilinear (from the texel centres); +0.5 point (the position
    // rounded to 1/64 texel, then the texel holding it).
    float offset = 0;
    float lower_u = 0, upper_u = 0;
    float lower_v = 0, upper_v = 0;
    std::uint32_t mask_u = 0; // W * F - 1
    std::uint32_t mask_v = 0; // H * F - 1
    const std::uint32_t* texels = nullptr;
    std::uint32_t row_shift = 0;

    // Per triangle. u and v are the plain vertex coordinates (for the
    // bounds), in argument order; a degenerate triangle's bounds come from
    // the address modes alone. Returns false for a texture without texels
    // (width or height 0, or no texel array): it has nothing to sample, and
    // the rasteriser draws as for a vertex format without texture
    // coordinates (no texture stage, no combine).
    bool prepare(const texture_view_t& texture, bool bilinear, bool clamp_u, bool clamp_v,
                 const std::array<float, 3>& u, const std::array<float, 3>& v, bool degenerate);

    // The texture lanes (q, a, b) of one vertex: rhw, u * rhw * Su and
    // v * rhw * Sv, the products with rhw formed first. A degenerate
    // triangle holds its first vertex's values at every pixel; the planes
    // of any other triangle take u * rhw per vertex and fold the scales into
    // their per-triangle factor.
    std::array<float, 3> vertex_values(float rhw, float u, float v) const {
        return {rhw, (u * rhw) * scale_u, (v * rhw) * scale_v};
    }
};

// The texel at one integer position pair; the word index stays inside the
// array for every position since the masks keep x below W and y below H.
[[gnu::always_inline]] inline std::uint32_t texel_word(const texture_sampler_t& sampler, std::uint32_t x,
                                                       std::uint32_t y, bool force_opaque) {
    const std::uint32_t word = sampler.texels[(y << sampler.row_shift) + x];
    return force_opaque ? (word | 0xFF000000u) : word;
}

// Texel positions of a bilinear sample and the index of its weights.
struct bilinear_taps_t {
    std::uint32_t x0, x1, y0, y1, weights;
};

[[gnu::always_inline]] inline bilinear_taps_t bilinear_taps(const texture_sampler_t& sampler, std::int32_t s,
                                                            std::int32_t t) {
    const std::uint32_t us = static_cast<std::uint32_t>(s);
    const std::uint32_t ut = static_cast<std::uint32_t>(t);
    const std::uint32_t s1 = us & sampler.mask_u;
    const std::uint32_t s2 = (us + 63) & sampler.mask_u;
    const std::uint32_t t1 = ut & sampler.mask_v;
    const std::uint32_t t2 = (ut + 63) & sampler.mask_v;
    return {s1 >> 6, s2 >> 6, t1 >> 6, t2 >> 6, bilinear_weight_table[(t1 & 63) * 64 + (s1 & 63)]};
}

namespace scalar {

// The texel at the integer position (s, t) of the depth vector's lanes 2
// and 3. force_opaque (alpha operation DIFFUSE) sets the alpha of every
// texel word read to 255 before filtering.
[[gnu::always_inline]] inline lanes_t sample_texel(const texture_sampler_t& sampler, std::int32_t s,
                                                   std::int32_t t, bool bilinear, bool force_opaque) {
    if (!bilinear) {
        const std::uint32_t x = (static_cast<std::uint32_t>(s) & sampler.mask_u) >> 6;
        const std::uint32_t y = (static_cast<std::uint32_t>(t) & sampler.mask_v) >> 6;
        return unpack_argb8888(texel_word(sampler, x, y, force_opaque));
    }
    const bilinear_taps_t taps = bilinear_taps(sampler, s, t);
    const lanes_t c00 = unpack_argb8888(texel_word(sampler, taps.x0, taps.y0, force_opaque));
    const lanes_t c10 = unpack_argb8888(texel_word(sampler, taps.x1, taps.y0, force_opaque));
    const lanes_t c01 = unpack_argb8888(texel_word(sampler, taps.x0, taps.y1, force_opaque));
    const lanes_t c11 = unpack_argb8888(texel_word(sampler, taps.x1, taps.y1, force_opaque));
    const std::int32_t w00 = taps.weights & 0xFF, w10 = taps.weights >> 8 & 0xFF;
    const std::int32_t w01 = taps.weights >> 16 & 0xFF, w11 = taps.weights >> 24;
    lanes_t out;
    for (int i = 0; i < 4; ++i) {
        out[i] = (w00 * c00[i] + w10 * c10[i] + w01 * c01[i] + w11 * c11[i]) >> 6;
    }
    return out;
}

// One axis of the position: a / q + offset, raised to the lower bound (a
// value that is not a number becomes it), lowered to the upper bound,
// rounded down (out of range gives -2^31).
[[gnu::always_inline]] inline std::int32_t texture_position(float a, float q, float offset, float lower,
                                                            float upper) {
    return floor_to_int32(min_or_bound(max_or_bound(a / q + offset, lower), upper));
}

// The whole per-pixel stage from the three texture plane values.
[[gnu::always_inline]] inline lanes_t sample(const texture_sampler_t& sampler, float q, float a, float b,
                                             bool bilinear, bool force_opaque) {
    const std::int32_t s = texture_position(a, q, sampler.offset, sampler.lower_u, sampler.upper_u);
    const std::int32_t t = texture_position(b, q, sampler.offset, sampler.lower_v, sampler.upper_v);
    return sample_texel(sampler, s, t, bilinear, force_opaque);
}

} // namespace scalar

namespace sse2 {

// The two texels of each row interleaved byte by byte and widened to 16-bit
// pairs (c00, c10 per channel; c01, c11 per channel), each pair multiplied by
// its pair of weights and added in one 16 x 16 -> 32 multiply-add (products
// at most 255 x 64, sums at most 255 x 64), the rows summed and shifted right
// by 6: the same integers as the scalar form.
[[gnu::always_inline]] inline __m128i sample_texel(const texture_sampler_t& sampler, std::int32_t s,
                                                   std::int32_t t, bool bilinear, bool force_opaque) {
    if (!bilinear) {
        const std::uint32_t x = (static_cast<std::uint32_t>(s) & sampler.mask_u) >> 6;
        const std::uint32_t y = (static_cast<std::uint32_t>(t) & sampler.mask_v) >> 6;
        return unpack_argb8888(texel_word(sampler, x, y, force_opaque));
    }
    const bilinear_taps_t taps = bilinear_taps(sampler, s, t);
    const std::uint32_t* row0 = sampler.texels + (taps.y0 << sampler.row_shift);
    const std::uint32_t* row1 = sampler.texels + (taps.y1 << sampler.row_shift);
    __m128i c00 = _mm_cvtsi32_si128(static_cast<int>(row0[taps.x0]));
    __m128i c10 = _mm_cvtsi32_si128(static_cast<int>(row0[taps.x1]));
    __m128i c01 = _mm_cvtsi32_si128(static_cast<int>(row1[taps.x0]));
    __m128i c11 = _mm_cvtsi32_si128(static_cast<int>(row1[taps.x1]));
    if (force_opaque) {
        const __m128i opaque = _mm_cvtsi32_si128(static_cast<int>(0xFF000000u));
        c00 = _mm_or_si128(c00, opaque), c10 = _mm_or_si128(c10, opaque);
        c01 = _mm_or_si128(c01, opaque), c11 = _mm_or_si128(c11, opaque);
    }
    const __m128i zero = _mm_setzero_si128();
    const __m128i top = _mm_unpacklo_epi8(_mm_unpacklo_epi8(c00, c10), zero);    // (c00, c10) per channel
    const __m128i bottom = _mm_unpacklo_epi8(_mm_unpacklo_epi8(c01, c11), zero); // (c01, c11) per channel
    const __m128i w16 = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(taps.weights)), zero);
    const __m128i top_weights = _mm_shuffle_epi32(w16, _MM_SHUFFLE(0, 0, 0, 0));    // (w00, w10)
    const __m128i bottom_weights = _mm_shuffle_epi32(w16, _MM_SHUFFLE(1, 1, 1, 1)); // (w01, w11)
    const __m128i sums =
        _mm_add_epi32(_mm_madd_epi16(top, top_weights), _mm_madd_epi16(bottom, bottom_weights));
    return _mm_srli_epi32(sums, 6);
}

} // namespace sse2

} // namespace windows::raster
