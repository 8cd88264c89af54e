// The FM Towns display's composition: two 640 x 480 layers, an 8-bit one
// behind and a 16-bit one in front with transparency, drawn into the 15-bit
// frame as every changed retrace does. "fps" counts frames per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "host/headless_host.h"
#include "machine/fmtowns.h"
#include "machine/system.h"

namespace {

void compose_two_layers(benchmark::State& state) {
    headless_host_t host(1'000'000);
    machine_config_t config;
    config.host = &host;
    config.osenv = osenv_t::fmtowns;
    config.mips = 1;
    config.ramkb = 2048;
    system_t machine(config);
    fmtowns_t& t = *machine.fmtowns;
    // Behind: mode 12 (640 x 480, 8 bits). In front: a 640 x 480 layer of
    // 16-bit pixels (no BIOS mode has that size, so the record is set here),
    // every other pixel transparent.
    t.set_layer_mode(0, 12);
    fmtowns_layer_t& front = t.layers[1];
    front.width = 640;
    front.height = 480;
    front.bits_per_pixel = 16;
    front.bytes_per_line = 1280;
    t.layer_enable = 3;
    t.layer_priority = 1;
    for (uint32_t i = 0; i < 256; ++i)
        t.layers[0].palette[i] = i * 0x010203u;
    for (uint32_t a = 0; a < fmtowns_t::vram_size; ++a)
        t.vram[a] = uint8_t(a * 7 + (a >> 10));
    for (uint32_t a = fmtowns_t::layer_size; a < fmtowns_t::vram_size; a += 4)
        t.vram[a + 1] |= 0x80;
    video_frame_t& frame = machine.video_output->frame;
    for (auto _ : state) {
        t.display_dirty = 1;
        benchmark::DoNotOptimize(t.render(frame));
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(compose_two_layers)->Unit(benchmark::kMicrosecond);

} // namespace
