// The MMX handlers on straight-line 16-bit real-mode code (segmented model,
// software TLB): a mix of register and memory forms of the packed
// arithmetic, packs, unpacks, shifts and moves. Reports the instructions per
// second as "MIPS".
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "i386/i386.h"
#include "i386/interp/interp.h"

namespace {

// PADDW MM0, MM1; PMULLW MM2, [BX]; PUNPCKLBW MM3, MM4; PSRLW MM5, 3;
// PACKUSWB MM0, MM1; MOVQ MM6, [BX+8]; PMADDWD MM7, MM0; PADDUSB MM1, [BX+10h];
// PCMPGTW MM4, MM2; MOVQ [BX+18h], MM0.
const std::vector<uint8_t> mmx_mix = {0x0F, 0xFD, 0xC1, 0x0F, 0xD5, 0x17, 0x0F, 0x60, 0xDC, 0x0F, 0x71, 0xD5,
                                      0x03, 0x0F, 0x67, 0xC1, 0x0F, 0x6F, 0x77, 0x08, 0x0F, 0xF5, 0xF8, 0x0F,
                                      0xDC, 0x4F, 0x10, 0x0F, 0x65, 0xE2, 0x0F, 0x7F, 0x47, 0x18};
constexpr uint32_t mmx_mix_count = 10;

void BM_mmx_real_mode_mix(benchmark::State& state) {
    i386::i386_interface_t machine;
    i386::i386_t* cpu = new i386::i386_t(&machine, 1 << 20, nullptr);
    cpu->segs[i386::seg_cs].selector = 0x1000;
    cpu->segs[i386::seg_cs].base = 0x10000;
    cpu->segs[i386::seg_ds].selector = 0x2000;
    cpu->segs[i386::seg_ds].base = 0x20000;
    cpu->update_dispatch();
    uint32_t at = 0, instructions = 0;
    while (at + mmx_mix.size() < 0xF000) {
        std::memcpy(cpu->ram + 0x10000 + at, mmx_mix.data(), mmx_mix.size());
        at += uint32_t(mmx_mix.size());
        instructions += mmx_mix_count;
    }
    for (auto _ : state) {
        cpu->eip = 0;
        cpu->regs[3] = 0x0200; // BX
        benchmark::DoNotOptimize(i386::i386_execute(cpu, int32_t(instructions)));
    }
    state.counters["MIPS"] = benchmark::Counter(double(instructions) * double(state.iterations()) / 1e6,
                                                benchmark::Counter::kIsRate);
    cpu->destroy();
}
BENCHMARK(BM_mmx_real_mode_mix);

} // namespace
