// Flat-colour twins and the fog-free hand-off at 640 x 480, 16 and 32 bits
// per pixel, in Mpixels/s of two triangles covering the screen.
// - bm_equal_colour: triangles whose three diffuse words are equal, drawn by
//   the Gouraud body of the key (what the entry drew before it handed such
//   triangles over) and by the key's flat-colour twin.
// - bm_before_fog_start: a fogged key with every vertex nearer than the fog
//   start, drawn by the fogged body with its fog stage and by the entry,
//   which hands the triangles to the drawing of its key without fog.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <string>
#include <bit>
#include <cstdint>
#include <vector>

#include "raster_setup.h"
#include "windows/directx/raster/triangle_specialised.h"
#include "windows/directx/raster/triangle_template.h"

namespace {

using namespace windows::raster;

constexpr int width = 640, height = 480;

template <int bits, rasteriser_key K>
void gouraud_body(const raster_context_t& ctx, const screen_vertex_t* v0, const screen_vertex_t* v1,
                  const screen_vertex_t* v2) {
    draw_triangle<bits, constant_key<K>>(ctx, v0, v1, v2);
}

struct case_t {
    int bits;
    rasteriser_key key;
    rasteriser_fn without_handoff, with_handoff;
    const char* name;
};

// Untextured with depth; bilinear-textured, blended; at each depth.
const case_t equal_colour_cases[] = {
    {32, 0x14400073005ull, &gouraud_body<32, 0x14400073005ull>, &triangle32_14400073005_flat, "32 untextured"},
    {32, 0x1c465543067ull, &gouraud_body<32, 0x1c465543067ull>, &triangle32_1c465543067_flat, "32 textured"},
    {16, 0x1c400044085ull, &gouraud_body<16, 0x1c400044085ull>, &triangle16_1c400044085_flat, "16 untextured"},
    {16, 0x1c4655430e7ull, &gouraud_body<16, 0x1c4655430e7ull>, &triangle16_1c4655430e7_flat, "16 textured"},
};

const case_t fog_cases[] = {
    {32, 0x1c465543167ull, &gouraud_body<32, 0x1c465543167ull>, &triangle32_1c465543167, "32 fogged"},
    {16, 0x1c4655431e7ull, &gouraud_body<16, 0x1c4655431e7ull>, &triangle16_1c4655431e7, "16 fogged"},
};

struct setup_t : raster_setup_t {
    setup_t(int bits, rasteriser_key key) : raster_setup_t(bits, width, height) {
        ctx.render_states[render_state::alpha_ref] = 0x10;
        ctx.render_states[render_state::fog_table_start] = std::bit_cast<std::uint32_t>(8.0f);
        ctx.render_states[render_state::fog_table_end] = std::bit_cast<std::uint32_t>(20.0f);
        ctx.render_states[render_state::fog_colour] = 0x00808080u;
        ctx.key = key;
    }
};

// x, y, z, rhw, diffuse, then the specular word for format 0x1C4, u, v.
using vertex_t = std::array<std::uint32_t, 8>;

vertex_t vertex(rasteriser_key key, float x, float y, float z, float rhw, float u, float v) {
    const bool specular = (key >> 32 & 0x80) != 0;
    const std::uint32_t diffuse = 0xC0A06040u;
    vertex_t w{std::bit_cast<std::uint32_t>(x), std::bit_cast<std::uint32_t>(y), std::bit_cast<std::uint32_t>(z),
               std::bit_cast<std::uint32_t>(rhw), diffuse};
    std::size_t n = 5;
    if (specular) {
        w[n++] = 0;
    }
    w[n++] = std::bit_cast<std::uint32_t>(u);
    w[n] = std::bit_cast<std::uint32_t>(v);
    return w;
}

void fill(benchmark::State& state, const case_t& c) {
    setup_t s(c.bits, c.key);
    // rhw from 0.25 to 1: w up to 4, nearer than the fog start of 8.
    const vertex_t a = vertex(c.key, 0, 0, 0.2f, 1.0f, 0, 0);
    const vertex_t b = vertex(c.key, width, 0, 0.4f, 0.5f, 4, 0);
    const vertex_t d = vertex(c.key, width, height, 0.6f, 0.25f, 4, 3);
    const vertex_t e = vertex(c.key, 0, height, 0.3f, 0.75f, 0, 3);
    const rasteriser_fn fn = state.range(0) != 0 ? c.with_handoff : c.without_handoff;
    for (auto _ : state) {
        std::fill(s.depth.begin(), s.depth.end(), 0xFF);
        fn(s.ctx, a.data(), b.data(), d.data());
        fn(s.ctx, a.data(), d.data(), e.data());
        benchmark::DoNotOptimize(s.target.data());
    }
    state.counters["Mpixels"] =
        benchmark::Counter(double(state.iterations()) * width * height / 1e6, benchmark::Counter::kIsRate);
}

void register_all() {
    for (const case_t& c : equal_colour_cases) {
        benchmark::RegisterBenchmark((std::string("bm_equal_colour/") + c.name).c_str(),
                                     [&c](benchmark::State& st) { fill(st, c); })
            ->Arg(0)
            ->Arg(1)
            ->ArgName("twin");
    }
    for (const case_t& c : fog_cases) {
        benchmark::RegisterBenchmark((std::string("bm_before_fog_start/") + c.name).c_str(),
                                     [&c](benchmark::State& st) { fill(st, c); })
            ->Arg(0)
            ->Arg(1)
            ->ArgName("handoff");
    }
}

const int registered = (register_all(), 0);

} // namespace
