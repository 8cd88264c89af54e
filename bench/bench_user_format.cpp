// USER32's wsprintf formatter alone, on host memory. (GetFocus from a guest
// loop, through the stub, the dispatcher and the generated adapter, is in
// bench_windows_calls.)
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "windows/services/crt/format_engine.h"

namespace {

// The formatter on a typical wsprintfA line, over host memory.
class host_memory_t final : public windows::format_memory_t {
public:
    static constexpr uint32_t base = 0x10000;
    std::vector<uint8_t> bytes = std::vector<uint8_t>(256);
    // The image lies at 10000h, where strings are text rather than resource numbers.
    uint8_t read8(uint32_t a) override { return a - base < bytes.size() ? bytes[a - base] : 0; }
    uint16_t read16(uint32_t a) override { return uint16_t(read8(a) | read8(a + 1) << 8); }
    uint32_t read32(uint32_t a) override { return read16(a) | uint32_t(read16(a + 2)) << 16; }
    void write16(uint32_t, uint16_t) override {}
    void write32(uint32_t, uint32_t) override {}
};

void BM_FormatLine(benchmark::State& state) {
    host_memory_t memory;
    const char format[] = "Score: %6d  Lives: %d  %s %08lX";
    std::memcpy(memory.bytes.data(), format, sizeof format);
    std::memcpy(memory.bytes.data() + 128, "PLAYER1", 8);
    const uint32_t values[] = {123456, 3, host_memory_t::base + 128, 0xDEADBEEF};
    std::memcpy(memory.bytes.data() + 64, values, sizeof values);
    for (auto _ : state)
        benchmark::DoNotOptimize(windows::format_printf32(memory, host_memory_t::base, host_memory_t::base + 64));
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_FormatLine);

} // namespace
