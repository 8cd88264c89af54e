// The read-modify-write protocol of the ALU template on the segmented sets:
// device pages (the callbacks, their order, widths and addresses, and what an
// exception left pending by either callback leaves behind), operands that run
// past the end of a host page, unfilled TLB entries, page faults, and the
// fetch of an immediate. Also the flat sets' checked window accesses.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "i386/interp/interp.h"
#include "tests/i386/flat_fixture.h"
#include "tests/i386/interp_fixture.h"
#include "tests/i386/scripted_device.h"

namespace i386_test {
namespace {

using access_t = recording_device_t::access_t;

class alu_device_test : public interp_test {
protected:
    scripted_device_t device;
    // The device sits at physical (= linear, paging off) 50000h; DS points at it.
    static constexpr uint32_t device_base = 0x50000;

    void SetUp() override {
        interp_test::SetUp();
        device.attach(*cpu, device_base);
        set_real_segment(i386::seg_ds, 0x5000);
    }

    // One instruction at 1000:0000 with budget 1.
    uint32_t run_one(std::initializer_list<uint8_t> bytes) {
        cpu->eip = 0;
        code(bytes);
        return run(1);
    }
};

TEST_F(alu_device_test, read_modify_write_reads_then_writes_the_same_address) {
    device.store(device_base + 0x105, 1, 0x90);
    cpu->regs[3] = 0x100; // BX
    cpu->regs[1] = 0x80;  // CL
    cpu->flags_lahf = 0xD6;
    ASSERT_EQ(run_one({0x00, 0x4F, 0x05}), 0u); // ADD [BX+05h], CL
    const std::vector<access_t> want = {{'r', 8, device_base + 0x105, 0x90},
                                        {'w', 8, device_base + 0x105, 0x10}};
    EXPECT_EQ(device.accesses, want);
    EXPECT_EQ(cpu->flags_lahf, 0x03);
    EXPECT_EQ(cpu->flags_of, 1);
    EXPECT_EQ(cpu->scratch & 0xFF, 0x10u);
    EXPECT_EQ(cpu->eip, 3u);
}

TEST_F(alu_device_test, register_destination_forms_only_read) {
    device.store(device_base + 0x10, 4, 0x12345678);
    cpu->regs[0] = 0x11111111;
    ASSERT_EQ(run_one({0x66, 0x03, 0x06, 0x10, 0x00}), 0u); // ADD EAX, [0010h]
    ASSERT_EQ(device.accesses.size(), 1u);
    EXPECT_EQ(device.accesses[0], (access_t{'r', 32, device_base + 0x10, 0x12345678}));
    EXPECT_EQ(cpu->regs[0], 0x23456789u);
    device.accesses.clear();
    ASSERT_EQ(run_one({0x0A, 0x26, 0x10, 0x00}), 0u); // OR AH, [0010h]
    ASSERT_EQ(device.accesses.size(), 1u);
    EXPECT_EQ(device.accesses[0].kind, 'r');
    EXPECT_EQ(cpu->regs[0], 0x23457F89u);
}

TEST_F(alu_device_test, or_with_zero_still_writes) {
    device.store(device_base + 0x20, 2, 0xBEEF);
    cpu->flags_lahf = 0x03;
    cpu->flags_of = 1;
    ASSERT_EQ(run_one({0x83, 0x0E, 0x20, 0x00, 0x00}), 0u); // OR word [0020h], 0
    const std::vector<access_t> want = {{'r', 16, device_base + 0x20, 0xBEEF},
                                        {'w', 16, device_base + 0x20, 0xBEEF}};
    EXPECT_EQ(device.accesses, want);
    EXPECT_EQ(cpu->flags_lahf, 0x82); // SF; CF and OF cleared; PF of EFh odd
    EXPECT_EQ(cpu->flags_of, 0);
}

// AND with all ones and SUB of 0 leave the value as it was, and still write it
// back: the device sees every write the guest's instruction makes.
TEST_F(alu_device_test, and_with_all_ones_and_sub_of_zero_still_write) {
    struct case_t {
        std::vector<uint8_t> code;
        int width;
        uint8_t want_lahf;
    };
    const case_t cases[] = {
        {{0x81, 0x26, 0x20, 0x00, 0xFF, 0xFF}, 16, 0x82}, // AND word [0020h], FFFFh
        {{0x83, 0x26, 0x20, 0x00, 0xFF}, 16, 0x82},       // AND word [0020h], -1
        {{0x83, 0x2E, 0x20, 0x00, 0x00}, 16, 0x82},       // SUB word [0020h], 0
        {{0x80, 0x2E, 0x20, 0x00, 0x00}, 8, 0x82},        // SUB byte [0020h], 0: EFh
        {{0x1B, 0x06, 0x20, 0x00}, 16, 0x02},             // SBB AX, [0020h]: read only
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.code[1]);
        device.accesses.clear();
        device.store(device_base + 0x20, 2, 0xBEEF);
        cpu->regs[0] = 0xBEEF;
        cpu->flags_lahf = 0x03;
        cpu->flags_of = 1;
        cpu->eip = 0;
        std::memcpy(cpu->ram + code_linear(), c.code.data(), c.code.size());
        ASSERT_EQ(run(1), 0u);
        const uint32_t value = c.width == 8 ? 0xEF : 0xBEEF;
        std::vector<access_t> want = {{'r', c.width, device_base + 0x20, value}};
        if (c.code[0] != 0x1B) want.push_back({'w', c.width, device_base + 0x20, value});
        EXPECT_EQ(device.accesses, want);
        EXPECT_EQ(device.load(device_base + 0x20, 2), 0xBEEFu);
        if (c.code[0] == 0x1B) {
            // BEEFh - BEEFh - CF 1 = FFFFh: SF AF PF CF
            EXPECT_EQ(cpu->regs[0], 0xFFFFu);
            EXPECT_EQ(cpu->flags_lahf, 0x97);
        } else {
            EXPECT_EQ(cpu->flags_lahf, c.want_lahf);
        }
        EXPECT_EQ(cpu->flags_of, 0);
        EXPECT_EQ(cpu->eip, c.code.size());
    }
}

TEST_F(alu_device_test, a_device_operand_past_the_page_end_goes_whole_to_the_device) {
    // The entry is filled first (by a byte access), so the dword at FFEh is the
    // device's own: one read32 and one write32 at FFEh.
    device.store(device_base + 0xFFE, 4, 0x00010002);
    cpu->regs[0] = 0x00000005;
    ASSERT_EQ(run_one({0x02, 0x06, 0x00, 0x00}), 0u); // ADD AL, [0000h]: fills the entry
    device.accesses.clear();
    ASSERT_EQ(run_one({0x66, 0x01, 0x06, 0xFE, 0x0F}), 0u); // ADD [0FFEh], EAX
    const std::vector<access_t> want = {{'r', 32, device_base + 0xFFE, 0x00010002},
                                        {'w', 32, device_base + 0xFFE, 0x00010002 + cpu->regs[0]}};
    EXPECT_EQ(device.accesses, want);
}

TEST_F(alu_device_test, an_unfilled_entry_goes_through_the_refill_record) {
    // Fresh entry: the refill record fills it and passes the dword at FFEh to
    // the page-straddling record, which splits it into words.
    device.store(device_base + 0xFFE, 4, 0x00010002);
    cpu->regs[0] = 0x00000005;
    ASSERT_EQ(run_one({0x66, 0x01, 0x06, 0xFE, 0x0F}), 0u); // ADD [0FFEh], EAX
    ASSERT_EQ(device.accesses.size(), 4u);
    EXPECT_EQ(device.accesses[0], (access_t{'r', 16, device_base + 0xFFE, 0x0002}));
    EXPECT_EQ(device.accesses[1], (access_t{'r', 16, device_base + 0x1000, 0x0001}));
    EXPECT_EQ(device.accesses[2], (access_t{'w', 16, device_base + 0xFFE, 0x0007}));
    EXPECT_EQ(device.accesses[3], (access_t{'w', 16, device_base + 0x1000, 0x0001}));
    EXPECT_EQ(device.load(device_base + 0xFFE, 4), 0x00010007u);
}

TEST_F(alu_device_test, a_read_fault_changes_nothing) {
    device.store(device_base + 0x30, 1, 0x7F);
    device.fail_read_vector = 14;
    cpu->regs[0] = 0x01;
    cpu->flags_lahf = 0xD7;
    cpu->flags_of = 1;
    // The override is what reaches the device.
    set_real_segment(i386::seg_ds, 0x2000);
    set_real_segment(i386::seg_es, 0x5000);
    ASSERT_EQ(run_one({0x26, 0x10, 0x06, 0x30, 0x00}), 1u); // ES: ADC [0030h], AL
    EXPECT_EQ(cpu->pending_vector, 14u);
    EXPECT_EQ(cpu->eip, 0u); // the prefix byte
    ASSERT_EQ(device.accesses.size(), 1u);
    EXPECT_EQ(device.accesses[0], (access_t{'r', 8, device_base + 0x30, 0x7F}));
    EXPECT_EQ(cpu->flags_lahf, 0xD7);
    EXPECT_EQ(cpu->flags_of, 1);
}

// A device write that fails leaves the guest as the instruction found it,
// flags included, and the instruction, run again, gives what an uninterrupted
// one gives: ADC keeps its original carry-in.
TEST_F(alu_device_test, a_write_fault_leaves_the_flags_for_the_restart) {
    struct case_t {
        std::vector<uint8_t> code;
        uint32_t stored, want;
        uint8_t want_lahf, want_of;
    };
    const case_t cases[] = {
        // ADC [0040h], AL with AL = 01h, byte FFh, CF = 1: 01h, CF AF
        {{0x10, 0x06, 0x40, 0x00}, 0xFF, 0x01, 0x13, 0},
        // ADC word [0040h], 7FFFh (81h /2), word 0000h, CF = 1: 8000h, SF AF PF OF
        {{0x81, 0x16, 0x40, 0x00, 0xFF, 0x7F}, 0x0000, 0x8000, 0x96, 1},
        // ADD byte [0040h], 01h (80h /0), byte 7Fh: 80h
        {{0x80, 0x06, 0x40, 0x00, 0x01}, 0x7F, 0x80, 0x92, 1},
        // SBB [0040h], AL with AL = 01h, byte 10h, CF = 1: 0Eh, AF; a restart that
        // borrowed the CF of its first attempt (0) would give 0Fh
        {{0x18, 0x06, 0x40, 0x00}, 0x10, 0x0E, 0x12, 0},
        // SBB word [0040h], 0001h (81h /3), word 8000h, CF = 1: 7FFEh, AF OF
        {{0x81, 0x1E, 0x40, 0x00, 0x01, 0x00}, 0x8000, 0x7FFE, 0x12, 1},
        // SUB byte [0040h], 01h (80h /5), byte 00h: FFh, SF AF PF CF
        {{0x80, 0x2E, 0x40, 0x00, 0x01}, 0x00, 0xFF, 0x97, 0},
        // AND [0040h], AL with AL = 01h, byte FFh: 01h
        {{0x20, 0x06, 0x40, 0x00}, 0xFF, 0x01, 0x02, 0},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.code[0]);
        device.accesses.clear();
        const int width = c.code[0] == 0x81 ? 2 : 1;
        device.store(device_base + 0x40, width, c.stored);
        cpu->regs[0] = 0x01;
        cpu->flags_lahf = 0x47; // CF and ZF: a carry-out of 1 would look the same as the carry-in
        cpu->flags_of = 0;
        cpu->eip = 0;
        std::vector<uint8_t> bytes = c.code;
        std::memcpy(cpu->ram + code_linear(), bytes.data(), bytes.size());
        device.fail_write_vector = 14;
        ASSERT_EQ(run(1), 1u);
        EXPECT_EQ(cpu->eip, 0u);
        EXPECT_EQ(cpu->flags_lahf, 0x47) << "flags before the write succeeded";
        EXPECT_EQ(cpu->flags_of, 0);
        EXPECT_EQ(cpu->regs[0], 0x01u);
        EXPECT_EQ(device.load(device_base + 0x40, width), c.stored);
        // Restart, as the guest's handler returning to the instruction does.
        cpu->pending_vector = 0;
        device.fail_write_vector = 0;
        ASSERT_EQ(run(1), 0u);
        EXPECT_EQ(device.load(device_base + 0x40, width), c.want);
        EXPECT_EQ(cpu->flags_lahf, c.want_lahf);
        EXPECT_EQ(cpu->flags_of, c.want_of);
        EXPECT_EQ(cpu->eip, bytes.size());
    }
}

TEST_F(alu_device_test, the_group_immediate_is_fetched_before_the_device_is_touched) {
    // 80h /2 with its immediate on the next code page, which is absent: the
    // fetch faults, and the device sees nothing.
    cpu->write_control_register(0, cpu->cr[0] | i386::cr0_pe); // paging needs protected mode
    map_page(0x10000 + 0xFFC, 0x10000);
    map_page(0x11000, 0x11000, false);
    map_page(device_base, device_base);
    map_page(device_base + 0x1000, device_base + 0x1000);
    enable_paging();
    cpu->eip = 0xFFC;
    poke(0x10000 + 0xFFC, {0x80, 0x16, 0x40, 0x00}); // ADC byte [0040h], imm8 on the next page
    EXPECT_EQ(run(1), 1u);
    EXPECT_EQ(cpu->pending_vector, 14u);
    EXPECT_EQ(cpu->cr[2], 0x11000u);
    EXPECT_TRUE(device.accesses.empty());
    EXPECT_EQ(cpu->eip, 0xFFCu);
}

// Operands of RAM pages: the page-straddling record for a word at FFFh and a
// dword at FFDh-FFFh, with the whole value's flags; a fault on the second page
// changes nothing.
class alu_straddle_test : public interp_test {};

TEST_F(alu_straddle_test, ram_operands_across_a_page_end) {
    struct case_t {
        std::vector<uint8_t> code; // DS:0FFxh
        uint32_t address;
        int width;
    };
    const case_t cases[] = {
        {{0x01, 0x06, 0xFF, 0x0F}, 0x20FFF, 2},       // ADD [0FFFh], AX
        {{0x66, 0x01, 0x06, 0xFD, 0x0F}, 0x20FFD, 4}, // ADD [0FFDh], EAX
        {{0x66, 0x01, 0x06, 0xFE, 0x0F}, 0x20FFE, 4}, {{0x66, 0x01, 0x06, 0xFF, 0x0F}, 0x20FFF, 4},
        {{0x66, 0x01, 0x06, 0xFC, 0x0F}, 0x20FFC, 4}, // inside the page
        {{0x66, 0x03, 0x06, 0xFE, 0x0F}, 0x20FFE, 4}, // ADD EAX, [0FFEh]
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.address);
        poke32(c.address, 0x8000FFFF);
        cpu->regs[0] = 0x80000001;
        cpu->eip = 0;
        std::memcpy(cpu->ram + code_linear(), c.code.data(), c.code.size());
        ASSERT_EQ(run(1), 0u);
        const uint32_t sum = c.width == 2 ? 0x0000u : 0x00010000u;
        if (c.code[c.code[0] == 0x66 ? 1 : 0] == 0x03)
            EXPECT_EQ(cpu->regs[0], sum);
        else
            EXPECT_EQ(c.width == 2 ? peek16(c.address) : peek32(c.address), sum);
        // Word: FFFFh + 0001h = 0000h with CF ZF AF PF; dword: 8000FFFFh +
        // 80000001h = 00010000h with CF AF PF OF.
        EXPECT_EQ(cpu->flags_lahf, c.width == 2 ? 0x57 : 0x17);
        EXPECT_EQ(cpu->flags_of, c.width == 2 ? 0 : 1);
    }
}

TEST_F(alu_straddle_test, a_missing_second_page_faults_and_writes_nothing) {
    cpu->write_control_register(0, cpu->cr[0] | i386::cr0_pe);
    map_page(0x10000, 0x10000);
    map_page(0x20000, 0x20000);
    map_page(0x21000, 0x21000, false);
    enable_paging();
    // One fault at the missing page's start whatever the split; a plain store
    // writes none of its bytes either (error code 2: a write).
    struct case_t {
        const char* what;
        std::vector<uint8_t> code;
        uint32_t error_code;
    };
    const case_t cases[] = {
        {"ADD dword at FFEh", {0x66, 0x01, 0x06, 0xFE, 0x0F}, 0},
        {"ADD dword at FFDh", {0x66, 0x01, 0x06, 0xFD, 0x0F}, 0},
        {"ADD dword at FFFh", {0x66, 0x01, 0x06, 0xFF, 0x0F}, 0},
        {"ADD word at FFFh", {0x01, 0x06, 0xFF, 0x0F}, 0},
        {"MOV word at FFFh", {0x89, 0x06, 0xFF, 0x0F}, 2},
        {"MOV dword at FFDh", {0x66, 0x89, 0x06, 0xFD, 0x0F}, 2},
        {"MOV dword at FFEh", {0x66, 0x89, 0x06, 0xFE, 0x0F}, 2},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.what);
        poke32(0x20FFC, 0x11223344);
        cpu->flags_lahf = 0x02;
        cpu->flags_of = 0;
        cpu->eip = 0;
        std::memcpy(cpu->ram + 0x10000, c.code.data(), c.code.size());
        ASSERT_EQ(run(1), 1u);
        EXPECT_EQ(cpu->pending_vector, 14u);
        EXPECT_EQ(cpu->pending_error_code, c.error_code);
        EXPECT_EQ(cpu->cr[2], 0x21000u);
        EXPECT_EQ(peek32(0x20FFC), 0x11223344u);
        EXPECT_EQ(cpu->flags_lahf, 0x02);
        EXPECT_EQ(cpu->eip, 0u);
        cpu->pending_vector = 0;
    }
}

// The flat sets: an operand that lies in, or runs into, a page the guest has
// not allocated records #PF and changes nothing; one that runs into the next
// allocated page is accessed whole.
class alu_flat_test : public flat_cpu_test<0x2000> {
protected:
    uint32_t run_at(std::initializer_list<uint8_t> bytes) {
        std::memcpy(cpu->flat_window + code_page, bytes.begin(), bytes.size());
        cpu->eip = code_page;
        return i386::i386_execute(cpu.get(), 1);
    }
};

TEST_F(alu_flat_test, operands_across_pages_and_into_missing_pages) {
    uint8_t* w = cpu->flat_window;
    // A dword across the two allocated pages is one operand.
    uint32_t v = 0x8000FFFF;
    std::memcpy(w + data_page + 0xFFE, &v, 4);
    cpu->regs[0] = 0x80000001;
    cpu->regs[3] = data_page + 0xFFE;
    ASSERT_EQ(run_at({0x01, 0x03}), 0u); // ADD [EBX], EAX
    std::memcpy(&v, w + data_page + 0xFFE, 4);
    EXPECT_EQ(v, 0x00010000u);
    EXPECT_EQ(cpu->flags_lahf, 0x17);
    EXPECT_EQ(cpu->eip, code_page + 2);

    // Into the page after them, which is not allocated: nothing changes.
    const uint32_t last = data_page + 0x1FFE;
    std::memcpy(w + last, "\x12\x34", 2);
    cpu->regs[3] = last;
    cpu->flags_lahf = 0x02;
    cpu->flags_of = 1;
    ASSERT_EQ(run_at({0x11, 0x03}), 1u); // ADC [EBX], EAX
    EXPECT_EQ(cpu->pending_vector, 14u);
    EXPECT_EQ(cpu->cr[2], data_page + 0x2000);
    EXPECT_EQ(std::memcmp(w + last, "\x12\x34", 2), 0);
    EXPECT_EQ(cpu->flags_lahf, 0x02);
    EXPECT_EQ(cpu->flags_of, 1);
    EXPECT_EQ(cpu->eip, code_page);
    cpu->pending_vector = 0;

    // A load from a missing page leaves the register alone.
    cpu->regs[6] = 0x00700000;
    cpu->regs[0] = 0x1234;
    ASSERT_EQ(run_at({0x03, 0x06}), 1u); // ADD EAX, [ESI]
    EXPECT_EQ(cpu->pending_vector, 14u);
    EXPECT_EQ(cpu->pending_error_code, 0u);
    EXPECT_EQ(cpu->cr[2], 0x00700000u);
    EXPECT_EQ(cpu->regs[0], 0x1234u);
    cpu->pending_vector = 0;
}

} // namespace
} // namespace i386_test

namespace i386_test {
namespace {

// The forms of XOR, CMP, TEST, NOT, NEG, MUL, IMUL, DIV, IDIV, INC and DEC on a
// device page: read-modify-write forms read once and write once at the same
// address, read-only forms read once, and a failing callback changes nothing
// the restarted instruction would see.
TEST_F(alu_device_test, unary_forms_read_then_write_the_same_address) {
    struct case_t {
        const char* name;
        std::initializer_list<uint8_t> code;
        uint32_t before, after;
        int bits;
        bool flags_change;
    };
    const case_t cases[] = {
        {"NOT word [BX+05h]", {0xF7, 0x57, 0x05}, 0x1234, 0xEDCB, 16, false},
        {"NEG byte [BX+05h]", {0xF6, 0x5F, 0x05}, 0x01, 0xFF, 8, true},
        {"INC word [BX+05h]", {0xFF, 0x47, 0x05}, 0xFFFF, 0x0000, 16, true},
        {"DEC dword [BX+05h]", {0x66, 0xFF, 0x4F, 0x05}, 0, 0xFFFFFFFF, 32, true},
        {"XOR [BX+05h], CX", {0x31, 0x4F, 0x05}, 0x0F0F, 0x0FF0, 16, true},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        device.accesses.clear();
        device.store(device_base + 0x105, 4, c.before);
        cpu->regs[3] = 0x100;
        cpu->regs[1] = 0x00FF;
        cpu->flags_lahf = 0xD7;
        cpu->flags_of = 1;
        ASSERT_EQ(run_one(c.code), 0u);
        const std::vector<access_t> want = {{'r', c.bits, device_base + 0x105, c.before},
                                            {'w', c.bits, device_base + 0x105, c.after}};
        EXPECT_EQ(device.accesses, want);
        EXPECT_EQ(cpu->eip, c.code.size());
        if (!c.flags_change) {
            EXPECT_EQ(cpu->flags_lahf, 0xD7);
            EXPECT_EQ(cpu->flags_of, 1);
        } else {
            EXPECT_NE(cpu->flags_lahf, 0xD7);
        }
    }
}

TEST_F(alu_device_test, read_only_forms_read_once_and_never_write) {
    const std::initializer_list<uint8_t> codes[] = {
        {0x39, 0x4F, 0x05},             // CMP [BX+05h], CX
        {0xF7, 0x47, 0x05, 0x34, 0x12}, // TEST word [BX+05h], 1234h
        {0x85, 0x4F, 0x05},             // TEST [BX+05h], CX
        {0xF7, 0x67, 0x05},             // MUL word [BX+05h]
        {0xF6, 0x7F, 0x05},             // IDIV byte [BX+05h]
        {0x69, 0x4F, 0x05, 0x03, 0x00}, // IMUL CX, [BX+05h], 3
        {0x0F, 0xAF, 0x4F, 0x05},       // IMUL CX, [BX+05h]
        {0x83, 0x7F, 0x05, 0x01},       // CMP word [BX+05h], 1
    };
    for (const auto& code_bytes : codes) {
        SCOPED_TRACE(int(code_bytes.begin()[0]));
        device.accesses.clear();
        device.store(device_base + 0x105, 2, 0x0007);
        cpu->regs[3] = 0x100;
        cpu->regs[1] = 2;
        cpu->regs[0] = 0x0100;
        cpu->regs[2] = 0;
        ASSERT_EQ(run_one(code_bytes), 0u);
        ASSERT_EQ(device.accesses.size(), 1u);
        EXPECT_EQ(device.accesses[0].kind, 'r');
        EXPECT_EQ(device.accesses[0].address, device_base + 0x105);
        EXPECT_EQ(cpu->eip, code_bytes.size());
        if (code_bytes.begin()[0] == 0x0F) EXPECT_EQ(cpu->regs[1], 14u); // 7 x 2
    }
}

TEST_F(alu_device_test, a_faulting_source_leaves_the_accumulators_and_flags) {
    device.fail_read_vector = 14;
    for (std::initializer_list<uint8_t> bytes : {std::initializer_list<uint8_t>{0xF7, 0x67, 0x05},
                                                 {0xF7, 0x77, 0x05},
                                                 {0x6B, 0x4F, 0x05, 0x03},
                                                 {0xF6, 0x5F, 0x05},
                                                 {0xFE, 0x47, 0x05}}) {
        SCOPED_TRACE(int(bytes.begin()[0]));
        device.accesses.clear();
        cpu->regs[0] = 0x11112222;
        cpu->regs[1] = 0x33334444;
        cpu->regs[2] = 0x55556666;
        cpu->regs[3] = 0x100;
        cpu->flags_lahf = 0x93;
        cpu->flags_of = 1;
        ASSERT_EQ(run_one(bytes), 1u);
        EXPECT_EQ(cpu->pending_vector, 14u);
        EXPECT_EQ(cpu->eip, 0u);
        EXPECT_EQ(cpu->regs[0], 0x11112222u);
        EXPECT_EQ(cpu->regs[1], 0x33334444u);
        EXPECT_EQ(cpu->regs[2], 0x55556666u);
        EXPECT_EQ(cpu->flags_lahf, 0x93);
        EXPECT_EQ(cpu->flags_of, 1);
        EXPECT_EQ(device.accesses.size(), 1u) << "no write after a failed read";
        cpu->pending_vector = 0;
    }
}

TEST_F(alu_device_test, a_zero_divisor_on_a_device_raises_de) {
    device.store(device_base + 0x105, 2, 0);
    cpu->regs[3] = 0x100;
    cpu->regs[0] = 0x1234;
    ASSERT_EQ(run_one({0xF7, 0x77, 0x05}), 1u); // DIV word [BX+05h]
    EXPECT_EQ(cpu->pending_vector, 0u);
    EXPECT_EQ(cpu->eip, 0u);
    EXPECT_EQ(cpu->regs[0], 0x1234u);
}

TEST_F(alu_flat_test, group3_and_inc_on_a_missing_page_change_nothing) {
    for (std::initializer_list<uint8_t> bytes :
         {std::initializer_list<uint8_t>{0xF7, 0x33}, // DIV dword [EBX]
          {0xF7, 0x1B},                               // NEG dword [EBX]
          {0xFF, 0x03},                               // INC dword [EBX]
          {0x69, 0x03, 1, 0, 0, 0}}) {                // IMUL EAX, [EBX], 1
        SCOPED_TRACE(int(bytes.begin()[0]));
        cpu->regs[0] = 0x1234;
        cpu->regs[2] = 0;
        cpu->regs[3] = 0x00700000;
        cpu->flags_lahf = 0x02;
        cpu->flags_of = 1;
        ASSERT_EQ(run_at(bytes), 1u);
        EXPECT_EQ(cpu->pending_vector, 14u);
        EXPECT_EQ(cpu->cr[2], 0x00700000u);
        EXPECT_EQ(cpu->eip, code_page);
        EXPECT_EQ(cpu->regs[0], 0x1234u);
        EXPECT_EQ(cpu->flags_lahf, 0x02);
        EXPECT_EQ(cpu->flags_of, 1);
        cpu->pending_vector = 0;
    }
}

// --- The two-byte families on a device page ------------------------------------------------

// BT only reads; BTS, BTR and BTC read, then write the changed word. A
// register bit offset of FFFFh selects the word two bytes below.
TEST_F(alu_device_test, bit_tests_read_and_write_once) {
    struct case_t {
        uint8_t second;
        uint16_t offset;
        uint32_t address;
        uint16_t written; // 0: no write
        uint8_t cf;
    };
    const case_t cases[] = {
        {0xA3, 0x0001, 0x10, 0, 0},      // BT [0010h], AX
        {0xAB, 0x0001, 0x10, 0x8003, 0}, // BTS
        {0xB3, 0x000F, 0x10, 0x0001, 1}, // BTR
        {0xBB, 0x0010, 0x12, 0x5554, 1}, // BTC: the next word
        {0xA3, 0xFFFF, 0x0E, 0, 0},      // BT: bit 15 of the word below
    };
    for (const case_t& k : cases) {
        SCOPED_TRACE(int(k.second));
        device.accesses.clear();
        device.store(device_base + 0x0E, 2, 0x7FFF);
        device.store(device_base + 0x10, 2, 0x8001);
        device.store(device_base + 0x12, 2, 0x5555);
        cpu->regs[0] = k.offset;
        cpu->flags_lahf = 0xD6;
        cpu->flags_of = 1;
        ASSERT_EQ(run_one({0x0F, k.second, 0x06, 0x10, 0x00}), 0u);
        const uint32_t old = device.load(device_base + k.address, 2);
        std::vector<access_t> want = {{'r', 16, device_base + k.address, k.written ? 0u : old}};
        if (k.written) {
            want[0].value = k.address == 0x12 ? 0x5555 : 0x8001;
            want.push_back({'w', 16, device_base + k.address, k.written});
        }
        EXPECT_EQ(device.accesses, want);
        EXPECT_EQ(cpu->flags_lahf, 0xD6 | k.cf);
        EXPECT_EQ(cpu->flags_of, 1);
        EXPECT_EQ(cpu->eip, 5u);
    }
}

// A write callback that faults: CF is already the tested bit, the word keeps
// its old value, EIP stays on the instruction.
TEST_F(alu_device_test, bit_test_write_fault_keeps_the_operand) {
    device.store(device_base + 0x10, 2, 0x0004);
    device.fail_write_vector = 14;
    cpu->regs[0] = 2;
    cpu->flags_lahf = 0x02;
    EXPECT_EQ(run_one({0x0F, 0xAB, 0x06, 0x10, 0x00}), 1u); // BTS [0010h], AX
    EXPECT_EQ(cpu->pending_vector, 14u);
    EXPECT_EQ(cpu->eip, 0u);
    EXPECT_EQ(cpu->flags_lahf, 0x03);
    EXPECT_EQ(device.load(device_base + 0x10, 2), 0x0004u);
}

// SHLD and SHRD with a masked count of 0 (CL 0, or 16 for a word) read and
// do not write; a real count reads, then writes the result.
TEST_F(alu_device_test, double_shift_by_zero_only_reads) {
    for (uint8_t cl : {uint8_t(0), uint8_t(16), uint8_t(4)}) {
        SCOPED_TRACE(int(cl));
        device.accesses.clear();
        device.store(device_base + 0x20, 2, 0x1234);
        cpu->regs[0] = 0xABCD;
        cpu->regs[1] = cl;
        cpu->flags_lahf = 0xD7;
        cpu->flags_of = 1;
        ASSERT_EQ(run_one({0x0F, 0xA5, 0x06, 0x20, 0x00}), 0u); // SHLD [0020h], AX, CL
        std::vector<access_t> want = {{'r', 16, device_base + 0x20, 0x1234}};
        if (cl == 4) {
            want.push_back({'w', 16, device_base + 0x20, 0x234A});
            // CF is bit 12 of 1234h; PF of 4Ah odd; OF by the rule: MSB XOR CF.
            EXPECT_EQ(cpu->flags_lahf, 0x03);
            EXPECT_EQ(cpu->flags_of, 1);
        } else {
            EXPECT_EQ(cpu->flags_lahf, 0xD7);
            EXPECT_EQ(cpu->flags_of, 1);
        }
        EXPECT_EQ(device.accesses, want);
    }
}

// The memory forms of MOV and MOV r/m, imm with a segment override naming
// the device: each operand reaches the record whole, once, at its address
// (past the page end too); a load's register gets the device's value.
TEST_F(alu_device_test, moves_and_immediate_stores_go_whole_to_the_device) {
    set_real_segment(i386::seg_ds, 0x2000);
    set_real_segment(i386::seg_es, 0x5000);
    struct device_case_t {
        const char* name;
        std::vector<uint8_t> code;
        std::vector<access_t> want;
    };
    device.store(device_base + 0x334, 4, 0x89ABCDEF);
    const device_case_t cases[] = {
        {"ES: MOV [BX+0234h], SI", {0x26, 0x89, 0xB7, 0x34, 0x02}, {{'w', 16, device_base + 0x334, 0x0010}}},
        {"ES: MOV [BX+0234h], ESI", {0x26, 0x66, 0x89, 0xB7, 0x34, 0x02}, {{'w', 32, device_base + 0x334, 0x10}}},
        {"ES: MOV byte [BX+0234h], 5Ah", {0x26, 0xC6, 0x87, 0x34, 0x02, 0x5A}, {{'w', 8, device_base + 0x334, 0x5A}}},
        {"ES: MOV word [0FFFh], 1234h", {0x26, 0xC7, 0x06, 0xFF, 0x0F, 0x34, 0x12}, {{'w', 16, device_base + 0xFFF, 0x1234}}},
        {"ES: MOV DX, [BX+0234h]", {0x26, 0x8B, 0x97, 0x34, 0x02}, {{'r', 16, device_base + 0x334, 0x005A}}},
    };
    for (const device_case_t& c : cases) {
        SCOPED_TRACE(c.name);
        cpu->regs[3] = 0x100;
        cpu->regs[6] = 0x10;
        cpu->eip = 0;
        device.accesses.clear();
        std::memcpy(cpu->ram + code_linear(), c.code.data(), c.code.size());
        ASSERT_EQ(run(1), 0u);
        EXPECT_EQ(device.accesses, c.want);
        EXPECT_EQ(cpu->eip, c.code.size());
    }
    EXPECT_EQ(cpu->regs[2] & 0xFFFF, 0x005Au);
}

// SETcc writes one byte; MOVZX and CMOVcc read once; LES reads the offset,
// then the selector; a 16-bit LFS reads both in one dword.
TEST_F(alu_device_test, moves_and_far_pointers_on_a_device) {
    device.store(device_base + 0x30, 4, 0x56781234);
    cpu->flags_lahf = 0x42; // ZF
    ASSERT_EQ(run_one({0x0F, 0x94, 0x06, 0x30, 0x00}), 0u); // SETE [0030h]
    EXPECT_EQ(device.accesses, (std::vector<access_t>{{'w', 8, device_base + 0x30, 1}}));
    device.accesses.clear();
    ASSERT_EQ(run_one({0x0F, 0xB7, 0x1E, 0x30, 0x00}), 0u); // MOVZX BX, [0030h]
    EXPECT_EQ(device.accesses, (std::vector<access_t>{{'r', 16, device_base + 0x30, 0x1201}}));
    device.accesses.clear();
    ASSERT_EQ(run_one({0x0F, 0x45, 0x1E, 0x30, 0x00}), 0u); // CMOVNE BX, [0030h]: not taken
    EXPECT_EQ(device.accesses, (std::vector<access_t>{{'r', 16, device_base + 0x30, 0x1201}}));
    EXPECT_EQ(cpu->regs[3] & 0xFFFF, 0x1201u);
    device.accesses.clear();
    ASSERT_EQ(run_one({0xC4, 0x3E, 0x30, 0x00}), 0u); // LES DI, [0030h]
    EXPECT_EQ(device.accesses, (std::vector<access_t>{{'r', 16, device_base + 0x30, 0x1201},
                                                      {'r', 16, device_base + 0x32, 0x5678}}));
    EXPECT_EQ(cpu->segs[i386::seg_es].selector, 0x5678);
    device.accesses.clear();
    ASSERT_EQ(run_one({0x0F, 0xB4, 0x3E, 0x30, 0x00}), 0u); // LFS DI, [0030h]
    EXPECT_EQ(device.accesses, (std::vector<access_t>{{'r', 32, device_base + 0x30, 0x56781201}}));
    EXPECT_EQ(cpu->segs[i386::seg_fs].selector, 0x5678);
}

} // namespace
} // namespace i386_test
