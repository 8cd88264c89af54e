// Guest byte writes into the display adapters' memory windows through the
// CPU's memory path and the adapters' handler records (or plain memory where
// the VGA's chained window is RAM): the VGA's chained 256-colour and planar
// 16-colour modes, the SVGA's banked window in VESA mode 101h, the Hercules
// card's 64 KB and the Tandy's 32 KB. Each once from the host's service
// accessor and once from a guest REP STOSB loop run by the interpreter.
// "writes" counts byte writes per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "host/headless_host.h"
#include "machine/system.h"
#include "tests/machine/real_mode_loader.h"
#include "video/guest_registers.h"

namespace {

struct adapter_case_t {
    uint32_t video_flags;
    bool tandy;
    uint16_t ax;       // INT 10h call that sets the mode (0: none)
    uint16_t bx;
    uint16_t segment;  // of the window
    uint32_t size;     // bytes written per pass
};

constexpr adapter_case_t vga_mode13{video_vga, false, 0x0013, 0, 0xA000, 0x10000};
constexpr adapter_case_t vga_mode12{video_vga, false, 0x0012, 0, 0xA000, 0x10000};
constexpr adapter_case_t vesa_101{video_svga, false, 0x4F02, 0x0101, 0xA000, 0x10000};
constexpr adapter_case_t hercules{video_hercules, false, 0, 0, 0xB000, 0x10000};
constexpr adapter_case_t tandy_09{video_cga, true, 0x0009, 0, 0xB800, 0x8000};

// A "bios" machine with the adapter installed and its mode set; the host
// clock runs `mips` million ticks a second, one per instruction.
std::unique_ptr<system_t> build(headless_host_t& host, const adapter_case_t& c, uint32_t mips) {
    machine_config_t config;
    config.host = &host;
    config.osenv = osenv_t::bios;
    config.mips = mips;
    config.video_flags = c.video_flags;
    config.tandy = c.tandy;
    auto machine = std::make_unique<system_t>(config);
    machine->install_io_handlers();
    i386::i386_t& cpu = *machine->cpu;
    // The Hercules window answers in full only with both switches on.
    if (c.video_flags & video_hercules) cpu.port_out8_paged(0x3BF, 0x03);
    if (c.ax) {
        guest_regs::set16(cpu, guest_regs::ax, c.ax);
        guest_regs::set16(cpu, guest_regs::bx, c.bx);
        machine->custom_opcode(0x10);
    }
    return machine;
}

void host_fill(benchmark::State& state, const adapter_case_t& c) {
    headless_host_t host(1'000'000);
    auto machine = build(host, c, 1);
    const uint32_t base = uint32_t(c.segment) << 4;
    uint8_t colour = 0;
    for (auto _ : state) {
        for (uint32_t offset = 0; offset < c.size; ++offset) machine->cpu->write_linear8(base + offset, colour);
        ++colour;
    }
    state.counters["writes"] = benchmark::Counter(double(c.size) * double(state.iterations()), benchmark::Counter::kIsRate);
}

// MOV AX, segment; MOV ES, AX; XOR DI, DI; twice MOV CX, size / 2; REP
// STOSB; then HLT with interrupts disabled, which ends the run.
void guest_fill(benchmark::State& state, const adapter_case_t& c) {
    headless_host_t host(1'000'000'000);
    auto machine = build(host, c, 1000);
    const uint8_t half_low = uint8_t(c.size / 2), half_high = uint8_t(c.size / 2 >> 8);
    const uint8_t program[] = {0xB8, uint8_t(c.segment), uint8_t(c.segment >> 8), 0x8E, 0xC0, 0x31, 0xFF,
                               0xB9, half_low, half_high, 0xF3, 0xAA, 0xB9, half_low, half_high, 0xF3, 0xAA, 0xF4};
    for (auto _ : state) {
        machine_test::load_real_mode(*machine->cpu, program, sizeof(program));
        machine->run_loop();
    }
    state.counters["writes"] = benchmark::Counter(double(c.size) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_VgaFillMode13(benchmark::State& state) { host_fill(state, vga_mode13); }
void BM_VgaFillMode12(benchmark::State& state) { host_fill(state, vga_mode12); }
void BM_VesaFillMode101(benchmark::State& state) { host_fill(state, vesa_101); }
void BM_HerculesFill(benchmark::State& state) { host_fill(state, hercules); }
void BM_TandyFillMode09(benchmark::State& state) { host_fill(state, tandy_09); }

void BM_VgaGuestFillMode13(benchmark::State& state) { guest_fill(state, vga_mode13); }
void BM_VgaGuestFillMode12(benchmark::State& state) { guest_fill(state, vga_mode12); }
void BM_VesaGuestFillMode101(benchmark::State& state) { guest_fill(state, vesa_101); }
void BM_HerculesGuestFill(benchmark::State& state) { guest_fill(state, hercules); }
void BM_TandyGuestFillMode09(benchmark::State& state) { guest_fill(state, tandy_09); }

BENCHMARK(BM_VgaFillMode13);
BENCHMARK(BM_VgaFillMode12);
BENCHMARK(BM_VesaFillMode101);
BENCHMARK(BM_HerculesFill);
BENCHMARK(BM_TandyFillMode09);
BENCHMARK(BM_VgaGuestFillMode13);
BENCHMARK(BM_VgaGuestFillMode12);
BENCHMARK(BM_VesaGuestFillMode101);
BENCHMARK(BM_HerculesGuestFill);
BENCHMARK(BM_TandyGuestFillMode09);

} // namespace
