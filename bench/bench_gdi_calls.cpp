// BitBlt through the process's member as a gdi32 handler calls it: a 640 x 480
// 8-bit DIB section (256 colours) into a 32-bit bitmap of the same size, both
// selected into memory DCs; PatBlt over a 640 x 480 bitmap of 32 and of 8
// bits with PATCOPY (the solid fill) and PATINVERT (the blit slot's raster
// operation with the brush as a one-pixel source). Figures are per call and
// per pixel.
#include <benchmark/benchmark.h>

#include <memory>

#include "windows/gdi/gdi_api.h"
#include "windows/gdi/gdi_types.h"
#include "windows_machine_rig.h"

namespace {

class bench_process_t : public windows::windows_process_t {
public:
    using windows_process_t::windows_process_t;
};

void BitBlt_8bppSectionInto32bpp(benchmark::State& state) {
    windows_machine_rig_t rig;
    bench_process_t* process =
        rig.start_process(std::make_unique<bench_process_t>(rig.machine, rig.cpu, false));
    const windows::virtual_range_t block = process->alloc_virtual(0x2000, 0);
    windows::bitmap_info_header_t header;
    header.biWidth = 640;
    header.biHeight = -480;
    header.biBitCount = 8;
    rig.cpu->write_linear(block.start, &header, sizeof header);
    for (uint32_t i = 0; i < 256; ++i)
        rig.cpu->write_linear32(block.start + 40 + 4 * i, i * 0x010101u);
    const uint32_t section = CreateDIBSection(*process, 0, block.start, 0, block.start + 0x1000, 0, 0);
    const uint32_t bits = rig.cpu->read_linear32(block.start + 0x1000);
    for (uint32_t y = 0; y < 480; ++y)
        for (uint32_t x = 0; x < 640; x += 4)
            rig.cpu->write_linear32(bits + y * 640 + x, (x + y) * 0x01010101u);
    const uint32_t source = CreateCompatibleDC(*process, 0);
    SelectObject(*process, source, section);
    const uint32_t target = CreateCompatibleDC(*process, 0);
    SelectObject(*process, target, CreateBitmap(*process, 640, 480, 1, 32, 0));
    for (auto _ : state)
        benchmark::DoNotOptimize(BitBlt(*process, target, 0, 0, 640, 480, source, 0, 0, 0x00CC0020));
    state.SetItemsProcessed(int64_t(state.iterations()) * 640 * 480);
}
BENCHMARK(BitBlt_8bppSectionInto32bpp)->Unit(benchmark::kMicrosecond);

// range(0): bits per pixel; range(1): the raster operation.
void PatBlt_640x480(benchmark::State& state) {
    windows_machine_rig_t rig;
    bench_process_t* process =
        rig.start_process(std::make_unique<bench_process_t>(rig.machine, rig.cpu, false));
    const uint32_t target = CreateCompatibleDC(*process, 0);
    SelectObject(*process, target, CreateBitmap(*process, 640, 480, 1, uint32_t(state.range(0)), 0));
    SelectObject(*process, target, CreateSolidBrush(*process, 0x00336699));
    const uint32_t rop = uint32_t(state.range(1));
    for (auto _ : state)
        benchmark::DoNotOptimize(PatBlt(*process, target, 0, 0, 640, 480, rop));
    state.SetItemsProcessed(int64_t(state.iterations()) * 640 * 480);
}
BENCHMARK(PatBlt_640x480)
    ->ArgNames({"bpp", "rop"})
    ->Args({32, 0x00F00021})
    ->Args({32, 0x005A0049})
    ->Args({8, 0x00F00021})
    ->Args({8, 0x005A0049})
    ->Unit(benchmark::kMicrosecond);

} // namespace
