// The rasteriser's reference scene (d3d_reference_scene.h), one frame per
// iteration through the render queue's writer operations, the ring and 1 to
// 7 workers, at 32 and 16 (RGB565, dithered) bits per pixel; frames per
// second, Mpixels per second (the pixels the primitives cover, overdraw
// included), the processor time of all threads per frame and the share of
// triangles drawn by a generic rasteriser entry (the label, with the keys
// that lack a specialised one). Before
// anything is timed, each configuration's frame is checked against the
// reviewed CRCs of the scene: a faster rasteriser must draw the same pixels.
// Beside it, triangles of 1 to 4 pixels through the generic and the
// specialised entry of the scene's textured key, where the set-up is most
// of the cost.
//
// scripts/compare-d3d-mesa.sh prints these frames per second beside Mesa's
// (bench_d3d_reference_mesa).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "d3d_reference_scene.h"
#include "qel/crc32.h"
#include "raster_setup.h"
#include "render_thread_times.h"
#include "windows/directx/raster/entry_calls.h"
#include "windows/directx/raster/rasteriser_lookup.h"
#include "windows/directx/raster/render_worker.h"
#include "windows/directx/raster/triangle_generic.h"
#include "windows/directx/raster/triangle_specialised.h"

namespace {

using namespace reference_scene;

// The pixels the scene's primitives cover, overdraw included: the quad, the
// triangles' areas and the lines' major-axis lengths.
double covered_pixels(const scene_t& s) {
    double total = 0;
    const auto area = [](const vertex_t& a, const vertex_t& b, const vertex_t& c) {
        return 0.5 * std::abs(double(b.x - a.x) * (c.y - a.y) - double(c.x - a.x) * (b.y - a.y));
    };
    for (const auto* list : {&s.quad, &s.textured, &s.flat, &s.blended}) {
        for (std::size_t i = 0; i < list->size(); i += 3) {
            total += area((*list)[i], (*list)[i + 1], (*list)[i + 2]);
        }
    }
    for (std::size_t i = 0; i < s.lines.size(); i += 2) {
        total +=
            std::max(std::abs(s.lines[i].x - s.lines[i + 1].x), std::abs(s.lines[i].y - s.lines[i + 1].y));
    }
    return total;
}

double process_cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

const scene_t& scene() {
    static const scene_t s = make_scene();
    return s;
}

// The share of the frame's triangles that a generic entry drew, from one
// frame drawn with the entry counts on, and the keys that lacked a
// specialised entry.
std::string generic_share(renderer_t& r) {
    windows::raster::set_entry_counting(true);
    r.draw_frame();
    const auto counts = windows::raster::entry_call_counts();
    windows::raster::set_entry_counting(false);
    std::uint64_t drawn = 0, generic = 0;
    for (const auto& [name, n] : counts) {
        if (name.starts_with("triangle")) {
            drawn += n;
            generic += name.ends_with("_generic") ? n : 0;
        }
    }
    char text[48];
    std::snprintf(text, sizeof text, "generic %.1f%%", drawn == 0 ? 0.0 : 100.0 * double(generic) / double(drawn));
    std::string label = text;
    for (const auto& [key, kind] : r.queue().worker(0).missing_keys()) {
        std::snprintf(text, sizeof text, " %s:%llx", windows::raster::raster_kind_name(kind),
                      static_cast<unsigned long long>(key));
        label += text;
    }
    return label;
}

void BM_ReferenceScene(benchmark::State& state) {
    const auto bits = static_cast<std::uint32_t>(state.range(0));
    const auto workers = static_cast<std::int32_t>(state.range(1));
    renderer_t r(scene(), bits, workers);
    r.draw_frame();
    const std::uint32_t crc = qel::crc32(r.target_bytes().data(), r.target_bytes().size());
    const std::uint32_t golden = bits == 32 ? golden_crc32 : golden_crc16;
    if (crc != golden) {
        char text[96];
        std::snprintf(text, sizeof text, "frame CRC %08X, not the reviewed %08X", crc, golden);
        state.SkipWithError(text);
        return;
    }
    const std::string share = generic_share(r);
    const double cpu_before = process_cpu_seconds();
    const auto threads_before = render_bench::thread_times_t::of(r.queue());
    r.phases = {};
    const auto kernel_before = render_bench::other_threads_t::now();
    for (auto _ : state) {
        r.draw_frame();
    }
    const auto threads_after = render_bench::thread_times_t::of(r.queue());
    const double frames = double(state.iterations());
    // Of the slowest worker, the milliseconds per frame it was ready to
    // run but had no core (the machine's load), and those it ran or was
    // ready to: the rest of the frame it slept.
    const auto kernel_after = render_bench::other_threads_t::now();
    state.counters["runq ms"] =
        benchmark::Counter(kernel_after.most_waiting_since(kernel_before) * 1e3 / frames);
    state.counters["awake ms"] =
        benchmark::Counter(kernel_after.most_busy_since(kernel_before) * 1e3 / frames);
    // Where the wall time goes: writing the frame into the queue, then
    // waiting for the workers to finish it.
    state.counters["queued ms"] = benchmark::Counter(r.phases.queued * 1e3 / frames);
    state.counters["join ms"] = benchmark::Counter(r.phases.join * 1e3 / frames);
    // Where the work goes: the writer's thread, the busiest worker and all
    // workers together, processor milliseconds per frame.
    state.counters["writer ms"] = benchmark::Counter((threads_after.writer - threads_before.writer) * 1e3 / frames);
    state.counters["busiest ms"] = benchmark::Counter(threads_after.busiest_since(threads_before) * 1e3 / frames);
    state.counters["workers ms"] = benchmark::Counter(threads_after.workers_since(threads_before) * 1e3 / frames);
    // The processor time of every thread (writer and workers) per frame:
    // on a shared machine it moves far less with the load than the wall
    // time does, so it compares two builds measured minutes apart.
    state.counters["CPU ms/frame"] =
        benchmark::Counter((process_cpu_seconds() - cpu_before) * 1e3 / double(state.iterations()));
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.SetLabel(share);
    state.counters["Mpixels/s"] = benchmark::Counter(
        double(state.iterations()) * covered_pixels(scene()) / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReferenceScene)
    ->ArgsProduct({{32, 16}, {1, 2, 3, 4, 5, 6, 7}})
    ->ArgNames({"bits", "workers"})
    ->UseRealTime()
    ->MinTime(1.0);

// Triangles of 1 to 4 pixels (legs of 1.5 to 3 pixels) on a grid over the
// screen through the scene's textured key, generic and specialised.
void bm_tiny(benchmark::State& state, int bits, windows::raster::rasteriser_key key,
             windows::raster::rasteriser_fn fn) {
    raster_setup_t s(bits, 640, 480);
    s.ctx.key = key;
    using words_t = std::array<std::uint32_t, 8>;
    const auto vertex = [](float x, float y, float z, float rhw, std::uint32_t diffuse, float u, float v) {
        return words_t{std::bit_cast<std::uint32_t>(x),
                       std::bit_cast<std::uint32_t>(y),
                       std::bit_cast<std::uint32_t>(z),
                       std::bit_cast<std::uint32_t>(rhw),
                       diffuse,
                       0,
                       std::bit_cast<std::uint32_t>(u),
                       std::bit_cast<std::uint32_t>(v)};
    };
    std::vector<words_t> v;
    int n = 0;
    for (float y = 0.3f; y + 4 < 480; y += 4.3f) {
        for (float x = 0.6f; x + 4 < 640; x += 4.7f) {
            const float leg = 1.5f + float(n % 4) * 0.5f;
            const float z = float(n % 97) / 97.0f;
            v.push_back(vertex(x, y, z, 1.0f, 0xFF102030u + std::uint32_t(n), 0, 0));
            v.push_back(vertex(x + leg, y, z, 0.3f, 0xC0405060u, 0.05f, 0));
            v.push_back(vertex(x, y + leg, z, 0.5f, 0x80708090u, 0, 0.05f));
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
    state.counters["Mtriangles/s"] =
        benchmark::Counter(double(state.iterations()) * n / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK_CAPTURE(bm_tiny, bilinear_modulate_32_generic, 32, 0x1c400573067ull,
                  &windows::raster::triangle32_generic);
BENCHMARK_CAPTURE(bm_tiny, bilinear_modulate_32_specialised, 32, 0x1c400573067ull,
                  &windows::raster::triangle32_1c400573067);
BENCHMARK_CAPTURE(bm_tiny, bilinear_modulate_16_generic, 16, 0x1c4005730e7ull,
                  &windows::raster::triangle16_generic);

} // namespace
