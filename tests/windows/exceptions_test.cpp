// Guest structured exceptions on hand-assembled guest code: the exception
// block a registered handler is entered with, resuming from a changed
// context, declining, the process's exception filter (built-in and the
// guest's own), and the ends of a thread without stack and of a 16-bit task.
// The expected values are the Windows layout typed in from its definition.
#include <gtest/gtest.h>

#include "fault_rig.h"
#include "windows/core/exceptions.h"
#include "windows/kernel/kernel_state.h"

namespace {

using fault_test::fault_rig_t;
namespace block = windows::exception_block;
namespace field = windows::context_field;

// xor ecx,ecx; mov eax,1; xor edx,edx; div ecx (at 401009h); jmp $ (at 40100Bh).
constexpr uint32_t fault_eip = 0x401009;
constexpr uint32_t after_fault = 0x40100B;

class Exceptions : public fault_rig_t {
protected:
    void divide_at_start() {
        code(0x401000, {0x31, 0xC9, 0xB8, 0x01, 0x00, 0x00, 0x00, 0x31, 0xD2, 0xF7, 0xF1, 0xEB, 0xFE});
        start_at(0x401000);
    }
    // A handler that sends the thread to 40100Bh with EAX = 1234h and DS = 0
    // in the context, then returns `result`.
    void resuming_handler(uint8_t result) {
        code(handler_address, {0x8B, 0x44,   0x24, 0x0C, // mov eax,[esp+12]
                               0xC7, 0x80,   0xB8, 0x00, 0x00, 0x00, 0x0B, 0x10, 0x40, 0x00, // EIP
                               0xC7, 0x80,   0xB0, 0x00, 0x00, 0x00, 0x34, 0x12, 0x00, 0x00, // EAX
                               0xC7, 0x80,   0x98, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // DS
                               0xB8, result, 0x00, 0x00, 0x00,                               // mov eax,result
                               0xC3});
    }
};

TEST_F(Exceptions, RegisteredHandlerIsEnteredWithTheBlock) {
    register_handler();
    divide_at_start();
    const uint32_t esp = cpu().regs[4];
    ASSERT_TRUE(run_until(handler_address));

    const uint32_t g = esp - 316;
    EXPECT_EQ(cpu().regs[4], g);
    EXPECT_EQ(read32(g), stub_address("**internal", "__InternalExceptionFilterReturn"));
    EXPECT_EQ(read32(g + 0x04), g + 0x20);
    EXPECT_EQ(read32(g + 0x08), registration);
    EXPECT_EQ(read32(g + 0x0C), g + 0x70);
    EXPECT_EQ(read32(g + 0x10), 0u);
    EXPECT_EQ(read32(g + 0x14), registration);
    EXPECT_EQ(read32(g + 0x18), g + 0x20);
    EXPECT_EQ(read32(g + 0x1C), g + 0x70);
    // The record: code, flags, nested record, address, parameter count.
    EXPECT_EQ(read32(g + 0x20), 0xC0000094u);
    EXPECT_EQ(read32(g + 0x24), 0u);
    EXPECT_EQ(read32(g + 0x28), 0u);
    EXPECT_EQ(read32(g + 0x2C), fault_eip);
    EXPECT_EQ(read32(g + 0x30), 0u);
    // The context.
    const uint32_t c = g + 0x70;
    EXPECT_EQ(read32(c), 0x10007u);
    EXPECT_EQ(read32(c + 0x04), 0u); // debug registers
    EXPECT_EQ(read32(c + 0x1C), 0u); // floating-point area
    EXPECT_EQ(read32(c + 0x90), uint32_t(windows::selector_teb));
    EXPECT_EQ(read32(c + 0x98), uint32_t(windows::selector_data3));
    EXPECT_EQ(read32(c + 0xAC), 0u); // ECX
    EXPECT_EQ(read32(c + 0xB0), 1u); // EAX
    EXPECT_EQ(read32(c + 0xA8), 0u); // EDX
    EXPECT_EQ(read32(c + 0xB8), fault_eip);
    EXPECT_EQ(read32(c + 0xBC), uint32_t(windows::selector_code3));
    EXPECT_EQ(read32(c + 0xC4), esp);
    EXPECT_EQ(read32(c + 0xC8), uint32_t(windows::selector_data3));
    EXPECT_NE(read32(c + 0xC0) & 0x200, 0u); // IF of the interrupted code
}

TEST_F(Exceptions, HandlerReturningZeroResumesFromItsContext) {
    register_handler();
    resuming_handler(0);
    divide_at_start();
    const uint32_t esp = cpu().regs[4];
    ASSERT_TRUE(run_until(after_fault));
    EXPECT_EQ(cpu().regs[0], 0x1234u);
    EXPECT_EQ(cpu().regs[4], esp);
    // Segment registers are not taken from the context.
    EXPECT_EQ(cpu().segs[i386::seg_ds].selector, windows::selector_data3);
    EXPECT_FALSE(process_ending());
}

TEST_F(Exceptions, HandlerDecliningEndsTheProcessAsUnhandled) {
    register_handler();
    resuming_handler(1);
    divide_at_start();
    for (int i = 0; i < 16 && !process_ending(); ++i)
        run_slice();
    EXPECT_TRUE(process_ending());
    EXPECT_NE(host_output().find("The application encountered an unhandled exception."), std::string::npos);
    EXPECT_NE(host_output().find("0xc0000094"), std::string::npos);
    EXPECT_NE(cpu().eip, after_fault);
}

TEST_F(Exceptions, WithoutRegistrationTheBuiltInFilterEndsTheProcess) {
    divide_at_start();
    const uint32_t esp = cpu().regs[4];
    const uint32_t filter = stub_address("kernel32.dll", "UnhandledExceptionFilter");
    ASSERT_TRUE(run_until(filter));
    const uint32_t g = esp - 316;
    EXPECT_EQ(cpu().regs[4], g);
    EXPECT_EQ(read32(g + 0x04), g + 0x18);
    EXPECT_EQ(read32(g + 0x08), 0u);
    EXPECT_EQ(read32(g + 0x0C), 0u);
    EXPECT_EQ(read32(g + 0x14), 0xFFFFFFFFu);
    for (int i = 0; i < 4 && !process_ending(); ++i)
        run_slice();
    EXPECT_TRUE(process_ending());
    EXPECT_NE(host_output().find("Unhandled Exception"), std::string::npos);
}

TEST_F(Exceptions, GuestFilterRemovingItsArgumentContinuesExecution) {
    // mov eax,[esp+4]; mov eax,[eax+4]; context EIP = 40100Bh; or eax,-1; ret 4
    code(filter_address, {0x8B, 0x44, 0x24, 0x04, 0x8B, 0x40, 0x04, 0xC7, 0x80, 0xB8, 0x00, 0x00,
                          0x00, 0x0B, 0x10, 0x40, 0x00, 0x83, 0xC8, 0xFF, 0xC2, 0x04, 0x00});
    process->kernel_state->exception_filter = filter_address;
    divide_at_start();
    const uint32_t esp = cpu().regs[4];
    ASSERT_TRUE(run_until(after_fault));
    EXPECT_EQ(cpu().regs[4], esp);
    EXPECT_EQ(cpu().regs[0], 1u); // EAX as the context held it
    EXPECT_FALSE(process_ending());
}

TEST_F(Exceptions, GuestFilterDecliningEndsTheProcess) {
    // EXCEPTION_EXECUTE_HANDLER (1): mov eax,1; ret 4
    code(filter_address, {0xB8, 0x01, 0x00, 0x00, 0x00, 0xC2, 0x04, 0x00});
    process->kernel_state->exception_filter = filter_address;
    divide_at_start();
    for (int i = 0; i < 16 && !process_ending(); ++i)
        run_slice();
    EXPECT_TRUE(process_ending());
    EXPECT_NE(host_output().find("The application encountered an unhandled exception."), std::string::npos);
}

TEST_F(Exceptions, FaultWithoutStackEndsTheProcessOnce) {
    register_handler();
    // mov esp,80000h (below the process's memory), then the division.
    code(0x401000, {0xBC, 0x00, 0x00, 0x08, 0x00, 0x31, 0xC9, 0xB8, 0x01, 0x00, 0x00, 0x00, 0x31, 0xD2, 0xF7,
                    0xF1, 0xEB, 0xFE});
    start_at(0x401000);
    for (int i = 0; i < 8; ++i)
        run_slice();
    EXPECT_TRUE(process_ending());
    const std::string out = host_output();
    const size_t first = out.find("The application encountered an unhandled exception.");
    ASSERT_NE(first, std::string::npos);
    // The thread waits in the stub: no second report, no handler entered.
    EXPECT_EQ(out.find("The application encountered an unhandled exception.", first + 1), std::string::npos);
    EXPECT_NE(cpu().eip, handler_address);
}

TEST_F(Exceptions, NullFilterEndsTheProcess) {
    process->kernel_state->exception_filter = 0;
    divide_at_start();
    for (int i = 0; i < 4; ++i)
        run_slice();
    EXPECT_TRUE(process_ending());
    EXPECT_NE(cpu().eip, 0u);
}

class SixteenBitExceptions : public fault_rig_t {
protected:
    SixteenBitExceptions() { sixteen = true; }
};

TEST_F(SixteenBitExceptions, FaultEndsTheTask) {
    // The stub's frame is not consulted for a 16-bit task: the fault ends it.
    machine->handle_interrupt(0);
    EXPECT_TRUE(process_ending());
    EXPECT_NE(host_output().find("The application encountered an unhandled exception."), std::string::npos);
}

} // namespace
