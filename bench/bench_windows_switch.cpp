// Guest-thread switches of the Windows scheduler on a headless machine: two
// threads of one process exchanged on the CPU (registers saved and loaded,
// the TEB descriptor moved), the same through a scheduling decision at a
// quantum's end, and two threads of different processes (the CPU object and
// the handle tag exchanged at the next stop).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "host/headless_host.h"
#include "i386/i386.h"
#include "machine/system.h"
#include "windows/core/machine.h"
#include "windows/core/objects.h"
#include "windows/core/process.h"
#include "windows/core/thread.h"

namespace {

using windows::live_handle_t;
using windows::process_t;
using windows::thread_t;

struct rig_t {
    headless_host_t host{1'000'000};
    std::unique_ptr<system_t> system;
    // The Windows machine that system_t builds for "win32".
    windows::windows_t* machine = nullptr;

    rig_t() {
        machine_config_t config;
        config.host = &host;
        config.osenv = osenv_t::win32;
        system = std::make_unique<system_t>(config);
        machine = windows::windows_of(*system);
    }
    ~rig_t() {
        system->release_windows();
        machine = nullptr;
        system.reset();
    }

    // A process over `cpu` (null: a CPU object of its own), made current.
    uint32_t add_process(i386::i386_t* cpu) {
        if (!cpu) cpu = i386::i386_t::create(system.get(), 0x100000, false);
        auto environment = std::make_unique<windows::windows_process_t>(machine, cpu, false);
        const uint16_t id = machine->next_process_id++;
        const uint32_t handle = machine->handles.allocate(std::make_unique<process_t>(
            &machine->handles, id, 0, live_handle_t<process_t>(), std::move(environment)));
        machine->processes.emplace_back(&machine->handles, handle);
        machine->set_current_process(handle);
        return handle;
    }
    // A queued ring-3 thread of the current process.
    uint32_t add_thread(uint32_t process, uint32_t eip) {
        auto thread = std::make_unique<thread_t>(&machine->handles);
        thread->process = live_handle_t<process_t>(&machine->handles, process);
        thread->context.cr[0] = i386::cr0_pe;
        thread->context.segs[i386::seg_cs].selector = 0x2B;
        thread->context.eip = eip;
        const uint32_t handle = machine->handles.allocate(std::move(thread));
        live_handle_t<thread_t> reference(&machine->handles, handle);
        machine->handles.find<process_t>(process)->environment->threads.push_back(reference);
        machine->update_priority(reference, true);
        return handle;
    }
};

void bm_switch_same_process(benchmark::State& state) {
    rig_t rig;
    const uint32_t process = rig.add_process(rig.system->cpu.get());
    const uint32_t a = rig.add_thread(process, 0x401000);
    const uint32_t b = rig.add_thread(process, 0x402000);
    bool to_b = true;
    for (auto _ : state) {
        rig.machine->switch_thread(to_b ? b : a);
        to_b = !to_b;
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(bm_switch_same_process);

// A quantum's end: the tick charges the rest of the quantum, the running
// thread goes to the end of its level and the next one is switched to at the
// stop, as the run loop's idle handling does.
void bm_quantum_end(benchmark::State& state) {
    rig_t rig;
    const uint32_t process = rig.add_process(rig.system->cpu.get());
    rig.add_thread(process, 0x401000);
    const uint32_t b = rig.add_thread(process, 0x402000);
    rig.machine->switch_thread(b);
    for (auto _ : state) {
        rig.machine->running_thread->quantum = 1;
        rig.machine->scheduler_tick();
        rig.machine->complete_pending_switch();
    }
    rig.system->idle_request.store(system_t::idle_none);
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(bm_quantum_end);

void bm_switch_across_processes(benchmark::State& state) {
    rig_t rig;
    const uint32_t first = rig.add_process(rig.system->cpu.get());
    const uint32_t a = rig.add_thread(first, 0x401000);
    const uint32_t second = rig.add_process(nullptr);
    const uint32_t b = rig.add_thread(second, 0x402000);
    rig.machine->switch_thread(b);
    bool to_a = true;
    for (auto _ : state) {
        rig.machine->switch_thread(to_a ? a : b);
        rig.machine->complete_pending_switch();
        to_a = !to_a;
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(bm_switch_across_processes);

} // namespace
