// Every form of group 2 (ROL, ROR, RCL, RCR, SHL, SHR and SAR by 1, by CL and
// by an immediate byte) in every handler set, with a register and a memory
// operand, against a reference written here with plain integer arithmetic,
// which states the architecture's results and the core's rule for the flags
// it leaves undefined (OF after counts above 1 as for a count of 1 from the
// result; AF 0 after a shift; CF of SHL/SHR of a byte or word by more than
// its width 0). Reg 6 raises #UD.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "i386/interp/handler_set.h"
#include "i386/interp/interp.h"
#include "i386/interp/table_builder.h"
#include "tests/flat_window.h"
#include "tests/i386/sets_fixture.h"

namespace i386_test {
namespace {

uint32_t mask_of(unsigned bits) {
    return bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
}

struct shift_out_t {
    uint32_t value;
    uint8_t lahf, of;
};

uint8_t parity_flag(uint32_t v) {
    unsigned ones = 0;
    for (unsigned i = 0; i < 8; ++i)
        ones += (v >> i) & 1;
    return ones % 2 == 0 ? 0x04 : 0;
}

// op: 0 ROL, 1 ROR, 2 RCL, 3 RCR, 4 SHL, 5 SHR, 7 SAR.
shift_out_t reference_shift(unsigned op, unsigned bits, uint32_t v, unsigned count, uint8_t lahf, uint8_t of) {
    const uint32_t m = mask_of(bits);
    const unsigned c = count & 31;
    v &= m;
    if (c == 0) return {v, lahf, of};
    const uint32_t msb_bit = 1u << (bits - 1);
    auto bit = [](uint32_t x, unsigned n) { return (x >> n) & 1u; };
    uint32_t cf = lahf & 1;
    uint32_t r = v;
    bool rotate = op < 4;
    switch (op) {
    case 0: // ROL
        for (unsigned i = 0; i < c; ++i)
            r = ((r << 1) | bit(r, bits - 1)) & m;
        cf = r & 1;
        break;
    case 1: // ROR
        for (unsigned i = 0; i < c; ++i)
            r = (r >> 1) | (bit(r, 0) << (bits - 1));
        cf = bit(r, bits - 1);
        break;
    case 2: // RCL, one bit at a time through CF
        for (unsigned i = 0; i < c; ++i) {
            const uint32_t out = bit(r, bits - 1);
            r = ((r << 1) | cf) & m;
            cf = out;
        }
        break;
    case 3: // RCR
        for (unsigned i = 0; i < c; ++i) {
            const uint32_t out = r & 1;
            r = (r >> 1) | (cf << (bits - 1));
            cf = out;
        }
        break;
    case 4: // SHL
        for (unsigned i = 0; i < c; ++i) {
            cf = bit(r, bits - 1);
            r = (r << 1) & m;
        }
        break;
    case 5: // SHR
        for (unsigned i = 0; i < c; ++i) {
            cf = r & 1;
            r >>= 1;
        }
        break;
    default: // SAR
        for (unsigned i = 0; i < c; ++i) {
            cf = r & 1;
            r = (r >> 1) | (r & msb_bit);
        }
        break;
    }
    const uint32_t msb = bit(r, bits - 1);
    const bool left = op == 0 || op == 2 || op == 4;
    uint8_t new_of = op == 7 ? 0 : left ? uint8_t(msb ^ cf) : uint8_t(msb ^ bit(r, bits - 2));
    if (rotate) return {r, uint8_t((lahf & ~1u) | cf), new_of};
    const uint8_t status =
        uint8_t((msb ? 0x80 : 0) | (r == 0 ? 0x40 : 0) | parity_flag(r) | 0x02 | cf);
    return {r, status, new_of};
}

TEST(shift_reference, edge_cases) {
    // Hand-computed from the architecture.
    EXPECT_EQ(reference_shift(0, 8, 0x81, 8, 0x02, 0).value, 0x81u);
    EXPECT_EQ(reference_shift(0, 8, 0x81, 8, 0x02, 0).lahf & 1, 1);
    EXPECT_EQ(reference_shift(2, 8, 0x5A, 9, 0x03, 0).value, 0x5Au);
    EXPECT_EQ(reference_shift(3, 16, 0x5A5A, 17, 0x02, 0).lahf & 1, 0);
    EXPECT_EQ(reference_shift(4, 8, 0xFF, 8, 0x02, 0).lahf, 0x47); // ZF PF CF (bit 0 of FFh)
    EXPECT_EQ(reference_shift(4, 16, 0xFFFF, 20, 0x02, 0).value, 0u);
    EXPECT_EQ(reference_shift(7, 8, 0x80, 31, 0x02, 0).value, 0xFFu);
    EXPECT_EQ(reference_shift(7, 8, 0x80, 31, 0x02, 0).lahf, 0x87);
    const shift_out_t shr = reference_shift(5, 8, 0x81, 1, 0x02, 0);
    EXPECT_EQ(shr.value, 0x40u);
    EXPECT_EQ(shr.lahf & 1, 1);
    EXPECT_EQ(shr.of, 1);
}

enum class count_t { one, cl, imm8 };

struct form_t {
    uint8_t opcode;
    bool wide;
    count_t count;
};
const form_t forms[] = {
    {0xD0, false, count_t::one},  {0xD1, true, count_t::one},   {0xD2, false, count_t::cl},
    {0xD3, true, count_t::cl},    {0xC0, false, count_t::imm8}, {0xC1, true, count_t::imm8},
};

const uint32_t operands[] = {0x00000001u, 0x80000081u, 0x7FFF8000u, 0xA5C3F00Fu, 0x00000000u};
const unsigned counts[] = {0, 1, 2, 7, 8, 9, 15, 16, 17, 20, 31, 32, 33, 0xFF};

class shift_forms_test : public all_sets_test {
protected:
    static constexpr uint32_t flat_data = 0x00401000;
    static constexpr uint32_t displacement = 0x10;

    void run_case(const set_t& set, const form_t& f, unsigned op, bool memory, uint32_t operand, unsigned count,
                  uint8_t lahf) {
        i386::i386_t& c = set.flat ? *flat_cpu : *cpu;
        const unsigned bits = f.wide ? set.op_bits : 8;
        const uint32_t data_linear = set.flat ? flat_data + 0x100 : real_data_base + 0x100;
        uint8_t* code_host = set.flat ? c.flat_window + flat_code : c.ram + real_code;
        uint8_t* data_host = set.flat ? c.flat_window + data_linear : c.ram + data_linear;
        const unsigned rm = 3; // BL, BX, EBX

        uint32_t regs[8];
        for (unsigned i = 0; i < 8; ++i)
            regs[i] = 0x01020304u * (i + 1) + 0x10101010u;
        const unsigned effective_count = f.count == count_t::one ? 1 : count;
        regs[1] = (regs[1] & ~0xFFu) | (count & 0xFF);
        uint32_t memory_value = 0xC3C3C3C3;
        if (memory) {
            regs[3] = set.flat ? data_linear - displacement : 0x100 - displacement;
            memory_value = operand;
        } else if (bits == 8) {
            regs[3] = (regs[3] & ~0xFFu) | (operand & 0xFF);
        } else {
            regs[3] = (regs[3] & ~mask_of(bits)) | (operand & mask_of(bits));
        }

        std::vector<uint8_t> bytes = set.prefixes;
        bytes.push_back(f.opcode);
        if (memory)
            bytes.insert(bytes.end(),
                         {uint8_t(0x40 | (op << 3) | (set.addr_bits == 16 ? 7 : 3)), uint8_t(displacement)});
        else
            bytes.push_back(uint8_t(0xC0 | (op << 3) | rm));
        if (f.count == count_t::imm8) bytes.push_back(uint8_t(count));
        const size_t length = bytes.size();
        bytes.push_back(0x90);
        std::memcpy(code_host, bytes.data(), bytes.size());
        std::memcpy(data_host, &memory_value, 4);
        std::memcpy(data_host + 4, "\x99\xAA\xBB\xCC", 4);
        std::memcpy(c.regs, regs, sizeof regs);
        c.flags_lahf = lahf;
        c.flags_of = 1;
        if (set.flat)
            c.eip = flat_code;
        else
            prepare_real();

        const shift_out_t want = reference_shift(op, bits, operand, effective_count, lahf, 1);
        uint32_t want_regs[8];
        std::memcpy(want_regs, regs, sizeof regs);
        uint32_t want_memory = memory_value;
        const uint32_t m = mask_of(bits);
        if (memory)
            want_memory = (memory_value & ~m) | want.value;
        else
            want_regs[3] = (regs[3] & ~m) | want.value;

        EXPECT_EQ(i386::i386_execute(&c, 1), 0u);
        EXPECT_EQ(c.pending_vector, 0u);
        EXPECT_EQ(c.eip, (set.flat ? flat_code : 0) + length) << "instruction length";
        for (unsigned i = 0; i < 8; ++i)
            EXPECT_EQ(c.regs[i], want_regs[i]) << "register " << i;
        uint32_t got_memory, after;
        std::memcpy(&got_memory, data_host, 4);
        std::memcpy(&after, data_host + 4, 4);
        EXPECT_EQ(got_memory, want_memory) << "memory operand";
        EXPECT_EQ(after, 0xCCBBAA99u) << "bytes after the operand";
        EXPECT_EQ(c.flags_lahf, want.lahf) << "status byte";
        EXPECT_EQ(c.flags_of, want.of) << "OF";
    }
};

TEST_F(shift_forms_test, every_form_in_every_set) {
    const bool have_flat = make_flat();
    int skipped_flat = 0;
    for (const set_t& set : all_sets) {
        if (set.flat && !have_flat) {
            ++skipped_flat;
            continue;
        }
        for (const form_t& f : forms)
            for (unsigned op : {0u, 1u, 2u, 3u, 4u, 5u, 7u})
                for (int memory = 0; memory < 2; ++memory)
                    for (uint32_t operand : operands)
                        for (unsigned count : counts)
                            for (uint8_t lahf : {uint8_t(0x02), uint8_t(0xD7)}) {
                                if (f.count == count_t::one && count != 1) continue;
                                SCOPED_TRACE(std::string(set.name) + " opcode " + std::to_string(f.opcode) +
                                             " /" + std::to_string(op) + (memory ? " memory" : " register") +
                                             " operand=" + std::to_string(operand) +
                                             " count=" + std::to_string(count) + " lahf=" + std::to_string(lahf));
                                run_case(set, f, op, memory != 0, operand, count, lahf);
                                if (HasFailure()) return;
                            }
    }
    if (skipped_flat) BRANOX_NO_FLAT_WINDOW();
}

// SHL CL, CL shifts by the old CL.
TEST_F(shift_forms_test, count_register_is_read_before_the_operation) {
    cpu->regs[1] = 0x00000003;
    const uint8_t code[] = {0xD2, 0xE1, 0x90}; // SHL CL, CL
    std::memcpy(cpu->ram + real_code, code, sizeof code);
    prepare_real();
    ASSERT_EQ(i386::i386_execute(cpu.get(), 1), 0u);
    EXPECT_EQ(cpu->regs[1], 0x18u);
}

// Reg 6 of every group 2 opcode raises #UD with EIP on the instruction; every
// other word has a handler.
TEST(shift_tables, reg6_is_invalid_in_every_set) {
    using namespace i386::interp;
    for (unsigned set = 0; set < handler_set_count; ++set) {
        SCOPED_TRACE(set);
        const handler_fn* table = handler_set_table(set);
        ASSERT_NE(table, nullptr);
        for (uint32_t opcode : {0xC0u, 0xC1u, 0xD0u, 0xD1u, 0xD2u, 0xD3u})
            for (uint32_t second = 0; second < 256; ++second) {
                const handler_fn h = table[opcode | (second << 8)];
                if (((second >> 3) & 7) == 6)
                    EXPECT_EQ(h, &raise_invalid_opcode);
                else {
                    EXPECT_NE(h, &raise_invalid_opcode);
                    EXPECT_NE(h, &unimplemented_opcode);
                }
            }
    }
}

} // namespace
} // namespace i386_test
