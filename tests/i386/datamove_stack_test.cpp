// The stack discipline of the data-movement instructions: 16- and 32-bit
// stacks, the stack pointer as an operand, what a fault leaves, the POPF
// privilege rules and the segment-register loads in protected mode.
#include <gtest/gtest.h>

#include <cstring>

#include "i386/interp/datamove_plain.h"
#include "i386/interp/interp.h"
#include "tests/i386/flat_fixture.h"
#include "tests/i386/interp_fixture.h"

namespace i386_test {
namespace {

class datamove_stack_test : public interp_test {
protected:
    static constexpr uint32_t ss_base = 0x30000;

    // Runs `n` instructions and expects them to complete.
    void run_ok(int32_t n = 1) {
        EXPECT_EQ(run(n), 0u);
        EXPECT_EQ(cpu->pending_vector, 0u);
    }
    // Runs one instruction that must fault with `vector` and EIP unchanged.
    void run_fault(uint32_t vector, uint32_t error_code) {
        const uint32_t eip = cpu->eip;
        EXPECT_EQ(run(1), 1u);
        EXPECT_EQ(cpu->pending_vector, vector);
        EXPECT_EQ(cpu->pending_error_code, error_code);
        EXPECT_EQ(cpu->eip, eip);
        cpu->pending_vector = 0;
        cpu->pending_error_code = 0;
    }
};

TEST_F(datamove_stack_test, push_sp_on_a_16_bit_stack_wraps_within_64k) {
    cpu->regs[4] = 0x12340000;
    code({0x54}); // PUSH SP
    run_ok();
    EXPECT_EQ(cpu->regs[4], 0x1234FFFEu);
    EXPECT_EQ(peek16(ss_base + 0xFFFE), 0x0000);
}

TEST_F(datamove_stack_test, word_push_at_sp_1_straddles_past_the_segment_base_plus_64k) {
    cpu->regs[4] = 1;
    cpu->regs[0] = 0xA1B2;
    code({0x50});
    run_ok();
    EXPECT_EQ(cpu->regs[4], 0xFFFFu);
    EXPECT_EQ(cpu->ram[ss_base + 0xFFFF], 0xB2);
    EXPECT_EQ(cpu->ram[ss_base + 0x10000], 0xA1);
}

TEST_F(datamove_stack_test, pop_sp_and_sixteen_bit_pushes_on_a_32_bit_stack) {
    enter_protected_mode32();
    ASSERT_EQ(cpu->stack_mask, 0xFFFFFFFFu);
    cpu->eip = 0x10000;
    cpu->regs[4] = 0x0000FFFE;
    poke16(0xFFFE, 0x1234);
    code({0x66, 0x5C}); // POP SP: ESP += 2 over 32 bits, then SP = the value
    run_ok();
    EXPECT_EQ(cpu->regs[4], 0x00011234u);

    cpu->regs[4] = 0x2000;
    cpu->regs[1] = 0x5555AAAA;
    code({0x66, 0x51, 0x51}); // PUSH CX; PUSH ECX
    run_ok(2);
    EXPECT_EQ(cpu->regs[4], 0x2000u - 6);
    EXPECT_EQ(peek16(0x1FFE), 0xAAAA);
    EXPECT_EQ(peek32(0x1FFA), 0x5555AAAAu);
}

TEST_F(datamove_stack_test, pop_to_memory_through_esp_uses_the_raised_esp) {
    enter_protected_mode32();
    cpu->eip = 0x10000;
    cpu->regs[4] = 0x2000;
    poke32(0x2000, 0x11111111);
    poke32(0x2004, 0x22222222);
    poke32(0x2008, 0x33333333);
    code({0x8F, 0x04, 0x24}); // POP [ESP]
    run_ok();
    EXPECT_EQ(cpu->regs[4], 0x2004u);
    EXPECT_EQ(peek32(0x2004), 0x11111111u);

    cpu->regs[4] = 0x2000;
    poke32(0x2004, 0x22222222);
    code({0x8F, 0x44, 0x24, 0x04}); // POP [ESP+4]
    run_ok();
    EXPECT_EQ(cpu->regs[4], 0x2004u);
    EXPECT_EQ(peek32(0x2008), 0x11111111u);
    EXPECT_EQ(peek32(0x2004), 0x22222222u);

    cpu->regs[4] = 0x2000;
    code({0xFF, 0x34, 0x24}); // PUSH [ESP]: a copy of the top
    run_ok();
    EXPECT_EQ(cpu->regs[4], 0x1FFCu);
    EXPECT_EQ(peek32(0x1FFC), 0x11111111u);
}

// --- Operands on a device page, segment overrides, LEA ----------------------------------------

TEST_F(datamove_stack_test, xchg_with_a_device_is_one_read_then_one_write) {
    recording_device_t device;
    device.attach(*cpu);
    cpu->map_mmio(0xA0000, 0x1000, device.record);
    set_real_segment(i386::seg_es, 0xA000);
    cpu->regs[3] = 0x0010;
    cpu->regs[0] = 0x1234;
    code({0x26, 0x87, 0x07}); // XCHG ES:[BX], AX
    run_ok();
    ASSERT_EQ(device.accesses.size(), 2u);
    EXPECT_EQ(device.accesses[0],
              (recording_device_t::access_t{'r', 16, 0xA0010, recording_device_t::pattern(0xA0010, 2)}));
    EXPECT_EQ(device.accesses[1], (recording_device_t::access_t{'w', 16, 0xA0010, 0x1234}));
    EXPECT_EQ(cpu->regs[0], recording_device_t::pattern(0xA0010, 2));
}

TEST_F(datamove_stack_test, pop_to_a_device_reads_the_stack_then_writes_the_device) {
    recording_device_t device;
    device.attach(*cpu);
    cpu->map_mmio(0xA0000, 0x1000, device.record);
    set_real_segment(i386::seg_es, 0xA000);
    poke16(ss_base + 0xFFFE, 0xBEEF);
    cpu->regs[5] = 0x0020; // ES:[DI] with DI = 20h
    cpu->regs[7] = 0x0020;
    code({0x26, 0x8F, 0x05}); // POP ES:[DI]
    run_ok();
    ASSERT_EQ(device.accesses.size(), 1u);
    EXPECT_EQ(device.accesses[0], (recording_device_t::access_t{'w', 16, 0xA0020, 0xBEEF}));
    EXPECT_EQ(cpu->regs[4], 0u);
}

TEST_F(datamove_stack_test, segment_overrides) {
    set_real_segment(i386::seg_es, 0x4000);
    poke16(0x40000 + 0x30, 0x5566);
    poke16(0x20000 + 0x30, 0x7788);
    code({0x26, 0xA1, 0x30, 0x00, 0xA1, 0x30, 0x00}); // MOV AX, ES:[30h]; MOV AX, [30h]
    run_ok(1);
    EXPECT_EQ(cpu->regs[0] & 0xFFFF, 0x5566u);
    run_ok(1);
    EXPECT_EQ(cpu->regs[0] & 0xFFFF, 0x7788u);
    // An override before PUSH goes nowhere: the stack is SS.
    cpu->eip = 0;
    cpu->regs[4] = 0xFFFE;
    code({0x26, 0x50});
    run_ok(1);
    EXPECT_EQ(peek16(ss_base + 0xFFFC), cpu->regs[0] & 0xFFFF);
    // 26 C6 00 ib writes to ES:[BX+SI].
    cpu->eip = 0;
    cpu->regs[3] = 0x10;
    cpu->regs[6] = 0x02;
    code({0x26, 0xC6, 0x00, 0x99});
    run_ok(1);
    EXPECT_EQ(cpu->ram[0x40012], 0x99);
}

TEST_F(datamove_stack_test, lea_address_sizes) {
    cpu->regs[3] = 0xFFFF;
    cpu->regs[6] = 0x0002;
    cpu->regs[0] = 0xFFFFFFFF;
    code({0x66, 0x8D, 0x00}); // seg_o32_a16: LEA EAX, [BX+SI] wraps at 64 KB
    run_ok();
    EXPECT_EQ(cpu->regs[0], 1u);
    cpu->eip = 0;
    cpu->regs[0] = 0xABCDFFFF;
    code({0x67, 0x8D, 0x40, 0x01}); // seg_o16_a32: LEA AX, [EAX+1]
    run_ok();
    EXPECT_EQ(cpu->regs[0], 0xABCD0000u);
    cpu->eip = 0;
    cpu->regs[4] = 0x12345678;
    code({0x66, 0x67, 0x8D, 0x44, 0x24, 0xFC}); // LEA EAX, [ESP-4]
    run_ok();
    EXPECT_EQ(cpu->regs[0], 0x12345674u);
    cpu->eip = 0;
    code({0x66, 0x67, 0x8D, 0x04, 0x25, 0x78, 0x56, 0x34, 0x12}); // LEA EAX, [12345678h] by SIB
    run_ok();
    EXPECT_EQ(cpu->regs[0], 0x12345678u);
}

TEST_F(datamove_stack_test, xchg_across_a_page_end) {
    cpu->regs[3] = 0x0FFE;
    cpu->regs[0] = 0x11223344;
    poke32(0x20FFE, 0xAABBCCDD);
    code({0x66, 0x87, 0x07}); // XCHG [BX], EAX: a dword over the page end
    run_ok();
    EXPECT_EQ(cpu->regs[0], 0xAABBCCDDu);
    EXPECT_EQ(peek32(0x20FFE), 0x11223344u);
}

TEST_F(datamove_stack_test, every_register_of_the_register_opcodes) {
    for (unsigned r = 0; r < 8; ++r) {
        SCOPED_TRACE(r);
        for (unsigned i = 0; i < 8; ++i)
            cpu->regs[i] = 0x01010101u * (i + 1);
        cpu->regs[4] = 0x0100;
        cpu->eip = 0;
        const uint32_t value = cpu->regs[r];
        // PUSH r; POP CX; MOV r8, imm8; MOV r16, imm16; then XCHG AX, r.
        code({uint8_t(0x50 + r), 0x59, uint8_t(0xB0 + r), 0xA5, uint8_t(0xB8 + r), 0x34, 0x12});
        run_ok(2);
        EXPECT_EQ(cpu->regs[1] & 0xFFFF, value & 0xFFFF);
        run_ok(1);
        EXPECT_EQ((cpu->regs[r & 3] >> ((r & 4) * 2)) & 0xFF, 0xA5u);
        run_ok(1);
        EXPECT_EQ(cpu->regs[r] & 0xFFFF, 0x1234u);
        cpu->regs[0] = 0xAAAA;
        cpu->regs[r] = (cpu->regs[r] & 0xFFFF0000) | 0x5555;
        code({uint8_t(0x90 + r)});
        run_ok(1);
        EXPECT_EQ(cpu->regs[0] & 0xFFFF, 0x5555u);
        if (r != 0) EXPECT_EQ(cpu->regs[r] & 0xFFFF, 0xAAAAu);
    }
}

TEST_F(datamove_stack_test, segment_register_pushes_and_pops_in_real_mode) {
    set_real_segment(i386::seg_es, 0x1111);
    set_real_segment(i386::seg_fs, 0x4444);
    set_real_segment(i386::seg_gs, 0x5555);
    cpu->regs[4] = 0x0100;
    // PUSH ES, CS, SS, DS, FS, GS; POP GS, FS, DS, SS, ES (the CS image)
    code({0x06, 0x0E, 0x16, 0x1E, 0x0F, 0xA0, 0x0F, 0xA8, 0x0F, 0xA9, 0x0F, 0xA1, 0x1F, 0x17, 0x07});
    run_ok(6);
    EXPECT_EQ(cpu->regs[4], 0x0100u - 12);
    const uint16_t want[] = {0x5555, 0x4444, 0x2000, 0x3000, 0x1000, 0x1111};
    for (unsigned i = 0; i < 6; ++i)
        EXPECT_EQ(peek16(ss_base + 0x0100 - 12 + 2 * i), want[i]) << i;
    EXPECT_EQ(cpu->eip, 8u);
    set_real_segment(i386::seg_es, 0);
    set_real_segment(i386::seg_fs, 0);
    set_real_segment(i386::seg_gs, 0);
    run_ok(4);
    EXPECT_EQ(cpu->regs[4], 0x0100u - 4);
    EXPECT_EQ(cpu->segs[i386::seg_gs].selector, 0x5555);
    EXPECT_EQ(cpu->segs[i386::seg_fs].base, 0x44440u);
    EXPECT_EQ(cpu->segs[i386::seg_ss].selector, 0x3000);
    run_ok(1); // POP ES pops the CS image
    EXPECT_EQ(cpu->segs[i386::seg_es].selector, 0x1000);
    EXPECT_EQ(cpu->regs[4], 0x0100u - 2);
    EXPECT_EQ(cpu->eip, 15u);
}

// --- Instruction bytes on a page that is not present ---------------------------------------------

class datamove_paging_test : public datamove_stack_test {
protected:
    void SetUp() override {
        datamove_stack_test::SetUp();
        enter_protected_mode32();
        map_page(0x40000, 0x40000);
        map_page(0x41000, 0x41000, false);
        map_page(0x60000, 0x60000);
        enable_paging();
        cpu->regs[4] = 0x61000;
    }
};

TEST_F(datamove_paging_test, an_immediate_on_an_absent_page_faults_before_any_write) {
    poke(0x40FFE, {0xB8, 0x78}); // MOV EAX, imm32 whose last three bytes are absent
    cpu->eip = 0x40FFE;
    cpu->regs[0] = 0xCAFEF00D;
    run_fault(14, 0x10);
    EXPECT_EQ(cpu->cr[2], 0x41000u);
    EXPECT_EQ(cpu->regs[0], 0xCAFEF00Du);
}

TEST_F(datamove_paging_test, a_one_byte_push_at_the_page_end_runs_and_the_next_instruction_faults) {
    poke(0x40FFF, {0x50}); // PUSH EAX
    cpu->eip = 0x40FFF;
    cpu->regs[0] = 0x12345678;
    EXPECT_EQ(run(2), 1u);
    EXPECT_EQ(cpu->pending_vector, 14u);
    EXPECT_EQ(cpu->eip, 0x41000u);
    EXPECT_EQ(cpu->regs[4], 0x60FFCu);
    EXPECT_EQ(peek32(0x60FFC), 0x12345678u);
    cpu->pending_vector = 0;
}

// The stack instructions' quick forms leave a slot on an absent page to the
// general forms: the fault changes nothing, EIP stays at the instruction.
TEST_F(datamove_paging_test, call_ret_push_pop_with_the_slot_on_an_absent_page_fault_and_change_nothing) {
    struct stack_case_t {
        const char* name;
        std::initializer_list<uint8_t> bytes;
        uint32_t esp, error_code, cr2;
    };
    const stack_case_t cases[] = {
        {"CALL rel32", {0xE8, 0x10, 0x00, 0x00, 0x00}, 0x60000, 2, 0x5FFFC},
        {"PUSH EAX", {0x50}, 0x60000, 2, 0x5FFFC},
        {"RET", {0xC3}, 0x61000, 0, 0x61000},
        {"POP EAX", {0x58}, 0x61000, 0, 0x61000},
    };
    for (const stack_case_t& c : cases) {
        SCOPED_TRACE(c.name);
        poke(0x40100, c.bytes);
        cpu->eip = 0x40100;
        cpu->regs[0] = 0xCAFEF00D;
        cpu->regs[4] = c.esp;
        run_fault(14, c.error_code);
        EXPECT_EQ(cpu->cr[2], c.cr2);
        EXPECT_EQ(cpu->regs[4], c.esp);
        EXPECT_EQ(cpu->regs[0], 0xCAFEF00Du);
    }
}

TEST_F(datamove_paging_test, a_call_whose_displacement_reaches_an_absent_page_faults_before_the_push) {
    poke(0x40FFE, {0xE8, 0x10}); // CALL rel32 with three displacement bytes on the absent page
    cpu->eip = 0x40FFE;
    poke32(0x60FFC, 0x5A5A5A5A);
    run_fault(14, 0x10);
    EXPECT_EQ(cpu->cr[2], 0x41000u);
    EXPECT_EQ(cpu->regs[4], 0x61000u);
    EXPECT_EQ(peek32(0x60FFC), 0x5A5A5A5Au);
}

// --- Faults in the flat model: an uncommitted page below or above the stack ----------

class datamove_fault_test : public flat_cpu_test<0x1000> {
protected:
    static constexpr uint32_t code_at = code_page;
    static constexpr uint32_t stack_page = data_page;

    void SetUp() override {
        flat_cpu_test::SetUp();
        if (IsSkipped()) return;
        for (unsigned i = 0; i < 8; ++i)
            cpu->regs[i] = 0x10101010u * (i + 1);
    }
    void code(std::initializer_list<uint8_t> bytes) {
        uint32_t a = code_at;
        for (uint8_t b : bytes)
            cpu->flat_window[a++] = b;
        cpu->eip = code_at;
    }
    uint32_t at(uint32_t linear) {
        uint32_t v;
        std::memcpy(&v, cpu->flat_window + linear, 4);
        return v;
    }
    void expect_page_fault() {
        EXPECT_EQ(i386::i386_execute(cpu.get(), 1), 1u);
        EXPECT_EQ(cpu->pending_vector, 14u);
        EXPECT_EQ(cpu->eip, code_at);
        cpu->pending_vector = 0;
    }
};

TEST_F(datamove_fault_test, pusha_fault_leaves_esp_unchanged) {
    cpu->regs[4] = stack_page + 8;
    code({0x60});
    expect_page_fault();
    EXPECT_EQ(cpu->regs[4], stack_page + 8);
    // The slots before the fault were stored; the restart stores them again.
    EXPECT_EQ(at(stack_page + 4), cpu->regs[0]);
    EXPECT_EQ(at(stack_page), cpu->regs[1]);
}

TEST_F(datamove_fault_test, popa_fault_changes_nothing) {
    cpu->regs[4] = stack_page + 0xFF0;
    uint32_t before[8];
    std::memcpy(before, cpu->regs, sizeof before);
    code({0x61});
    expect_page_fault();
    for (unsigned i = 0; i < 8; ++i)
        EXPECT_EQ(cpu->regs[i], before[i]) << i;
}

TEST_F(datamove_fault_test, push_and_pop_faults_leave_esp_unchanged) {
    cpu->regs[4] = stack_page;
    code({0x50}); // PUSH EAX below the committed page
    expect_page_fault();
    EXPECT_EQ(cpu->regs[4], stack_page);

    cpu->regs[4] = stack_page + 0x1000;
    code({0x58}); // POP EAX above it
    expect_page_fault();
    EXPECT_EQ(cpu->regs[4], stack_page + 0x1000);

    // POP [0x600000]: the store faults after the pop; ESP is put back.
    cpu->regs[4] = stack_page + 0x100;
    code({0x8F, 0x05, 0x00, 0x00, 0x60, 0x00});
    expect_page_fault();
    EXPECT_EQ(cpu->regs[4], stack_page + 0x100);

    // XCHG with an absent operand leaves the register.
    const uint32_t ecx = cpu->regs[1];
    code({0x87, 0x0D, 0x00, 0x00, 0x60, 0x00});
    expect_page_fault();
    EXPECT_EQ(cpu->regs[1], ecx);
}

TEST_F(datamove_fault_test, flat_o16_push_moves_the_whole_esp) {
    cpu->allocate_linear_memory(0x10000 - 0x1000, 0x1000);
    cpu->regs[4] = 0x00010000;
    code({0x66, 0x50, 0x90});
    EXPECT_EQ(i386::i386_execute(cpu.get(), 1), 0u);
    EXPECT_EQ(cpu->regs[4], 0x0000FFFEu);
    uint16_t slot;
    std::memcpy(&slot, cpu->flat_window + 0xFFFE, 2);
    EXPECT_EQ(slot, cpu->regs[0] & 0xFFFF);
}

// --- POPF ----------------------------------------------------------------------------------

struct popf_case_t {
    const char* name;
    bool pe;
    uint8_t cpl;
    uint32_t old_flags, popped, mask, want;
};

const popf_case_t popf_cases[] = {
    {"real mode writes IOPL and IF", false, 0, 0x0002, 0x3200, i386::interp::popf_mask16, 0x3202},
    {"cpl 0 writes IOPL and IF", true, 0, 0x0002, 0x3200, i386::interp::popf_mask16, 0x3202},
    {"cpl 1 at IOPL 1: IF only", true, 1, 0x1002, 0x3200, i386::interp::popf_mask16, 0x1202},
    {"cpl 3 above IOPL 1: neither", true, 3, 0x1002, 0x3200, i386::interp::popf_mask16, 0x1002},
    {"cpl 3 above IOPL 0 keeps IF set", true, 3, 0x0202, 0x0000, i386::interp::popf_mask16, 0x0202},
    {"V86 (cpl 3) at IOPL 3 writes IF, keeps VM", true, 3, 0x23002, 0x0200, i386::interp::popf_mask32,
     0x23202},
    {"POPFD cannot set VM", true, 0, 0x0002, 0x20000, i386::interp::popf_mask32, 0x0002},
    {"RF ends clear", false, 0, 0x10002, 0x10000, i386::interp::popf_mask32, 0x0002},
    {"POPFD at cpl 3 sets AC and ID", true, 3, 0x0002, 0x240000, i386::interp::popf_mask32, 0x240002},
    {"POPF at cpl 3 cannot touch AC, IOPL, IF", true, 3, 0x0002, 0x4FFFF, i386::interp::popf_mask16, 0x4DD7},
    {"arithmetic flags, DF, OF, TF, NT", false, 0, 0x0002, 0x4DD5, i386::interp::popf_mask16, 0x4DD7},
};

TEST_F(datamove_stack_test, popf_privilege_table) {
    for (const popf_case_t& c : popf_cases) {
        SCOPED_TRACE(c.name);
        cpu->cr[0] = c.pe ? (cpu->cr[0] | i386::cr0_pe) : (cpu->cr[0] & ~i386::cr0_pe);
        cpu->cpl = c.cpl;
        cpu->split_eflags(c.old_flags);
        EXPECT_EQ(i386::interp::popf_result(cpu.get(), c.popped, c.mask), c.want);
    }
}

TEST_F(datamove_stack_test, popf_setting_if_with_an_interrupt_waiting_ends_the_run) {
    poke16(ss_base + 0xFFFE, 0x0202);
    cpu->regs[4] = 0xFFFE;
    cpu->split_eflags(0x0002);
    cpu->interrupt_request = 0xFF;
    code({0x9D, 0x90, 0x90});
    EXPECT_EQ(run(1), 0u);
    EXPECT_EQ(cpu->keep_running, 0u);
    EXPECT_EQ(cpu->assemble_eflags() & i386::eflags_if, i386::eflags_if);
}

TEST_F(datamove_stack_test, pushfd_pushes_vm_and_rf_as_zero) {
    enter_protected_mode32();
    cpu->eip = 0x10000;
    cpu->regs[4] = 0x2000;
    cpu->split_eflags(0x10202 | 0x40000);
    cpu->eflags |= i386::eflags_rf;
    code({0x9C});
    run_ok();
    EXPECT_EQ(peek32(0x1FFC), 0x40202u);
}

// --- Segment registers in protected mode ----------------------------------------------------------

class datamove_segment_test : public datamove_stack_test {
protected:
    static constexpr uint32_t gdt = 0x5000;
    void SetUp() override {
        datamove_stack_test::SetUp();
        enter_protected_mode32();
        cpu->eip = 0x10000;
        cpu->regs[4] = 0x2000;
        // GDT: null, code (08h), flat writable data with B set (10h), a data
        // segment with DPL 0 (18h).
        std::memset(cpu->ram + gdt, 0, 0x20);
        set_phys32(gdt + 0x08, 0x0000FFFF);
        set_phys32(gdt + 0x0C, 0x00CF9B00);
        set_phys32(gdt + 0x10, 0x0000FFFF);
        set_phys32(gdt + 0x14, 0x00CF9300);
        set_phys32(gdt + 0x18, 0x0000FFFF);
        set_phys32(gdt + 0x1C, 0x00CF9300);
        cpu->gdtr_base = gdt;
        cpu->gdtr_limit = 0x1F;
    }
};

TEST_F(datamove_segment_test, selector_beyond_the_gdt_raises_gp_with_the_selector) {
    const uint16_t ds = cpu->segs[i386::seg_ds].selector;
    cpu->regs[0] = 0xFFFF002B; // MOV DS, EAX: only AX counts, RPL bits cleared
    code({0x8E, 0xD8});
    run_fault(13, 0x28);
    EXPECT_EQ(cpu->segs[i386::seg_ds].selector, ds);
}

TEST_F(datamove_segment_test, null_selectors) {
    cpu->regs[0] = 3;
    code({0x8E, 0xD8, 0x8C, 0xDB}); // MOV DS, AX; MOV EBX, DS
    run_ok(2);
    EXPECT_EQ(cpu->segs[i386::seg_ds].selector, 0);
    EXPECT_EQ(cpu->regs[3], 0u);
    cpu->regs[0] = 0;
    cpu->eip = 0x10000;
    code({0x8E, 0xD0}); // MOV SS, AX
    run_fault(13, 0);
}

TEST_F(datamove_segment_test, pop_ds_of_a_bad_selector_leaves_esp) {
    poke32(0x2000, 0x0030);
    code({0x1F});
    run_fault(13, 0x30);
    EXPECT_EQ(cpu->regs[4], 0x2000u);
    poke32(0x2000, 0x0018);
    run_ok();
    EXPECT_EQ(cpu->segs[i386::seg_ds].selector, 0x18);
    EXPECT_EQ(cpu->regs[4], 0x2004u);
}

TEST_F(datamove_segment_test, pop_ss_with_b_set_makes_the_stack_32_bit) {
    cpu->segs[i386::seg_ss].descriptor_high = 0x00009300; // B clear: a 16-bit stack
    cpu->update_dispatch();
    ASSERT_EQ(cpu->stack_mask, 0xFFFFu);
    cpu->regs[4] = 0xABCD2000;
    poke32(0x2000, 0x0010);
    code({0x66, 0x17, 0x50}); // POP SS (16-bit operand); PUSH EAX
    run_ok(1);
    EXPECT_EQ(cpu->stack_mask, 0xFFFFFFFFu);
    EXPECT_EQ(cpu->regs[4], 0xABCD2002u);
    cpu->regs[4] = 0x3000;
    run_ok(1);
    EXPECT_EQ(cpu->regs[4], 0x2FFCu);
}

} // namespace
} // namespace i386_test
