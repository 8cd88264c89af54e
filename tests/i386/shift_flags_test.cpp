// The shift and rotate kernels against a plain-integer reference of the
// architecture, with the undefined flags by the interpreter's rule (flags.h):
// OF after a count other than 1 as for a count of 1 from the result, AF 0 after
// a shift, CF of a byte or word shifted by more than its width from the value
// extended with zeros. The kernels run host instructions, whose undefined
// flags differ between host processors; the results must not.
#include <gtest/gtest.h>

#include <cstdint>

#include "i386/interp/flags.h"
#include "tests/i386/flags_reference.h"

namespace i386_test {
namespace {

using i386::interp::alu_result_t;
using i386::interp::shift_t;

alu_result_t reference_shift(shift_t kind, unsigned bits, uint32_t v, uint32_t count, uint8_t lahf_in) {
    const uint32_t m = reference::mask_of_bits(bits);
    v &= m;
    const unsigned n = count & 31;
    const uint32_t cf_in = lahf_in & 1;
    if (n == 0) return {v, uint8_t((lahf_in & 0xD5) | 0x02), 0};
    auto msb = [&](uint32_t x) { return (x >> (bits - 1)) & 1; };
    auto below_msb = [&](uint32_t x) { return (x >> (bits - 2)) & 1; };
    auto rotl = [&](uint32_t x, unsigned e) { return e == 0 ? x : ((x << e) | (x >> (bits - e))) & m; };
    auto rotr = [&](uint32_t x, unsigned e) { return e == 0 ? x : ((x >> e) | (x << (bits - e))) & m; };
    uint32_t r = 0, cf = 0;
    bool rotate = true, left = true;
    switch (kind) {
    case shift_t::rol: r = rotl(v, n % bits); cf = r & 1; break;
    case shift_t::ror: r = rotr(v, n % bits); cf = msb(r); left = false; break;
    case shift_t::rcl:
    case shift_t::rcr: {
        // Rotate the (bits + 1)-bit value CF:v.
        const unsigned width = bits + 1, e = n % width;
        const uint64_t wide_mask = (uint64_t(1) << width) - 1;
        uint64_t x = (uint64_t(cf_in) << bits) | v;
        if (e != 0) {
            x = kind == shift_t::rcl ? ((x << e) | (x >> (width - e))) & wide_mask
                                     : ((x >> e) | (x << (width - e))) & wide_mask;
        }
        r = uint32_t(x) & m;
        cf = uint32_t(x >> bits) & 1;
        left = kind == shift_t::rcl;
        break;
    }
    case shift_t::shl: r = uint32_t(uint64_t(v) << n) & m; cf = uint32_t((uint64_t(v) << n) >> bits) & 1; rotate = false; break;
    case shift_t::shr: r = v >> n; cf = n <= bits ? (v >> (n - 1)) & 1 : 0; rotate = false; left = false; break;
    case shift_t::sar: {
        const int64_t sv = int64_t(msb(v) ? int64_t(v) - (int64_t(1) << bits) : int64_t(v));
        r = uint32_t(sv >> n) & m;
        cf = uint32_t(sv >> (n - 1)) & 1;
        rotate = false;
        left = false;
        break;
    }
    case shift_t::shld_self: r = rotl(v, n % bits); cf = r & 1; rotate = false; break;
    case shift_t::shrd_self: r = rotr(v, n % bits); cf = msb(r); rotate = false; left = false; break;
    }
    uint8_t of = left ? uint8_t(msb(r) ^ cf) : uint8_t(msb(r) ^ below_msb(r));
    if (kind == shift_t::sar) of = 0;
    if (rotate) return {r, uint8_t((lahf_in & 0xD4) | 0x02 | cf), of};
    alu_result_t out = reference::flags_of(bits, r, cf != 0, false, false);
    out.of = of;
    return out;
}

template <shift_t Kind, unsigned Bits>
void check_kind(const char* name) {
    const uint32_t values[] = {0x00000000, 0x00000001, 0x80000000, 0xFFFFFFFF, 0x12345678,
                               0x87654321, 0x00008000, 0x00000080, 0x5A5AA5A5, 0x40000000};
    for (uint32_t v : values) {
        for (uint32_t count = 0; count < 40; ++count) {
            // The 16-bit SHLD and SHRD by more than 16 keep the host's result.
            if ((Kind == shift_t::shld_self || Kind == shift_t::shrd_self) && Bits == 16 && (count & 31) > 16)
                continue;
            for (uint8_t lahf_in : {uint8_t(0x02), uint8_t(0xD7), uint8_t(0x03), uint8_t(0x54)}) {
                const alu_result_t got = i386::interp::flags_shift<Kind, Bits>(v, count, lahf_in);
                const alu_result_t want = reference_shift(Kind, Bits, v, count, lahf_in);
                ASSERT_EQ(got.value, want.value) << name << Bits << " " << std::hex << v << " by " << std::dec << count;
                ASSERT_EQ(got.lahf, want.lahf) << name << Bits << " " << std::hex << v << " by " << std::dec << count
                                               << " flags in " << std::hex << unsigned(lahf_in);
                ASSERT_EQ(got.of, want.of) << name << Bits << " " << std::hex << v << " by " << std::dec << count;
            }
        }
    }
}

template <shift_t Kind>
void check_widths(const char* name) {
    if constexpr (Kind != shift_t::shld_self && Kind != shift_t::shrd_self) check_kind<Kind, 8>(name);
    check_kind<Kind, 16>(name);
    check_kind<Kind, 32>(name);
}

TEST(shift_kernels, RotatesMatchTheReference) {
    check_widths<shift_t::rol>("rol");
    check_widths<shift_t::ror>("ror");
    check_widths<shift_t::rcl>("rcl");
    check_widths<shift_t::rcr>("rcr");
}

TEST(shift_kernels, ShiftsMatchTheReference) {
    check_widths<shift_t::shl>("shl");
    check_widths<shift_t::shr>("shr");
    check_widths<shift_t::sar>("sar");
    check_widths<shift_t::shld_self>("shld");
    check_widths<shift_t::shrd_self>("shrd");
}

} // namespace
} // namespace i386_test
