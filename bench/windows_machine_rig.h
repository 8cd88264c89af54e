// A headless machine of the "win32" environment with one process and its one
// thread, and the loop that runs the process's guest code: what the benchmarks
// of guest API calls measure on, from the guest's far or near call to the
// handler and back.
#pragma once

#include <memory>

#include "filesystem/collection.h"
#include "host/headless_host.h"
#include "i386/interp/interp.h"
#include "machine/system.h"
#include "windows/core/machine.h"
#include "windows/core/objects.h"
#include "windows/core/process.h"
#include "windows/core/thread.h"

struct windows_machine_rig_t {
    std::unique_ptr<headless_host_t> host = std::make_unique<headless_host_t>();
    std::unique_ptr<filesystem_collection_t> drives = filesystem_collection_t::create();
    std::unique_ptr<system_t> system;
    // The Windows machine that system_t builds for "win32".
    windows::windows_t* machine = nullptr;
    // The CPU the guest code runs on: the system's own, unless the process
    // was given one of its own (it owns that one and destroys it with its
    // environment).
    i386::i386_t* cpu = nullptr;

    windows_machine_rig_t() {
        machine_config_t config;
        config.host = host.get();
        config.osenv = osenv_t::win32;
        config.mounts = drives.get();
        system = std::make_unique<system_t>(config);
        machine = windows::windows_of(*system);
        cpu = system->cpu.get();
    }
    ~windows_machine_rig_t() {
        const bool own_cpu = cpu != system->cpu.get();
        system->release_windows();
        machine = nullptr;
        cpu = nullptr;
        if (own_cpu) system->current_cpu = system->cpu.get();
        system.reset();
    }
    windows_machine_rig_t(const windows_machine_rig_t&) = delete;
    windows_machine_rig_t& operator=(const windows_machine_rig_t&) = delete;

    // Makes `environment` (built on `cpu`) the machine's current process,
    // with descriptor tables and one current thread.
    template <class process_type>
    process_type* start_process(std::unique_ptr<process_type> environment) {
        process_type* process = environment.get();
        const uint32_t handle = machine->handles.allocate(std::make_unique<windows::process_t>(
            &machine->handles, 1, 0, windows::live_handle_t<windows::process_t>(), std::move(environment)));
        machine->processes.emplace_back(&machine->handles, handle);
        machine->set_current_process(handle);
        process->build_descriptor_tables();
        const uint32_t thread = machine->handles.allocate(std::make_unique<windows::thread_t>(&machine->handles));
        windows::live_handle_t<windows::thread_t> reference(&machine->handles, thread);
        process->threads.push_back(reference);
        process->set_current_thread(reference);
        return process;
    }

    // Runs the guest loop at `start` with ECX = `count` until EIP reaches
    // `done`, one run slice per call (every service ends the slice). The
    // budget is small so that the last slice spends little time at the final
    // jump.
    void run(uint32_t start, uint32_t done, uint32_t count) {
        cpu->regs[1] = count;
        cpu->eip = start;
        while (cpu->eip != done) {
            if (cpu->flat)
                i386::execute_flat(cpu, 64);
            else
                i386::execute_paged(cpu, 64);
        }
    }
};
