// A headless Windows machine for the scheduler, thread and wait tests: a
// system_t of osenv "win32" on the headless host, whose clock is virtual
// (1,000,000 ticks per second, so 1,000 ticks per emulated millisecond), and
// a Windows machine with a desktop process over the machine's main CPU
// object. Program processes get CPU objects of their own. Threads can be
// fake (a register file with a ring-3 code selector and a recognisable EIP)
// or made by CreateThread.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "host/headless_host.h"
#include "i386/i386.h"
#include "machine/system.h"
#include "tests/windows/machine_ref.h"
#include "windows/core/address_space.h"
#include "windows/core/exports/export_table.h"
#include "windows/core/heap.h"
#include "windows/core/machine.h"
#include "windows/core/objects.h"
#include "windows/core/process.h"
#include "windows/core/thread.h"
#include "windows/kernel/kernel_api.h"
#include "windows/kernel/kernel_state.h"

namespace thread_test {

using windows::live_handle_t;
using windows::process_t;
using windows::thread_t;
using windows::windows_process_t;

class thread_rig_t : public ::testing::Test {
protected:
    static constexpr uint64_t ticks_per_ms = 1000;

    std::unique_ptr<headless_host_t> host;
    std::unique_ptr<system_t> system;
    // The Windows machine the system made for its osenv.
    windows_test::machine_ref_t machine;
    uint32_t desktop = 0;

    void SetUp() override {
        host = std::make_unique<headless_host_t>(1'000'000);
        machine_config_t config;
        config.host = host.get();
        config.osenv = osenv_t::win32;
        system = std::make_unique<system_t>(config);
        machine = windows_test::machine_ref_t(system.get());
        ASSERT_TRUE(machine.get());
        desktop = add_process(system->cpu.get());
    }

    void TearDown() override {
        machine.reset();
        system.reset();
    }

    windows::handle_table_t& handles() { return machine->handles; }
    process_t* process_object(uint32_t process) { return handles().find<process_t>(process); }
    windows_process_t& environment(uint32_t process) { return *process_object(process)->environment; }
    i386::i386_t& cpu() { return *system->current_cpu; }
    void advance_ms(uint64_t ms) { host->advance(ms * ticks_per_ms); }

    // A listed process over `cpu` (null: a paged CPU object of its own, which
    // goes with the process), registered under the current process's tag.
    uint32_t add_process(i386::i386_t* cpu = nullptr, uint32_t creation_flags = 0) {
        if (!cpu) cpu = i386::i386_t::create(system.get(), 0x100000, false);
        auto environment = std::make_unique<windows_process_t>(machine.get(), cpu, false);
        const uint16_t id = machine->next_process_id++;
        const uint32_t handle = handles().allocate(std::make_unique<process_t>(
            &handles(), id, creation_flags, live_handle_t<process_t>(machine->current()), std::move(environment)));
        EXPECT_NE(handle, 0u);
        machine->processes.emplace_back(&handles(), handle);
        return handle;
    }

    // Runs `body` with `process` current for handle registration only.
    template <class F>
    auto with_tag(uint32_t process, F body) {
        const uint32_t saved = handles().current_tag;
        handles().current_tag = uint32_t(process_object(process)->process_id) << 20;
        auto result = body();
        handles().current_tag = saved;
        return result;
    }

    // A fake thread of `process`: ring-3 code, EIP `eip`, EAX `eip` + 1; queued
    // at its priority unless `queue` is false. Returns its handle.
    uint32_t add_thread(uint32_t process, uint32_t eip, int32_t relative_priority = 0, bool queue = true) {
        const uint32_t handle = with_tag(process, [&] {
            auto thread = std::make_unique<thread_t>(&handles());
            thread->process = live_handle_t<process_t>(&handles(), process);
            thread->relative_priority = relative_priority;
            thread->context.cr[0] = i386::cr0_pe;
            thread->context.segs[i386::seg_cs].selector = 0x2B;
            thread->context.eip = eip;
            thread->context.regs[0] = eip + 1;
            return handles().allocate(std::move(thread));
        });
        live_handle_t<thread_t> reference(&handles(), handle);
        environment(process).threads.push_back(reference);
        if (queue) machine->update_priority(reference, true);
        return handle;
    }
    thread_t* thread(uint32_t handle) { return handles().find<thread_t>(handle); }
    uint32_t running() const { return machine->running_thread ? machine->running_thread->handle : 0; }
    // Makes `process` current and `thread` run on the CPU.
    void run(uint32_t process, uint32_t thread_handle) {
        machine->set_current_process(process);
        machine->switch_thread(thread_handle);
        ASSERT_EQ(running(), thread_handle);
        // Requests made while the threads were queued are done with.
        machine->selected_thread.reset();
        system->idle_request.store(system_t::idle_none);
    }
    // What the run loop does at an idle request: the pending switch.
    void stop() {
        system->idle_request.store(system_t::idle_none);
        machine->complete_pending_switch();
    }
};

// The desktop process prepared for the kernel's thread and wait services:
// descriptor tables, a process heap, a return-from-guest stub and a first
// thread made by CreateThread, running, whose stack takes the arguments of
// the handlers the tests call directly (as the dispatcher would, on the main
// fiber, or on a cothread of the machine's pool for calls that yield).
class kernel_rig_t : public thread_rig_t {
protected:
    static constexpr uint32_t return_stub = 0x00300000;
    static constexpr uint32_t start_stub = 0x00300010;

    windows_process_t* process = nullptr;
    uint32_t main_thread = 0;

    void SetUp() override {
        thread_rig_t::SetUp();
        machine->set_current_process(desktop);
        process = &environment(desktop);
        process->build_descriptor_tables();
        ASSERT_NE(process->descriptor_host, nullptr);
        windows::guest_block_t heap_block(*process, 0x10000);
        const uint32_t heap =
            handles().allocate(std::make_unique<windows::heap_t>(&handles(), std::move(heap_block)));
        process->process_heap = live_handle_t<windows::heap_t>(&handles(), heap);
        // UD2 EFFFh, and a thread-start stub that is never run here.
        ASSERT_NE(process->alloc_virtual(0x1000, return_stub).host, nullptr);
        const uint8_t stub[] = {0x0F, 0x0B, 0xFF, 0xEF};
        cpu().write_linear(return_stub, stub, sizeof stub);
        process->return_from_guest_stub = return_stub;
        process->kernel_state->thread_start_stub = start_stub;
        main_thread = CreateThread(*process, 0, 0, 0x401000, 0, 0, 0);
        ASSERT_NE(main_thread, 0u);
        machine->switch_thread(main_thread);
        ASSERT_EQ(running(), main_thread);
        scratch = process->alloc_virtual(0x1000, 0).start;
    }

    // A call of a handler as the dispatcher makes it: the arguments on the
    // running thread's stack under a return address; ESP is restored after.
    uint32_t call(windows::api_handler_t handler, std::initializer_list<uint32_t> args) {
        const uint32_t esp = cpu().regs[4];
        std::vector<uint32_t> values(args);
        for (auto it = values.rbegin(); it != values.rend(); ++it) push32(*it);
        push32(0x401234);
        const windows::api_export_t row{"test", uint16_t(values.size()), 0, 0, handler, "test"};
        const uint32_t result = (process->*handler)(row);
        cpu().regs[4] = esp;
        return result;
    }
    void push32(uint32_t value) {
        cpu().regs[4] -= 4;
        cpu().write_linear32(cpu().regs[4], value);
    }
    uint32_t last_error() const { return process->current_thread ? process->current_thread->last_error : 0xBAD; }

    // A guest dword for out-parameters.
    uint32_t scratch = 0;
};

} // namespace thread_test
