// The CGA renderers, which run for every retrace that finds the frame dirty:
// 80-column text, 320-dot and 640-dot graphics over video memory full of
// varied bytes. "pix" counts frame pixels drawn per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "host/headless_host.h"
#include "machine/system.h"
#include "video/cga.h"
#include "video/guest_registers.h"

namespace {

void render_mode(benchmark::State& state, uint8_t mode) {
    headless_host_t host(1'000'000);
    machine_config_t config;
    config.host = &host;
    config.osenv = osenv_t::bios;
    config.video_flags = video_cga;
    system_t machine(config);
    machine.install_io_handlers();
    guest_regs::set16(*machine.cpu, guest_regs::ax, mode);
    machine.cga->int10(*machine.cpu);
    uint32_t x = 0x9E3779B9;
    for (uint8_t& byte : machine.cga->vram) {
        x = x * 1664525u + 1013904223u;
        byte = uint8_t(x >> 24);
    }
    video_frame_t& frame = machine.video_output->frame;
    for (auto _ : state) {
        std::lock_guard lock(frame.mutex);
        benchmark::DoNotOptimize(machine.cga->render(frame));
    }
    state.counters["pix"] =
        benchmark::Counter(double(frame.width) * frame.height * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_CgaText80(benchmark::State& state) { render_mode(state, 0x03); }
void BM_CgaGraphics320(benchmark::State& state) { render_mode(state, 0x04); }
void BM_CgaGraphics640(benchmark::State& state) { render_mode(state, 0x06); }

BENCHMARK(BM_CgaText80);
BENCHMARK(BM_CgaGraphics320);
BENCHMARK(BM_CgaGraphics640);

} // namespace
