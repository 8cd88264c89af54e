#pragma once
// The per-pixel stages of the software rasteriser: depth and alpha tests,
// texel combine, fog, frame-buffer blending, 32-bit output and the dithered
// RGB565 output of 16-bit targets.
//
// A colour is four 32-bit integer lanes blue, green, red, alpha: the byte
// order in memory of a 0xAARRGGBB word. Each stage has a scalar form
// (namespace scalar, on lanes_t) and an SSE2 form (namespace sse2, on
// __m128i) that give the same results bit for bit; the rasterisers use the
// SSE2 forms, the scalar ones spell out the arithmetic and check them.
//
// Channel arithmetic is integer: factors out of 256, products of at most
// 256 x 255 and shifts right by 8 that truncate, so every product fits a
// 16 x 16 -> 32-bit multiply-add (PMADDWD).
#include <array>
#include <bit>
#include <cstdint>
#include <emmintrin.h>

#include "windows/directx/raster/float_rules.h"
#include "windows/directx/raster/key_fields.h"

namespace windows::raster {

using lanes_t = std::array<std::int32_t, 4>; // blue, green, red, alpha
using float_lanes_t = std::array<float, 4>;

// ---------------------------------------------------------------------------
// Constant tables.

// Bilinear weights for the 6-bit fractions (fu, fv) at index fv * 64 + fu:
// one word with w00 in its low byte, then w10, w01 and w11, where w00 weighs
// texel (x0, y0), w10 (x1, y0), w01 (x0, y1) and w11 (x1, y1). The three
// floors leave their remainder to w11, so every entry sums to exactly 64 and
// a texture of one colour filters to that colour at every fraction.
constexpr std::array<std::uint32_t, 4096> make_bilinear_weight_table() {
    std::array<std::uint32_t, 4096> table{};
    for (std::uint32_t fv = 0; fv < 64; ++fv) {
        for (std::uint32_t fu = 0; fu < 64; ++fu) {
            const std::uint32_t w00 = (64 - fu) * (64 - fv) / 64;
            const std::uint32_t w10 = fu * (64 - fv) / 64;
            const std::uint32_t w01 = (64 - fu) * fv / 64;
            const std::uint32_t w11 = 64 - w00 - w10 - w01;
            table[fv * 64 + fu] = w00 | w10 << 8 | w01 << 16 | w11 << 24;
        }
    }
    return table;
}
alignas(64) inline constexpr std::array<std::uint32_t, 4096> bilinear_weight_table =
    make_bilinear_weight_table();

// The 4x4 Bayer index matrix halved (0-15 become 0-7): the offsets added
// before the 5- and 6-bit truncation of RGB565.
inline constexpr std::int32_t dither_matrix[4][4] = {
    {0, 4, 1, 5},
    {6, 2, 7, 3},
    {1, 5, 0, 4},
    {7, 3, 6, 2},
};

// Entry (y & 3) * 4 + (x & 3): the offsets of blue, green, red and alpha,
// channel c taking the matrix at column (x + c) & 3 of row y & 3. Each entry
// is the previous one of its row moved down by one lane, so a span loads
// one entry and rotates it per column.
constexpr std::array<lanes_t, 16> make_dither_table() {
    std::array<lanes_t, 16> table{};
    for (int r = 0; r < 4; ++r) {
        for (int k = 0; k < 4; ++k) {
            for (int c = 0; c < 4; ++c) {
                table[r * 4 + k][c] = dither_matrix[r][(k + c) & 3];
            }
        }
    }
    return table;
}
alignas(16) inline constexpr std::array<lanes_t, 16> dither_table = make_dither_table();

// ---------------------------------------------------------------------------
// Tests and depth store: one integer comparison each, shared by both forms.

// Depth test of the pixel's depth (0-65535) against the stored word, both
// unsigned, the new depth on the left. Field 0 is also what a key holds
// without a z-buffer, so it makes no test, like ALWAYS.
[[gnu::always_inline]] inline bool test_depth(compare_t function, std::uint32_t depth, std::uint16_t stored) {
    switch (function) {
    case compare_t::less: return depth < stored;
    case compare_t::equal: return depth == stored;
    case compare_t::less_equal: return depth <= stored;
    case compare_t::greater: return depth > stored;
    case compare_t::not_equal: return depth != stored;
    case compare_t::greater_equal: return depth >= stored;
    case compare_t::never:
    case compare_t::always: return true;
    }
    return true;
}

// A depth test is present (reads the z-buffer word) unless the field is 0 or 7.
constexpr bool has_depth_test(compare_t function) {
    return function != compare_t::never && function != compare_t::always;
}

// The alpha reference is the low byte of D3DRENDERSTATE_ALPHAREF.
constexpr std::uint32_t alpha_reference(std::uint32_t render_state_value) {
    return render_state_value & 0xFF;
}

// Alpha test of the low 8 bits of the alpha lane against the reference,
// unsigned, the pixel's alpha on the left. NEVER rejects every pixel.
[[gnu::always_inline]] inline bool test_alpha(compare_t function, std::int32_t alpha,
                                              std::uint32_t reference) {
    const std::uint32_t a = static_cast<std::uint32_t>(alpha) & 0xFF;
    const std::uint32_t r = reference & 0xFF;
    switch (function) {
    case compare_t::never: return false;
    case compare_t::less: return a < r;
    case compare_t::equal: return a == r;
    case compare_t::less_equal: return a <= r;
    case compare_t::greater: return a > r;
    case compare_t::not_equal: return a != r;
    case compare_t::greater_equal: return a >= r;
    case compare_t::always: return true;
    }
    return true;
}

[[gnu::always_inline]] inline void write_depth(std::uint16_t* word, std::uint32_t depth) {
    *word = static_cast<std::uint16_t>(depth);
}

// ---------------------------------------------------------------------------
// Fog: linear over w between FOGTABLESTART and FOGTABLEEND.

struct fog_t {
    float start = 0;  // subtracted from w in the depth vector's bias
    float range = 0;  // upper bound of the fog distance (may be negative or 0)
    float scale = 0;  // 256 / range, the one division per triangle
    lanes_t colour{}; // blue, green, red of FOGCOLOR; its alpha byte is dropped
};

// From the raw render-state words: the start and end are single-precision
// bit patterns, the colour a D3DCOLOR.
inline fog_t make_fog(std::uint32_t start_bits, std::uint32_t end_bits, std::uint32_t fog_colour) {
    fog_t fog;
    fog.start = std::bit_cast<float>(start_bits);
    fog.range = std::bit_cast<float>(end_bits) - fog.start;
    fog.scale = 256.0f / fog.range;
    fog.colour = {static_cast<std::int32_t>(fog_colour & 0xFF),
                  static_cast<std::int32_t>(fog_colour >> 8 & 0xFF),
                  static_cast<std::int32_t>(fog_colour >> 16 & 0xFF), 0};
    return fog;
}

// The fog distance from w: raised to 0, then lowered to the range (so a
// negative range wins), a w that is not a number giving 0.
[[gnu::always_inline]] inline float fog_distance(float w, const fog_t& fog) {
    return min_or_bound(max_or_bound(w - fog.start, 0.0f), fog.range);
}

// The fog factor 0 (none) to 256 (the fog colour alone). An ordinary range
// gives trunc(distance * scale) within 0..256 already. A denormal range
// (infinite scale) or an infinite range or w (a product that is not a
// number) truncates to -2^31, whose 256 - f would overflow and push the
// lanes out of 0..255, spilling bits between the channels of an RGB565
// word; the truncated factor is therefore held within 0..256.
[[gnu::always_inline]] inline std::int32_t fog_factor(float distance, float scale) {
    const std::int32_t f = truncate_to_int32(distance * scale);
    return f < 0 ? 0 : (f > 256 ? 256 : f);
}

// ---------------------------------------------------------------------------
// Scalar forms.

namespace scalar {

// A Gouraud colour (the +0.5 of the span start included) to the nearest
// integer within 0..255; a lane that is not a number becomes 0.
[[gnu::always_inline]] inline lanes_t quantise_colour(const float_lanes_t& colour) {
    lanes_t out;
    for (int i = 0; i < 4; ++i) {
        out[i] = truncate_to_int32(min_or_bound(max_or_bound(colour[i], 0.0f), 255.0f));
    }
    return out;
}

[[gnu::always_inline]] inline lanes_t unpack_argb8888(std::uint32_t word) {
    return {static_cast<std::int32_t>(word & 0xFF), static_cast<std::int32_t>(word >> 8 & 0xFF),
            static_cast<std::int32_t>(word >> 16 & 0xFF), static_cast<std::int32_t>(word >> 24)};
}

[[gnu::always_inline]] inline std::uint32_t pack_argb8888(const lanes_t& lanes) {
    std::uint32_t word = 0;
    for (int i = 0; i < 4; ++i) {
        const std::int32_t v = lanes[i] < 0 ? 0 : (lanes[i] > 255 ? 255 : lanes[i]);
        word |= static_cast<std::uint32_t>(v) << (8 * i);
    }
    return word;
}

// The target's low bits are left 0 (no replication), so FFFFh reads as
// (248, 252, 248) and the target has no alpha.
[[gnu::always_inline]] inline lanes_t unpack_rgb565(std::uint16_t word) {
    return {(word & 0x1F) << 3, (word >> 5 & 0x3F) << 2, (word >> 11) << 3, 0};
}

// Adds the dither offsets (zeros without dithering), saturates blue, green
// and red at 255 and keeps their top 5, 6 and 5 bits; alpha is dropped.
// Every lane is at least 0 on entry.
[[gnu::always_inline]] inline std::uint16_t pack_rgb565(const lanes_t& lanes, const lanes_t& offsets) {
    std::int32_t v[3];
    for (int i = 0; i < 3; ++i) {
        const std::int32_t sum = lanes[i] + offsets[i];
        v[i] = sum > 255 ? 255 : sum;
    }
    return static_cast<std::uint16_t>((v[2] & 0xF8) << 8 | (v[1] & 0xFC) << 3 | (v[0] & 0xF8) >> 3);
}

[[gnu::always_inline]] inline lanes_t dither_offsets(std::int32_t x, std::int32_t y) {
    return dither_table[(y & 3) * 4 + (x & 3)];
}

// The offsets of the next column: lane i takes lane i + 1, lane 3 lane 0.
[[gnu::always_inline]] inline lanes_t next_dither_column(const lanes_t& offsets) {
    return {offsets[1], offsets[2], offsets[3], offsets[0]};
}

// Every operation is the one product ((d + 1) * t) >> 8 with the operand it
// does not select forced to 255: ((255 + 1) * t) >> 8 = t and
// ((d + 1) * 255) >> 8 = d exactly. No operation (none) keeps the diffuse value.
[[gnu::always_inline]] inline std::int32_t combine_lane(combine_op_t op, std::int32_t d, std::int32_t t) {
    if (op == combine_op_t::texture) {
        d = 255;
    } else if (op != combine_op_t::modulate) {
        t = 255;
    }
    return ((d + 1) * t) >> 8;
}

[[gnu::always_inline]] inline lanes_t combine_texel(const lanes_t& diffuse, const lanes_t& texel,
                                                    combine_op_t colour_op, combine_op_t alpha_op) {
    return {combine_lane(colour_op, diffuse[0], texel[0]), combine_lane(colour_op, diffuse[1], texel[1]),
            combine_lane(colour_op, diffuse[2], texel[2]), combine_lane(alpha_op, diffuse[3], texel[3])};
}

// Blue, green and red move toward the fog colour by f / 256; alpha passes
// unchanged (multiplied by 256 and shifted back).
[[gnu::always_inline]] inline lanes_t apply_fog(const lanes_t& colour, std::int32_t f,
                                                const lanes_t& fog_colour) {
    lanes_t out;
    for (int i = 0; i < 3; ++i) {
        out[i] = (colour[i] * (256 - f) + fog_colour[i] * f) >> 8;
    }
    out[3] = (colour[3] * 256) >> 8;
    return out;
}

[[gnu::always_inline]] inline std::int32_t blend_factor(blend_t factor, const lanes_t& src,
                                                        const lanes_t& dst, int lane) {
    switch (factor) {
    case blend_t::zero: return 0;
    case blend_t::one: return 256;
    case blend_t::src_colour: return src[lane];
    case blend_t::inv_src_colour: return 256 - src[lane];
    case blend_t::src_alpha: return src[3];
    case blend_t::inv_src_alpha: return 256 - src[3];
    case blend_t::dest_alpha: return dst[3];
    case blend_t::inv_dest_alpha: return 256 - dst[3];
    case blend_t::dest_colour: return dst[lane];
    case blend_t::inv_dest_colour: return 256 - dst[lane];
    default: return 0;
    }
}

// Every lane, alpha included: (src * Fs + dst * Fd) >> 8. The destination
// comes from unpack_argb8888 or unpack_rgb565 (whose alpha 0 makes
// DESTALPHA 0 on 16-bit targets); the pack that follows saturates.
[[gnu::always_inline]] inline lanes_t blend(const lanes_t& src, const lanes_t& dst, blend_t source,
                                            blend_t dest) {
    lanes_t out;
    for (int i = 0; i < 4; ++i) {
        out[i] = (src[i] * blend_factor(source, src, dst, i) + dst[i] * blend_factor(dest, src, dst, i)) >> 8;
    }
    return out;
}

// The depth vector (depth, rhw, u * rhw * Su, v * rhw * Sv) at a pixel to
// its integer lanes: with perspective division lanes 1-3 are divided by the
// interpolated rhw (lane 1's numerator 1 under fog, giving w); then the bias
// is added, each lane raised to its lower bound and lowered to its upper one
// (the upper wins when they cross) and rounded down: a texture position takes
// the texel whose area holds it, left of 0 too (the depth and fog lanes are
// never negative there, so for them this is the truncation). `clamped` keeps
// the bounded floats: lane 1 is the fog distance.
struct depth_lanes_t {
    lanes_t integers;
    float_lanes_t clamped;
};

[[gnu::always_inline]] inline depth_lanes_t evaluate_depth_vector(const float_lanes_t& vector, bool divide,
                                                                  bool fog, const float_lanes_t& bias,
                                                                  const float_lanes_t& lower,
                                                                  const float_lanes_t& upper) {
    float_lanes_t v = vector;
    if (divide) {
        v[1] = (fog ? 1.0f : vector[1]) / vector[1];
        v[2] = vector[2] / vector[1];
        v[3] = vector[3] / vector[1];
    }
    depth_lanes_t out;
    for (int i = 0; i < 4; ++i) {
        out.clamped[i] = min_or_bound(max_or_bound(v[i] + bias[i], lower[i]), upper[i]);
        out.integers[i] = floor_to_int32(out.clamped[i]);
    }
    return out;
}

} // namespace scalar

// ---------------------------------------------------------------------------
// SSE2 forms: the same arithmetic on one register of four lanes.

namespace sse2 {

[[gnu::always_inline]] inline __m128i load(const lanes_t& lanes) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes.data()));
}

[[gnu::always_inline]] inline lanes_t store(__m128i v) {
    lanes_t lanes;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes.data()), v);
    return lanes;
}

[[gnu::always_inline]] inline __m128i quantise_colour(__m128 colour) {
    return _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(colour, _mm_setzero_ps()), _mm_set1_ps(255.0f)));
}

[[gnu::always_inline]] inline __m128i unpack_argb8888(std::uint32_t word) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i bytes = _mm_cvtsi32_si128(static_cast<int>(word));
    return _mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes, zero), zero);
}

// Signed saturation to 16 bits, then unsigned to 8: below 0 gives 0, above
// 255 gives 255.
[[gnu::always_inline]] inline std::uint32_t pack_argb8888(__m128i lanes) {
    const __m128i words = _mm_packs_epi32(lanes, lanes);
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)));
}

// Each channel masked in place and brought to its 8-bit position by one
// 16-bit product and one shift: blue * 2048 >> 8, green * 32 >> 8, red * 1 >> 8.
[[gnu::always_inline]] inline __m128i unpack_rgb565(std::uint16_t word) {
    const __m128i w = _mm_set1_epi32(word);
    const __m128i masked = _mm_and_si128(w, _mm_setr_epi32(0x001F, 0x07E0, 0xF800, 0));
    return _mm_srli_epi32(_mm_mullo_epi16(masked, _mm_setr_epi32(2048, 32, 1, 0)), 8);
}

// Offsets added, lanes narrowed to 16 bits and capped at 255, channels
// masked to their kept bits, then one multiply-add by 1, 64 and 2048 and a
// shift right by 3 forms the word.
[[gnu::always_inline]] inline std::uint16_t pack_rgb565(__m128i lanes, __m128i offsets) {
    const __m128i sum = _mm_add_epi32(lanes, offsets);
    const __m128i narrow = _mm_min_epi16(_mm_packs_epi32(sum, sum), _mm_set1_epi16(255));
    const __m128i kept = _mm_and_si128(narrow, _mm_setr_epi16(0xF8, 0xFC, 0xF8, 0, 0, 0, 0, 0));
    const __m128i parts = _mm_madd_epi16(kept, _mm_setr_epi16(1, 64, 2048, 0, 0, 0, 0, 0));
    const __m128i word = _mm_add_epi32(parts, _mm_shuffle_epi32(parts, _MM_SHUFFLE(1, 1, 1, 1)));
    return static_cast<std::uint16_t>(_mm_cvtsi128_si32(word) >> 3);
}

[[gnu::always_inline]] inline __m128i dither_offsets(std::int32_t x, std::int32_t y) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(dither_table[(y & 3) * 4 + (x & 3)].data()));
}

[[gnu::always_inline]] inline __m128i next_dither_column(__m128i offsets) {
    return _mm_shuffle_epi32(offsets, _MM_SHUFFLE(0, 3, 2, 1));
}

// All-ones in the lanes whose operand is forced to 255: blue, green and red
// follow the colour operation, alpha the alpha operation.
[[gnu::always_inline]] inline __m128i lane_mask(bool colour, bool alpha) {
    const int c = colour ? -1 : 0;
    const int a = alpha ? -1 : 0;
    return _mm_setr_epi32(c, c, c, a);
}

[[gnu::always_inline]] inline __m128i combine_texel(__m128i diffuse, __m128i texel, combine_op_t colour_op,
                                                    combine_op_t alpha_op) {
    const auto keeps_texel = [](combine_op_t op) {
        return op == combine_op_t::texture || op == combine_op_t::modulate;
    };
    // Lanes hold 0..255, so OR with 255 forces a lane to 255.
    const __m128i k255 = _mm_set1_epi32(255);
    const __m128i force_d = lane_mask(colour_op == combine_op_t::texture, alpha_op == combine_op_t::texture);
    const __m128i force_t = lane_mask(!keeps_texel(colour_op), !keeps_texel(alpha_op));
    const __m128i d = _mm_or_si128(diffuse, _mm_and_si128(force_d, k255));
    const __m128i t = _mm_or_si128(texel, _mm_and_si128(force_t, k255));
    // d + 1 <= 256 and t <= 255 sit in the low halves, the high halves are 0.
    return _mm_srli_epi32(_mm_madd_epi16(_mm_add_epi32(d, _mm_set1_epi32(1)), t), 8);
}

// (a * Fa + b * Fb) for every lane: the operands interleaved as 16-bit
// pairs, one PMADDWD. Every operand and factor is at most 256.
[[gnu::always_inline]] inline __m128i weighted_sum(__m128i a, __m128i fa, __m128i b, __m128i fb) {
    return _mm_madd_epi16(_mm_or_si128(a, _mm_slli_epi32(b, 16)), _mm_or_si128(fa, _mm_slli_epi32(fb, 16)));
}

[[gnu::always_inline]] inline __m128i apply_fog(__m128i colour, std::int32_t f, __m128i fog_colour) {
    const __m128i factors = _mm_setr_epi32(256 - f, 256 - f, 256 - f, 256);
    const __m128i fog_factors = _mm_setr_epi32(f, f, f, 0);
    return _mm_srli_epi32(weighted_sum(colour, factors, fog_colour, fog_factors), 8);
}

[[gnu::always_inline]] inline __m128i blend_factor(blend_t factor, __m128i src, __m128i dst) {
    const __m128i k256 = _mm_set1_epi32(256);
    constexpr int alpha = _MM_SHUFFLE(3, 3, 3, 3);
    switch (factor) {
    case blend_t::zero: return _mm_setzero_si128();
    case blend_t::one: return k256;
    case blend_t::src_colour: return src;
    case blend_t::inv_src_colour: return _mm_sub_epi32(k256, src);
    case blend_t::src_alpha: return _mm_shuffle_epi32(src, alpha);
    case blend_t::inv_src_alpha: return _mm_shuffle_epi32(_mm_sub_epi32(k256, src), alpha);
    case blend_t::dest_alpha: return _mm_shuffle_epi32(dst, alpha);
    case blend_t::inv_dest_alpha: return _mm_shuffle_epi32(_mm_sub_epi32(k256, dst), alpha);
    case blend_t::dest_colour: return dst;
    case blend_t::inv_dest_colour: return _mm_sub_epi32(k256, dst);
    default: return _mm_setzero_si128();
    }
}

[[gnu::always_inline]] inline __m128i blend(__m128i src, __m128i dst, blend_t source, blend_t dest) {
    return _mm_srli_epi32(
        weighted_sum(src, blend_factor(source, src, dst), dst, blend_factor(dest, src, dst)), 8);
}

struct depth_lanes_t {
    __m128i integers;
    __m128 clamped;
};

[[gnu::always_inline]] inline depth_lanes_t evaluate_depth_vector(__m128 vector, bool divide, bool fog,
                                                                  __m128 bias, __m128 lower, __m128 upper) {
    __m128 v = vector;
    if (divide) {
        // Lane 0 over 1 (depth stays screen-linear), lanes 1-3 over the rhw.
        const __m128 rhw = _mm_shuffle_ps(vector, vector, _MM_SHUFFLE(1, 1, 1, 1));
        const __m128 divisor = _mm_move_ss(rhw, _mm_set_ss(1.0f));
        __m128 numerator = vector;
        if (fog) {
            const __m128 lane1 = _mm_castsi128_ps(_mm_setr_epi32(0, -1, 0, 0));
            numerator = _mm_or_ps(_mm_andnot_ps(lane1, vector), _mm_and_ps(lane1, _mm_set1_ps(1.0f)));
        }
        v = _mm_div_ps(numerator, divisor);
    }
    const __m128 clamped = _mm_min_ps(_mm_max_ps(_mm_add_ps(v, bias), lower), upper);
    // Rounded down: the truncation, less one (adding the all-ones compare
    // mask) where it rose above the value; out of range stays -2^31.
    const __m128i truncated = _mm_cvttps_epi32(clamped);
    const __m128i above = _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(truncated), clamped));
    const __m128i indefinite = _mm_cmpeq_epi32(truncated, _mm_set1_epi32(integer_indefinite));
    return {_mm_add_epi32(truncated, _mm_andnot_si128(indefinite, above)), clamped};
}

} // namespace sse2

} // namespace windows::raster
