// An FM Towns machine on a headless host for the FM Towns tests: 2 MB of guest
// RAM (the machine maps A0000h-FFFFFh as RAM, so it needs more than 1 MB),
// optionally with a host folder as drive C:, and the ports at hand.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "filesystem/collection.h"
#include "machine/fmtowns.h"
#include "tests/machine/dos_rig.h"

namespace machine_test {

struct fmtowns_rig_t {
    std::string dir = dos_scratch_dir();
    filesystem_collection_t mounts;
    std::unique_ptr<headless_host_t> host = std::make_unique<headless_host_t>(1'000'000);
    std::unique_ptr<system_t> machine;

    // `host_folder`: the folder mounted as C: ("" for `dir` itself). `start`:
    // install the ports now (tests that look at the installation set hooks
    // first and start themselves).
    explicit fmtowns_rig_t(bool start = true, const std::string& host_folder = "") {
        mounts.mount_host("C:\\", host_folder.empty() ? dir : host_folder, "", 0);
        mounts.change_directory("C:\\");
        machine_config_t config;
        config.host = host.get();
        config.osenv = osenv_t::fmtowns;
        config.mips = 1;
        config.ramkb = 2048;
        config.mounts = &mounts;
        machine = std::make_unique<system_t>(config);
        if (start) this->start();
    }
    ~fmtowns_rig_t() {
        machine.reset();
        std::error_code error;
        std::filesystem::remove_all(dir, error);
    }
    void start() {
        host->start(machine.get());
        host->clear_output();
    }
    i386::i386_t& cpu() { return *machine->cpu; }
    fmtowns_t& t() { return *machine->fmtowns; }

    uint32_t in(uint32_t port, int width) {
        switch (width) {
        case 8: return cpu().port_in8_paged(port);
        case 16: return cpu().port_in16_paged(port);
        default: return cpu().port_in32_paged(port);
        }
    }
    void out(uint32_t port, int width, uint32_t value) {
        switch (width) {
        case 8: cpu().port_out8_paged(port, uint8_t(value)); break;
        case 16: cpu().port_out16_paged(port, uint16_t(value)); break;
        default: cpu().port_out32_paged(port, value); break;
        }
    }
};

} // namespace machine_test
