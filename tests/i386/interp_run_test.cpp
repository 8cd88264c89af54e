// The run loop: budget accounting, prefixes, the interrupt shadow, exits,
// page crossings of opcode words and immediates, and fetch faults.
#include "i386/interp/frame.h"
#include "tests/i386/interp_fixture.h"

namespace i386_test {
namespace {

using namespace i386;

// MOV EAX, EAX in 16-bit code (2 bytes, no memory access).
constexpr uint8_t mov_ax_ax[] = {0x89, 0xC0};

class run_loop_test : public interp_test {
protected:
    // n copies of MOV AX, AX at CS:0.
    void fill_moves(unsigned n) {
        for (unsigned i = 0; i < n; ++i)
            poke(code_linear() + 2 * i, {mov_ax_ax[0], mov_ax_ax[1]});
    }
};

TEST_F(run_loop_test, BudgetRunsExactlyThatManyInstructions) {
    fill_moves(20);
    for (int32_t budget : {0, 1, 5, 10}) {
        cpu->eip = 0;
        const uint64_t before = cpu->instruction_count;
        EXPECT_EQ(run(budget), 0u);
        EXPECT_EQ(cpu->eip, uint32_t(2 * budget)) << "budget " << budget;
        EXPECT_EQ(cpu->instruction_count - before, uint64_t(budget));
        EXPECT_EQ(cpu->budget, 0u);
    }
}

TEST_F(run_loop_test, NegativeBudgetRunsNothing) {
    fill_moves(2);
    EXPECT_EQ(run(-5), 0u);
    EXPECT_EQ(cpu->eip, 0u);
    EXPECT_EQ(cpu->instruction_count, 0u);
}

TEST_F(run_loop_test, PrefixesCostNoUnit) {
    // 26 3E 66 67 89 C0: one instruction of six bytes, then MOV AX, AX.
    code({0x26, 0x3E, 0x66, 0x67, 0x89, 0xC0, 0x89, 0xC0});
    EXPECT_EQ(run(1), 0u);
    EXPECT_EQ(cpu->eip, 6u);
    EXPECT_EQ(cpu->instruction_count, 1u);
    EXPECT_EQ(run(1), 0u);
    EXPECT_EQ(cpu->eip, 8u);
}

TEST_F(run_loop_test, PendingInterruptWithIfRunsOneInstruction) {
    fill_moves(10);
    cpu->interrupt_request = 0xFF;
    cpu->eflags |= eflags_if;
    EXPECT_EQ(run(8), 0u);
    EXPECT_EQ(cpu->eip, 2u);
    // IF clear: the request does not shorten the run.
    cpu->eflags &= ~eflags_if;
    cpu->eip = 0;
    EXPECT_EQ(run(8), 0u);
    EXPECT_EQ(cpu->eip, 16u);
}

// Stands in for POP SS (17h) so the shadow logic can be tested before the
// segment-register family exists: a one-byte instruction that does nothing.
I386_HANDLER(fake_pop_ss) {
    cursor -= 1;
    I386_TAIL(interp::dispatch_next);
}

TEST_F(run_loop_test, InterruptShadowFollowsTheLastInstructionExecuted) {
    for (unsigned second = 0; second < 256; ++second)
        cpu->dispatch_tables[3][0x17 | (second << 8)] = interp::as_entry(&fake_pop_ss);
    code({0x89, 0xC0, 0x17, 0x89, 0xC0});
    EXPECT_EQ(run(1), 0u);
    EXPECT_EQ(cpu->interrupt_shadow, 0);
    EXPECT_EQ(run(1), 0u); // the POP SS stand-in
    EXPECT_EQ(cpu->eip, 3u);
    EXPECT_EQ(cpu->interrupt_shadow, 1);
    // A run that executes nothing keeps the shadow.
    EXPECT_EQ(run(0), 0u);
    EXPECT_EQ(cpu->interrupt_shadow, 1);
    EXPECT_EQ(run(1), 0u);
    EXPECT_EQ(cpu->interrupt_shadow, 0);
    // With a prefix before it the shadow still comes from the opcode.
    cpu->eip = 0x10;
    code({0x26, 0x17});
    EXPECT_EQ(run(1), 0u);
    EXPECT_EQ(cpu->interrupt_shadow, 1);
}

TEST_F(run_loop_test, InvalidOpcodeLeavesEipAtFirstPrefix) {
    code({0x89, 0xC0, 0x26, 0x66, 0xD6, 0x00});
    EXPECT_EQ(run(10), 1u);
    EXPECT_EQ(cpu->pending_vector, 6u);
    EXPECT_EQ(cpu->eip, 2u);
    // The faulting instruction counts as started.
    EXPECT_EQ(cpu->instruction_count, 2u);
}

TEST_F(run_loop_test, InstructionLongerThanFifteenBytesRaisesGeneralProtection) {
    // 14 prefixes and HLT: 15 bytes, executes.
    std::vector<uint8_t> bytes(14, 0x26);
    bytes.push_back(0xF4);
    for (size_t i = 0; i < bytes.size(); ++i)
        cpu->ram[code_linear() + i] = bytes[i];
    EXPECT_EQ(run(1), 0u);
    EXPECT_EQ(machine.halts, 1);
    // 15 prefixes and HLT: 16 bytes.
    cpu->eip = 0x100;
    bytes.assign(15, 0x3E);
    bytes.push_back(0xF4);
    for (size_t i = 0; i < bytes.size(); ++i)
        cpu->ram[code_linear() + i] = bytes[i];
    EXPECT_EQ(run(1), 1u);
    EXPECT_EQ(cpu->pending_vector, 13u);
    EXPECT_EQ(cpu->pending_error_code, 0u);
    EXPECT_EQ(cpu->eip, 0x100u);
}

TEST_F(run_loop_test, UnimplementedOpcodeIsReportedAndNotExecuted) {
    // AAM 10 stands in for a word no family builds.
    cpu->dispatch_tables[3][0xD4 | (0x0A << 8)] = i386::interp::as_entry(&i386::interp::unimplemented_opcode);
    code({0x89, 0xC0, 0xD4, 0x0A});
    EXPECT_EQ(run(10), 0u);
    EXPECT_EQ(cpu->eip, 2u);
    ASSERT_EQ(machine.errors.size(), 1u);
    EXPECT_EQ(machine.errors[0], "Unsupported opcode AD4h");
}

// --- Page crossings -------------------------------------------------------------------

class crossing_test : public interp_test {
protected:
    // Code placed so that it begins `before_end` bytes before the end of the
    // page at linear 11000h.
    void code_at_page_end(unsigned before_end, std::initializer_list<uint8_t> bytes) {
        cpu->eip = 0x1000 - before_end;
        code(bytes);
    }
};

TEST_F(crossing_test, OpcodeWordStraddlingPagesDispatches) {
    // MOV EAX... in real mode: 8B C3 (MOV AX, BX) with 8B the last byte of the page.
    cpu->regs[3] = 0x1234;
    code_at_page_end(1, {0x8B, 0xC3, 0x89, 0xC0});
    EXPECT_EQ(run(2), 0u);
    EXPECT_EQ(cpu->regs[0] & 0xFFFF, 0x1234u);
    EXPECT_EQ(cpu->eip, 0x1003u);
}

TEST_F(crossing_test, InstructionEndingExactlyAtPageEnd) {
    cpu->regs[3] = 0x5678;
    code_at_page_end(2, {0x8B, 0xC3, 0x89, 0xD8}); // MOV AX, BX; MOV AX, BX
    EXPECT_EQ(run(2), 0u);
    EXPECT_EQ(cpu->eip, 0x1002u);
}

TEST_F(crossing_test, DisplacementStraddlingPagesIsReadWhole) {
    // 8B 1E disp16 (MOV BX, [disp16]) with the displacement split 1 + 1, and a
    // 32-bit displacement split 1 + 3 (67h: 32-bit addressing).
    poke16(0x20000 + 0x4321, 0xBEEF);
    code_at_page_end(3, {0x8B, 0x1E, 0x21, 0x43});
    EXPECT_EQ(run(1), 0u);
    EXPECT_EQ(cpu->regs[3] & 0xFFFF, 0xBEEFu);
    EXPECT_EQ(cpu->eip, 0x1001u);

    poke16(0x20000 + 0x2345, 0xCAFE);
    code_at_page_end(4, {0x67, 0x8B, 0x1D, 0x45, 0x23, 0x00, 0x00}); // MOV BX, [00002345h]
    EXPECT_EQ(run(1), 0u);
    EXPECT_EQ(cpu->regs[3] & 0xFFFF, 0xCAFEu);
    EXPECT_EQ(cpu->eip, 0x1003u);
}

TEST_F(crossing_test, PrefixInLastByteOfPage) {
    cpu->regs[3] = 0x1111;
    poke16(0x20000 + 0x1111, 0x7777);
    code_at_page_end(1, {0x3E, 0x8B, 0x07}); // DS: MOV AX, [BX]
    EXPECT_EQ(run(1), 0u);
    EXPECT_EQ(cpu->regs[0] & 0xFFFF, 0x7777u);
    EXPECT_EQ(cpu->eip, 0x1002u);
}

// A code segment whose base is not page-aligned: its 64 KB end (and its
// offset 0) fall inside a page, where the host address a jump would reach
// without the mask holds other code than the target the mask gives.
TEST_F(crossing_test, JumpsAcrossTheSegmentEndInsideAPageWrapWithinTheSegment) {
    set_real_segment(seg_cs, 0x1080); // base 10800h: offset FFFFh is linear 207FFh
    struct case_t {
        const char* name;
        uint32_t at;
        std::initializer_list<uint8_t> jump;
        uint32_t target;    // offset the mask gives
        uint32_t unmasked;  // linear address of the offset without the mask
    };
    const case_t cases[] = {
        {"JMP rel8 forward past FFFFh", 0xFFF0, {0xEB, 0x20}, 0x0012, 0x20812},
        {"JMP rel8 backward below 0", 0x0002, {0xEB, 0xF0}, 0xFFF4, 0x107F4},
        {"LOOP forward past FFFFh", 0xFFF0, {0xE2, 0x20}, 0x0012, 0x20812},
        // Computed targets (BX = FFF4h, EBX = 00010012h).
        {"JMP BX backward below 0", 0x0002, {0xFF, 0xE3}, 0xFFF4, 0x107F4},
        {"JMP EBX past FFFFh", 0xFFF0, {0x66, 0xFF, 0xE3}, 0x0012, 0x20812},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        std::memset(cpu->ram + 0x10000, 0x90, 0x20000);
        cpu->ram[0x10800 + c.target] = 0x40; // INC AX
        cpu->ram[c.unmasked] = 0x48;         // DEC AX
        cpu->regs[0] = 0;
        cpu->regs[1] = 5;
        cpu->regs[3] = c.at < 0x100 ? 0xFFF4 : 0x10012;
        cpu->eip = c.at;
        code(c.jump);
        EXPECT_EQ(run(2), 0u);
        EXPECT_EQ(cpu->regs[0] & 0xFFFF, 1u);
        EXPECT_EQ(cpu->eip, c.target + 1);
    }
}

class paged_fetch_test : public interp_test {
protected:
    // Paging on in real-mode-like 16-bit code: linear pages 10h and 11h map
    // identity, page 12h is not present.
    void SetUp() override {
        interp_test::SetUp();
        for (uint32_t page = 0; page < 0x40; ++page)
            map_page(page << 12, page << 12, page != 0x12);
        enable_paging();
        // Protected mode with a 16-bit code segment at base 10000h, CPL as set.
        cpu->cr[0] |= cr0_pe;
        cpu->segs[seg_cs].descriptor_high = 0x00009B01;
        cpu->update_dispatch();
    }
};

TEST_F(paged_fetch_test, ImmediateOnAbsentPageRaisesPageFault) {
    cpu->eip = 0x1FFE;
    poke(0x11FFE, {0x8B, 0x1E, 0x34}); // MOV BX, [disp16] whose second byte is on page 12h
    EXPECT_EQ(run(5), 1u);
    EXPECT_EQ(cpu->pending_vector, 14u);
    EXPECT_EQ(cpu->pending_error_code, 0x10u);
    EXPECT_EQ(cpu->cr[2], 0x12000u);
    EXPECT_EQ(cpu->eip, 0x1FFEu);
}

TEST_F(paged_fetch_test, FetchFaultAtCpl3HasUserBit) {
    cpu->segs[seg_cs].selector = 0x0B; // RPL 3
    cpu->update_dispatch();
    ASSERT_EQ(cpu->cpl, 3);
    cpu->eip = 0x1FFE;
    poke(0x11FFE, {0x8B, 0x1E, 0x34});
    EXPECT_EQ(run(5), 1u);
    EXPECT_EQ(cpu->pending_error_code, 0x14u);
}

TEST_F(paged_fetch_test, OneByteInstructionAtPageEndRunsThenNextFetchFaults) {
    cpu->eip = 0x1FFF;
    poke(0x11FFF, {0xF4}); // HLT, one byte
    EXPECT_EQ(run(1), 0u);
    EXPECT_EQ(machine.halts, 1);
    EXPECT_EQ(cpu->eip, 0x1FFFu);
    // After it, the next opcode lies on the absent page.
    poke(0x11FFE, {0x26});
    cpu->eip = 0x1FFE;
    EXPECT_EQ(run(3), 1u); // the prefix needs the byte on page 12h
    EXPECT_EQ(cpu->cr[2], 0x12000u);
    EXPECT_EQ(cpu->eip, 0x1FFEu);
}

TEST_F(paged_fetch_test, OpcodeWordStraddlingIntoAbsentPageFaultsForThatInstruction) {
    cpu->eip = 0x1FFD;
    poke(0x11FFD, {0x89, 0xC0, 0x8B}); // MOV AX, AX then 8B whose ModRM is on page 12h
    EXPECT_EQ(run(5), 1u);
    EXPECT_EQ(cpu->pending_vector, 14u);
    EXPECT_EQ(cpu->cr[2], 0x12000u);
    EXPECT_EQ(cpu->eip, 0x1FFFu);
    EXPECT_EQ(cpu->instruction_count, 2u);
}

// The instruction's bytes run from page 10h into page 11h and its operand lies
// on the absent page 12h: the fault leaves EIP on its first byte, on the first
// page, after the instruction before it.
TEST_F(paged_fetch_test, DataFaultOfAnInstructionAcrossTwoCodePagesLeavesEipOnItsStart) {
    cpu->segs[seg_ds].base = 0x10000;
    cpu->eip = 0x0FFC;
    poke(0x10FFC, {0x89, 0xC0, 0x8B, 0x1E, 0x10, 0x20}); // MOV AX, AX; MOV BX, [2010h]
    EXPECT_EQ(run(5), 1u);
    EXPECT_EQ(cpu->pending_vector, 14u);
    EXPECT_EQ(cpu->cr[2], 0x12010u);
    EXPECT_EQ(cpu->eip, 0x0FFEu);
    EXPECT_EQ(cpu->instruction_count, 2u); // the faulting instruction's unit is spent
}

TEST_F(paged_fetch_test, InstructionStartingOnAbsentPageHasItsOwnAddressInCr2) {
    cpu->eip = 0x1FFE;
    poke(0x11FFE, {0x89, 0xC0});
    EXPECT_EQ(run(5), 1u);
    EXPECT_EQ(cpu->cr[2], 0x12000u);
    EXPECT_EQ(cpu->eip, 0x2000u);
}

TEST_F(paged_fetch_test, CodeOnDevicePageRaisesPageFault) {
    recording_device_t device;
    device.attach(*cpu);
    cpu->map_mmio(0x30000, 0x1000, device.record);
    set_real_segment(seg_cs, 0x3000);
    cpu->segs[seg_cs].selector = 0x08;
    cpu->eip = 0x10;
    EXPECT_EQ(run(1), 1u);
    EXPECT_EQ(cpu->pending_vector, 14u);
    EXPECT_EQ(cpu->pending_error_code, 0x10u);
    EXPECT_EQ(cpu->cr[2], 0x30010u);
    EXPECT_TRUE(device.accesses.empty());
}

} // namespace
} // namespace i386_test
