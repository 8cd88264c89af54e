// Solid fills of a whole 640 x 480 bitmap through a memory DC, for each of
// the seven drawing rows, with the clip region in one band and in 50 bands
// of 9 or 10 rows; memset over the same number of bytes beside them. Items
// are pixels, so items_per_second reads as pixels per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "gdi_dc_rig.h"

namespace {

constexpr int32_t width = 640, height = 480;

void solid_fill(benchmark::State& state) {
    const uint32_t bpp = uint32_t(state.range(0));
    gdi_dc_rig_t rig(width, height, bpp);
    rig.clip_in_bands(int(state.range(1)));
    const windows::rect_t all{0, 0, width, height};
    uint32_t colour = 0xFF336699;
    for (auto _ : state) {
        rig.dc->drawing_row->fill_solid(*rig.dc, all, colour);
        colour ^= 0x00FFFFFF;
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(width) * height);
}
BENCHMARK(solid_fill)
    ->ArgNames({"bpp", "bands"})
    ->ArgsProduct({{1, 2, 4, 8, 16, 24, 32}, {1, 50}})
    ->Unit(benchmark::kMicrosecond);

void memset_same_bytes(benchmark::State& state) {
    const uint32_t bpp = uint32_t(state.range(0));
    std::vector<uint8_t> block(size_t(windows::dib_stride(width, bpp)) * height);
    uint8_t value = 0x5A;
    for (auto _ : state) {
        std::memset(block.data(), value, block.size());
        value ^= 0xFF;
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(width) * height);
}
BENCHMARK(memset_same_bytes)->ArgName("bpp")->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(16)->Arg(24)->Arg(32)->Unit(
    benchmark::kMicrosecond);

} // namespace
