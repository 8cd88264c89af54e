// Visible regions of 100 overlapping top-level windows on a 1024 x 768
// screen (each window's rectangle minus the windows above it):
//   AllWindows: every region computed after all were marked;
//   ZOrderChange: one window of the middle raised to the top, then every
//   region read again (only the marked ones are recomputed).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "windows/core/handles.h"
#include "windows/core/win_constants/window_calls.h"
#include "windows/user/window.h"

namespace {

using windows::live_handle_t;
using windows::wnd_t;

constexpr int window_count = 100;
constexpr uint32_t ws_visible = 0x10000000;
constexpr uint32_t ws_clipsiblings = 0x04000000;

struct desktop_t {
    windows::handle_table_t table;
    std::vector<wnd_t*> windows;

    desktop_t() {
        auto desktop = std::make_unique<wnd_t>(&table, 0);
        desktop->set_long(windows::window_long::style, ws_visible);
        desktop->width = 1024;
        desktop->height = 768;
        table.desktop_window = live_handle_t<wnd_t>(&table, table.allocate(std::move(desktop)));
        // Fixed seed: every run measures the same desktop.
        std::mt19937 rng(7);
        std::uniform_int_distribution<int32_t> width(100, 600), height(80, 450), x(-50, 1000), y(-20, 740);
        for (int i = 0; i < window_count; ++i) {
            auto w = std::make_unique<wnd_t>(&table, 0);
            w->set_long(windows::window_long::style, ws_visible | ws_clipsiblings);
            w->x = x(rng);
            w->y = y(rng);
            w->width = width(rng);
            w->height = height(rng);
            wnd_t* raw = w.get();
            table.allocate(std::move(w));
            raw->set_z_order(windows::hwnd_top);
            windows.push_back(raw);
        }
    }
    ~desktop_t() { table.close_all(); }

    size_t read_all() {
        size_t bands = 0;
        for (wnd_t* w : windows) bands += w->visible_region().bands.size();
        return bands;
    }
};

void AllWindows(benchmark::State& state) {
    desktop_t d;
    for (auto _ : state) {
        for (wnd_t* w : d.windows) w->visible_region_dirty = 1;
        benchmark::DoNotOptimize(d.read_all());
    }
    state.SetItemsProcessed(state.iterations() * window_count);
}
BENCHMARK(AllWindows);

void ZOrderChange(benchmark::State& state) {
    desktop_t d;
    d.read_all();
    size_t i = 0;
    for (auto _ : state) {
        // A window from the middle of the stack to the top, then what the
        // next frame reads.
        wnd_t* w = d.windows[(i++ * 37) % window_count];
        w->set_z_order(windows::hwnd_top);
        benchmark::DoNotOptimize(d.read_all());
    }
}
BENCHMARK(ZOrderChange);

} // namespace
