// Independent references for the x87 tests: MPFR (correct rounding in every
// mode, at single and double precision with their exponent ranges and
// denormals), the host's MXCSR set per case, and a deterministic generator
// of interesting doubles.
#pragma once

#include <mpfr.h>
#include <xmmintrin.h>

#include <bit>
#include <cstdint>
#include <random>

namespace i386_test {

// x87 rounding control 0-3 (nearest, down, up, toward zero) as MPFR modes.
inline mpfr_rnd_t mpfr_mode(unsigned rc) {
    static const mpfr_rnd_t modes[4] = {MPFR_RNDN, MPFR_RNDD, MPFR_RNDU, MPFR_RNDZ};
    return modes[rc & 3];
}
inline const char* rc_name(unsigned rc) {
    static const char* const names[4] = {"nearest", "down", "up", "zero"};
    return names[rc & 3];
}

// The host's MXCSR rounding set to an x87 rounding control for the scope.
class host_rounding_scope_t {
public:
    explicit host_rounding_scope_t(unsigned rc) : saved_(_mm_getcsr()) {
        _mm_setcsr((saved_ & ~0x6000u) | ((rc & 3) << 13));
    }
    ~host_rounding_scope_t() { _mm_setcsr(saved_); }
    host_rounding_scope_t(const host_rounding_scope_t&) = delete;
    host_rounding_scope_t& operator=(const host_rounding_scope_t&) = delete;

private:
    unsigned saved_;
};

// An MPFR number of a binary format: precision and exponent range of IEEE
// single (24 bits) or double (53 bits), with subnormals. Every operation
// rounds once, correctly, in the given mode.
class ieee_number_t {
public:
    explicit ieee_number_t(unsigned precision) : precision_(precision) { mpfr_init2(value_, precision); }
    ~ieee_number_t() { mpfr_clear(value_); }
    ieee_number_t(const ieee_number_t&) = delete;
    ieee_number_t& operator=(const ieee_number_t&) = delete;

    mpfr_ptr get() { return value_; }

    // Runs f(value, rnd) -> ternary under the format's exponent range and
    // fixes up the result to the format (overflow, subnormals).
    template <class F>
    void compute(mpfr_rnd_t rnd, F&& f) {
        const mpfr_exp_t old_min = mpfr_get_emin(), old_max = mpfr_get_emax();
        if (precision_ == 24) {
            mpfr_set_emin(-148);
            mpfr_set_emax(128);
        } else {
            mpfr_set_emin(-1073);
            mpfr_set_emax(1024);
        }
        int t = f(value_, rnd);
        t = mpfr_check_range(value_, t, rnd);
        mpfr_subnormalize(value_, t, rnd);
        mpfr_set_emin(old_min);
        mpfr_set_emax(old_max);
    }

    double as_double() const { return mpfr_get_d(value_, MPFR_RNDN); } // exact: it fits

private:
    unsigned precision_;
    mpfr_t value_;
};

// Correctly rounded result of a double-argument operation in a format.
template <class F>
double mpfr_rounded(unsigned precision, unsigned rc, F&& f) {
    ieee_number_t n(precision);
    n.compute(mpfr_mode(rc), f);
    return n.as_double();
}

// Deterministic doubles over the whole range: random bit patterns, numbers
// near 1, denormals, huge and tiny values, integers.
class double_source_t {
public:
    explicit double_source_t(uint64_t seed) : rng_(seed) {}

    double next() {
        const uint64_t r = rng_();
        switch (rng_() % 6) {
        case 0: return std::bit_cast<double>(r); // anything, NaNs and infinities included
        case 1: return std::bit_cast<double>((r & 0x800FFFFFFFFFFFFFull) | (uint64_t(1023 - 8 + rng_() % 16) << 52));
        case 2: return std::bit_cast<double>(r & 0x800FFFFFFFFFFFFFull); // denormals
        case 3: return std::bit_cast<double>((r & 0x800FFFFFFFFFFFFFull) | (uint64_t(1 + rng_() % 2045) << 52));
        case 4: return double(int64_t(r) >> (rng_() % 64));
        default: return std::bit_cast<double>((r & 0x800FFFFFFFFFFFFFull) | (uint64_t(896 + rng_() % 256) << 52));
        }
    }
    uint64_t bits() { return rng_(); }

private:
    std::mt19937_64 rng_;
};

inline uint64_t bits(double d) {
    return std::bit_cast<uint64_t>(d);
}

} // namespace i386_test
