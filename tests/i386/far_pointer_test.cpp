// LES, LDS, LSS, LFS and LGS in every handler set: the offset of the operand
// size and the selector after it, the register forms that raise #UD, the
// segment of the address form and its override, operands that cross a page,
// and failures that leave both registers as they were. Expected values are
// worked out by hand.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "i386/interp/interp.h"
#include "tests/flat_window.h"
#include "tests/i386/sets_fixture.h"

namespace i386_test {
namespace {

struct far_form_t {
    const char* name;
    std::vector<uint8_t> opcode;
    unsigned segment;
};

const far_form_t far_forms[] = {
    {"LES", {0xC4}, i386::seg_es},       {"LDS", {0xC5}, i386::seg_ds},
    {"LSS", {0x0F, 0xB2}, i386::seg_ss}, {"LFS", {0x0F, 0xB4}, i386::seg_fs},
    {"LGS", {0x0F, 0xB5}, i386::seg_gs},
};

class far_pointer_test : public all_sets_test {
protected:
    static constexpr uint32_t flat_data = 0x00401000;

    // Places prefixes + body + NOP at the set's code address and prepares the
    // registers; the instruction's length.
    size_t place(const set_t& set, const std::vector<uint8_t>& body) {
        i386::i386_t& c = cpu_of(set);
        const size_t length = place_code(set, body);
        for (unsigned i = 0; i < 8; ++i)
            c.regs[i] = 0x01010101u * (i + 1) * 0x11;
        if (!set.flat) {
            c.segs[i386::seg_ss].selector = 0x3000;
            c.segs[i386::seg_ss].base = 0x30000;
            c.segs[i386::seg_es].selector = 0x2800;
            c.segs[i386::seg_es].base = 0x28000;
            c.update_dispatch();
        }
        return length;
    }
};

// [eBX + 10h] with reg field 6 (SI or ESI) as the destination.
TEST_F(far_pointer_test, every_form_in_every_set) {
    const bool have_flat = make_flat();
    for (const set_t& set : all_sets) {
        if (set.flat && !have_flat) continue;
        for (const far_form_t& f : far_forms) {
            SCOPED_TRACE(std::string(set.name) + " " + f.name);
            std::vector<uint8_t> body = f.opcode;
            body.insert(body.end(), {uint8_t(0x40 | (6 << 3) | (set.addr_bits == 16 ? 7 : 3)), 0x10});
            const size_t length = place(set, body);
            i386::i386_t& c = cpu_of(set);
            const uint16_t selector = set.flat ? 0 : 0x1234;
            const uint32_t data = set.flat ? flat_data + 0x100 : 0x100;
            uint8_t* host = set.flat ? c.flat_window + data : c.ram + real_data_base + data;
            const uint32_t offset = 0x89ABCDEF;
            const unsigned offset_bytes = set.op_bits / 8;
            std::memcpy(host, &offset, offset_bytes);
            std::memcpy(host + offset_bytes, &selector, 2);
            std::memcpy(host + offset_bytes + 2, "\x55\x66", 2);
            c.regs[3] = data - 0x10;
            const uint32_t before_si = c.regs[6];
            EXPECT_EQ(i386::i386_execute(&c, 1), 0u);
            EXPECT_EQ(c.pending_vector, 0u);
            EXPECT_EQ(c.eip, code_start(set) + length);
            const uint32_t want =
                set.op_bits == 32 ? offset : (before_si & 0xFFFF0000u) | (offset & 0xFFFF);
            EXPECT_EQ(c.regs[6], want);
            EXPECT_EQ(c.segs[f.segment].selector, selector);
            if (!set.flat) EXPECT_EQ(c.segs[f.segment].base, uint32_t(selector) << 4);
            EXPECT_EQ(c.regs[3], data - 0x10);
            if (HasFailure()) return;
        }
    }
}

// Register forms name no memory: #UD with EIP on the first prefix, nothing
// changed.
TEST_F(far_pointer_test, register_forms_raise_invalid_opcode) {
    const bool have_flat = make_flat();
    for (const set_t& set : all_sets) {
        if (set.flat && !have_flat) continue;
        for (const far_form_t& f : far_forms) {
            for (uint8_t modrm : {uint8_t(0xC0), uint8_t(0xF7)}) {
                SCOPED_TRACE(std::string(set.name) + " " + f.name + " " + std::to_string(modrm));
                std::vector<uint8_t> body = f.opcode;
                body.push_back(modrm);
                place(set, body);
                i386::i386_t& c = cpu_of(set);
                const uint32_t regs[2] = {c.regs[0], c.regs[6]};
                const uint16_t selector = c.segs[f.segment].selector;
                EXPECT_EQ(i386::i386_execute(&c, 1), 1u);
                EXPECT_EQ(c.pending_vector, 6u);
                EXPECT_EQ(c.eip, code_start(set));
                EXPECT_EQ(c.regs[0], regs[0]);
                EXPECT_EQ(c.regs[6], regs[1]);
                EXPECT_EQ(c.segs[f.segment].selector, selector);
            }
        }
    }
}

// LES BX, [BX]: the address comes from the old BX.
TEST_F(far_pointer_test, les_bx_through_bx) {
    const set_t& s4 = all_sets[0];
    place(s4, {0xC4, 0x1F});
    cpu->regs[3] = 0x0200;
    std::memcpy(cpu->ram + real_data_base + 0x200, "\x78\x56\x34\x12", 4);
    ASSERT_EQ(i386::i386_execute(cpu.get(), 1), 0u);
    EXPECT_EQ(cpu->segs[i386::seg_es].selector, 0x1234);
    EXPECT_EQ(cpu->segs[i386::seg_es].base, 0x12340u);
    EXPECT_EQ(cpu->regs[3] & 0xFFFF, 0x5678u);
}

// LDS SI, [BP+2] reads from SS; an ES override reads from ES.
TEST_F(far_pointer_test, bp_forms_use_ss_unless_overridden) {
    const set_t& s4 = all_sets[0];
    for (bool override_es : {false, true}) {
        SCOPED_TRACE(override_es);
        std::vector<uint8_t> body;
        if (override_es) body.push_back(0x26);
        body.insert(body.end(), {0xC5, 0x76, 0x02});
        place(s4, body);
        cpu->regs[5] = 0x0300;
        std::memcpy(cpu->ram + 0x30302, "\x11\x22\x33\x44", 4);
        std::memcpy(cpu->ram + 0x28302, "\xAA\xBB\xCC\xDD", 4);
        ASSERT_EQ(i386::i386_execute(cpu.get(), 1), 0u);
        EXPECT_EQ(cpu->regs[6] & 0xFFFF, override_es ? 0xBBAAu : 0x2211u);
        EXPECT_EQ(cpu->segs[i386::seg_ds].selector, override_es ? 0xDDCC : 0x4433);
    }
}

// 66h C5h 36h disp16 in 16-bit code: six bytes, ESI from the first four.
TEST_F(far_pointer_test, operand_size_prefix_reads_six_bytes) {
    const set_t& s4 = all_sets[0];
    place(s4, {0x66, 0xC5, 0x36, 0x40, 0x01});
    std::memcpy(cpu->ram + real_data_base + 0x140, "\x01\x02\x03\x04\x05\x06", 6);
    ASSERT_EQ(i386::i386_execute(cpu.get(), 1), 0u);
    EXPECT_EQ(cpu->regs[6], 0x04030201u);
    EXPECT_EQ(cpu->segs[i386::seg_ds].selector, 0x0605);
    EXPECT_EQ(cpu->eip, 5u);
}

// A six-byte operand across a page boundary (S1 through 66h 67h in real
// mode, and the flat 32-bit set) and a four-byte one (S4).
TEST_F(far_pointer_test, operand_across_a_page_boundary) {
    const bool have_flat = make_flat();
    for (const set_t& set : all_sets) {
        if (set.flat && !have_flat) continue;
        for (const far_form_t& f : far_forms) {
            SCOPED_TRACE(std::string(set.name) + " " + f.name);
            std::vector<uint8_t> body = f.opcode;
            body.push_back(uint8_t((7 << 3) | (set.addr_bits == 16 ? 7 : 3))); // [eBX] into eDI
            place(set, body);
            i386::i386_t& c = cpu_of(set);
            const uint32_t linear = set.flat ? flat_data - 3 : real_data_base + 0xFFD;
            uint8_t* host = set.flat ? c.flat_window + linear : c.ram + linear;
            const uint8_t bytes32[] = {0x10, 0x20, 0x30, 0x40, 0x00, 0x00};
            const uint8_t bytes16[] = {0x10, 0x20, 0x00, 0x00};
            const bool wide = set.op_bits == 32;
            std::memcpy(host, wide ? bytes32 : bytes16, wide ? 6 : 4);
            if (!set.flat) {
                host[wide ? 4 : 2] = 0x21;
                host[wide ? 5 : 3] = 0x43;
            }
            c.regs[3] = set.flat ? linear : 0xFFD;
            const uint32_t before_di = c.regs[7];
            ASSERT_EQ(i386::i386_execute(&c, 1), 0u);
            EXPECT_EQ(c.regs[7], wide ? 0x40302010u : (before_di & 0xFFFF0000u) | 0x2010);
            EXPECT_EQ(c.segs[f.segment].selector, set.flat ? 0 : 0x4321);
        }
    }
}

// A selector the segment load refuses (a null SS under protection) and an operand on a page that is not there: #GP or #PF
// with both registers unchanged and EIP on the instruction.
TEST_F(far_pointer_test, failure_leaves_registers) {
    if (!make_flat()) BRANOX_NO_FLAT_WINDOW();
    for (const set_t* set : {&all_sets[4], &all_sets[5]}) {
        SCOPED_TRACE(set->name);
        i386::i386_t& c = *flat_cpu;
        place(*set, {0x0F, 0xB2, 0x20}); // LSS eSP, [eAX]
        const uint32_t offset = 0x12345678;
        const uint16_t null_selector = 0;
        std::memcpy(c.flat_window + flat_data, &offset, 4);
        std::memcpy(c.flat_window + flat_data + set->op_bits / 8, &null_selector, 2);
        c.regs[0] = flat_data;
        const uint32_t esp = c.regs[4];
        const i386::segment_record_t ss = c.segs[i386::seg_ss];
        c.cr[0] |= i386::cr0_pe;
        EXPECT_EQ(i386::i386_execute(&c, 1), 1u);
        c.cr[0] &= ~i386::cr0_pe;
        EXPECT_EQ(c.pending_vector, 13u);
        EXPECT_EQ(c.eip, flat_code);
        EXPECT_EQ(c.regs[4], esp);
        EXPECT_EQ(c.segs[i386::seg_ss].selector, ss.selector);

        place(*set, {0xC4, 0x30}); // LES eSI, [eAX] on an uncommitted page
        c.regs[0] = 0x00900000;
        const uint32_t esi = c.regs[6];
        const uint16_t es = c.segs[i386::seg_es].selector;
        EXPECT_EQ(i386::i386_execute(&c, 1), 1u);
        EXPECT_EQ(c.pending_vector, 14u);
        EXPECT_EQ(c.eip, flat_code);
        EXPECT_EQ(c.regs[6], esi);
        EXPECT_EQ(c.segs[i386::seg_es].selector, es);
    }
}

} // namespace
} // namespace i386_test
