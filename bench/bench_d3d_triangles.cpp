// The generic triangle rasterisers at 640 x 480, 16 and 32 bits per pixel:
// fill rate of two triangles covering the screen (pixels per second), and
// triangles per second of about 100-pixel and 1-4-pixel triangles spread
// over the screen. Three keys: flat colour alone; Gouraud with a LESSEQUAL
// depth test and depth writes; and that with a bilinear, perspective-
// corrected texture modulated with the colour and SRCALPHA / INVSRCALPHA
// blending.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <vector>

#include "raster_setup.h"
#include "windows/directx/raster/triangle_generic.h"

namespace {

using namespace windows::raster;

constexpr int width = 640, height = 480;

constexpr rasteriser_key flat_key = 0x14400070000ull;
constexpr rasteriser_key depth_key = 0x14400073005ull;
constexpr rasteriser_key textured_key = 0x14465573067ull;

struct setup_t : raster_setup_t {
    setup_t(int bits, rasteriser_key key) : raster_setup_t(bits, width, height) {
        ctx.key = key | (bits == 16 ? 0x80 : 0);
    }
};

// x, y, z, rhw, diffuse, u, v (format 0x144).
using vertex_t = std::array<std::uint32_t, 7>;

vertex_t vertex(float x, float y, float z, float rhw, std::uint32_t diffuse, float u, float v) {
    return {std::bit_cast<std::uint32_t>(x), std::bit_cast<std::uint32_t>(y), std::bit_cast<std::uint32_t>(z),
            std::bit_cast<std::uint32_t>(rhw), diffuse, std::bit_cast<std::uint32_t>(u),
            std::bit_cast<std::uint32_t>(v)};
}

rasteriser_fn entry(int bits) {
    return bits == 32 ? &triangle32_generic : &triangle16_generic;
}

rasteriser_key key_of(int index) {
    return index == 0 ? flat_key : index == 1 ? depth_key : textured_key;
}

void bm_fill(benchmark::State& state) {
    const int bits = int(state.range(0));
    setup_t s(bits, key_of(int(state.range(1))));
    const vertex_t a = vertex(0, 0, 0.2f, 1.0f, 0xFF204080u, 0, 0);
    const vertex_t b = vertex(width, 0, 0.4f, 0.5f, 0xC0F08020u, 4, 0);
    const vertex_t c = vertex(width, height, 0.6f, 0.25f, 0x8040F020u, 4, 3);
    const vertex_t d = vertex(0, height, 0.3f, 0.75f, 0xFF808080u, 0, 3);
    const rasteriser_fn fn = entry(bits);
    for (auto _ : state) {
        // The depth test passes on every pixel: the z-buffer starts far.
        std::fill(s.depth.begin(), s.depth.end(), 0xFF);
        fn(s.ctx, a.data(), b.data(), c.data());
        fn(s.ctx, a.data(), c.data(), d.data());
        benchmark::DoNotOptimize(s.target.data());
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * width * height);
    state.counters["Mpixels"] =
        benchmark::Counter(double(state.iterations()) * width * height / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(bm_fill)->ArgsProduct({{16, 32}, {0, 1, 2}})->ArgNames({"bits", "key"});

// Right triangles with legs of `leg` pixels (area leg^2 / 2) on a grid over
// the screen, at off-grid positions.
void small_triangles(benchmark::State& state, float leg) {
    const int bits = int(state.range(0));
    setup_t s(bits, key_of(int(state.range(1))));
    std::vector<vertex_t> v;
    int n = 0;
    for (float y = 0.3f; y + leg < height; y += leg + 1.7f) {
        for (float x = 0.6f; x + leg < width; x += leg + 2.3f) {
            const float z = float(n % 97) / 97.0f;
            v.push_back(vertex(x, y, z, 1.0f, 0xFF102030u + std::uint32_t(n), 0, 0));
            v.push_back(vertex(x + leg, y, z, 0.9f, 0xFF405060u, 0.1f, 0));
            v.push_back(vertex(x, y + leg, z, 0.8f, 0xFF708090u, 0, 0.1f));
            ++n;
        }
    }
    const rasteriser_fn fn = entry(bits);
    for (auto _ : state) {
        std::fill(s.depth.begin(), s.depth.end(), 0xFF);
        for (std::size_t k = 0; k < v.size(); k += 3) {
            fn(s.ctx, v[k].data(), v[k + 1].data(), v[k + 2].data());
        }
        benchmark::DoNotOptimize(s.target.data());
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * n);
    state.counters["Mtriangles"] = benchmark::Counter(double(state.iterations()) * n / 1e6,
                                                        benchmark::Counter::kIsRate);
}

void bm_triangles_100_pixels(benchmark::State& state) {
    small_triangles(state, 14.0f);
}
BENCHMARK(bm_triangles_100_pixels)->ArgsProduct({{16, 32}, {1, 2}})->ArgNames({"bits", "key"});

void bm_triangles_1_to_4_pixels(benchmark::State& state) {
    small_triangles(state, 2.5f);
}
BENCHMARK(bm_triangles_1_to_4_pixels)->ArgsProduct({{16, 32}, {1, 2}})->ArgNames({"bits", "key"});

} // namespace
