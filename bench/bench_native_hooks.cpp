// The native replacement hooks' host routines: the colour converter in pixels
// per second (one 640-pixel row per step, on host memory) and the coefficient
// reader in blocks per second (on a flat CPU, a dense random block each time).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "host/platform/guest_memory.h"
#include "i386/i386.h"
#include "windows/core/native_hooks.h"

namespace {

// Converts one 640-pixel row per pass; the fixed seed gives every run the same tables and planes.
void BM_BinkYuvRow(benchmark::State& state) {
    constexpr uint32_t groups = 160;
    std::mt19937 random(7);
    std::vector<int16_t> tables(4 * 512);
    for (int16_t& t : tables)
        t = int16_t(int(random() % 601) - 300);
    const uint16_t offsets[4] = {16, 16, 16, 16};
    const int16_t scales[4] = {19000, 19000, 19000, 19000};
    const int16_t biases[4] = {0x7F00, 0x7F00, 0x7F00, 0x7F00};
    const windows::bink_yuv_tables_t t{offsets,
                                       scales,
                                       biases,
                                       tables.data(),
                                       tables.data() + 512,
                                       tables.data() + 1024,
                                       tables.data() + 1536};
    // Each group is four luma bytes, two U and two V bytes, and sixteen output bytes, so 160
    // groups give 640 pixels at four bytes each.
    std::vector<uint8_t> y(4 * groups), u(2 * groups), v(2 * groups), out(16 * groups);
    for (auto* plane : {&y, &u, &v})
        for (uint8_t& b : *plane)
            b = uint8_t(random());
    for (auto _ : state) {
        windows::bink_yuv_row(t, y.data(), u.data(), v.data(), out.data(), groups);
        benchmark::DoNotOptimize(out.data());
    }
    // Counts pixels, four per group: 4 × 160 = 640 per pass.
    state.SetItemsProcessed(int64_t(state.iterations()) * 4 * groups);
}
BENCHMARK(BM_BinkYuvRow);

// Backs guest memory with a host reservation, which the flat CPU below needs.
class flat_machine_t : public i386::i386_interface_t {
public:
    i386::i386_memory_interface_t* create_memory_interface(uint64_t size) override {
        return host::reserve_guest_memory(size);
    }
};

// Lets unique_ptr free the CPU through destroy rather than delete.
struct cpu_deleter_t {
    void operator()(i386::i386_t* cpu) const { cpu->destroy(); }
};

void BM_BinkCoefficients(benchmark::State& state) {
    flat_machine_t machine;
    std::unique_ptr<i386::i386_t, cpu_deleter_t> cpu(i386::i386_t::create(&machine, 0, true));
    // Skips when the flat window could not be reserved, since the hook reads guest memory through
    // it.
    if (!cpu || !cpu->flat) {
        state.SkipWithError("no host reservation for the flat window");
        return;
    }
    // Everything sits in one 0x2000-byte mapping: the 0x1000-byte stream at +0x200 ends at
    // +0x1200, below the stack at +0xF00 + 8.
    constexpr uint32_t page = 0x00300000, out = page, block_state = page + 0x100, stream = page + 0x200,
                       stack = page + 0xF00;
    uint8_t* window = cpu->allocate_linear_memory(page, 0x2000);
    std::mt19937 random(11);
    // A dense block: count 9 (nine bit planes), then random bits.
    for (uint32_t i = 0; i < 0x1000; ++i)
        window[0x200 + i] = uint8_t(random());
    // Keeps the random high nibble and forces the low one to 9.
    window[0x200] = uint8_t((window[0x200] & 0xF0) | 9);
    auto put32 = [&](uint32_t address, uint32_t value) { std::memcpy(window + (address - page), &value, 4); };
    uint64_t instructions = 0;
    // Rewrites the block state and the call frame each pass, so every pass starts from the same
    // state whatever the previous pass left.
    for (auto _ : state) {
        put32(block_state, stream);
        put32(block_state + 8, 0);
        put32(block_state + 12, 0);
        put32(stack, 0x401000);
        put32(stack + 4, out);
        put32(stack + 8, block_state);
        cpu->regs[4] = stack;
        instructions += windows::native_bink_decode_coefficients(*cpu, nullptr, cpu->flat_window);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    // The max keeps the division defined when no iteration ran.
    state.counters["guest_instructions_per_block"] =
        benchmark::Counter(double(instructions) / double(std::max<int64_t>(1, state.iterations())));
}
BENCHMARK(BM_BinkCoefficients);

} // namespace
