// Repeated string instructions in real mode: REP MOVSW and REP STOSW over a
// 64 KB segment (the block path through the software TLB), and a forward
// REP MOVSB onto the next byte, which must go element by element. Reports
// the elements per second as "MIPS" (each element is one instruction).
#include <benchmark/benchmark.h>

#include <cstring>

#include "i386/i386.h"
#include "i386/interp/interp.h"

namespace {

struct rep_machine_t {
    i386::i386_interface_t machine;
    i386::i386_t* cpu;

    // Code at 1000:0000, source segment 2000h, destination segment 3000h.
    explicit rep_machine_t(uint8_t opcode) : cpu(new i386::i386_t(&machine, 1 << 20, nullptr)) {
        const struct {
            unsigned index;
            uint16_t selector;
        } segments[] = {{i386::seg_cs, 0x1000}, {i386::seg_ds, 0x2000}, {i386::seg_es, 0x3000}};
        for (const auto& s : segments) {
            cpu->segs[s.index].selector = s.selector;
            cpu->segs[s.index].base = uint32_t(s.selector) << 4;
        }
        cpu->ram[0x10000] = 0xF3;
        cpu->ram[0x10001] = opcode;
        cpu->ram[0x10002] = 0xF4;
        for (uint32_t i = 0; i < 0x10000; ++i)
            cpu->ram[0x20000 + i] = uint8_t(i * 13);
        cpu->split_eflags(0x202);
        cpu->update_dispatch();
    }
    ~rep_machine_t() { cpu->destroy(); }

    // One REP instruction of `count` elements; the budget ends right after it.
    void run(uint32_t count, uint32_t si, uint32_t di) {
        cpu->eip = 0;
        cpu->regs[0] = 0x1234;
        cpu->regs[1] = count;
        cpu->regs[6] = si;
        cpu->regs[7] = di;
        benchmark::DoNotOptimize(i386::i386_execute(cpu, static_cast<int32_t>(count)));
    }
};

void report(benchmark::State& state, uint32_t elements, uint32_t element_bytes) {
    const double total = double(elements) * double(state.iterations());
    state.counters["MIPS"] = benchmark::Counter(total / 1e6, benchmark::Counter::kIsRate);
    state.SetBytesProcessed(int64_t(total * element_bytes));
}

// A word-sized REP of 32 K elements over a whole segment: MOVSW (A5h) or
// STOSW (ABh).
void BM_rep_words(benchmark::State& state, uint8_t opcode) {
    rep_machine_t m(opcode);
    for (auto _ : state)
        m.run(0x8000, 0, 0);
    report(state, 0x8000, 2);
}
BENCHMARK_CAPTURE(BM_rep_words, movsw, uint8_t(0xA5));
BENCHMARK_CAPTURE(BM_rep_words, stosw, uint8_t(0xAB));

// DS = ES, DI = SI + 1: every byte copies the one just written.
void BM_rep_movsb_replicating(benchmark::State& state) {
    rep_machine_t m(0xA4);
    m.cpu->segs[i386::seg_es] = m.cpu->segs[i386::seg_ds];
    for (auto _ : state)
        m.run(0xFFFF, 0, 1);
    report(state, 0xFFFF, 1);
}
BENCHMARK(BM_rep_movsb_replicating);

} // namespace
