// The paint bracket as a window procedure runs it: BeginPaint of a pending
// 640 x 480 client area, FillRect of all of it on the 32-bit screen bitmap,
// EndPaint, through the process's members as the user32 handlers call them.
// A second figure leaves the fill out: what the bracket itself costs (the
// invalidation, the DC from the cache, its clip region and the PAINTSTRUCT).
#include <benchmark/benchmark.h>

#include <memory>

#include "windows/gdi/gdi_api.h"
#include "windows/gdi/gdi_objects.h"
#include "windows/user/user_api.h"
#include "windows/user/window.h"
#include "windows_machine_rig.h"

namespace {

class bench_process_t : public windows::windows_process_t {
public:
    using windows_process_t::windows_process_t;
};

struct paint_rig_t {
    windows_machine_rig_t rig;
    bench_process_t* process = nullptr;
    uint32_t window = 0;
    uint32_t paint = 0;
    uint32_t rect = 0;
    uint32_t brush = 0;

    paint_rig_t() {
        process = rig.start_process(std::make_unique<bench_process_t>(rig.machine, rig.cpu, false));
        windows::handle_table_t& table = rig.machine->handles;
        if (!table.screen_bitmap) {
            auto bitmap = windows::bitmap_t::create(&table, 640, 480, 32, windows::guest_block_t(), false);
            table.screen_bitmap =
                windows::live_handle_t<windows::bitmap_t>(&table, table.allocate(std::move(bitmap)));
        }
        auto desktop = std::make_unique<windows::wnd_t>(&table, 0);
        desktop->set_long(windows::window_long::style, 0x96000000);
        desktop->width = 640;
        desktop->height = 480;
        desktop->client = {0, 0, 640, 480};
        const uint32_t desktop_handle = table.allocate(std::move(desktop));
        table.desktop_window = windows::live_handle_t<windows::wnd_t>(&table, desktop_handle);
        // A shown pop-up over the whole screen, nothing to erase.
        auto w = std::make_unique<windows::wnd_t>(&table, 0);
        w->set_long(windows::window_long::style, 0x90000000);
        w->width = 640;
        w->height = 480;
        w->client = {0, 0, 640, 480};
        w->erase_pending = 0;
        window = table.allocate(std::move(w));
        table.find<windows::wnd_t>(desktop_handle)->first_child = window;
        const windows::virtual_range_t block = process->alloc_virtual(0x1000, 0);
        paint = block.start;
        rect = block.start + 0x100;
        const uint32_t r[4] = {0, 0, 640, 480};
        for (uint32_t i = 0; i < 4; ++i)
            rig.cpu->write_linear32(rect + 4 * i, r[i]);
        brush = CreateSolidBrush(*process, 0x604020);
    }

    void invalidate() {
        windows::rgn_t whole;
        whole.set_rect({0, 0, 640, 480});
        invalidate_window(*process, windows::live_handle_t<windows::wnd_t>(&rig.machine->handles, window),
                                   whole, false);
    }
};

void BeginPaint_Fill640x480_EndPaint(benchmark::State& state) {
    paint_rig_t p;
    for (auto _ : state) {
        p.invalidate();
        const uint32_t hdc = BeginPaint(*p.process, p.window, p.paint);
        benchmark::DoNotOptimize(FillRect(*p.process, hdc, p.rect, p.brush));
        EndPaint(*p.process, p.window, p.paint);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 640 * 480);
}
BENCHMARK(BeginPaint_Fill640x480_EndPaint)->Unit(benchmark::kMicrosecond);

void BeginPaint_EndPaint_Bracket(benchmark::State& state) {
    paint_rig_t p;
    for (auto _ : state) {
        p.invalidate();
        benchmark::DoNotOptimize(BeginPaint(*p.process, p.window, p.paint));
        EndPaint(*p.process, p.window, p.paint);
    }
}
BENCHMARK(BeginPaint_EndPaint_Bracket)->Unit(benchmark::kNanosecond);

} // namespace
