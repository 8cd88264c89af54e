// A headless Windows machine with one 32-bit process for the loader tests:
// a system_t of osenv "win32" (its CPU object, flat when the host gives the
// reservation), a mount table with a RAM drive C:\ that the tests fill with
// guest programs, and the process current in the Windows machine.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "filesystem/collection.h"
#include "host/headless_host.h"
#include "machine/system.h"
#include "tests/windows/machine_ref.h"
#include "tests/windows/pe_patcher.h"
#include "windows/core/loader/pe_loader.h"
#include "windows/core/machine.h"
#include "windows/core/module.h"
#include "windows/core/objects.h"
#include "windows/core/process.h"

namespace pe_test {

// What a load threw: its kind and text.
struct outcome_t {
    std::string kind; // "ok", "file", "bounds", "string"
    std::string text;
    bool operator==(const outcome_t&) const = default;
};
inline std::ostream& operator<<(std::ostream& out, const outcome_t& o) {
    return out << o.kind << ": " << o.text;
}

class pe_rig_t : public ::testing::Test {
protected:
    std::unique_ptr<headless_host_t> host;
    std::unique_ptr<filesystem_collection_t> drives;
    std::unique_ptr<system_t> system;
    // The Windows machine the system made for its osenv.
    windows_test::machine_ref_t machine;
    windows::windows_process_t* process = nullptr;
    uint32_t process_handle = 0;
    // Built-in modules get one page each from here on.
    uint32_t next_built_in = 0x70000000;

    void SetUp() override {
        host = std::make_unique<headless_host_t>();
        drives = filesystem_collection_t::create();
        ASSERT_NE(drives->mount_host("C:\\", "ram", "", 0), 0xFFFF);
        machine_config_t config;
        config.host = host.get();
        config.osenv = osenv_t::win32;
        config.mounts = drives.get();
        system = std::make_unique<system_t>(config);
        machine = windows_test::machine_ref_t(system.get());
        ASSERT_TRUE(machine.get());
        auto environment = std::make_unique<windows::windows_process_t>(machine.get(), system->cpu.get(), false);
        process = environment.get();
        process->current_directory = "C:\\";
        process_handle = machine->handles.allocate(std::make_unique<windows::process_t>(
            &machine->handles, 1, 0, windows::live_handle_t<windows::process_t>(), std::move(environment)));
        ASSERT_NE(process_handle, 0u);
        // Listed, so that the machine takes the environment down before the
        // handles its members refer to.
        machine->processes.emplace_back(&machine->handles, process_handle);
        machine->set_current_process(process_handle);
    }

    void TearDown() override {
        machine.reset();
        system.reset();
        drives.reset();
    }

    // --- Files on C:\ ---

    void put(const std::string& path, const std::vector<uint8_t>& bytes) {
        // The RAM drive keeps the tail of a longer file it overwrites.
        drives->remove(path);
        std::unique_ptr<qel::file_interface_t> file = drives->open(path, open_create);
        ASSERT_TRUE(file) << path;
        if (!bytes.empty())
            ASSERT_EQ(file->write(bytes.data(), uint32_t(bytes.size())), bytes.size());
    }
    // A built guest program under its own name on C:\.
    void put_guest(const std::string& name) { put("C:\\" + name, read_guest(name)); }

    // --- Modules ---

    // A built-in module named name (a path ending in it) with the given exports
    // (name, ordinal); each export's address is the module's base + 16 x its
    // position. Returns the module.
    windows::module_t* add_built_in(const std::string& name,
                                    std::initializer_list<std::pair<const char*, uint32_t>> exports = {}) {
        const windows::virtual_range_t range = process->alloc_virtual(0x1000, next_built_in);
        EXPECT_NE(range.host, nullptr);
        next_built_in += 0x10000;
        windows::guest_block_t block(machine.get(), process_handle);
        block.size = block.capacity = range.end - range.start;
        block.address = range.start;
        block.host = range.host;
        auto module = std::make_unique<windows::module_t>(qel::string_t(name), std::move(block));
        uint32_t address = range.start;
        for (const auto& [export_name, ordinal] : exports)
            module->add_export(address += 16, export_name, ordinal);
        windows::module_t* result = module.get();
        process->modules.insert_or_assign(range.start, std::move(module));
        return result;
    }

    windows::module_t* load(const std::string& path, uint32_t flags = 0) {
        return windows::pe_load(*process, qel::string_t(path), flags);
    }
    outcome_t load_outcome(const std::string& path, uint32_t flags = 0) {
        try {
            load(path, flags);
        } catch (const qel::file_error_t& e) {
            return {"file", e.what()};
        } catch (const qel::safe_buffer_error_t& e) {
            return {"bounds", e.what()};
        } catch (const qel::string_exception_t& e) {
            return {"string", e.what()};
        }
        return {"ok", ""};
    }
    // Writes the bytes as C:\<name> and loads them.
    outcome_t load_bytes(const std::string& name, const std::vector<uint8_t>& bytes, uint32_t flags = 0) {
        put("C:\\" + name, bytes);
        return load_outcome("C:\\" + name, flags);
    }

    // --- Guest memory ---

    uint32_t read32(uint32_t address) { return system->cpu->read_linear32(address); }
    std::vector<uint8_t> read_bytes(uint32_t address, uint32_t length) {
        std::vector<uint8_t> bytes(length);
        system->cpu->read_linear(bytes.data(), address, length);
        return bytes;
    }
};

} // namespace pe_test
