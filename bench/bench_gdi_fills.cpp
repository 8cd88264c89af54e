// Solid fills of a whole 640 x 480 bitmap through a memory DC, for each of
// the seven drawing rows, with the clip region in one band and in 50 bands
// of 9 or 10 rows; memset over the same number of bytes beside them. Items
// are pixels, so items_per_second reads as pixels per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "windows/core/handles.h"
#include "windows/gdi/dc.h"
#include "windows/gdi/gdi_objects.h"
#include "windows/gdi/regions.h"

namespace {

using windows::bitmap_t;
using windows::dc_t;
using windows::handle_table_t;
using windows::live_handle_t;

constexpr int32_t width = 640, height = 480;

struct rig_t {
    handle_table_t table;
    live_handle_t<dc_t> dc;

    rig_t(uint32_t bpp, int bands) {
        auto screen = bitmap_t::create(&table, 8, 8, 32, windows::guest_block_t(), false);
        table.keep_permanently(table.screen_bitmap,
                               live_handle_t<bitmap_t>(&table, table.allocate(std::move(screen))));
        live_handle_t<dc_t> window(&table, table.allocate(std::make_unique<dc_t>(&table, 0, false)));
        dc = live_handle_t<dc_t>(&table, table.allocate(dc_t::create_compatible(*window, windows::guest_block_t())));
        auto made = bitmap_t::create(&table, width, height, bpp, windows::guest_block_t(), true);
        dc->select_bitmap(live_handle_t<bitmap_t>(&table, table.allocate(std::move(made)))).reset();
        std::vector<int32_t>& list = dc->clip_region->bands;
        list.clear();
        for (int b = 0; b < bands; ++b)
            list.insert(list.end(), {b * height / bands, (b + 1) * height / bands, 1, 0, width});
        list.push_back(windows::rgn_t::end_marker);
    }
};

void solid_fill(benchmark::State& state) {
    const uint32_t bpp = uint32_t(state.range(0));
    rig_t rig(bpp, int(state.range(1)));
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
