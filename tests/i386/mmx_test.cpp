// The MMX instructions in every handler set against the host processor's own
// MMX unit: each two-operand opcode and each shift-group member runs on the
// host (the instruction's bytes emitted into inline assembly on MM0 and MM1)
// and in the guest on the same operands: random values, values built from
// the saturation edges (00h, 01h, 7Fh, 80h, FFh per byte), and shift counts
// of 64 and more. The data moves (MOVD, MOVQ), EMMS and the register file
// rules (MMn is slot n, bits are never converted, the tag byte and TOP) are
// checked against hand-written values.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "i386/interp/interp.h"
#include "tests/i386/control_fixture.h"

namespace i386_test {
namespace {

using namespace i386;
using control::bytes_t;
using control::rig_t;

// --- The host's MMX unit ---------------------------------------------------------------------

// d op s with the instruction 0F `Opcode` /r on MM0 (d) and MM1 (s).
template <uint8_t Opcode>
uint64_t host_binary(uint64_t d, uint64_t s) {
    uint64_t r;
    asm volatile("movq %[d], %%mm0\n\t"
                 "movq %[s], %%mm1\n\t"
                 ".byte 0x0F, %c[op], 0xC1\n\t"
                 "movq %%mm0, %[r]\n\t"
                 "emms"
                 : [r] "=r"(r)
                 : [d] "r"(d), [s] "r"(s), [op] "i"(Opcode)
                 : "mm0", "mm1");
    return r;
}

// 0F `Group` /Reg ib on MM0.
template <uint8_t Group, unsigned Reg, uint8_t Count>
uint64_t host_shift(uint64_t d) {
    uint64_t r;
    asm volatile("movq %[d], %%mm0\n\t"
                 ".byte 0x0F, %c[g], %c[m], %c[n]\n\t"
                 "movq %%mm0, %[r]\n\t"
                 "emms"
                 : [r] "=r"(r)
                 : [d] "r"(d), [g] "i"(Group), [m] "i"(0xC0 | (Reg << 3)), [n] "i"(Count)
                 : "mm0");
    return r;
}

using binary_fn = uint64_t (*)(uint64_t, uint64_t);
struct binary_op_t {
    uint8_t opcode;
    binary_fn host;
    bool shift_count; // the source is a shift count
};

template <uint8_t... Opcodes>
constexpr std::array<binary_op_t, sizeof...(Opcodes)> binary_table() {
    constexpr auto is_shift = [](uint8_t op) {
        return (op >= 0xD1 && op <= 0xD3) || op == 0xE1 || op == 0xE2 || (op >= 0xF1 && op <= 0xF3);
    };
    return {binary_op_t{Opcodes, &host_binary<Opcodes>, is_shift(Opcodes)}...};
}

// The 44 two-operand opcodes.
const auto binary_ops =
    binary_table<0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x74, 0x75, 0x76,
                 0xD1, 0xD2, 0xD3, 0xD5, 0xD8, 0xD9, 0xDB, 0xDC, 0xDD, 0xDF, 0xE1, 0xE2, 0xE5, 0xE8, 0xE9,
                 0xEB, 0xEC, 0xED, 0xEF, 0xF1, 0xF2, 0xF3, 0xF5, 0xF8, 0xF9, 0xFA, 0xFC, 0xFD, 0xFE>();

// The immediate counts tried for every shift-group member.
constexpr uint8_t shift_counts[] = {0, 1, 3, 7, 8, 15, 16, 17, 31, 32, 33, 63, 64, 65, 100, 128, 255};

struct shift_op_t {
    uint8_t group, reg, count;
    uint64_t (*host)(uint64_t);
};

template <uint8_t Group, unsigned Reg, size_t... I>
void add_shift_ops(std::vector<shift_op_t>& out, std::index_sequence<I...>) {
    (out.push_back({Group, uint8_t(Reg), shift_counts[I], &host_shift<Group, Reg, shift_counts[I]>}), ...);
}

std::vector<shift_op_t> shift_ops() {
    std::vector<shift_op_t> v;
    constexpr auto counts = std::make_index_sequence<std::size(shift_counts)>{};
    add_shift_ops<0x71, 2>(v, counts);
    add_shift_ops<0x71, 4>(v, counts);
    add_shift_ops<0x71, 6>(v, counts);
    add_shift_ops<0x72, 2>(v, counts);
    add_shift_ops<0x72, 4>(v, counts);
    add_shift_ops<0x72, 6>(v, counts);
    add_shift_ops<0x73, 2>(v, counts);
    add_shift_ops<0x73, 6>(v, counts);
    return v;
}

// --- The guest side ----------------------------------------------------------------------------

class mmx_test : public control::control_sets_test {
protected:
    std::mt19937_64 random{0xC14};

    static uint64_t mm_of(const rig_t& r, unsigned n) {
        uint64_t v;
        std::memcpy(&v, &r.c.fpu_regs[n], 8);
        return v;
    }
    static void set_mm(rig_t& r, unsigned n, uint64_t v) { std::memcpy(&r.c.fpu_regs[n], &v, 8); }

    // Random bits, or bytes drawn from the saturation edges.
    uint64_t operand() {
        if (random() & 1) return random();
        static constexpr uint8_t edges[] = {0x00, 0x01, 0x7F, 0x80, 0xFF};
        uint64_t v = 0;
        for (int i = 0; i < 8; ++i)
            v |= uint64_t(edges[random() % 5]) << (8 * i);
        return v;
    }
    // Counts around the element widths and far beyond them.
    uint64_t count() {
        static constexpr uint64_t edges[] = {0,  1,  7,  8,  15, 16,  17,      31,         32,
                                             33, 63, 64, 65, 80, 255, 0x10000, 1ull << 40, ~0ull};
        return (random() & 1) ? random() % 70 : edges[random() % std::size(edges)];
    }

    void expect_mmx_state(const rig_t& r) {
        EXPECT_EQ(r.c.fpu_top, 0);
        EXPECT_EQ(r.c.fpu_valid, 0xFF);
    }
};

// Register form: MM2 op= MM5; memory form: MM2 op= [eBX+8], aligned and
// across a page end.
TEST_F(mmx_test, EveryTwoOperandOpcodeMatchesTheHost) {
    for (const set_t* set : control::ten_sets()) {
        SCOPED_TRACE(set->name);
        for (const binary_op_t& op : binary_ops) {
            SCOPED_TRACE(testing::Message() << "0F " << std::hex << unsigned(op.opcode));
            for (int i = 0; i < 24; ++i) {
                const uint64_t d = operand(), s = op.shift_count ? count() : operand();
                const uint64_t expected = op.host(d, s);
                const int form = i % 3; // register, memory, page-crossing memory
                rig_t r = make(*set);
                set_mm(r, 2, d);
                set_mm(r, 5, form == 0 ? s : ~s);
                r.c.fpu_top = 3;
                r.c.fpu_valid = 0x0F;
                const uint8_t flags = r.c.flags_lahf;
                if (form == 0) {
                    r.place(0, {0x0F, op.opcode, 0xD5});
                } else {
                    const uint32_t base = form == 1 ? 0x100 : 0xFF0;
                    const uint8_t disp = form == 1 ? 0x08 : 0x0C;
                    r.c.regs[3] = r.data_offset(base);
                    r.c.write_linear32(r.data_linear(base + disp), uint32_t(s));
                    r.c.write_linear32(r.data_linear(base + disp + 4), uint32_t(s >> 32));
                    r.place(0, control::cat({0x0F, op.opcode}, r.mem_bx(2, disp)));
                }
                ASSERT_EQ(r.run(1), 0u);
                EXPECT_EQ(mm_of(r, 2), expected) << std::hex << d << " " << s << " form " << form;
                EXPECT_EQ(mm_of(r, 5), form == 0 ? s : ~s);
                EXPECT_EQ(r.c.flags_lahf, flags);
                expect_mmx_state(r);
            }
        }
    }
}

TEST_F(mmx_test, EveryShiftGroupMemberMatchesTheHost) {
    const std::vector<shift_op_t> ops = shift_ops();
    for (const set_t* set : control::six_sets()) {
        SCOPED_TRACE(set->name);
        for (const shift_op_t& op : ops) {
            for (int i = 0; i < 4; ++i) {
                const uint64_t d = operand();
                rig_t r = make(*set);
                set_mm(r, 6, d);
                r.place(0, {0x0F, op.group, uint8_t(0xC6 | (op.reg << 3)), op.count});
                ASSERT_EQ(r.run(1), 0u);
                EXPECT_EQ(mm_of(r, 6), op.host(d))
                    << std::hex << "0F " << unsigned(op.group) << " /" << unsigned(op.reg) << " count "
                    << std::dec << unsigned(op.count) << " of " << std::hex << d;
                expect_mmx_state(r);
            }
        }
    }
}

// A few of the architecture's edge cases written out, as a second opinion on
// the host comparison.
TEST_F(mmx_test, KnownEdgeResults) {
    struct case_t {
        uint8_t opcode;
        uint64_t d, s, result;
    };
    const case_t cases[] = {
        {0xF5, 0x8000800080008000, 0x8000800080008000, 0x8000000080000000}, // PMADDWD wraps
        {0xE5, 0x8000, 0x8000, 0x4000},                                     // PMULHW
        {0xD5, 0x8000, 0x8000, 0x0000},                                     // PMULLW
        {0x67, 0x0080007F0100FFFF, 0, 0x807FFF00},                          // PACKUSWB
        {0xEC, 0x7F, 0x01, 0x7F},                                           // PADDSB saturates
        {0xFC, 0x7F, 0x01, 0x80},                                           // PADDB wraps
        {0xDC, 0xFF, 0x01, 0xFF},                                           // PADDUSB
        {0xD8, 0x10, 0x20, 0x00},                                           // PSUBUSB
        {0x64, 0x80, 0x7F, 0x00},                                           // PCMPGTB is signed
        {0xD1, 0xFFFFFFFFFFFFFFFF, 16, 0},                                  // PSRLW by 16
        {0xD1, 0xFFFFFFFFFFFFFFFF, 0x10000, 0},                             // a count whose low byte is 0
        {0xE1, 0x80007FFF80007FFF, 40, 0xFFFF0000FFFF0000},                 // PSRAW fills with the sign
        {0xF3, 0x123456789ABCDEF0, 64, 0},                                  // PSLLQ by 64
    };
    for (const set_t* set : control::six_sets()) {
        for (const auto& c : cases) {
            rig_t r = make(*set);
            set_mm(r, 0, c.d);
            set_mm(r, 1, c.s);
            r.place(0, {0x0F, c.opcode, 0xC1});
            ASSERT_EQ(r.run(1), 0u);
            EXPECT_EQ(mm_of(r, 0), c.result) << set->name << " 0F " << std::hex << unsigned(c.opcode);
        }
    }
}

TEST_F(mmx_test, MovdAndMovq) {
    for (const set_t* set : control::ten_sets()) {
        SCOPED_TRACE(set->name);
        rig_t r = make(*set);
        // MOVD MM1, EAX: zero-extended.
        set_mm(r, 1, ~0ull);
        r.c.regs[0] = 0x89ABCDEF;
        r.place(0, {0x0F, 0x6E, 0xC8});
        ASSERT_EQ(r.run(1), 0u);
        EXPECT_EQ(mm_of(r, 1), 0x89ABCDEFull);
        // MOVD EDX, MM3: all 32 bits, in the 16-bit sets too.
        set_mm(r, 3, 0x1122334455667788);
        r.c.regs[2] = 0xFFFFFFFF;
        r.place(0, {0x0F, 0x7E, 0xDA});
        ASSERT_EQ(r.run(1), 0u);
        EXPECT_EQ(r.c.regs[2], 0x55667788u);
        // MOVD MM4, [eBX+FDh] at page offset FFDh: the upper dword is 0.
        r.c.regs[3] = r.data_offset(0xF00);
        r.c.write_linear32(r.data_linear(0xFFD), 0xA1B2C3D4);
        set_mm(r, 4, ~0ull);
        r.place(0, control::cat({0x0F, 0x6E, uint8_t(0xA0 | (set->addr_bits == 16 ? 7 : 3))},
                                set->addr_bits == 16 ? bytes_t{0xFD, 0x00} : bytes_t{0xFD, 0, 0, 0}));
        ASSERT_EQ(r.run(1), 0u);
        EXPECT_EQ(mm_of(r, 4), 0xA1B2C3D4ull);
        // MOVD [eBX+8], MM3 writes 4 bytes.
        r.c.regs[3] = r.data_offset(0x100);
        r.c.write_linear32(r.data_linear(0x10C), 0x99999999);
        r.place(0, control::cat({0x0F, 0x7E}, r.mem_bx(3, 8)));
        ASSERT_EQ(r.run(1), 0u);
        EXPECT_EQ(r.c.read_linear32(r.data_linear(0x108)), 0x55667788u);
        EXPECT_EQ(r.c.read_linear32(r.data_linear(0x10C)), 0x99999999u);
        // MOVQ [eBX+10h], MM3; MOVQ MM7, [eBX+10h]; MOVQ MM6, MM7.
        r.place(0, control::cat(control::cat(control::cat({0x0F, 0x7F}, r.mem_bx(3, 0x10)), set->prefixes),
                                control::cat(control::cat({0x0F, 0x6F}, r.mem_bx(7, 0x10)),
                                             control::cat(set->prefixes, {0x0F, 0x6F, 0xF7}))));
        ASSERT_EQ(r.run(3), 0u);
        EXPECT_EQ(r.c.read_linear32(r.data_linear(0x110)), 0x55667788u);
        EXPECT_EQ(r.c.read_linear32(r.data_linear(0x114)), 0x11223344u);
        EXPECT_EQ(mm_of(r, 7), 0x1122334455667788ull);
        EXPECT_EQ(mm_of(r, 6), 0x1122334455667788ull);
        // MOVQ MM0, MM6 through the store form (0F 7F, register destination).
        r.place(0, {0x0F, 0x7F, 0xF0});
        ASSERT_EQ(r.run(1), 0u);
        EXPECT_EQ(mm_of(r, 0), 0x1122334455667788ull);
    }
}

// Bit patterns that are NaNs (signalling and quiet), infinities or
// denormals as doubles pass through the MMX registers unchanged: loaded,
// operated on, moved between slots and stored with no x87 instruction in
// between, and seen in the slot exactly as stored.
TEST_F(mmx_test, NanShapedPatternsSurviveUnchanged) {
    const uint64_t patterns[] = {0x7FF0000000000001, 0x7FF4000000000000, 0xFFF8000000000000,
                                 0x7FF8DEADBEEF0001, 0xFFF0000000000000, 0x0000000000000001,
                                 0x800FFFFFFFFFFFFF};
    for (const set_t* set : control::six_sets()) {
        SCOPED_TRACE(set->name);
        for (uint64_t p : patterns) {
            rig_t r = make(*set);
            r.c.write_linear32(r.data_linear(0x108), uint32_t(p));
            r.c.write_linear32(r.data_linear(0x10C), uint32_t(p >> 32));
            // MOVQ MM3, [eBX+8]; POR MM3, MM3 (no change); MOVQ MM5, MM3;
            // MOVQ [eBX+20h], MM5.
            bytes_t code = control::cat({0x0F, 0x6F}, r.mem_bx(3, 8));
            code = control::cat(code, control::cat(set->prefixes, {0x0F, 0xEB, 0xDB}));
            code = control::cat(code, control::cat(set->prefixes, {0x0F, 0x6F, 0xEB}));
            code = control::cat(code,
                                control::cat(set->prefixes, control::cat({0x0F, 0x7F}, r.mem_bx(5, 0x20))));
            r.place(0, code);
            ASSERT_EQ(r.run(4), 0u);
            uint64_t slot;
            std::memcpy(&slot, &r.c.fpu_regs[5], 8);
            EXPECT_EQ(slot, p) << std::hex << p;
            const uint64_t stored = uint64_t(r.c.read_linear32(r.data_linear(0x120))) |
                                    uint64_t(r.c.read_linear32(r.data_linear(0x124))) << 32;
            EXPECT_EQ(stored, p) << std::hex << p;
        }
    }
}

// MMn is physical slot n whatever the stack top is; an MMX instruction sets
// TOP to 0 and all tags valid; EMMS empties every slot and keeps TOP.
TEST_F(mmx_test, RegisterFileAndEmms) {
    for (const set_t* set : control::six_sets()) {
        SCOPED_TRACE(set->name);
        rig_t r = make(*set);
        r.c.fpu_top = 5;
        r.c.fpu_valid = 0x21;
        set_mm(r, 0, 0);
        r.c.regs[0] = 0x1234;
        r.place(0, {0x0F, 0x6E, 0xC0}); // MOVD MM0, EAX
        ASSERT_EQ(r.run(1), 0u);
        EXPECT_EQ(mm_of(r, 0), 0x1234u);
        EXPECT_EQ(r.c.fpu_top, 0);
        EXPECT_EQ(r.c.fpu_valid, 0xFF);
        r.c.fpu_top = 6;
        r.place(0, {0x0F, 0x77}); // EMMS
        ASSERT_EQ(r.run(1), 0u);
        EXPECT_EQ(r.c.fpu_valid, 0);
        EXPECT_EQ(r.c.fpu_top, 6);
        EXPECT_EQ(mm_of(r, 0), 0x1234u);
    }
}

TEST_F(mmx_test, InvalidFormsAndFaults) {
    for (const set_t* set : control::six_sets()) {
        SCOPED_TRACE(set->name);
        for (const bytes_t& bytes : {bytes_t{0x0F, 0x71, 0x10, 0x01}, bytes_t{0x0F, 0x71, 0xC0, 0x01},
                                     bytes_t{0x0F, 0x72, 0xF8, 0x01}, bytes_t{0x0F, 0x73, 0xE0, 0x01},
                                     bytes_t{0x0F, 0x6C, 0xC0}, bytes_t{0x0F, 0xD4, 0xC0}}) {
            rig_t r = make(*set);
            r.c.fpu_valid = 0x11;
            r.place(0, bytes);
            EXPECT_EQ(r.run(1), 1u);
            EXPECT_EQ(r.c.pending_vector, 6u);
            EXPECT_EQ(r.c.eip, r.eip_at(0));
            EXPECT_EQ(r.c.fpu_valid, 0x11);
        }
    }
}

// An 8-byte source whose second half lies on a page that is not there:
// #PF, nothing changed.
TEST_F(mmx_test, SourceRunningIntoAMissingPageFaults) {
    rig_t r = make(all_sets[4]); // flat_o32: the window ends at 440000h
    set_mm(r, 1, 0x5555);
    r.c.regs[3] = 0x43FFFC;
    r.place(0, {0x0F, 0x60, 0x0B}); // PUNPCKLBW MM1, [EBX]
    EXPECT_EQ(r.run(1), 1u);
    EXPECT_EQ(r.c.pending_vector, 14u);
    EXPECT_EQ(r.c.cr[2], 0x440000u);
    EXPECT_EQ(mm_of(r, 1), 0x5555u);
    EXPECT_EQ(r.c.eip, r.eip_at(0));
}

} // namespace
} // namespace i386_test
