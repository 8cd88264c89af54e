// The dispatcher rig with what a faulting guest thread needs: a thread
// information block (FS) whose exception list is empty, the process's API
// stubs (so the return point of handlers and UnhandledExceptionFilter exist),
// and hand-assembled guest code at 401000h run through the CPU's own fault
// delivery, the IDT's stubs and the Windows machine's router.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "dispatch_rig.h"
#include "windows/core/address_space.h"
#include "windows/core/exceptions.h"

namespace fault_test {

class fault_rig_t : public dispatch_test::dispatch_rig_t {
protected:
    // Where the tests put a handler or filter, and the registration record.
    static constexpr uint32_t handler_address = 0x401100;
    static constexpr uint32_t filter_address = 0x401200;
    uint32_t teb = 0;
    uint32_t registration = 0;

    void SetUp() override {
        dispatch_rig_t::SetUp();
        if (HasFatalFailure()) return;
        const windows::virtual_range_t block = process->alloc_virtual(0x1000, 0);
        ASSERT_NE(block.host, nullptr);
        teb = block.start;
        cpu().write_linear32(teb, windows::exception_block::no_handler);
        thread->teb_address = teb;
        thread->teb_limit = 0xFFF;
        process->set_current_thread(
            windows::live_handle_t<windows::thread_t>(&machine->handles, thread_handle));
        if (!sixteen) windows::load_segment(*process, cpu(), i386::seg_fs, windows::selector_teb);
        build_stubs();
        registration = stack_top - 0x100;
    }

    // Guest bytes at `address`.
    void code(uint32_t address, std::initializer_list<uint8_t> bytes) {
        const std::vector<uint8_t> v(bytes);
        cpu().write_linear(address, v.data(), uint32_t(v.size()));
    }
    // Registers a handler at handler_address as the innermost one.
    void register_handler() {
        cpu().write_linear32(registration, windows::exception_block::no_handler);
        cpu().write_linear32(registration + 4, handler_address);
        cpu().write_linear32(teb, registration);
    }
    // Starts the thread at `address`.
    void start_at(uint32_t address) { cpu().eip = address; }
    uint32_t read32(uint32_t address) { return cpu().read_linear32(address); }
    uint32_t stub_address(const char* module, const char* name) { return stub_of(index_of(module, name)); }
    // Calls the export with stdcall arguments through its stub and runs until
    // it returns to `return_to` (where the test put a jump to itself); EAX.
    uint32_t call_export(const char* module, const char* name, std::initializer_list<uint32_t> args,
                         uint32_t return_to) {
        push_call(args, return_to);
        start_at(stub_address(module, name));
        EXPECT_TRUE(run_until(return_to)) << name;
        return cpu().regs[0];
    }
    // Whether the process's end was asked for.
    bool process_ending() const { return process->ending != 0; }
    std::string host_output() const { return std::string(host->output()); }
};

} // namespace fault_test
