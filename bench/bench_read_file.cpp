// ReadFile of a host file into guest memory, against a plain host read of the
// same file: what the bounded host buffer (a chunk at a time, copied into the
// guest on the emulation thread) costs over reading straight into memory.
// The process has no guest thread, so the blocking host-call runner runs each
// chunk's body at once: the figures are the data path alone, without the
// worker hand-over.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "qel/file.h"
#include "windows/core/address_space.h"
#include "windows/kernel/kernel_api.h"
#include "windows_process_rig.h"

namespace {

constexpr uint32_t file_bytes = 16 << 20;

// A host file of file_bytes bytes, removed at the end.
class data_file_t {
public:
    data_file_t() {
        path = (std::filesystem::temp_directory_path() / ("bench_read_file." + std::to_string(::getpid())))
                   .string();
        std::vector<char> bytes(file_bytes);
        for (uint32_t i = 0; i < file_bytes; ++i)
            bytes[i] = char(i * 7);
        std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    }
    ~data_file_t() {
        std::error_code error;
        std::filesystem::remove(path, error);
    }
    std::string path;
};

const data_file_t& data_file() {
    static data_file_t file;
    return file;
}

// The process with a guest buffer of file_bytes and a file handle open on
// the data file.
class read_rig_t : public windows_process_rig_t {
public:
    read_rig_t() {
        buffer = process->alloc_virtual(file_bytes, 0).start;
        auto input = std::make_unique<qel::input_file_t>(data_file().path.c_str());
        file =
            machine->handles.allocate(std::make_unique<windows::file_t>(&machine->handles, std::move(input)));
    }

    uint32_t buffer = 0;
    uint32_t file = 0;
};

// ReadFile of `count` bytes from the start of the file into the guest buffer.
void bm_read_file_guest(benchmark::State& state) {
    read_rig_t rig;
    const uint32_t count = uint32_t(state.range(0));
    if (!rig.buffer || !rig.file) {
        state.SkipWithError("no guest buffer or file handle");
        return;
    }
    for (auto _ : state) {
        SetFilePointer(*rig.process, rig.file, 0, 0, 0);
        const uint32_t ok = ReadFile(*rig.process, rig.file, rig.buffer, count, 0, 0);
        benchmark::DoNotOptimize(ok);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * count);
}
BENCHMARK(bm_read_file_guest)->Arg(4096)->Arg(1 << 20)->Arg(file_bytes);

// The same bytes read by the host straight into host memory.
void bm_read_file_host(benchmark::State& state) {
    const uint32_t count = uint32_t(state.range(0));
    qel::input_file_t file(data_file().path.c_str());
    std::vector<uint8_t> memory(count);
    for (auto _ : state) {
        file.seek(0);
        const uint32_t got = file.read(memory.data(), count);
        benchmark::DoNotOptimize(got);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * count);
}
BENCHMARK(bm_read_file_host)->Arg(4096)->Arg(1 << 20)->Arg(file_bytes);

} // namespace
