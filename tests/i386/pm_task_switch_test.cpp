// Hardware task switches through 32- and 16-bit TSSs: what is saved and
// loaded, busy bits, back links and NT, nested returns, CR3 and the faults.
// The deliberate deviations are listed in pm_descriptor_test.cpp.
#include "tests/i386/pm_fixture.h"

namespace i386_test {
namespace {

using namespace i386;

class PmTaskSwitch : public pm_test {
protected:
    // Each selector is a GDT byte offset with TI clear and RPL 0, eight bytes apart, so B, C, the
    // 16-bit task and the gate each own a descriptor slot; 48h is index 9.
    static constexpr uint16_t tss_b_sel = 0x48, tss_c_sel = 0x50, tss_16_sel = 0x58, gate_sel = 0x60;

    // Task A runs (TR 28h); B and C are available 32-bit tasks, 58h a 16-bit one.
    void make_tasks(unsigned cpl = 0) {
        enter_protected(cpl);
        // A limit of 67h (104 bytes) is the smallest a 32-bit TSS may have; a limit of 66h faults
        // on the switch.
        gdt(tss_b_sel, segment_descriptor(tss_b, 0x67, access::tss32, 0));
        gdt(tss_c_sel, segment_descriptor(tss_c, 0x67, access::tss32, 0));
        // A 16-bit TSS needs a limit of at least 2Bh (44 bytes); the current-task case with 2Ah
        // faults.
        gdt(tss_16_sel, segment_descriptor(tss_16, 0x2B, access::tss16, 0));
        auto b = task_at(0x5000);
        b.regs[0] = 0xB0B0B0B0;
        // Only B names the fixture's LDT; C keeps the LDT field task_at gives it, which the ring-3
        // test expects to load as an unusable LDTR.
        b.ldt = ldt_sel;
        write_tss32(tss_b, b);
        auto c = task_at(0x6000);
        c.regs[0] = 0xC0C0C0C0;
        write_tss32(tss_c, c);
        // Every register gets a distinct value, A0A00000h plus its number, so each saved TSS slot
        // shows which register landed there; ESP is then replaced by the fixture's stack.
        for (uint32_t r = 0; r < 8; ++r)
            cpu->regs[r] = 0xA0A00000 + r;
        cpu->regs[4] = stack0;
        cpu->eip = 0x1234;
        // 203h is IF, CF and the always-set bit 1, with NT clear, so a return to A must restore
        // exactly 203h.
        cpu->split_eflags(0x203); // IF, CF
        w16(tss_a, 0x5555);       // A's own back link: a switch away must keep it
    }
    // The offset is 0 because a switch to a TSS takes EIP from the new TSS, not from the far
    // pointer.
    void call_task(uint16_t selector) { far_call(selector, 0); }
};

TEST_P(PmTaskSwitch, CallToAvailableTss) {
    make_tasks();
    call_task(tss_b_sel);
    // The old task's state in its TSS.
    EXPECT_EQ(r32(tss_a + 0x20), 0x1234u);
    EXPECT_EQ(r32(tss_a + 0x24), 0x203u);
    for (uint32_t r = 0; r < 8; ++r)
        EXPECT_EQ(r32(tss_a + 0x28 + 4 * r), r == 4 ? stack0 : 0xA0A00000 + r);
    EXPECT_EQ(r32(tss_a + 0x48), data0);
    EXPECT_EQ(r32(tss_a + 0x4C), code0);
    EXPECT_EQ(r32(tss_a + 0x60), ldt_sel);
    EXPECT_EQ(r16(tss_a), 0x5555) << "the old task's link is its own";
    // The new task.
    EXPECT_EQ(r16(tss_b), tr_a) << "back link";
    EXPECT_EQ(cpu->segs[seg_tr].selector, tss_b_sel);
    EXPECT_EQ(cpu->eip, 0x5000u);
    EXPECT_EQ(cpu->regs[0], 0xB0B0B0B0u);
    EXPECT_EQ(cpu->regs[4], 0x6000u);
    // CALL marks the new task as nested by setting NT, which is what lets its IRET switch back.
    EXPECT_EQ(flags() & eflags_nt, eflags_nt);
    EXPECT_EQ(gdt_access(tr_a), uint32_t(access::tss32_busy));
    EXPECT_EQ(gdt_access(tss_b_sel), uint32_t(access::tss32_busy));
    // Every task switch sets CR0.TS, bit 3.
    EXPECT_EQ(cpu->cr[0] & 8, 8u) << "CR0.TS";
    EXPECT_EQ(cpu->segs[seg_cs].selector, code0);
    EXPECT_EQ(cpu->segs[seg_ss].selector, data0);
    EXPECT_EQ(cpu->segs[seg_ldtr].selector, ldt_sel);
    EXPECT_EQ(cpu->segs[seg_ldtr].base, ldt_base);

    // IRET from the called task returns to A as A was.
    cpu->regs[0] = 0xB1;
    // With NT set, IRET switches to the task named by B's back link instead of popping a frame.
    iret();
    EXPECT_EQ(cpu->segs[seg_tr].selector, tr_a);
    EXPECT_EQ(cpu->eip, 0x1234u);
    EXPECT_EQ(cpu->regs[0], 0xA0A00000u);
    EXPECT_EQ(flags(), 0x203u) << "A's NT as it was";
    EXPECT_EQ(r32(tss_b + 0x24) & eflags_nt, 0u) << "B saved with NT clear";
    EXPECT_EQ(r32(tss_b + 0x28), 0xB1u);
    EXPECT_EQ(gdt_access(tss_b_sel), uint32_t(access::tss32)) << "B available again";
    // A stays busy because it is running again; only B, the task left by IRET, goes back to
    // available.
    EXPECT_EQ(gdt_access(tr_a), uint32_t(access::tss32_busy));
}

TEST_P(PmTaskSwitch, NestedReturnsReachEveryCaller) {
    // A calls B, B calls C; two IRETs come back to B and then to A. A switch
    // must not overwrite the link of the task it leaves, or B would return to
    // itself.
    make_tasks();
    call_task(tss_b_sel);
    call_task(tss_c_sel);
    // The links form a chain C to B to A; each switch writes only the new task's link.
    EXPECT_EQ(r16(tss_c), tss_b_sel);
    EXPECT_EQ(r16(tss_b), tr_a);
    EXPECT_EQ(cpu->regs[0], 0xC0C0C0C0u);
    iret();
    EXPECT_EQ(cpu->segs[seg_tr].selector, tss_b_sel);
    EXPECT_EQ(cpu->regs[0], 0xB0B0B0B0u);
    // B's saved EFLAGS still carries the NT it had while nested in A, so its IRET also switches
    // tasks.
    EXPECT_EQ(flags() & eflags_nt, eflags_nt) << "B is still nested";
    iret();
    EXPECT_EQ(cpu->segs[seg_tr].selector, tr_a);
    EXPECT_EQ(cpu->regs[0], 0xA0A00000u);
    EXPECT_EQ(cpu->eip, 0x1234u);
    EXPECT_EQ(gdt_access(tss_b_sel), uint32_t(access::tss32));
    EXPECT_EQ(gdt_access(tss_c_sel), uint32_t(access::tss32));
}

TEST_P(PmTaskSwitch, JumpHandsTheBusyStateOver) {
    make_tasks();
    w16(tss_b, 0x7777);
    // 4202h is NT, IF and bit 1: the stored NT should come through a JMP unchanged.
    w32(tss_b + 0x24, 0x4202); // NT as stored
    far_jump(tss_b_sel, 0);
    EXPECT_EQ(gdt_access(tr_a), uint32_t(access::tss32)) << "old task available";
    EXPECT_EQ(gdt_access(tss_b_sel), uint32_t(access::tss32_busy));
    // A JMP does not nest, so B's link keeps the value written above.
    EXPECT_EQ(r16(tss_b), 0x7777) << "JMP writes no link";
    EXPECT_EQ(flags() & (eflags_nt | eflags_if), eflags_nt | eflags_if);

    // make_tasks rewrites B's TSS from task_at, so NT clear afterwards shows that JMP adds no NT
    // of its own.
    make_tasks();
    far_jump(tss_b_sel, 0);
    EXPECT_EQ(flags() & eflags_nt, 0u);
}

TEST_P(PmTaskSwitch, TaskGates) {
    make_tasks(3);
    // A DPL-3 task gate is reachable from CPL 3; the gate's selector field names B, whose DPL-0
    // TSS could not be used directly from ring 3.
    gdt(gate_sel, gate_descriptor(tss_b_sel, 0, access::task_gate | access::dpl(3)));
    far_call(gate_sel | 3, 0);
    EXPECT_EQ(cpu->segs[seg_tr].selector, tss_b_sel);
    // CPL comes from B's CS, code0 with RPL 0, not from the caller.
    EXPECT_EQ(cpu->cpl, 0);
    EXPECT_EQ(r16(tss_b), tr_a);

    make_tasks(3);
    gdt(gate_sel, gate_descriptor(tss_b_sel, 0, access::task_gate | access::dpl(3)));
    far_jump(gate_sel | 3, 0);
    EXPECT_EQ(cpu->segs[seg_tr].selector, tss_b_sel);
    // A JMP through a gate frees the old task as a direct JMP does.
    EXPECT_EQ(gdt_access(tr_a), uint32_t(access::tss32));
}

TEST_P(PmTaskSwitch, TaskFromRing3LoadsItsLdtWithoutPrivilegeChecks) {
    // The LDT of the new task is the task's own: neither a null LDT selector
    // nor a DPL-0 LDT descriptor faults when the old task ran at CPL 3.
    make_tasks(3);
    gdt(gate_sel, gate_descriptor(tss_b_sel, 0, access::task_gate | access::dpl(3)));
    far_call(gate_sel | 3, 0);
    EXPECT_EQ(cpu->segs[seg_ldtr].selector, ldt_sel);

    make_tasks(3);
    // Through C the new task loads whatever LDT field task_at left, and the switch from CPL 3 must
    // still complete.
    gdt(gate_sel, gate_descriptor(tss_c_sel, 0, access::task_gate | access::dpl(3)));
    far_call(gate_sel | 3, 0);
    EXPECT_EQ(cpu->segs[seg_ldtr].descriptor_high, 0x8200u) << "unusable LDT";
    EXPECT_EQ(cpu->segs[seg_ldtr].read_low, 0xFFFFFFFFu);
}

TEST_P(PmTaskSwitch, ShortNewTssFaultsAfterTheSave) {
    make_tasks();
    // Limit 66h is one byte short of the minimum, so the new TSS is refused.
    gdt(tss_b_sel, segment_descriptor(tss_b, 0x66, access::tss32, 0));
    const auto e = thrown_by([&] { call_task(tss_b_sel); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->vector, 10);
    EXPECT_EQ(e->error_code, tss_b_sel);
    EXPECT_EQ(r32(tss_a + 0x20), 0x1234u) << "old task saved";
    // The #TS is raised after A is saved and TR is loaded, so the fault belongs to the new task.
    EXPECT_EQ(cpu->segs[seg_tr].selector, tss_b_sel) << "TR switched";
    EXPECT_EQ(gdt_access(tss_b_sel), uint32_t(access::tss32_busy));
}

TEST_P(PmTaskSwitch, FaultsBeforeAnyChange) {
    struct case_t {
        const char* name;
        uint32_t tr_access;
        uint32_t tr_limit;
        int vector;
    };
    const case_t cases[] = {
        {"current TSS not busy", access::tss32, 0x67, 10},
        {"current 32-bit TSS too short", access::tss32_busy, 0x60, 10},
        {"current 16-bit TSS too short", access::tss16_busy, 0x2A, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        make_tasks();
        // Only A's current descriptor is rewritten, making either its busy bit or its limit wrong.
        gdt(tr_a, segment_descriptor(tss_a, c.tr_limit, uint8_t(c.tr_access), 0));
        const auto e = thrown_by([&] { call_task(tss_b_sel); });
        ASSERT_TRUE(e);
        EXPECT_EQ(e->vector, c.vector);
        // The error code names the current TSS, not the target.
        EXPECT_EQ(e->error_code, tr_a);
        EXPECT_EQ(cpu->segs[seg_tr].selector, tr_a);
        // A's EIP slot is still zero, so the fault came before the old state was written.
        EXPECT_EQ(r32(tss_a + 0x20), 0u) << "nothing saved";
        EXPECT_EQ(gdt_access(tss_b_sel), uint32_t(access::tss32));
    }
}

TEST_P(PmTaskSwitch, SegmentFaultsOfTheNewTask) {
    struct case_t {
        const char* name;
        uint16_t cs, ss, ds;
        int vector;
        uint32_t error_code;
    };
    const case_t cases[] = {
        {"CS names data", data0, data0, data0, 10, data0},
        {"SS of another level", code0, data3, data0, 13, data3 & 0xFFFC},
        {"DS not present", code0, data0, 0x68, 11, 0x68},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        make_tasks();
        // Clearing bit 7 of the access byte makes descriptor 68h not present.
        gdt(0x68, flat_descriptor(access::data & 0x7F));
        w32(tss_b + 0x4C, c.cs);
        w32(tss_b + 0x50, c.ss);
        w32(tss_b + 0x54, c.ds);
        const auto e = thrown_by([&] { call_task(tss_b_sel); });
        ASSERT_TRUE(e);
        EXPECT_EQ(e->vector, c.vector);
        EXPECT_EQ(e->error_code, c.error_code);
        // Segment faults come after TR has switched, unlike the current-TSS checks.
        EXPECT_EQ(cpu->segs[seg_tr].selector, tss_b_sel);
    }
}

TEST_P(PmTaskSwitch, SixteenBitTss) {
    make_tasks();
    cpu->segs[seg_fs] = record_of(data3);
    // 40203h adds AC, bit 18, which a 16-bit TSS cannot hold.
    cpu->split_eflags(0x40203); // AC
    // The 16-bit TSS layout: IP at 0Eh, FLAGS at 10h, AX to DI from 12h, ES at 22h, CS at 24h, SS
    // at 26h, DS at 28h and the LDT selector at 2Ah.
    w16(tss_16 + 0x0E, 0x0777);
    w16(tss_16 + 0x10, 0x0002);
    for (uint32_t r = 0; r < 8; ++r)
        w16(tss_16 + 0x12 + 2 * r, uint16_t(0x1600 + r));
    w16(tss_16 + 0x22, data0);
    w16(tss_16 + 0x24, code0);
    w16(tss_16 + 0x26, data0);
    w16(tss_16 + 0x28, data0);
    w16(tss_16 + 0x2A, 0);
    call_task(tss_16_sel);
    EXPECT_EQ(cpu->eip, 0x777u);
    for (uint32_t r = 0; r < 8; ++r)
        EXPECT_EQ(cpu->regs[r], ((r == 4 ? stack0 : 0xA0A00000 + r) & 0xFFFF0000) | (0x1600 + r))
            << "register " << r << ": the upper word stays";
    EXPECT_EQ(cpu->segs[seg_fs].selector, data3) << "FS and GS are not part of a 16-bit TSS";
    EXPECT_EQ(flags() & eflags_ac, eflags_ac) << "EFLAGS bits 16-31 keep their values";
    // Stored FLAGS is 0002h; CALL adds NT, 4000h, giving 4002h.
    EXPECT_EQ(flags() & 0xFFFF, 0x4002u) << "FLAGS from the TSS, NT for the nested task";
    EXPECT_EQ(r16(tss_16), tr_a);

    // Back to A saves the 16-bit task in words.
    cpu->regs[0] = 0x12345678;
    iret();
    // Only the low word of EAX, 5678h, is saved into a 16-bit TSS.
    EXPECT_EQ(r16(tss_16 + 0x12), 0x5678);
    EXPECT_EQ(r16(tss_16 + 0x10) & eflags_nt, 0u);
    EXPECT_EQ(cpu->segs[seg_tr].selector, tr_a);
    EXPECT_EQ(cpu->eip, 0x1234u);
}

TEST_P(PmTaskSwitch, DirectSwitchWithInterruptReason) {
    make_tasks();
    segment_record_t tss;
    // read_descriptor returns the descriptor's linear address, the GDT base plus the selector.
    const uint32_t address = read_descriptor(tss, tss_b_sel, 0x202, false);
    ASSERT_EQ(address, gdt_base + tss_b_sel);
    // The model decides which task-switch entry point serves this fixture.
    if (flat())
        cpu->task_switch_flat(tss, address, 1);
    else
        cpu->task_switch_paged(tss, address, 1);
    // With reason 1 the switch links, nests and keeps the old task busy, as a CALL does.
    EXPECT_EQ(r16(tss_b), tr_a);
    EXPECT_EQ(flags() & eflags_nt, eflags_nt);
    EXPECT_EQ(gdt_access(tr_a), uint32_t(access::tss32_busy));
}

TEST_F(pm_paged_test, TaskSwitchLoadsCr3WhenPagingIsOn) {
    enter_protected(0);
    gdt(0x48, segment_descriptor(tss_b, 0x67, access::tss32, 0));
    // Two directories that both map the first 4 MB onto itself.
    for (uint32_t dir : {0x100000u, 0x102000u}) {
        for (uint32_t i = 0; i < 1024; ++i)
            w32(dir + 4 * i, 0);
        // 7 is present, writable and user; the first directory entry points at one table covering
        // the first 4 MB.
        w32(dir, 0x101000 | 7);
    }
    for (uint32_t i = 0; i < 1024; ++i)
        w32(0x101000 + 4 * i, (i << 12) | 7);
    auto b = task_at(0x5000);
    b.cr3 = 0x102000;
    write_tss32(tss_b, b);
    cpu->write_control_register(3, 0x100000);
    cpu->write_control_register(0, cpu->cr[0] | cr0_pg);
    // Linear 200000h is page 200h, so this read fills tlb[200h].
    r32(0x200000); // fills an entry
    ASSERT_NE(cpu->tlb[0x200], page_entry_unfilled);
    cpu->far_call32_paged(0x48, 0);
    EXPECT_EQ(cpu->cr[3], 0x102000u);
    // Loading the new task's CR3 empties the TLB.
    EXPECT_EQ(cpu->tlb[0x200], page_entry_unfilled) << "TLB flushed";
    EXPECT_EQ(cpu->eip, 0x5000u);
}

TEST_F(pm_paged_test, TaskSwitchLeavesCr3AloneWithPagingOff) {
    enter_protected(0);
    gdt(0x48, segment_descriptor(tss_b, 0x67, access::tss32, 0));
    auto b = task_at(0x5000);
    b.cr3 = 0x102000;
    write_tss32(tss_b, b);
    // CR3 is set directly, so no paging state changes with it.
    cpu->cr[3] = 0x55000;
    cpu->far_jump_paged(0x48, 0);
    // With CR0.PG clear the TSS's CR3 field is ignored.
    EXPECT_EQ(cpu->cr[3], 0x55000u);
}

TEST_F(pm_paged_test, SwitchToAV86Task) {
    enter_protected(0);
    gdt(0x48, segment_descriptor(tss_b, 0x67, access::tss32, 0));
    tss32_t b;
    b.eip = 0x12345;
    // 20202h has VM, bit 17, so the new task runs in virtual-8086 mode at CPL 3.
    b.eflags = 0x20202;
    b.cs = 0x1000;
    b.ss = 0x2000;
    b.ds = 0x3000;
    b.es = 0x4000;
    b.fs = 0x5000;
    b.gs = 0x6000;
    b.regs[4] = 0xFFFE;
    write_tss32(tss_b, b);
    cpu->far_jump_paged(0x48, 0);
    EXPECT_EQ(cpu->cpl, 3);
    // Segment bases are selector times 16: 1000h gives 10000h.
    EXPECT_EQ(cpu->segs[seg_cs].base, 0x10000u);
    EXPECT_EQ(cpu->segs[seg_ss].base, 0x20000u);
    EXPECT_EQ(cpu->segs[seg_gs].base, 0x60000u);
    EXPECT_EQ(cpu->segs[seg_ds].read_high, 0xFFFFu);
    EXPECT_EQ(cpu->stack_mask, 0xFFFFu);
    EXPECT_EQ(cpu->code_mask, 0xFFFFu);
    // Only the low 16 bits of the stored EIP, 12345h, are expected in EIP.
    EXPECT_EQ(cpu->eip, 0x2345u);
    EXPECT_EQ(flags() & eflags_vm, eflags_vm);
}

// Each PmTaskSwitch test runs twice, once for the paged model and once for the flat one.
INSTANTIATE_TEST_SUITE_P(Models, PmTaskSwitch, ::testing::Values(model_t::paged, model_t::flat), model_name);

} // namespace
} // namespace i386_test
