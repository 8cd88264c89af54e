// USER32's wsprintf formatter alone, on host memory. (GetFocus from a guest
// loop, through the stub, the dispatcher and the generated adapter, is in
// bench_windows_calls.)
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "windows/user/format.h"

namespace {

// The formatter on a typical wsprintfA line, over host memory.
class host_memory_t final : public windows::format_memory_t {
public:
    std::vector<uint8_t> bytes = std::vector<uint8_t>(256);
    uint8_t read8(uint32_t a) override { return a < bytes.size() ? bytes[a] : 0; }
    uint16_t read16(uint32_t a) override { return uint16_t(read8(a) | read8(a + 1) << 8); }
    uint32_t read32(uint32_t a) override { return read16(a) | uint32_t(read16(a + 2)) << 16; }
};

void BM_FormatLine(benchmark::State& state) {
    host_memory_t memory;
    const char format[] = "Score: %6d  Lives: %d  %s %08lX";
    std::memcpy(memory.bytes.data(), format, sizeof format);
    std::memcpy(memory.bytes.data() + 128, "PLAYER1", 8);
    const uint32_t values[] = {123456, 3, 128, 0xDEADBEEF};
    std::memcpy(memory.bytes.data() + 64, values, sizeof values);
    for (auto _ : state)
        benchmark::DoNotOptimize(windows::format_guest_printf(memory, 0, 64));
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_FormatLine);

} // namespace
