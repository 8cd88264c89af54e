// DirectDraw's pixel work on 640 x 480 surfaces: stretch blits (2:1 up and
// the same size) with and without a source colour key, BltFast's row copy,
// the six texture conversions and fills. Items per second are pixels
// written (Mpixels/s in the report). Composing a 640 x 480 x 16 primary is
// measured by bench_win_composition (BM_Compose640x480/16).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "windows/directx/dd_pixels.h"

namespace {

using windows::dd_pixels_t;
using windows::dd_rect_t;

struct surface_t {
    std::vector<uint8_t> bytes;
    dd_pixels_t view;
    surface_t(uint32_t w, uint32_t h, uint32_t bits) : bytes(size_t(w) * h * bits / 8) {
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = uint8_t(i * 13 + (i >> 9));
        view = {bytes.data(), bytes.size(), w * bits / 8, w, h, bits};
    }
};

// Arguments: depth, keyed, source width (640: the same size; 320: doubled).
void BM_Stretch(benchmark::State& state) {
    const uint32_t bits = uint32_t(state.range(0));
    const bool keyed = state.range(1) != 0;
    const uint32_t sw = uint32_t(state.range(2)), sh = sw * 3 / 4;
    surface_t source(sw, sh, bits), target(640, 480, bits);
    for (auto _ : state) {
        windows::stretch_pixels(target.view, source.view, {0, 0, 640, 480}, {0, 0, int32_t(sw), int32_t(sh)},
                                keyed, 0);
        benchmark::DoNotOptimize(target.bytes.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 640 * 480);
}
BENCHMARK(BM_Stretch)->ArgsProduct({{8, 16, 32}, {0, 1}, {320, 640}});

void BM_BltFast(benchmark::State& state) {
    const uint32_t bits = uint32_t(state.range(0));
    surface_t source(640, 480, bits), target(640, 480, bits);
    for (auto _ : state) {
        windows::copy_pixels(target.view, 0, 0, source.view, {0, 0, 640, 480});
        benchmark::DoNotOptimize(target.bytes.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 640 * 480);
}
BENCHMARK(BM_BltFast)->Arg(8)->Arg(16)->Arg(32);

void BM_Fill(benchmark::State& state) {
    const uint32_t bits = uint32_t(state.range(0));
    surface_t target(640, 480, bits);
    for (auto _ : state) {
        windows::fill_pixels(target.view, {0, 0, 640, 480}, 0x12345678);
        benchmark::DoNotOptimize(target.bytes.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 640 * 480);
}
BENCHMARK(BM_Fill)->Arg(8)->Arg(16)->Arg(32);

// Argument: the format, in the conversion table's order.
void BM_ToArgbTexture(benchmark::State& state) {
    struct format_t {
        uint32_t bits, alpha, red, green, blue;
    };
    static constexpr format_t formats[] = {
        {16, 0, 0xF800, 0x7E0, 0x1F},    {16, 0, 0x7C00, 0x3E0, 0x1F},
        {32, 0, 0xFF0000, 0xFF00, 0xFF}, {16, 0x8000, 0x7C00, 0x3E0, 0x1F},
        {16, 0xF000, 0xF00, 0xF0, 0xF},  {32, 0xFF000000, 0xFF0000, 0xFF00, 0xFF},
    };
    const format_t& f = formats[state.range(0)];
    const windows::texture_format_t format = windows::texture_format(f.bits, f.alpha, f.red, f.green, f.blue);
    surface_t source(256, 256, f.bits);
    std::vector<uint32_t> texels(256 * 256);
    for (auto _ : state) {
        windows::convert_texels(source.view, format, texels.data(), 8);
        benchmark::DoNotOptimize(texels.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 256 * 256);
}
BENCHMARK(BM_ToArgbTexture)->DenseRange(0, 5);

} // namespace
