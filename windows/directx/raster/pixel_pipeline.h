#pragma once
// One pixel through the stages in their fixed order: depth test, texel and
// combine, alpha test, depth write, fog, blend, and the store (32-bit) or
// dither and RGB565 pack (16-bit). A failed test ends the pixel before
// anything is written: neither the z-buffer word nor the target word
// changes, and the target is not read.
//
// The fields come in a pixel_fields_t: a generic rasteriser decodes its key
// at run time, a specialised one passes a constexpr object, and the
// always-inlined body folds every test of a constant field away.
#include <cstdint>
#include <cstring>
#include <emmintrin.h>

#include "windows/directx/raster/pixel_stages.h"
#include "windows/directx/raster/texture_sampler.h"

namespace windows::raster {

struct pixel_fields_t {
    compare_t depth_function = compare_t::always;
    bool depth_write = false;
    bool texture_stage = false; // a texel is sampled and combined
    bool bilinear = false;
    combine_op_t colour_op = combine_op_t::none;
    combine_op_t alpha_op = combine_op_t::none;
    compare_t alpha_function = compare_t::always;
    bool fog = false;
    blend_t source = blend_t::none; // none: the colour is stored unblended
    blend_t dest = blend_t::none;
    bool dither = false;

    // The same fields for a triangle whose texture has nothing to sample
    // (texture_sampler_t::prepare returned false): drawn as a key without
    // texture coordinates, the diffuse colour alone.
    constexpr pixel_fields_t without_texture() const {
        pixel_fields_t f = *this;
        f.texture_stage = false;
        return f;
    }
};

// The texture stage runs for a textured key whose vertex format carries
// texture coordinates; blending when the source factor is not 0.
constexpr pixel_fields_t pixel_fields(rasteriser_key k) {
    pixel_fields_t f;
    f.depth_function = key::depth_function(k);
    f.depth_write = key::depth_write(k);
    f.texture_stage = key::textured(k) && key::has_texture_coordinates(k);
    f.bilinear = key::bilinear(k);
    f.colour_op = key::colour_op(k);
    f.alpha_op = key::alpha_op(k);
    f.alpha_function = key::alpha_function(k);
    f.fog = key::fog(k);
    f.source = key::source_blend(k);
    f.dest = key::dest_blend(k);
    f.dither = key::dither(k);
    return f;
}

// Target and z-buffer words are read and written bytewise-typed: a surface
// whose pitch is odd leaves the words of every other row unaligned, which
// x86 takes in its stride but the language does not allow through a typed
// pointer.
template <typename word_t>
[[gnu::always_inline]] inline word_t load_word(const void* at) {
    word_t w;
    std::memcpy(&w, at, sizeof w);
    return w;
}

template <typename word_t>
[[gnu::always_inline]] inline void store_word(void* at, word_t w) {
    std::memcpy(at, &w, sizeof w);
}

// What a triangle or line reads once per call.
struct pixel_context_t {
    const texture_sampler_t* sampler = nullptr; // when the texture stage runs
    std::uint32_t alpha_reference = 0;          // low byte of ALPHAREF
    fog_t fog;
};

// The integer depth, the texture positions (lanes 0, 2 and 3 of the
// evaluated depth vector) and the fog distance (its bounded lane 1).
struct pixel_position_t {
    std::uint32_t depth;
    std::int32_t s, t;
    float fog_distance;
};

namespace scalar {

// Returns whether the pixel was drawn. `target` is the pixel's 32-bit word
// or 16-bit word by target_bits; `zword` its z-buffer word (unused when the
// fields neither test nor write depth); `dither` the offsets of its column.
template <int target_bits>
[[gnu::always_inline]] inline bool shade_pixel(const pixel_fields_t& f, const pixel_context_t& ctx,
                                               const pixel_position_t& p, const lanes_t& diffuse,
                                               const lanes_t& dither, void* target, std::uint16_t* zword) {
    static_assert(target_bits == 16 || target_bits == 32);
    if (has_depth_test(f.depth_function) && !test_depth(f.depth_function, p.depth, load_word<std::uint16_t>(zword))) {
        return false;
    }
    lanes_t colour = diffuse;
    if (f.texture_stage) {
        const lanes_t texel =
            sample_texel(*ctx.sampler, p.s, p.t, f.bilinear, f.alpha_op == combine_op_t::diffuse);
        colour = combine_texel(diffuse, texel, f.colour_op, f.alpha_op);
    }
    if (f.alpha_function != compare_t::always &&
        !test_alpha(f.alpha_function, colour[3], ctx.alpha_reference)) {
        return false;
    }
    if (f.depth_write) {
        store_word(zword, static_cast<std::uint16_t>(p.depth));
    }
    if (f.fog && p.fog_distance != 0) {
        colour = apply_fog(colour, fog_factor(p.fog_distance, ctx.fog.scale), ctx.fog.colour);
    }
    if constexpr (target_bits == 32) {
        if (f.source != blend_t::none) {
            colour = blend(colour, unpack_argb8888(load_word<std::uint32_t>(target)), f.source, f.dest);
        }
        store_word(target, pack_argb8888(colour));
    } else {
        if (f.source != blend_t::none) {
            colour = blend(colour, unpack_rgb565(load_word<std::uint16_t>(target)), f.source, f.dest);
        }
        store_word(target, pack_rgb565(colour, f.dither ? dither : lanes_t{}));
    }
    return true;
}

} // namespace scalar

namespace sse2 {

template <int target_bits>
[[gnu::always_inline]] inline bool shade_pixel(const pixel_fields_t& f, const pixel_context_t& ctx,
                                               const pixel_position_t& p, __m128i diffuse, __m128i dither,
                                               void* target, std::uint16_t* zword) {
    static_assert(target_bits == 16 || target_bits == 32);
    if (has_depth_test(f.depth_function) && !test_depth(f.depth_function, p.depth, load_word<std::uint16_t>(zword))) {
        return false;
    }
    __m128i colour = diffuse;
    if (f.texture_stage) {
        const __m128i texel =
            sample_texel(*ctx.sampler, p.s, p.t, f.bilinear, f.alpha_op == combine_op_t::diffuse);
        colour = combine_texel(diffuse, texel, f.colour_op, f.alpha_op);
    }
    if (f.alpha_function != compare_t::always &&
        !test_alpha(f.alpha_function, _mm_cvtsi128_si32(_mm_shuffle_epi32(colour, _MM_SHUFFLE(3, 3, 3, 3))),
                    ctx.alpha_reference)) {
        return false;
    }
    if (f.depth_write) {
        store_word(zword, static_cast<std::uint16_t>(p.depth));
    }
    if (f.fog && p.fog_distance != 0) {
        colour = apply_fog(colour, fog_factor(p.fog_distance, ctx.fog.scale), load(ctx.fog.colour));
    }
    if constexpr (target_bits == 32) {
        if (f.source != blend_t::none) {
            colour = blend(colour, unpack_argb8888(load_word<std::uint32_t>(target)), f.source, f.dest);
        }
        store_word(target, pack_argb8888(colour));
    } else {
        if (f.source != blend_t::none) {
            colour = blend(colour, unpack_rgb565(load_word<std::uint16_t>(target)), f.source, f.dest);
        }
        store_word(target, pack_rgb565(colour, f.dither ? dither : _mm_setzero_si128()));
    }
    return true;
}

} // namespace sse2

} // namespace windows::raster
