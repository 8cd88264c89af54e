// The processor-management instructions run through the interpreter: group 6
// and 7, LAR, LSL, ARPL, BOUND, CLTS, MOV CRn/DRn, RDTSC, CPUID, INVLPG, INVD,
// WBINVD and the unsupported words. Descriptor cases run on the protected-mode
// tables of pm_fixture.h in both memory models; width rules run in every
// handler set; paging side effects on a paged CPU with its own page tables.
// Expected values are written out from the architecture's rules.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "i386/interp/interp.h"
#include "tests/i386/control_fixture.h"
#include "tests/i386/interp_fixture.h"
#include "tests/i386/pm_fixture.h"

namespace i386_test {
namespace {

using namespace i386;
using control::bytes_t;
using control::rig_t;

constexpr uint8_t zf = 0x40;

// --- Protected mode on the descriptor fixtures -----------------------------------------

class system_pm : public pm_test {
protected:
    static constexpr uint32_t code_at = 0x5000;
    static constexpr uint32_t data_at = 0x6000;

    // Runs `bytes` at code_at; result of the run.
    uint32_t run(const bytes_t& bytes, int32_t budget = 1) {
        cpu->write_linear(code_at, bytes.data(), uint32_t(bytes.size()));
        cpu->eip = code_at;
        cpu->pending_vector = cpu->pending_error_code = 0;
        return i386_execute(cpu.get(), budget);
    }
    // The run ended in #GP (or another fault) with EIP on the instruction.
    void expect_fault(const bytes_t& bytes, uint32_t vector) {
        EXPECT_EQ(run(bytes), 1u);
        EXPECT_EQ(cpu->pending_vector, vector);
        EXPECT_EQ(cpu->eip, code_at);
    }
    bool zf_set() const { return cpu->flags_lahf & zf; }
};

TEST_P(system_pm, StoreLdtrAndTrSelectors) {
    enter_protected();
    cpu->regs[0] = 0xFFFFFFFF;
    EXPECT_EQ(run({0x0F, 0x00, 0xC0}), 0u); // SLDT EAX
    EXPECT_EQ(cpu->regs[0], uint32_t(ldt_sel));
    cpu->regs[0] = 0xFFFF1234;
    EXPECT_EQ(run({0x66, 0x0F, 0x00, 0xC8}), 0u); // STR AX
    EXPECT_EQ(cpu->regs[0], 0xFFFF0000u | tr_a);
    cpu->regs[3] = data_at;
    w32(data_at, 0xAAAAAAAA);
    EXPECT_EQ(run({0x0F, 0x00, 0x0B}), 0u); // STR [EBX]: a word in every set
    EXPECT_EQ(r32(data_at), 0xAAAA0000u | tr_a);
}

TEST_P(system_pm, LoadLdtrAndTr) {
    enter_protected();
    cpu->segs[seg_ldtr] = segment_unusable;
    cpu->regs[0] = ldt_sel;
    EXPECT_EQ(run({0x0F, 0x00, 0xD0}), 0u); // LLDT AX
    EXPECT_EQ(cpu->segs[seg_ldtr].selector, ldt_sel);
    EXPECT_EQ(cpu->segs[seg_ldtr].base, ldt_base);
    cpu->regs[0] = 0;
    EXPECT_EQ(run({0x0F, 0x00, 0xD0}), 0u); // a null LDT selector is allowed
    EXPECT_EQ(cpu->segs[seg_ldtr].selector, 0);

    constexpr uint16_t tss_b_sel = 0x48;
    gdt(tss_b_sel, segment_descriptor(tss_b, 0x67, access::tss32, 0));
    cpu->regs[3] = data_at;
    w16(data_at, tss_b_sel);
    EXPECT_EQ(run({0x0F, 0x00, 0x1B}), 0u); // LTR [EBX]
    EXPECT_EQ(cpu->segs[seg_tr].selector, tss_b_sel);
    EXPECT_EQ(gdt_access(tss_b_sel), access::tss32_busy);

    // A busy TSS and the null selector are refused; TR stays.
    cpu->regs[0] = tr_a;
    expect_fault({0x0F, 0x00, 0xD8}, 13);
    cpu->regs[0] = 0;
    expect_fault({0x0F, 0x00, 0xD8}, 13);
    EXPECT_EQ(cpu->segs[seg_tr].selector, tss_b_sel);
}

TEST_P(system_pm, VerifyReadAndWrite) {
    constexpr uint16_t exec_only = 0x48;
    struct case_t {
        uint16_t selector;
        unsigned cpl;
        bool readable, writable;
    };
    const case_t cases[] = {
        {data0, 0, true, true},   {code0, 0, true, false},    {exec_only, 0, false, false},
        {0, 0, false, false},     {0x800, 0, false, false},   {data3, 0, true, true},
        {data0, 3, false, false}, {data3 | 3, 3, true, true}, {code3 | 3, 3, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "selector " << c.selector << " cpl " << c.cpl);
        enter_protected(c.cpl);
        gdt(exec_only, flat_descriptor(access::code_exec_only));
        cpu->regs[0] = c.selector;
        cpu->flags_lahf = c.readable ? 0x02 : 0x42;
        EXPECT_EQ(run({0x0F, 0x00, 0xE0}), 0u); // VERR AX
        EXPECT_EQ(zf_set(), c.readable);
        cpu->flags_lahf = c.writable ? 0x83 : 0xC3;
        EXPECT_EQ(run({0x0F, 0x00, 0xE8}), 0u); // VERW AX
        EXPECT_EQ(zf_set(), c.writable);
        EXPECT_EQ(cpu->flags_lahf & ~zf, 0x83); // only ZF changes
    }
}

TEST_P(system_pm, LoadAccessRightsAndSegmentLimit) {
    enter_protected();
    constexpr uint16_t tiny = 0x48;
    gdt(tiny, segment_descriptor(0x7000, 0, access::data, 0));
    cpu->regs[3] = data0;
    cpu->regs[0] = 0;
    EXPECT_EQ(run({0x0F, 0x02, 0xC3}), 0u); // LAR EAX, BX
    EXPECT_TRUE(zf_set());
    EXPECT_EQ(cpu->regs[0], gdt_high(data0) & 0x00FFFF00);
    cpu->regs[0] = 0x12345678;
    EXPECT_EQ(run({0x0F, 0x03, 0xC3}), 0u); // LSL EAX, BX: 4 GB, page-granular
    EXPECT_EQ(cpu->regs[0], 0xFFFFFFFFu);
    cpu->regs[3] = tiny;
    cpu->regs[0] = 0x12345678;
    EXPECT_EQ(run({0x0F, 0x03, 0xC3}), 0u); // limit 0 is a valid limit
    EXPECT_TRUE(zf_set());
    EXPECT_EQ(cpu->regs[0], 0u);
    cpu->regs[0] = 0xABCD1234;
    EXPECT_EQ(run({0x66, 0x0F, 0x02, 0xC3}), 0u); // LAR AX, BX: the low word only
    EXPECT_EQ(cpu->regs[0], 0xABCD0000u | (gdt_high(tiny) & 0xFF00));
    // A selector past the GDT limit: ZF clear, the register kept.
    cpu->regs[3] = 0x0808;
    cpu->regs[0] = 0x5555;
    for (uint8_t second : {0x02, 0x03}) {
        EXPECT_EQ(run({0x0F, second, 0xC3}), 0u);
        EXPECT_FALSE(zf_set());
        EXPECT_EQ(cpu->regs[0], 0x5555u);
    }
}

TEST_P(system_pm, DescriptorTableRegisters) {
    enter_protected();
    cpu->regs[3] = data_at;
    EXPECT_EQ(run({0x0F, 0x01, 0x03}), 0u); // SGDT [EBX]
    EXPECT_EQ(r16(data_at), 0x7FF);
    EXPECT_EQ(r32(data_at + 2), gdt_base);
    EXPECT_EQ(run({0x0F, 0x01, 0x4B, 0x08}), 0u); // SIDT [EBX+8]
    EXPECT_EQ(r16(data_at + 8), 0x7FF);
    EXPECT_EQ(r32(data_at + 10), idt_base);

    w16(data_at + 0x20, 0xFFFF);
    w32(data_at + 0x22, 0x12345678);
    EXPECT_EQ(run({0x0F, 0x01, 0x5B, 0x20}), 0u); // LIDT [EBX+20h], 32-bit
    EXPECT_EQ(cpu->idtr_limit, 0xFFFF);
    EXPECT_EQ(cpu->idtr_base, 0x12345678u);
    EXPECT_EQ(run({0x66, 0x0F, 0x01, 0x5B, 0x20}), 0u); // 16-bit: a 24-bit base
    EXPECT_EQ(cpu->idtr_base, 0x00345678u);
    EXPECT_EQ(run({0x66, 0x0F, 0x01, 0x0B}), 0u); // SIDT stores all 32 bits anyway
    EXPECT_EQ(r32(data_at + 2), 0x00345678u);
    w32(data_at + 0x30, 0x10000000 | 0x3FF);
    w16(data_at + 0x34, 0x0002);
    EXPECT_EQ(run({0x0F, 0x01, 0x53, 0x30}), 0u); // LGDT [EBX+30h]
    EXPECT_EQ(cpu->gdtr_limit, 0x3FF);
    EXPECT_EQ(cpu->gdtr_base, 0x00021000u);
}

TEST_P(system_pm, MachineStatusWordAndControlRegisters) {
    enter_protected();
    cpu->cr[0] |= 0x0E; // MP, EM, TS
    cpu->regs[0] = 0xAAAA0000;
    EXPECT_EQ(run({0x0F, 0x01, 0xE0}), 0u); // SMSW EAX: the low word only
    EXPECT_EQ(cpu->regs[0], 0xAAAA0000u | (cpu->cr[0] & 0xFFFF));
    cpu->regs[0] = 0;
    EXPECT_EQ(run({0x0F, 0x01, 0xF0}), 0u); // LMSW AX: PE stays set
    EXPECT_EQ(cpu->cr[0] & 0xF, 1u);
    cpu->regs[0] = 0x0008;
    EXPECT_EQ(run({0x0F, 0x01, 0xF0}), 0u);
    EXPECT_EQ(cpu->cr[0] & 0xF, 9u);
    EXPECT_EQ(run({0x0F, 0x06}), 0u); // CLTS
    EXPECT_EQ(cpu->cr[0] & 0xF, 1u);

    cpu->cr[2] = 0xCAFE0000;
    cpu->cr[4] = 0x10;
    for (auto [modrm, expected] : {std::pair{0xC0, cpu->cr[0]}, {0xD0, 0xCAFE0000u}, {0xE0, 0x10u}}) {
        cpu->regs[0] = 0;
        EXPECT_EQ(run({0x0F, 0x20, uint8_t(modrm)}), 0u);
        EXPECT_EQ(cpu->regs[0], expected);
    }
    cpu->regs[1] = 0x1234;
    EXPECT_EQ(run({0x0F, 0x22, 0xD1}), 0u); // MOV CR2, ECX
    EXPECT_EQ(cpu->cr[2], 0x1234u);
    expect_fault({0x0F, 0x20, 0xC8}, 13); // MOV EAX, CR1
    expect_fault({0x0F, 0x22, 0xE8}, 13); // MOV CR5, EAX
    expect_fault({0x0F, 0x22, 0xF8}, 13); // MOV CR7, EAX

    cpu->dr[5] = 0x55;
    cpu->dr[7] = 0x77;
    EXPECT_EQ(run({0x0F, 0x21, 0xE8}), 0u); // MOV EAX, DR5 (not DR7)
    EXPECT_EQ(cpu->regs[0], 0x55u);
    cpu->regs[1] = 0xD3D3;
    EXPECT_EQ(run({0x0F, 0x23, 0xD9}), 0u); // MOV DR3, ECX
    EXPECT_EQ(cpu->dr[3], 0xD3D3u);
}

// At CPL 3 every instruction with a privilege rule raises #GP(0) and changes
// nothing; the others run.
TEST_P(system_pm, PrivilegeRulesAtCpl3) {
    struct case_t {
        bytes_t bytes;
        bool faults;
    };
    const case_t cases[] = {
        {{0x0F, 0x01, 0x03}, false}, // SGDT [EBX]
        {{0x0F, 0x01, 0x0B}, false}, // SIDT [EBX]
        {{0x0F, 0x01, 0xE0}, false}, // SMSW EAX
        {{0x0F, 0x00, 0xC0}, false}, // SLDT EAX
        {{0x0F, 0x01, 0x13}, true},  // LGDT [EBX]
        {{0x0F, 0x01, 0x1B}, true},  // LIDT [EBX]
        {{0x0F, 0x00, 0xD1}, true},  // LLDT CX
        {{0x0F, 0x00, 0xD9}, true},  // LTR CX
        {{0x0F, 0x01, 0xF1}, true},  // LMSW CX
        {{0x0F, 0x01, 0x3B}, true},  // INVLPG [EBX]
        {{0x0F, 0x06}, true},        // CLTS
        {{0x0F, 0x08}, true},        // INVD
        {{0x0F, 0x09}, true},        // WBINVD
        {{0x0F, 0x20, 0xC0}, true},  // MOV EAX, CR0
        {{0x0F, 0x22, 0xD9}, true},  // MOV CR3, ECX
        {{0x0F, 0x21, 0xF8}, true},  // MOV EAX, DR7
        {{0x0F, 0x23, 0xC1}, true},  // MOV DR0, ECX
        {{0x0F, 0x31}, false},       // RDTSC
        {{0x0F, 0xA2}, false},       // CPUID
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "bytes " << unsigned(c.bytes[1]) << " " << unsigned(c.bytes.back()));
        enter_protected(3);
        cpu->regs[0] = 0; // CPUID leaf 0 keeps EAX meaningful either way
        cpu->regs[1] = 0;
        cpu->regs[3] = data_at;
        const uint32_t cr0 = cpu->cr[0] | 8, gdtr = cpu->gdtr_base;
        cpu->cr[0] = cr0;
        if (c.faults) {
            expect_fault(c.bytes, 13);
            EXPECT_EQ(cpu->cr[0], cr0);
            EXPECT_EQ(cpu->gdtr_base, gdtr);
            EXPECT_EQ(cpu->segs[seg_tr].selector, tr_a);
        } else {
            EXPECT_EQ(run(c.bytes), 0u);
        }
    }
}

TEST_P(system_pm, InvalidForms) {
    enter_protected();
    for (const bytes_t& bytes :
         {bytes_t{0x0F, 0x00, 0xF0}, bytes_t{0x0F, 0x00, 0x38}, bytes_t{0x0F, 0x01, 0xE8},
          bytes_t{0x0F, 0x01, 0xC0}, bytes_t{0x0F, 0x01, 0xD8}, bytes_t{0x0F, 0x01, 0xF8},
          bytes_t{0x0F, 0xC7, 0xC8}, bytes_t{0x0F, 0xC7, 0x03}, bytes_t{0x62, 0xC3}}) {
        SCOPED_TRACE(testing::Message()
                     << unsigned(bytes[0]) << " " << unsigned(bytes[1]) << " " << unsigned(bytes.back()));
        expect_fault(bytes, 6);
    }
}

INSTANTIATE_TEST_SUITE_P(Models, system_pm, ::testing::Values(model_t::paged, model_t::flat), model_name);

// --- Real and virtual-8086 mode -----------------------------------------------------------

class system_real : public interp_test {};

TEST_F(system_real, ModeRulesInRealMode) {
    const struct {
        bytes_t bytes;
        bool faults;
    } cases[] = {
        {{0x0F, 0x00, 0xC0}, true},  // SLDT AX
        {{0x0F, 0x00, 0x0F}, true},  // STR [BX]
        {{0x0F, 0x00, 0xD0}, true},  // LLDT AX
        {{0x0F, 0x00, 0xD8}, true},  // LTR AX
        {{0x0F, 0x06}, false},       // CLTS
        {{0x0F, 0x20, 0xC0}, false}, // MOV EAX, CR0
        {{0x0F, 0x01, 0x17}, false}, // LGDT [BX]
        {{0x0F, 0x01, 0xF0}, false}, // LMSW AX
    };
    for (const auto& c : cases) {
        cpu->eip = 0;
        cpu->regs[0] = 0;
        cpu->pending_vector = 0;
        cpu->write_linear(code_linear(), c.bytes.data(), uint32_t(c.bytes.size()));
        EXPECT_EQ(run(1), c.faults ? 1u : 0u);
        EXPECT_EQ(cpu->pending_vector, c.faults ? 13u : 0u);
        EXPECT_EQ(cpu->eip, c.faults ? 0u : uint32_t(c.bytes.size()));
    }
    EXPECT_EQ(cpu->cr[0] & cr0_pe, 0u); // LMSW of 0 left real mode as it was
}

TEST_F(system_real, DescriptorTestsFailInRealMode) {
    cpu->regs[3] = 0x10;
    cpu->regs[0] = 0x7777;
    cpu->flags_lahf = 0x42;
    code({0x0F, 0x02, 0xC3, 0x0F, 0x03, 0xC3, 0x0F, 0x00, 0xE3});
    EXPECT_EQ(run(1), 0u);
    EXPECT_FALSE(cpu->flags_lahf & zf);
    cpu->flags_lahf = 0x42;
    EXPECT_EQ(run(2), 0u);
    EXPECT_FALSE(cpu->flags_lahf & zf);
    EXPECT_EQ(cpu->regs[0], 0x7777u);
}

TEST_F(system_real, LeavingProtectedModeSwitchesTheTableAtOnce) {
    enter_protected_mode32();
    cpu->eip = 0x8000;
    cpu->regs[0] = cpu->cr[0] & ~cr0_pe;
    // MOV CR0, EAX; then B8 34 12 is MOV AX, 1234h in 16-bit code (in 32-bit
    // code it would take four immediate bytes).
    poke(0x8000, {0x0F, 0x22, 0xC0, 0xB8, 0x34, 0x12, 0x90, 0x90});
    EXPECT_EQ(run(2), 0u);
    EXPECT_EQ(cpu->regs[0] & 0xFFFF, 0x1234u);
    EXPECT_EQ(cpu->eip, 0x8006u);
    EXPECT_EQ(cpu->dispatch_table, cpu->dispatch_tables[3]);
}

class system_v86 : public pm_paged_test {};

TEST_F(system_v86, StoreSelectorsRunAndPrivilegedInstructionsFault) {
    enter_protected();
    enter_v86(0x500, 0x700, 0x100);
    const uint32_t code = 0x5000;
    auto run_at = [&](const bytes_t& bytes) {
        cpu->write_linear(code, bytes.data(), uint32_t(bytes.size()));
        cpu->eip = 0;
        cpu->pending_vector = 0;
        return i386_execute(cpu.get(), 1);
    };
    cpu->regs[0] = 0xFFFF0000;
    EXPECT_EQ(run_at({0x0F, 0x00, 0xC0}), 0u); // SLDT AX
    EXPECT_EQ(cpu->regs[0], 0xFFFF0000u | ldt_sel);
    for (const bytes_t& bytes : {bytes_t{0x0F, 0x06}, bytes_t{0x0F, 0x20, 0xC0}, bytes_t{0x0F, 0x01, 0xF0},
                                 bytes_t{0x0F, 0x00, 0xD0}}) {
        EXPECT_EQ(run_at(bytes), 1u);
        EXPECT_EQ(cpu->pending_vector, 13u);
        EXPECT_EQ(cpu->eip, 0u);
    }
    cpu->regs[3] = data0;
    cpu->regs[0] = 0x4444;
    cpu->flags_lahf = 0x42;
    EXPECT_EQ(run_at({0x0F, 0x02, 0xC3}), 0u); // LAR AX, BX fails in V86 mode
    EXPECT_FALSE(cpu->flags_lahf & zf);
    EXPECT_EQ(cpu->regs[0], 0x4444u);
}

// --- Paging side effects -------------------------------------------------------------------

class system_paging : public interp_test {
protected:
    void SetUp() override {
        interp_test::SetUp();
        // Identity maps for code (10000h), data (20000h-2FFFFh) and stack.
        for (uint32_t page = 0x10000; page < 0x40000; page += 0x1000)
            map_page(page, page);
        map_page(0x50000, 0x50000);
    }
};

TEST_F(system_paging, ControlRegisterWritesFlushTheTlbWhenTheyMustOnly) {
    // CR3 with paging off: no flush.
    ASSERT_TRUE(cpu->fill_tlb(0x50000));
    cpu->regs[0] = directory;
    code({0x0F, 0x22, 0xD8}); // MOV CR3, EAX
    EXPECT_EQ(run(1), 0u);
    EXPECT_EQ(cpu->cr[3], directory);
    EXPECT_NE(cpu->tlb[0x50], page_entry_unfilled);

    // CR0 with PG set: flush; execution goes on through the page tables.
    cpu->regs[0] = cpu->cr[0] | cr0_pg | cr0_pe;
    code({0x0F, 0x22, 0xC0, 0x40}); // MOV CR0, EAX; INC AX
    const uint32_t eax = cpu->regs[0];
    EXPECT_EQ(run(2), 0u);
    EXPECT_TRUE(cpu->cr[0] & cr0_pg);
    EXPECT_EQ(cpu->tlb[0x50], page_entry_unfilled);
    EXPECT_EQ(cpu->regs[0], (eax & 0xFFFF0000) | ((eax + 1) & 0xFFFF));

    // CR3 with paging on: flush.
    ASSERT_TRUE(cpu->fill_tlb(0x50000));
    cpu->regs[0] = directory;
    code({0x0F, 0x22, 0xD8});
    EXPECT_EQ(run(1), 0u);
    EXPECT_EQ(cpu->tlb[0x50], page_entry_unfilled);
}

TEST_F(system_paging, InvlpgDropsTheStaleTranslation) {
    enable_paging();
    poke16(0x20000, 0x1111);
    poke16(0x21000, 0x2222);
    code({0xA1, 0x00, 0x00}); // MOV AX, [0]
    EXPECT_EQ(run(1), 0u);
    EXPECT_EQ(cpu->regs[0] & 0xFFFF, 0x1111u);
    map_page(0x20000, 0x21000); // the guest changes the page table...
    cpu->eip = 0;
    EXPECT_EQ(run(1), 0u);
    EXPECT_EQ(cpu->regs[0] & 0xFFFF, 0x1111u); // ...the TLB still holds the old page
    cpu->eip = 0;
    code({0x0F, 0x01, 0x3E, 0x00, 0x00, 0xA1, 0x00, 0x00}); // INVLPG [0]; MOV AX, [0]
    EXPECT_EQ(run(2), 0u);
    EXPECT_EQ(cpu->regs[0] & 0xFFFF, 0x2222u);
    EXPECT_EQ(cpu->eip, 8u);
}

// --- Every handler set ------------------------------------------------------------------------

class system_sets : public control::control_sets_test {};

TEST_F(system_sets, LoadDescriptorTableBaseWidthAndStore) {
    for (const set_t* set : control::ten_sets()) {
        SCOPED_TRACE(set->name);
        rig_t r = make(*set);
        r.c.write_linear32(r.data_linear(0x110), 0x5678FFFF);
        r.c.write_linear16(r.data_linear(0x114), 0xAB34);
        r.place(0, control::cat({0x0F, 0x01}, r.mem_bx(2, 0x10))); // LGDT [eBX+10h]
        EXPECT_EQ(r.run(1), 0u);
        EXPECT_EQ(r.c.gdtr_limit, 0xFFFF);
        EXPECT_EQ(r.c.gdtr_base, set->op_bits == 16 ? 0x00345678u : 0xAB345678u);
        r.place(0, control::cat({0x0F, 0x01}, r.mem_bx(0, 0x20))); // SGDT [eBX+20h]
        EXPECT_EQ(r.run(1), 0u);
        EXPECT_EQ(r.c.read_linear16(r.data_linear(0x120)), 0xFFFF);
        EXPECT_EQ(r.c.read_linear32(r.data_linear(0x122)), r.c.gdtr_base);
    }
}

TEST_F(system_sets, BoundComparesSigned) {
    for (const set_t* set : control::ten_sets()) {
        SCOPED_TRACE(set->name);
        const unsigned w = set->op_bits;
        struct case_t {
            uint32_t index, lower, upper;
            bool faults;
        };
        const uint32_t min = w == 16 ? 0x8000 : 0x80000000, max = w == 16 ? 0x7FFF : 0x7FFFFFFF;
        const case_t cases[] = {
            {min, min, max, false}, {max, min, max, false}, {7, 8, 10, true},          {11, 8, 10, true},
            {8, 8, 10, false},      {10, 8, 10, false},     {min, min + 1, max, true},
        };
        for (const auto& c : cases) {
            rig_t r = make(*set);
            r.put(r.data_linear(0x108), control::cat(control::le(c.lower, w), control::le(c.upper, w)));
            r.c.regs[2] = c.index | (w == 16 ? 0xFFFF0000u : 0);
            const uint32_t length = r.place(0, control::cat({0x62}, r.mem_bx(2, 0x08))); // BOUND eDX, [eBX+8]
            EXPECT_EQ(r.run(1), c.faults ? 1u : 0u) << c.index;
            EXPECT_EQ(r.c.pending_vector, c.faults ? 5u : 0u);
            EXPECT_EQ(r.c.eip, r.eip_at(c.faults ? 0 : length));
        }
    }
}

TEST_F(system_sets, ArplRaisesTheRequestedPrivilege) {
    for (const set_t* set : control::ten_sets()) {
        SCOPED_TRACE(set->name);
        rig_t r = make(*set);
        // Register form: AX RPL 1, CX RPL 3.
        r.c.regs[0] = 0xABCD0011;
        r.c.regs[1] = 0x00000023;
        r.c.flags_lahf = 0x02;
        r.place(0, {0x63, 0xC8}); // ARPL AX, CX
        EXPECT_EQ(r.run(1), 0u);
        EXPECT_EQ(r.c.regs[0], 0xABCD0013u);
        EXPECT_TRUE(r.c.flags_lahf & zf);
        // Memory form whose RPL is already 3: nothing written, ZF clear.
        r.c.write_linear32(r.data_linear(0x104), 0x5555002B);
        r.c.regs[1] = 0x22;
        r.place(0, control::cat({0x63}, r.mem_bx(1, 0x04)));
        EXPECT_EQ(r.run(1), 0u);
        EXPECT_FALSE(r.c.flags_lahf & zf);
        EXPECT_EQ(r.c.read_linear32(r.data_linear(0x104)), 0x5555002Bu);
        // Memory form with RPL 0 raised to 2.
        r.c.write_linear16(r.data_linear(0x104), 0x0028);
        r.place(0, control::cat({0x63}, r.mem_bx(1, 0x04)));
        EXPECT_EQ(r.run(1), 0u);
        EXPECT_TRUE(r.c.flags_lahf & zf);
        EXPECT_EQ(r.c.read_linear32(r.data_linear(0x104)), 0x5555002Au);
    }
}

TEST_F(system_sets, TimeStampCountsInstructions) {
    for (const set_t* set : control::ten_sets()) {
        SCOPED_TRACE(set->name);
        rig_t r = make(*set);
        // RDTSC; MOV eSI, eAX; RDTSC; MOV eDI, eAX; three NOPs; RDTSC.
        const bytes_t& p = set->prefixes;
        bytes_t code;
        for (const bytes_t& piece :
             {bytes_t{0x0F, 0x31}, bytes_t{0x89, 0xC6}, bytes_t{0x0F, 0x31}, bytes_t{0x89, 0xC7},
              bytes_t{0x90}, bytes_t{0x90}, bytes_t{0x90}, bytes_t{0x0F, 0x31}})
            code = control::cat(code, control::cat(p, piece));
        r.put(r.code_linear(0), code);
        r.c.eip = r.eip_at(0);
        const uint64_t before = r.c.instruction_count;
        EXPECT_EQ(r.run(8), 0u);
        EXPECT_EQ(r.c.regs[6] & 0xFFFF, uint32_t(before + 1) & 0xFFFF); // counts itself
        EXPECT_EQ(r.c.regs[7] & 0xFFFF, uint32_t(before + 3) & 0xFFFF);
        EXPECT_EQ(r.c.regs[0], uint32_t(before + 8));
        EXPECT_EQ(r.c.regs[2], uint32_t((before + 8) >> 32));
    }
}

TEST_F(system_sets, CpuidLeaves) {
    for (const set_t* set : control::ten_sets()) {
        SCOPED_TRACE(set->name);
        rig_t r = make(*set);
        r.c.regs[0] = 0;
        r.place(0, {0x0F, 0xA2});
        EXPECT_EQ(r.run(1), 0u);
        char vendor[13] = {};
        std::memcpy(vendor, &r.c.regs[3], 4);
        std::memcpy(vendor + 4, &r.c.regs[2], 4);
        std::memcpy(vendor + 8, &r.c.regs[1], 4);
        EXPECT_EQ(r.c.regs[0], 1u);
        EXPECT_STREQ(vendor, "GenuineIntel");
        r.c.regs[0] = 1;
        r.place(0, {0x0F, 0xA2});
        EXPECT_EQ(r.run(1), 0u);
        EXPECT_EQ(r.c.regs[0], 0x529u);    // family 5, model 2, stepping 9
        EXPECT_EQ(r.c.regs[2], 0x800011u); // FPU, TSC, MMX
        const uint32_t before[4] = {2, 0x11, 0x22, 0x33};
        std::memcpy(r.c.regs, before, sizeof before);
        r.place(0, {0x0F, 0xA2});
        EXPECT_EQ(r.run(1), 0u);
        EXPECT_EQ(0, std::memcmp(r.c.regs, before, sizeof before)); // other leaves change nothing
    }
}

// WRMSR, RDMSR, RSM and 0F A6/A7 are reported; the run ends in front of the
// instruction and none of its bytes runs as code (0F A6 40: the 40h is not
// an INC).
TEST_F(system_sets, UnsupportedWordsEndTheRun) {
    for (const set_t* set : control::ten_sets()) {
        SCOPED_TRACE(set->name);
        for (auto [second, text] : {std::pair{0x30, "Unsupported opcode 300Fh"},
                                    {0x32, "Unsupported opcode 320Fh"},
                                    {0xAA, "Unsupported opcode AA0Fh"},
                                    {0xA6, "Unsupported opcode A60Fh"},
                                    {0xA7, "Unsupported opcode A70Fh"}}) {
            rig_t r = make(*set);
            const uint32_t eax = r.c.regs[0];
            r.place(0, {0x0F, uint8_t(second), 0x40, 0x40});
            EXPECT_EQ(r.run(10), 0u);
            ASSERT_EQ(r.machine.errors.size(), 1u);
            EXPECT_EQ(r.machine.errors[0], text);
            EXPECT_EQ(r.c.eip, r.eip_at(0));
            EXPECT_EQ(r.c.regs[0], eax);
            EXPECT_EQ(r.c.keep_running, 0u);
        }
    }
}

} // namespace
} // namespace i386_test
