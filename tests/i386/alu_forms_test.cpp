// Every form of ADD, OR and ADC in every handler set: one table of encodings
// (r/m,reg; reg,r/m; accumulator; the immediate group 80h-83h), each with a
// register and a memory operand, run in the six sets. The four segmented sets
// are reached from real mode through the 66h and 67h prefixes, the two flat
// sets from flat code with and without 66h. Every run checks the result, the
// bytes it must leave alone, the two flag bytes, the instruction length and
// the budget.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "i386/interp/flags.h"
#include "i386/interp/handler_set.h"
#include "i386/interp/interp.h"
#include "i386/interp/table_builder.h"
#include "tests/i386/flags_reference.h"
#include "tests/i386/sets_fixture.h"

namespace i386_test {
namespace {

using i386::interp::alu_result_t;
namespace k = i386::interp;

// --- The operations, by width ------------------------------------------------

struct operation_t {
    const char* name;
    uint8_t first; // opcode of r/m8, r8
    unsigned group_reg;
    alu_result_t (*apply)(unsigned bits, uint32_t d, uint32_t s, uint32_t cf);
    bool writes = true; // false for CMP: the destination is only read
};

// The expected results come from the plain-integer reference, not from the
// interpreter's kernels.
template <unsigned Op>
alu_result_t apply_op(unsigned bits, uint32_t d, uint32_t s, uint32_t cf) {
    namespace ref = reference;
    switch (Op) {
    case 0: return ref::add(bits, d, s);
    case 1: return ref::logic(bits, d | s);
    case 2: return ref::add(bits, d, s, cf);
    case 3: return ref::sub(bits, d, s, cf);
    case 4: return ref::logic(bits, d & s);
    case 6: return ref::logic(bits, d ^ s);
    default: return ref::sub(bits, d, s);
    }
}

const operation_t operations[] = {
    {"add", 0x00, 0, apply_op<0>}, {"or", 0x08, 1, apply_op<1>},         {"adc", 0x10, 2, apply_op<2>},
    {"sbb", 0x18, 3, apply_op<3>}, {"and", 0x20, 4, apply_op<4>},        {"sub", 0x28, 5, apply_op<5>},
    {"xor", 0x30, 6, apply_op<6>}, {"cmp", 0x38, 7, apply_op<7>, false},
};

// --- The forms ------------------------------------------------------------------

enum class shape_t { rm_reg, reg_rm, accumulator, group80, group82, group81, group83 };

struct form_t {
    const char* name;
    shape_t shape;
    bool wide; // operand size of the set, else 8 bits
    // Register operands of the register variant (numbers at the form's width)
    // and the reg field of the memory variant.
    unsigned reg_dest, reg_source, mem_reg;
};

const form_t forms[] = {
    // AH op= CL; [m8] op= CH
    {"rm8_r8", shape_t::rm_reg, false, 4, 1, 5},
    // eDX op= eBX; [m] op= eCX
    {"rm_r", shape_t::rm_reg, true, 2, 3, 1},
    // DH op= BL; AL op= [m8]
    {"r8_rm8", shape_t::reg_rm, false, 6, 3, 0},
    // eSI op= eCX; eDX op= [m]
    {"r_rm", shape_t::reg_rm, true, 6, 1, 2},
    {"al_imm8", shape_t::accumulator, false, 0, 0, 0},
    {"ax_imm", shape_t::accumulator, true, 0, 0, 0},
    // BH op= imm8
    {"80", shape_t::group80, false, 7, 0, 0},
    {"82", shape_t::group82, false, 7, 0, 0},
    // eBP op= imm
    {"81", shape_t::group81, true, 5, 0, 0},
    // eAX op= simm8
    {"83", shape_t::group83, true, 0, 0, 0},
};

// The values every form runs with: destination, source (an immediate takes
// the source's low bytes), carry-in.
struct values_t {
    uint32_t d, s, cf;
};
const values_t value_cases[] = {
    {0xFFFFFFFF, 0x00000001, 0}, {0x7FFFFF7F, 0x00000001, 0}, {0x12345690, 0x87654380, 1},
    {0x80008000, 0x80008080, 0}, {0x00000000, 0x00000000, 1}, {0xFFFFFFFF, 0xFFFFFFFF, 1},
    {0x0000000F, 0x00000000, 1}, {0x5A5A5A5A, 0xA5A5A5A5, 0},
};

uint32_t sign_extend8(uint32_t v) {
    return uint32_t(int32_t(int8_t(uint8_t(v))));
}
uint32_t width_mask(unsigned bits) {
    return bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
}

// Writes `bits` of register n the way the guest names it.
void set_register(uint32_t* regs, unsigned n, unsigned bits, uint32_t v) {
    if (bits == 8) {
        const unsigned shift = (n & 4) * 2;
        regs[n & 3] = (regs[n & 3] & ~(0xFFu << shift)) | ((v & 0xFF) << shift);
    } else {
        regs[n] = (regs[n] & ~width_mask(bits)) | (v & width_mask(bits));
    }
}

// One machine per model: a paged CPU in real mode, or a flat CPU.
class alu_forms_test : public all_sets_test {
protected:
    static constexpr uint32_t flat_data = 0x00401000;
    // The memory operand is [eBX + 10h] in every set.
    static constexpr uint32_t displacement = 0x10;

    // Builds, runs and checks one instruction.
    void run_case(const set_t& set, const operation_t& op, const form_t& form, bool memory,
                  const values_t& v) {
        const bool flat = set.flat;
        i386::i386_t& c = flat ? *flat_cpu : *cpu;
        const unsigned bits = form.wide ? set.op_bits : 8;
        const uint32_t data_linear = flat ? flat_data + 0x100 : real_data_base + 0x100;
        const uint32_t base_reg_value = flat ? flat_data + 0x100 - displacement : 0x100 - displacement;
        uint8_t* code_host = flat ? c.flat_window + flat_code : c.ram + real_code;
        uint8_t* data_host = flat ? c.flat_window + data_linear : c.ram + data_linear;

        // Registers: a pattern, EBX the base of the memory operand.
        uint32_t regs[8];
        for (unsigned i = 0; i < 8; ++i)
            regs[i] = 0x01020304u * (i + 1) + 0x10101010u;
        regs[3] = base_reg_value;
        std::memcpy(data_host - 8, "\x11\x22\x33\x44\x55\x66\x77\x88", 8);
        std::memcpy(data_host + 4, "\x99\xAA\xBB\xCC\xDD\xEE\xF0\xF1", 8);

        // Encoding.
        std::vector<uint8_t> bytes = set.prefixes;
        const bool group = form.shape == shape_t::group80 || form.shape == shape_t::group81 ||
                           form.shape == shape_t::group82 || form.shape == shape_t::group83;
        uint8_t opcode;
        switch (form.shape) {
        case shape_t::rm_reg: opcode = op.first + (form.wide ? 1 : 0); break;
        case shape_t::reg_rm: opcode = op.first + (form.wide ? 3 : 2); break;
        case shape_t::accumulator: opcode = op.first + (form.wide ? 5 : 4); break;
        case shape_t::group80: opcode = 0x80; break;
        case shape_t::group82: opcode = 0x82; break;
        case shape_t::group81: opcode = 0x81; break;
        default: opcode = 0x83; break;
        }
        bytes.push_back(opcode);
        const unsigned reg_field = group                           ? op.group_reg
                                   : memory                        ? form.mem_reg
                                   : form.shape == shape_t::rm_reg ? form.reg_source
                                                                   : form.reg_dest;
        if (form.shape != shape_t::accumulator) {
            if (memory) {
                // [BX + d8] (rm 7) with 16-bit addresses, [EBX + d8] (rm 3) with 32-bit.
                const unsigned rm = set.addr_bits == 16 ? 7 : 3;
                bytes.push_back(uint8_t(0x40 | (reg_field << 3) | rm));
                bytes.push_back(displacement);
            } else {
                const unsigned rm = form.shape == shape_t::reg_rm ? form.reg_source : form.reg_dest;
                bytes.push_back(uint8_t(0xC0 | (reg_field << 3) | rm));
            }
        }
        // The immediate and the source value the operation sees.
        uint32_t source = v.s & width_mask(bits);
        unsigned imm_bytes = 0;
        if (form.shape == shape_t::accumulator || form.shape == shape_t::group80 ||
            form.shape == shape_t::group82 || form.shape == shape_t::group81) {
            imm_bytes = bits / 8;
        } else if (form.shape == shape_t::group83) {
            imm_bytes = 1;
            source = sign_extend8(v.s) & width_mask(bits);
        }
        for (unsigned i = 0; i < imm_bytes; ++i)
            bytes.push_back(uint8_t(v.s >> (8 * i)));
        const size_t length = bytes.size();
        bytes.push_back(0x90); // never reached: the budget ends the run
        std::memcpy(code_host, bytes.data(), bytes.size());

        // Operands.
        const bool dest_in_memory = memory && form.shape != shape_t::reg_rm;
        const bool source_in_memory = memory && form.shape == shape_t::reg_rm;
        unsigned dest_reg = form.shape == shape_t::accumulator ? 0 : form.reg_dest;
        if (memory && form.shape == shape_t::reg_rm) dest_reg = form.mem_reg;
        unsigned source_reg = memory ? form.mem_reg : form.reg_source;
        uint32_t memory_before[2];
        if (dest_in_memory) {
            std::memcpy(data_host, &v.d, 4);
        } else {
            set_register(regs, dest_reg, bits, v.d);
            std::memcpy(data_host, &v.s, 4);
        }
        if (form.shape == shape_t::rm_reg || form.shape == shape_t::reg_rm) {
            if (!source_in_memory) set_register(regs, source_reg, bits, v.s);
        }
        std::memcpy(memory_before, data_host, 4);
        std::memcpy(memory_before + 1, data_host + 4, 4);
        std::memcpy(c.regs, regs, sizeof regs);
        c.flags_lahf = uint8_t(0xD6 | v.cf);
        c.flags_of = 1;
        if (flat) {
            c.eip = flat_code;
        } else {
            prepare_real();
        }

        const alu_result_t want = op.apply(bits, v.d, source, v.cf);
        uint32_t want_regs[8];
        std::memcpy(want_regs, regs, sizeof regs);
        if (!dest_in_memory && op.writes) set_register(want_regs, dest_reg, bits, want.value);

        const uint64_t count = c.instruction_count;
        const uint32_t result = i386::i386_execute(&c, 1);
        EXPECT_EQ(result, 0u);
        EXPECT_EQ(c.pending_vector, 0u);
        EXPECT_EQ(c.instruction_count, count + 1);
        EXPECT_EQ(c.eip, (flat ? flat_code : 0) + length) << "instruction length";
        for (unsigned i = 0; i < 8; ++i)
            EXPECT_EQ(c.regs[i], want_regs[i]) << "register " << i;
        uint32_t got_memory[2];
        std::memcpy(got_memory, data_host, 4);
        std::memcpy(got_memory + 1, data_host + 4, 4);
        uint32_t want_memory = memory_before[0];
        if (dest_in_memory && op.writes)
            want_memory = (memory_before[0] & ~width_mask(bits)) | (want.value & width_mask(bits));
        EXPECT_EQ(got_memory[0], want_memory) << "memory operand";
        EXPECT_EQ(got_memory[1], memory_before[1]) << "bytes after the operand";
        EXPECT_EQ(c.flags_lahf, want.lahf);
        EXPECT_EQ(c.flags_of, want.of);
    }
};

TEST_F(alu_forms_test, every_form_in_every_set) {
    for_each_set([&](const set_t& set) {
        for (const operation_t& op : operations)
            for (const form_t& form : forms)
                for (int memory = 0; memory < 2; ++memory) {
                    if (form.shape == shape_t::accumulator && memory) continue;
                    for (const values_t& v : value_cases) {
                        SCOPED_TRACE(std::string(set.name) + " " + op.name + " " + form.name +
                                     (memory ? " memory" : " register") + " d=" + std::to_string(v.d) +
                                     " s=" + std::to_string(v.s) + " cf=" + std::to_string(v.cf));
                        run_case(set, op, form, memory != 0, v);
                        if (HasFailure()) return;
                    }
                }
    });
}

} // namespace
} // namespace i386_test

namespace i386_test {
namespace {

// Segments, prefixes, address wraps and page ends around the ALU forms of the
// segmented sets, in real mode (code at 1000:0000, DS = ES = 2000h, SS = 3000h).
class alu_segmented_test : public interp_test {};

TEST_F(alu_segmented_test, segments_and_offsets) {
    struct case_t {
        const char* name;
        std::vector<uint8_t> code;
        uint32_t bx, si, di, bp;
        uint32_t linear; // where the byte (or word) operand is
        unsigned width;
    };
    set_real_segment(i386::seg_es, 0x4000);
    const case_t cases[] = {
        {"ADD [BX+05h], CL", {0x00, 0x4F, 0x05}, 0x100, 0, 0, 0, 0x20105, 1},
        {"ES: ADD [BX+05h], CL", {0x26, 0x00, 0x4F, 0x05}, 0x100, 0, 0, 0, 0x40105, 1},
        {"ES: SS: ADD [BX+05h], CL (the last counts)",
         {0x26, 0x36, 0x00, 0x4F, 0x05},
         0x100,
         0,
         0,
         0,
         0x30105,
         1},
        {"ADD [BP+DI], CL (SS)", {0x00, 0x0B}, 0, 0, 0x20, 0x100, 0x30120, 1},
        {"ES: ADD [BP+DI], CL", {0x26, 0x00, 0x0B}, 0, 0, 0x20, 0x100, 0x40120, 1},
        {"DS: ADD [BP+SI], CL", {0x3E, 0x00, 0x0A}, 0, 0x20, 0, 0x100, 0x20120, 1},
        {"ADD [BX+SI], CL wraps at 64K", {0x00, 0x08}, 0xFFFF, 2, 0, 0, 0x20001, 1},
        {"ADD [0FFFFh], CX: no second wrap", {0x01, 0x0E, 0xFF, 0xFF}, 0, 0, 0, 0, 0x2FFFF, 2},
        {"ES: 66h ADD [BX+05h], ECX", {0x26, 0x66, 0x01, 0x4F, 0x05}, 0x100, 0, 0, 0, 0x40105, 4},
        {"67h ADD [EBX+ESI*2], CL", {0x67, 0x00, 0x0C, 0x73}, 0x100, 0x10, 0, 0, 0x20120, 1},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        cpu->eip = 0;
        std::memcpy(cpu->ram + code_linear(), c.code.data(), c.code.size());
        cpu->regs[1] = 0x01010101; // ECX
        cpu->regs[3] = c.bx;
        cpu->regs[5] = c.bp;
        cpu->regs[6] = c.si;
        cpu->regs[7] = c.di;
        poke32(c.linear, 0x80808080);
        ASSERT_EQ(run(1), 0u);
        EXPECT_EQ(cpu->eip, c.code.size());
        const uint32_t want = c.width == 1 ? 0x80808081 : c.width == 2 ? 0x80808181 : 0x81818181;
        EXPECT_EQ(peek32(c.linear), want);
    }
}

TEST_F(alu_segmented_test, immediates_at_a_page_end) {
    // 05h at the last byte of a code page: the immediate comes from the next
    // page; 81h with its immediate split across the page end.
    struct case_t {
        std::vector<uint8_t> code;
        uint32_t eip;
        uint32_t want_eax;
    };
    const case_t cases[] = {
        {{0x05, 0x34, 0x12}, 0xFFF, 0x00001235},
        {{0x66, 0x05, 0x78, 0x56, 0x34, 0x12}, 0xFFD, 0x12345679},
        {{0x81, 0xC0, 0x34, 0x12}, 0xFFD, 0x00001235},
        {{0x04, 0x7F}, 0xFFF, 0x00000080},
        {{0x83, 0xC0, 0xFF}, 0xFFE, 0x00000000},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.eip);
        cpu->eip = c.eip;
        std::memcpy(cpu->ram + code_linear(), c.code.data(), c.code.size());
        cpu->regs[0] = 1;
        ASSERT_EQ(run(1), 0u);
        EXPECT_EQ(cpu->regs[0], c.want_eax);
        EXPECT_EQ(cpu->eip, c.eip + c.code.size());
    }
}

TEST_F(alu_segmented_test, the_budget_counts_instructions_not_prefixes) {
    // Five instructions, two of them with prefixes; budget 4 runs four.
    code({0x00, 0xC0, 0x66, 0x05, 0x01, 0, 0, 0, 0x26, 0x67, 0x00, 0x03, 0x0C, 0x01, 0x04, 0x01});
    cpu->regs[0] = 1;
    cpu->regs[3] = 0x100;
    const uint64_t count = cpu->instruction_count;
    ASSERT_EQ(run(4), 0u);
    EXPECT_EQ(cpu->instruction_count, count + 4);
    EXPECT_EQ(cpu->eip, 14u);
    EXPECT_EQ(cpu->regs[0] & 0xFF, 0x03u); // (1 + 1 + 1) OR 1
}

} // namespace
} // namespace i386_test

namespace i386_test {
namespace {

// Which words reach which handlers: every word of the ADD, OR and ADC opcodes
// has a handler in all six sets, 82h shares the handlers of 80h, and an
// accumulator opcode has one handler for all its second bytes.
TEST(alu_tables, every_word_of_the_forms_in_every_set) {
    using namespace i386::interp;
    for (unsigned set = 0; set < handler_set_count; ++set) {
        SCOPED_TRACE(set);
        const handler_fn* table = handler_set_table(set);
        ASSERT_NE(table, nullptr);
        for (uint32_t first : {0x00u, 0x08u, 0x10u, 0x18u, 0x20u, 0x28u, 0x30u, 0x38u}) {
            for (uint32_t second = 0; second < 256; ++second) {
                for (uint32_t form = 0; form < 4; ++form) {
                    const handler_fn h = table[(first + form) | (second << 8)];
                    EXPECT_NE(h, &unimplemented_opcode);
                    EXPECT_NE(h, &raise_invalid_opcode);
                }
                EXPECT_EQ(table[(first + 4) | (second << 8)], table[first + 4]);
                EXPECT_EQ(table[(first + 5) | (second << 8)], table[first + 5]);
            }
            EXPECT_NE(table[first + 4], &unimplemented_opcode);
            EXPECT_NE(table[first + 5], &unimplemented_opcode);
        }
        for (uint32_t modrm = 0; modrm < 256; ++modrm) {
            for (uint32_t opcode : {0x80u, 0x81u, 0x83u})
                EXPECT_NE(table[opcode | (modrm << 8)], &unimplemented_opcode);
            EXPECT_EQ(table[0x82 | (modrm << 8)], table[0x80 | (modrm << 8)]);
        }
        // One stub per ModRM value: two register forms are two handlers.
        EXPECT_NE(table[0x08 | (0xC0 << 8)], table[0x08 | (0xC1 << 8)]);
    }
}

} // namespace
} // namespace i386_test
