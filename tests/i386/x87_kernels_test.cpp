// The x87 function operations (FRNDINT, FXTRACT, FSCALE, FPREM, FPREM1):
// hand-worked cases for the special operands and flags, and MPFR as the
// reference for the values (exact remainders with their quotient bits,
// rounding to an integer in every mode, scaling).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "i386/x87_kernels.h"
#include "tests/i386/cpu_fixture.h"
#include "tests/i386/x87_reference.h"

namespace i386_test {
namespace {

using namespace i386::fpu_status_bits;

// The default NaN that the tests expect wherever an invalid operation has no NaN operand to pass
// on, as for an infinite dividend or a zero divisor.
constexpr uint64_t dnan = 0xFFF8000000000000ull;

class x87_kernels_test : public paged_cpu_test {
protected:
    // ST(0), ST(1), ... from bit patterns.
    void stack(std::initializer_list<double> values, uint16_t status = 0) {
        // The control word that FINIT loads: every exception masked and rounding to nearest.
        // Because exceptions are masked, the kernels give their masked responses, such as dnan and
        // the saturated results, instead of faulting.
        cpu->fpu_control = 0x037F;
        cpu->fpu_status = status;
        cpu->fpu_valid = 0;
        // Places the values in the highest physical registers. For example, two values give top 6,
        // with ST(0) in register 6 and ST(1) in register 7. Eight values wrap to top 0.
        cpu->fpu_top = uint8_t((8 - values.size()) & 7);
        unsigned i = 0;
        for (double v : values) {
            // The physical register is counted from top modulo 8. st() uses the same mapping, so
            // the tests can address slots relative to whatever top the kernel leaves.
            const unsigned p = (cpu->fpu_top + i++) & 7;
            cpu->fpu_regs[p] = v;
            // Marks each loaded register as valid by its physical index, so two values give 0xC0,
            // the mask ExtractCases expects after its push.
            cpu->fpu_valid |= uint8_t(1u << p);
        }
    }
    double st(unsigned i) const { return cpu->fpu_regs[(cpu->fpu_top + i) & 7]; }
    uint64_t st_bits(unsigned i) const { return bits(st(i)); }
};

// from(1) is the smallest positive denormal, 2^-1074.
double from(uint64_t b) {
    return std::bit_cast<double>(b);
}

TEST_F(x87_kernels_test, PartialRemainderCases) {
    const double inf = std::numeric_limits<double>::infinity();
    struct {
        const char* name;
        bool nearest;
        double x, y;
        uint64_t want;
        // The codes hold the low quotient bits: C0 is Q2, C3 is Q1 and C1 is Q0. For example, 10
        // by 3 has Q = 3 = 011b, which gives C3|C1 and remainder 1. FPREM1 7 by 2 rounds Q to 4 =
        // 100b, which gives C0 and remainder 7 - 8 = -1. 1.75 by 3 to nearest gives Q = 1 and
        // remainder -1.25.
        uint16_t status;
    } cases[] = {
        {"FPREM 10 by 3: Q = 3", false, 10.0, 3.0, bits(1.0), c1 | c3},
        {"FPREM1 10 by 3: Q = 3", true, 10.0, 3.0, bits(1.0), c1 | c3},
        {"FPREM1 5 by 2: the tie goes to Q = 2", true, 5.0, 2.0, bits(1.0), c3},
        {"FPREM1 7 by 2: Q = 4", true, 7.0, 2.0, bits(-1.0), c0},
        {"FPREM -7 by 2: Q = 3", false, -7.0, 2.0, bits(-1.0), c1 | c3},
        {"FPREM of 6 by 3 keeps the sign of a zero", false, -6.0, 3.0, bits(-0.0), c3},
        {"FPREM with a much smaller dividend", false, 0.25, 3.0, bits(0.25), 0},
        {"FPREM1 with |x| just above |y|/2", true, 1.75, 3.0, bits(-1.25), c1},
        {"FPREM of infinity", false, inf, 3.0, dnan, ie},
        {"FPREM by zero", false, 3.0, 0.0, dnan, ie},
        {"FPREM by infinity", false, 3.0, inf, bits(3.0), 0},
        {"FPREM of a denormal", false, from(1), 3.0, 1, de},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All four codes are preset, so each expected status shows exactly which codes the kernel
        // must clear, C2 included for a complete reduction.
        stack({c.x, c.y}, c0 | c1 | c2 | c3);
        if (c.nearest)
            i386::fpu_fprem1(cpu.get());
        else
            i386::fpu_fprem(cpu.get());
        EXPECT_EQ(st_bits(0), c.want);
        EXPECT_EQ(cpu->fpu_status, c.status);
        EXPECT_EQ(st(1), c.y);
        // The divisor stays in ST(1) and nothing is popped: top stays at 6.
        EXPECT_EQ(cpu->fpu_top, 6);
    }
    // Two NaNs: a signalling one in ST(1) and a quiet one with a larger
    // fraction in ST(0) give the ST(0) NaN, with IE.
    stack({from(0x7FF8000000000100ull), from(0x7FF0000000000001ull)});
    // The status starts at zero here, so IE is the only flag that may appear.
    i386::fpu_fprem(cpu.get());
    EXPECT_EQ(st_bits(0), 0x7FF8000000000100ull);
    EXPECT_EQ(cpu->fpu_status, ie);
}

TEST_F(x87_kernels_test, PartialReductionOfAHugeQuotient) {
    // The exponent difference is 99, well over 63, so one FPREM can only reduce partly and must
    // report that with C2 alone.
    stack({std::ldexp(1.0, 100), 3.0});
    i386::fpu_fprem(cpu.get());
    EXPECT_EQ(cpu->fpu_status, c2);
    // A partial remainder: congruent to 2^100 modulo 3 (2^100 = 1 mod 3),
    // smaller than 2^100 and within 2^63 of the divisor's size.
    const double r = st(0);
    EXPECT_LT(r, std::ldexp(1.0, 100));
    // Each step must strip at least 32 but not more than 63 of the exponent bits between the
    // operands.
    EXPECT_GE(std::ilogb(r) - std::ilogb(3.0), 32);
    EXPECT_LE(std::ilogb(r) - std::ilogb(3.0), 63);
    // A partial remainder still has to be congruent to the dividend, and fmod is exact, so this
    // compares it with 1 exactly.
    EXPECT_EQ(std::fmod(r, 3.0), 1.0);
    // Repeating the instruction completes it.
    while (cpu->fpu_status & c2)
        i386::fpu_fprem(cpu.get());
    // The loop ends once C2 is clear. The final remainder is 1 because 2^100 ≡ 1 mod 3.
    EXPECT_EQ(st(0), 1.0);
}

// Complete reductions against MPFR: the remainder (exact) and the three low
// bits of the quotient.
TEST_F(x87_kernels_test, RemaindersAgainstMpfr) {
    double_source_t source(29);
    mpfr_t x, y, r;
    mpfr_inits2(53, x, y, r, (mpfr_ptr)nullptr);
    for (int i = 0; i < 100000; ++i) {
        const bool nearest = i & 1;
        const double a = source.next(), b = source.next();
        // Non-finite operands and zeros are left to the hand-worked cases, since their results are
        // NaNs or flags rather than remainders.
        if (!std::isfinite(a) || !std::isfinite(b) || a == 0 || b == 0) continue;
        const int d = std::ilogb(a) - std::ilogb(b);
        // A difference of 64 or more gives a partial reduction, which MPFR's complete remainder
        // can't match.
        if (d >= 64) continue;
        stack({a, b});
        nearest ? i386::fpu_fprem1(cpu.get()) : i386::fpu_fprem(cpu.get());
        // At 53 bits the conversion is exact, so MPFR works on exactly the operands the kernel
        // saw.
        mpfr_set_d(x, a, MPFR_RNDN);
        mpfr_set_d(y, b, MPFR_RNDN);
        long q = 0;
        if (nearest)
            mpfr_remquo(r, &q, x, y, MPFR_RNDN);
        else
            mpfr_fmodquo(r, &q, x, y, MPFR_RNDN);
        // A remainder is always exactly representable, so this rounding changes nothing and the
        // comparison can be bit for bit.
        const double want = mpfr_get_d(r, MPFR_RNDN);
        ASSERT_EQ(bits(st(0)), bits(want)) << a << " " << b << (nearest ? " FPREM1" : " FPREM");
        // MPFR's quotient carries the sign of x / y; the condition codes hold
        // the low bits of its magnitude.
        const unsigned low = unsigned(q < 0 ? -q : q) & 7;
        const uint16_t codes = uint16_t(((low & 4) ? c0 : 0) | ((low & 2) ? c3 : 0) | ((low & 1) ? c1 : 0));
        // The expected codes never include C2, so every reduction here must also report that it is
        // complete.
        ASSERT_EQ(cpu->fpu_status & (c0 | c1 | c2 | c3), codes) << a << " " << b;
    }
    mpfr_clears(x, y, r, (mpfr_ptr)nullptr);
}

TEST_F(x87_kernels_test, ExtractCases) {
    stack({12.0});
    // 12 = 1.5 × 2^3: the significand replaces the value in ST(0), the exponent is pushed into
    // ST(1), and top goes from 7 to 6.
    i386::fpu_fxtract(cpu.get());
    EXPECT_EQ(cpu->fpu_top, 6);
    EXPECT_EQ(st(0), 1.5);
    EXPECT_EQ(st(1), 3.0);
    EXPECT_EQ(cpu->fpu_valid, 0xC0);
    stack({-0.0});
    // A zero has no exponent: it gives -infinity in ST(1) with ZE, and the significand keeps the
    // zero's sign.
    i386::fpu_fxtract(cpu.get());
    EXPECT_EQ(st_bits(0), bits(-0.0));
    EXPECT_EQ(st(1), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(cpu->fpu_status, ze);
    // C1 is preset, and the expected status is DE alone, so the kernel must clear C1. The denormal
    // 2^-1074 is normalised to 1.0 with exponent -1074.
    stack({from(1)}, c1);
    i386::fpu_fxtract(cpu.get());
    EXPECT_EQ(st(0), 1.0);
    EXPECT_EQ(st(1), -1074.0);
    EXPECT_EQ(cpu->fpu_status, de);
    stack({-std::numeric_limits<double>::infinity()});
    i386::fpu_fxtract(cpu.get());
    EXPECT_EQ(st(0), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(st(1), std::numeric_limits<double>::infinity());
    // The signalling NaN is quieted with its payload kept and appears in both results.
    stack({from(0x7FF0000000000001ull)});
    i386::fpu_fxtract(cpu.get());
    EXPECT_EQ(st_bits(0), 0x7FF8000000000001ull);
    EXPECT_EQ(st_bits(1), 0x7FF8000000000001ull);
    EXPECT_EQ(cpu->fpu_status, ie);
}

TEST_F(x87_kernels_test, ScaleCases) {
    const double inf = std::numeric_limits<double>::infinity();
    // The largest finite double.
    const uint64_t largest = 0x7FEFFFFFFFFFFFFFull;
    struct {
        double x, y;
        uint64_t want;
        uint16_t status;
    } cases[] = {
        {1.0, 2.7, bits(4.0), 0},
        {1.0, -2.7, bits(0.25), 0},
        {1.0, 40000.0, largest, oe | pe},
        {-1.0, 40000.0, largest | (1ull << 63), oe | pe},
        {1.0, -40000.0, 0, ue | pe},
        {1.5, 1100.0, largest, 0},
        {1.5, 0.9, bits(1.5), 0},
        {0.0, inf, dnan, ie},
        {3.0, inf, bits(inf), 0},
        {3.0, -inf, bits(0.0), 0},
        {inf, 5.0, bits(inf), 0},
        {inf, -inf, dnan, ie},
        {-0.0, 7.0, bits(-0.0), 0},
        {1.0, -1074.0, 1, 0},
        {3.0, -1075.0, 1, 0}, // 1.5 x 2^-1074 truncated, not rounded
        {1.0, -1076.0, 0, 0},
    };
    // The scale in ST(1) is truncated toward zero, so 2.7 and -2.7 act as 2 and -2, 0.9 acts as 0,
    // and 3 × 2^-1075 gives 1.5 × 2^-1074, cut down to 2^-1074. A zero by +infinity and an
    // infinity by -infinity are invalid.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + " by " + std::to_string(c.y));
        stack({c.x, c.y});
        i386::fpu_fscale(cpu.get());
        EXPECT_EQ(st_bits(0), c.want);
        EXPECT_EQ(cpu->fpu_status, c.status);
    }
    // In range, scaling is exact: MPFR's multiplication by 2^n.
    double_source_t source(31);
    mpfr_t m;
    mpfr_init2(m, 53);
    for (int i = 0; i < 20000; ++i) {
        const double x = source.next();
        if (!std::isnormal(x)) continue;
        // n lies in [-1000, 999].
        const int n = int(source.bits() % 2000) - 1000;
        // Only normal results are kept, so the scaling is exact and MPFR's rounding is moot.
        if (std::ilogb(x) + n > 1023 || std::ilogb(x) + n < -1022) continue;
        // Adding 0.5 away from zero means only truncation toward zero recovers n. For example, n =
        // -3 is passed as -3.5.
        stack({x, double(n) + 0.5 * (n < 0 ? -1 : 1)});
        i386::fpu_fscale(cpu.get());
        mpfr_set_d(m, x, MPFR_RNDN);
        mpfr_mul_2si(m, m, n, MPFR_RNDN);
        ASSERT_EQ(bits(st(0)), bits(mpfr_get_d(m, MPFR_RNDN))) << x << " " << n;
    }
    mpfr_clear(m);
}

TEST_F(x87_kernels_test, RoundToIntegerInEveryModeAgainstMpfr) {
    double_source_t source(37);
    mpfr_t m;
    mpfr_init2(m, 53);
    for (unsigned rc = 0; rc < 4; ++rc) {
        for (int i = 0; i < 20000; ++i) {
            // Dividing by 2^0 to 2^7 gives more operands with a fractional part to round.
            const double x = std::ldexp(source.next(), -int(source.bits() % 8));
            // An arbitrary status pattern that the kernel must leave exactly as it is.
            stack({x}, 0x4321 & 0xC7FF);
            // Every register is marked empty, so the expected 0x80 afterwards shows the kernel
            // tagging register 7, its result, as valid.
            cpu->fpu_valid = 0;
            {
                // The guest control word still says nearest, yet MPFR rounds in mode rc, so the
                // kernel's result must follow the host's MXCSR rounding for the scope.
                host_rounding_scope_t mode(rc);
                i386::fpu_frndint(cpu.get());
            }
            EXPECT_EQ(cpu->fpu_status, 0x4321 & 0xC7FF); // status left alone
            EXPECT_EQ(cpu->fpu_valid, 0x80);
            // NaNs are still checked for status and tags above; only their values are skipped.
            if (std::isnan(x)) continue;
            mpfr_set_d(m, x, MPFR_RNDN);
            mpfr_rint(m, m, mpfr_mode(rc));
            ASSERT_EQ(bits(st(0)), bits(mpfr_get_d(m, MPFR_RNDN))) << x << " " << rc_name(rc);
        }
    }
    mpfr_clear(m);
}

} // namespace
} // namespace i386_test

namespace i386_test {
namespace {

// A hand-worked case for one kernel: top is 5 after a push, 6 when the stack depth is unchanged
// and 7 after a pop.
struct function_case_t {
    const char* name;
    void (*kernel)(i386::cpu_state_t*);
    double st0, st1;
    // Expected: the top after the operation (from 6), ST(0) and ST(1), status.
    unsigned top;
    uint64_t want0, want1;
    uint16_t status;
};

TEST_F(x87_kernels_test, TranscendentalSpecialOperands) {
    const double inf = std::numeric_limits<double>::infinity();
    // 2^63 is beyond the argument range of FPTAN and FSIN: C2 is set and both operands are left
    // untouched.
    const double two63 = std::ldexp(1.0, 63);
    // The sign bit is ORed into pi to give -pi for the signed zero cases.
    const uint64_t pi = 0x400921FB54442D18ull, half_pi = 0x3FF921FB54442D18ull;
    // The signalling NaN with its quieted form, the quiet bit set and the payload kept.
    const uint64_t snan = 0x7FF0000000000001ull, qsnan = 0x7FF8000000000001ull;
    const function_case_t cases[] = {
        {"FPTAN of 2^63 is out of range", i386::fpu_fptan, two63, 5.0, 6, bits(two63), bits(5.0), c2},
        {"FSIN of 2^63 is out of range", i386::fpu_fsin, two63, 5.0, 6, bits(two63), bits(5.0), c2},
        {"FPTAN of 1.0 pushes 1.0", i386::fpu_fptan, 1.0, 5.0, 5, bits(1.0), bits(std::tan(1.0)), pe},
        {"FSINCOS of 0 without PE", i386::fpu_fsincos, 0.0, 5.0, 5, bits(1.0), bits(0.0), 0},
        {"FSINCOS of -infinity", i386::fpu_fsincos, -inf, 5.0, 5, dnan, dnan, ie},
        {"FCOS of a signalling NaN", i386::fpu_fcos, from(snan), 5.0, 6, qsnan, bits(5.0), ie},
        {"FSIN of a denormal", i386::fpu_fsin, from(1), 5.0, 6, 1, bits(5.0), pe | de},
        {"F2XM1 of -1", i386::fpu_f2xm1, -1.0, 5.0, 6, bits(-0.5), bits(5.0), pe},
        {"F2XM1 of 3 is left alone", i386::fpu_f2xm1, 3.0, 5.0, 6, bits(3.0), bits(5.0), pe},
        {"F2XM1 of -infinity", i386::fpu_f2xm1, -inf, 5.0, 6, bits(-1.0), bits(5.0), 0},
        {"F2XM1 of -0", i386::fpu_f2xm1, -0.0, 5.0, 6, bits(-0.0), bits(5.0), 0},
        {"FYL2X of 8 by 1 is exactly 3", i386::fpu_fyl2x, 8.0, 1.0, 7, bits(3.0), 0, pe},
        {"FYL2X of 1 by -2 is -0 without PE", i386::fpu_fyl2x, 1.0, -2.0, 7, bits(-0.0), 0, 0},
        {"FYL2X of -1 is invalid", i386::fpu_fyl2x, -1.0, 2.0, 7, dnan, 0, ie},
        {"FYL2X of +0 divides by zero", i386::fpu_fyl2x, 0.0, 2.0, 7, bits(-inf), 0, ze},
        {"FYL2X of +0 by 0 is invalid", i386::fpu_fyl2x, 0.0, 0.0, 7, dnan, 0, ie},
        {"FYL2X of infinity by -3", i386::fpu_fyl2x, inf, -3.0, 7, bits(-inf), 0, 0},
        {"FYL2X of 0.5 by infinity", i386::fpu_fyl2x, 0.5, inf, 7, bits(-inf), 0, 0},
        {"FYL2XP1 of -1 by 2", i386::fpu_fyl2xp1, -1.0, 2.0, 7, bits(inf), 0, 0},
        {"FYL2XP1 of -1 by 0 is invalid", i386::fpu_fyl2xp1, -1.0, 0.0, 7, dnan, 0, ie},
        {"FYL2XP1 of 0 by 5 without PE", i386::fpu_fyl2xp1, 0.0, 5.0, 7, bits(0.0), 0, 0},
        {"FYL2XP1 below -1 is left alone", i386::fpu_fyl2xp1, -3.0, 5.0, 7, bits(-3.0), 0, pe},
        {"FPATAN of 1 over -1 is 3pi/4", i386::fpu_fpatan, -1.0, 1.0, 7, bits(std::atan2(1.0, -1.0)), 0, pe},
        {"FPATAN of -0 over -1 is -pi", i386::fpu_fpatan, -1.0, -0.0, 7, pi | (1ull << 63), 0, pe},
        {"FPATAN of 0 over 2 is 0 without PE", i386::fpu_fpatan, 2.0, 0.0, 7, 0, 0, 0},
        {"FPATAN of 3 over 0 is pi/2", i386::fpu_fpatan, 0.0, 3.0, 7, half_pi, 0, pe},
        {"FPATAN of -infinity over -infinity", i386::fpu_fpatan, -inf, -inf, 7, bits(-3 * std::atan(1.0)), 0, pe},
        {"FPATAN of -0 over -0 is -pi", i386::fpu_fpatan, -0.0, -0.0, 7, pi | (1ull << 63), 0, 0},
        {"FPATAN with two NaNs", i386::fpu_fpatan, from(0x7FF8000000000100ull), from(snan), 7, 0x7FF8000000000100ull, 0, ie},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // C1 and C2 are preset so the test can see which of them each kernel clears.
        stack({c.st0, c.st1}, c1 | c2);
        c.kernel(cpu.get());
        EXPECT_EQ(cpu->fpu_top, c.top);
        EXPECT_EQ(st_bits(0), c.want0);
        // After a pop the old ST(1) slot is empty, so only pushes and unchanged depths check it.
        if (c.top != 7) EXPECT_EQ(st_bits(1), c.want1);
        // FSIN and FCOS clear C2, FPTAN and FSINCOS C2 and (when they push)
        // C1; the others leave both as they were.
        uint16_t kept = c1 | c2;
        if (c.kernel == i386::fpu_fsin || c.kernel == i386::fpu_fcos) kept = c1;
        if (c.kernel == i386::fpu_fptan || c.kernel == i386::fpu_fsincos) kept = c.top == 5 ? 0 : c1;
        EXPECT_EQ(cpu->fpu_status, c.status | kept);
    }
}

// Distance in units in the last place between two finite doubles.
uint64_t ulps(double a, double b) {
    // Maps the bit patterns onto a monotonic integer line. Negative values become min - i, so -0
    // maps to 0 like +0, and the smallest negative denormal maps to -1.
    auto key = [](double v) {
        const int64_t i = std::bit_cast<int64_t>(v);
        return i < 0 ? std::numeric_limits<int64_t>::min() - i : i;
    };
    const int64_t ka = key(a), kb = key(b);
    return ka > kb ? uint64_t(ka - kb) : uint64_t(kb - ka);
}

// The values against MPFR's exact function rounded to a double, in every
// rounding mode of the guest: within 2 units in the last place.
TEST_F(x87_kernels_test, TranscendentalValuesAgainstMpfr) {
    struct fn_t {
        const char* name;
        void (*kernel)(i386::cpu_state_t*);
        bool binary;
        double low, high; // the range of ST(0) tried
        int (*reference)(mpfr_ptr, mpfr_srcptr x, mpfr_srcptr y, mpfr_rnd_t);
        // FPTAN pushes 1.0 and FSINCOS pushes the cosine, so their tangent and sine end up in
        // ST(1).
        unsigned result; // 0: ST(0) after the operation, 1: ST(1) (the pushed forms' first result)
    };
    const fn_t functions[] = {
        {"F2XM1", i386::fpu_f2xm1, false, -1.0, 1.0,
         [](mpfr_ptr r, mpfr_srcptr x, mpfr_srcptr, mpfr_rnd_t m) {
             // The reference is 2^x - 1, computed at the 256 bits of exact. Each call here returns
             // the sum of the ternary values, but the caller ignores it.
             const int t = mpfr_exp2(r, x, m);
             return t + mpfr_sub_ui(r, r, 1, m);
         }, 0},
        {"FSIN", i386::fpu_fsin, false, -1.0e6, 1.0e6, [](mpfr_ptr r, mpfr_srcptr x, mpfr_srcptr, mpfr_rnd_t m) { return mpfr_sin(r, x, m); }, 0},
        {"FCOS", i386::fpu_fcos, false, -1.0e6, 1.0e6, [](mpfr_ptr r, mpfr_srcptr x, mpfr_srcptr, mpfr_rnd_t m) { return mpfr_cos(r, x, m); }, 0},
        {"FPTAN", i386::fpu_fptan, false, -100.0, 100.0, [](mpfr_ptr r, mpfr_srcptr x, mpfr_srcptr, mpfr_rnd_t m) { return mpfr_tan(r, x, m); }, 1},
        {"FSINCOS", i386::fpu_fsincos, false, -100.0, 100.0, [](mpfr_ptr r, mpfr_srcptr x, mpfr_srcptr, mpfr_rnd_t m) { return mpfr_sin(r, x, m); }, 1},
        {"FYL2X", i386::fpu_fyl2x, true, 0.0, 1.0e6,
         [](mpfr_ptr r, mpfr_srcptr x, mpfr_srcptr y, mpfr_rnd_t m) {
             const int t = mpfr_log2(r, x, m);
             return t + mpfr_mul(r, r, y, m);
         }, 0},
        {"FYL2XP1", i386::fpu_fyl2xp1, true, -0.29, 0.41,
         [](mpfr_ptr r, mpfr_srcptr x, mpfr_srcptr y, mpfr_rnd_t m) {
             // Computes log2(1 + x) as log1p(x) / ln 2, then multiplies by y.
             const int t = mpfr_log1p(r, x, m);
             mpfr_t l2;
             mpfr_init2(l2, mpfr_get_prec(r));
             mpfr_const_log2(l2, m);
             mpfr_div(r, r, l2, m);
             mpfr_clear(l2);
             return t + mpfr_mul(r, r, y, m);
         }, 0},
        {"FPATAN", i386::fpu_fpatan, true, -1.0e3, 1.0e3,
         [](mpfr_ptr r, mpfr_srcptr x, mpfr_srcptr y, mpfr_rnd_t m) { return mpfr_atan2(r, y, x, m); }, 0},
    };
    std::mt19937_64 rng(41);
    mpfr_t x, y, exact;
    mpfr_inits2(53, x, y, (mpfr_ptr)nullptr);
    // The reference is computed at 256 bits, so rounding it once to a double is the only rounding
    // that matters.
    mpfr_init2(exact, 256);
    for (const fn_t& f : functions) {
        for (unsigned rc = 0; rc < 4; ++rc) {
            for (int i = 0; i < 4000; ++i) {
                // Uniform over the range, and small magnitudes too.
                const double u = std::uniform_real_distribution<double>(f.low, f.high)(rng);
                // One sample in four is scaled down by up to 2^-39 to try small magnitudes.
                const double a = (i % 4 == 0) ? u * std::ldexp(1.0, -int(rng() % 40)) : u;
                // ST(1) comes from [-10, 10). Only the binary functions read it.
                const double b = std::uniform_real_distribution<double>(-10.0, 10.0)(rng);
                // The range of FYL2X starts at 0, so this drops just a zero operand, whose
                // logarithm would be infinite.
                if (f.binary && std::string(f.name) == "FYL2X" && a <= 0) continue;
                stack({a, b});
                {
                    host_rounding_scope_t mode(rc);
                    f.kernel(cpu.get());
                }
                const double got = f.result == 1 ? st(1) : st(0);
                mpfr_set_d(x, a, MPFR_RNDN);
                mpfr_set_d(y, b, MPFR_RNDN);
                // The reference is always rounded to nearest, whatever rc is; the 2 ulp tolerance
                // has to cover the kernel's directed rounding.
                f.reference(exact, x, y, MPFR_RNDN);
                const double want = mpfr_get_d(exact, MPFR_RNDN);
                ASSERT_LE(ulps(got, want), 2u) << f.name << " " << rc_name(rc) << " of " << a << ", " << b
                                               << ": " << got << " want " << want;
                // Every sample is expected to raise PE, as an inexact result.
                ASSERT_TRUE(cpu->fpu_status & pe) << f.name;
            }
        }
    }
    mpfr_clears(x, y, (mpfr_ptr)nullptr);
    mpfr_clear(exact);
}

} // namespace
} // namespace i386_test
