// The line rasterisers at 640 x 480 on one worker: lines per second of
// 10,000 short lines (8 pixels along the major axis, any direction) and
// 10,000 long ones (600 pixels along x), each specialised entry against the
// generic entry of its depth under the same key. The two ends' colours
// differ, so the Gouraud path runs and no twin is called.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "windows/directx/raster/line_entries.h"
#include "windows/directx/raster/line_generic.h"

namespace {

using namespace windows::raster;

constexpr int width = 640, height = 480;
constexpr int line_count = 10000;

// x, y, z, rhw, diffuse, specular, u, v (format 0x1C4; 0x44 reads the first five).
using vertex_t = std::array<std::uint32_t, 8>;

vertex_t vertex(float x, float y, float z, std::uint32_t diffuse) {
    return {std::bit_cast<std::uint32_t>(x), std::bit_cast<std::uint32_t>(y), std::bit_cast<std::uint32_t>(z),
            std::bit_cast<std::uint32_t>(1.0f), diffuse, 0, 0, 0};
}

std::vector<std::array<vertex_t, 2>> make_lines(bool long_lines) {
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> unit(0, 1);
    std::vector<std::array<vertex_t, 2>> lines;
    for (int i = 0; i < line_count; ++i) {
        // Alpha above the benchmark's reference, so the alpha test passes.
        const std::uint32_t c0 = 0xC0000000u | (rng() & 0x3FFFFFFFu);
        const std::uint32_t c1 = 0x80000000u | (rng() & 0x3FFFFFFFu);
        float x0, y0, x1, y1;
        if (long_lines) {
            x0 = 20 * unit(rng), y0 = (height - 1) * unit(rng);
            x1 = x0 + 600, y1 = (height - 1) * unit(rng);
        } else {
            x0 = 8 + (width - 16) * unit(rng), y0 = 8 + (height - 16) * unit(rng);
            const float minor = 16 * unit(rng) - 8;
            const float major = (rng() & 1) ? 8.0f : -8.0f;
            if (rng() & 1) {
                x1 = x0 + major, y1 = y0 + minor;
            } else {
                x1 = x0 + minor, y1 = y0 + major;
            }
        }
        lines.push_back({vertex(x0, y0, 0.2f + 0.5f * unit(rng), c0), vertex(x1, y1, 0.2f + 0.5f * unit(rng), c1)});
    }
    return lines;
}

void bm_lines(benchmark::State& state) {
    const line_entry_t& e = line_entries[state.range(0)];
    const bool long_lines = state.range(1) != 0;
    const bool specialised = state.range(2) != 0;
    const int bytes = e.target_bits / 8;
    std::vector<std::uint8_t> target(std::size_t(width) * height * bytes, 0);
    std::vector<std::uint8_t> depth(std::size_t(width) * height * 2, 0xFF);
    raster_context_t ctx;
    ctx.target = {target.data(), width * bytes, std::uint32_t(e.target_bits), width, height};
    ctx.zbuffer = {depth.data(), width * 2, width, height};
    ctx.clip = {0, 0, width, height};
    ctx.render_states[render_state::alpha_ref] = 0x10;
    ctx.key = e.key;
    const rasteriser_fn fn = specialised ? e.entry : (e.target_bits == 16 ? &line16_generic : &line32_generic);
    const auto lines = make_lines(long_lines);
    for (auto _ : state) {
        state.PauseTiming();
        // The depth test passes on every first draw: the z-buffer starts far.
        std::fill(depth.begin(), depth.end(), 0xFF);
        state.ResumeTiming();
        for (const auto& l : lines) {
            fn(ctx, l[0].data(), l[1].data(), nullptr);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * line_count);
    state.SetLabel(std::string(specialised ? "specialised " : "generic ") + (long_lines ? "600 px " : "8 px ") +
                   (e.target_bits == 16 ? "line16 " : "line32 ") + [&] {
                       char key[24];
                       std::snprintf(key, sizeof key, "%llx", static_cast<unsigned long long>(e.key));
                       return std::string(key);
                   }());
}

BENCHMARK(bm_lines)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1}, {0, 1}})
    ->ArgNames({"entry", "long", "specialised"})
    ->Unit(benchmark::kMillisecond);

} // namespace
