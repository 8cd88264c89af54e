// Frames of the Windows desktop at 640 x 480: the 32-bit screen bitmap, and
// fullscreen primaries of 8 bits (through the palette), 16 bits (through the
// RGB565 table) and 32 bits. Frames per second are the iterations per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "host/headless_host.h"
#include "machine/system.h"
#include "video/frame.h"
#include "windows/core/directx_links.h"
#include "windows/core/machine.h"
#include "windows/core/thread.h"
#include "windows/gdi/gdi_objects.h"
#include "windows/user/window.h"

namespace {

using windows::live_handle_t;

// Reports a fullscreen primary only while active; out is written only then, so a rig built with
// depth 0 reports none.
struct primary_links_t : windows::directx_links_t {
    bool active = false;
    windows::primary_view_t view;
    bool fullscreen_primary(const windows::wnd_t&, windows::primary_view_t& out) override {
        if (active) out = view;
        return active;
    }
};

// Builds a win32 machine with a 640 x 480, 32-bit screen bitmap and one window, which is made the
// foreground thread's active window; a nonzero depth also scripts a primary of that depth.
struct rig_t {
    headless_host_t host{1'000'000};
    std::unique_ptr<system_t> system;
    windows::windows_t* machine = nullptr;
    primary_links_t* links = nullptr;
    std::vector<uint8_t> surface;
    uint32_t palette[256];
    video_frame_t frame;

    explicit rig_t(uint32_t depth) {
        machine_config_t config;
        config.host = &host;
        config.osenv = osenv_t::win32;
        system = std::make_unique<system_t>(config);
        machine = windows::windows_of(*system);
        windows::handle_table_t& table = machine->handles;
        auto scripted = std::make_unique<primary_links_t>();
        // A raw pointer is kept before ownership moves into machine->directx, so it lives as long
        // as the machine.
        links = scripted.get();
        machine->directx = std::move(scripted);
        auto bitmap = windows::bitmap_t::create(&table, 640, 480, 32, windows::guest_block_t(), false);
        table.screen_bitmap = live_handle_t<windows::bitmap_t>(&table, table.allocate(std::move(bitmap)));
        auto window = std::make_unique<windows::wnd_t>(&table, 0);
        window->set_long(windows::window_long::style, 0x90000000);
        window->width = 640;
        window->height = 480;
        const uint32_t game = table.allocate(std::move(window));
        const uint32_t thread = table.allocate(std::make_unique<windows::thread_t>(&table));
        machine->foreground_thread = live_handle_t<windows::thread_t>(&table, thread);
        machine->foreground_thread->active_window = live_handle_t<windows::wnd_t>(&table, game);
        // A grey-ish ramp, e.g. entry 2 is 0x020406, so 8-bit pixels map to varied colours.
        for (uint32_t i = 0; i < 256; ++i) palette[i] = i * 0x010203;
        if (depth != 0) {
            // Depth 16 gives 640 * 480 * 2 = 614400 bytes and a pitch of 1280; bytes i * 7
            // (truncated) keep pixels from being uniform.
            surface.assign(size_t(640) * 480 * depth / 8, 0);
            for (size_t i = 0; i < surface.size(); ++i) surface[i] = uint8_t(i * 7);
            links->active = true;
            links->view = {surface.data(), surface.size(), 640 * depth / 8, palette};
            machine->display_mode.bits_per_pixel = depth;
        }
    }
    ~rig_t() {
        // The active window is released through the thread, so it must be reset before the thread
        // reference, and both before release_windows.
        machine->foreground_thread->active_window.reset();
        machine->foreground_thread.reset();
        system->release_windows();
    }
};

// Argument: 0 for the screen bitmap, else the primary's depth.
void BM_Compose640x480(benchmark::State& state) {
    rig_t rig(uint32_t(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(rig.machine->render(rig.frame));
        benchmark::ClobberMemory();
    }
    state.SetLabel(state.range(0) == 0 ? "screen bitmap" : "primary");
    // Counts 640 * 480 * 4 = 1228800 bytes per frame whatever the depth, the size of a 32-bit
    // frame.
    state.SetBytesProcessed(int64_t(state.iterations()) * 640 * 480 * 4);
}
BENCHMARK(BM_Compose640x480)->Arg(0)->Arg(8)->Arg(16)->Arg(32);

} // namespace

BENCHMARK_MAIN();
