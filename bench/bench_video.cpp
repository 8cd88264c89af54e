// Frame conversion, which the host runs for every presented frame: each
// scale mode with and without the 6/5 stretch on a 320 x 200 indexed frame
// (the common DOS case), 16-bit and 32-bit 640 x 480 frames, and the 2x
// 640 x 400 text-mode case. "src_pix" counts frame pixels, "out_pix" host
// pixels written, both per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "video/scale.h"

namespace {

// A picture with edges for the EPX rules to work on: horizontal bands,
// diagonal stripes and noise.
void fill_frame(video_frame_t& frame, uint16_t width, uint16_t height, uint8_t format) {
    frame.set_format(width, height, format);
    uint32_t x_state = 0x9E3779B9;
    for (int y = 0; y < height; ++y) {
        uint8_t* row = frame.row_bytes(y);
        for (int x = 0; x < width; ++x) {
            x_state = x_state * 1664525u + 1013904223u;
            const uint32_t v = (y / 16 + (x + y) / 24) % 8 + ((x_state >> 28) == 0 ? 8 : 0);
            if (frame.depth == 16) store_pixel<uint16_t>(row, x, uint16_t(v * 0x1084));
            else if (frame.depth == 32) store_pixel<uint32_t>(row, x, v * 0x111111);
            else row[x] = uint8_t(v);
        }
    }
    if (frame.depth <= 8)
        for (int v = 0; v < 256; ++v) frame.set_colour(uint8_t(v), uint32_t(v) * 0x0F0A05);
}

void run(benchmark::State& state, uint16_t width, uint16_t height, uint8_t format) {
    const uint32_t mode = uint32_t(state.range(0));
    const bool aspect = state.range(1) != 0;
    video_frame_t frame;
    fill_frame(frame, width, height, format);
    frame_converter_t converter;
    const output_size_t size = frame_converter_t::output_size(frame, mode, aspect);
    std::vector<uint32_t> host(size_t(size.width) * size.height);
    for (auto _ : state) {
        converter.convert(frame, mode, aspect, host.data(), size.width);
        benchmark::DoNotOptimize(host.data());
        benchmark::ClobberMemory();
    }
    const double frames = double(state.iterations());
    state.counters["src_pix"] = benchmark::Counter(frames * width * height, benchmark::Counter::kIsRate);
    state.counters["out_pix"] =
        benchmark::Counter(frames * size.width * size.height, benchmark::Counter::kIsRate);
}

void bm_indexed_320x200(benchmark::State& state) {
    run(state, 320, 200, 8);
}
BENCHMARK(bm_indexed_320x200)->ArgsProduct({{0, 1, 2, 3, 4, 5, 6}, {0, 1}})->ArgNames({"mode", "aspect"});

void bm_indexed_640x400(benchmark::State& state) {
    run(state, 640, 400, 4);
}
BENCHMARK(bm_indexed_640x400)->ArgsProduct({{0, 1, 2}, {0, 1}})->ArgNames({"mode", "aspect"});

void bm_hicolour_640x480(benchmark::State& state) {
    run(state, 640, 480, 16);
}
BENCHMARK(bm_hicolour_640x480)->ArgsProduct({{0, 1, 2}, {0, 1}})->ArgNames({"mode", "aspect"});

void bm_truecolour_640x480(benchmark::State& state) {
    run(state, 640, 480, 32);
}
BENCHMARK(bm_truecolour_640x480)->ArgsProduct({{0}, {0}})->ArgNames({"mode", "aspect"});

} // namespace
