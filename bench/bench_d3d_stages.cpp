// Pixels per second of the Direct3D pixel stages, each over a row of 4096
// pixels with varied inputs: the texel combine, a bilinear sample, the 65h
// blend (source alpha over the target) at 32 and 16 bits per pixel, and the
// dithered RGB565 pack. The SSE2 forms are what the rasterisers run; the
// scalar forms are measured beside them for scale.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "windows/directx/raster/pixel_pipeline.h"
#include "windows/directx/raster/pixel_stages.h"
#include "windows/directx/raster/texture_sampler.h"

namespace {

using namespace windows::raster;

constexpr int row = 4096;

// Fills n words from a linear congruential step that wraps modulo 2^32, so the same seed always
// gives the same stream. The seed is stepped before each store, so seed 1 gives 1 × 1664525 +
// 1013904223 = 1015568748 as its first word, not 1.
std::vector<std::uint32_t> words(std::size_t n, std::uint32_t seed) {
    std::vector<std::uint32_t> out(n);
    for (auto& w : out) {
        seed = seed * 1664525u + 1013904223u;
        w = seed;
    }
    return out;
}

void bm_combine_sse2(benchmark::State& state) {
    // The two streams use different seeds, so each pixel combines an unrelated diffuse and texel
    // pair.
    const auto diffuse = words(row, 1), texel = words(row, 2);
    std::vector<std::uint32_t> out(row);
    for (auto _ : state) {
        for (int i = 0; i < row; ++i) {
            const __m128i c =
                sse2::combine_texel(sse2::unpack_argb8888(diffuse[i]), sse2::unpack_argb8888(texel[i]),
                                    combine_op_t::modulate, combine_op_t::texture);
            out[i] = sse2::pack_argb8888(c);
        }
        benchmark::DoNotOptimize(out.data());
    }
    // Each iteration handles row pixels, so the item rate the library reports is pixels per
    // second.
    state.SetItemsProcessed(int64_t(state.iterations()) * row);
}
BENCHMARK(bm_combine_sse2);

void bm_combine_scalar(benchmark::State& state) {
    const auto diffuse = words(row, 1), texel = words(row, 2);
    std::vector<std::uint32_t> out(row);
    for (auto _ : state) {
        for (int i = 0; i < row; ++i) {
            const lanes_t c =
                scalar::combine_texel(scalar::unpack_argb8888(diffuse[i]), scalar::unpack_argb8888(texel[i]),
                                      combine_op_t::modulate, combine_op_t::texture);
            out[i] = scalar::pack_argb8888(c);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * row);
}
BENCHMARK(bm_combine_scalar);

// A 256 x 256 texture sampled along a diagonal span of positions (1/64 texel).
template <bool vector>
void bm_bilinear(benchmark::State& state) {
    // The seed-3 stream fills all 65536 texels of the 256 × 256 texture that both forms of this
    // benchmark sample.
    const auto texels = words(256 * 256, 3);
    texture_sampler_t sampler;
    sampler.prepare({texels.data(), 256, 256, 8}, true, false, false, {0, 1, 1}, {0, 0, 1}, true);
    std::vector<std::uint32_t> out(row);
    for (auto _ : state) {
        for (int i = 0; i < row; ++i) {
            // The texture positions step by 37 and 11 per pixel, that is 37/64 and 11/64 of a
            // texel. Neighbouring pixels therefore often share texels, and the last pixel (i =
            // 4095) reaches s = 151515.
            const std::int32_t s = i * 37, t = i * 11;
            if constexpr (vector) {
                out[i] = sse2::pack_argb8888(sse2::sample_texel(sampler, s, t, true, false));
            } else {
                out[i] = scalar::pack_argb8888(scalar::sample_texel(sampler, s, t, true, false));
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * row);
}
// Name replaces the template spelling in the report, so the SSE2 and scalar runs sort side by
// side.
BENCHMARK(bm_bilinear<true>)->Name("bm_bilinear_sample_sse2");
BENCHMARK(bm_bilinear<false>)->Name("bm_bilinear_sample_scalar");

template <bool vector>
void bm_blend65_32(benchmark::State& state) {
    const auto src = words(row, 4);
    // The target is not const and is overwritten in place. Each pass therefore blends onto the
    // result of the pass before, and the target values change from one iteration to the next.
    auto target = words(row, 5);
    for (auto _ : state) {
        for (int i = 0; i < row; ++i) {
            if constexpr (vector) {
                target[i] = sse2::pack_argb8888(sse2::blend(sse2::unpack_argb8888(src[i]),
                                                            sse2::unpack_argb8888(target[i]),
                                                            blend_t::src_alpha, blend_t::inv_src_alpha));
            } else {
                target[i] = scalar::pack_argb8888(scalar::blend(scalar::unpack_argb8888(src[i]),
                                                                scalar::unpack_argb8888(target[i]),
                                                                blend_t::src_alpha, blend_t::inv_src_alpha));
            }
        }
        benchmark::DoNotOptimize(target.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * row);
}
BENCHMARK(bm_blend65_32<true>)->Name("bm_blend65_32bit_sse2");
BENCHMARK(bm_blend65_32<false>)->Name("bm_blend65_32bit_scalar");

// The 16-bit output with the blend: unpack the target, blend, dither and pack,
// the offsets rotated per column as a span does.
template <bool vector>
void bm_blend65_16(benchmark::State& state) {
    const auto src = words(row, 6);
    std::vector<std::uint16_t> target(row);
    // The starting target is taken from the source stream at a scattered index, shifted right by 3
    // and truncated to 16 bits. For i = 1 this gives src[7] >> 3, so target and source differ at
    // each pixel.
    for (int i = 0; i < row; ++i)
        target[i] = std::uint16_t(src[(i * 7) % row] >> 3);
    for (auto _ : state) {
        if constexpr (vector) {
            // The offsets are reset at the start of every pass, so each pass dithers from the same
            // phase.
            __m128i off = sse2::dither_offsets(0, 1);
            for (int i = 0; i < row; ++i) {
                const __m128i c = sse2::blend(sse2::unpack_argb8888(src[i]), sse2::unpack_rgb565(target[i]),
                                              blend_t::src_alpha, blend_t::inv_src_alpha);
                // The packed result replaces the target, and the next pass unpacks and blends it
                // again.
                target[i] = sse2::pack_rgb565(c, off);
                off = sse2::next_dither_column(off);
            }
        } else {
            lanes_t off = scalar::dither_offsets(0, 1);
            for (int i = 0; i < row; ++i) {
                const lanes_t c =
                    scalar::blend(scalar::unpack_argb8888(src[i]), scalar::unpack_rgb565(target[i]),
                                  blend_t::src_alpha, blend_t::inv_src_alpha);
                target[i] = scalar::pack_rgb565(c, off);
                off = scalar::next_dither_column(off);
            }
        }
        benchmark::DoNotOptimize(target.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * row);
}
BENCHMARK(bm_blend65_16<true>)->Name("bm_blend65_16bit_sse2");
BENCHMARK(bm_blend65_16<false>)->Name("bm_blend65_16bit_scalar");

template <bool vector>
void bm_dither_pack(benchmark::State& state) {
    const auto src = words(row, 8);
    std::vector<std::uint16_t> target(row);
    for (auto _ : state) {
        if constexpr (vector) {
            // These start offsets differ from the blend benchmark's only in the second argument;
            // the sequence then advances one column per pixel.
            __m128i off = sse2::dither_offsets(0, 2);
            for (int i = 0; i < row; ++i) {
                target[i] = sse2::pack_rgb565(sse2::unpack_argb8888(src[i]), off);
                off = sse2::next_dither_column(off);
            }
        } else {
            lanes_t off = scalar::dither_offsets(0, 2);
            for (int i = 0; i < row; ++i) {
                target[i] = scalar::pack_rgb565(scalar::unpack_argb8888(src[i]), off);
                off = scalar::next_dither_column(off);
            }
        }
        benchmark::DoNotOptimize(target.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * row);
}
BENCHMARK(bm_dither_pack<true>)->Name("bm_dither_pack_sse2");
BENCHMARK(bm_dither_pack<false>)->Name("bm_dither_pack_scalar");

// Fog over w: distance, factor and the channel mix.
void bm_fog_sse2(benchmark::State& state) {
    const auto src = words(row, 9);
    const fog_t fog = make_fog(0x41200000u, 0x42C80000u, 0x00808080u); // 10 to 100, grey
    // The fog colour is loaded once outside the timed loop, so only the per-pixel distance, factor
    // and mix are measured.
    const __m128i fog_colour = sse2::load(fog.colour);
    std::vector<std::uint32_t> out(row);
    for (auto _ : state) {
        for (int i = 0; i < row; ++i) {
            // The value passed in is i × 0.03, so it runs from 0 to 122.85 across the row. About
            // the first 334 pixels lie below 10 (i = 334 gives 10.02), and pixels from i = 3334
            // lie past 100, so both clamped ends are exercised.
            const std::int32_t f = fog_factor(fog_distance(float(i) * 0.03f, fog), fog.scale);
            out[i] = sse2::pack_argb8888(sse2::apply_fog(sse2::unpack_argb8888(src[i]), f, fog_colour));
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * row);
}
BENCHMARK(bm_fog_sse2);

// A whole pixel of a fogged, bilinear, modulated, alpha-tested, blended and
// dithered 16-bit key (1C4655431E3h), its fields fixed at compile time as a
// specialised rasteriser has them, beside the same key decoded at run time.
template <bool fixed>
void bm_pixel_16bit(benchmark::State& state) {
    // The fields are computed at compile time from the literal key, so shade_pixel can fold away
    // its branches.
    static constexpr pixel_fields_t constant = pixel_fields(0x1C4655431E3ull);
    // Because the key is volatile, the compiler cannot treat it as a constant. pixel_fields
    // therefore runs on a run-time value, and shade_pixel must test the fields as it goes.
    volatile rasteriser_key runtime_key = 0x1C4655431E3ull;
    const pixel_fields_t runtime = pixel_fields(runtime_key);
    const auto texels = words(256 * 256, 10);
    const auto colours = words(row, 11);
    texture_sampler_t sampler;
    sampler.prepare({texels.data(), 256, 256, 8}, true, false, false, {0, 1, 1}, {0, 0, 1}, true);
    pixel_context_t ctx;
    ctx.sampler = &sampler;
    // The key tests alpha, and this reference is what each pixel's alpha is compared against.
    ctx.alpha_reference = 0x10;
    ctx.fog = make_fog(0x41200000u, 0x42C80000u, 0x00808080u);
    // The depth buffer starts at 0xFFFF, the far value in 16 bits.
    std::vector<std::uint16_t> target(row), zbuffer(row, 0xFFFF);
    for (auto _ : state) {
        // The dither offsets are reset each pass, so every pass covers the same dither sequence.
        __m128i off = sse2::dither_offsets(0, 0);
        for (int i = 0; i < row; ++i) {
            // The first field, i × 13, is at most 53235 for i below 4096, so the 16-bit mask never
            // changes it. The last field cycles through 0 to 127 every 128 pixels.
            const pixel_position_t p{std::uint32_t(i * 13 & 0xFFFF), i * 37, i * 11, float(i & 127)};
            const __m128i diffuse = sse2::unpack_argb8888(colours[i]);
            if constexpr (fixed) {
                // The fixed and run-time forms take exactly the same arguments apart from the
                // fields, so the timing difference comes from the key handling alone.
                sse2::shade_pixel<16>(constant, ctx, p, diffuse, off, &target[i], &zbuffer[i]);
            } else {
                sse2::shade_pixel<16>(runtime, ctx, p, diffuse, off, &target[i], &zbuffer[i]);
            }
            off = sse2::next_dither_column(off);
        }
        // Restoring the far value after each pass means every pass meets the same depth contents
        // as the first. Without it, depth values written in one pass would change which pixels
        // pass the test in the next.
        std::fill(zbuffer.begin(), zbuffer.end(), 0xFFFF);
        benchmark::DoNotOptimize(target.data());
    }
    // Items are pixels shaded, whether or not a pixel's depth or alpha test discarded it.
    state.SetItemsProcessed(int64_t(state.iterations()) * row);
}
BENCHMARK(bm_pixel_16bit<true>)->Name("bm_pixel_16bit_fixed_key");
BENCHMARK(bm_pixel_16bit<false>)->Name("bm_pixel_16bit_runtime_key");

} // namespace
