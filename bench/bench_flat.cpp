// The same straight-line mix of 32-bit MOVs (register moves, loads and stores
// with the common addressing forms) in the flat model and in the paged model
// (32-bit protected-mode code, paging off). Reports the instructions per
// second as "MIPS". Built with -DBRANOX_FLAT_UNCHECKED the flat sets skip the
// committed-page test, which measures what the test costs.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "host/platform/guest_memory.h"
#include "i386/i386.h"
#include "i386/interp/interp.h"

namespace {

constexpr uint32_t code_start = 0x401000;
constexpr uint32_t code_size = 0x100000;
constexpr uint32_t data_start = 0x600000;

// MOV ECX, EAX; MOV ECX, [data]; MOV [data+4], EDX; MOV AL, AH;
// MOV ESI, [EBX+EDI*4+8]; MOV [EBP+ESI], CL; MOV EDX, [ESP+4]
std::vector<uint8_t> mov_program(uint32_t& instructions) {
    const uint8_t d0 = 0x00, d1 = 0x00, d2 = 0x60, d3 = 0x00; // data_start
    const uint8_t pattern[] = {0x89, 0xC1, 0x8B, 0x0D, d0,   d1,   d2,   d3,   0x89, 0x15,
                               0x04, d1,   d2,   d3,   0x88, 0xE0, 0x8B, 0x74, 0xBB, 0x08,
                               0x88, 0x4C, 0x35, 0x00, 0x8B, 0x54, 0x24, 0x04};
    std::vector<uint8_t> program;
    instructions = 0;
    while (program.size() + sizeof pattern < code_size - 16) {
        program.insert(program.end(), std::begin(pattern), std::end(pattern));
        instructions += 7;
    }
    return program;
}

// A stack of its own, apart from the data as a Win32 thread's stack lies
// apart from the image and the heap.
constexpr uint32_t stack_start = 0x130000;

void set_registers(i386::i386_t* cpu, uint32_t esp = data_start + 0x800) {
    cpu->regs[0] = 0x10;
    cpu->regs[3] = data_start;        // EBX
    cpu->regs[7] = 0x20;              // EDI
    cpu->regs[5] = data_start + 0x40; // EBP
    cpu->regs[4] = esp;
}

struct window_machine_t : i386::i386_interface_t {
    i386::i386_memory_interface_t* create_memory_interface(uint64_t size) override {
        return host::reserve_guest_memory(size);
    }
};

// state.range(0) 1: ESP in a region of its own, so that the stack's operand
// ([ESP+4]) lies in committed memory apart from the data's.
void BM_flat_mov_straight_line(benchmark::State& state) {
    const bool own_stack = state.range(0) != 0;
    window_machine_t machine;
    i386::i386_t* cpu = i386::i386_t::create(&machine, 0, true);
    if (!cpu || !cpu->flat) {
        state.SkipWithError("no flat window");
        if (cpu) cpu->destroy();
        return;
    }
    uint32_t instructions;
    const std::vector<uint8_t> program = mov_program(instructions);
    cpu->allocate_linear_memory(code_start, code_size);
    cpu->allocate_linear_memory(data_start, 0x10000);
    if (own_stack) cpu->allocate_linear_memory(stack_start, 0x10000);
    cpu->write_linear(code_start, program.data(), uint32_t(program.size()));
    for (auto _ : state) {
        cpu->eip = code_start;
        set_registers(cpu, own_stack ? stack_start + 0x8000 : data_start + 0x800);
        benchmark::DoNotOptimize(i386::i386_execute(cpu, static_cast<int32_t>(instructions)));
    }
    if (cpu->eip != code_start + program.size()) state.SkipWithError("run stopped early");
    state.counters["MIPS"] = benchmark::Counter(double(instructions) * double(state.iterations()) / 1e6,
                                                benchmark::Counter::kIsRate);
    cpu->destroy();
}
BENCHMARK(BM_flat_mov_straight_line)->Arg(0)->Arg(1);

void BM_paged_mov_straight_line(benchmark::State& state) {
    i386::i386_interface_t machine;
    i386::i386_t* cpu = new i386::i386_t(&machine, 16 << 20, nullptr);
    // 32-bit protected-mode code and stack with base 0, paging off.
    cpu->cr[0] |= i386::cr0_pe;
    for (auto& seg : cpu->segs) {
        seg.base = 0;
        seg.read_low = seg.write_low = 0;
        seg.read_high = seg.write_high = 0xFFFFFFFF;
    }
    cpu->segs[i386::seg_cs].descriptor_high |= 1u << 22;
    cpu->segs[i386::seg_ss].descriptor_high |= 1u << 22;
    cpu->update_dispatch();
    uint32_t instructions;
    const std::vector<uint8_t> program = mov_program(instructions);
    std::memcpy(cpu->ram + code_start, program.data(), program.size());
    for (auto _ : state) {
        cpu->eip = code_start;
        set_registers(cpu);
        benchmark::DoNotOptimize(i386::i386_execute(cpu, static_cast<int32_t>(instructions)));
    }
    if (cpu->eip != code_start + program.size()) state.SkipWithError("run stopped early");
    state.counters["MIPS"] = benchmark::Counter(double(instructions) * double(state.iterations()) / 1e6,
                                                benchmark::Counter::kIsRate);
    cpu->destroy();
}
BENCHMARK(BM_paged_mov_straight_line);

} // namespace
