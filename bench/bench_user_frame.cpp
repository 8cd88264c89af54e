// One paint of a window's frame as the default window procedure asks for it
// on WM_NCPAINT: a window DC made over the 640 x 480 screen bitmap, then the
// border rings, the caption gradient, the three caption buttons and the
// title in the caption font, for an active WS_OVERLAPPEDWINDOW of 640 x 480
// (border 3, caption 19), with and without a menu bar. Figures are per
// paint.
#include <benchmark/benchmark.h>

#include <memory>

#include "windows/gdi/dc.h"
#include "windows/gdi/gdi_objects.h"
#include "windows/user/user_api.h"
#include "windows/user/window.h"
#include "windows_machine_rig.h"

namespace {

using windows::live_handle_t;
using windows::wnd_t;

class bench_process_t : public windows::windows_process_t {
public:
    using windows_process_t::windows_process_t;
};

void FramePaint(benchmark::State& state) {
    windows_machine_rig_t rig;
    bench_process_t* process =
        rig.start_process(std::make_unique<bench_process_t>(rig.machine, rig.cpu, false));
    windows::handle_table_t& table = rig.machine->handles;
    // The machine-wide objects belong to no process, as at machine start.
    const uint32_t tag = table.current_tag;
    table.current_tag = 0;
    rig.machine->create_stock_objects();
    auto bitmap = windows::bitmap_t::create(&table, 640, 480, 32, windows::guest_block_t(), false);
    table.keep_permanently(table.screen_bitmap,
                           live_handle_t<windows::bitmap_t>(&table, table.allocate(std::move(bitmap))));
    auto desktop = std::make_unique<wnd_t>(&table, 0);
    desktop->set_long(windows::window_long::style, 0x96000000);
    desktop->width = 640;
    desktop->height = 480;
    desktop->client = {0, 0, 640, 480};
    table.keep_permanently(table.desktop_window,
                           live_handle_t<wnd_t>(&table, table.allocate(std::move(desktop))));
    table.current_tag = tag;
    auto window = std::make_unique<wnd_t>(&table, 0);
    window->set_long(windows::window_long::style, 0x10CF0000);
    window->width = 640;
    window->height = 480;
    window->client = {3, 22, 637, 477};
    window->title = u"A game window";
    const uint32_t handle = table.allocate(std::move(window));
    table.desktop_window->first_child = handle;
    live_handle_t<wnd_t> w(&table, handle);
    if (state.range(0)) {
        const uint32_t menu = table.allocate(std::make_unique<windows::handle_base_t>(
            &table, windows::handle_type::menu, windows::handle_category::other));
        w->menu = live_handle_t<windows::handle_base_t>(&table, menu);
        w->client.top = 41;
    }
    process->current_thread->active_window = w;
    rig.machine->foreground_thread = process->current_thread;
    for (auto _ : state) {
        live_handle_t<windows::dc_t> dc = make_window_frame_dc(*process, w);
        const uint32_t dc_handle = dc.handle;
        draw_window_frame(*process, w, std::move(dc));
        table.close(dc_handle);
    }
    process->current_thread->active_window.reset();
    rig.machine->foreground_thread.reset();
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(FramePaint)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
