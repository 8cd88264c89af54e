// The flag primitives: the documented examples, and the shifts and rotates
// against a reference written with plain integer arithmetic for every flag
// the architecture defines (the arithmetic kernels behind the two-operand
// primitives are checked against the host in alu_flags_test.cpp); and the
// products of MUL and IMUL against the host's own multiplications.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "i386/interp/alu_group3.h"
#include "i386/interp/flag_primitives.h"
#include "i386/interp/flags.h"

namespace {

namespace k = i386::interp;
using i386::register_file_t;

// These are bit positions within flags_lahf; bit 1 (02h) is always set.
constexpr uint8_t CF = 0x01, PF = 0x04, AF = 0x10, ZF = 0x40, SF = 0x80;

TEST(flag_primitives, documented_examples) {
    register_file_t s{};
    // Each check starts from a known state: bit 1 plus the chosen CF, with OF cleared.
    auto with_cf = [&](uint8_t cf) {
        s.flags_lahf = uint8_t(0x02 | cf);
        s.flags_of = 0;
    };
    with_cf(0);
    // FFh + 1 = 100h, truncated to 0. The carry out of bit 7 sets CF, the carry out of bit 3 sets
    // AF, and a zero result gives ZF and PF, since 0 has even parity.
    EXPECT_EQ(k::prim_add8(&s, 0xFF, 0x01), 0u);
    EXPECT_EQ(s.flags_lahf, 0x02 | CF | ZF | AF | PF);
    EXPECT_EQ(s.flags_of, 0);
    EXPECT_EQ(k::prim_add8(&s, 0x1FF, 0x01), 0u) << "bits above the width are ignored";

    with_cf(1);
    // With CF set, FFFFh + 0 + 1 = 10000h, which gives 0 with CF and ZF. With CF clear the sum
    // stays FFFFh with no carry.
    EXPECT_EQ(k::prim_adc16(&s, 0xFFFF, 0), 0u);
    EXPECT_EQ(s.flags_lahf & (CF | ZF), CF | ZF);
    with_cf(0);
    EXPECT_EQ(k::prim_adc16(&s, 0xFFFF, 0), 0xFFFFu);
    EXPECT_EQ(s.flags_lahf & CF, 0);

    with_cf(1);
    // 0 - 0 - 1 borrows from both bit 8 and bit 4, giving FFh with CF, SF and AF.
    EXPECT_EQ(k::prim_sbb8(&s, 0, 0), 0xFFu);
    EXPECT_EQ(s.flags_lahf & (CF | SF | AF), CF | SF | AF);

    // 0 - 1 = -1 has no signed overflow, so OF stays clear while CF records the borrow.
    EXPECT_EQ(k::prim_sub32(&s, 0, 1), 0xFFFFFFFFu);
    EXPECT_EQ(s.flags_lahf & (CF | SF), CF | SF);
    EXPECT_EQ(s.flags_of, 0);

    // INC and DEC must keep CF, so both values of CF are tried. 7Fh + 1 = 80h overflows in signed
    // terms, setting OF, SF and AF; 80h has odd parity, so PF stays clear.
    for (uint8_t cf : {0, 1}) {
        with_cf(cf);
        EXPECT_EQ(k::prim_inc8(&s, 0x7F, 0), 0x80u);
        EXPECT_EQ(s.flags_of, 1);
        EXPECT_EQ(s.flags_lahf, 0x02 | SF | AF | cf);
        with_cf(cf);
        EXPECT_EQ(k::prim_dec16(&s, 0x8000, 0), 0x7FFFu);
        EXPECT_EQ(s.flags_of, 1);
        EXPECT_EQ(s.flags_lahf & CF, cf);
    }

    with_cf(1);
    s.flags_of = 1;
    // XOR clears CF and OF whatever they held before. A zero result sets ZF and PF.
    EXPECT_EQ(k::prim_xor32(&s, 0x12345678, 0x12345678), 0u);
    EXPECT_EQ(s.flags_lahf, 0x02 | ZF | PF);
    EXPECT_EQ(s.flags_of, 0);

    // RCL through CF; SF, ZF, AF and PF pass through.
    s.flags_lahf = 0x02 | SF | PF;
    // 81h rotated left through CF = 0 gives 02h, and its old bit 7 goes into CF. OF = result bit 7
    // (0) XOR CF (1) = 1.
    EXPECT_EQ(k::prim_rcl8(1, &s, 0x81), 0x02u);
    EXPECT_EQ(s.flags_lahf, 0x02 | SF | PF | CF);
    EXPECT_EQ(s.flags_of, 1);
    s.flags_lahf = 0x02 | ZF;
    EXPECT_EQ(k::prim_rcl8(9, &s, 0x5A), 0x5Au) << "9 modulo 9 is 0";
    EXPECT_EQ(s.flags_lahf, 0x02 | ZF);
    s.flags_lahf = 0x02;
    // The count 8 is not zero, so CF is taken from bit 0 of the unchanged result 5Bh.
    EXPECT_EQ(k::prim_rol8(8, &s, 0x5B), 0x5Bu);
    EXPECT_EQ(s.flags_lahf & CF, CF) << "bit 0 of the value";

    // A count of 33 acts as 1; a count of 32 as 0.
    s.flags_lahf = 0x02;
    // Counts are masked to 5 bits, so 33 acts as 1: 4001h << 1 = 8002h. A rotate of 80000001h by 1
    // gives 3. SHRD is fed the value as both halves, so it rotates 1 to 80000000h.
    EXPECT_EQ(k::prim_shl16(33, &s, 0x4001), 0x8002u);
    EXPECT_EQ(k::prim_rol32(33, &s, 0x80000001), 0x00000003u);
    EXPECT_EQ(k::prim_shrd32(33, &s, 0x00000001), 0x80000000u);
    s.flags_lahf = 0x02 | AF | CF | ZF;
    EXPECT_EQ(k::prim_ror16(32, &s, 0x1234), 0x1234u);
    EXPECT_EQ(s.flags_lahf, 0x02 | AF | CF | ZF) << "rotates keep the flags on a count of 0";
    // 64 masks to 0, so the value is returned unchanged.
    EXPECT_EQ(k::prim_sar32(64, &s, 0x80000000), 0x80000000u);

    // CF is the old bit 31 (1). OF is 1 because the top bit changed. Result 03h has two bits set,
    // so PF is set.
    EXPECT_EQ(k::prim_shld32(1, &s, 0x80000001), 0x00000003u);
    EXPECT_EQ(s.flags_lahf & (CF | SF | ZF | PF), CF | PF);
    EXPECT_EQ(s.flags_of, 1);
    EXPECT_EQ(k::prim_shrd16(1, &s, 0x0001), 0x8000u);
    EXPECT_EQ(s.flags_lahf & (CF | SF), CF | SF);

    // 80h sign-extends to -128; bit 6, the last bit shifted out, is 0, so CF is clear.
    EXPECT_EQ(k::prim_sar8(7, &s, 0x80), 0xFFu);
    EXPECT_EQ(s.flags_lahf & (CF | SF), SF);
    EXPECT_EQ(k::prim_shr8(7, &s, 0x80), 0x01u);
    EXPECT_EQ(s.flags_lahf & CF, 0);
}

// --- Shifts and rotates against the reference --------------------------------------------

enum class shift_op_t { rol, ror, rcl, rcr, shl, shr, sar, shld, shrd };

// A cf or of of -1 means the flag is left undefined and is not compared.
struct expected_t {
    uint32_t value;
    int cf;    // -1: not compared
    int of;    // -1: not compared (undefined)
    bool szp;  // SF, ZF, PF follow the result
    bool keep; // SF, ZF, AF, PF unchanged
};

// PF depends only on the low byte of the result.
bool even_parity(uint32_t v) {
    return (__builtin_popcount(v & 0xFF) & 1) == 0;
}

// The reference computes each operation bit by bit. It masks the count to 5 bits as the processor
// does and takes cf_in as the carry before the operation.
expected_t reference(shift_op_t op, unsigned w, uint32_t v, unsigned count, unsigned cf_in) {
    // 32 is handled apart because 1u << 32 is undefined in C++.
    const uint32_t mask = w == 32 ? 0xFFFFFFFFu : (1u << w) - 1;
    const uint32_t top = 1u << (w - 1);
    v &= mask;
    unsigned n = count & 31;
    auto bit = [](uint64_t x, unsigned i) { return int((x >> i) & 1); };
    switch (op) {
    case shift_op_t::rol:
    case shift_op_t::ror: {
        if (n == 0) return {v, int(cf_in), -1, false, true};
        // r is 0 when the count is a multiple of the width, for example 8 for rol8. The value then
        // stays the same, but CF is still taken from the result because the count was not zero.
        const unsigned r = n % w;
        uint32_t res = v;
        if (r)
            res = op == shift_op_t::rol ? ((v << r) | (v >> (w - r))) & mask
                                        : ((v >> r) | (v << (w - r))) & mask;
        const int cf = op == shift_op_t::rol ? bit(res, 0) : bit(res, w - 1);
        int of = -1;
        // The architecture defines OF for rotates only when the count is 1.
        if (n == 1) of = op == shift_op_t::rol ? (bit(res, w - 1) ^ cf) : (bit(res, w - 1) ^ bit(res, w - 2));
        return {res, cf, of, false, true};
    }
    case shift_op_t::rcl:
    case shift_op_t::rcr: {
        // RCL and RCR rotate w + 1 bits, so counts wrap mod 9 and mod 17. A 32-bit count is
        // already below 33 after masking.
        const unsigned r = w == 8 ? n % 9 : w == 16 ? n % 17 : n;
        if (r == 0) return {v, int(cf_in), n == 0 ? -1 : -1, false, true};
        // CF becomes bit w of a (w + 1)-bit register, which is then rotated one bit at a time.
        uint64_t wide = (uint64_t(cf_in) << w) | v; // w + 1 bits
        const uint64_t wmask = (uint64_t(1) << (w + 1)) - 1;
        for (unsigned i = 0; i < r; ++i)
            wide = op == shift_op_t::rcl ? ((wide << 1) | (wide >> w)) & wmask
                                         : ((wide >> 1) | ((wide & 1) << w)) & wmask;
        const uint32_t res = uint32_t(wide) & mask;
        const int cf = bit(wide, w);
        int of = -1;
        // RCR takes OF from the value before the rotation: its top bit XOR the old CF.
        if (n == 1) of = op == shift_op_t::rcl ? (bit(res, w - 1) ^ cf) : (bit(v, w - 1) ^ int(cf_in));
        return {res, cf, of, false, true};
    }
    case shift_op_t::shl:
    case shift_op_t::shr:
    case shift_op_t::sar: {
        // A count of 0 leaves the value alone. No flag is compared, because keep is false as well.
        if (n == 0) return {v, -1, -1, false, false};
        uint32_t res;
        int cf;
        if (op == shift_op_t::shl) {
            res = uint32_t((uint64_t(v) << n) & mask);
            // 8- and 16-bit shifts accept counts up to 31. Past the width, CF is not compared: for
            // example shl8 by 9 has n > w.
            cf = n <= w ? bit(uint64_t(v) << n, w) : -1;
        } else if (op == shift_op_t::shr) {
            res = uint32_t(uint64_t(v) >> n) & mask;
            cf = n <= w ? bit(v, n - 1) : -1;
        } else {
            // The value is sign-extended to 64 bits, so SAR by any count at or past the width
            // yields copies of the sign bit. CF is then that bit too.
            const int64_t sv = int64_t(int32_t(v << (32 - w)) >> (32 - w));
            res = uint32_t(sv >> n) & mask;
            cf = bit(uint64_t(sv), n - 1 < 63 ? n - 1 : 63);
        }
        int of = -1;
        if (n == 1)
            of = op == shift_op_t::shl ? (bit(res, w - 1) ^ cf) : op == shift_op_t::shr ? bit(v, w - 1) : 0;
        return {res, cf, of, true, false};
    }
    default: {
        // Counts above the width are skipped by the test. A count of 0 only requires the value to
        // be unchanged.
        if (n == 0 || n > w) return {v, -1, -1, false, false};
        const unsigned r = n % w;
        uint32_t res = v;
        if (r)
            res = op == shift_op_t::shld ? ((v << r) | (v >> (w - r))) & mask
                                         : ((v >> r) | (v << (w - r))) & mask;
        // CF is the last bit shifted out: bit w - n for SHLD and bit n - 1 for SHRD.
        const int cf = op == shift_op_t::shld ? bit(v, w - n) : bit(v, n - 1);
        // For count 1, OF records whether the top bit changed.
        const int of = n == 1 ? int(((res ^ v) & top) != 0) : -1;
        return {res, cf, of, true, false};
    }
    }
}

struct shift_case_t {
    const char* name;
    shift_op_t op;
    unsigned w;
    k::prim_shift_t fn;
};

// Each operation appears at every width it has. SHLD and SHRD have no 8-bit form.
const shift_case_t shift_cases[] = {
    {"rol8", shift_op_t::rol, 8, k::prim_rol8},       {"rol16", shift_op_t::rol, 16, k::prim_rol16},
    {"rol32", shift_op_t::rol, 32, k::prim_rol32},    {"ror8", shift_op_t::ror, 8, k::prim_ror8},
    {"ror16", shift_op_t::ror, 16, k::prim_ror16},    {"ror32", shift_op_t::ror, 32, k::prim_ror32},
    {"rcl8", shift_op_t::rcl, 8, k::prim_rcl8},       {"rcl16", shift_op_t::rcl, 16, k::prim_rcl16},
    {"rcl32", shift_op_t::rcl, 32, k::prim_rcl32},    {"rcr8", shift_op_t::rcr, 8, k::prim_rcr8},
    {"rcr16", shift_op_t::rcr, 16, k::prim_rcr16},    {"rcr32", shift_op_t::rcr, 32, k::prim_rcr32},
    {"shl8", shift_op_t::shl, 8, k::prim_shl8},       {"shl16", shift_op_t::shl, 16, k::prim_shl16},
    {"shl32", shift_op_t::shl, 32, k::prim_shl32},    {"shr8", shift_op_t::shr, 8, k::prim_shr8},
    {"shr16", shift_op_t::shr, 16, k::prim_shr16},    {"shr32", shift_op_t::shr, 32, k::prim_shr32},
    {"sar8", shift_op_t::sar, 8, k::prim_sar8},       {"sar16", shift_op_t::sar, 16, k::prim_sar16},
    {"sar32", shift_op_t::sar, 32, k::prim_sar32},    {"shld16", shift_op_t::shld, 16, k::prim_shld16},
    {"shld32", shift_op_t::shld, 32, k::prim_shld32}, {"shrd16", shift_op_t::shrd, 16, k::prim_shrd16},
    {"shrd32", shift_op_t::shrd, 32, k::prim_shrd32},
};

TEST(flag_primitives, shifts_and_rotates_match_the_reference) {
    // A fixed seed keeps the random values, and so any failing input, the same on every run.
    std::mt19937 random(20261213);
    // The fixed values sit at the sign bits and width edges of all three sizes.
    std::vector<uint32_t> values = {0,      1,      0x80,       0x81,       0x7F,       0xFF,      0x8000,
                                    0x8001, 0xFFFF, 0x80000000, 0x80000001, 0xFFFFFFFF, 0x12345678};
    for (int i = 0; i < 40; ++i)
        values.push_back(random());
    int failures = 0;
    for (const shift_case_t& c : shift_cases) {
        for (uint32_t v : values) {
            // Counts 0 to 69 cover the masking: 32 to 63 repeat 0 to 31, and 64 to 69 repeat 0 to
            // 5.
            for (unsigned count = 0; count < 70; ++count) {
                // The three flag bytes are: 02h (all clear), D7h (SF, ZF, AF, PF and CF set) and
                // 43h (ZF and CF). Bit 0 of each becomes the reference's carry in.
                for (uint8_t flags_in : {uint8_t(0x02), uint8_t(0xD7), uint8_t(0x43)}) {
                    // SHLD and SHRD of a word by 17 to 31 are left undefined.
                    if ((c.op == shift_op_t::shld || c.op == shift_op_t::shrd) && (count & 31) > c.w)
                        continue;
                    register_file_t s{};
                    s.flags_lahf = flags_in;
                    // OF is preset to 1, so a primitive that leaves OF alone where it is defined
                    // shows up as a mismatch.
                    s.flags_of = 1;
                    // For 8- and 16-bit cases A5h fills the top byte, to prove that bits above the
                    // width are ignored. For 32-bit cases the product with 0 adds nothing.
                    const uint32_t got = c.fn(count, &s, v | 0xA5000000 * (c.w < 32));
                    const expected_t want = reference(c.op, c.w, v, count, flags_in & 1);
                    bool ok = got == want.value;
                    if (want.cf >= 0) ok &= (s.flags_lahf & CF) == want.cf;
                    if (want.of >= 0) ok &= s.flags_of == want.of;
                    // The mask 2Ah selects bits 1, 3 and 5: bit 1 must stay set and bits 3 and 5
                    // must stay clear.
                    ok &= (s.flags_lahf & 0x2A) == 0x02;
                    if (want.keep)
                        ok &= (s.flags_lahf & (SF | ZF | AF | PF)) == (flags_in & (SF | ZF | AF | PF));
                    if (want.szp) {
                        const uint8_t szp =
                            uint8_t((want.value == 0 ? ZF : 0) | ((want.value >> (c.w - 1)) & 1 ? SF : 0) |
                                    (even_parity(want.value) ? PF : 0));
                        ok &= (s.flags_lahf & (SF | ZF | PF)) == szp;
                    }
                    // Only the first eight mismatches are reported, but all of them are counted.
                    if (!ok && ++failures <= 8)
                        ADD_FAILURE() << c.name << " v=" << std::hex << v << " count=" << std::dec << count
                                      << " flags_in=" << std::hex << unsigned(flags_in) << ": got " << got
                                      << " lahf " << unsigned(s.flags_lahf) << " of " << unsigned(s.flags_of)
                                      << ", want " << want.value << " cf " << want.cf << " of " << want.of;
                }
            }
        }
    }
    EXPECT_EQ(failures, 0);
}

// --- The products of MUL and IMUL against the host --------------------------------------

template <unsigned Bits, bool Signed>
k::product_t host_multiply(uint32_t a, uint32_t b) {
    // The host's own MUL or IMUL is run through inline assembly, with SETC and SETO capturing CF
    // and OF. The operands are truncated to the width first, so the kernel must ignore the higher
    // bits too.
    uint8_t cf, of;
    if constexpr (Bits == 8) {
        uint16_t ax = uint16_t(a & 0xFF);
        const uint8_t s = uint8_t(b);
        if constexpr (Signed)
            asm("imulb %[s]\n\tsetc %[c]\n\tseto %[o]"
                : "+a"(ax), [c] "=&q"(cf), [o] "=&q"(of)
                : [s] "q"(s)
                : "cc");
        else
            asm("mulb %[s]\n\tsetc %[c]\n\tseto %[o]"
                : "+a"(ax), [c] "=&q"(cf), [o] "=&q"(of)
                : [s] "q"(s)
                : "cc");
        // MUL and IMUL always set CF and OF to the same value, so one overflow bit is enough.
        EXPECT_EQ(cf, of);
        // The 8-bit product comes back in AX: AL is the low half and AH the high half.
        return {uint32_t(ax & 0xFF), uint32_t(ax >> 8), cf != 0};
    } else if constexpr (Bits == 16) {
        uint16_t ax = uint16_t(a), dx;
        const uint16_t s = uint16_t(b);
        if constexpr (Signed)
            asm("imulw %[s]\n\tsetc %[c]\n\tseto %[o]"
                : "+a"(ax), "=d"(dx), [c] "=&q"(cf), [o] "=&q"(of)
                : [s] "r"(s)
                : "cc");
        else
            asm("mulw %[s]\n\tsetc %[c]\n\tseto %[o]"
                : "+a"(ax), "=d"(dx), [c] "=&q"(cf), [o] "=&q"(of)
                : [s] "r"(s)
                : "cc");
        EXPECT_EQ(cf, of);
        return {ax, dx, cf != 0};
    } else {
        uint32_t eax = a, edx;
        if constexpr (Signed)
            asm("imull %[s]\n\tsetc %[c]\n\tseto %[o]"
                : "+a"(eax), "=d"(edx), [c] "=&q"(cf), [o] "=&q"(of)
                : [s] "r"(b)
                : "cc");
        else
            asm("mull %[s]\n\tsetc %[c]\n\tseto %[o]"
                : "+a"(eax), "=d"(edx), [c] "=&q"(cf), [o] "=&q"(of)
                : [s] "r"(b)
                : "cc");
        EXPECT_EQ(cf, of);
        return {eax, edx, cf != 0};
    }
}

// Every ordered pair of values is compared, and the first five mismatches per width and signedness
// are reported.
template <unsigned Bits, bool Signed>
int compare_products(const std::vector<uint32_t>& values) {
    int failures = 0;
    for (uint32_t a : values)
        for (uint32_t b : values) {
            const k::product_t got = k::multiply<Bits, Signed>(a, b);
            const k::product_t want = host_multiply<Bits, Signed>(a, b);
            if ((got.low != want.low || got.high != want.high || got.overflow != want.overflow) &&
                ++failures <= 5)
                ADD_FAILURE() << Bits << (Signed ? " imul " : " mul ") << std::hex << a << " x " << b
                              << ": got " << got.high << ":" << got.low << " " << got.overflow << ", host "
                              << want.high << ":" << want.low << " " << want.overflow;
        }
    return failures;
}

TEST(multiply_products, match_the_host_processor) {
    std::mt19937 random(7);
    std::vector<uint32_t> values = {0,      1,      2,      0x7F,    0x80,       0x81,       0xFF,      0x100,
                                    0x7FFF, 0x8000, 0xFFFF, 0x10000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
    // 15 fixed plus 60 random values give 5625 pairs for each of the six combinations.
    for (int i = 0; i < 60; ++i)
        values.push_back(random());
    int failures = compare_products<8, false>(values) + compare_products<8, true>(values) +
                   compare_products<16, false>(values) + compare_products<16, true>(values) +
                   compare_products<32, false>(values) + compare_products<32, true>(values);
    EXPECT_EQ(failures, 0);
}

} // namespace
