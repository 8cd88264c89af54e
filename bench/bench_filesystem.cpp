// Path lookups through the mount table, as every DOS file call makes them:
// a name that exists in a host folder, a name that does not (the folder's
// change time is checked), a RAM file, and a merged listing of two mounts.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "filesystem/collection.h"
#include "filesystem/ramfiles.h"

namespace {

namespace fs = std::filesystem;

struct world_t {
    fs::path base;
    filesystem_collection_t table;

    world_t() {
        std::string templ = (fs::temp_directory_path() / "bench-fs-XXXXXX").string();
        // mkdtemp fills in the XXXXXX in place, so templ becomes the created folder's path;
        // without it no benchmark can run, hence the abort.
        if (!::mkdtemp(templ.data())) std::abort();
        base = templ;
        fs::create_directories(base / "Game" / "Data" / "Sound");
        for (int i = 0; i < 200; i++) {
            std::ofstream(base / "Game" / "Data" / ("File" + std::to_string(i) + ".dat")) << i;
        }
        std::ofstream(base / "Game" / "Data" / "Sound" / "Intro.voc") << "x";
        // The mount's root is base/Game, so C:\DATA maps to the host's Game/Data.
        table.mount_host("C:\\", base / "Game", "", 0);
        auto ram = std::make_unique<filesystem_ramfiles_t>("ram");
        for (int i = 0; i < 200; i++) {
            std::string name = "DATA\\RAM" + std::to_string(i) + ".DAT";
            ram->add_file(name, 0, 0, name.data(), name.size());
        }
        table.mount("C:\\", std::move(ram), mount_read_only);
    }
    ~world_t() { fs::remove_all(base); }
};

world_t& world() {
    // Built once on first use and shared by all four benchmarks; its destructor removes the folder
    // at exit.
    static world_t w;
    return w;
}

void BM_ExistsOnHost(benchmark::State& state) {
    world_t& w = world();
    for (auto _ : state)
        benchmark::DoNotOptimize(w.table.exists("C:\\DATA\\SOUND\\INTRO.VOC"));
}
BENCHMARK(BM_ExistsOnHost);

void BM_MissingName(benchmark::State& state) {
    world_t& w = world();
    for (auto _ : state)
        benchmark::DoNotOptimize(w.table.exists("C:\\DATA\\NOPE.DAT"));
}
BENCHMARK(BM_MissingName);

void BM_OpenRamFile(benchmark::State& state) {
    world_t& w = world();
    // RAM199 is the last of the 200 names added.
    for (auto _ : state)
        benchmark::DoNotOptimize(w.table.open("C:\\DATA\\RAM199.DAT", open_read));
}
BENCHMARK(BM_OpenRamFile);

void BM_MergedListing(benchmark::State& state) {
    world_t& w = world();
    std::vector<filesystem_entry_t> list;
    for (auto _ : state) {
        // Cleared each pass so that the records counter reports the size of a single listing.
        list.clear();
        w.table.enumerate("C:\\DATA\\*.*", list, true);
        benchmark::DoNotOptimize(list.data());
    }
    state.counters["records"] = double(list.size());
}
BENCHMARK(BM_MergedListing);

} // namespace
