// Every form of TEST, NOT, NEG, MUL, IMUL (one, two and three operands), DIV,
// IDIV, INC and DEC in every handler set, with a register and a memory
// operand, against a reference written here with plain integer arithmetic
// (the flags of NEG, INC, DEC and TEST from the flag kernels, which are
// checked against the host processor in alu_flags_test.cpp). XOR and CMP are
// rows of the table in alu_forms_test.cpp.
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

namespace k = i386::interp;

// 32 is handled apart because 1u << 32 is undefined; 8 gives FFh and 16 gives FFFFh.
uint32_t mask_of(unsigned bits) {
    return bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
}
// Sign-extends the low `bits` bits by moving them to the top of 64 and shifting back; e.g. 80h
// with bits 8 gives -128.
int64_t signed_of(uint64_t v, unsigned bits) {
    return int64_t(v << (64 - bits)) >> (64 - bits);
}

// The guest state a case starts from and ends with.
struct state_t {
    uint32_t regs[8];
    uint32_t memory; // the dword at the memory operand
    uint8_t lahf, of;
    // Set by the reference for a zero divisor or a quotient that does not fit; the case then
    // expects a fault with the state unchanged.
    bool divide_error = false;
};

// Numbers follow ModRM encoding. For bytes, 0-3 are AL, CL, DL, BL and 4-7 are AH, CH, DH, BH, so
// n & 3 picks the register and (n & 4) * 2 is the shift; e.g. n = 5 reads bits 8-15 of ECX.
uint32_t get(const state_t& s, unsigned n, unsigned bits) {
    if (bits == 8) return (s.regs[n & 3] >> ((n & 4) * 2)) & 0xFF;
    return s.regs[n] & mask_of(bits);
}
// Writes only the addressed byte or low word and keeps the rest of the register, as the narrow
// forms do.
void put(state_t& s, unsigned n, unsigned bits, uint32_t v) {
    if (bits == 8) {
        const unsigned shift = (n & 4) * 2;
        s.regs[n & 3] = (s.regs[n & 3] & ~(0xFFu << shift)) | ((v & 0xFF) << shift);
    } else {
        s.regs[n] = (s.regs[n] & ~mask_of(bits)) | (v & mask_of(bits));
    }
}

// The expected results come from the plain-integer reference, not from the
// interpreter's kernels.
k::alu_result_t kernel_at(unsigned bits, unsigned which, uint32_t d, uint32_t s, uint8_t lahf) {
    switch (which) {
    case 0: return reference::logic(bits, d & s);
    case 1: return reference::neg(bits, d);
    case 2: return reference::inc(bits, d, lahf);
    default: return reference::dec(bits, d, lahf);
    }
}

// --- The forms ------------------------------------------------------------------

enum class kind_t {
    test_imm,
    test_rm_reg,
    test_acc,
    not_,
    neg,
    mul,
    imul1,
    div,
    idiv,
    inc,
    dec,
    // One-byte forms whose register is in the opcode; they have no ModRM and run only in the
    // register pass.
    inc_reg,
    dec_reg,
    imul_imm,
    imul_simm8,
    imul_0faf
};

struct form_t {
    const char* name;
    kind_t kind;
    std::vector<uint8_t> opcode; // the bytes before the ModRM byte
    unsigned reg_field;          // for group forms; else the reg register
    bool wide;
    bool has_modrm = true;
};

// For 69, 6B and 0F AF, reg_field is the destination (ESI, ECX, EDI). For 84 it is reg 5, CH in
// bytes. For 45 and 4A it is the register the opcode names.
const form_t forms[] = {
    {"F6/0 TEST r/m8, imm8", kind_t::test_imm, {0xF6}, 0, false},
    {"F7/0 TEST r/m, imm", kind_t::test_imm, {0xF7}, 0, true},
    {"84 TEST r/m8, r8", kind_t::test_rm_reg, {0x84}, 5, false},
    {"85 TEST r/m, r", kind_t::test_rm_reg, {0x85}, 1, true},
    {"A8 TEST AL, imm8", kind_t::test_acc, {0xA8}, 0, false, false},
    {"A9 TEST eAX, imm", kind_t::test_acc, {0xA9}, 0, true, false},
    {"F6/2 NOT r/m8", kind_t::not_, {0xF6}, 2, false},
    {"F7/2 NOT r/m", kind_t::not_, {0xF7}, 2, true},
    {"F6/3 NEG r/m8", kind_t::neg, {0xF6}, 3, false},
    {"F7/3 NEG r/m", kind_t::neg, {0xF7}, 3, true},
    {"F6/4 MUL r/m8", kind_t::mul, {0xF6}, 4, false},
    {"F7/4 MUL r/m", kind_t::mul, {0xF7}, 4, true},
    {"F6/5 IMUL r/m8", kind_t::imul1, {0xF6}, 5, false},
    {"F7/5 IMUL r/m", kind_t::imul1, {0xF7}, 5, true},
    {"F6/6 DIV r/m8", kind_t::div, {0xF6}, 6, false},
    {"F7/6 DIV r/m", kind_t::div, {0xF7}, 6, true},
    {"F6/7 IDIV r/m8", kind_t::idiv, {0xF6}, 7, false},
    {"F7/7 IDIV r/m", kind_t::idiv, {0xF7}, 7, true},
    {"FE/0 INC r/m8", kind_t::inc, {0xFE}, 0, false},
    {"FE/1 DEC r/m8", kind_t::dec, {0xFE}, 1, false},
    {"FF/0 INC r/m", kind_t::inc, {0xFF}, 0, true},
    {"FF/1 DEC r/m", kind_t::dec, {0xFF}, 1, true},
    {"45 INC eBP", kind_t::inc_reg, {0x45}, 5, true, false},
    {"4A DEC eDX", kind_t::dec_reg, {0x4A}, 2, true, false},
    {"69 IMUL r, r/m, imm", kind_t::imul_imm, {0x69}, 6, true},
    {"6B IMUL r, r/m, simm8", kind_t::imul_simm8, {0x6B}, 1, true},
    {"0F AF IMUL r, r/m", kind_t::imul_0faf, {0x0F, 0xAF}, 7, true},
};

// The reference. `operand` is the r/m value, `imm` the immediate as encoded.
// Register operands of the register variant: r/m is register 3 (eBX or BL),
// except for the accumulator-pair forms, which use register 1 (eCX or CL) so
// that the r/m register is not one they write.
state_t reference(const form_t& f, unsigned bits, state_t s, bool memory, unsigned rm, uint32_t imm) {
    const uint32_t m = mask_of(bits);
    const uint32_t operand = memory ? s.memory & m : get(s, rm, bits);
    // Merges into the stored dword, so bytes beyond the width keep their values.
    auto write_operand = [&](uint32_t v) {
        if (memory)
            s.memory = (s.memory & ~m) | (v & m);
        else
            put(s, rm, bits, v);
    };
    auto flags = [&](const k::alu_result_t& r) {
        s.lahf = r.lahf;
        s.of = r.of;
    };
    // The multiplications derive only CF and OF from the overflow; the other LAHF bits are left as
    // they were and not compared.
    auto product_flags = [&](bool overflow) {
        s.lahf = uint8_t((s.lahf & ~k::flag_cf) | (overflow ? k::flag_cf : 0));
        s.of = overflow;
    };
    switch (f.kind) {
    case kind_t::test_imm: flags(kernel_at(bits, 0, operand, imm, s.lahf)); break;
    case kind_t::test_rm_reg: flags(kernel_at(bits, 0, operand, get(s, f.reg_field, bits), s.lahf)); break;
    case kind_t::test_acc: flags(kernel_at(bits, 0, get(s, 0, bits), imm, s.lahf)); break;
    // NOT changes no flags, so s.lahf and s.of stay as loaded.
    case kind_t::not_: write_operand(~operand); break;
    case kind_t::neg: {
        const auto r = kernel_at(bits, 1, operand, 0, s.lahf);
        write_operand(r.value);
        flags(r);
        break;
    }
    case kind_t::inc:
    case kind_t::dec: {
        const auto r = kernel_at(bits, f.kind == kind_t::inc ? 2 : 3, operand, 0, s.lahf);
        write_operand(r.value);
        flags(r);
        break;
    }
    case kind_t::inc_reg:
    case kind_t::dec_reg: {
        const auto r =
            kernel_at(bits, f.kind == kind_t::inc_reg ? 2 : 3, get(s, f.reg_field, bits), 0, s.lahf);
        put(s, f.reg_field, bits, r.value);
        flags(r);
        break;
    }
    case kind_t::mul:
    case kind_t::imul1: {
        const bool is_signed = f.kind == kind_t::imul1;
        const uint64_t a = get(s, 0, bits);
        uint64_t p;
        bool overflow;
        if (is_signed) {
            const int64_t sp = signed_of(a, bits) * signed_of(operand, bits);
            p = uint64_t(sp);
            // Overflow when the product differs from its own sign-extension from `bits`; e.g.
            // 8-bit -128 × -1 = 128, while signed_of(128, 8) is -128.
            overflow = sp != signed_of(p, bits);
        } else {
            p = a * operand;
            // Any bit above the width sets CF and OF; e.g. FFh × FFh = FE01h.
            overflow = (p >> bits) != 0;
        }
        // The byte forms put the whole product in AX. The wider forms split it into eAX (low) and
        // eDX (high).
        if (bits == 8) {
            put(s, 0, 16, uint32_t(p));
        } else {
            put(s, 0, bits, uint32_t(p));
            put(s, 2, bits, uint32_t(p >> bits));
        }
        product_flags(overflow);
        break;
    }
    case kind_t::div:
    case kind_t::idiv: {
        // Checked first: a zero divisor faults before the dividend is read.
        if (operand == 0) {
            s.divide_error = true;
            break;
        }
        const uint64_t dividend =
            bits == 8 ? get(s, 0, 16) : (uint64_t(get(s, 2, bits)) << bits) | get(s, 0, bits);
        uint64_t q, r;
        bool fits;
        if (f.kind == kind_t::div) {
            q = dividend / operand;
            r = dividend % operand;
            // Unsigned overflow; e.g. 0200h / 02h = 100h, above FFh.
            fits = q <= m;
        } else {
            const int64_t n = signed_of(dividend, 2 * bits), d = signed_of(operand, bits);
            // For 32 bits the dividend spans 64 bits, and INT64_MIN / -1 would overflow in C++
            // itself, so that case is caught before dividing.
            if (n == INT64_MIN && d == -1) {
                s.divide_error = true;
                break;
            }
            // C++ truncates toward zero and gives the remainder the dividend's sign; e.g. -7 / 2
            // is -3, remainder -1.
            q = uint64_t(n / d);
            r = uint64_t(n % d);
            fits = int64_t(q) >= -(int64_t(1) << (bits - 1)) && int64_t(q) < (int64_t(1) << (bits - 1));
        }
        if (!fits) {
            s.divide_error = true;
            break;
        }
        // Register 4 in byte numbering is AH, which takes the remainder.
        if (bits == 8) {
            put(s, 0, 8, uint32_t(q));
            put(s, 4, 8, uint32_t(r));
        } else {
            put(s, 0, bits, uint32_t(q));
            put(s, 2, bits, uint32_t(r));
        }
        break;
    }
    case kind_t::imul_imm:
    case kind_t::imul_simm8:
    case kind_t::imul_0faf: {
        // 0F AF multiplies by the destination's old value, 6B sign-extends its byte, and 69 uses
        // the immediate as masked by the caller.
        const uint32_t factor = f.kind == kind_t::imul_0faf    ? get(s, f.reg_field, bits)
                                : f.kind == kind_t::imul_simm8 ? uint32_t(int32_t(int8_t(imm)))
                                                               : imm;
        const int64_t sp = signed_of(operand, bits) * signed_of(factor & m, bits);
        put(s, f.reg_field, bits, uint32_t(sp));
        // Writes only the destination; eDX is not touched. Overflow when truncation to the width
        // changes the signed value.
        product_flags(sp != signed_of(uint64_t(sp) & m, bits));
        break;
    }
    }
    return s;
}

// Accumulator pair, r/m operand, other register, immediate.
struct values_t {
    uint32_t eax, edx, operand, other, imm;
};
// Row 12 in 16-bit IDIV: DX:AX = 8000:0000h / FFFFh is -2^31 / -1, which does not fit and must
// fault. Row 11 in 8-bit IDIV: AX = 8000h / FFh overflows the same way.
const values_t value_cases[] = {
    {0x000000FF, 0x00000000, 0x000000FF, 0x00000003, 0x000000FF},
    {0x00000010, 0x00000000, 0x0000000F, 0x7FFFFFFF, 0x00000002},
    {0x80008080, 0x00000000, 0xFFFFFFFF, 0x80000000, 0x0000007F},
    {0x12345678, 0x00000001, 0x00010000, 0x00010000, 0x00010000},
    {0xFFFFFFFF, 0xFFFFFFFF, 0x00000002, 0xFFFFFFFF, 0xFFFFFF80},
    {0x00000100, 0x00000000, 0x00000000, 0x00000000, 0x00000000}, // divide by 0
    {0x00000007, 0x00000000, 0xFFFFFFFE, 0x00000005, 0x80000000},
    {0xFFFFFFF9, 0xFFFFFFFF, 0x00000002, 0x7FFF7F7F, 0x00000001},
    {0x7FFFFF7F, 0x00000000, 0x80008080, 0x12345678, 0x12345678},
    {0x00000200, 0x00000000, 0x00000002, 0x0000000F, 0x0000FFFF}, // DIV r/m8 overflow
    {0x00008000, 0x00000000, 0x000000FF, 0x00000001, 0x00000005},
    {0x80000000, 0xFFFF8000, 0x0000FFFF, 0x00000001, 0x00000005},
};

class multiply_divide_forms_test : public all_sets_test {
protected:
    static constexpr uint32_t flat_data = 0x00401000;
    // Memory operands are encoded as [BX+10h] or [EBX+10h], with BX or EBX set to the target minus
    // 10h.
    static constexpr uint32_t displacement = 0x10;

    void run_case(const set_t& set, const form_t& f, bool memory, const values_t& v) {
        i386::i386_t& c = set.flat ? *flat_cpu : *cpu;
        const unsigned bits = f.wide ? set.op_bits : 8;
        const uint32_t data_linear = set.flat ? flat_data + 0x100 : real_data_base + 0x100;
        uint8_t* code_host = set.flat ? c.flat_window + flat_code : c.ram + real_code;
        uint8_t* data_host = set.flat ? c.flat_window + data_linear : c.ram + data_linear;
        const bool accumulator_pair = f.kind == kind_t::mul || f.kind == kind_t::imul1 ||
                                      f.kind == kind_t::div || f.kind == kind_t::idiv;
        const unsigned rm = accumulator_pair ? 1 : 3;

        state_t s{};
        // Distinct fill values, e.g. EBX = 14181C20h, so a write to a register that should not
        // change shows.
        for (unsigned i = 0; i < 8; ++i)
            s.regs[i] = 0x01020304u * (i + 1) + 0x10101010u;
        s.regs[0] = v.eax;
        s.regs[2] = v.edx;
        s.regs[5] = v.other;
        // ESI and EDI are the destinations of 69 and 0F AF, and CH (EBP's slot in byte numbering)
        // is the reg of 84. They get values derived from `other`.
        s.regs[6] = v.other ^ 0x5A5A5A5A;
        s.regs[7] = v.other + 0x01000001;
        s.regs[1] = v.other;
        // All arithmetic flags and OF start set, so a flag a form should clear, or must keep, is
        // seen.
        s.lahf = 0xD7;
        s.of = 1;
        if (memory) {
            s.regs[3] = set.flat ? data_linear - displacement : 0x100 - displacement;
            s.memory = v.operand;
        } else {
            // The register pass fills the memory dword with C3h bytes, so an unexpected store
            // would show.
            put(s, rm, bits, v.operand);
            s.memory = 0xC3C3C3C3;
        }
        if (f.kind == kind_t::inc_reg || f.kind == kind_t::dec_reg) put(s, f.reg_field, bits, v.operand);

        std::vector<uint8_t> bytes = set.prefixes;
        bytes.insert(bytes.end(), f.opcode.begin(), f.opcode.end());
        if (f.has_modrm) {
            const unsigned reg = f.reg_field;
            if (memory)
                bytes.insert(bytes.end(), {uint8_t(0x40 | (reg << 3) | (set.addr_bits == 16 ? 7 : 3)),
                                           uint8_t(displacement)});
            else
                bytes.push_back(uint8_t(0xC0 | (reg << 3) | rm));
        }
        unsigned imm_bytes = 0;
        // Full-width immediates for F6/F7 TEST, A8/A9 and 69; one byte for 6B.
        if (f.kind == kind_t::test_imm || f.kind == kind_t::test_acc || f.kind == kind_t::imul_imm)
            imm_bytes = bits / 8;
        else if (f.kind == kind_t::imul_simm8)
            imm_bytes = 1;
        for (unsigned i = 0; i < imm_bytes; ++i)
            bytes.push_back(uint8_t(v.imm >> (8 * i)));
        // 6B passes its raw byte, which the reference sign-extends; the others are masked to the
        // width.
        const uint32_t imm =
            imm_bytes == 1 && f.kind == kind_t::imul_simm8 ? v.imm & 0xFF : v.imm & mask_of(bits);
        const size_t length = bytes.size();
        // A NOP follows the instruction; length excludes it.
        bytes.push_back(0x90);
        std::memcpy(code_host, bytes.data(), bytes.size());
        std::memcpy(data_host, &s.memory, 4);
        // Guard bytes after the operand dword, checked after the run.
        std::memcpy(data_host + 4, "\x99\xAA\xBB\xCC", 4);
        std::memcpy(c.regs, s.regs, sizeof s.regs);
        c.flags_lahf = s.lahf;
        c.flags_of = s.of;
        if (set.flat)
            c.eip = flat_code;
        else
            prepare_real();

        const state_t want =
            reference(f, bits, s, memory && f.kind != kind_t::inc_reg && f.kind != kind_t::dec_reg, rm, imm);
        const uint64_t count = c.instruction_count;
        const uint32_t result = i386::i386_execute(&c, 1);
        // The count advances by one even when the instruction faults with #DE.
        EXPECT_EQ(c.instruction_count, count + 1);
        if (want.divide_error) {
            EXPECT_EQ(result, 1u) << "#DE expected";
            EXPECT_EQ(c.pending_vector, 0u);
            EXPECT_EQ(c.eip, set.flat ? flat_code : 0u) << "EIP at the instruction";
        } else {
            EXPECT_EQ(result, 0u);
            EXPECT_EQ(c.pending_vector, 0u);
            EXPECT_EQ(c.eip, (set.flat ? flat_code : 0) + length) << "instruction length";
        }
        for (unsigned i = 0; i < 8; ++i)
            EXPECT_EQ(c.regs[i], want.regs[i]) << "register " << i;
        uint32_t got_memory, after;
        std::memcpy(&got_memory, data_host, 4);
        std::memcpy(&after, data_host + 4, 4);
        EXPECT_EQ(got_memory, want.memory) << "memory operand";
        EXPECT_EQ(after, 0xCCBBAA99u) << "bytes after the operand";
        // SF, ZF, AF and PF after the multiplications are the implementation's
        // choice: only CF and OF are compared.
        const bool product = accumulator_pair && f.kind != kind_t::div && f.kind != kind_t::idiv;
        const uint8_t compared = product || f.kind == kind_t::imul_imm || f.kind == kind_t::imul_simm8 ||
                                         f.kind == kind_t::imul_0faf
                                     ? k::flag_cf
                                     : 0xFF;
        EXPECT_EQ(c.flags_lahf & compared, want.lahf & compared);
        // Bit 1 of the flags image is always one, and bits 3 and 5 always zero.
        EXPECT_EQ(c.flags_lahf & 0x2A, 0x02) << "fixed bits";
        EXPECT_EQ(c.flags_of, want.of);
    }
};

TEST_F(multiply_divide_forms_test, every_form_in_every_set) {
    for_each_set([&](const set_t& set) {
        for (const form_t& f : forms)
            for (int memory = 0; memory < 2; ++memory) {
                if (!f.has_modrm && memory) continue;
                for (const values_t& v : value_cases) {
                    SCOPED_TRACE(std::string(set.name) + " " + f.name + (memory ? " memory" : " register") +
                                 " eax=" + std::to_string(v.eax) + " edx=" + std::to_string(v.edx) +
                                 " operand=" + std::to_string(v.operand) + " imm=" + std::to_string(v.imm));
                    run_case(set, f, memory != 0, v);
                    // Returning from the lambda ends only the current set after its first failure;
                    // the next set still runs.
                    if (HasFailure()) return;
                }
            }
    });
}

// Every word of the forms has a handler in every set; the invalid rows raise
// #UD; the accumulator and one-byte forms have one handler for all second
// bytes.
TEST(multiply_divide_tables, every_word_in_every_set) {
    using namespace i386::interp;
    for (unsigned set = 0; set < handler_set_count; ++set) {
        SCOPED_TRACE(set);
        const handler_fn* table = handler_set_table(set);
        ASSERT_NE(table, nullptr);
        // A table entry is indexed by the first byte plus the second byte shifted up 8, so every
        // ModRM value is covered.
        for (uint32_t second = 0; second < 256; ++second) {
            const unsigned reg = (second >> 3) & 7;
            for (uint32_t opcode : {0x84u, 0x85u, 0x69u, 0x6Bu}) {
                EXPECT_NE(table[opcode | (second << 8)], &unimplemented_opcode);
                EXPECT_NE(table[opcode | (second << 8)], &raise_invalid_opcode);
            }
            for (uint32_t opcode : {0xF6u, 0xF7u}) {
                // Reg field 1 of F6 and F7 is the invalid row; every other row must have a
                // handler.
                if (reg == 1)
                    EXPECT_EQ(table[opcode | (second << 8)], &raise_invalid_opcode);
                else
                    EXPECT_NE(table[opcode | (second << 8)], &unimplemented_opcode);
            }
            // Only INC and DEC (reg 0 and 1) exist in FE; reg 2-7 raise #UD.
            if (reg >= 2)
                EXPECT_EQ(table[0xFE | (second << 8)], &raise_invalid_opcode);
            else
                EXPECT_NE(table[0xFE | (second << 8)], &unimplemented_opcode);
            if (reg <= 1) EXPECT_NE(table[0xFF | (second << 8)], &unimplemented_opcode);
            // After A8 and A9 the second byte is immediate data, so the handler must not depend on
            // it.
            for (uint32_t opcode : {0xA8u, 0xA9u})
                EXPECT_EQ(table[opcode | (second << 8)], table[opcode]);
            for (uint32_t opcode = 0x40; opcode < 0x50; ++opcode)
                EXPECT_EQ(table[opcode | (second << 8)], table[opcode]);
        }
        EXPECT_NE(table[0x0F | (0xAF << 8)], &unimplemented_opcode);
        // INC eAX and INC eCX have separate handlers, one per register.
        EXPECT_NE(table[0x40], table[0x41]);
    }
}

} // namespace
} // namespace i386_test
