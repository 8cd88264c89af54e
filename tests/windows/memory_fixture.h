// A Windows machine with one process (environment, CPU object, current
// thread) for the tests of guest memory and heaps. The parameter picks the
// CPU's memory model: flat (skipped when the host gives no reservation) or
// paged.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "host/platform/guest_memory.h"
#include "i386/i386.h"
#include "tests/flat_window.h"
#include "windows/core/address_space.h"
#include "windows/core/heap.h"
#include "windows/core/machine.h"
#include "windows/core/objects.h"
#include "windows/core/process.h"
#include "windows/core/thread.h"

namespace windows_memory_test {

class cpu_machine_t : public i386::i386_interface_t {
public:
    bool flat = false;
    i386::i386_memory_interface_t* create_memory_interface(uint64_t size) override {
        return flat ? host::reserve_guest_memory(size) : nullptr;
    }
};

struct cpu_deleter_t {
    void operator()(i386::i386_t* cpu) const { cpu->destroy(); }
};

class process_test : public ::testing::TestWithParam<bool> {
protected:
    cpu_machine_t cpu_machine;
    std::unique_ptr<i386::i386_t, cpu_deleter_t> cpu;
    // Destroyed before the CPU object, with every process and object.
    std::unique_ptr<windows::windows_t> machine;
    windows::windows_process_t* process = nullptr;
    windows::thread_t* thread = nullptr;

    void SetUp() override {
        cpu_machine.flat = GetParam();
        cpu.reset(i386::i386_t::create(&cpu_machine, 0, GetParam()));
        ASSERT_TRUE(cpu);
        if (GetParam() && !cpu->flat) BRANOX_NO_FLAT_WINDOW();
        machine = std::make_unique<windows::windows_t>(nullptr);
        auto environment = std::make_unique<windows::windows_process_t>(machine.get(), cpu.get(), false);
        process = environment.get();
        const uint32_t handle = machine->handles.allocate(std::make_unique<windows::process_t>(
            &machine->handles, 1, 0, windows::live_handle_t<windows::process_t>(), std::move(environment)));
        ASSERT_NE(handle, 0u);
        machine->set_current_process(handle);
        // The machine takes its processes apart before the handle table.
        machine->processes.emplace_back(&machine->handles, handle);
        const uint32_t thread_handle = machine->handles.allocate(std::make_unique<windows::thread_t>(&machine->handles));
        windows::live_handle_t<windows::thread_t> reference(&machine->handles, thread_handle);
        thread = reference.get();
        process->threads.push_back(reference);
        process->set_current_thread(reference);
    }

    void TearDown() override { machine.reset(); }

    windows::handle_table_t& handles() { return machine->handles; }

    // A heap over a new block of `size` bytes of the process; its handle.
    uint32_t make_heap(uint32_t size) {
        windows::guest_block_t block(*process, size);
        return handles().allocate(std::make_unique<windows::heap_t>(&handles(), std::move(block)));
    }
    windows::heap_t* heap_of(uint32_t handle) { return handles().find<windows::heap_t>(handle); }
    // Makes the heap of `handle` the process heap.
    void use_as_process_heap(uint32_t handle) {
        process->process_heap = windows::live_handle_t<windows::heap_t>(&handles(), handle);
    }

    // Guest memory as the guest sees it, through the CPU.
    uint32_t read32(uint32_t address) { return cpu->read_linear32(address); }
    uint8_t read8(uint32_t address) { return cpu->read_linear8(address); }
    std::vector<uint8_t> read_bytes(uint32_t address, uint32_t length) {
        std::vector<uint8_t> bytes(length);
        cpu->read_linear(bytes.data(), address, length);
        return bytes;
    }
    void write_bytes(uint32_t address, uint8_t value, uint32_t length) { cpu->fill_linear(address, value, length); }
};

inline std::string model_name(const ::testing::TestParamInfo<bool>& info) {
    return info.param ? "Flat" : "Paged";
}

} // namespace windows_memory_test
