// The one-pixel figures and the icon images through a memory DC on a 640 x
// 480 bitmap of each drawing row, under one clip band: a focus rectangle
// round the whole bitmap, 3-D control borders (rings of 200 x 24), pen lines
// (a fan of 64 across the bitmap, and one line from 2,000,000,000 pixels
// away, which must cost what its visible part costs), and a 32 x 32 icon
// drawn masked and blended. Items are pixels drawn (the line from afar counts
// its visible pixels only), so items_per_second reads as pixels per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "qel/bitmap.h"
#include "gdi_dc_rig.h"
#include "windows/gdi/icon.h"

namespace {

using windows::bitmap_t;
using windows::icon_t;
using windows::live_handle_t;
using windows::pen_t;

constexpr int32_t width = 640, height = 480;

struct rig_t : gdi_dc_rig_t {
    explicit rig_t(uint32_t bpp) : gdi_dc_rig_t(width, height, bpp) {}
};

void focus_frame(benchmark::State& state) {
    rig_t rig(uint32_t(state.range(0)));
    for (auto _ : state) {
        rig.dc->drawing_row->draw_focus_frame(*rig.dc, {0, 0, width, height});
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(width + height - 2));
}

// Five rings per border, 20 borders down the bitmap.
void control_borders(benchmark::State& state) {
    rig_t rig(uint32_t(state.range(0)));
    const uint32_t colours[5][2] = {{0xFFD4D0C8, 0xFF000000},
                                    {0xFFFFFFFF, 0xFF808080},
                                    {0xFFD4D0C8, 0xFFD4D0C8},
                                    {0xFF808080, 0xFFFFFFFF},
                                    {0xFF404040, 0xFFD4D0C8}};
    int64_t pixels = 0;
    for (auto _ : state) {
        pixels = 0;
        for (int32_t b = 0; b < 20; ++b) {
            windows::rect_t r{20, b * 24, 220, b * 24 + 24};
            for (const auto& ring : colours) {
                rig.dc->drawing_row->draw_frame(*rig.dc, r, ring[0], ring[1]);
                pixels += 2 * (r.right - r.left + r.bottom - r.top) - 4;
                r = {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
            }
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * pixels);
}

void line_fan(benchmark::State& state) {
    rig_t rig(uint32_t(state.range(0)));
    live_handle_t<pen_t> pen(&rig.table,
                             rig.table.allocate(std::make_unique<pen_t>(&rig.table, 0, 1, 0, 0xFF336699)));
    int64_t pixels = 0;
    for (auto _ : state) {
        pixels = 0;
        for (int32_t k = 0; k < 64; ++k) {
            const int32_t x = k * 10, y = height - 1 - k * 7;
            rig.dc->drawing_row->draw_line(*rig.dc, 0, 0, x, y, pen);
            pixels += x > y ? x : y;
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * pixels);
}

void line_from_afar(benchmark::State& state) {
    rig_t rig(uint32_t(state.range(0)));
    live_handle_t<pen_t> pen(&rig.table,
                             rig.table.allocate(std::make_unique<pen_t>(&rig.table, 0, 1, 0, 0xFF336699)));
    for (auto _ : state) {
        rig.dc->drawing_row->draw_line(*rig.dc, -2000000000, -1000000000, 600, 300, pen);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 601);
}

// A 32 x 32 rendering with a transparent corner and every alpha class,
// drawn at 60 places.
template <bool Masked>
void icon_image(benchmark::State& state) {
    rig_t rig(uint32_t(state.range(0)));
    qel::direct_bitmap_t image(32, 32);
    std::mt19937 random(1);
    for (uint32_t& p : image.pixels)
        p = (random() % 3 == 0 ? 0u : random() % 2 ? 0xFF000000u : 0x80000000u) | (random() & 0xFFFFFF);
    live_handle_t<icon_t> icon(&rig.table, rig.table.allocate(std::make_unique<icon_t>(
                                               &rig.table, live_handle_t<bitmap_t>(),
                                               live_handle_t<bitmap_t>(), 1, windows::point_t{})));
    icon->renderings[uint64_t(32) << 32 | 32] = image;
    for (auto _ : state) {
        for (int32_t k = 0; k < 60; ++k) {
            const windows::rect_t dst{(k % 10) * 60, (k / 10) * 70, (k % 10) * 60 + 32, (k / 10) * 70 + 32};
            if constexpr (Masked)
                rig.dc->drawing_row->draw_image_masked(*rig.dc, icon, dst, {0, 0, 32, 32});
            else
                rig.dc->drawing_row->draw_image_alpha(*rig.dc, icon, dst, {0, 0, 32, 32});
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 60 * 32 * 32);
}

BENCHMARK(focus_frame)->ArgName("bpp")->Arg(1)->Arg(8)->Arg(16)->Arg(24)->Arg(32);
BENCHMARK(control_borders)->ArgName("bpp")->Arg(1)->Arg(8)->Arg(16)->Arg(24)->Arg(32);
BENCHMARK(line_fan)->ArgName("bpp")->Arg(1)->Arg(8)->Arg(16)->Arg(24)->Arg(32);
BENCHMARK(line_from_afar)->ArgName("bpp")->Arg(8)->Arg(32);
BENCHMARK(icon_image<true>)->Name("icon_masked")->ArgName("bpp")->Arg(1)->Arg(8)->Arg(16)->Arg(24)->Arg(32);
BENCHMARK(icon_image<false>)->Name("icon_alpha")->ArgName("bpp")->Arg(1)->Arg(8)->Arg(16)->Arg(24)->Arg(32);

} // namespace
