// Handle-to-object lookups of the Windows handle table, which every API call
// that takes a handle makes: the raw slot lookup, the typed lookup, and a
// counted reference taken and dropped as API handlers hold one per call.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "windows/core/handles.h"

namespace {

class object_t : public windows::handle_base_t {
public:
    static constexpr uint8_t type_id = windows::handle_type::event;
    static constexpr uint8_t category_id = windows::handle_category::other;
    explicit object_t(windows::handle_table_t* table) : handle_base_t(table, type_id, category_id) {}
};

// A table with `count` objects and their handle values in a scattered order,
// so that the lookups do not walk the slot array in sequence.
struct filled_table_t {
    windows::handle_table_t table;
    std::vector<uint32_t> values;

    explicit filled_table_t(uint32_t count) {
        table.current_tag = 0x200000;
        for (uint32_t i = 0; i < count; ++i)
            values.push_back(table.allocate(std::make_unique<object_t>(&table)));
        uint32_t x = 12345;
        for (size_t i = values.size(); i > 1; --i) {
            x = x * 1664525u + 1013904223u;
            std::swap(values[i - 1], values[x % i]);
        }
    }
};

void bm_lookup(benchmark::State& state) {
    filled_table_t filled(uint32_t(state.range(0)));
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(filled.table.lookup(filled.values[i]));
        if (++i == filled.values.size()) i = 0;
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(bm_lookup)->Arg(64)->Arg(4096);

void bm_typed_lookup(benchmark::State& state) {
    filled_table_t filled(uint32_t(state.range(0)));
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(filled.table.find<object_t>(filled.values[i]));
        if (++i == filled.values.size()) i = 0;
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(bm_typed_lookup)->Arg(64)->Arg(4096);

void bm_live_reference(benchmark::State& state) {
    filled_table_t filled(uint32_t(state.range(0)));
    size_t i = 0;
    for (auto _ : state) {
        windows::live_handle_t<object_t> reference(&filled.table, filled.values[i]);
        benchmark::DoNotOptimize(reference.get());
        if (++i == filled.values.size()) i = 0;
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(bm_live_reference)->Arg(64)->Arg(4096);

} // namespace
