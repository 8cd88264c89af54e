// The guest C runtime: strlen over 64 KB and memcpy of 1 MiB through their
// msvcrt.dll handlers (arguments on the guest stack, as the dispatcher calls
// them), qsort of 10,000 random ints by the guest sorting routine with a
// guest comparison function (items: comparisons), and a typical sprintf
// through its handler.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <algorithm>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "i386/interp/interp.h"
#include "windows/core/exports/export_table.h"
#include "windows/core/guest_calls.h"
#include "windows/core/handler_registry.h"
#include "windows/core/internal_module.h"
#include "windows_process_rig.h"

namespace {

// Extends the process rig with a 4 MiB guest block for test data and a separate 64 KiB stack, so
// every benchmark below works in one process with its handlers already bound.
struct crt_rig_t : windows_process_rig_t {
    uint32_t memory = 0;
    uint32_t stack_top = 0;

    crt_rig_t() {
        windows::bind_all_export_handlers();
        process->build_descriptor_tables();
        windows::init_thread_context(*process, *cpu);
        // The 4 MiB block holds every layout used below: strings at its start, the memcpy
        // destination 2 MiB in, and the qsort code 3 MiB in.
        memory = process->alloc_virtual(4u << 20, 0).start;
        // ESP starts 16 bytes below the end of the stack block; call() builds each frame downward
        // from here.
        stack_top = process->alloc_virtual(0x10000, 0).end - 16;
        cpu->regs[4] = stack_top;
        cpu->update_dispatch();
    }

    // One call of the row's handler with its arguments under a return address.
    uint32_t call(const windows::api_export_t& row, std::initializer_list<uint32_t> args) {
        // Room for the return address plus one slot per argument; for sprintf's six arguments ESP
        // is stack_top - 28, with the first argument at ESP+4, as a cdecl caller leaves it.
        uint32_t esp = stack_top - 4 * uint32_t(args.size() + 1);
        cpu->regs[4] = esp;
        cpu->write_linear32(esp, 0x401234);
        for (uint32_t v : args)
            cpu->write_linear32(esp += 4, v);
        // The handler runs directly as a member of the process, reading its arguments from the
        // guest stack; ESP is then put back so every call starts from the same frame.
        const uint32_t result = (process->*row.handler)(row);
        cpu->regs[4] = stack_top;
        return result;
    }
};

const windows::api_export_t& row_of(const char* module, const char* name) {
    return *windows::find_export(windows::export_table_id_t::win32, module, name);
}

void BM_CrtStrlen64K(benchmark::State& state) {
    crt_rig_t rig;
    const std::vector<uint8_t> text(0x10000, 'x');
    rig.cpu->write_linear(rig.memory, text.data(), uint32_t(text.size()));
    // The terminator at offset 0xFFFF makes the string 65,535 bytes long, which is the byte count
    // reported below.
    rig.cpu->write_linear8(rig.memory + 0xFFFF, 0);
    const windows::api_export_t& row = row_of("msvcrt.dll", "strlen");
    for (auto _ : state)
        benchmark::DoNotOptimize(rig.call(row, {rig.memory}));
    state.SetBytesProcessed(int64_t(state.iterations()) * 0xFFFF);
}
BENCHMARK(BM_CrtStrlen64K);

void BM_CrtMemcpy1M(benchmark::State& state) {
    crt_rig_t rig;
    const windows::api_export_t& row = row_of("msvcrt.dll", "memcpy");
    for (auto _ : state)
        benchmark::DoNotOptimize(rig.call(row, {rig.memory + (2u << 20), rig.memory, 1u << 20}));
    state.SetBytesProcessed(int64_t(state.iterations()) << 20);
}
BENCHMARK(BM_CrtMemcpy1M);

void BM_CrtSprintf(benchmark::State& state) {
    crt_rig_t rig;
    const std::string format = "Score: %6d  Lives: %d  %s %08X";
    rig.cpu->write_linear(rig.memory, format.c_str(), uint32_t(format.size() + 1));
    // Eight bytes include the string's terminator; the formatted output goes to memory + 0x200.
    rig.cpu->write_linear(rig.memory + 0x100, "PLAYER1", 8);
    const windows::api_export_t& row = row_of("msvcrt.dll", "sprintf");
    for (auto _ : state)
        benchmark::DoNotOptimize(
            rig.call(row, {rig.memory + 0x200, rig.memory, 123456, 3, rig.memory + 0x100, 0xDEADBEEF}));
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_CrtSprintf);

// qsort(base, 10000, 4, compare) by the internal block's routine, called by
//   push compare; push 4; push 10000; push base; call sort; add esp, 16; jmp $
// with the comparison
//   inc dword [counter]; mov eax, [esp+4]; mov eax, [eax]; mov edx, [esp+8];
//   sub eax, [edx]; ret
void BM_CrtQsort10000(benchmark::State& state) {
    crt_rig_t rig;
    const uint32_t sort = rig.memory + 0x300000;
    const uint32_t compare = sort + 0x400;
    const uint32_t caller = sort + 0x500;
    const uint32_t counter = sort + 0x600;
    const uint32_t base = rig.memory;
    const std::span<const uint8_t> routine = windows::guest_sort_routine();
    rig.cpu->write_linear(sort, routine.data(), uint32_t(routine.size()));
    // FF 05 followed by the counter's 32-bit address encodes inc dword [counter].
    std::vector<uint8_t> cmp = {0xFF, 0x05};
    for (int i = 0; i < 4; ++i)
        cmp.push_back(uint8_t(counter >> (8 * i)));
    for (uint8_t b : {0x8B, 0x44, 0x24, 0x04, 0x8B, 0x00, 0x8B, 0x54, 0x24, 0x08, 0x2B, 0x02, 0xC3})
        cmp.push_back(b);
    rig.cpu->write_linear(compare, cmp.data(), uint32_t(cmp.size()));
    std::vector<uint8_t> code;
    const auto push_imm = [&](uint32_t v) {
        code.push_back(0x68);
        for (int i = 0; i < 4; ++i)
            code.push_back(uint8_t(v >> (8 * i)));
    };
    push_imm(compare);
    push_imm(4);
    push_imm(10000);
    push_imm(base);
    code.push_back(0xE8);
    // The E8 displacement is relative to the end of the call instruction: four 5-byte pushes plus
    // the opcode make 21 bytes, so after_call is caller + 25.
    const uint32_t after_call = caller + uint32_t(code.size()) + 4;
    for (int i = 0; i < 4; ++i)
        code.push_back(uint8_t((sort - after_call) >> (8 * i)));
    for (uint8_t b : {0x83, 0xC4, 0x10, 0xEB, 0xFE})
        code.push_back(b);
    // The code is 30 bytes long, and its last two bytes are the jmp $, so done is caller + 28.
    const uint32_t done = caller + uint32_t(code.size()) - 2;
    rig.cpu->write_linear(caller, code.data(), uint32_t(code.size()));

    // A fixed seed gives the same sequence of arrays on every run; each iteration refills the
    // array outside the timed region.
    std::mt19937 random(1234);
    std::vector<int32_t> values(10000);
    uint64_t comparisons = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int32_t& v : values)
            v = int32_t(random() % 1000000);
        rig.cpu->write_linear(base, values.data(), uint32_t(values.size() * 4));
        rig.cpu->write_linear32(counter, 0);
        // ESP and EIP are reset so that each iteration enters the caller with the stack at the
        // same depth.
        rig.cpu->regs[4] = rig.stack_top;
        rig.cpu->eip = caller;
        state.ResumeTiming();
        // Runs in slices of 4,096 instructions, checking after each one; once the code reaches jmp
        // $, EIP stays at done.
        while (rig.cpu->eip != done)
            i386::execute_paged(rig.cpu, 4096);
        comparisons += rig.cpu->read_linear32(counter);
    }
    std::vector<int32_t> sorted(values.size());
    rig.cpu->read_linear(sorted.data(), base, uint32_t(sorted.size() * 4));
    // Only the last iteration's array is checked.
    if (!std::is_sorted(sorted.begin(), sorted.end())) state.SkipWithError("not sorted");
    state.SetItemsProcessed(int64_t(comparisons));
    state.SetLabel("items = guest comparisons");
}
BENCHMARK(BM_CrtQsort10000)->Unit(benchmark::kMillisecond);

} // namespace
