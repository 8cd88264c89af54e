// Formatting is on the path of every log line and message; find is the inner
// loop of path and key handling. Short formats must stay off the heap.
#include "qel/string.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

namespace {

// Formats three arguments into one reused string; value changes on each pass, so the digits of
// both hex fields vary.
void format_short(benchmark::State& state) {
    qel::string_t s;
    uint32_t value = 0;
    for (auto _ : state) {
        s.format("PF Exception: %X (%08X) %s", value, value * 7, "cpu");
        benchmark::DoNotOptimize(s.data());
        ++value;
    }
}
BENCHMARK(format_short);

void format_i64(benchmark::State& state) {
    qel::string_t s;
    int64_t value = 1;
    for (auto _ : state) {
        // %I64d is the 64-bit length modifier; value grows by 4096 per pass, so the digit count
        // rises slowly.
        s.format("Error setting file position to %I64d", value);
        benchmark::DoNotOptimize(s.data());
        value += 4096;
    }
}
BENCHMARK(format_i64);

void format_long(benchmark::State& state) {
    qel::string_t s;
    // The path is 200 or 1000 characters long, so the formatted text is far longer than the short
    // formats.
    std::string path(static_cast<size_t>(state.range(0)), 'p');
    for (auto _ : state) {
        s.format("File '%s' not found", path.c_str());
        benchmark::DoNotOptimize(s.data());
    }
}
BENCHMARK(format_long)->Arg(200)->Arg(1000);

void find_needle(benchmark::State& state) {
    // Every position begins with 'a', so each candidate matches the needle's first character and
    // fails on the second, until the real match at the end.
    qel::string_t text(static_cast<size_t>(state.range(0)), 'a');
    text += "abcd";
    for (auto _ : state)
        benchmark::DoNotOptimize(text.find("abcd", 0));
}
BENCHMARK(find_needle)->Arg(64)->Arg(4096);

void find_sparse_first_char(benchmark::State& state) {
    // Backslashes appear only at the end: the one before GAME fails the match and the one before
    // DATA succeeds.
    qel::string_t text(static_cast<size_t>(state.range(0)), 'x');
    text += "\\GAME\\DATA";
    for (auto _ : state)
        benchmark::DoNotOptimize(text.find("\\DATA", 0));
}
BENCHMARK(find_sparse_first_char)->Arg(64)->Arg(4096);

} // namespace
