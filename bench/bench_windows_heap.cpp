// HeapAlloc/HeapFree pairs on a guest heap of an emulated Windows process:
// the cost every GlobalAlloc, LocalAlloc, malloc and small guest block pays.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "windows/core/address_space.h"
#include "windows/core/heap.h"
#include "windows/kernel/kernel_api.h"
#include "windows_process_rig.h"

namespace {

// The process with a heap of `size` bytes.
class heap_rig_t : public windows_process_rig_t {
public:
    explicit heap_rig_t(uint32_t size) {
        windows::guest_block_t block(*process, size);
        heap = machine->handles.allocate(std::make_unique<windows::heap_t>(&machine->handles, std::move(block)));
    }

    uint32_t heap = 0;
};

// One allocation and its release on an otherwise empty heap.
void bm_heap_alloc_free(benchmark::State& state) {
    heap_rig_t rig(0x100000);
    const uint32_t size = uint32_t(state.range(0));
    for (auto _ : state) {
        const uint32_t p = HeapAlloc(*rig.process, rig.heap, 0, size);
        benchmark::DoNotOptimize(p);
        HeapFree(*rig.process, rig.heap, 0, p);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(bm_heap_alloc_free)->Arg(16)->Arg(256)->Arg(4000);

// A heap with many live blocks of mixed sizes: each step frees one and
// allocates another in its place.
void bm_heap_alloc_free_busy(benchmark::State& state) {
    heap_rig_t rig(0x400000);
    const uint32_t live = uint32_t(state.range(0));
    std::vector<uint32_t> blocks(live);
    uint32_t x = 12345;
    auto next = [&] { return x = x * 1664525u + 1013904223u; };
    for (auto& b : blocks)
        b = HeapAlloc(*rig.process, rig.heap, 0, (next() >> 20) % 512 + 1);
    for (auto _ : state) {
        uint32_t& slot = blocks[(next() >> 8) % live];
        HeapFree(*rig.process, rig.heap, 0, slot);
        slot = HeapAlloc(*rig.process, rig.heap, 0, (next() >> 20) % 512 + 1);
        benchmark::DoNotOptimize(slot);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(bm_heap_alloc_free_busy)->Arg(100)->Arg(5000);

} // namespace
