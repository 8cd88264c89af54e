// The x87 function instructions that no single host operation performs:
// rounding to an integer, exponent extraction and scaling, and the partial
// remainders. They follow the x87 rules for special operands (NaNs,
// infinities, zeros, denormals) and report the x87 exception flags and
// condition codes; results are doubles like every register.
#include <bit>
#include <cmath>

#include "i386/x87_formats.h"
#include "i386/x87_kernels.h"

namespace i386 {

namespace {

using namespace fpu_status_bits;
using x87::bits_of;
using x87::double_of;

constexpr uint64_t largest_finite = 0x7FEFFFFFFFFFFFFFull;

unsigned physical(const i386_t* cpu, unsigned i) {
    return (cpu->fpu_top + i) & 7;
}
uint64_t st_bits(const i386_t* cpu, unsigned i) {
    return bits_of(cpu->fpu_regs[physical(cpu, i)]);
}
void set_st_bits(i386_t* cpu, unsigned i, uint64_t bits) {
    cpu->fpu_regs[physical(cpu, i)] = double_of(bits);
}

bool is_nan(uint64_t b) {
    return x87::is_nan_bits(b);
}
bool is_infinity(uint64_t b) {
    return (b & ~x87::sign_bit) == x87::exponent_mask;
}
bool is_zero(uint64_t b) {
    return (b & ~x87::sign_bit) == 0;
}
bool is_denormal(uint64_t b) {
    return (b & x87::exponent_mask) == 0 && (b & x87::fraction_mask) != 0;
}
bool is_negative(uint64_t b) {
    return (b & x87::sign_bit) != 0;
}

// A kernel's outcome: flags to merge and the condition codes it clears first.
struct merge_t {
    uint16_t clear = 0;
    uint16_t set = 0;
};

void merge_status(i386_t* cpu, const merge_t& m) {
    cpu->fpu_status = uint16_t((cpu->fpu_status & ~m.clear) | m.set) & 0xC7FF;
}

// The quiet NaN of one or two NaN operands (a the first, b the second):
// a quieted, unless b is a NaN too and has the larger fraction (or the same
// fraction while a is negative). IE when either operand is signalling.
uint64_t nan_result(uint64_t a, uint64_t b, uint16_t& flags) {
    if (x87::is_signalling_bits(a) || x87::is_signalling_bits(b)) flags |= ie;
    if (!is_nan(a)) return b | x87::quiet_bit;
    if (!is_nan(b)) return a | x87::quiet_bit;
    const uint64_t fa = a & (x87::fraction_mask & ~x87::quiet_bit), fb = b & (x87::fraction_mask & ~x87::quiet_bit);
    if (fa < fb || (fa == fb && is_negative(a))) return b | x87::quiet_bit;
    return a | x87::quiet_bit;
}

uint16_t denormal_flag(uint64_t a, uint64_t b = 0) {
    return (is_denormal(a) || is_denormal(b)) ? de : 0;
}

// A finite non-zero double as an integer significand with its top bit at bit
// 52 and the exponent of its lowest bit: value = m x 2^e.
struct integer_form_t {
    uint64_t m;
    int e;
};

integer_form_t integer_form(uint64_t b) {
    const uint32_t field = uint32_t(b >> 52) & 0x7FF;
    uint64_t m = b & x87::fraction_mask;
    int e;
    if (field) {
        m |= uint64_t(1) << 52;
        e = int(field) - 1075;
    } else {
        const int shift = std::countl_zero(m) - 11;
        m <<= shift;
        e = -1074 - shift;
    }
    return {m, e};
}

// The double of sign, significand with its integer bit at bit 52 and the
// unbiased exponent of that bit, truncated (no rounding) into the denormal
// range and to zero below it. The exponent must not exceed 1023.
uint64_t pack_truncating(bool negative, uint64_t m, int exponent) {
    const uint64_t sign = negative ? x87::sign_bit : 0;
    const int biased = exponent + 1023;
    if (biased >= 1) return sign | (uint64_t(biased) << 52) | (m & x87::fraction_mask);
    const int shift = 1 - biased; // into the denormal range
    if (shift > 52) return sign;
    return sign | (m >> shift);
}

// FPREM and FPREM1 on finite operands (y non-zero): the remainder of |x| by
// |y| with the quotient's low bits, exact. A quotient of 64 bits or more is
// reduced in part only: by y x 2^N so that 32 to 63 bits of quotient are left.
void partial_remainder(i386_t* cpu, bool nearest) {
    const uint64_t x = st_bits(cpu, 0), y = st_bits(cpu, 1);
    uint16_t flags = 0;
    const merge_t clear_codes{uint16_t(c0 | c1 | c2 | c3), 0};
    auto finish = [&](uint64_t result, uint16_t set) {
        set_st_bits(cpu, 0, result);
        merge_status(cpu, {clear_codes.clear, uint16_t(set | flags)});
    };
    if (is_nan(x)) return finish(nan_result(x, y, flags), 0);
    if (is_infinity(x)) {
        if (is_nan(y)) return finish(nan_result(y, 0, flags), 0);
        flags |= ie;
        return finish(x87::default_nan, 0);
    }
    if (is_nan(y)) return finish(nan_result(y, 0, flags), 0);
    if (is_zero(y)) {
        flags |= ie | denormal_flag(x);
        return finish(x87::default_nan, 0);
    }
    flags |= denormal_flag(x, y);
    if (is_infinity(y) || is_zero(x)) return finish(x, 0);
    const integer_form_t a = integer_form(x), b = integer_form(y);
    int d = a.e - b.e; // both significands have their top bit at 52
    if (d < -1) return finish(x, 0);
    int scale = 0;
    uint16_t partial = 0;
    if (d >= 64) {
        scale = ((d - 32) / 32) * 32;
        d -= scale;
        partial = c2;
    }
    // The two significands on the lower operand's scale.
    unsigned __int128 numerator = a.m, divisor = b.m;
    int unit = b.e + scale;
    if (d >= 0)
        numerator <<= d;
    else {
        divisor <<= 1;
        unit = a.e;
    }
    unsigned __int128 quotient = numerator / divisor;
    uint64_t remainder = uint64_t(numerator % divisor);
    bool negative = is_negative(x);
    if (nearest && !partial) {
        const unsigned __int128 twice = static_cast<unsigned __int128>(remainder) * 2;
        if (twice > divisor || (twice == divisor && (quotient & 1))) {
            remainder = uint64_t(divisor) - remainder;
            quotient += 1;
            negative = !negative;
        }
    }
    // The remainder is a multiple of the smaller operand's lowest bit and
    // below |y|, so the double holds it exactly.
    const double magnitude = std::ldexp(double(remainder), unit);
    uint64_t result = remainder == 0 ? (x & x87::sign_bit) : bits_of(magnitude) | (negative ? x87::sign_bit : 0);
    uint16_t codes = partial;
    if (!partial) {
        const unsigned q = unsigned(quotient & 7);
        if (q & 4) codes |= c0;
        if (q & 2) codes |= c3;
        if (q & 1) codes |= c1;
    }
    finish(result, codes);
}

} // namespace

void fpu_frndint(i386_t* cpu) {
    // The host rounds in the guest's mode; the status word is left alone.
    const unsigned p = physical(cpu, 0);
    cpu->fpu_regs[p] = std::nearbyint(cpu->fpu_regs[p]);
    cpu->fpu_valid |= uint8_t(1u << p);
}

void fpu_fxtract(i386_t* cpu) {
    const uint64_t x = st_bits(cpu, 0);
    cpu->fpu_top = (cpu->fpu_top - 1) & 7;
    cpu->fpu_status &= ~c1;
    set_st_bits(cpu, 0, 0);
    cpu->fpu_valid |= uint8_t(1u << physical(cpu, 0));
    uint16_t flags = 0;
    uint64_t significand, exponent;
    if (is_nan(x)) {
        significand = exponent = nan_result(x, 0, flags);
    } else if (is_infinity(x)) {
        significand = x;
        exponent = x87::exponent_mask; // +infinity
    } else if (is_zero(x)) {
        significand = x;
        exponent = x87::sign_bit | x87::exponent_mask; // -infinity
        flags |= ze;
    } else {
        flags |= denormal_flag(x);
        const integer_form_t f = integer_form(x);
        significand = (x & x87::sign_bit) | (uint64_t(1023) << 52) | (f.m & x87::fraction_mask);
        exponent = bits_of(double(f.e + 52));
    }
    set_st_bits(cpu, 0, significand);
    set_st_bits(cpu, 1, exponent);
    merge_status(cpu, {0, flags});
}

void fpu_fprem(i386_t* cpu) {
    partial_remainder(cpu, false);
}

void fpu_fprem1(i386_t* cpu) {
    partial_remainder(cpu, true);
}

void fpu_fscale(i386_t* cpu) {
    const uint64_t x = st_bits(cpu, 0), y = st_bits(cpu, 1);
    uint16_t flags = 0;
    auto finish = [&](uint64_t result) {
        set_st_bits(cpu, 0, result);
        merge_status(cpu, {0, flags});
    };
    const uint64_t sign = x & x87::sign_bit;
    if (is_nan(x)) return finish(nan_result(x, y, flags));
    if (is_infinity(x)) {
        if (is_nan(y)) return finish(nan_result(y, 0, flags));
        if (is_infinity(y) && is_negative(y)) {
            flags |= ie; // infinity x 2^-infinity has no value
            return finish(x87::default_nan);
        }
        return finish(x);
    }
    if (is_nan(y)) return finish(nan_result(y, 0, flags));
    flags |= denormal_flag(x, y);
    if (is_infinity(y)) {
        if (is_zero(x)) {
            flags |= ie;
            return finish(x87::default_nan);
        }
        // A finite x scaled by 2^+infinity overflows; by 2^-infinity it
        // vanishes to a zero of its sign.
        return finish(is_negative(y) ? sign : (sign | x87::exponent_mask));
    }
    if (is_zero(x)) return finish(x);
    const double n = std::trunc(double_of(y));
    if (n >= 32768.0) {
        flags |= oe | pe;
        return finish(sign | largest_finite);
    }
    if (n <= -32768.0) {
        flags |= ue | pe;
        return finish(sign);
    }
    if (n == 0) return finish(x);
    const integer_form_t f = integer_form(x);
    const int e = f.e + 52 + int(n);
    if (e <= -16394) {
        const uint64_t fraction = x & x87::fraction_mask;
        const int trailing = fraction ? std::countr_zero(fraction) : 52;
        if (e <= -16394 - trailing) flags |= ue | pe;
        return finish(sign);
    }
    if (e <= -1075) return finish(sign);
    if (e >= 16384) {
        flags |= oe | pe;
        return finish(sign | largest_finite);
    }
    if (e >= 1024) return finish(sign | largest_finite);
    return finish(pack_truncating(sign != 0, f.m, e));
}

} // namespace i386
