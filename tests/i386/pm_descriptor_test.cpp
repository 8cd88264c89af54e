// Descriptors and segment loading: records from descriptors, the load table's
// checks and faults, accessed and busy bits, LAR, LSL, VERR and VERW.
//
// Known deviations from the processor, kept on purpose (the design's
// simplifications; they hold for every protected-mode test file):
// - no segment-limit checks on ordinary accesses: the records keep ranges for
//   the stack-room and target-offset checks of transfers and delivery only;
// - no U/S and R/W page checks: a page that is present may be read and
//   written at any privilege level;
// - no double fault: a fault while delivering an event is thrown to the
//   caller (the machine) instead of becoming vector 8.
#include "tests/i386/pm_fixture.h"

namespace i386_test {
namespace {

using namespace i386;

// --- Records ---------------------------------------------------------------------------

struct record_case_t {
    const char* name;
    descriptor_t descriptor;
    // The expected base and offset ranges; a pair with low FFFFFFFFh above high 0, as in the
    // read-only, code and TSS rows, is an empty write range that admits no offset.
    uint32_t base, read_low, read_high, write_low, write_high;
};

// descriptor_record_set decodes the two raw descriptor words into base and ranges without any
// table lookup. With flag_granular, limit Fh becomes (Fh << 12) | FFFh = FFFFh. An expand-down
// limit of FFFh allows offsets 1000h up to FFFFh, or FFFFFFFFh with flag_big. In the full-limit
// row, limit + 1 would overflow, and the test expects the low bound FFFFFFFFh there.
TEST(PmDescriptorRecord, RangesFromDescriptors) {
    const record_case_t cases[] = {
        {"expand-up data", segment_descriptor(0x123456, 0xFFFF, access::data, 0), 0x123456, 0, 0xFFFF, 0,
         0xFFFF},
        {"granular data", segment_descriptor(0xFF000000, 0xF, access::data, flag_granular), 0xFF000000, 0,
         0xFFFF, 0, 0xFFFF},
        {"read-only data", segment_descriptor(0, 0x1000, access::data_read_only), 0, 0, 0x1000, 0xFFFFFFFF,
         0},
        {"expand-down, B clear", segment_descriptor(0, 0xFFF, access::data_expand_down, 0), 0, 0x1000, 0xFFFF,
         0x1000, 0xFFFF},
        {"expand-down, B set", segment_descriptor(0, 0xFFF, access::data_expand_down, flag_big), 0, 0x1000,
         0xFFFFFFFF, 0x1000, 0xFFFFFFFF},
        {"expand-down, full limit",
         segment_descriptor(0, 0xFFFFF, access::data_expand_down, flag_big | flag_granular), 0, 0xFFFFFFFF,
         0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
        {"code, readable", segment_descriptor(0x10000, 0x7FFF, access::code), 0x10000, 0, 0x7FFF, 0xFFFFFFFF,
         0},
        {"code, execute-only", segment_descriptor(0, 0x7FFF, access::code_exec_only), 0, 0, 0x7FFF,
         0xFFFFFFFF, 0},
        {"TSS", segment_descriptor(0x3000, 0x67, access::tss32, 0), 0x3000, 0, 0x67, 0xFFFFFFFF, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        segment_record_t r;
        // The selector is stored as given, here 1234h, whatever descriptor the words came from.
        descriptor_record_set(r, 0x1234, c.descriptor.low, c.descriptor.high);
        EXPECT_EQ(r.selector, 0x1234);
        EXPECT_EQ(r.descriptor_low, c.descriptor.low);
        EXPECT_EQ(r.descriptor_high, c.descriptor.high);
        EXPECT_EQ(r.base, c.base);
        EXPECT_EQ(r.read_low, c.read_low);
        EXPECT_EQ(r.read_high, c.read_high);
        EXPECT_EQ(r.write_low, c.write_low);
        EXPECT_EQ(r.write_high, c.write_high);
    }
}

// --- Segment loads ---------------------------------------------------------------------

TEST_F(pm_paged_test, RealModeLoadTakesSelectorAndBaseOnly) {
    // A real-mode load sets only the selector and a base of selector times 16 (1234h gives
    // 12340h); the ranges and descriptor words must stay as they were.
    const segment_record_t before = cpu->segs[seg_ds];
    cpu->load_segment_paged(seg_ds, 0x1234);
    EXPECT_EQ(cpu->segs[seg_ds].selector, 0x1234);
    EXPECT_EQ(cpu->segs[seg_ds].base, 0x12340u);
    EXPECT_EQ(cpu->segs[seg_ds].read_high, before.read_high);
    EXPECT_EQ(cpu->segs[seg_ds].descriptor_high, before.descriptor_high);
}

// A V86 load follows the same rule: 4321h gives base 43210h.
TEST_F(pm_paged_test, V86LoadIsTheRealModeOne) {
    enter_protected(0);
    enter_v86(0x1000, 0x2000, 0x100);
    cpu->load_segment_paged(seg_es, 0x4321);
    EXPECT_EQ(cpu->segs[seg_es].base, 0x43210u);
}

struct load_case_t {
    const char* name;
    unsigned cpl;
    uint32_t index;
    uint16_t selector;
    // When empty, the slot keeps whatever enter_protected left there, which the null, GDT-limit,
    // LDT and CS rows rely on.
    std::optional<descriptor_t> descriptor; // placed at the selector's slot
    int vector;                             // -1: loads
    // The selector with its RPL bits cleared (0062h and 0063h both give 60h), or 0 for the
    // null-selector faults.
    uint32_t error_code;
};

class PmSegmentLoad : public pm_test {};

// SS faults with 12 when not present while the other registers use 11. Each refused load must
// leave the register untouched.
TEST_P(PmSegmentLoad, FaultTable) {
    // Flat writable data at DPL 3, used to show that SS needs DPL and RPL both equal to CPL.
    const descriptor_t data3_d = flat_descriptor(access::data | access::dpl(3));
    const load_case_t cases[] = {
        {"null DS at CPL 3, RPL 3", 3, seg_ds, 0x0003, {}, -1, 0},
        {"null SS", 0, seg_ss, 0x0000, {}, 13, 0},
        {"null TR", 0, seg_tr, 0x0000, {}, 13, 0},
        {"null LDTR at CPL 0", 0, seg_ldtr, 0x0000, {}, -1, 0},
        {"null LDTR at CPL 3", 3, seg_ldtr, 0x0000, {}, 13, 0},
        {"SS, DPL differs from CPL", 0, seg_ss, 0x0060, data3_d, 13, 0x60},
        {"SS, RPL differs from CPL", 3, seg_ss, 0x0062, data3_d, 13, 0x60},
        {"SS, read-only data", 0, seg_ss, 0x0060, flat_descriptor(access::data_read_only), 13, 0x60},
        {"SS, not present", 0, seg_ss, 0x0060, flat_descriptor(access::data & 0x7F), 12, 0x60},
        {"SS, writable data", 0, seg_ss, 0x0060, flat_descriptor(access::data), -1, 0},
        {"DS, execute-only code", 0, seg_ds, 0x0060, flat_descriptor(access::code_exec_only), 13, 0x60},
        {"DS, conforming readable code DPL 0 at CPL 3", 3, seg_ds, 0x0063,
         flat_descriptor(access::code_conforming), -1, 0},
        {"DS, data DPL 0 at CPL 3", 3, seg_ds, 0x0063, flat_descriptor(access::data), 13, 0x60},
        {"DS, data DPL 2 with RPL 3", 0, seg_ds, 0x0063, flat_descriptor(access::data | access::dpl(2)), 13,
         0x60},
        {"DS, not present", 0, seg_ds, 0x0060, flat_descriptor(access::data & 0x7F), 11, 0x60},
        {"DS, beyond the GDT limit", 0, seg_ds, 0x0800, {}, 13, 0x800},
        {"DS, system descriptor", 0, seg_ds, 0x0060, segment_descriptor(0x3000, 0x67, access::tss32, 0), 13,
         0x60},
        {"FS, LDT entry", 0, seg_fs, 0x000C, {}, -1, 0},
        {"CS is never loaded this way", 0, seg_cs, 0x0008, {}, 13, 0x08},
        {"LDTR, data descriptor", 0, seg_ldtr, 0x0060, flat_descriptor(access::data), 13, 0x60},
        {"TR, busy TSS", 0, seg_tr, 0x0060, segment_descriptor(tss_b, 0x67, access::tss32_busy, 0), 13, 0x60},
        {"TR, available 16-bit TSS", 0, seg_tr, 0x0060, segment_descriptor(tss_b, 0x2B, access::tss16, 0), -1,
         0},
        {"ES, type value 0", 0, seg_es, 0x0060, segment_descriptor(0, 0xFFFF, 0x80), 13, 0x60},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Re-entering protected mode for each case sets its CPL and drops the loads of earlier
        // cases.
        enter_protected(c.cpl);
        // LDT offset 08h is what selector 000Ch (TI set, RPL 0) names in the FS row.
        ldt(0x08, flat_descriptor(access::data));
        // The selector doubles as the GDT offset, so its RPL bits must be 0 for the entry to land
        // on a descriptor boundary.
        if (c.descriptor) gdt(c.selector, *c.descriptor);
        const segment_record_t before = cpu->segs[c.index];
        // thrown_by returns the fault that load_segment threw, or nothing when the load completed.
        const auto e = thrown_by([&] { load_segment(c.index, c.selector); });
        if (c.vector < 0) {
            ASSERT_FALSE(e) << "vector " << int(e->vector);
            // A null selector installs a template, whose selector is 0.
            EXPECT_EQ(cpu->segs[c.index].selector, c.selector < 4 ? 0 : c.selector);
        } else {
            ASSERT_TRUE(e);
            EXPECT_EQ(e->vector, c.vector);
            EXPECT_EQ(e->error_code, c.error_code);
            EXPECT_EQ(cpu->segs[c.index].selector, before.selector) << "nothing changes on a fault";
        }
    }
}

// A null selector gives a record whose read_low lies above read_high, so the ranges hold no
// offset, with its own descriptor_high for each kind of register.
TEST_P(PmSegmentLoad, NullSelectorsInstallTemplates) {
    enter_protected(3);
    load_segment(seg_ds, 3);
    EXPECT_EQ(cpu->segs[seg_ds].descriptor_high, 0x9D00u);
    EXPECT_EQ(cpu->segs[seg_ds].read_low, 0xFFFFFFFFu);
    EXPECT_EQ(cpu->segs[seg_ds].read_high, 0u);
    EXPECT_EQ(cpu->segs[seg_ds].write_high, 0u);
    enter_protected(0);
    load_segment(seg_ldtr, 0);
    EXPECT_EQ(cpu->segs[seg_ldtr].descriptor_high, 0x8200u);
    EXPECT_EQ(cpu->segs[seg_ldtr].read_low, 0xFFFFFFFFu);
    EXPECT_EQ(cpu->segs[seg_ldtr].selector, 0);
}

// The accessed bit is bit 0 of the access byte, which appears as bit 8 of descriptor_high. It must
// reach both the GDT entry and the record.
TEST_P(PmSegmentLoad, AccessedAndBusyBitsAreWrittenBack) {
    enter_protected(0);
    gdt(0x60, flat_descriptor(access::data));
    load_segment(seg_es, 0x60);
    EXPECT_EQ(gdt_access(0x60), access::data | 1u);
    EXPECT_EQ(cpu->segs[seg_es].descriptor_high & 0x100, 0x100u);
    // Already accessed: nothing to write (a changed table entry stays as it is).
    gdt(0x60, flat_descriptor(access::data | 1));
    load_segment(seg_es, 0x60);
    EXPECT_EQ(gdt_access(0x60), access::data | 1u);

    // Loading TR turns an available TSS into a busy one, again in both the table entry and the
    // record, and takes the TSS base.
    gdt(0x68, segment_descriptor(tss_b, 0x67, access::tss32, 0));
    load_segment(seg_tr, 0x68);
    EXPECT_EQ(gdt_access(0x68), uint32_t(access::tss32_busy));
    EXPECT_EQ((cpu->segs[seg_tr].descriptor_high >> 8) & 0xFF, uint32_t(access::tss32_busy));
    EXPECT_EQ(cpu->segs[seg_tr].base, tss_b);
}

// A stack descriptor without flag_big gives a stack mask of FFFFh. data0, the flat descriptor,
// gives FFFFFFFFh, so pushes wrap or not accordingly.
TEST_P(PmSegmentLoad, StackLoadSetsTheStackMask) {
    enter_protected(0);
    gdt(0x60, segment_descriptor(0x20000, 0xFFFF, access::data, 0));
    load_segment(seg_ss, 0x60);
    EXPECT_EQ(cpu->stack_mask, 0xFFFFu);
    EXPECT_EQ(cpu->segs[seg_ss].base, 0x20000u);
    load_segment(seg_ss, data0);
    EXPECT_EQ(cpu->stack_mask, 0xFFFFFFFFu);
}

// The exported load functions catch the fault, return -1 and leave its vector and error code
// pending rather than throwing. flat() picks the entry point of the model under test.
TEST_P(PmSegmentLoad, GuardedLoadMakesTheFaultPending) {
    enter_protected(0);
    const int32_t result =
        flat() ? i386_load_segment_flat(cpu.get(), seg_ss, 0) : i386_load_segment_paged(cpu.get(), seg_ss, 0);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(cpu->pending_vector, 13u);
    EXPECT_EQ(cpu->pending_error_code, 0u);
    // Cleared so that the final check sees only what the successful load left.
    cpu->pending_vector = 0;
    EXPECT_EQ(flat() ? i386_load_segment_flat(cpu.get(), seg_ds, data0)
                     : i386_load_segment_paged(cpu.get(), seg_ds, data0),
              0);
    EXPECT_EQ(cpu->pending_vector, 0u);
}

// --- Descriptor reads and the test instructions -------------------------------------------

TEST_P(PmSegmentLoad, ReadDescriptorRules) {
    // read_descriptor returns the linear address of the entry on success and 0 when it refuses.
    // The fourth argument true adds the DPL check, which fails for DPL 0 at CPL 3.
    enter_protected(3);
    segment_record_t r;
    gdt(0x60, flat_descriptor(access::data));
    EXPECT_EQ(read_descriptor(r, 0x63, 0xFFFFFFFF, false), gdt_base + 0x60);
    EXPECT_EQ(r.selector, 0x63);
    EXPECT_EQ(read_descriptor(r, 0x63, 0xFFFFFFFF, true), 0u) << "DPL 0 at CPL 3";
    EXPECT_EQ(read_descriptor(r, 0x63, 0xFF000000, false), 0u);
    EXPECT_EQ(r.descriptor_high, gdt_high(0x60)) << "the record is filled even when refused";
    EXPECT_EQ(read_descriptor(r, 0x03, 0xFFFFFFFF, false), 0u) << "null selector";
    // An LDT at linear 0 cannot be told from a failed lookup.
    enter_protected(0);
    // An LDT at base 0 puts the entry for selector 04h (index 0, TI set) at linear 0. A result of
    // 0 is therefore a refusal, even for a valid DPL 3 descriptor, and VERR of 07h fails too.
    gdt(0x68, segment_descriptor(0, 0xFF, access::ldt, 0));
    load_segment(seg_ldtr, 0x68);
    w32(0, flat_descriptor(access::data | access::dpl(3)).low);
    w32(4, flat_descriptor(access::data | access::dpl(3)).high);
    EXPECT_EQ(read_descriptor(r, 0x04, 0xFFFFFFFF, false), 0u);
    EXPECT_EQ(verify(0x07, 0), 0u);
}

struct test_instruction_case_t {
    const char* name;
    unsigned cpl;
    uint16_t selector;
    std::optional<descriptor_t> descriptor;
    uint32_t lar; // FFFFFFFFh: refused
    // lsl_found combined with the limit in bytes; for example granular limit 2 gives 2FFFh.
    uint64_t lsl; // 0: refused
    // 1 when VERR or VERW accepts the selector, 0 otherwise.
    uint32_t verr, verw;
};

// LAR accepts call gates, TSS, LDT and task gates but refuses interrupt gates; LSL also refuses
// every gate. Conforming code is readable from CPL 3 despite DPL 0, while DPL 0 data is refused by
// all four.
TEST_P(PmSegmentLoad, LarLslVerrVerw) {
    const uint64_t found = i386_t::lsl_found;
    const test_instruction_case_t cases[] = {
        {"32-bit call gate DPL 3", 3, 0x63,
         gate_descriptor(code0, 0x12345678, access::call_gate32 | access::dpl(3), 2), 0x0034EC00, 0, 0, 0},
        {"interrupt gate", 0, 0x60, gate_descriptor(code0, 0x1000, access::interrupt_gate32), 0xFFFFFFFF, 0,
         0, 0},
        {"byte-granular data, limit 0", 0, 0x60, segment_descriptor(0x5000, 0, access::data, 0), 0x00009200,
         found | 0, 1, 1},
        {"granular data", 0, 0x60, segment_descriptor(0, 0x2, access::data, flag_granular | flag_big),
         0x00C09200, found | 0x2FFF, 1, 1},
        {"read-only data", 0, 0x60, flat_descriptor(access::data_read_only), 0x00CF9000, found | 0xFFFFFFFF,
         1, 0},
        {"execute-only code", 0, 0x60, segment_descriptor(0, 0xFFFF, access::code_exec_only), 0x00409800,
         found | 0xFFFF, 0, 0},
        {"data DPL 0 at CPL 3", 3, 0x63, flat_descriptor(access::data), 0xFFFFFFFF, 0, 0, 0},
        {"data DPL 3, RPL 3 at CPL 0", 0, 0x63, flat_descriptor(access::data | access::dpl(3)), 0x00CFF200,
         found | 0xFFFFFFFF, 1, 1},
        {"conforming code DPL 0 at CPL 3", 3, 0x63, flat_descriptor(access::code_conforming), 0x00CF9E00,
         found | 0xFFFFFFFF, 1, 0},
        {"available 32-bit TSS", 0, 0x60, segment_descriptor(tss_b, 0x67, access::tss32, 0), 0x00008900,
         found | 0x67, 0, 0},
        {"LDT", 0, 0x60, segment_descriptor(ldt_base, 0xFF, access::ldt, 0), 0x00008200, found | 0xFF, 0, 0},
        {"task gate", 0, 0x60, gate_descriptor(tr_a, 0, access::task_gate), 0x00008500, 0, 0, 0},
        {"beyond the GDT limit", 0, 0x800, {}, 0xFFFFFFFF, 0, 0, 0},
        {"null selector", 0, 0x0000, {}, 0xFFFFFFFF, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        enter_protected(c.cpl);
        if (c.descriptor) gdt(c.selector, *c.descriptor);
        EXPECT_EQ(lar(c.selector), c.lar);
        EXPECT_EQ(lsl(c.selector), c.lsl);
        EXPECT_EQ(verify(c.selector, 0), c.verr);
        EXPECT_EQ(verify(c.selector, 1), c.verw);
        // A refusal only shows in the result and must never leave a fault pending.
        EXPECT_EQ(cpu->pending_vector, 0u);
    }
}

// Outside protected mode, or in V86, every test instruction refuses even a selector that protected
// mode accepts.
TEST_F(pm_paged_test, TestInstructionsRefuseEverythingInRealAndV86Mode) {
    EXPECT_EQ(cpu->lar_paged(0x08), 0xFFFFFFFFu);
    EXPECT_EQ(cpu->lsl_paged(0x08), 0u);
    enter_protected(0);
    EXPECT_NE(cpu->lar_paged(0x08), 0xFFFFFFFFu);
    enter_v86(0x1000, 0x2000, 0x100);
    EXPECT_EQ(cpu->lar_paged(0x08), 0xFFFFFFFFu);
    EXPECT_EQ(cpu->verify_segment_paged(0x10, 0), 0u);
}

TEST_F(pm_paged_test, DescriptorReadPageFaultIsRecorded) {
    // The GDT on a page that is not present: the descriptor read faults, and
    // the load ends with that #PF (nothing is left pending besides).
    enter_protected(0);
    // A directory at 100000h with one table at 101000h maps the first 4 MB onto itself with flags
    // 7. Only the page holding the GDT is then cleared.
    const uint32_t directory = 0x100000;
    for (uint32_t i = 0; i < 1024; ++i)
        w32(directory + 4 * i, 0);
    const uint32_t table = 0x101000;
    w32(directory, table | 7);
    for (uint32_t i = 0; i < 1024; ++i)
        w32(table + 4 * i, (i << 12) | 7);
    w32(table + 4 * (gdt_base >> 12), 0); // the GDT page is absent
    cpu->write_control_register(3, directory);
    cpu->write_control_register(0, cpu->cr[0] | cr0_pg);
    // The page fault escapes the paged load as a thrown fault, with nothing left pending, and CR2
    // lands in the GDT's page.
    const auto e = thrown_by([&] { cpu->load_segment_paged(seg_ds, data0); });
    ASSERT_TRUE(e);
    EXPECT_EQ(e->vector, 14);
    EXPECT_EQ(cpu->pending_vector, 0u);
    EXPECT_EQ(cpu->cr[2] & ~0xFFFu, gdt_base);
}

// Each TEST_P runs twice, once per memory model, and flat() tells the body which entry points to
// call.
INSTANTIATE_TEST_SUITE_P(Models, PmSegmentLoad, ::testing::Values(model_t::paged, model_t::flat), model_name);

} // namespace
} // namespace i386_test
