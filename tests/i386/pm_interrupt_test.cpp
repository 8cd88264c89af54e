// Interrupt and exception delivery: the real-mode vector table, the V86
// paths, IDT interrupt, trap and task gates with and without a stack switch,
// the fault table of delivery, and the pending hardware interrupt. The
// deliberate deviations are listed in pm_descriptor_test.cpp.
#include "tests/i386/interp_fixture.h"
#include "tests/i386/pm_fixture.h"

namespace i386_test {
namespace {

using namespace i386;

// Kind codes passed to delivery and compared with last_interrupt.kind. The tests show how each
// kind behaves. A software kind is checked against the gate DPL, and its error codes leave bit 0
// clear, e.g. 0x40*8+2. Hardware and exception kinds set bit 0, e.g. +3, and hardware ignores the
// gate DPL.
constexpr uint8_t kind_exception = 0, kind_hardware = 1, kind_software = 2;

// Each TEST_P here runs once per memory model, through the instantiation at the end of the file.
class PmInterrupt : public pm_test {};

// --- The pending hardware interrupt -----------------------------------------------------------

TEST_P(PmInterrupt, PendingInterruptAsksOnlyWhenAllowed) {
    enter_protected(0);
    idt(0x30, gate_descriptor(code0, 0x4000, access::interrupt_gate32));
    machine.next_vector = 0x30;
    // Two blockers are tried in turn: first an interrupt shadow, then, with the shadow gone, IF
    // clear. Neither may reach acknowledge_interrupt, so the count stays 0 and EIP keeps the value
    // enter_protected gave it.
    cpu->interrupt_shadow = 1;
    cpu->deliver_pending_interrupt();
    cpu->interrupt_shadow = 0;
    cpu->split_eflags(0x002);
    cpu->deliver_pending_interrupt();
    EXPECT_EQ(machine.acknowledgements, 0);
    EXPECT_EQ(cpu->eip, 0x1234u);

    cpu->split_eflags(0x202);
    // With IF set the controller is asked, so the acknowledgement is counted, but a returned
    // vector of 0 delivers nothing.
    machine.next_vector = 0;
    cpu->deliver_pending_interrupt();
    EXPECT_EQ(machine.acknowledgements, 1);
    EXPECT_EQ(cpu->eip, 0x1234u) << "vector 0 means none";

    machine.next_vector = 0x30;
    cpu->deliver_pending_interrupt();
    EXPECT_EQ(cpu->eip, 0x4000u);
    EXPECT_EQ(cpu->last_interrupt.kind, kind_hardware);
    EXPECT_EQ(cpu->last_interrupt.vector, 0x30);
    // Vector 30h goes through the 32-bit interrupt gate to 4000h, and that gate kind clears IF.
    EXPECT_EQ(flags() & eflags_if, 0u);
}

// --- Real mode ----------------------------------------------------------------------------

TEST_F(pm_paged_test, RealModeInterruptUsesTheTableAtLinearZero) {
    // pm_paged_test never sets CR0.PE, so this delivery takes the real-mode path with hand-set CS
    // and SS bases.
    cpu->segs[seg_cs].selector = 0x1000;
    cpu->segs[seg_cs].base = 0x10000;
    cpu->segs[seg_ss].selector = 0x3000;
    cpu->segs[seg_ss].base = 0x30000;
    cpu->regs[4] = 0x0100;
    cpu->eip = 0x0042;
    // 0x40303 sets AC (bit 18), IF, TF and CF plus the reserved bit 1. Only the low word, 0x0303,
    // fits in the 16-bit frame.
    cpu->split_eflags(0x40303); // AC, IF, TF, CF
    cpu->idtr_base = 0x8000;    // ignored for the table, only the limit counts
    // Vector 21h * 4 = 84h: the offset word sits at 84h and the segment word at 86h of linear
    // memory.
    w16(0x84, 0x5678);
    w16(0x86, 0x2345);
    cpu->deliver_interrupt_paged(kind_software, 0x21, 0);
    // Three words are pushed, so SP goes 100h - 6 = FAh. IP lands at SS base 30000h + FAh, then
    // CS, then FLAGS at FEh.
    EXPECT_EQ(cpu->regs[4], 0x00FAu);
    EXPECT_EQ(r16(0x300FA), 0x0042);
    EXPECT_EQ(r16(0x300FC), 0x1000);
    EXPECT_EQ(r16(0x300FE), 0x0303);
    EXPECT_EQ(cpu->segs[seg_cs].selector, 0x2345);
    EXPECT_EQ(cpu->segs[seg_cs].base, 0x23450u);
    EXPECT_EQ(cpu->eip, 0x5678u);
    // 0x40303 minus IF (200h), TF (100h) and AC (40000h) leaves 0x003.
    EXPECT_EQ(flags(), 0x003u) << "IF, TF and AC cleared";
    // last_interrupt records the linear frame address (SS base + SP), a 16-bit frame and code
    // width, and the interrupted CS base and EIP.
    EXPECT_EQ(cpu->last_interrupt.stack_pointer, 0x300FAu);
    EXPECT_EQ(cpu->last_interrupt.frame_width, 0x10u);
    EXPECT_EQ(cpu->last_interrupt.cs_base, 0x10000u);
    EXPECT_EQ(cpu->last_interrupt.eip, 0x42u);
    EXPECT_EQ(cpu->last_interrupt.code_width, 0x10);

    // The vector-21h entry spans 84h-87h, so a limit of 83h puts it outside the table. That gives
    // #GP with error code 0.
    cpu->idtr_limit = 0x83;
    const auto e = thrown_by([&] { cpu->deliver_interrupt_paged(kind_software, 0x21, 0); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->vector, 13);
    EXPECT_EQ(e->error_code, 0u);
}

// The run wrapper hands a pending exception to delivery.
class PmRunWrapper : public interp_test {};

TEST_F(PmRunWrapper, ExceptionOfARunIsDeliveredInRealMode) {
    // Vector 6 * 4 = 18h: offset 0100h, segment 4000h, stored little-endian.
    poke(0x18, {0x00, 0x01, 0x00, 0x40}); // INT 6 -> 4000:0100
    poke(0x40100, {0xF4});                // HLT there
    code({0x0F, 0xFF});                   // an invalid opcode
    // One step runs the invalid opcode. The #UD it raises is delivered by the run wrapper.
    i386::execute_paged(cpu.get(), 1);
    EXPECT_EQ(cpu->segs[seg_cs].selector, 0x4000);
    EXPECT_EQ(cpu->eip, 0x100u);
    // The pushed IP is the faulting instruction's offset, 0, not the next one. pending_vector is
    // cleared once delivery is done.
    EXPECT_EQ(peek16(0x30000 + 0xFFF8), 0x0000) << "EIP of the faulting instruction";
    EXPECT_EQ(cpu->pending_vector, 0u);
}

// --- IDT ----------------------------------------------------------------------------------

TEST_P(PmInterrupt, PageFaultThroughInterruptGateAtSameLevel) {
    enter_protected(0);
    idt(14, gate_descriptor(code0, 0x00405000, access::interrupt_gate32));
    // 0x4302 = NT (4000h) | IF (200h) | TF (100h) | reserved bit 1.
    cpu->split_eflags(0x4302); // NT, IF, TF
    deliver(kind_exception, 14, 6);
    // At the same level there is no stack switch, so four dwords go on the ring-0 stack: error
    // code, EIP, CS and EFLAGS.
    ASSERT_EQ(cpu->regs[4], stack0 - 16);
    EXPECT_EQ(stack32(0), 6u) << "error code";
    EXPECT_EQ(stack32(4), 0x1234u);
    EXPECT_EQ(stack32(8), code0);
    EXPECT_EQ(stack32(12), 0x4302u);
    EXPECT_EQ(cpu->eip, 0x00405000u);
    EXPECT_EQ(flags(), 0x002u) << "TF, NT and IF cleared";
    // The recorded stack pointer is stack0 - 12: the EIP slot, above the error code.
    EXPECT_EQ(cpu->last_interrupt.stack_pointer, stack0 - 12);
    EXPECT_EQ(cpu->last_interrupt.frame_width, 0x20u);
    EXPECT_EQ(cpu->last_interrupt.code_width, 0x20);

    // enter_protected rebuilds the tables and resets EFLAGS to 202h, so the second delivery starts
    // from IF set.
    enter_protected(0);
    idt(14, gate_descriptor(code0, 0x00405000, access::trap_gate32));
    deliver(kind_exception, 14, 6);
    EXPECT_EQ(flags() & eflags_if, eflags_if) << "a trap gate leaves IF";
}

TEST_P(PmInterrupt, ErrorCodeOnlyForExceptionsThatHaveOne) {
    for (uint32_t vector = 0; vector < 32; ++vector) {
        SCOPED_TRACE(vector);
        enter_protected(0);
        idt(uint8_t(vector), gate_descriptor(code0, 0x5000, access::trap_gate32));
        deliver(kind_exception, vector, 0x18);
        // Only these exception vectors push an error code. The 4-byte difference in ESP is what
        // shows it.
        const bool has_code = vector == 8 || (vector >= 10 && vector <= 14) || vector == 17 || vector == 21;
        EXPECT_EQ(cpu->regs[4], stack0 - (has_code ? 16 : 12));
    }
    // A software INT 13 pushes none.
    enter_protected(0);
    idt(13, gate_descriptor(code0, 0x5000, access::trap_gate32));
    // The same vector raised as software pushes no error code.
    deliver(kind_software, 13);
    EXPECT_EQ(cpu->regs[4], stack0 - 12);
}

TEST_P(PmInterrupt, InnerLevelThroughTheTss) {
    // From CPL 3 a DPL-3 gate to ring-0 code switches to SS0:ESP0 taken from TSS A. write_tss32
    // defaults those to data0:stack0.
    enter_protected(3);
    idt(0x40, gate_descriptor(code0, 0x6000, access::interrupt_gate32 | access::dpl(3)));
    deliver(kind_software, 0x40);
    EXPECT_EQ(cpu->cpl, 0);
    EXPECT_EQ(cpu->segs[seg_ss].selector, data0);
    // Five dwords: EIP, CS, EFLAGS, then the old ESP and SS of ring 3.
    ASSERT_EQ(cpu->regs[4], stack0 - 20);
    EXPECT_EQ(stack32(0), 0x1234u);
    EXPECT_EQ(stack32(4), code3);
    EXPECT_EQ(stack32(8), 0x202u);
    EXPECT_EQ(stack32(12), stack3);
    EXPECT_EQ(stack32(16), data3);
    EXPECT_EQ(cpu->segs[seg_cs].selector, code0);

    // A 16-bit gate: words.
    enter_protected(3);
    // The gate's high offset word, 1234h, is ignored by a 16-bit gate. The five pushed items
    // shrink to words, 10 bytes in all.
    idt(0x41, gate_descriptor(code0, 0x12346000, access::interrupt_gate16 | access::dpl(3)));
    deliver(kind_software, 0x41);
    ASSERT_EQ(cpu->regs[4], stack0 - 10);
    EXPECT_EQ(cpu->eip, 0x6000u) << "a 16-bit gate has a 16-bit offset";
    EXPECT_EQ(stack16(0), 0x1234);
    EXPECT_EQ(stack16(2), code3);
    EXPECT_EQ(stack16(4), 0x202);
    // Only the low word of the old ESP is pushed, hence the uint16_t cast.
    EXPECT_EQ(stack16(6), uint16_t(stack3));
    EXPECT_EQ(stack16(8), data3);
    EXPECT_EQ(cpu->last_interrupt.frame_width, 0x10u);
}

TEST_P(PmInterrupt, ConformingTargetRunsAtTheCurrentLevel) {
    enter_protected(3);
    // A conforming DPL-0 code segment keeps the caller at CPL 3. So CS takes RPL 3 (60h -> 63h),
    // and the three dwords go on the ring-3 stack without a switch.
    gdt(0x60, flat_descriptor(access::code_conforming));
    idt(0x40, gate_descriptor(0x60, 0x6000, access::trap_gate32 | access::dpl(3)));
    deliver(kind_software, 0x40);
    EXPECT_EQ(cpu->cpl, 3);
    EXPECT_EQ(cpu->segs[seg_cs].selector, 0x63);
    EXPECT_EQ(cpu->regs[4], stack3 - 12);
    EXPECT_EQ(cpu->segs[seg_ss].selector, data3);
}

struct delivery_fault_case_t {
    const char* name;
    unsigned cpl;
    uint8_t kind;
    uint8_t vector;
    // gate is written to the case's IDT vector and at_60 to GDT slot 60h; an empty optional leaves
    // the slot zeroed.
    std::optional<descriptor_t> gate, at_60;
    // A fault of -1 means delivery must not throw.
    int fault;
    uint32_t error_code;
};

TEST_P(PmInterrupt, FaultTable) {
    // Byte offset of vector 40h in the IDT. IDT error codes add 2 for the table bit, plus 1 when
    // the source is external.
    const uint16_t v8 = 0x40 * 8;
    const delivery_fault_case_t cases[] = {
        {"beyond the IDT limit, software", 0, kind_software, 0xFF, {}, {}, 13, 0xFF * 8 + 2},
        {"beyond the IDT limit, hardware", 0, kind_hardware, 0xFF, {}, {}, 13, 0xFF * 8 + 3},
        {"not a gate", 0, kind_hardware, 0x40, flat_descriptor(access::code), {}, 13, v8 + 3u},
        {"call gate in the IDT",
         0,
         kind_exception,
         0x40,
         gate_descriptor(code0, 0, access::call_gate32),
         {},
         13,
         v8 + 3u},
        {"software, gate DPL below CPL, not present",
         3,
         kind_software,
         0x40,
         gate_descriptor(code0, 0, access::interrupt_gate32 & 0x7F),
         {},
         13,
         v8 + 2u},
        {"hardware ignores the gate DPL",
         3,
         kind_hardware,
         0x40,
         gate_descriptor(code0, 0, access::interrupt_gate32),
         {},
         -1,
         0},
        {"gate not present",
         0,
         kind_hardware,
         0x40,
         gate_descriptor(code0, 0, access::interrupt_gate32 & 0x7F),
         {},
         11,
         v8 + 3u},
        {"target not code",
         0,
         kind_hardware,
         0x40,
         gate_descriptor(data0, 0, access::interrupt_gate32),
         {},
         13,
         data0 + 1u},
        {"target null", 0, kind_software, 0x40, gate_descriptor(0, 0, access::interrupt_gate32), {}, 13, 0},
        {"target of an outer level",
         0,
         kind_hardware,
         0x40,
         gate_descriptor(code3, 0, access::interrupt_gate32),
         {},
         13,
         0x18 + 1u},
        {"target not present", 0, kind_hardware, 0x40, gate_descriptor(0x60, 0, access::interrupt_gate32),
         flat_descriptor(access::code & 0x7F), 11, 0x61},
        {"offset beyond the target limit", 0, kind_hardware, 0x40,
         gate_descriptor(0x60, 0x1000, access::interrupt_gate32), segment_descriptor(0, 0xFFF, access::code),
         13, 1},
        {"task gate with TI set",
         0,
         kind_hardware,
         0x40,
         gate_descriptor(0x64, 0, access::task_gate),
         {},
         13,
         0x65},
        {"task gate to a busy TSS",
         0,
         kind_hardware,
         0x40,
         gate_descriptor(tr_a, 0, access::task_gate),
         {},
         13,
         tr_a + 1u},
        {"task gate to a not-present TSS", 0, kind_software, 0x40,
         gate_descriptor(0x60, 0, access::task_gate),
         segment_descriptor(tss_b, 0x67, access::tss32 & 0x7F, 0), 11, 0x60},
    };
    // Tables are rebuilt per case, so one case's descriptors never leak into the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        enter_protected(c.cpl);
        if (c.gate) idt(c.vector, *c.gate);
        if (c.at_60) gdt(0x60, *c.at_60);
        const auto e = thrown_by([&] { deliver(c.kind, c.vector); });
        if (c.fault < 0) {
            EXPECT_FALSE(e);
            continue;
        }
        ASSERT_TRUE(e);
        EXPECT_EQ(e->vector, c.fault);
        EXPECT_EQ(e->error_code, c.error_code);
        // A faulting delivery must leave EIP and ESP as they were, i.e. nothing is half-pushed.
        EXPECT_EQ(cpu->eip, 0x1234u);
        EXPECT_EQ(cpu->regs[4], c.cpl ? stack3 : stack0);
    }
}

// Each case writes ESP0 and SS0 into TSS A, and optionally a descriptor at GDT 68h. It also sets
// the TR record's read_high to the case's tss_limit before a CPL-3 page fault goes to ring 0.
TEST_P(PmInterrupt, InnerStackFaultTable) {
    struct case_t {
        const char* name;
        uint32_t esp0;
        uint16_t ss0;
        std::optional<descriptor_t> at_68;
        uint32_t tss_limit;
        int fault;
        uint32_t error_code;
    };
    // Selector errors give #TS (10) and present or room errors give #SS (12). Error codes drop the
    // RPL and set bit 0, e.g. 6Bh -> 69h. The last case uses an expand-down limit of 1013h with
    // ESP0 1028h: the 24-byte frame with the error code reaches 1010h, below the valid range,
    // while 20 bytes would just fit.
    const case_t cases[] = {
        {"TSS too short", stack0, data0, {}, 0x08, 10, tr_a + 1u},
        {"null stack", stack0, 0, {}, 0x67, 10, 1},
        {"stack of another level", stack0, data3, {}, 0x67, 10, 0x21},
        {"stack selector RPL wrong", stack0, 0x6B, flat_descriptor(access::data), 0x67, 10, 0x69},
        {"read-only stack", stack0, 0x68, flat_descriptor(access::data_read_only), 0x67, 10, 0x69},
        {"stack not present", stack0, 0x68, flat_descriptor(access::data & 0x7F), 0x67, 12, 0x69},
        {"no room", 0x10, 0x68, segment_descriptor(0, 0xFFFF, access::data), 0x67, 12, 0x69},
        {"room for the frame without the error code", 0x1014 + 20, 0x68,
         segment_descriptor(0, 0x1013, access::data_expand_down, 0), 0x67, 12, 0x69},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        enter_protected(3);
        idt(14, gate_descriptor(code0, 0x5000, access::interrupt_gate32));
        if (c.at_68) gdt(0x68, *c.at_68);
        w32(tss_a + 4, c.esp0);
        w32(tss_a + 8, c.ss0);
        cpu->segs[seg_tr].read_high = c.tss_limit;
        const auto e = thrown_by([&] { deliver(kind_exception, 14, 4); });
        ASSERT_TRUE(e);
        EXPECT_EQ(e->vector, c.fault);
        EXPECT_EQ(e->error_code, c.error_code);
        // After any of these faults CPL and the ring-3 ESP are unchanged.
        EXPECT_EQ(cpu->cpl, 3);
        EXPECT_EQ(cpu->regs[4], stack3);
    }
}

TEST_P(PmInterrupt, SameLevelStackRoom) {
    enter_protected(0);
    // An expand-down limit of 100Fh with the big flag allows offsets 1010h and up, so ESP 101Ch
    // leaves exactly 12 bytes.
    gdt(0x68, segment_descriptor(0, 0x100F, access::data_expand_down, flag_big));
    set_segment(seg_ss, 0x68);
    cpu->regs[4] = 0x101C; // 12 bytes of room above 1010h
    idt(14, gate_descriptor(code0, 0x5000, access::interrupt_gate32));
    // Page fault needs 16 bytes (it has an error code), so it raises #SS with 68h plus the
    // external bit.
    auto e = thrown_by([&] { deliver(kind_exception, 14, 0); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->vector, 12);
    EXPECT_EQ(e->error_code, 0x69u);
    idt(3, gate_descriptor(code0, 0x5000, access::interrupt_gate32));
    // INT 3 needs only 12 bytes and fits, ending at ESP 1010h.
    deliver(kind_software, 3);
    EXPECT_EQ(cpu->regs[4], 0x1010u);
}

TEST_P(PmInterrupt, TaskGateDelivery) {
    enter_protected(0);
    // An available TSS B with a task gate to it. task_at gives flat ring-0 segments and ESP 6000h.
    gdt(0x60, segment_descriptor(tss_b, 0x67, access::tss32, 0));
    auto b = task_at(0x7000);
    write_tss32(tss_b, b);
    idt(13, gate_descriptor(0x60, 0, access::task_gate));
    deliver(kind_exception, 13, 0x1234);
    EXPECT_EQ(cpu->segs[seg_tr].selector, 0x60);
    EXPECT_EQ(cpu->eip, 0x7000u);
    // The switch stores the old TR in TSS B's back link, sets NT, and pushes the error code on the
    // new task's stack.
    EXPECT_EQ(r16(tss_b), tr_a);
    EXPECT_EQ(flags() & eflags_nt, eflags_nt);
    ASSERT_EQ(cpu->regs[4], 0x6000u - 4);
    EXPECT_EQ(r32(0x6000 - 4), 0x1234u) << "error code on the new task's stack";

    // A 16-bit TSS takes the error code as a word.
    enter_protected(0);
    // A 16-bit TSS at limit 2Bh, laid out with IP at 0Eh, FLAGS at 10h and SP at 1Ah. ES, CS, SS
    // and DS follow at 22h-28h, and LDT at 2Ah.
    gdt(0x60, segment_descriptor(tss_16, 0x2B, access::tss16, 0));
    w16(tss_16 + 0x0E, 0x7000);
    w16(tss_16 + 0x10, 2);
    w16(tss_16 + 0x1A, 0x6000);
    w16(tss_16 + 0x22, data0);
    w16(tss_16 + 0x24, code0);
    w16(tss_16 + 0x26, data0);
    w16(tss_16 + 0x28, data0);
    w16(tss_16 + 0x2A, 0);
    idt(13, gate_descriptor(0x60, 0, access::task_gate));
    deliver(kind_exception, 13, 0x1234);
    // Through a 16-bit TSS the error code is pushed as a word.
    EXPECT_EQ(cpu->regs[4], 0x6000u - 2);
    EXPECT_EQ(r16(0x6000 - 2), 0x1234);
}

TEST_P(PmInterrupt, GuardedSoftwareInterrupt) {
    enter_protected(3);
    idt(0x40, gate_descriptor(code0, 0x6000, access::interrupt_gate32)); // DPL 0
    // The guarded form does not throw. It returns -1 and records the #GP (IDT bit, no external
    // bit) as pending.
    EXPECT_EQ(software_interrupt(0x40), -1);
    EXPECT_EQ(cpu->pending_vector, 13u);
    EXPECT_EQ(cpu->pending_error_code, 0x40u * 8 + 2);
    // Clear the pending state so the next checks see only the second call.
    cpu->pending_vector = cpu->pending_error_code = 0;
    idt(0x40, gate_descriptor(code0, 0x6000, access::interrupt_gate32 | access::dpl(3)));
    // With the gate's DPL raised to 3, the plain entry point succeeds and returns 0.
    EXPECT_EQ(flat() ? i386_software_interrupt_flat(cpu.get(), 0x40)
                     : i386_software_interrupt_paged(cpu.get(), 0x40),
              0);
    EXPECT_EQ(cpu->eip, 0x6000u);
    EXPECT_EQ(cpu->pending_vector, 0u);
}

// --- Virtual-8086 mode --------------------------------------------------------------------

class PmV86 : public pm_paged_test {
protected:
    void SetUp() override {
        pm_paged_test::SetUp();
        // Each V86 test starts from fresh protected-mode tables before enter_v86 changes the
        // state.
        reset();
    }
    // Fresh tables: INT 40h to ring 0 at 6000h, #GP to ring 0 at 7000h.
    void reset() {
        enter_protected(0);
        idt(0x40, gate_descriptor(code0, 0x6000, access::interrupt_gate32 | access::dpl(3)));
        idt(13, gate_descriptor(code0, 0x7000, access::trap_gate32));
    }
};

TEST_F(PmV86, InterruptToRing0PushesTheDataSegments) {
    // enter_v86 gives ES, DS, FS and GS selectors 100h, 130h, 140h and 150h. CS and SS are then
    // overwritten.
    enter_v86(0x1000, 0x2000, 0x100);
    cpu->eip = 0x55;
    deliver(kind_hardware, 0x40);
    EXPECT_EQ(cpu->cpl, 0);
    EXPECT_EQ(flags() & eflags_vm, 0u);
    EXPECT_EQ(cpu->stack_mask, 0xFFFFFFFFu);
    // Leaving V86 for ring 0 pushes nine dwords: EIP, CS, EFLAGS, ESP, SS, ES, DS, FS, GS.
    ASSERT_EQ(cpu->regs[4], stack0 - 36);
    EXPECT_EQ(stack32(0), 0x55u);
    EXPECT_EQ(stack32(4), 0x1000u);
    EXPECT_EQ(stack32(8), 0x20202u) << "EFLAGS with VM";
    EXPECT_EQ(stack32(12), 0x100u);
    EXPECT_EQ(stack32(16), 0x2000u);
    EXPECT_EQ(stack32(20), 0x100u) << "ES";
    EXPECT_EQ(stack32(24), 0x130u) << "DS";
    EXPECT_EQ(stack32(28), 0x140u) << "FS";
    EXPECT_EQ(stack32(32), 0x150u) << "GS";
    // The data segments are left unusable after the switch.
    for (unsigned s : {seg_es, seg_ds, seg_fs, seg_gs})
        EXPECT_EQ(cpu->segs[s].descriptor_high, segment_unusable.descriptor_high);
    EXPECT_EQ(cpu->segs[seg_cs].selector, code0);

    // And a gate to a ring-3 segment cannot be taken from V86 mode.
    reset();
    idt(0x41, gate_descriptor(code3, 0x6000, access::interrupt_gate32 | access::dpl(3)));
    enter_v86(0x1000, 0x2000, 0x100);
    const auto e = thrown_by([&] { deliver(kind_hardware, 0x41); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->vector, 13);
    // 19h is code3 with its RPL bits dropped and the external bit set.
    EXPECT_EQ(e->error_code, 0x19u);
}

TEST_F(PmV86, SoftwareInterruptByIopl) {
    enter_v86(0x1000, 0x2000, 0x100, 3);
    cpu->eip = 0x57;
    deliver(kind_software, 0x40);
    EXPECT_EQ(cpu->eip, 0x6000u) << "IOPL 3: through the IDT";

    // IOPL 0: the INT is a #GP(0) fault for the caller to raise at the INT;
    // nothing has been pushed.
    reset();
    enter_v86(0x1000, 0x2000, 0x100, 0);
    cpu->eip = 0x57;
    // At IOPL 0 nothing is pushed and VM stays set, so the caller can raise #GP(0) at the INT
    // itself.
    EXPECT_EQ(software_interrupt(0x40), -1);
    EXPECT_EQ(cpu->pending_vector, 13u);
    EXPECT_EQ(cpu->pending_error_code, 0u);
    EXPECT_EQ(cpu->regs[4], 0x100u);
    EXPECT_EQ(flags() & eflags_vm, eflags_vm);
}

TEST_F(PmV86, RedirectedInterruptUsesTheV86Table) {
    // TSS A with an I/O map base at 68h + 20h: the redirection bitmap lies in
    // the 32 bytes before it.
    gdt(tr_a, segment_descriptor(tss_a, 0xFF, access::tss32_busy, 0));
    set_segment(seg_tr, tr_a);
    w16(tss_a + 0x66, 0x88);
    for (uint32_t i = 0; i < 32; ++i)
        cpu->write_linear8(tss_a + 0x68 + i, 0xFF);
    // Byte 40h >> 3 = 8 of the bitmap. Clearing its bit 0 redirects vector 40h, while every other
    // vector keeps its bit set.
    cpu->write_linear8(tss_a + 0x68 + (0x40 >> 3), 0xFE); // vector 40h redirected
    cpu->cr[4] |= 1;                                      // VME
    enter_v86(0x1000, 0x2000, 0x100, 0);
    cpu->split_eflags(0x20202 | eflags_vif);
    cpu->eip = 0x57;
    // Redirection reads the real-mode table at linear 40h * 4 = 100h: offset 0123h, segment 0800h.
    w16(0x100, 0x0123);
    w16(0x102, 0x0800);
    deliver(kind_software, 0x40);
    EXPECT_EQ(cpu->segs[seg_cs].selector, 0x0800);
    EXPECT_EQ(cpu->segs[seg_cs].base, 0x8000u);
    EXPECT_EQ(cpu->eip, 0x0123u);
    // The frame goes on SS 2000h (base 20000h) at SP 100h - 6.
    ASSERT_EQ(cpu->regs[4], 0xFAu);
    EXPECT_EQ(r16(0x200FA), 0x57);
    EXPECT_EQ(r16(0x200FC), 0x1000);
    // The pushed FLAGS take IF from VIF and show IOPL as 3, giving 3202h.
    EXPECT_EQ(r16(0x200FE), 0x3202) << "IF from VIF, IOPL 3";
    EXPECT_EQ(flags() & (eflags_vm | eflags_if | eflags_vif), eflags_vm | eflags_if) << "VIF cleared";

    // The bit set: not redirected; IOPL 0 then makes it #GP(0).
    enter_v86(0x1000, 0x2000, 0x100, 0);
    EXPECT_EQ(software_interrupt(0x41), -1);
    EXPECT_EQ(cpu->pending_vector, 13u);
}

// model_name gives the instances the suffixes Paged and Flat.
INSTANTIATE_TEST_SUITE_P(Models, PmInterrupt, ::testing::Values(model_t::paged, model_t::flat), model_name);

} // namespace
} // namespace i386_test
