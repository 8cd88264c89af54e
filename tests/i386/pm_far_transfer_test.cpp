// Far JMP, far CALL (direct, through call gates with stack switch and
// parameter copy), RETF to the same and an outer level, IRET and ENTER, in
// real, V86 and protected mode. The deliberate deviations are listed in
// pm_descriptor_test.cpp.
#include "tests/i386/pm_fixture.h"

namespace i386_test {
namespace {

using namespace i386;

// Parameterized over the paged and flat models by the instantiation at the end, so each TEST_P
// runs once per model and flat() reports which one is active.
class PmFarTransfer : public pm_test {};

// --- Fault table -------------------------------------------------------------------------

struct far_fault_case_t {
    const char* name;
    bool call; // far CALL, else far JMP
    // Privilege level that enter_protected starts the case at.
    unsigned cpl;
    // Far pointer selector, whose low two bits are the RPL, so 0x63 names GDT entry 60h with RPL
    // 3.
    uint16_t selector;
    std::optional<descriptor_t> at_60, at_68; // GDT entries 60h and 68h
    int vector;                               // -1: succeeds
    // Expected error code, not checked when vector is -1.
    uint32_t error_code;
};

// Each row sets up one far JMP or CALL and checks the fault it raises; a faulting transfer must
// leave EIP, ESP and CS exactly as they were.
TEST_P(PmFarTransfer, FaultTable) {
    // Vectors are 13 (#GP) and 11 (#NP). Selector error codes carry no RPL bits, so the selector
    // 0x63 reports 0x60. Where the check fails on the gate's target, the code names that target
    // instead, e.g. code3 or 0x68. The selector 0x6C has the table-indicator bit set, so the task
    // gate's TSS would come from the LDT, which is refused.
    const far_fault_case_t cases[] = {
        {"JMP to non-conforming DPL 0 from CPL 3",
         false,
         3,
         0x63,
         flat_descriptor(access::code),
         {},
         13,
         0x60},
        {"JMP to conforming DPL 0 from CPL 3",
         false,
         3,
         0x63,
         flat_descriptor(access::code_conforming),
         {},
         -1,
         0},
        {"JMP with RPL above CPL", false, 0, 0x63, flat_descriptor(access::code), {}, 13, 0x60},
        {"JMP to conforming DPL 3 from CPL 0",
         false,
         0,
         0x60,
         flat_descriptor(access::code_conforming | access::dpl(3)),
         {},
         13,
         0x60},
        {"JMP to not-present code", false, 0, 0x60, flat_descriptor(access::code & 0x7F), {}, 11, 0x60},
        {"JMP to data", false, 0, 0x60, flat_descriptor(access::data), {}, 13, 0x60},
        {"JMP to an LDT descriptor",
         false,
         0,
         0x60,
         segment_descriptor(ldt_base, 0xFF, access::ldt, 0),
         {},
         13,
         0x60},
        {"JMP beyond the GDT", false, 0, 0x800, {}, {}, 13, 0x800},
        {"JMP to null", false, 0, 0x0000, {}, {}, 13, 0},
        {"JMP to a busy TSS",
         false,
         0,
         0x60,
         segment_descriptor(tss_b, 0x67, access::tss32_busy, 0),
         {},
         13,
         0x60},
        {"JMP to a TSS of DPL 0 from CPL 3",
         false,
         3,
         0x63,
         segment_descriptor(tss_b, 0x67, access::tss32, 0),
         {},
         13,
         0x60},
        {"JMP to a not-present TSS",
         false,
         0,
         0x60,
         segment_descriptor(tss_b, 0x67, access::tss32 & 0x7F, 0),
         {},
         11,
         0x60},
        {"CALL through a gate of DPL 0 from CPL 3",
         true,
         3,
         0x63,
         gate_descriptor(code0, 0, access::call_gate32),
         {},
         13,
         0x60},
        {"CALL through a not-present gate",
         true,
         0,
         0x60,
         gate_descriptor(code0, 0, access::call_gate32 & 0x7F),
         {},
         11,
         0x60},
        {"CALL through a gate to data", true, 0, 0x60, gate_descriptor(0x68, 0, access::call_gate32),
         flat_descriptor(access::data), 13, 0x68},
        {"CALL through a gate to a not-present segment", true, 0, 0x60,
         gate_descriptor(0x68, 0, access::call_gate32), flat_descriptor(access::code & 0x7F), 11, 0x68},
        {"CALL through a gate to an outer level",
         true,
         0,
         0x60,
         gate_descriptor(code3, 0, access::call_gate32),
         {},
         13,
         0x18},
        {"JMP through a gate to an inner level",
         false,
         3,
         0x63,
         gate_descriptor(code0, 0, access::call_gate32 | access::dpl(3)),
         {},
         13,
         0x08},
        {"CALL through a task gate whose TSS has TI set",
         true,
         0,
         0x60,
         gate_descriptor(0x6C, 0, access::task_gate),
         {},
         13,
         0x6C},
        {"CALL through a task gate to a busy TSS", true, 0, 0x60, gate_descriptor(0x68, 0, access::task_gate),
         segment_descriptor(tss_b, 0x67, access::tss32_busy, 0), 13, 0x68},
        {"CALL through a task gate to a not-present TSS", true, 0, 0x60,
         gate_descriptor(0x68, 0, access::task_gate),
         segment_descriptor(tss_b, 0x67, access::tss32 & 0x7F, 0), 11, 0x68},
        {"CALL through a not-present task gate",
         true,
         0,
         0x60,
         gate_descriptor(0x68, 0, access::task_gate & 0x7F),
         {},
         11,
         0x60},
        {"CALL through a gate to an inner level", true, 3, 0x63,
         gate_descriptor(0x68, 0, access::call_gate32 | access::dpl(3)), flat_descriptor(access::code), -1,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case begins at its own CPL before entries 60h and 68h are written, so a row only
        // sees the descriptors it names.
        enter_protected(c.cpl);
        if (c.at_60) gdt(0x60, *c.at_60);
        if (c.at_68) gdt(0x68, *c.at_68);
        // Snapshot taken before the transfer so the checks below can show the fault rolled nothing
        // forward.
        const uint32_t eip = cpu->eip, esp = cpu->regs[4];
        const uint16_t cs = cpu->segs[seg_cs].selector;
        // thrown_by runs the transfer and yields an empty result when it completes without a
        // fault.
        const auto e =
            thrown_by([&] { c.call ? far_call(c.selector, 0x4000) : far_jump(c.selector, 0x4000); });
        if (c.vector < 0) {
            // The streamed message is evaluated only when the expectation fails, that is when e
            // holds a fault, so dereferencing e here is reached only in that case.
            EXPECT_FALSE(e) << "vector " << int(e->vector) << " code " << e->error_code;
            continue;
        }
        // ASSERT ends the whole test on a missing fault, because the checks below dereference e.
        ASSERT_TRUE(e);
        EXPECT_EQ(e->vector, c.vector);
        EXPECT_EQ(e->error_code, c.error_code);
        EXPECT_EQ(cpu->eip, eip);
        EXPECT_EQ(cpu->regs[4], esp);
        EXPECT_EQ(cpu->segs[seg_cs].selector, cs);
    }
}

TEST_P(PmFarTransfer, JumpToCodeSetsAccessedBitAndKeepsCpl) {
    enter_protected(3);
    gdt(0x60, flat_descriptor(access::code_conforming));
    // A conforming DPL-0 segment is entered from CPL 3 without a level change.
    far_jump(0x60, 0x12345);
    EXPECT_EQ(cpu->eip, 0x12345u);
    EXPECT_EQ(cpu->segs[seg_cs].selector, 0x63) << "RPL becomes CPL";
    EXPECT_EQ(cpu->cpl, 3);
    // Bit 0 of the access byte is the accessed flag, set by the descriptor load.
    EXPECT_EQ(gdt_access(0x60), access::code_conforming | 1u);

    enter_protected(0);
    gdt(0x60, segment_descriptor(0, 0xFFFF, access::code, 0)); // 16-bit code
    // The false argument selects the 16-bit form, so the offset 1FFFFh must come out as FFFFh in a
    // segment whose limit is FFFFh.
    far_jump(0x60, 0x1FFFF, false);
    // The flat model runs 32-bit code only: its code mask never narrows.
    if (!flat()) {
        EXPECT_EQ(cpu->eip, 0xFFFFu) << "EIP within the new code size";
        EXPECT_EQ(cpu->code_mask, 0xFFFFu);
    }
}

TEST_P(PmFarTransfer, JumpThroughCallGate) {
    enter_protected(3);
    gdt(0x60, gate_descriptor(code3, 0xABCD1234, access::call_gate32 | access::dpl(3)));
    // The pointer's offset 0 is ignored; EIP comes from the gate, and the same-level JMP keeps the
    // ring-3 stack.
    far_jump(0x63, 0);
    EXPECT_EQ(cpu->eip, 0xABCD1234u);
    EXPECT_EQ(cpu->segs[seg_cs].selector, code3);
    EXPECT_EQ(cpu->regs[4], stack3) << "JMP pushes nothing";
}

// A direct far CALL pushes CS and then EIP, each as wide as the operand size: 8 bytes in the
// 32-bit form and 4 bytes in the 16-bit form.
TEST_P(PmFarTransfer, DirectCallPushesInOperandSize) {
    enter_protected(0);
    cpu->eip = 0x11223344;
    far_call(code0, 0x5000);
    EXPECT_EQ(cpu->regs[4], stack0 - 8);
    // EIP sits at the lower address because it is pushed last.
    EXPECT_EQ(r32(stack0 - 8), 0x11223344u);
    EXPECT_EQ(r32(stack0 - 4), code0);
    EXPECT_EQ(cpu->eip, 0x5000u);

    enter_protected(0);
    cpu->eip = 0x3344;
    far_call(code0, 0x5000, false);
    EXPECT_EQ(cpu->regs[4], stack0 - 4);
    EXPECT_EQ(r16(stack0 - 4), 0x3344);
    EXPECT_EQ(r16(stack0 - 2), code0);
}

// A DPL-3 gate to DPL-0 code with a dword count of 2. The inner stack gets SS, ESP, the two
// parameters, CS and EIP: six dwords, 24 bytes below stack0.
TEST_P(PmFarTransfer, CallGateToInnerLevelCopiesParameters) {
    enter_protected(3);
    gdt(0x60, gate_descriptor(code0, 0x00401000, access::call_gate32 | access::dpl(3), 2));
    cpu->eip = 0x777;
    // Makes room on the ring-3 stack for the two parameters that the gate copies.
    cpu->regs[4] -= 8;
    w32(cpu->regs[4], 0x11111111);     // last parameter pushed
    w32(cpu->regs[4] + 4, 0x22222222); // first parameter pushed
    const uint32_t caller_esp = cpu->regs[4];
    far_call(0x63, 0);
    EXPECT_EQ(cpu->cpl, 0);
    EXPECT_EQ(cpu->segs[seg_cs].selector, code0) << "new CS has RPL 0";
    EXPECT_EQ(cpu->segs[seg_ss].selector, data0);
    EXPECT_EQ(cpu->eip, 0x00401000u);
    ASSERT_EQ(cpu->regs[4], stack0 - 24);
    // The parameters keep their order on the new stack, so the last one pushed stays at the lower
    // address.
    EXPECT_EQ(stack32(0), 0x777u);
    EXPECT_EQ(stack32(4), code3);
    EXPECT_EQ(stack32(8), 0x11111111u);
    EXPECT_EQ(stack32(12), 0x22222222u);
    EXPECT_EQ(stack32(16), caller_esp);
    EXPECT_EQ(stack32(20), data3);

    // And back: RETF 8 to ring 3 skips the parameters on both stacks.
    cpu->segs[seg_ds] = record_of(data0);
    cpu->segs[seg_es] = record_of(data3);
    // The 8 is added to the inner ESP before SS:ESP are popped and added again to the outer ESP
    // afterwards, so the caller resumes at caller_esp + 8.
    far_return(8);
    EXPECT_EQ(cpu->cpl, 3);
    EXPECT_EQ(cpu->eip, 0x777u);
    EXPECT_EQ(cpu->regs[4], caller_esp + 8);
    EXPECT_EQ(cpu->segs[seg_ss].selector, data3);
    EXPECT_EQ(cpu->segs[seg_ds].selector, 0) << "a DPL-0 data segment is nulled";
    EXPECT_EQ(cpu->segs[seg_es].selector, data3);
}

// A 16-bit gate makes every push a word even from 32-bit code: SS, SP, one parameter, CS and IP
// come to five words, 10 bytes.
TEST_P(PmFarTransfer, SixteenBitCallGateFrom32BitCodePushesWords) {
    enter_protected(3);
    gdt(0x60, gate_descriptor(code0, 0x2000, access::call_gate16 | access::dpl(3), 1));
    cpu->eip = 0x12345678;
    cpu->regs[4] -= 2;
    w16(cpu->regs[4], 0xBEEF);
    const uint32_t caller_esp = cpu->regs[4];
    far_call(0x63, 0);
    ASSERT_EQ(cpu->regs[4], stack0 - 10);
    // Only the low word of the caller's EIP 12345678h survives the word push.
    EXPECT_EQ(stack16(0), 0x5678);
    EXPECT_EQ(stack16(2), code3);
    EXPECT_EQ(stack16(4), 0xBEEF);
    EXPECT_EQ(stack16(6), uint16_t(caller_esp));
    EXPECT_EQ(stack16(8), data3);

    // Same level through a 16-bit gate: two words.
    enter_protected(0);
    gdt(0x60, gate_descriptor(code0, 0x2000, access::call_gate16));
    cpu->eip = 0x12345678;
    // At the same level nothing is copied and only CS and IP are pushed, which is 4 bytes.
    far_call(0x60, 0);
    EXPECT_EQ(cpu->regs[4], stack0 - 4);
    EXPECT_EQ(stack16(0), 0x5678);
    EXPECT_EQ(cpu->eip, 0x2000u);
}

// The inner stack comes from the ring-0 slots of the current TSS, ESP0 at offset 4 and SS0 at
// offset 8. Each bad stack faults before anything changes.
TEST_P(PmFarTransfer, CallGateStackFaults) {
    struct stack_case_t {
        const char* name;
        uint32_t esp0;
        uint16_t ss0;
        std::optional<descriptor_t> at_68;
        // Written into the TR cache's read_high, the bound that the TSS slot reads are checked
        // against.
        uint32_t tss_limit;
        int vector;
        uint32_t error_code;
    };
    // Vector 10 is #TS and 12 is #SS. With ESP0 at 10h, the 24 bytes that a two-parameter call
    // needs do not fit above the stack base, giving #SS. With a TSS limit of 8, the SS0 slot at
    // offset 8 runs past the limit.
    const stack_case_t cases[] = {
        {"stack selector RPL wrong", stack0, 0x6B, flat_descriptor(access::data), 0x67, 10, 0x68},
        {"stack DPL wrong", stack0, 0x68, flat_descriptor(access::data | access::dpl(3)), 0x67, 10, 0x68},
        {"stack read-only", stack0, 0x68, flat_descriptor(access::data_read_only), 0x67, 10, 0x68},
        {"null stack", stack0, 0x00, {}, 0x67, 10, 0},
        {"stack not present", stack0, 0x68, flat_descriptor(access::data & 0x7F), 0x67, 12, 0x68},
        {"no room on a small stack", 0x10, 0x68, segment_descriptor(0, 0xFFFF, access::data), 0x67, 12, 0x68},
        {"TSS too short for the stack slots", stack0, data0, {}, 0x08, 10, tr_a},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        enter_protected(3);
        gdt(0x60, gate_descriptor(code0, 0x1000, access::call_gate32 | access::dpl(3), 2));
        if (c.at_68) gdt(0x68, *c.at_68);
        // The ESP0 and SS0 slots are rewritten for every case; enter_protected runs first, so
        // these writes are the ones the call reads.
        w32(tss_a + 4, c.esp0);
        w32(tss_a + 8, c.ss0);
        cpu->segs[seg_tr].read_high = c.tss_limit;
        const auto e = thrown_by([&] { far_call(0x63, 0); });
        ASSERT_TRUE(e);
        EXPECT_EQ(e->vector, c.vector);
        EXPECT_EQ(e->error_code, c.error_code);
        // The call must fault while still at ring 3 on the untouched caller stack.
        EXPECT_EQ(cpu->cpl, 3);
        EXPECT_EQ(cpu->regs[4], stack3);
    }
    // A gate whose target offset lies outside the target segment: #GP(0).
    enter_protected(3);
    // The limit FFFh makes 1000h the first offset outside the segment.
    gdt(0x68, segment_descriptor(0, 0xFFF, access::code));
    gdt(0x60, gate_descriptor(0x68, 0x1000, access::call_gate32 | access::dpl(3)));
    const auto e = thrown_by([&] { far_call(0x63, 0); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->vector, 13);
    EXPECT_EQ(e->error_code, 0u);
}

// --- RETF ----------------------------------------------------------------------------------

TEST_P(PmFarTransfer, ReturnFaults) {
    // The frame is always four dwords, EIP, CS, ESP and SS, so the same layout can test both
    // same-level and outer-level returns.
    struct return_case_t {
        const char* name;
        unsigned cpl;
        uint32_t eip;
        uint16_t cs, ss;
        std::optional<descriptor_t> at_60;
        int vector;
        uint32_t error_code;
    };
    // An RPL above CPL means a return to an outer level, which then reads and checks SS:ESP from
    // the frame. The null selector 0x03 gives #GP(0), and a not-present stack gives #SS with the
    // selector. A conforming segment may have a DPL below the return RPL.
    const return_case_t cases[] = {
        {"to RPL 0 from CPL 3", 3, 0x100, code0, 0, {}, 13, 0x08},
        {"to data", 0, 0x100, data0, 0, {}, 13, 0x10},
        {"to a non-conforming segment whose DPL is not RPL", 0, 0x100, 0x63, data3,
         flat_descriptor(access::code), 13, 0x60},
        {"to a conforming segment more privileged than RPL: allowed", 0, 0x100, 0x63, data3,
         flat_descriptor(access::code_conforming), -1, 0},
        {"to a not-present segment", 0, 0x100, 0x60, 0, flat_descriptor(access::code & 0x7F), 11, 0x60},
        {"beyond the code limit", 0, 0x1000, 0x60, 0, segment_descriptor(0, 0xFFF, access::code), 13, 0},
        {"outer stack of the wrong level", 0, 0x100, code3, data0, {}, 13, 0x10},
        {"outer stack not present", 0, 0x100, code3, 0x63,
         flat_descriptor((access::data | access::dpl(3)) & 0x7F), 12, 0x60},
        {"outer null stack", 0, 0x100, code3, 0x03, {}, 13, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        enter_protected(c.cpl);
        if (c.at_60) gdt(0x60, *c.at_60);
        const uint32_t esp = cpu->regs[4] - 16;
        w32(esp, c.eip);
        w32(esp + 4, c.cs);
        w32(esp + 8, 0x7000);
        w32(esp + 12, c.ss);
        cpu->regs[4] = esp;
        const auto e = thrown_by([&] { far_return(0); });
        if (c.vector < 0) {
            EXPECT_FALSE(e);
            continue;
        }
        ASSERT_TRUE(e);
        EXPECT_EQ(e->vector, c.vector);
        EXPECT_EQ(e->error_code, c.error_code);
        // A faulting RETF leaves ESP at the frame it tried to pop.
        EXPECT_EQ(cpu->regs[4], esp);
        EXPECT_EQ(cpu->cpl, c.cpl);
    }
}

TEST_P(PmFarTransfer, ReturnToSameLevel) {
    enter_protected(0);
    cpu->regs[4] -= 12;
    w32(cpu->regs[4], 0x4444);
    // The CS slot is a full dword, and the high word must be ignored.
    w32(cpu->regs[4] + 4, 0xFFFF0000 | code0); // only the low word is the selector
    // Pops 8 bytes and skips 4 more, so ESP returns exactly to stack0.
    far_return(4);
    EXPECT_EQ(cpu->eip, 0x4444u);
    EXPECT_EQ(cpu->regs[4], stack0);
    EXPECT_EQ(cpu->segs[seg_cs].selector, code0);

    enter_protected(0);
    cpu->regs[4] -= 4;
    w16(cpu->regs[4], 0x5555);
    w16(cpu->regs[4] + 2, code0);
    // The 16-bit form pops two words, 4 bytes in all.
    far_return(0, false);
    EXPECT_EQ(cpu->eip, 0x5555u);
    EXPECT_EQ(cpu->regs[4], stack0);
}

// --- IRET ----------------------------------------------------------------------------------

void push_iret_frame(pm_test_base& t, uint32_t eip, uint16_t cs, uint32_t flags) {
    t.cpu->regs[4] -= 12;
    t.w32(t.cpu->regs[4], eip);
    t.w32(t.cpu->regs[4] + 4, cs);
    t.w32(t.cpu->regs[4] + 8, flags);
}

TEST_P(PmFarTransfer, IretFlagsByPrivilege) {
    // CPL 3, IOPL 0: IF and IOPL stay whatever the frame holds.
    enter_protected(3);
    // Current flags have IF set and IOPL 0.
    cpu->split_eflags(0x202);
    // The frame asks for IOPL 3 and NT along with the other flag bits, but at CPL 3 with IOPL 0
    // the current IF and IOPL must win.
    push_iret_frame(*this, 0x100, code3, 0x3000 | 0xCD5 | 0x4000);
    iret();
    EXPECT_EQ(flags() & (eflags_if | eflags_iopl), eflags_if);
    EXPECT_EQ(flags() & 0xDD5, 0xCD5u);
    EXPECT_EQ(flags() & eflags_nt, eflags_nt);
    EXPECT_EQ(cpu->regs[4], stack3);

    // CPL 0: IOPL and IF are loaded; VIF and VIP too.
    enter_protected(0);
    // The frame has IF clear, so the result must show IF 0 alongside IOPL 3 and VIF.
    push_iret_frame(*this, 0x100, code0, 0x3002 | eflags_vif);
    iret();
    EXPECT_EQ(flags() & (eflags_if | eflags_iopl | eflags_vif), eflags_iopl | eflags_vif);

    // CPL 3 with IOPL 3: IF is loaded, IOPL is not.
    enter_protected(3);
    // IOPL 3 lets CPL 3 load IF, so the frame's clear IF takes effect while IOPL stays 3.
    cpu->split_eflags(0x3202);
    push_iret_frame(*this, 0x100, code3, 0x0002);
    iret();
    EXPECT_EQ(flags() & (eflags_if | eflags_iopl), eflags_iopl);
}

// An IRET to RPL 3 pops five dwords, EIP, CS, EFLAGS, ESP and SS, and switches to the popped
// stack.
TEST_P(PmFarTransfer, IretToOuterLevel) {
    enter_protected(0);
    // FS holds a DPL-0 segment that must be nulled on the way out to ring 3; GS holds a DPL-3
    // segment that is kept.
    cpu->segs[seg_fs] = record_of(data0);
    cpu->segs[seg_gs] = record_of(data3);
    cpu->regs[4] -= 20;
    w32(cpu->regs[4], 0x600);
    w32(cpu->regs[4] + 4, code3);
    w32(cpu->regs[4] + 8, 0x202);
    w32(cpu->regs[4] + 12, 0x7F00);
    w32(cpu->regs[4] + 16, data3);
    iret();
    EXPECT_EQ(cpu->cpl, 3);
    EXPECT_EQ(cpu->eip, 0x600u);
    EXPECT_EQ(cpu->regs[4], 0x7F00u);
    EXPECT_EQ(cpu->segs[seg_ss].selector, data3);
    EXPECT_EQ(cpu->segs[seg_fs].selector, 0);
    EXPECT_EQ(cpu->segs[seg_gs].selector, data3);
    EXPECT_EQ(gdt_access(data3) & 1, 1u) << "accessed bit of the new SS";
}

TEST_P(PmFarTransfer, IretWithVmAtCpl0IsReportedAndStaysProtected) {
    enter_protected(0);
    // 0x20202 has the VM bit set together with IF.
    push_iret_frame(*this, 0x100, code0, 0x20202);
    iret();
    // The request is recorded as one error, VM stays clear, and the rest of the IRET still
    // completes to 100h.
    ASSERT_EQ(machine.errors.size(), 1u);
    EXPECT_EQ(machine.errors[0], "Unsupported IRET with VM=1");
    EXPECT_EQ(flags() & eflags_vm, 0u);
    EXPECT_EQ(cpu->eip, 0x100u);

    // Through the guarded entry a machine whose error throws leaves vector 2
    // and the message pending, and stops the run.
    enter_protected(0);
    // With errors_throw the report becomes an exception, which the guarded entry turns into a -1
    // return and a pending vector 2 with the message.
    machine.errors_throw = true;
    push_iret_frame(*this, 0x100, code0, 0x20202);
    cpu->keep_running = 1;
    const int32_t result = flat() ? i386_iret32_flat(cpu.get()) : i386_iret32_paged(cpu.get());
    EXPECT_EQ(result, -1);
    EXPECT_EQ(cpu->pending_vector, 2u);
    EXPECT_EQ(cpu->pending_error, "Unsupported IRET with VM=1");
    EXPECT_EQ(cpu->keep_running, 0u);
    // on_iret is not counted because the IRET never completed.
    EXPECT_EQ(machine.iret_count, 0);
}

TEST_P(PmFarTransfer, IretEndsTheRunForAWaitingInterrupt) {
    enter_protected(0);
    // IF starts clear, so the IRET below is what enables interrupts while a request is waiting.
    cpu->split_eflags(0x002);
    cpu->interrupt_request = 0xFF;
    cpu->keep_running = 1;
    push_iret_frame(*this, 0x100, code0, 0x202);
    // The guarded entry returns 0 and clears keep_running so that the run loop can take the
    // interrupt.
    EXPECT_EQ(flat() ? i386_iret32_flat(cpu.get()) : i386_iret32_paged(cpu.get()), 0);
    EXPECT_EQ(cpu->keep_running, 0u);
    EXPECT_EQ(machine.iret_count, 1) << "on_iret after a completed IRET";

    enter_protected(0);
    // With no request waiting, the same IRET leaves the run going.
    cpu->interrupt_request = 0;
    cpu->keep_running = 1;
    push_iret_frame(*this, 0x100, code0, 0x202);
    iret();
    EXPECT_EQ(cpu->keep_running, 1u);
}

TEST_P(PmFarTransfer, NestedIretFaults) {
    enter_protected(0);
    // 0x4002 sets NT, so IRET returns to the task named by the back link at offset 0 of the
    // current TSS.
    cpu->split_eflags(0x4002);
    w16(tss_a, data0); // back link names a data segment
    auto e = thrown_by([&] { iret(); });
    ASSERT_TRUE(e);
    // The back link must name a TSS, so a data segment gives #TS with its selector.
    EXPECT_EQ(e->vector, 10);
    EXPECT_EQ(e->error_code, data0);

    // TR that is not a busy TSS.
    enter_protected(0);
    cpu->split_eflags(0x4002);
    // Rewriting TR's own descriptor as an available TSS makes the nested return fault with the TR
    // selector.
    gdt(tr_a, segment_descriptor(tss_a, 0x67, access::tss32, 0));
    e = thrown_by([&] { iret(); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->vector, 10);
    EXPECT_EQ(e->error_code, tr_a);
}

// The same fault as the first FaultTable row, reported through the guarded entry: it returns -1
// and leaves the vector and error code pending instead of throwing.
TEST_P(PmFarTransfer, GuardedFarJumpReturnsMinusOne) {
    enter_protected(3);
    gdt(0x60, flat_descriptor(access::code));
    const int32_t result =
        flat() ? i386_far_jump_flat32(cpu.get(), 0x63, 0) : i386_far_jump_paged(cpu.get(), 0x63, 0);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(cpu->pending_vector, 13u);
    EXPECT_EQ(cpu->pending_error_code, 0x60u);
}

// --- ENTER ---------------------------------------------------------------------------------

TEST_P(PmFarTransfer, Enter) {
    enter_protected(0);
    cpu->regs[5] = 0x8800;
    w32(0x8800 - 4, 0xAAAA0001);
    w32(0x8800 - 8, 0xAAAA0002);
    // The two words seeded below the old EBP 8800h are not read at level 0.
    EXPECT_EQ(enter(0x10, 0), 0);
    EXPECT_EQ(cpu->regs[5], stack0 - 4);
    EXPECT_EQ(cpu->regs[4], stack0 - 4 - 0x10);
    EXPECT_EQ(r32(stack0 - 4), 0x8800u);

    enter_protected(0);
    cpu->regs[5] = 0x8800;
    EXPECT_EQ(enter(0x10, 3), 0);
    const uint32_t frame = stack0 - 4;
    EXPECT_EQ(cpu->regs[5], frame);
    EXPECT_EQ(r32(frame - 4), 0xAAAA0001u);
    EXPECT_EQ(r32(frame - 8), 0xAAAA0002u);
    EXPECT_EQ(r32(frame - 12), frame);
    EXPECT_EQ(cpu->regs[4], frame - 12 - 0x10);
}

TEST_P(PmFarTransfer, EnterTakesTheLevelModulo32) {
    // Level 40 is level 8: seven frame pointers copied, then the new one.
    enter_protected(0);
    cpu->regs[5] = 0x8800;
    for (uint32_t i = 1; i <= 40; ++i)
        w32(0x8800 - 4 * i, 0xF000 + i);
    EXPECT_EQ(enter(0, 40), 0);
    const uint32_t frame = stack0 - 4;
    for (uint32_t i = 1; i <= 7; ++i)
        EXPECT_EQ(r32(frame - 4 * i), 0xF000 + i);
    EXPECT_EQ(r32(frame - 32), frame);
    // With a size of 0, ESP stays at the last pushed frame pointer: eight dword slots below frame.
    EXPECT_EQ(cpu->regs[4], frame - 32);
    // Level 32 is level 0.
    enter_protected(0);
    // Level 0 pushes only EBP, then the 8 bytes are taken.
    EXPECT_EQ(enter(8, 32), 0);
    EXPECT_EQ(cpu->regs[4], stack0 - 4 - 8);
}

// With 16-bit operands and a stack whose limit is FFFFh, only SP and BP move, and the high words
// ABCDh and 1234h of ESP and EBP are kept.
TEST_F(pm_paged_test, EnterWith16BitOperandsAndStack) {
    enter_protected(0);
    gdt(0x60, segment_descriptor(0x20000, 0xFFFF, access::data, 0));
    cpu->load_segment_paged(seg_ss, 0x60);
    cpu->regs[4] = 0xABCD0100;
    cpu->regs[5] = 0x12340080;
    // Seeds BP - 2, which is 7Eh, with the one frame pointer that level 2 copies.
    w16(0x20000 + 0x7E, 0x1111);
    EXPECT_EQ(cpu->enter16_paged(0x20, 2), 0);
    // BP pushed at 00FEh, one frame pointer copied from BP - 2, the frame pushed.
    EXPECT_EQ(r16(0x200FE), 0x0080);
    EXPECT_EQ(r16(0x200FC), 0x1111);
    EXPECT_EQ(r16(0x200FA), 0x00FE);
    EXPECT_EQ(cpu->regs[5], 0x123400FEu);
    EXPECT_EQ(cpu->regs[4], 0xABCD00FAu - 0x20);
}

// --- Real and V86 mode ---------------------------------------------------------------------

TEST_F(pm_paged_test, RealModeTransfers) {
    cpu->segs[seg_cs].selector = 0x1000;
    cpu->segs[seg_cs].base = 0x10000;
    cpu->segs[seg_ss].selector = 0x3000;
    cpu->segs[seg_ss].base = 0x30000;
    cpu->regs[4] = 0x0100;
    cpu->eip = 0x0050;
    // Pushes CS 1000h and then IP 0050h, so SP drops from 100h to FCh.
    cpu->far_call16_paged(0x2000, 0x0123);
    EXPECT_EQ(cpu->segs[seg_cs].base, 0x20000u);
    EXPECT_EQ(cpu->eip, 0x0123u);
    EXPECT_EQ(cpu->regs[4], 0x00FCu);
    EXPECT_EQ(r16(0x300FC), 0x0050);
    EXPECT_EQ(r16(0x300FE), 0x1000);
    // Pops IP and CS, 4 bytes, and skips 2 more, so SP comes to 102h.
    cpu->far_return16_paged(2);
    EXPECT_EQ(cpu->segs[seg_cs].selector, 0x1000);
    EXPECT_EQ(cpu->eip, 0x0050u);
    EXPECT_EQ(cpu->regs[4], 0x0102u);

    cpu->far_jump_paged(0x4000, 0x1234);
    EXPECT_EQ(cpu->segs[seg_cs].base, 0x40000u);
    EXPECT_EQ(cpu->eip, 0x1234u);

    // The stack wraps within 64 KB.
    cpu->regs[4] = 0x0002;
    // SP 2 takes the CS push down to 0 and the IP push wraps to FFFEh instead of leaving the
    // segment.
    cpu->far_call16_paged(0x2000, 0);
    EXPECT_EQ(cpu->regs[4], 0xFFFEu);
    EXPECT_EQ(r16(0x30000), 0x4000);
    EXPECT_EQ(r16(0x3FFFE), 0x1234);
}

TEST_F(pm_paged_test, RealModeIret) {
    cpu->segs[seg_ss].selector = 0x3000;
    cpu->segs[seg_ss].base = 0x30000;
    cpu->regs[4] = 0x0100;
    cpu->split_eflags(0x40002); // AC stays: IRET keeps bits 16-31
    // A real-mode IRET pops IP, CS and FLAGS as three words, so SP advances by 6.
    w16(0x30100, 0x0010);
    w16(0x30102, 0x2000);
    w16(0x30104, 0x0ED7);
    cpu->iret16_paged();
    EXPECT_EQ(cpu->eip, 0x10u);
    EXPECT_EQ(cpu->segs[seg_cs].base, 0x20000u);
    EXPECT_EQ(cpu->regs[4], 0x0106u);
    // The popped word replaces only the low 16 flag bits.
    EXPECT_EQ(flags(), 0x40ED7u);
}

TEST_F(pm_paged_test, V86Iret) {
    enter_protected(0);
    // The V86 IRET frame is written below at linear address 20100h.
    enter_v86(0x1000, 0x2000, 0x100, 3);
    w32(0x20100, 0x0020);
    w32(0x20104, 0x1800);
    w32(0x20108, 0x00000202 | eflags_vm);
    // Pops three dwords, EIP, CS and EFLAGS, so SP advances by 12 to 10Ch; CS 1800h gives base
    // 18000h. VM stays set and CPL stays 3.
    cpu->iret32_paged();
    EXPECT_EQ(cpu->eip, 0x20u);
    EXPECT_EQ(cpu->segs[seg_cs].base, 0x18000u);
    EXPECT_EQ(cpu->regs[4], 0x10Cu);
    EXPECT_EQ(flags() & (eflags_vm | eflags_if | eflags_iopl), eflags_vm | eflags_if);
    EXPECT_EQ(cpu->cpl, 3);
}

TEST_F(pm_paged_test, NestedIretInV86ModeFaultsWithTheTaskRegister) {
    enter_protected(0);
    enter_v86(0x1000, 0x2000, 0x100);
    // VM and NT are both set, so the IRET cannot go back to an outer task and faults #TS with the
    // TR selector.
    cpu->split_eflags(0x24002);
    const auto e = thrown_by([&] { cpu->iret32_paged(); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->vector, 10);
    EXPECT_EQ(e->error_code, tr_a);
}

// Every TEST_P above runs once with the paged model and once with the flat model; the TEST_F cases
// run against the paged fixture only.
INSTANTIATE_TEST_SUITE_P(Models, PmFarTransfer, ::testing::Values(model_t::paged, model_t::flat), model_name);

} // namespace
} // namespace i386_test
