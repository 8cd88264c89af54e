// The 15-byte limit of an instruction: 15 bytes run, 16 raise #GP(0) with EIP
// at the first prefix and nothing changed, whichever byte (a prefix, the
// opcode word, a displacement, an immediate) is the 16th, and before any byte
// beyond the limit is fetched.
#include <gtest/gtest.h>

#include <vector>

#include "i386/interp/interp.h"
#include "tests/flat_window.h"
#include "tests/i386/interp_fixture.h"

namespace i386_test {
namespace {

using namespace i386;

struct length_case_t {
    const char* name;
    bool code32;
    unsigned prefixes; // copies of `prefix` before the body
    uint8_t prefix;
    std::vector<uint8_t> body; // opcode, ModRM, SIB, displacement, immediate
    uint32_t end = 15;         // EIP after the 15-byte form (HLT stays on itself)
};

class length_test : public interp_test, public ::testing::WithParamInterface<length_case_t> {};

TEST_P(length_test, FifteenRunSixteenFault) {
    const length_case_t& c = GetParam();
    if (c.code32) enter_protected_mode32();
    const uint32_t at = c.code32 ? 0x10000 : 0;
    cpu->eip = at;
    for (int extra = 0; extra <= 1; ++extra) {
        SCOPED_TRACE(extra ? "16 bytes" : "15 bytes");
        const unsigned prefixes = c.prefixes + extra;
        ASSERT_EQ(prefixes + c.body.size(), 15u + extra);
        for (uint32_t i = 0; i < 32; ++i)
            cpu->ram[0x10000 + i] = 0x90;
        for (unsigned i = 0; i < prefixes; ++i)
            cpu->ram[0x10000 + i] = c.prefix;
        for (size_t i = 0; i < c.body.size(); ++i)
            cpu->ram[0x10000 + prefixes + i] = c.body[i];
        cpu->eip = at;
        cpu->regs[0] = 0x11111111;
        cpu->regs[3] = 0x100;
        cpu->regs[1] = 0;
        poke32(0x20100, 0xCAFEF00D);
        poke32(0x00100, 0xCAFEF00D); // the same data for flat 32-bit segments
        const uint64_t count = cpu->instruction_count;
        const uint32_t result = run(1);
        if (!extra) {
            EXPECT_EQ(result, 0u);
            EXPECT_EQ(cpu->eip, at + c.end);
            EXPECT_EQ(cpu->pending_vector, 0u);
        } else {
            EXPECT_EQ(result, 1u);
            EXPECT_EQ(cpu->pending_vector, 13u);
            EXPECT_EQ(cpu->pending_error_code, 0u);
            EXPECT_EQ(cpu->eip, at);
            EXPECT_EQ(cpu->regs[0], 0x11111111u);
            EXPECT_EQ(cpu->regs[1], 0u);
            EXPECT_EQ(cpu->regs[3], 0x100u);
            EXPECT_EQ(peek32(0x20100), 0xCAFEF00Du);
            cpu->pending_vector = cpu->pending_error_code = 0;
        }
        EXPECT_EQ(cpu->instruction_count, count + 1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Forms, length_test,
    ::testing::Values(
        // The 16th byte is a prefix before the opcode.
        length_case_t{"hlt", false, 14, 0x26, {0xF4}, 0},
        // ... the second byte of the opcode word (a register form: no fetch after it).
        length_case_t{"mov_bx_ax", false, 13, 0x26, {0x89, 0xC3}},
        length_case_t{"mov_bx_ax_rep", false, 13, 0xF3, {0x89, 0xC3}},
        // ... the same after operand-size prefixes, each switching the table.
        length_case_t{"mov_cx_ax_66", false, 13, 0x66, {0x89, 0xC1}},
        // ... the high byte of a 16-bit displacement.
        length_case_t{"mov_ax_disp16", false, 11, 0x26, {0x8B, 0x87, 0x00, 0x00}},
        // ... an 8-bit displacement.
        length_case_t{"mov_ax_disp8", false, 12, 0x3E, {0x8B, 0x47, 0x00}},
        // 32-bit code: SIB and a 32-bit displacement.
        length_case_t{"mov_eax_sib_disp32", true, 8, 0x3E, {0x8B, 0x84, 0x0B, 0x00, 0x00, 0x00, 0x00}},
        // 16-bit code with 67h: 32-bit addressing, 32-bit displacement.
        length_case_t{"mov_67_disp32", false, 8, 0x3E, {0x67, 0x8B, 0x05, 0x00, 0x01, 0x00, 0x00}},
        // Four prefixes before the longest body, then five: the fifth prefix
        // is followed by its opcode.
        length_case_t{"mov_sib_disp32_imm32",
                      true,
                      4,
                      0x3E,
                      {0xC7, 0x84, 0x0B, 0x00, 0x00, 0x00, 0x00, 0x78, 0x56, 0x34, 0x12}},
        // Two 67h switch the address size back: a 16-bit displacement.
        length_case_t{"mov_67_67_disp16", false, 9, 0x3E, {0x67, 0x67, 0x8B, 0x87, 0x00, 0x00}}),
    [](const ::testing::TestParamInfo<length_case_t>& info) { return std::string(info.param.name); });

class length_paging_test : public interp_test {};

// The 16th byte of an instruction lies on a page that is not present: the
// limit comes first (#GP), that page is never fetched. When the missing page
// holds the 15th byte instead, the instruction needs it: #PF.
TEST_F(length_paging_test, LimitComesBeforeTheFetchFault) {
    enter_protected_mode32();
    map_page(0x00400000, 0x00300000);
    map_page(0x00401000, 0, false);
    enable_paging();
    // MOV EAX, [EBX+ECX+disp32] after DS prefixes; 7 bytes without them.
    const std::vector<uint8_t> body = {0x8B, 0x84, 0x0B, 0x00, 0x00, 0x00, 0x00};
    const auto place = [&](uint32_t linear, unsigned prefixes) {
        for (unsigned i = 0; i < prefixes; ++i)
            cpu->ram[0x300000 + (linear & 0xFFF) + i] = 0x3E;
        for (size_t i = 0; i < body.size() && (linear & 0xFFF) + prefixes + i < 0x1000; ++i)
            cpu->ram[0x300000 + (linear & 0xFFF) + prefixes + i] = body[i];
    };
    // 9 prefixes + 7 = 16 bytes from 400FF1h: the 16th is at 401000h.
    place(0x400FF1, 9);
    cpu->eip = 0x400FF1;
    EXPECT_EQ(run(1), 1u);
    EXPECT_EQ(cpu->pending_vector, 13u);
    EXPECT_EQ(cpu->pending_error_code, 0u);
    EXPECT_EQ(cpu->eip, 0x400FF1u);
    cpu->pending_vector = cpu->pending_error_code = 0;

    // 8 prefixes + 7 = 15 bytes from 400FF2h: the 15th is at 401000h.
    place(0x400FF2, 8);
    cpu->eip = 0x400FF2;
    EXPECT_EQ(run(1), 1u);
    EXPECT_EQ(cpu->pending_vector, 14u);
    EXPECT_EQ(cpu->cr[2], 0x401000u);
    EXPECT_EQ(cpu->eip, 0x400FF2u);
}

// The flat sets: the same limit, including the FS forms that are opcode words
// of their own there.
class flat_length_test : public ::testing::Test {
protected:
    static constexpr uint32_t code = 0x401000;
    recording_interface_t machine;
    cpu_ptr_t cpu;

    void SetUp() override {
        machine.memory_factory = &make_flat_window;
        cpu.reset(i386_t::create(&machine, 0, true));
        ASSERT_TRUE(cpu);
        if (!cpu->flat) BRANOX_NO_FLAT_WINDOW();
        ASSERT_TRUE(cpu->allocate_linear_memory(code, 0x2000));
    }
    // `prefixes` DS prefixes, then the body; runs one instruction.
    uint32_t run_form(unsigned prefixes, const std::vector<uint8_t>& body) {
        std::vector<uint8_t> bytes(prefixes, 0x3E);
        bytes.insert(bytes.end(), body.begin(), body.end());
        cpu->write_linear(code, bytes.data(), uint32_t(bytes.size()));
        cpu->eip = code;
        cpu->regs[0] = 0x11111111;
        cpu->regs[1] = 0;
        cpu->regs[3] = code + 0x1000;
        cpu->pending_vector = cpu->pending_error_code = 0;
        return i386_execute(cpu.get(), 1);
    }
};

TEST_F(flat_length_test, FifteenRunSixteenFault) {
    cpu->write_linear32(code + 0x1000, 0xCAFEF00D);
    // MOV EAX, [EBX+ECX+0]: 7 bytes.
    const std::vector<uint8_t> sib = {0x8B, 0x84, 0x0B, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(run_form(8, sib), 0u);
    EXPECT_EQ(cpu->eip, code + 15);
    EXPECT_EQ(cpu->regs[0], 0xCAFEF00Du);
    EXPECT_EQ(run_form(9, sib), 1u);
    EXPECT_EQ(cpu->pending_vector, 13u);
    EXPECT_EQ(cpu->pending_error_code, 0u);
    EXPECT_EQ(cpu->eip, code);
    EXPECT_EQ(cpu->regs[0], 0x11111111u);

    // FS: MOV EAX, [disp32]: the FS form is 7 bytes with its 64h.
    const uint32_t target = code + 0x1000 - cpu->segs[seg_fs].base;
    const std::vector<uint8_t> fs = {0x64,
                                     0x8B,
                                     0x05,
                                     uint8_t(target),
                                     uint8_t(target >> 8),
                                     uint8_t(target >> 16),
                                     uint8_t(target >> 24)};
    EXPECT_EQ(run_form(8, fs), 0u);
    EXPECT_EQ(cpu->eip, code + 15);
    EXPECT_EQ(run_form(9, fs), 1u);
    EXPECT_EQ(cpu->pending_vector, 13u);
    EXPECT_EQ(cpu->eip, code);
}

// 67h raises #UD in the flat sets, after any number of prefixes, unless it is
// the 15th byte: then the limit comes first.
TEST_F(flat_length_test, AddressSizePrefixAfterOtherPrefixes) {
    const std::vector<uint8_t> body = {0x67, 0x8B, 0x07};
    for (const auto& [prefixes, vector] : {std::pair{0u, 6u}, {5u, 6u}, {13u, 6u}, {14u, 13u}}) {
        SCOPED_TRACE(prefixes);
        EXPECT_EQ(run_form(prefixes, body), 1u);
        EXPECT_EQ(cpu->pending_vector, vector);
        EXPECT_EQ(cpu->eip, code);
    }
}

} // namespace
} // namespace i386_test
