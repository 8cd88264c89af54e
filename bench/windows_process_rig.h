// A Windows machine with one process on a paged CPU object of its own, made
// without a system: what the Windows benchmarks measure their calls on.
#pragma once

#include <memory>

#include "i386/i386.h"
#include "windows/core/machine.h"
#include "windows/core/objects.h"
#include "windows/core/process.h"

class windows_process_rig_t {
public:
    windows_process_rig_t() {
        cpu = i386::i386_t::create(&cpu_machine, 0, false);
        machine = std::make_unique<windows::windows_t>(nullptr);
        auto environment = std::make_unique<windows::windows_process_t>(machine.get(), cpu, false);
        process = environment.get();
        const uint32_t handle = machine->handles.allocate(std::make_unique<windows::process_t>(
            &machine->handles, 1, 0, windows::live_handle_t<windows::process_t>(), std::move(environment)));
        machine->set_current_process(handle);
        machine->processes.emplace_back(&machine->handles, handle);
    }
    ~windows_process_rig_t() {
        machine.reset();
        cpu->destroy();
    }
    windows_process_rig_t(const windows_process_rig_t&) = delete;
    windows_process_rig_t& operator=(const windows_process_rig_t&) = delete;

    i386::i386_interface_t cpu_machine;
    i386::i386_t* cpu = nullptr;
    std::unique_ptr<windows::windows_t> machine;
    windows::windows_process_t* process = nullptr;
};
