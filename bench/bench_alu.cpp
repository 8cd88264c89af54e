// The ALU handlers (ADD, OR, ADC) on straight-line code: a mix of register,
// memory (read-modify-write and load), immediate-group and accumulator forms,
// in 16-bit real-mode code (segmented model, software TLB) and in 32-bit flat
// code (host window). Reports the instructions per second as "MIPS".
#include <benchmark/benchmark.h>

#include <sys/mman.h>

#include <cstring>
#include <vector>

#include "i386/i386.h"
#include "i386/interp/interp.h"

namespace {

// Repeats `pattern` (holding `count` instructions) over [code, code + size).
uint32_t fill_code(uint8_t* code, uint32_t size, const std::vector<uint8_t>& pattern, uint32_t count) {
    uint32_t at = 0, instructions = 0;
    while (at + pattern.size() < size) {
        std::memcpy(code + at, pattern.data(), pattern.size());
        at += static_cast<uint32_t>(pattern.size());
        instructions += count;
    }
    return instructions;
}

// ADD AX, BX; OR CX, [0100h]; ADC [BX+SI+04h], DX; ADD AL, 12h; ADC word
// [BP+DI], 5 (SS); OR DH, AH; ADD [0102h], CL; ADD SI, 7 (83h).
const std::vector<uint8_t> real_mode_mix = {0x01, 0xD8, 0x0B, 0x0E, 0x00, 0x01, 0x11, 0x50,
                                            0x04, 0x04, 0x12, 0x83, 0x13, 0x05, 0x08, 0xE6,
                                            0x00, 0x0E, 0x02, 0x01, 0x83, 0xC6, 0x07};
constexpr uint32_t real_mode_mix_count = 8;

// Register forms only: ADD EAX, EBX; ADC ECX, EDX; OR ESI, EDI; ADD AL, AH.
const std::vector<uint8_t> register_mix = {0x01, 0xD8, 0x11, 0xD1, 0x09, 0xFE, 0x00, 0xE0};
constexpr uint32_t register_mix_count = 4;

// 32-bit flat code: ADD EAX, [EBX]; ADC [EBX+4], ECX; OR EDX, [EBX+ESI*4+8];
// ADD dword [EBX+0Ch], 1 (83h); ADD EAX, 12345678h; OR EDI, ESI.
const std::vector<uint8_t> flat_mix = {0x03, 0x03, 0x11, 0x4B, 0x04, 0x0B, 0x54, 0xB3, 0x08, 0x83,
                                       0x43, 0x0C, 0x01, 0x05, 0x78, 0x56, 0x34, 0x12, 0x09, 0xF7};
constexpr uint32_t flat_mix_count = 6;

struct real_mode_machine_t {
    i386::i386_interface_t machine;
    i386::i386_t* cpu;
    uint32_t instructions = 0;

    explicit real_mode_machine_t(const std::vector<uint8_t>& pattern, uint32_t count)
        : cpu(new i386::i386_t(&machine, 1 << 20, nullptr)) {
        // 16-bit code at 1000:0000, data at 2000:0000, stack segment 3000h.
        const struct {
            unsigned index;
            uint16_t selector;
        } segments[] = {{i386::seg_cs, 0x1000}, {i386::seg_ds, 0x2000}, {i386::seg_ss, 0x3000}};
        for (const auto& s : segments) {
            cpu->segs[s.index].selector = s.selector;
            cpu->segs[s.index].base = uint32_t(s.selector) << 4;
        }
        cpu->update_dispatch();
        instructions = fill_code(cpu->ram + 0x10000, 0xF000, pattern, count);
    }
    ~real_mode_machine_t() { cpu->destroy(); }

    void rewind() {
        cpu->eip = 0;
        cpu->regs[3] = 0x0200; // BX
        cpu->regs[5] = 0x0300; // BP
        cpu->regs[6] = 0x0010; // SI
        cpu->regs[7] = 0x0020; // DI
    }
};

void report(benchmark::State& state, uint32_t instructions) {
    state.counters["MIPS"] = benchmark::Counter(double(instructions) * double(state.iterations()) / 1e6,
                                                benchmark::Counter::kIsRate);
}

void BM_alu_real_mode_mix(benchmark::State& state) {
    real_mode_machine_t m(real_mode_mix, real_mode_mix_count);
    for (auto _ : state) {
        m.rewind();
        benchmark::DoNotOptimize(i386::i386_execute(m.cpu, static_cast<int32_t>(m.instructions)));
    }
    report(state, m.instructions);
}
BENCHMARK(BM_alu_real_mode_mix);

void BM_alu_real_mode_registers(benchmark::State& state) {
    real_mode_machine_t m(register_mix, register_mix_count);
    for (auto _ : state) {
        m.rewind();
        benchmark::DoNotOptimize(i386::i386_execute(m.cpu, static_cast<int32_t>(m.instructions)));
    }
    report(state, m.instructions);
}
BENCHMARK(BM_alu_real_mode_registers);

// The flat model's host window: one reservation, pages made accessible on
// commit.
class window_t : public i386::i386_memory_interface_t {
public:
    explicit window_t(uint64_t size) : size_(size) {
        void* p = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        base_ = p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
    }
    ~window_t() override {
        if (base_) munmap(base_, size_);
    }
    uint32_t page_size() override { return 4096; }
    uint8_t* commit(uint64_t offset, uint64_t size, bool read_only) override {
        if (!base_ || offset + size > size_) return nullptr;
        if (mprotect(base_ + offset, size, read_only ? PROT_READ : PROT_READ | PROT_WRITE) != 0)
            return nullptr;
        return base_ + offset;
    }
    bool decommit(uint64_t offset, uint64_t size) override {
        if (!base_ || offset + size > size_) return false;
        return mprotect(base_ + offset, size, PROT_NONE) == 0;
    }

private:
    uint8_t* base_ = nullptr;
    uint64_t size_ = 0;
};

class flat_interface_t : public i386::i386_interface_t {
public:
    i386::i386_memory_interface_t* create_memory_interface(uint64_t size) override {
        window_t* w = new window_t(size);
        return w;
    }
};

void BM_alu_flat_mix(benchmark::State& state) {
    flat_interface_t machine;
    i386::i386_t* cpu = i386::i386_t::create(&machine, 0, true);
    if (!cpu || !cpu->flat) {
        if (cpu) cpu->destroy();
        state.SkipWithError("no host reservation for the flat window");
        return;
    }
    constexpr uint32_t code = 0x00400000, data = 0x00500000;
    cpu->allocate_linear_memory(code, 0x10000);
    cpu->allocate_linear_memory(data, 0x1000);
    const uint32_t instructions = fill_code(cpu->flat_window + code, 0xF000, flat_mix, flat_mix_count);
    for (auto _ : state) {
        cpu->eip = code;
        cpu->regs[3] = data + 0x100;
        cpu->regs[6] = 4;
        benchmark::DoNotOptimize(i386::i386_execute(cpu, static_cast<int32_t>(instructions)));
    }
    report(state, instructions);
    cpu->destroy();
}
BENCHMARK(BM_alu_flat_mix);

} // namespace
