// The interrupt stubs of a Windows process, on hand-assembled guest code that
// the CPU runs through its own fault delivery: which vectors become which
// exceptions with which parameters, the PCI BIOS probe, INT 68h, the trace
// after a privileged instruction, and the vectors that stop the machine.
#include <gtest/gtest.h>

#include <string>

#include "fault_rig.h"

namespace {

using fault_test::fault_rig_t;

class Interrupts : public fault_rig_t {
protected:
    // Runs from 401000h until the registered handler is entered; the
    // exception block is then at ESP.
    bool run_to_handler() {
        register_handler();
        start_at(0x401000);
        return run_until(handler_address);
    }
    uint32_t record(uint32_t offset) { return read32(cpu().regs[4] + 0x20 + offset); }
};

TEST_F(Interrupts, FaultsBecomeTheirExceptions) {
    struct case_t {
        const char* what;
        std::vector<uint8_t> bytes;
        uint32_t code;
        uint32_t address; // the record's exception address (the frame's EIP)
        std::vector<uint32_t> parameters;
    };
    const case_t cases[] = {
        {"divide", {0x31, 0xC9, 0xF7, 0xF1}, 0xC0000094, 0x401002, {}},
        // INT3 is a trap: the frame holds the address after it.
        {"int3", {0xCC}, 0x80000003, 0x401001, {}},
        // CLTS at privilege level 3: general protection.
        {"clts", {0x0F, 0x06}, 0xC0000096, 0x401000, {}},
        // HLT at privilege level 3 likewise.
        {"hlt", {0xF4}, 0xC0000096, 0x401000, {}},
        {"write",
         {0xC7, 0x05, 0x34, 0x12, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00},
         0xC0000005,
         0x401000,
         {1, 0x1234}},
        {"read", {0xA1, 0x34, 0x12, 0x00, 0x00}, 0xC0000005, 0x401000, {0, 0x1234}},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.what);
        cpu().write_linear(0x401000, c.bytes.data(), uint32_t(c.bytes.size()));
        cpu().regs[4] = stack_top - 16;
        ASSERT_TRUE(run_to_handler());
        EXPECT_EQ(record(0x00), c.code);
        EXPECT_EQ(record(0x0C), c.address);
        ASSERT_EQ(record(0x10), uint32_t(c.parameters.size()));
        for (size_t i = 0; i < c.parameters.size(); ++i)
            EXPECT_EQ(record(0x14 + 4 * uint32_t(i)), c.parameters[i]) << i;
    }
}

TEST_F(Interrupts, PrivilegedInstructionTurnsTheTraceOn) {
    code(0x401000, {0x0F, 0x06}); // CLTS
    ASSERT_TRUE(run_to_handler());
    EXPECT_NE(cpu().hook_type & 8, 0u);
    EXPECT_GT(cpu().trace_remaining, 0);
    EXPECT_LE(cpu().trace_remaining, 1000);
}

TEST_F(Interrupts, PciProbeAndInt68ContinueWithoutException) {
    register_handler();
    // mov eax,0B101h; clc; int 1Ah; int 68h; jmp $
    code(0x401000, {0xB8, 0x01, 0xB1, 0x00, 0x00, 0xF8, 0xCD, 0x1A, 0xCD, 0x68, 0xEB, 0xFE});
    start_at(0x401000);
    const uint32_t esp = cpu().regs[4];
    ASSERT_TRUE(run_until(0x40100A));
    EXPECT_EQ(cpu().assemble_eflags() & 1, 1u);
    EXPECT_EQ(cpu().regs[4], esp);
    EXPECT_FALSE(process_ending());
}

// An interrupt whose gate the program may not use faults with the gate in the
// error code; Windows reports it as an access violation at FFFFFFFFh.
TEST_F(Interrupts, Int1AWithoutThePciFunctionIsAnAccessViolation) {
    // mov eax,0; int 1Ah
    code(0x401000, {0xB8, 0x00, 0x00, 0x00, 0x00, 0xCD, 0x1A});
    ASSERT_TRUE(run_to_handler());
    EXPECT_EQ(record(0x00), 0xC0000005u);
    EXPECT_EQ(record(0x0C), 0x401005u);
    EXPECT_EQ(record(0x10), 2u);
    EXPECT_EQ(record(0x14), 0u);
    EXPECT_EQ(record(0x18), 0xFFFFFFFFu);
}

TEST_F(Interrupts, UndefinedOpcodeStopsTheMachineWithItsBytes) {
    code(0x401000, {0xD6, 0x12, 0x34, 0x56});
    start_at(0x401000);
    EXPECT_NE(thrown([&] { run_slice(); }), "");
    bool found = false;
    for (const qel::string_t& text : host->fatal_errors())
        found |= std::string(text).find("Illegal instruction @ 00401000: D6 12 34 56\n") != std::string::npos;
    EXPECT_TRUE(found);
}

TEST_F(Interrupts, UnexpectedVectorsStopTheMachine) {
    for (uint8_t vector : {1, 4, 5, 7, 8, 10, 11, 12, 17, 0x20, 0x21, 0x80}) {
        const std::string text = thrown([&] { machine->handle_interrupt(vector); });
        EXPECT_NE(text.find("Unhandled interrupt " + std::to_string(vector)), std::string::npos) << text;
    }
}

TEST_F(Interrupts, Vector2KeepsTheThreadInTheStub) {
    cpu().eip = 0x12345;
    cpu().budget = 500;
    machine->handle_interrupt(2);
    EXPECT_EQ(cpu().eip, 0x12341u);
    EXPECT_EQ(cpu().budget, 0u);
}

} // namespace
