// The PE loader: pe_load of a 20 MB program on a headless Windows process,
// from the RAM drive to a bound module, in bytes of file per second. The
// program is made here: one 20 MB code section with a base relocation every
// 64 bytes, and a preferred base below the first megabyte, so that every load
// is moved and relocated, as a game's main program may be. Each iteration
// unloads the module again.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "bench/windows_machine_rig.h"
#include "windows/core/loader/pe_loader.h"
#include "windows/core/machine.h"
#include "windows/core/module.h"
#include "windows/core/objects.h"
#include "windows/core/process.h"

namespace {

constexpr uint32_t code_size = 20u << 20;
constexpr uint32_t relocation_spacing = 64;

void put16(std::vector<uint8_t>& f, size_t at, uint16_t v) {
    f[at] = uint8_t(v);
    f[at + 1] = uint8_t(v >> 8);
}
void put32(std::vector<uint8_t>& f, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++)
        f[at + i] = uint8_t(v >> (8 * i));
}

// A PE32 file: headers at 0, .text at RVA 1000h (file 400h), .reloc after it.
std::vector<uint8_t> make_program() {
    const uint32_t image_base = 0x10000;
    const uint32_t text_rva = 0x1000, text_file = 0x400;
    const uint32_t pages = code_size / 4096;
    const uint32_t per_page = 4096 / relocation_spacing;
    const uint32_t block_size = 8 + 2 * per_page;
    const uint32_t reloc_size = pages * block_size;
    const uint32_t reloc_rva = text_rva + code_size;
    const uint32_t reloc_file = text_file + code_size;
    std::vector<uint8_t> f(reloc_file + ((reloc_size + 0x1FF) & ~0x1FFu));

    put16(f, 0, 0x5A4D);
    put32(f, 0x3C, 0x40);
    put32(f, 0x40, 0x4550);
    const size_t fh = 0x44, oh = fh + 20;
    put16(f, fh, 0x14C);
    put16(f, fh + 2, 2);
    put16(f, fh + 0x10, 0xE0);
    put16(f, fh + 0x12, 0x0102);
    put16(f, oh, 0x10B);
    put32(f, oh + 0x10, text_rva);
    put32(f, oh + 0x1C, image_base);
    put16(f, oh + 0x28, 4);
    put32(f, oh + 0x48, 0x100000);
    put32(f, oh + 0x50, 0x100000);
    put32(f, oh + 0x5C, 16);
    put32(f, oh + 0x60 + 8 * 5, reloc_rva);
    put32(f, oh + 0x64 + 8 * 5, reloc_size);
    const size_t sh = oh + 0xE0;
    std::memcpy(&f[sh], ".text", 5);
    put32(f, sh + 8, code_size);
    put32(f, sh + 0x0C, text_rva);
    put32(f, sh + 0x10, code_size);
    put32(f, sh + 0x14, text_file);
    std::memcpy(&f[sh + 40], ".reloc", 6);
    put32(f, sh + 40 + 8, reloc_size);
    put32(f, sh + 40 + 0x0C, reloc_rva);
    put32(f, sh + 40 + 0x10, uint32_t(f.size() - reloc_file));
    put32(f, sh + 40 + 0x14, reloc_file);

    // Code-like bytes, with absolute addresses inside the image where the
    // relocations point.
    std::mt19937 random(1);
    for (uint32_t i = 0; i < code_size; i += 4)
        put32(f, text_file + i, random());
    for (uint32_t page = 0; page < pages; page++) {
        const size_t block = reloc_file + size_t(page) * block_size;
        put32(f, block, text_rva + page * 4096);
        put32(f, block + 4, block_size);
        for (uint32_t k = 0; k < per_page; k++) {
            const uint32_t offset = k * relocation_spacing;
            put16(f, block + 8 + 2 * k, uint16_t(0x3000 | offset));
            put32(f, text_file + page * 4096 + offset, image_base + text_rva + random() % code_size);
        }
    }
    return f;
}

struct world_t {
    windows_machine_rig_t rig;
    windows::windows_process_t* process = nullptr;
    size_t file_size = 0;

    world_t() {
        rig.drives->mount_host("C:\\", "ram", "", 0);
        process =
            rig.start_process(std::make_unique<windows::windows_process_t>(rig.machine, rig.cpu, false));
        process->current_directory = "C:\\";

        const std::vector<uint8_t> program = make_program();
        file_size = program.size();
        std::unique_ptr<qel::file_interface_t> file = rig.drives->open("C:\\BIG.EXE", open_create);
        if (!file || file->write(program.data(), uint32_t(program.size())) != program.size()) std::abort();
    }
};

void BM_PeLoad20MB(benchmark::State& state) {
    static world_t world;
    for (auto _ : state) {
        windows::module_t* module = windows::pe_load(*world.process, "C:\\BIG.EXE", 0);
        benchmark::DoNotOptimize(module->base());
        world.process->modules.clear();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(world.file_size));
}
BENCHMARK(BM_PeLoad20MB)->Unit(benchmark::kMillisecond);

} // namespace
