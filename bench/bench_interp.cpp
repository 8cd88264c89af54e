// The interpreter's dispatch and MOV handlers on straight-line real-mode code:
// register moves, loads and stores through the software TLB. Reports the
// instructions per second as "MIPS".
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "i386/i386.h"
#include "i386/interp/interp.h"

namespace {

struct mov_machine_t {
    i386::i386_interface_t machine;
    i386::i386_t* cpu;
    uint32_t instructions = 0;

    mov_machine_t() : cpu(new i386::i386_t(&machine, 1 << 20, nullptr)) {
        // 16-bit code at 1000:0000, data at 2000:0000.
        cpu->segs[i386::seg_cs].selector = 0x1000;
        cpu->segs[i386::seg_cs].base = 0x10000;
        cpu->segs[i386::seg_ds].selector = 0x2000;
        cpu->segs[i386::seg_ds].base = 0x20000;
        cpu->update_dispatch();
        // A repeating mix: MOV BX, AX; MOV CX, [0100h]; MOV [0102h], DX;
        // MOV AL, AH; MOV SI, [BX+DI+4]; MOV [BP+SI], CL (SS).
        static const uint8_t pattern[] = {0x89, 0xC3, 0x8B, 0x0E, 0x00, 0x01, 0x89, 0x16, 0x02,
                                          0x01, 0x8A, 0xC4, 0x8B, 0x71, 0x04, 0x88, 0x0A};
        uint32_t at = 0x10000;
        while (at + sizeof pattern < 0x10000 + 0xF000) {
            std::memcpy(cpu->ram + at, pattern, sizeof pattern);
            at += sizeof pattern;
            instructions += 6;
        }
    }
    ~mov_machine_t() { cpu->destroy(); }
};

void BM_mov_straight_line(benchmark::State& state) {
    mov_machine_t m;
    for (auto _ : state) {
        m.cpu->eip = 0;
        m.cpu->regs[3] = 0x0200; // BX keeps [BX+DI+4] inside the data segment
        benchmark::DoNotOptimize(i386::i386_execute(m.cpu, static_cast<int32_t>(m.instructions)));
    }
    state.counters["MIPS"] = benchmark::Counter(double(m.instructions) * double(state.iterations()) / 1e6,
                                                benchmark::Counter::kIsRate);
}
BENCHMARK(BM_mov_straight_line);

} // namespace
