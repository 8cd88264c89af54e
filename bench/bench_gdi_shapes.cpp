// A 300 x 300 rounded rectangle, pie and polygon drawn into a 640 x 480
// memory DC of each of the seven drawing rows, with the clip region in one
// band and in 50 bands of 9 or 10 rows. Items are the shape's bounding-box
// pixels, so items_per_second reads as pixels per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "gdi_dc_rig.h"
#include "windows/gdi/draw/drawing_ops.h"

namespace {

using windows::brush_t;
using windows::live_handle_t;
using windows::pen_t;
using windows::point_t;
using windows::rect_t;

constexpr int32_t width = 640, height = 480;
constexpr rect_t box{100, 90, 400, 390};

struct rig_t : gdi_dc_rig_t {
    live_handle_t<pen_t> pen;
    live_handle_t<brush_t> brush;

    rig_t(uint32_t bpp, int bands) : gdi_dc_rig_t(width, height, bpp) {
        clip_in_bands(bands);
        pen = live_handle_t<pen_t>(&table, table.allocate(std::make_unique<pen_t>(&table, 0, 1, 0, 0xFF112233)));
        brush = live_handle_t<brush_t>(&table, table.allocate(std::make_unique<brush_t>(&table, 0, 0xFF445566, 0)));
    }
};

enum shape_kind { round_rect, pie, polygon };

void shape(benchmark::State& state) {
    const auto kind = shape_kind(state.range(0));
    rig_t rig(uint32_t(state.range(1)), int(state.range(2)));
    const point_t points[] = {{250, 90}, {400, 200}, {330, 389}, {130, 360}, {100, 150}};
    for (auto _ : state) {
        const windows::drawing_ops_t* row = rig.dc->drawing_row;
        switch (kind) {
        case round_rect: row->draw_round_rect(*rig.dc, box, 80, 60, rig.pen, rig.brush); break;
        case pie: row->draw_pie(*rig.dc, box, 400, 240, 250, 90, rig.pen, rig.brush); break;
        case polygon: row->draw_polygon(*rig.dc, points, 5, rig.pen, rig.brush); break;
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(box.right - box.left) * (box.bottom - box.top));
}
BENCHMARK(shape)
    ->ArgNames({"shape", "bpp", "bands"})
    ->ArgsProduct({{round_rect, pie, polygon}, {1, 2, 4, 8, 16, 24, 32}, {1, 50}})
    ->Unit(benchmark::kMicrosecond);

} // namespace
