// Throughput of qel::crc32, which the ZIP reader runs over every member it
// unpacks and the game installer over whole files, beside zlib's for scale.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include <zlib.h>

#include "qel/crc32.h"

namespace {

std::vector<uint8_t> make_data(size_t size) {
    std::vector<uint8_t> data(size);
    uint32_t x = 0x12345678;
    for (auto& b : data) {
        x = x * 1664525u + 1013904223u;
        b = uint8_t(x >> 24);
    }
    return data;
}

void bm_qel_crc32(benchmark::State& state) {
    const auto data = make_data(size_t(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(qel::crc32(data));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(bm_qel_crc32)->Arg(64)->Arg(4096)->Arg(1 << 20);

void bm_zlib_crc32(benchmark::State& state) {
    const auto data = make_data(size_t(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(::crc32(0L, data.data(), uInt(data.size())));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(bm_zlib_crc32)->Arg(64)->Arg(4096)->Arg(1 << 20);

} // namespace
