// A headless Windows machine with one process for the tests of the dispatcher,
// host-to-guest calls and COM objects: a system_t of osenv "win32" whose
// router reaches the Windows machine, the process's descriptor tables, a
// process heap, one current guest thread whose registers are loaded in the
// CPU (32-bit flat segments, or for 16-bit processes a 16-bit stack segment),
// a 64 KB guest stack, and a program module "C:\GAME\T.EXE" at 400000h whose
// code page can take the guest code of tests/guest/calls.
//
// Test handlers: the process is a test_process_t, whose one member handler
// runs the function the test attached to the row being called.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "filesystem/collection.h"
#include "host/headless_host.h"
#include "i386/interp/interp.h"
#include "machine/system.h"
#include "tests/windows/machine_ref.h"
#include "windows/core/api_stubs.h"
#include "windows/core/dispatcher.h"
#include "windows/core/exports/export_table.h"
#include "windows/core/guest_calls.h"
#include "windows/core/heap.h"
#include "windows/core/machine.h"
#include "windows/core/module.h"
#include "windows/core/objects.h"
#include "windows/core/process.h"
#include "windows/core/thread.h"

namespace dispatch_test {

using windows::api_export_t;

class test_process_t : public windows::windows_process_t {
public:
    using windows_process_t::windows_process_t;

    // The handler of every test row: the function attached to its row.
    uint32_t test_handler(const api_export_t& row) { return handlers.at(&row)(); }
    static windows::api_handler_t handler() {
        return static_cast<windows::api_handler_t>(&test_process_t::test_handler);
    }

    std::map<const api_export_t*, std::function<uint32_t()>> handlers;

    // A built-in 32-bit window procedure as the 16/32-bit thunks call one:
    // runs the test process's `window_procedure`.
    static uint32_t test_window_procedure(windows::windows_process_t& process, uint32_t hwnd,
                                          uint32_t message, uint32_t wparam, uint32_t lparam) {
        return static_cast<test_process_t&>(process).window_procedure(hwnd, message, wparam, lparam);
    }
    std::function<uint32_t(uint32_t, uint32_t, uint32_t, uint32_t)> window_procedure;
};

class dispatch_rig_t : public ::testing::Test {
protected:
    static constexpr uint32_t image_base = 0x400000;
    static constexpr uint32_t code_address = 0x401000;
    static constexpr uint32_t import_slots = 0x402000;
    static constexpr uint32_t record_slots = 0x402100;
    static constexpr uint32_t return_stub = 0x402F00;

    std::unique_ptr<headless_host_t> host;
    std::unique_ptr<filesystem_collection_t> drives;
    std::unique_ptr<system_t> system;
    // The Windows machine the system made for its osenv.
    windows_test::machine_ref_t machine;
    test_process_t* process = nullptr;
    uint32_t process_handle = 0;
    windows::thread_t* thread = nullptr;
    uint32_t thread_handle = 0;
    windows::module_t* program = nullptr;
    // The process's export rows: a copy of its table, which tests may bind.
    std::vector<api_export_t> rows;
    uint32_t stack_top = 0;

    // Whether the process is a 16-bit one (set before SetUp).
    bool sixteen = false;
    // Whether the process gets a paged CPU object of its own, as a 16-bit
    // program's process has, so that 16-bit guest code can run (set before
    // SetUp; the system's CPU object is a flat one). The process destroys it.
    bool paged = false;
    i386::i386_t* own_cpu = nullptr;
    // The game configuration's "win32crop" (set before SetUp).
    bool win32crop = false;

    void SetUp() override {
        host = std::make_unique<headless_host_t>();
        drives = filesystem_collection_t::create();
        machine_config_t config;
        config.host = host.get();
        config.osenv = osenv_t::win32;
        config.mounts = drives.get();
        config.win32crop = win32crop;
        system = std::make_unique<system_t>(config);
        machine = windows_test::machine_ref_t(system.get());
        ASSERT_TRUE(machine.get());
        if (paged) {
            own_cpu = system->create_cpu(0, false);
            ASSERT_NE(own_cpu, nullptr);
        }
        auto environment =
            std::make_unique<test_process_t>(machine.get(), paged ? own_cpu : system->cpu.get(), sixteen);
        process = environment.get();
        process_handle = machine->handles.allocate(std::make_unique<windows::process_t>(
            &machine->handles, 1, 0, windows::live_handle_t<windows::process_t>(), std::move(environment)));
        ASSERT_NE(process_handle, 0u);
        machine->processes.emplace_back(&machine->handles, process_handle);
        machine->set_current_process(process_handle);
        process->build_descriptor_tables();
        ASSERT_NE(process->descriptor_host, nullptr);

        // The process heap.
        windows::guest_block_t heap_block(*process, 0x10000);
        const uint32_t heap = machine->handles.allocate(
            std::make_unique<windows::heap_t>(&machine->handles, std::move(heap_block)));
        process->process_heap = windows::live_handle_t<windows::heap_t>(&machine->handles, heap);

        // The program's image: code at 401000h, import and record slots at
        // 402000h, the return-from-guest stub at 402F00h.
        const windows::virtual_range_t image = process->alloc_virtual(0x3000, image_base);
        ASSERT_NE(image.host, nullptr);
        windows::guest_block_t block(machine.get(), process_handle);
        block.size = block.capacity = image.end - image.start;
        block.address = image.start;
        block.host = image.host;
        auto module = std::make_unique<windows::module_t>(qel::string_t("C:\\GAME\\T.EXE"), std::move(block), 0, 0,
                                                          0, 0, 0);
        program = module.get();
        process->modules.insert_or_assign(image_base, std::move(module));
        const uint8_t stub[] = {0x0F, 0x0B, 0xFF, 0xEF};
        cpu().write_linear(return_stub, stub, sizeof stub);

        // One guest thread, running.
        thread_handle = machine->handles.allocate(std::make_unique<windows::thread_t>(&machine->handles));
        windows::live_handle_t<windows::thread_t> reference(&machine->handles, thread_handle);
        thread = reference.get();
        thread->process = windows::live_handle_t<windows::process_t>(&machine->handles, process_handle);
        process->threads.push_back(reference);
        process->set_current_thread(reference);
        machine->running_thread = reference;

        const windows::virtual_range_t stack = process->alloc_virtual(0x10000, 0);
        ASSERT_NE(stack.host, nullptr);
        stack_top = stack.end;
        windows::init_thread_context(*process, cpu());
        if (sixteen) {
            // A 16-bit task: its stack is a segment of its own, and its code
            // comes back through far pointers.
            const uint16_t ss = windows::alloc_selectors(process->descriptor_host, stack.start, 0x10000, false);
            ASSERT_NE(ss, 0);
            windows::load_segment(*process, cpu(), i386::seg_ss, ss);
            cpu().regs[4] = 0xFFF0;
            const uint16_t cs = windows::alloc_selectors(process->descriptor_host, return_stub & ~0xFFFu, 0x1000, true);
            ASSERT_NE(cs, 0);
            process->return_from_guest_stub = uint32_t(cs) << 16 | (return_stub & 0xFFF);
        } else {
            cpu().regs[4] = stack_top - 16;
            process->return_from_guest_stub = return_stub;
        }
        cpu().update_dispatch();

        rows.assign(windows::export_rows(table_id()).begin(), windows::export_rows(table_id()).end());
    }

    void TearDown() override {
        machine.reset();
        system.reset();
        drives.reset();
    }

    windows::export_table_id_t table_id() const {
        return sixteen ? windows::export_table_id_t::win16 : windows::export_table_id_t::win32;
    }
    i386::i386_t& cpu() { return paged ? *own_cpu : *system->cpu; }
    windows::cothread_pool_t& pool() { return *machine->cothreads; }

    // --- Rows ---

    size_t index_of(const char* module, const char* name) const {
        const std::vector<windows::export_module_t> modules = windows::export_modules(table_id());
        for (const windows::export_module_t& m : modules) {
            if (std::string_view(m.name()) != module) continue;
            const api_export_t* row = m.find(name);
            if (row) return size_t(row - windows::export_table(table_id()));
        }
        ADD_FAILURE() << "no row " << module << "!" << name;
        return 0;
    }
    // Makes the row a test row of `arg_size` slots running `body`.
    api_export_t& attach(size_t index, uint16_t arg_size, std::function<uint32_t()> body) {
        api_export_t& row = rows[index];
        row.arg_size = arg_size;
        row.handler = test_process_t::handler();
        process->handlers[&row] = std::move(body);
        return row;
    }
    // Stubs of the process over its row copy.
    void build_stubs() { windows::build_api_stubs(*process, rows); }
    uint32_t stub_of(size_t index) const {
        return sixteen ? process->api_stub_block | uint32_t(index * 8) : process->api_stub_block + uint32_t(index * 8);
    }
    uint16_t service_of(size_t index) const { return uint16_t(0x1000 + index); }

    // --- Guest code ---

    // The guest code of tests/guest/calls/<name>.bin, loaded at 401000h; its
    // entry table is returned.
    std::vector<uint32_t> load_code(const char* name) {
        const std::string path = std::string(BRANOX_GUEST_CALLS) + "/" + name + ".bin";
        std::ifstream in(path, std::ios::binary);
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        EXPECT_FALSE(bytes.empty()) << path;
        cpu().write_linear(code_address, bytes.data(), uint32_t(bytes.size()));
        std::vector<uint32_t> entries;
        for (uint32_t i = 0; i < 7 && 4 * i + 4 <= bytes.size(); ++i) entries.push_back(cpu().read_linear32(code_address + 4 * i));
        return entries;
    }
    void set_import(uint32_t slot, uint32_t address) { cpu().write_linear32(import_slots + 4 * slot, address); }
    uint32_t record(uint32_t slot) { return cpu().read_linear32(record_slots + 4 * slot); }

    // Runs the CPU in slices as the run loop does (every service ends one)
    // until EIP reaches `stop`; false when it does not within the slice limit.
    bool run_until(uint32_t stop, int slices = 64) {
        for (int i = 0; i < slices; ++i) {
            if (cpu().eip == stop) return true;
            run_slice();
        }
        return cpu().eip == stop;
    }
    void run_slice(int32_t budget = 100000) {
        if (cpu().flat)
            i386::execute_flat(&cpu(), budget);
        else
            i386::execute_paged(&cpu(), budget);
    }

    // --- A call as the guest makes it, without guest code ---

    // Pushes the arguments (last first) and a return address, as a stdcall
    // CALL leaves them for the stub.
    void push_call(std::initializer_list<uint32_t> args, uint32_t return_address = 0x401234) {
        std::vector<uint32_t> values(args);
        for (auto it = values.rbegin(); it != values.rend(); ++it) push32(*it);
        push32(return_address);
    }
    void push32(uint32_t value) {
        cpu().regs[4] -= 4;
        cpu().write_linear32(cpu().regs[4], value);
    }

    std::vector<windows::cothread_t*> free_list() {
        std::vector<windows::cothread_t*> out;
        for (const auto& c : pool().free_cothreads()) out.push_back(c.get());
        return out;
    }
    std::vector<windows::cothread_t*> busy_list() {
        std::vector<windows::cothread_t*> out;
        for (const auto& c : pool().busy_cothreads()) out.push_back(c.get());
        return out;
    }

    // The text of the exception a call throws ("" when none).
    template <typename F>
    std::string thrown(F&& call) {
        try {
            call();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }
};

} // namespace dispatch_test
