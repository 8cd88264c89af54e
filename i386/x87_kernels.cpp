// The x87 function instructions that no single host operation performs:
// rounding to an integer, exponent extraction and scaling, the partial
// remainders, and the transcendental functions. They follow the x87 rules
// for special operands (NaNs, infinities, zeros, denormals) and report the
// x87 exception flags and condition codes; results are doubles like every
// register. The transcendental values come from the host's math library in
// double precision (within a few units in the last place of the exact
// value, as an x87 result rounded to double would be); only the special
// operands, flags and stack effects are the unit's own.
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

unsigned physical(const cpu_state_t* cpu, unsigned i) {
    return (cpu->fpu_top + i) & 7;
}
uint64_t st_bits(const cpu_state_t* cpu, unsigned i) {
    return bits_of(cpu->fpu_regs[physical(cpu, i)]);
}
void set_st_bits(cpu_state_t* cpu, unsigned i, uint64_t bits) {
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

void merge_status(cpu_state_t* cpu, const merge_t& m) {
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
void partial_remainder(cpu_state_t* cpu, bool nearest) {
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

// The library functions are evaluated in round-to-nearest, where they are
// most accurate (the guest's rounding mode would only add error to each of
// their intermediate steps); the mode of the run comes back afterwards.
class nearest_scope_t {
public:
    nearest_scope_t() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ & ~0x6000u); }
    ~nearest_scope_t() { _mm_setcsr(saved_); }
    nearest_scope_t(const nearest_scope_t&) = delete;
    nearest_scope_t& operator=(const nearest_scope_t&) = delete;

private:
    uint32_t saved_;
};

// a x b as an unevaluated sum hi + lo, exactly (Dekker's product with
// Veltkamp's splitting; no fused operations, no overflow for the operands
// used here).
struct double_double_t {
    double hi, lo;
};
double_double_t exact_product(double a, double b) {
    auto split = [](double v, double& high, double& low) {
        const double c = 134217729.0 * v; // 2^27 + 1
        high = c - (c - v);
        low = v - high;
    };
    double ah, al, bh, bl;
    split(a, ah, al);
    split(b, bh, bl);
    const double p = a * b;
    const double e = ((ah * bh - p) + ah * bl + al * bh) + al * bl;
    return {p, e};
}

constexpr double ln2_hi = 0.6931471805599453;      // ln 2 rounded to a double
constexpr double ln2_lo = 2.3190468138462996e-17;  // ln 2 - ln2_hi
constexpr double log2e_hi = 1.4426950408889634;    // log2 e rounded to a double
constexpr double log2e_lo = 2.0355273740931033e-17; // log2 e - log2e_hi

// Pushes a value as the second result of FPTAN, FSINCOS: C1 cleared.
void push_result(cpu_state_t* cpu, uint64_t value) {
    cpu->fpu_top = (cpu->fpu_top - 1) & 7;
    cpu->fpu_status &= ~c1;
    set_st_bits(cpu, 0, value);
    cpu->fpu_valid |= uint8_t(1u << physical(cpu, 0));
}

// Pops after FYL2X, FPATAN, FYL2XP1 (the result is in the new ST(0)).
void pop_operand(cpu_state_t* cpu) {
    cpu->fpu_valid &= uint8_t(~(1u << cpu->fpu_top));
    cpu->fpu_top = (cpu->fpu_top + 1) & 7;
}

// The functions of two operands that store into ST(1) and pop (FYL2X,
// FYL2XP1, FPATAN): a NaN operand decides first (x before y), then
// body(x, y, flags) gives the result of the other operands.
template <class Body>
void binary_and_pop(cpu_state_t* cpu, Body&& body) {
    const uint64_t x = st_bits(cpu, 0), y = st_bits(cpu, 1);
    uint16_t flags = denormal_flag(x, y);
    uint64_t result;
    if (is_nan(x))
        result = nan_result(x, y, flags);
    else if (is_nan(y))
        result = nan_result(y, 0, flags);
    else
        result = body(x, y, flags);
    set_st_bits(cpu, 1, result);
    pop_operand(cpu);
    merge_status(cpu, {0, flags});
}

constexpr uint64_t pi_bits = 0x400921FB54442D18ull;
constexpr uint64_t half_pi_bits = 0x3FF921FB54442D18ull;
constexpr uint64_t quarter_pi_bits = 0x3FE921FB54442D18ull;
constexpr uint64_t three_quarter_pi_bits = 0x4002D97C7F3321D2ull;

uint64_t with_sign(uint64_t magnitude, bool negative) {
    return negative ? (magnitude | x87::sign_bit) : magnitude;
}

// The trigonometric group: FSIN, FCOS, FPTAN (tangent and a pushed 1.0) and
// FSINCOS (sine, and the cosine pushed). Operands of 2^63 and beyond are out
// of range: C2 set, nothing changed.
enum class trig_t : uint8_t { sin, cos, tan, sincos };

void trigonometric(cpu_state_t* cpu, trig_t kind) {
    const uint64_t x = st_bits(cpu, 0);
    const bool pushes = kind == trig_t::tan || kind == trig_t::sincos;
    cpu->fpu_status &= ~c2;
    uint16_t flags = 0;
    const uint32_t field = uint32_t(x >> 52) & 0x7FF;
    if (field >= 1086) {
        uint64_t result;
        if (is_nan(x)) {
            result = nan_result(x, 0, flags);
        } else if (is_infinity(x)) {
            result = x87::default_nan;
            flags |= ie;
        } else {
            cpu->fpu_status |= c2; // the reduction is left to the program
            return;
        }
        set_st_bits(cpu, 0, result);
        if (pushes) push_result(cpu, result);
        merge_status(cpu, {0, flags});
        return;
    }
    if (!is_zero(x)) flags |= pe | denormal_flag(x);
    const double v = double_of(x);
    const nearest_scope_t nearest;
    switch (kind) {
    case trig_t::sin: set_st_bits(cpu, 0, bits_of(std::sin(v))); break;
    case trig_t::cos: set_st_bits(cpu, 0, bits_of(std::cos(v))); break;
    case trig_t::tan:
        set_st_bits(cpu, 0, bits_of(std::tan(v)));
        push_result(cpu, bits_of(1.0));
        break;
    case trig_t::sincos: {
        const double sine = std::sin(v), cosine = std::cos(v);
        set_st_bits(cpu, 0, bits_of(sine));
        push_result(cpu, bits_of(cosine));
        break;
    }
    }
    merge_status(cpu, {0, flags});
}

} // namespace

void fpu_f2xm1(cpu_state_t* cpu) {
    const uint64_t x = st_bits(cpu, 0);
    uint16_t flags = 0;
    uint64_t result = x;
    const uint32_t field = uint32_t(x >> 52) & 0x7FF;
    if (field < 1023) { // |x| < 1
        if (!is_zero(x)) {
            flags |= pe | denormal_flag(x);
            const double v = double_of(x);
            if (field <= 23) {
                // Tiny operands: 2^x - 1 is x ln 2 to well beyond double precision.
                result = bits_of(v * ln2_hi);
            } else {
                // expm1 of x ln 2 carried as hi + lo: the low part enters
                // through the derivative, e^hi = 1 + expm1(hi).
                const nearest_scope_t nearest;
                const double_double_t t = exact_product(v, ln2_hi);
                const double low = t.lo + v * ln2_lo;
                const double m = std::expm1(t.hi);
                result = bits_of(m + low * (1.0 + m));
            }
        }
    } else if (x == bits_of(-1.0)) {
        result = bits_of(-0.5);
        flags |= pe;
    } else if (is_nan(x)) {
        result = nan_result(x, 0, flags);
    } else if (is_infinity(x)) {
        result = is_negative(x) ? bits_of(-1.0) : x;
    } else {
        flags |= pe; // outside the instruction's domain: left as it was
    }
    set_st_bits(cpu, 0, result);
    merge_status(cpu, {0, flags});
}

void fpu_fyl2x(cpu_state_t* cpu) {
    binary_and_pop(cpu, [](uint64_t x, uint64_t y, uint16_t& flags) -> uint64_t {
        const bool y_negative = is_negative(y);
        const double vx = double_of(x), vy = double_of(y);
        if (is_infinity(x)) {
            if (!is_negative(x) && !is_zero(y)) return with_sign(x87::exponent_mask, y_negative);
        } else if (is_infinity(y)) {
            if (!is_negative(x) && vx != 1.0) return with_sign(x87::exponent_mask, y_negative != (vx < 1.0));
        } else if (!is_negative(x) && !is_zero(x)) {
            if (is_zero(y)) return with_sign(0, y_negative != (vx < 1.0));
            if (vx != 1.0) flags |= pe;
            const nearest_scope_t nearest;
            return bits_of(vy * std::log2(vx));
        } else if (x == 0 && !is_zero(y)) { // +0
            flags |= ze;
            return with_sign(x87::exponent_mask, !y_negative);
        }
        flags |= ie;
        return x87::default_nan;
    });
}

void fpu_fyl2xp1(cpu_state_t* cpu) {
    binary_and_pop(cpu, [](uint64_t x, uint64_t y, uint16_t& flags) -> uint64_t {
        const bool y_negative = is_negative(y);
        const double vx = double_of(x), vy = double_of(y);
        if (is_infinity(x)) {
            if (!is_negative(x) && !is_zero(y)) return with_sign(x87::exponent_mask, y_negative);
        } else if (is_infinity(y)) {
            if (!is_zero(x) && vx != -1.0) return with_sign(x87::exponent_mask, is_negative(x) != y_negative);
        } else if (vx > -1.0) {
            if (is_zero(y)) return with_sign(0, y_negative != is_negative(x));
            if (!is_zero(x)) flags |= pe;
            // log2(1 + x) = ln(1 + x) log2 e, the product carried exactly.
            const nearest_scope_t nearest;
            const double l = std::log1p(vx);
            const double_double_t p = exact_product(l, log2e_hi);
            return bits_of(vy * (p.hi + (p.lo + l * log2e_lo)));
        } else if (vx < -1.0) {
            if (is_zero(y)) return with_sign(0, y_negative);
            flags |= pe;
            return x; // outside the instruction's domain
        } else if (!is_zero(y)) { // -1.0
            return with_sign(x87::exponent_mask, y_negative);
        }
        flags |= ie;
        return x87::default_nan;
    });
}

void fpu_fpatan(cpu_state_t* cpu) {
    binary_and_pop(cpu, [](uint64_t x, uint64_t y, uint16_t& flags) -> uint64_t {
        const bool y_negative = is_negative(y);
        if (is_infinity(x)) {
            if (is_infinity(y)) {
                flags |= pe;
                return with_sign(is_negative(x) ? three_quarter_pi_bits : quarter_pi_bits, y_negative);
            }
            if (!is_negative(x)) return with_sign(0, y_negative);
            flags |= pe;
            return with_sign(pi_bits, y_negative);
        }
        if (is_infinity(y)) {
            flags |= pe;
            return with_sign(half_pi_bits, y_negative);
        }
        if (is_zero(y)) {
            // atan2 of a zero: 0 to the right, pi to the left (and for -0,
            // which is exact enough to report no precision loss).
            if (!is_negative(x)) return with_sign(0, y_negative);
            if (!is_zero(x)) flags |= pe;
            return with_sign(pi_bits, y_negative);
        }
        flags |= pe;
        if (is_zero(x)) return with_sign(half_pi_bits, y_negative);
        const nearest_scope_t nearest;
        const uint64_t result = bits_of(std::atan2(double_of(y), double_of(x)));
        return is_zero(result) ? with_sign(0, y_negative) : result;
    });
}

void fpu_fptan(cpu_state_t* cpu) {
    trigonometric(cpu, trig_t::tan);
}

void fpu_fsin(cpu_state_t* cpu) {
    trigonometric(cpu, trig_t::sin);
}

void fpu_fcos(cpu_state_t* cpu) {
    trigonometric(cpu, trig_t::cos);
}

void fpu_fsincos(cpu_state_t* cpu) {
    trigonometric(cpu, trig_t::sincos);
}

void fpu_frndint(cpu_state_t* cpu) {
    // The host rounds in the guest's mode; the status word is left alone.
    const unsigned p = physical(cpu, 0);
    cpu->fpu_regs[p] = std::nearbyint(cpu->fpu_regs[p]);
    cpu->fpu_valid |= uint8_t(1u << p);
}

void fpu_fxtract(cpu_state_t* cpu) {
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

void fpu_fprem(cpu_state_t* cpu) {
    partial_remainder(cpu, false);
}

void fpu_fprem1(cpu_state_t* cpu) {
    partial_remainder(cpu, true);
}

void fpu_fscale(cpu_state_t* cpu) {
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
