// Guest byte writes into the VGA window through the CPU's memory path and
// the adapter's handler records (or plain memory where the chained window
// is RAM): the chained 256-colour mode and the planar 16-colour mode, once
// from the host's service accessor and once from a guest REP STOSB loop run
// by the interpreter. "writes" counts byte writes per second.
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

// MOV AX, A000h; MOV ES, AX; XOR DI, DI; twice MOV CX, 8000h; REP STOSB;
// then HLT with interrupts disabled, which ends the run.
constexpr uint8_t guest_fill[] = {0xB8, 0x00, 0xA0, 0x8E, 0xC0, 0x31, 0xFF, 0xB9, 0x00, 0x80,
                                  0xF3, 0xAA, 0xB9, 0x00, 0x80, 0xF3, 0xAA, 0xF4};

void guest_fill_mode(benchmark::State& state, uint8_t mode) {
    headless_host_t host(1'000'000'000);
    machine_config_t config;
    config.host = &host;
    config.osenv = osenv_t::bios;
    config.mips = 1000;
    config.video_flags = video_vga;
    system_t machine(config);
    machine.install_io_handlers();
    i386::i386_t& cpu = *machine.cpu;
    guest_regs::set16(cpu, guest_regs::ax, mode);
    machine.vga->int10(cpu);
    cpu.write_linear(0x1000, guest_fill, sizeof(guest_fill));
    for (auto _ : state) {
        for (unsigned s : {i386::seg_es, i386::seg_cs, i386::seg_ss, i386::seg_ds}) {
            cpu.segs[s].selector = 0;
            cpu.segs[s].base = 0;
        }
        cpu.eip = 0x1000;
        cpu.regs[4] = 0xFFFE;
        cpu.update_dispatch();
        machine.run_loop();
    }
    state.counters["writes"] = benchmark::Counter(65536.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_VgaFillMode13(benchmark::State& state) { fill_mode(state, 0x13); }
void BM_VgaFillMode12(benchmark::State& state) { fill_mode(state, 0x12); }

void BM_VgaGuestFillMode13(benchmark::State& state) { guest_fill_mode(state, 0x13); }
void BM_VgaGuestFillMode12(benchmark::State& state) { guest_fill_mode(state, 0x12); }

BENCHMARK(BM_VgaFillMode13);
BENCHMARK(BM_VgaFillMode12);
BENCHMARK(BM_VgaGuestFillMode13);
BENCHMARK(BM_VgaGuestFillMode12);

} // namespace
