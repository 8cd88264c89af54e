// A headless "win32" machine as a game gets it: a system_t whose Windows
// machine the system made, a RAM drive C:\ with the MinGW guest programs the
// tests put there, and the helpers to start a program and run the machine.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "filesystem/collection.h"
#include "host/headless_host.h"
#include "machine/system.h"
#include "qel/exception.h"
#include "tests/windows/pe_patcher.h"
#include "windows/core/machine.h"
#include "windows/core/objects.h"
#include "windows/core/process.h"
#include "windows/core/thread.h"

namespace machine_test {

class machine_rig_t : public ::testing::Test {
protected:
    std::unique_ptr<headless_host_t> host;
    std::unique_ptr<filesystem_collection_t> drives;
    std::unique_ptr<system_t> system;
    // Set before SetUp by tests that need them.
    bool win32crop = false;

    void SetUp() override {
        host = std::make_unique<headless_host_t>(1'000'000);
        drives = filesystem_collection_t::create();
        ASSERT_NE(drives->mount_host("C:\\", "ram", "", 0), 0xFFFF);
        machine_config_t config;
        config.host = host.get();
        config.osenv = osenv_t::win32;
        config.mounts = drives.get();
        config.win32crop = win32crop;
        system = std::make_unique<system_t>(config);
        ASSERT_NE(system->windows, nullptr);
    }

    void TearDown() override {
        system.reset();
        drives.reset();
    }

    windows::windows_t& machine() { return *windows::windows_of(*system); }
    windows::handle_table_t& handles() { return machine().handles; }
    windows::process_t* process_object(uint32_t handle) { return handles().find<windows::process_t>(handle); }
    windows::windows_process_t& environment(uint32_t handle) { return *process_object(handle)->environment; }

    void put(const std::string& path, const std::vector<uint8_t>& bytes) {
        drives->remove(path);
        std::unique_ptr<qel::file_interface_t> file = drives->open(path, open_create);
        ASSERT_TRUE(file) << path;
        if (!bytes.empty()) ASSERT_EQ(file->write(bytes.data(), uint32_t(bytes.size())), bytes.size());
    }

    // Puts guest program `name` at `path` and starts it with `tail`.
    uint32_t start(const std::string& name, const std::string& path, const qel::wstring_t& tail = u"") {
        put(path, pe_test::read_guest(name));
        return machine().create_process(path, tail, "C:\\GAMES", {});
    }

    // Runs the machine's run loop until the program ends or `instructions`
    // have run.
    void run(uint64_t instructions) {
        system->instruction_limit = system->current_cpu->instruction_count + instructions;
        system->run_loop();
    }
};

} // namespace machine_test
