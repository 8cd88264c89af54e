// libFuzzer target for PE files: whatever the headers, sections, relocations,
// exports, imports and resources say, pe_load either gives a module or
// fails with a message, and never reads or writes outside the file or the
// image. The input is the file; it runs through the whole loader of a
// headless Windows process that has a built-in kernel32.dll, and the
// module's resources are then read back as the resource functions read them.
//
// Seeds in fuzz/corpus/pe/ are test programs of tests/guest/win32, built with
// MinGW as tests/guest/win32/guests.cmake builds them (minimal.exe,
// lowbase.exe, testdll.dll, uses_dll.exe, resources.dll).
#include <cstddef>
#include <cstdint>
#include <memory>

#include "bench/windows_machine_rig.h"
#include "windows/core/loader/pe_loader.h"
#include "windows/core/machine.h"
#include "windows/core/module.h"
#include "windows/core/objects.h"
#include "windows/core/process.h"

namespace {

// Images are reserved at their extent, which a few header bytes can make
// 2 GB; the loader's work grows with it. Larger ones are left out, as their
// paths are those of the smaller ones.
constexpr uint64_t largest_extent = 4u << 20;

struct world_t {
    windows_machine_rig_t rig;
    windows::windows_process_t* process = nullptr;
    uint32_t built_in_base = 0;

    world_t() {
        rig.drives->mount_host("C:\\", "ram", "", 0);
        process =
            rig.start_process(std::make_unique<windows::windows_process_t>(rig.machine, rig.cpu, false));
        process->current_directory = "C:\\";

        // kernel32.dll with a few exports, high in the address space.
        const windows::virtual_range_t range = process->alloc_virtual(0x1000, 0x70000000);
        windows::guest_block_t block(rig.machine, rig.machine->processes.back().handle);
        block.size = block.capacity = range.end - range.start;
        block.address = range.start;
        block.host = range.host;
        auto kernel =
            std::make_unique<windows::module_t>("C:\\WINDOWS\\SYSTEM\\kernel32.dll", std::move(block));
        kernel->add_export(range.start + 0x10, "ExitProcess", 1);
        kernel->add_export(range.start + 0x20, "GetVersion", 2);
        kernel->add_export(range.start + 0x30, nullptr, 3);
        built_in_base = range.start;
        process->modules.emplace(range.start, std::move(kernel));
    }

    void put(const char* path, const uint8_t* data, size_t size) {
        rig.drives->remove(path);
        std::unique_ptr<qel::file_interface_t> file = rig.drives->open(path, open_create);
        if (file && size) file->write(data, uint32_t(size));
    }

    // Unloads every module the input brought.
    void unload() {
        for (auto it = process->modules.begin(); it != process->modules.end();)
            it = it->first == built_in_base ? std::next(it) : process->modules.erase(it);
        process->resources.clear();
    }
};

void read_resources(const windows::module_t& module) {
    for (const auto& [key, entry] : module.resources) {
        try {
            module.resource_address(entry.entry_offset);
            const safe_buffer_t bytes = module.resource_bytes(entry.entry_offset);
            // Touch the view's ends as a reader of the resource would.
            if (bytes.size()) (void)(bytes.data[0] + bytes.data[bytes.size() - 1]);
        } catch (const qel::string_exception_t&) {
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static world_t world;
    try {
        if (windows::pe_read_headers(safe_buffer_t(data, size)).extent > largest_extent) return 0;
    } catch (const qel::string_exception_t&) {
    }
    // The same bytes as a program and under a DLL name its imports may use;
    // the last byte picks a data-file load now and then.
    world.put("C:\\FUZZ.EXE", data, size);
    world.put("C:\\FUZZ.DLL", data, size);
    const uint32_t flags = size && (data[size - 1] & 0x80) ? 2 : 0;
    try {
        windows::module_t* module = windows::pe_load(*world.process, "FUZZ.EXE", flags);
        read_resources(*module);
    } catch (const qel::string_exception_t&) {
    }
    for (const auto& [base, module] : world.process->modules)
        if (module) read_resources(*module);
    world.unload();
    return 0;
}
