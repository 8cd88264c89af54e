// The instructions through which guest code leaves the straight path,
// executed from their bytes: INT3, INT n and INTO in real mode, protected mode
// (both memory models) and virtual-8086 mode; IRET; the custom opcode 0F 0B;
// HLT with the machine's default answer; and the idle trap F1h F1h running
// the conditional jump it replaced.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "i386/interp/interp.h"
#include "qel/exception.h"
#include "tests/i386/control_fixture.h"
#include "tests/i386/pm_fixture.h"

namespace i386_test {
namespace {

using namespace control;

class control_interrupt_test : public control_sets_test {
protected:
    const set_t* segmented() const { return &all_sets[0]; }
};

// --- Software interrupts and IRET in real mode ---------------------------------------------------

struct soft_case_t {
    const char* name;
    bytes_t body;
    uint8_t vector;
};

// Whatever the prefixes, real mode pushes FLAGS, CS and the IP after the
// instruction as words, clears IF and TF, and continues at the vector.
TEST_F(control_interrupt_test, SoftwareInterruptsInRealMode) {
    const soft_case_t cases[] = {
        {"INT 21h", {0xCD, 0x21}, 0x21}, {"INT3", {0xCC}, 3},
        {"INT 3", {0xCD, 0x03}, 3},      {"INTO with OF=1", {0xCE}, 4},
        {"INT FFh", {0xCD, 0xFF}, 0xFF},
    };
    for (unsigned n = 0; n < 4; ++n)
        for (const auto& t : cases) {
            const set_t& set = segmented()[n];
            SCOPED_TRACE(std::string(set.name) + " " + t.name);
            rig_t r = make(set);
            // The vector table entry: offset word, then segment word.
            r.c.write_linear16(4u * t.vector, uint16_t(0x0010 + t.vector));
            r.c.write_linear16(4u * t.vector + 2, 0x5000);
            r.c.split_eflags(0x0BD7); // OF, IF, TF and the status flags
            const uint32_t length = r.place(0x100, t.body);
            EXPECT_EQ(r.run(1), 0u);
            EXPECT_EQ(r.c.pending_vector, 0u);
            EXPECT_EQ(r.c.segs[i386::seg_cs].selector, 0x5000);
            EXPECT_EQ(r.c.segs[i386::seg_cs].base, 0x50000u);
            EXPECT_EQ(r.c.eip, 0x0010u + t.vector);
            EXPECT_EQ(r.c.regs[4], 0xABCD01FAu);
            EXPECT_EQ(r.c.read_linear16(0x301FA), 0x100 + length) << "IP after the instruction";
            EXPECT_EQ(r.c.read_linear16(0x301FC), 0x1000);
            EXPECT_EQ(r.c.read_linear16(0x301FE), 0x0BD7);
            EXPECT_EQ(r.c.assemble_eflags(), 0x08D7u) << "IF and TF cleared, the rest kept";
        }
}

TEST_F(control_interrupt_test, IntoWithoutOverflowIsAOneByteNoOp) {
    for (const set_t& set : all_sets) {
        SCOPED_TRACE(set.name);
        rig_t r = make(set);
        r.c.split_eflags(0x02D7);
        const uint32_t esp = r.c.regs[4];
        const uint32_t length = r.place(0x100, {0xCE});
        EXPECT_EQ(r.run(1), 0u);
        EXPECT_EQ(r.c.pending_vector, 0u);
        EXPECT_EQ(r.c.eip, r.eip_at(0x100) + length);
        EXPECT_EQ(r.c.regs[4], esp);
        EXPECT_EQ(r.c.assemble_eflags(), 0x02D7u);
    }
}

// IRET pops IP, CS and FLAGS with the operand size, and tells the machine.
TEST_F(control_interrupt_test, IretInRealMode) {
    for (unsigned n = 0; n < 4; ++n) {
        const set_t& set = segmented()[n];
        SCOPED_TRACE(set.name);
        rig_t r = make(set);
        const bool wide = set.op_bits == 32;
        const bytes_t frame = wide ? cat(cat(le(0x0300, 32), le(0x4000, 32)), le(0x08D7, 32))
                                   : cat(cat(le(0x0300, 16), le(0x4000, 16)), le(0x08D7, 16));
        r.c.write_linear(0x30200, frame.data(), uint32_t(frame.size()));
        const int irets = r.machine.iret_count;
        r.place(0x100, {0xCF});
        EXPECT_EQ(r.run(1), 0u);
        EXPECT_EQ(r.c.pending_vector, 0u);
        EXPECT_EQ(r.c.segs[i386::seg_cs].selector, 0x4000);
        EXPECT_EQ(r.c.segs[i386::seg_cs].base, 0x40000u);
        EXPECT_EQ(r.c.eip, 0x300u);
        EXPECT_EQ(r.c.regs[4], wide ? 0xABCD020Cu : 0xABCD0206u);
        EXPECT_EQ(r.c.assemble_eflags(), 0x08D7u);
        EXPECT_EQ(r.machine.iret_count, irets + 1);
    }
}

// An IRET that sets IF while an interrupt request waits ends the run after
// it, so that the run loop can deliver the interrupt; without a request the
// run goes on.
TEST_F(control_interrupt_test, IretEnablingAWaitingInterruptEndsTheRun) {
    for (bool request : {true, false}) {
        SCOPED_TRACE(request ? "request pending" : "no request");
        rig_t r = make(all_sets[0]);
        r.c.split_eflags(0x0002);
        r.c.interrupt_request = request ? 0xFF : 0;
        const bytes_t frame = cat(cat(le(0x0300, 16), le(0x1000, 16)), le(0x0202, 16));
        r.c.write_linear(0x30200, frame.data(), uint32_t(frame.size()));
        r.c.write_linear(0x10300, bytes_t{0xEB, 0xFE}.data(), 2);
        r.place(0x100, {0xCF});
        const uint64_t count = r.c.instruction_count;
        EXPECT_EQ(r.run(10), 0u);
        EXPECT_EQ(r.c.pending_vector, 0u);
        EXPECT_EQ(r.c.eip, 0x300u);
        EXPECT_NE(r.c.eflags & i386::eflags_if, 0u);
        EXPECT_EQ(r.c.instruction_count - count, request ? 1u : 10u);
        if (request) EXPECT_NE(r.c.interrupt_shadow, 0) << "no interrupt straight after the IRET";
    }
}

// --- Custom opcode -------------------------------------------------------------------------------

// The service sees EIP past the four bytes and the instruction counted; the
// machine's router clears keep_running, so every custom opcode ends the run.
TEST_F(control_interrupt_test, CustomOpcodeEndsTheRunWithEipPastIt) {
    for (const set_t& set : all_sets) {
        SCOPED_TRACE(set.name);
        rig_t r = make(set);
        const uint32_t length = r.place(0x100, {0x0F, 0x0B, 0x34, 0x12, 0xEB, 0xFE}) - 2;
        uint32_t eip_seen = 0;
        uint64_t count_seen = 0;
        const uint64_t count = r.c.instruction_count;
        r.machine.on_custom_opcode = [&](uint16_t) {
            eip_seen = r.c.eip;
            count_seen = r.c.instruction_count;
            r.c.keep_running = 0;
        };
        EXPECT_EQ(r.run(10), 0u);
        EXPECT_EQ(r.c.pending_vector, 0u);
        ASSERT_EQ(r.machine.custom_opcodes.size(), 1u);
        EXPECT_EQ(r.machine.custom_opcodes[0], 0x1234);
        EXPECT_EQ(eip_seen, r.eip_at(0x100) + length);
        EXPECT_EQ(count_seen - count, 1u);
        EXPECT_EQ(r.c.eip, r.eip_at(0x100) + length);
        EXPECT_EQ(r.c.instruction_count - count, 1u);
    }
}

TEST_F(control_interrupt_test, ServiceMovingEipBackRunsTheOpcodeAgain) {
    for (const set_t& set : all_sets) {
        SCOPED_TRACE(set.name);
        rig_t r = make(set);
        const uint32_t length = r.place(0x100, {0x0F, 0x0B, 0x02, 0x00});
        r.machine.on_custom_opcode = [&](uint16_t) {
            r.c.eip -= 4;
            r.c.keep_running = 0;
        };
        const uint64_t count = r.c.instruction_count;
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(r.run(10), 0u);
            EXPECT_EQ(r.c.eip, r.eip_at(0x100) + length - 4);
        }
        EXPECT_EQ(r.machine.custom_opcodes.size(), 3u);
        EXPECT_EQ(r.c.instruction_count - count, 3u);
    }
}

// A guest exception thrown by the service is pending with EIP on the first
// byte of the custom opcode; a host failure ends the run with its message.
TEST_F(control_interrupt_test, FailuresInTheService) {
    for (const set_t& set : all_sets) {
        SCOPED_TRACE(set.name);
        {
            rig_t r = make(set);
            r.place(0x100, {0x0F, 0x0B, 0x21, 0x00});
            r.machine.on_custom_opcode = [&](uint16_t) { throw i386::i386_exception_t(13, 0x28); };
            EXPECT_EQ(r.run(10), 1u);
            EXPECT_EQ(r.c.pending_vector, 13u);
            EXPECT_EQ(r.c.pending_error_code, 0x28u);
            EXPECT_EQ(r.c.eip, r.eip_at(0x100));
        }
        {
            rig_t r = make(set);
            r.place(0x100, {0x0F, 0x0B, 0x21, 0x00});
            r.machine.on_custom_opcode = [&](uint16_t) { throw std::runtime_error("disk on fire"); };
            EXPECT_EQ(r.run(10), 2u);
            EXPECT_EQ(r.c.pending_error, "disk on fire");
            r.c.pending_error.clear();
            r.c.pending_vector = 0;
        }
    }
}

// --- HLT ---------------------------------------------------------------------------------------

// The machine keeps the interface's HLT, which reports "Unimplemented: HLT";
// the report is fatal, so the run ends with it and EIP on the HLT.
TEST_F(control_interrupt_test, HltReportsUnimplementedThroughTheDefaultInterface) {
    for (const set_t& set : all_sets) {
        SCOPED_TRACE(set.name);
        rig_t r = make(set);
        r.machine.default_halt = true;
        r.machine.errors_throw = true;
        r.place(0x100, {0xF4});
        EXPECT_EQ(r.run(10), 2u);
        EXPECT_EQ(r.c.pending_error, "Unimplemented: HLT");
        ASSERT_EQ(r.machine.errors.size(), 1u);
        EXPECT_EQ(r.machine.errors[0], "Unimplemented: HLT");
        EXPECT_EQ(r.c.eip, r.eip_at(0x100));

        // The run wrapper stops the machine with the message.
        r.c.pending_error.clear();
        r.c.pending_vector = 0;
        try {
            set.flat ? i386::execute_flat(&r.c, 10) : i386::execute_paged(&r.c, 10);
            ADD_FAILURE() << "no exception";
        } catch (const qel::string_exception_t& e) {
            EXPECT_STREQ(e.what(), "Unimplemented: HLT");
        }
    }
}

// --- Idle trap -----------------------------------------------------------------------------------

struct idle_case_t {
    const char* name;
    uint16_t replaced; // the two bytes the patch replaced (first byte low)
    uint8_t lahf, of;
    bool taken;
};

// At a registered idle point the machine hands back the bytes it replaced:
// the conditional jump runs as if it had not been patched (its length, its
// displacement from memory after the pair, its use of the flags), in the
// dispatch table of the set, for one unit.
TEST_F(control_interrupt_test, IdleTrapRunsTheReplacedJumpExactly) {
    const idle_case_t cases[] = {
        {"JZ rel8, ZF=1", 0x0574, 0x46, 0, true},       {"JZ rel8, ZF=0", 0x0574, 0x02, 0, false},
        {"JNZ rel8, ZF=1", 0x0575, 0x46, 0, false},     {"JL rel8, SF=OF=1", 0x067C, 0x82, 1, false},
        {"JL rel8, SF=1, OF=0", 0x067C, 0x82, 0, true}, {"JZ rel, ZF=1", 0x840F, 0x46, 0, true},
        {"JNZ rel, ZF=1", 0x850F, 0x46, 0, false},      {"JNBE rel, CF=0 ZF=0", 0x870F, 0x02, 0, true},
    };
    for (const set_t& set : all_sets)
        for (const auto& t : cases) {
            SCOPED_TRACE(std::string(set.name) + " " + t.name);
            rig_t r = make(set);
            const bool near_form = (t.replaced & 0xFF) == 0x0F;
            const uint32_t displacement = near_form ? 0x0120 : uint32_t(t.replaced >> 8);
            const bytes_t body =
                near_form ? cat({0xF1, 0xF1}, le(displacement, set.op_bits)) : bytes_t{0xF1, 0xF1};
            const uint32_t length = r.place(0x100, body);
            r.machine.idle_reply = t.replaced;
            r.c.flags_lahf = t.lahf;
            r.c.flags_of = t.of;
            const uint64_t count = r.c.instruction_count;
            EXPECT_EQ(r.run(1), 0u);
            EXPECT_EQ(r.c.pending_vector, 0u);
            ASSERT_EQ(r.machine.idle_words.size(), 1u);
            EXPECT_EQ(r.machine.idle_words[0], 0xF1F1);
            const uint32_t next = r.eip_at(0x100) + length;
            EXPECT_EQ(r.c.eip, t.taken ? next + displacement : next);
            EXPECT_EQ(r.c.flags_lahf, t.lahf);
            EXPECT_EQ(r.c.flags_of, t.of);
            EXPECT_EQ(r.c.instruction_count - count, 1u);
        }
}

// When the machine ends the slice at the idle trap, a taken jump of a
// segmented set ends the run at its target; a jump not taken lets the run go
// on to the next transfer. The flat sets do not test keep_running at a
// relative jump and run on until the budget is spent.
TEST_F(control_interrupt_test, IdleTrapEndingTheSliceStopsAtTheTakenJump) {
    for (const set_t& set : all_sets)
        for (bool taken : {true, false}) {
            SCOPED_TRACE(std::string(set.name) + (taken ? " taken" : " not taken"));
            rig_t r = make(set);
            // F1 F1 over JZ +4; then JMP $ at both the next instruction and the target.
            const uint32_t length = r.place(0x100, {0xF1, 0xF1});
            const uint32_t next = 0x100 + length, target = next + 4;
            r.c.write_linear(r.code_linear(next), bytes_t{0xEB, 0xFE}.data(), 2);
            r.c.write_linear(r.code_linear(target), bytes_t{0xEB, 0xFE}.data(), 2);
            r.c.eip = r.eip_at(0x100);
            r.machine.idle_reply = 0x0474;
            r.machine.stop_at_idle_trap = true;
            r.c.flags_lahf = taken ? 0x46 : 0x02;
            const uint64_t count = r.c.instruction_count;
            EXPECT_EQ(r.run(10), 0u);
            EXPECT_EQ(r.c.pending_vector, 0u);
            EXPECT_EQ(r.c.eip, r.eip_at(taken ? target : next));
            const uint64_t expected = set.flat ? 10 : taken ? 1 : 2;
            EXPECT_EQ(r.c.instruction_count - count, expected);
        }
}

// --- Protected mode, both memory models ---------------------------------------------------------

class control_interrupt_pm_test : public pm_test {
protected:
    static constexpr uint32_t code_at = 0x10000, handler_at = 0x11000;

    void put(uint32_t at, const bytes_t& bytes) {
        cpu->write_linear(at, bytes.data(), uint32_t(bytes.size()));
    }
    uint32_t run(int32_t budget) { return i386::i386_execute(cpu.get(), budget); }
    // Gates: 3, 4, 40h interrupt gates of DPL 3, 41h DPL 0, 42h a trap gate of
    // DPL 3, 43h not present; all to code0:handler_at, where an IRET waits.
    void tables(unsigned cpl) {
        enter_protected(cpl);
        const uint8_t user_gate = access::interrupt_gate32 | access::dpl(3);
        for (uint8_t v : {3, 4, 0x40})
            idt(v, gate_descriptor(code0, handler_at, user_gate));
        idt(0x41, gate_descriptor(code0, handler_at, access::interrupt_gate32));
        idt(0x42, gate_descriptor(code0, handler_at, access::trap_gate32 | access::dpl(3)));
        idt(0x43, gate_descriptor(code0, handler_at, user_gate & 0x7F));
        put(handler_at, {0xCF});
        cpu->eip = code_at;
    }
};

struct pm_soft_case_t {
    const char* name;
    bytes_t bytes;
    bool interrupts_stay_enabled;
};

// At the same level: EFLAGS, CS and the EIP after the instruction on the
// stack; IF cleared by an interrupt gate only; IRET returns and tells the
// machine.
TEST_P(control_interrupt_pm_test, InterruptThroughTheIdtAndIret) {
    const pm_soft_case_t cases[] = {
        {"INT 40h", {0xCD, 0x40}, false},  {"66 INT 40h", {0x66, 0xCD, 0x40}, false},
        {"INT3", {0xCC}, false},           {"INT 3", {0xCD, 0x03}, false},
        {"INTO with OF=1", {0xCE}, false}, {"INT 42h (trap gate)", {0xCD, 0x42}, true},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        tables(0);
        cpu->split_eflags(0x0A02);
        put(code_at, t.bytes);
        const uint32_t next = code_at + uint32_t(t.bytes.size());
        EXPECT_EQ(run(1), 0u);
        EXPECT_EQ(cpu->pending_vector, 0u);
        EXPECT_EQ(cpu->eip, handler_at);
        ASSERT_EQ(cpu->regs[4], stack0 - 12);
        EXPECT_EQ(stack32(0), next);
        EXPECT_EQ(stack32(4), code0);
        EXPECT_EQ(stack32(8), 0x0A02u);
        EXPECT_EQ((cpu->eflags & i386::eflags_if) != 0, t.interrupts_stay_enabled);

        const int irets = machine.iret_count;
        EXPECT_EQ(run(1), 0u);
        EXPECT_EQ(cpu->pending_vector, 0u);
        EXPECT_EQ(cpu->eip, next);
        EXPECT_EQ(cpu->regs[4], stack0);
        EXPECT_EQ(flags(), 0x0A02u);
        EXPECT_EQ(machine.iret_count, irets + 1);
    }
}

TEST_P(control_interrupt_pm_test, InterruptFromRing3SwitchesStacksAndIretReturns) {
    tables(3);
    put(code_at, {0xCD, 0x40});
    EXPECT_EQ(run(1), 0u);
    EXPECT_EQ(cpu->pending_vector, 0u);
    EXPECT_EQ(cpu->cpl, 0);
    EXPECT_EQ(cpu->segs[i386::seg_ss].selector, data0);
    ASSERT_EQ(cpu->regs[4], stack0 - 20);
    EXPECT_EQ(stack32(0), code_at + 2);
    EXPECT_EQ(stack32(4), code3);
    EXPECT_EQ(stack32(8), 0x202u);
    EXPECT_EQ(stack32(12), stack3);
    EXPECT_EQ(stack32(16), data3);
    EXPECT_EQ(run(1), 0u);
    EXPECT_EQ(cpu->pending_vector, 0u);
    EXPECT_EQ(cpu->cpl, 3);
    EXPECT_EQ(cpu->eip, code_at + 2);
    EXPECT_EQ(cpu->regs[4], stack3);
    EXPECT_EQ(cpu->segs[i386::seg_ss].selector, data3);
}

// A gate the software interrupt may not use: the exception is pending with
// EIP on the INT and nothing pushed.
TEST_P(control_interrupt_pm_test, GateFaultsLeaveEipOnTheInstruction) {
    struct case_t {
        const char* name;
        bytes_t bytes;
        uint32_t vector, error_code;
    };
    const case_t cases[] = {
        {"DPL 0 gate from ring 3", {0xCD, 0x41}, 13, 0x41 * 8 + 2},
        {"not-present gate", {0xCD, 0x43}, 11, 0x43 * 8 + 2},
        {"66 INT through an empty IDT slot", {0x66, 0xCD, 0x50}, 13, 0x50 * 8 + 2},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        tables(3);
        put(code_at, t.bytes);
        EXPECT_EQ(run(1), 1u);
        EXPECT_EQ(cpu->pending_vector, t.vector);
        EXPECT_EQ(cpu->pending_error_code, t.error_code);
        EXPECT_EQ(cpu->eip, code_at);
        EXPECT_EQ(cpu->regs[4], stack3);
        EXPECT_EQ(cpu->cpl, 3);
        cpu->pending_vector = cpu->pending_error_code = 0;
    }
}

INSTANTIATE_TEST_SUITE_P(Models, control_interrupt_pm_test, ::testing::Values(model_t::paged, model_t::flat),
                         model_name);

// --- Virtual-8086 mode ---------------------------------------------------------------------------

class control_interrupt_v86_test : public pm_paged_test {
protected:
    void SetUp() override {
        pm_paged_test::SetUp();
        enter_protected(0);
        idt(0x40, gate_descriptor(code0, 0x6000, access::interrupt_gate32 | access::dpl(3)));
        idt(13, gate_descriptor(code0, 0x7000, access::trap_gate32));
        const uint8_t spin[] = {0xEB, 0xFE};
        cpu->write_linear(0x6000, spin, 2);
        cpu->write_linear(0x7000, spin, 2);
        const uint8_t int40[] = {0xCD, 0x40};
        cpu->write_linear(0x10055, int40, 2);
    }
};

// With IOPL below 3, INT n in virtual-8086 mode is a #GP(0) fault: the
// monitor's handler finds CS:EIP on the INT, so it can read the vector.
TEST_F(control_interrupt_v86_test, IntBelowIopl3RaisesGeneralProtection) {
    enter_v86(0x1000, 0x2000, 0x100, 0);
    cpu->eip = 0x55;
    i386::execute_paged(cpu.get(), 1);
    EXPECT_EQ(cpu->segs[i386::seg_cs].selector, code0);
    EXPECT_EQ(cpu->eip, 0x7000u);
    EXPECT_EQ(cpu->cpl, 0);
    ASSERT_EQ(cpu->regs[4], stack0 - 40);
    EXPECT_EQ(stack32(0), 0u) << "error code";
    EXPECT_EQ(stack32(4), 0x55u) << "EIP of the INT";
    EXPECT_EQ(stack32(8), 0x1000u) << "CS";
    EXPECT_EQ(stack32(12) & i386::eflags_vm, i386::eflags_vm);
}

TEST_F(control_interrupt_v86_test, IntAtIopl3GoesThroughTheIdt) {
    enter_v86(0x1000, 0x2000, 0x100, 3);
    cpu->eip = 0x55;
    EXPECT_EQ(i386::i386_execute(cpu.get(), 1), 0u);
    EXPECT_EQ(cpu->pending_vector, 0u);
    EXPECT_EQ(cpu->eip, 0x6000u);
    EXPECT_EQ(cpu->cpl, 0);
    EXPECT_EQ(cpu->stack_mask, 0xFFFFFFFFu);
    ASSERT_EQ(cpu->regs[4], stack0 - 36);
    EXPECT_EQ(stack32(0), 0x57u) << "EIP after the INT";
    EXPECT_EQ(stack32(4), 0x1000u);
}

} // namespace
} // namespace i386_test
