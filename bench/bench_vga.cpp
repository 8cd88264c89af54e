// Guest byte writes into the VGA window through the CPU's memory path and
// the adapter's handler records: the chained 256-colour mode and the planar
// 16-colour mode. "writes" counts byte writes per second.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "host/headless_host.h"
#include "machine/system.h"
#include "video/guest_registers.h"
#include "video/vga.h"

namespace {

void fill_mode(benchmark::State& state, uint8_t mode) {
    headless_host_t host(1'000'000);
    machine_config_t config;
    config.host = &host;
    config.osenv = osenv_t::bios;
    config.video_flags = video_vga;
    system_t machine(config);
    machine.install_io_handlers();
    guest_regs::set16(*machine.cpu, guest_regs::ax, mode);
    machine.vga->int10(*machine.cpu);
    uint8_t colour = 0;
    for (auto _ : state) {
        for (uint32_t offset = 0; offset < 0x10000; ++offset) machine.cpu->write_linear8(0xA0000 + offset, colour);
        ++colour;
    }
    state.counters["writes"] = benchmark::Counter(65536.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_VgaFillMode13(benchmark::State& state) { fill_mode(state, 0x13); }
void BM_VgaFillMode12(benchmark::State& state) { fill_mode(state, 0x12); }

BENCHMARK(BM_VgaFillMode13);
BENCHMARK(BM_VgaFillMode12);

} // namespace
