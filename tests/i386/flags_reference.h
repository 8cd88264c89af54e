// Expected results and flags of the integer ALU operations, computed with
// plain integer arithmetic from the architecture's definitions, for tests
// that check the interpreter's flag kernels (which run host instructions) from
// outside. The undefined AF of the logical operations is 0, the rule the
// interpreter follows.
#pragma once

#include <cstdint>

#include "i386/interp/flags.h"

namespace i386_test::reference {

using i386::interp::alu_result_t;

inline constexpr uint32_t mask_of_bits(unsigned bits) {
    return bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
}

// The LAHF image of a result at `bits` and the carries the caller found.
inline alu_result_t flags_of(unsigned bits, uint32_t r, bool cf, bool af, bool of) {
    unsigned ones = 0;
    for (unsigned b = 0; b < 8; ++b)
        ones += (r >> b) & 1;
    uint8_t lahf = 0x02;
    if (cf) lahf |= 0x01;
    if (ones % 2 == 0) lahf |= 0x04;
    if (af) lahf |= 0x10;
    if (r == 0) lahf |= 0x40;
    if ((r >> (bits - 1)) & 1) lahf |= 0x80;
    return {r, lahf, uint8_t(of ? 1 : 0)};
}

// d + s + carry.
inline alu_result_t add(unsigned bits, uint32_t d, uint32_t s, uint32_t carry = 0) {
    const uint32_t m = mask_of_bits(bits);
    d &= m;
    s &= m;
    const uint64_t sum = uint64_t(d) + s + (carry & 1);
    const uint32_t r = uint32_t(sum) & m;
    const bool same_sign_in = ((d ^ s) >> (bits - 1) & 1) == 0;
    const bool sign_changed = ((d ^ r) >> (bits - 1) & 1) != 0;
    return flags_of(bits, r, (sum >> bits) & 1, ((d ^ s ^ r) & 0x10) != 0, same_sign_in && sign_changed);
}

// d - s - borrow.
inline alu_result_t sub(unsigned bits, uint32_t d, uint32_t s, uint32_t borrow = 0) {
    const uint32_t m = mask_of_bits(bits);
    d &= m;
    s &= m;
    const uint64_t taken = uint64_t(s) + (borrow & 1);
    const uint32_t r = uint32_t(uint64_t(d) - taken) & m;
    const bool signs_differ_in = ((d ^ s) >> (bits - 1) & 1) != 0;
    const bool sign_changed = ((d ^ r) >> (bits - 1) & 1) != 0;
    return flags_of(bits, r, uint64_t(d) < taken, ((d ^ s ^ r) & 0x10) != 0, signs_differ_in && sign_changed);
}

// AND, OR, XOR, TEST: CF and OF 0, AF 0 by the rule.
inline alu_result_t logic(unsigned bits, uint32_t r) {
    return flags_of(bits, r & mask_of_bits(bits), false, false, false);
}

inline alu_result_t neg(unsigned bits, uint32_t d) {
    return sub(bits, 0, d);
}

// INC and DEC keep CF (bit 0 of lahf_in).
inline alu_result_t inc(unsigned bits, uint32_t d, uint8_t lahf_in) {
    alu_result_t r = add(bits, d, 1);
    r.lahf = uint8_t((r.lahf & ~1u) | (lahf_in & 1));
    return r;
}
inline alu_result_t dec(unsigned bits, uint32_t d, uint8_t lahf_in) {
    alu_result_t r = sub(bits, d, 1);
    r.lahf = uint8_t((r.lahf & ~1u) | (lahf_in & 1));
    return r;
}

} // namespace i386_test::reference
