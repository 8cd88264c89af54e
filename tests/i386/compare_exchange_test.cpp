// CMPXCHG, XADD and CMPXCHG8B in every handler set against the host
// processor's own instructions on the same operands: random values (half of
// the compares equal), register and memory forms, memory operands aligned,
// unaligned and crossing a page end. Registers, memory and flags must match.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "i386/interp/interp.h"
#include "tests/i386/control_fixture.h"

namespace i386_test {
namespace {

using namespace i386;
using control::bytes_t;
using control::rig_t;

// --- The host's results -------------------------------------------------------------------

struct host_result_t {
    uint32_t accumulator, destination, source;
    uint8_t lahf, of; // status byte (SF ZF AF PF CF, bit 1 set) and OF
};

// Gets its input from EAX after LAHF and SETO: AH holds the low flags byte and AL holds OF as 0 or
// 1. For example, AH = 0x46 keeps 0x44 after the 0xD5 mask and becomes 0x46 again with bit 1 set.
inline host_result_t with_flags(host_result_t r, uint32_t ah_al) {
    // The mask keeps only SF, ZF, AF, PF and CF and clears bits 3 and 5, so the guest is compared
    // on those five flags and bit 1 alone.
    r.lahf = uint8_t(((ah_al >> 8) & 0xD5) | 2);
    r.of = uint8_t(ah_al & 1);
    return r;
}

template <unsigned Bits>
host_result_t host_cmpxchg(uint32_t accumulator, uint32_t destination, uint32_t source) {
    // EAX is copied to r before LAHF and SETO overwrite AH and AL. After the exchange, r holds the
    // unchanged accumulator on a match, or the destination on a mismatch.
    uint32_t a = accumulator, d = destination, r, f;
    // The 8-bit form uses "q" so that both operands get registers with byte names.
    if constexpr (Bits == 8)
        asm("cmpxchgb %b[s], %b[d]\n\tmovl %%eax, %[r]\n\tlahf\n\tseto %%al\n\tmovl %%eax, %[f]"
            : [d] "+q"(d), [r] "=&r"(r), [f] "=&r"(f), "+a"(a)
            : [s] "q"(source)
            : "cc");
    else if constexpr (Bits == 16)
        asm("cmpxchgw %w[s], %w[d]\n\tmovl %%eax, %[r]\n\tlahf\n\tseto %%al\n\tmovl %%eax, %[f]"
            : [d] "+r"(d), [r] "=&r"(r), [f] "=&r"(f), "+a"(a)
            : [s] "r"(source)
            : "cc");
    else
        asm("cmpxchgl %[s], %[d]\n\tmovl %%eax, %[r]\n\tlahf\n\tseto %%al\n\tmovl %%eax, %[f]"
            : [d] "+r"(d), [r] "=&r"(r), [f] "=&r"(f), "+a"(a)
            : [s] "r"(source)
            : "cc");
    // The source goes back unchanged because CMPXCHG never writes it.
    return with_flags({r, d, source, 0, 0}, f);
}

template <unsigned Bits>
host_result_t host_xadd(uint32_t destination, uint32_t source) {
    // f is tied to EAX as an early-clobbered output, so neither operand can be placed in EAX,
    // which LAHF and SETO overwrite.
    uint32_t d = destination, s = source, f;
    if constexpr (Bits == 8)
        asm("xaddb %b[s], %b[d]\n\tlahf\n\tseto %%al" : [d] "+q"(d), [s] "+q"(s), "=&a"(f) : : "cc");
    else if constexpr (Bits == 16)
        asm("xaddw %w[s], %w[d]\n\tlahf\n\tseto %%al" : [d] "+r"(d), [s] "+r"(s), "=&a"(f) : : "cc");
    else
        asm("xaddl %[s], %[d]\n\tlahf\n\tseto %%al" : [d] "+r"(d), [s] "+r"(s), "=&a"(f) : : "cc");
    // XADD leaves the sum in d and the old destination in s. The accumulator field is left at zero
    // because the XADD checks never read it.
    return with_flags({0, d, s, 0, 0}, f);
}

struct host_cmpxchg8b_t {
    uint64_t memory, edx_eax;
    bool zf;
};

// Compares EDX:EAX with the memory qword. On a match it stores ECX:EBX and sets ZF; otherwise it
// loads memory into EDX:EAX. SETZ captures ZF before anything else changes it.
host_cmpxchg8b_t host_cmpxchg8b(uint64_t memory, uint64_t edx_eax, uint64_t ecx_ebx) {
    uint32_t eax = uint32_t(edx_eax), edx = uint32_t(edx_eax >> 32);
    uint8_t z;
    asm("cmpxchg8b %[m]\n\tsetz %[z]"
        : [m] "+m"(memory), "+a"(eax), "+d"(edx), [z] "=q"(z)
        : "b"(uint32_t(ecx_ebx)), "c"(uint32_t(ecx_ebx >> 32))
        : "cc");
    return {memory, uint64_t(eax) | (uint64_t(edx) << 32), z != 0};
}

// --- The guest side --------------------------------------------------------------------------

// Where a case puts its memory operand: eBX (or eSI) at data offset `base`,
// the ModRM displacement `disp`.
struct place_t {
    const char* name;
    uint32_t base;
    uint8_t disp;
};
// The operand offsets are 0x108, 0x109 and 0xFFE. At 0xFFE a four-byte operand covers 0xFFE to
// 0x1001, and CMPXCHG8B's eight bytes reach 0x1005.
const place_t places[] = {
    {"aligned", 0x100, 0x08}, {"unaligned", 0x101, 0x08}, {"page-crossing", 0xFF0, 0x0E}};

// Replaces only the bits selected by mask_of(bits) and keeps the rest of old. If the mask is 0xFF,
// old 0x12345678 with value 0xAB gives 0x123456AB.
uint32_t merge(uint32_t old, uint32_t value, unsigned bits) {
    const uint32_t mask = control::mask_of(bits);
    return (old & ~mask) | (value & mask);
}

class compare_exchange_test : public control::control_sets_test {
protected:
    // A fixed seed gives every run the same operand sequence, so a failing case can be reproduced.
    std::mt19937 random{20261214};

    uint32_t next() { return random(); }

    // One case of CMPXCHG or XADD at `bits` in set `set`: memory form when
    // `place` is given, else the register form with the destination in eDX.
    // eAX is the accumulator, eCX the source.
    template <unsigned Bits>
    void one_case(const set_t& set, bool xadd, const place_t* place) {
        rig_t r = make(set);
        const uint32_t mask = control::mask_of(Bits);
        const uint32_t eax = next(), ecx = next(), edx = next(), memory = next();
        // Half of the compares find the accumulator equal to the destination.
        const uint32_t destination_full = place ? memory : edx;
        // Only the low Bits of eAX are copied from the destination. The upper bits stay random,
        // which checks that the compare looks at the operand width alone.
        const uint32_t accumulator = (next() & 1) ? merge(eax, destination_full, Bits) : eax;
        r.c.regs[0] = accumulator;
        r.c.regs[1] = ecx;
        r.c.regs[2] = edx;
        // 0F B0/B1 is CMPXCHG and 0F C0/C1 is XADD. The low bit picks the byte form or the set's
        // full operand width.
        const uint8_t opcode = uint8_t((xadd ? 0xC0 : 0xB0) | (Bits == 8 ? 0 : 1));
        uint32_t linear = 0;
        if (place) {
            r.c.regs[3] = r.data_offset(place->base);
            linear = r.data_linear(place->base + place->disp);
            // All 32 bits are written even for 8- and 16-bit operands, so the bytes beyond the
            // operand can later be checked as untouched.
            r.c.write_linear32(linear, memory);
            r.place(0, control::cat({0x0F, opcode}, r.mem_bx(1, place->disp)));
        } else {
            // ModRM 0xCA: mod 11, reg 001 (eCX), r/m 010 (eDX).
            r.place(0, {0x0F, opcode, 0xCA});
        }
        const uint32_t destination = destination_full & mask;
        // The host gets operands already masked to the width, so each of its results is merged
        // back into the full guest value before comparing.
        const host_result_t h = xadd ? host_xadd<Bits>(destination, ecx & mask)
                                     : host_cmpxchg<Bits>(accumulator & mask, destination, ecx & mask);
        ASSERT_EQ(r.run(1), 0u);
        SCOPED_TRACE(testing::Message() << std::hex << "acc " << accumulator << " src " << ecx << " dest "
                                        << destination_full << (place ? place->name : " register"));
        EXPECT_EQ(r.c.flags_lahf, h.lahf);
        EXPECT_EQ(r.c.flags_of, h.of);
        if (xadd) {
            EXPECT_EQ(r.c.regs[0], accumulator);
            // XADD hands the old destination back to the source register. eAX must stay as it was.
            EXPECT_EQ(r.c.regs[1], merge(ecx, h.source, Bits));
        } else {
            // h.accumulator covers both outcomes: unchanged on a match, loaded from the
            // destination on a mismatch.
            EXPECT_EQ(r.c.regs[0], merge(accumulator, h.accumulator, Bits));
            EXPECT_EQ(r.c.regs[1], ecx);
        }
        if (place) {
            // Reading the whole dword also checks that the bytes past a narrow operand kept their
            // random values.
            EXPECT_EQ(r.c.read_linear32(linear), merge(memory, h.destination, Bits));
            EXPECT_EQ(r.c.regs[2], edx);
        } else {
            EXPECT_EQ(r.c.regs[2], merge(edx, h.destination, Bits));
        }
    }

    template <unsigned Bits>
    void all_forms(const set_t& set, bool xadd) {
        // Each of the 48 rounds runs the register form and all three placements, so there are 192
        // cases per width per set.
        for (int i = 0; i < 48; ++i) {
            one_case<Bits>(set, xadd, nullptr);
            for (const place_t& p : places)
                one_case<Bits>(set, xadd, &p);
        }
    }
};

TEST_F(compare_exchange_test, CmpxchgMatchesTheHost) {
    for (const set_t* set : control::ten_sets()) {
        SCOPED_TRACE(set->name);
        all_forms<8>(*set, false);
        // The byte form always runs. The other width is the set's own operand size, 16 or 32.
        if (set->op_bits == 16)
            all_forms<16>(*set, false);
        else
            all_forms<32>(*set, false);
    }
}

TEST_F(compare_exchange_test, XaddMatchesTheHost) {
    for (const set_t* set : control::ten_sets()) {
        SCOPED_TRACE(set->name);
        all_forms<8>(*set, true);
        if (set->op_bits == 16)
            all_forms<16>(*set, true);
        else
            all_forms<32>(*set, true);
    }
}

// XADD of a register with itself: the register ends with the sum.
TEST_F(compare_exchange_test, XaddOfARegisterWithItself) {
    for (const set_t* set : control::ten_sets()) {
        SCOPED_TRACE(set->name);
        rig_t r = make(*set);
        r.c.regs[1] = 0x40000003;
        r.place(0, {0x0F, 0xC1, 0xC9}); // XADD eCX, eCX
        ASSERT_EQ(r.run(1), 0u);
        // Both operands are the same register, so the sum must be written after the exchange. In
        // 32 bits 0x40000003 doubles to 0x80000006. In 16 bits only the low word doubles, 0x0003
        // to 0x0006, and the upper 0x4000 stays.
        EXPECT_EQ(r.c.regs[1], set->op_bits == 16 ? 0x40000006u : 0x80000006u);
    }
}

TEST_F(compare_exchange_test, Cmpxchg8bMatchesTheHost) {
    for (const set_t* set : control::ten_sets()) {
        SCOPED_TRACE(set->name);
        for (int i = 0; i < 64; ++i) {
            for (const place_t& p : places) {
                rig_t r = make(*set);
                const uint64_t memory = uint64_t(next()) << 32 | next();
                // On a coin flip EDX:EAX equals memory exactly, so matches and mismatches both
                // occur.
                const uint64_t edx_eax = (next() & 1) ? memory : (uint64_t(next()) << 32 | next());
                const uint64_t ecx_ebx = uint64_t(next()) << 32 | next();
                r.c.regs[0] = uint32_t(edx_eax);
                r.c.regs[2] = uint32_t(edx_eax >> 32);
                r.c.regs[3] = uint32_t(ecx_ebx);
                r.c.regs[1] = uint32_t(ecx_ebx >> 32);
                // eSI holds the base of the memory operand, and EBX is needed for the new value's
                // low half.
                r.c.regs[6] = r.data_offset(p.base);
                const uint32_t linear = r.data_linear(p.base + p.disp);
                r.c.write_linear32(linear, uint32_t(memory));
                r.c.write_linear32(linear + 4, uint32_t(memory >> 32));
                // 0x97 sets SF, AF, PF, CF and bit 1 but leaves ZF clear, so a handler that
                // touches any flag other than ZF shows up in the compare.
                r.c.flags_lahf = 0x97;
                // CMPXCHG8B [eSI + disp]
                r.place(0, {0x0F, 0xC7, uint8_t(0x48 | (set->addr_bits == 16 ? 4 : 6)), p.disp});
                const host_cmpxchg8b_t h = host_cmpxchg8b(memory, edx_eax, ecx_ebx);
                ASSERT_EQ(r.run(1), 0u);
                SCOPED_TRACE(p.name);
                // Both dwords are checked, because a mismatch must leave memory as it was and a
                // match must store ECX:EBX.
                EXPECT_EQ(r.c.read_linear32(linear), uint32_t(h.memory));
                EXPECT_EQ(r.c.read_linear32(linear + 4), uint32_t(h.memory >> 32));
                EXPECT_EQ(r.c.regs[0], uint32_t(h.edx_eax));
                EXPECT_EQ(r.c.regs[2], uint32_t(h.edx_eax >> 32));
                EXPECT_EQ(r.c.flags_lahf, h.zf ? 0xD7 : 0x97); // ZF alone changes
            }
        }
    }
}

} // namespace
} // namespace i386_test
