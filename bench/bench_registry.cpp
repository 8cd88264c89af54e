// The guest registry's save after each value set (RegSetValueEx and the
// profile functions save the whole file every time): a store of 2,000 values
// in 100 keys, one value changed and the file rewritten per iteration, on a
// RAM drive and on a host folder. The counter gives the bytes of each file.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

#include "filesystem/collection.h"
#include "windows/services/registry_store.h"

namespace {

void fill(windows::registry_t& store) {
    for (int key = 0; key < 100; ++key) {
        const std::u16string path = u"HKEY_CURRENT_USER\\Software\\Maker\\Game\\Key" +
                                    std::u16string(1, char16_t(u'A' + key / 26)) +
                                    std::u16string(1, char16_t(u'a' + key % 26));
        for (int value = 0; value < 20; ++value) {
            const std::u16string name = u"Value" + std::u16string(1, char16_t(u'A' + value));
            if (value % 2)
                store.set_value(path, name,
                                windows::registry_value_t::from_wstring(u"C:\\GAMES\\SOME GAME\\DATA"));
            else
                store.set_value(path, name, {windows::reg_dword, {uint8_t(value), 0, 0, 0}});
        }
    }
}

void bm_set_and_save(benchmark::State& state) {
    auto drives = filesystem_collection_t::create();
    std::filesystem::path folder;
    if (state.range(0) == 0) {
        drives->mount_host("C:\\", "ram", "", 0);
    } else {
        std::string templ = (std::filesystem::temp_directory_path() / "registry-XXXXXX").string();
        if (!::mkdtemp(templ.data())) {
            state.SkipWithError("no temporary folder");
            return;
        }
        folder = templ;
        drives->mount_host("C:\\", folder, "", 0);
    }
    {
        windows::registry_t store;
        fill(store);
        store.save(*drives);
        uint32_t round = 0;
        for (auto _ : state) {
            ++round;
            store.set_value(
                u"HKEY_CURRENT_USER\\Software\\Maker\\Game\\KeyAa", u"ValueA",
                {windows::reg_dword,
                 {uint8_t(round), uint8_t(round >> 8), uint8_t(round >> 16), uint8_t(round >> 24)}});
            store.save(*drives);
        }
        state.counters["file_bytes"] = double(store.write_text().size() * 2);
    }
    if (!folder.empty()) std::filesystem::remove_all(folder);
}
BENCHMARK(bm_set_and_save)->Arg(0)->Arg(1)->Iterations(1000)->Unit(benchmark::kMicrosecond);

} // namespace
