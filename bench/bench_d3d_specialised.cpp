// Each specialised triangle entry against the generic entry with the same
// key, at 640 x 480 and 16 and 32 bits per pixel, for one key of each family:
// textured bilinear modulate, texture alpha (16-bit only), blended, fogged
// and untextured Gouraud. Fill rate of two triangles covering the screen
// (Mpixels per second) and triangles per second of about 100-pixel
// triangles spread over the screen.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <vector>

#include "raster_setup.h"
#include "windows/directx/raster/triangle_generic.h"
#include "windows/directx/raster/triangle_specialised.h"

namespace {

using namespace windows::raster;

constexpr int width = 640, height = 480;

struct setup_t : raster_setup_t {
    setup_t(int bits, rasteriser_key key) : raster_setup_t(bits, width, height) {
        ctx.render_states[render_state::alpha_ref] = 0;
        ctx.render_states[render_state::fog_table_start] = std::bit_cast<std::uint32_t>(1.5f);
        ctx.render_states[render_state::fog_table_end] = std::bit_cast<std::uint32_t>(4.0f);
        ctx.render_states[render_state::fog_colour] = 0x00808080u;
        ctx.key = key;
    }
};

// x, y, z, rhw, diffuse, specular, u, v (format 0x1C4).
using vertex_t = std::array<std::uint32_t, 8>;

vertex_t vertex(float x, float y, float z, float rhw, std::uint32_t diffuse, float u, float v) {
    return {std::bit_cast<std::uint32_t>(x),
            std::bit_cast<std::uint32_t>(y),
            std::bit_cast<std::uint32_t>(z),
            std::bit_cast<std::uint32_t>(rhw),
            diffuse,
            0,
            std::bit_cast<std::uint32_t>(u),
            std::bit_cast<std::uint32_t>(v)};
}

void bm_fill(benchmark::State& state, int bits, rasteriser_key key, rasteriser_fn fn) {
    setup_t s(bits, key);
    const vertex_t a = vertex(0, 0, 0.2f, 1.0f, 0xFF204080u, 0, 0);
    const vertex_t b = vertex(width, 0, 0.4f, 0.5f, 0xC0F08020u, 4, 0);
    const vertex_t c = vertex(width, height, 0.6f, 0.25f, 0x8040F020u, 4, 3);
    const vertex_t d = vertex(0, height, 0.3f, 0.75f, 0xFF808080u, 0, 3);
    for (auto _ : state) {
        // The depth test passes on every pixel: the z-buffer starts far.
        std::fill(s.depth.begin(), s.depth.end(), 0xFF);
        fn(s.ctx, a.data(), b.data(), c.data());
        fn(s.ctx, a.data(), c.data(), d.data());
        benchmark::DoNotOptimize(s.target.data());
    }
    state.counters["Mpixels"] =
        benchmark::Counter(double(state.iterations()) * width * height / 1e6, benchmark::Counter::kIsRate);
}

// Right triangles with legs of 14 pixels (98 pixels each) on a grid over the
// screen, at off-grid positions, with differing colours.
void bm_triangles(benchmark::State& state, int bits, rasteriser_key key, rasteriser_fn fn) {
    setup_t s(bits, key);
    const float leg = 14.0f;
    std::vector<vertex_t> v;
    int n = 0;
    for (float y = 0.3f; y + leg < height; y += leg + 1.7f) {
        for (float x = 0.6f; x + leg < width; x += leg + 2.3f) {
            const float z = float(n % 97) / 97.0f;
            v.push_back(vertex(x, y, z, 1.0f, 0xFF102030u + std::uint32_t(n), 0, 0));
            v.push_back(vertex(x + leg, y, z, 0.3f, 0xC0405060u, 0.5f, 0));
            v.push_back(vertex(x, y + leg, z, 0.5f, 0x80708090u, 0, 0.5f));
            ++n;
        }
    }
    for (auto _ : state) {
        std::fill(s.depth.begin(), s.depth.end(), 0xFF);
        for (std::size_t k = 0; k < v.size(); k += 3) {
            fn(s.ctx, v[k].data(), v[k + 1].data(), v[k + 2].data());
        }
        benchmark::DoNotOptimize(s.target.data());
    }
    state.counters["Mtriangles"] =
        benchmark::Counter(double(state.iterations()) * n / 1e6, benchmark::Counter::kIsRate);
}

#define BRANOX_BENCH_PAIR(family, bits, hex)                                                                 \
    BENCHMARK_CAPTURE(bm_fill, family##_##bits##_generic, bits, 0x##hex##ull, &triangle##bits##_generic);    \
    BENCHMARK_CAPTURE(bm_fill, family##_##bits##_specialised, bits, 0x##hex##ull, &triangle##bits##_##hex);  \
    BENCHMARK_CAPTURE(bm_triangles, family##_##bits##_generic, bits, 0x##hex##ull,                           \
                      &triangle##bits##_generic);                                                            \
    BENCHMARK_CAPTURE(bm_triangles, family##_##bits##_specialised, bits, 0x##hex##ull,                       \
                      &triangle##bits##_##hex);

BRANOX_BENCH_PAIR(bilinear_modulate, 16, 1c4005530e7)
BRANOX_BENCH_PAIR(bilinear_modulate, 32, 1c400573067)
BRANOX_BENCH_PAIR(texture_alpha, 16, 1c400d530e7)
BRANOX_BENCH_PAIR(blended, 16, 1c4655430e7)
BRANOX_BENCH_PAIR(blended, 32, 1c465543067)
BRANOX_BENCH_PAIR(fogged, 16, 1c4655431e7)
BRANOX_BENCH_PAIR(fogged, 32, 1c465543167)
BRANOX_BENCH_PAIR(gouraud, 16, 1c400051085)
BRANOX_BENCH_PAIR(gouraud, 32, 1c465073005)

} // namespace
