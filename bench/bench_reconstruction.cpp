// Throughput of the reconstruction byte code, which rebuilds files of up to
// several MiB while a game installs: long source copies (the common case of
// a file stored inside another) and short overlapping back-references (the
// worst case: one byte code instruction per few output bytes).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "frontend/install/reconstruction.h"

namespace {

constexpr size_t target_size = 2 << 20;

std::vector<uint8_t> make_source(size_t size) {
    std::vector<uint8_t> data(size);
    uint32_t x = 0x12345678;
    for (auto& b : data) {
        x = x * 1664525u + 1013904223u;
        b = uint8_t(x >> 24);
    }
    return data;
}

// Five-byte source copies of 16,384 bytes, each 16,384 bytes on from the last.
std::vector<uint8_t> source_runs() {
    std::vector<uint8_t> code;
    for (size_t made = 0; made < target_size; made += 16384) {
        const uint64_t distance = made == 0 ? 0 : 2 * 16384;
        const uint64_t value = 0xF800000000ull | uint64_t(16383) << 21 | distance;
        for (int shift = 32; shift >= 0; shift -= 8)
            code.push_back(uint8_t(value >> shift));
    }
    return code;
}

// One source byte, then two-byte back-references of 8 bytes from 5 back.
std::vector<uint8_t> short_repeats() {
    std::vector<uint8_t> code = {0xA0, 0x01};
    for (size_t made = 1; made + 8 <= target_size; made += 8) {
        code.push_back(0x9C);                   // f = 0, run 8
        code.push_back(made < 5 ? 0x00 : 0x04); // d: 1 back at first, then 5
    }
    return code;
}

void run(benchmark::State& state, const std::vector<uint8_t>& code) {
    const std::vector<uint8_t> source = make_source(target_size);
    std::vector<uint8_t> output(target_size);
    for (auto _ : state) {
        apply_reconstruction(output, code, source);
        benchmark::DoNotOptimize(output.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(target_size));
}

void bm_recon_source_runs(benchmark::State& state) {
    run(state, source_runs());
}
BENCHMARK(bm_recon_source_runs);

void bm_recon_short_repeats(benchmark::State& state) {
    run(state, short_repeats());
}
BENCHMARK(bm_recon_short_repeats);

} // namespace
