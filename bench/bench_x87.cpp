// The x87 handlers on an array loop body: for each element x[k] = x[k] *
// y[k] + c with FLD m64, FMUL m64, FADD ST(0),ST(1) and FSTP m64 (c held in
// ST(1)), unrolled over the array, in 32-bit flat code (host window) and in
// 16-bit real-mode code (segmented model, software TLB). Reports the x87
// instructions per second as "MIPS".
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "host/platform/guest_memory.h"
#include "i386/i386.h"
#include "i386/interp/interp.h"

namespace {

constexpr uint32_t elements = 1024;
constexpr uint32_t instructions_per_element = 4;

void put_bytes(std::vector<uint8_t>& code, std::initializer_list<uint8_t> bytes) {
    code.insert(code.end(), bytes);
}
void put32(std::vector<uint8_t>& code, uint32_t v) {
    put_bytes(code, {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
}

// The loop body for element k with 32-bit addressing ([ESI+d32], [EDI+d32])
// or 16-bit addressing ([SI+d16], [DI+d16]).
std::vector<uint8_t> array_code(bool addr32) {
    std::vector<uint8_t> code;
    for (uint32_t k = 0; k < elements; ++k) {
        const uint32_t d = 8 * k;
        if (addr32) {
            put_bytes(code, {0xDD, 0x86}); // FLD qword [esi+d]
            put32(code, d);
            put_bytes(code, {0xDC, 0x8F}); // FMUL qword [edi+d]
            put32(code, d);
            put_bytes(code, {0xD8, 0xC1}); // FADD st0, st1
            put_bytes(code, {0xDD, 0x9E}); // FSTP qword [esi+d]
            put32(code, d);
        } else {
            put_bytes(code, {0xDD, 0x84, uint8_t(d), uint8_t(d >> 8)}); // FLD qword [si+d]
            put_bytes(code, {0xDC, 0x8D, uint8_t(d), uint8_t(d >> 8)}); // FMUL qword [di+d]
            put_bytes(code, {0xD8, 0xC1});
            put_bytes(code, {0xDD, 0x9C, uint8_t(d), uint8_t(d >> 8)}); // FSTP qword [si+d]
        }
    }
    return code;
}

// x[k] = 1.0, y[k] = 0.5, c = 1.0 in ST(0): the values settle at 2.0 and
// never become denormals or infinities.
void prepare_unit(i386::i386_t* cpu, double* x, double* y) {
    for (uint32_t k = 0; k < elements; ++k) {
        x[k] = 1.0;
        y[k] = 0.5;
    }
    cpu->fpu_control = 0x037F;
    cpu->fpu_status = 0;
    cpu->fpu_top = 7;
    cpu->fpu_valid = 0x80;
    cpu->fpu_regs[7] = 1.0;
}

void report(benchmark::State& state, uint32_t instructions) {
    state.counters["MIPS"] = benchmark::Counter(double(instructions) * double(state.iterations()) / 1e6,
                                                benchmark::Counter::kIsRate);
}

void BM_x87_real_mode_array(benchmark::State& state) {
    i386::i386_interface_t machine;
    i386::i386_t* cpu = new i386::i386_t(&machine, 1 << 20, nullptr);
    // Code at 1000:0000, x at 2000:0000, y at 3000:0000 (DS = 2000h, DI
    // addresses y through DS with a base of 10000h).
    cpu->segs[i386::seg_cs].selector = 0x1000;
    cpu->segs[i386::seg_cs].base = 0x10000;
    cpu->segs[i386::seg_ds].selector = 0x2000;
    cpu->segs[i386::seg_ds].base = 0x20000;
    cpu->update_dispatch();
    const std::vector<uint8_t> code = array_code(false);
    std::memcpy(cpu->ram + 0x10000, code.data(), code.size());
    double* x = reinterpret_cast<double*>(cpu->ram + 0x20000);
    double* y = reinterpret_cast<double*>(cpu->ram + 0x28000);
    prepare_unit(cpu, x, y);
    const uint32_t instructions = elements * instructions_per_element;
    for (auto _ : state) {
        cpu->eip = 0;
        cpu->regs[6] = 0;      // SI
        cpu->regs[7] = 0x8000; // DI
        benchmark::DoNotOptimize(i386::i386_execute(cpu, static_cast<int32_t>(instructions)));
    }
    report(state, instructions);
    cpu->destroy();
}
BENCHMARK(BM_x87_real_mode_array);

// The flat model on the host layer's reservation of the guest window.
class flat_interface_t : public i386::i386_interface_t {
public:
    i386::i386_memory_interface_t* create_memory_interface(uint64_t size) override {
        return host::reserve_guest_memory(size);
    }
};

void BM_x87_flat_array(benchmark::State& state) {
    flat_interface_t machine;
    i386::i386_t* cpu = i386::i386_t::create(&machine, 0, true);
    if (!cpu || !cpu->flat) {
        if (cpu) cpu->destroy();
        state.SkipWithError("no host reservation for the flat window");
        return;
    }
    constexpr uint32_t code_at = 0x00400000, x_at = 0x00500000, y_at = 0x00510000;
    const std::vector<uint8_t> code = array_code(true);
    cpu->allocate_linear_memory(code_at, (uint32_t(code.size()) + 0x1FFF) & ~0xFFFu);
    cpu->allocate_linear_memory(x_at, 0x10000);
    cpu->allocate_linear_memory(y_at, 0x10000);
    std::memcpy(cpu->flat_window + code_at, code.data(), code.size());
    prepare_unit(cpu, reinterpret_cast<double*>(cpu->flat_window + x_at),
                 reinterpret_cast<double*>(cpu->flat_window + y_at));
    const uint32_t instructions = elements * instructions_per_element;
    for (auto _ : state) {
        cpu->eip = code_at;
        cpu->regs[6] = x_at; // ESI
        cpu->regs[7] = y_at; // EDI
        benchmark::DoNotOptimize(i386::i386_execute(cpu, static_cast<int32_t>(instructions)));
    }
    report(state, instructions);
    cpu->destroy();
}
BENCHMARK(BM_x87_flat_array);

} // namespace
