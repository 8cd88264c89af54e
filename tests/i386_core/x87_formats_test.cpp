// The x87 memory-format conversions against hand-computed tables and against
// MPFR as the correctly rounded reference, in all four rounding modes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "i386/x87_formats.h"
#include "tests/i386/x87_reference.h"

namespace i386_test {
namespace {

using namespace i386::x87;

// A negative quiet NaN with no payload bits. The first table expects it for the invalid extended
// encodings (pseudo-infinity, pseudo-NaN, unnormal), and the second table widens it to the
// extended indefinite.
constexpr uint64_t dnan = 0xFFF8000000000000ull;

// One row of the extended-to-double table: the 80-bit input as its significand and its
// sign/exponent word, plus the expected double bits under each NaN store mode. The two want
// columns differ only for the signalling NaN. There, quiet sets fraction bit 51 and keep_bits
// leaves it clear. The 53-bit ulp is significand bit 11. So 0x...C00 is an odd significand plus
// exactly half an ulp, and it rounds up to fraction 2. 0x...400 is even plus a half, so it stays
// at 1.
struct from_extended_case_t {
    const char* name;
    uint64_t significand;
    uint16_t sign_exponent;
    uint64_t want_quiet;     // nan_store_t::quiet
    uint64_t want_keep_bits; // nan_store_t::keep_bits
};

// Values worked out by hand from the 80-bit layout: value = significand x
// 2^(exponent - 16383 - 63), rounded to 53 bits nearest-even.
const from_extended_case_t from_extended_cases[] = {
    {"one", 0x8000000000000000ull, 0x3FFF, 0x3FF0000000000000ull, 0x3FF0000000000000ull},
    {"minus two", 0x8000000000000000ull, 0xC000, 0xC000000000000000ull, 0xC000000000000000ull},
    {"one plus 2^-63 rounds to one", 0x8000000000000001ull, 0x3FFF, 0x3FF0000000000000ull, 0x3FF0000000000000ull},
    {"tie to even stays", 0x8000000000000400ull, 0x3FFF, 0x3FF0000000000000ull, 0x3FF0000000000000ull},
    {"tie to even goes up", 0x8000000000000C00ull, 0x3FFF, 0x3FF0000000000002ull, 0x3FF0000000000002ull},
    {"above the tie", 0x8000000000000401ull, 0x3FFF, 0x3FF0000000000001ull, 0x3FF0000000000001ull},
    {"largest double", 0xFFFFFFFFFFFFF800ull, 17406, 0x7FEFFFFFFFFFFFFFull, 0x7FEFFFFFFFFFFFFFull},
    {"rounds past the largest double", 0xFFFFFFFFFFFFFC00ull, 17406, 0x7FF0000000000000ull, 0x7FF0000000000000ull},
    {"exponent 7FFEh is infinity", 0x8000000000000000ull, 0x7FFE, 0x7FF0000000000000ull, 0x7FF0000000000000ull},
    {"negative overflow", 0x8000000000000000ull, 0xC400, 0xFFF0000000000000ull, 0xFFF0000000000000ull},
    {"infinity", 0x8000000000000000ull, 0x7FFF, 0x7FF0000000000000ull, 0x7FF0000000000000ull},
    {"minus infinity", 0x8000000000000000ull, 0xFFFF, 0xFFF0000000000000ull, 0xFFF0000000000000ull},
    {"quiet NaN", 0xC000000000000800ull, 0x7FFF, 0x7FF8000000000001ull, 0x7FF8000000000001ull},
    {"signalling NaN", 0x8000000000000800ull, 0xFFFF, 0xFFF8000000000001ull, 0xFFF0000000000001ull},
    {"NaN payload below double bits", 0x8000000000000001ull, 0x7FFF, 0x7FF8000000000000ull, 0x7FF8000000000000ull},
    {"pseudo-infinity", 0x0000000000000000ull, 0x7FFF, dnan, dnan},
    {"pseudo-NaN", 0x4000000000000000ull, 0x7FFF, dnan, dnan},
    {"unnormal", 0x4000000000000000ull, 0x3FFF, dnan, dnan},
    {"zero", 0, 0x0000, 0, 0},
    {"minus zero", 0, 0x8000, 0x8000000000000000ull, 0x8000000000000000ull},
    {"extended denormal", 0x0000000000000001ull, 0x0000, 0, 0},
    {"pseudo-denormal", 0x8000000000000000ull, 0x8000, 0x8000000000000000ull, 0x8000000000000000ull},
    {"smallest double denormal", 0x8000000000000000ull, 15309, 0x0000000000000001ull, 0x0000000000000001ull},
    {"half the smallest denormal is a tie to 0", 0x8000000000000000ull, 15308, 0, 0},
    {"above half the smallest denormal", 0x8000000000000001ull, 15308, 1, 1},
    {"a quarter of the smallest denormal", 0xFFFFFFFFFFFFFFFFull, 15307, 0, 0},
    {"rounds up to the smallest normal", 0xFFFFFFFFFFFFFFFFull, 15360, 0x0010000000000000ull, 0x0010000000000000ull},
    {"largest denormal", 0xFFFFFFFFFFFFF000ull, 15360, 0x000FFFFFFFFFFFFFull, 0x000FFFFFFFFFFFFFull},
    {"far below the double range", 0x8000000000000000ull, 1, 0, 0},
};

// Exponents are biased by 16383. 17406 is 2^1023, so a 53-bit all-ones significand there is the
// largest double, and adding half an ulp makes a tie on an odd value that overflows to infinity.
// 15309 is 2^-1074 and 15308 is half of it, a tie that goes to even zero.
TEST(x87_formats, ExtendedToDoubleTable) {
    // rc follows the x87 RC field, as the integer store table confirms: 0 nearest, 1 down, 2 up, 3
    // toward zero.
    for (unsigned rc = 0; rc < 4; ++rc) {
        // The conversion rounds to nearest-even whatever the rounding mode.
        host_rounding_scope_t mode(rc);
        for (const auto& c : from_extended_cases) {
            SCOPED_TRACE(std::string(c.name) + " " + rc_name(rc));
            // The call without a store mode is checked against want_quiet. The one with
            // nan_store_t::keep_bits is checked against want_keep_bits.
            EXPECT_EQ(bits(double_from_extended({c.significand, c.sign_exponent})), c.want_quiet);
            EXPECT_EQ(bits(double_from_extended({c.significand, c.sign_exponent}, nan_store_t::keep_bits)),
                      c.want_keep_bits);
        }
    }
}

// One row of the double-to-extended table. The sign/exponent word is expected to be the same under
// both NaN store modes. Only the significand can differ, and only for a signalling NaN.
struct to_extended_case_t {
    const char* name;
    uint64_t value;
    uint64_t significand;
    uint16_t sign_exponent;
    uint64_t significand_keep_bits;
};

// Double denormals become normal extended values. The smallest, 2^-1074, gets the integer bit
// alone with exponent 0x3BCD, which is 15309. A NaN payload moves up by 11 bits, so payload 1
// becomes 0x800. The quiet mode also sets significand bit 62, while keep_bits leaves the
// signalling pattern as it was.
const to_extended_case_t to_extended_cases[] = {
    {"one", 0x3FF0000000000000ull, 0x8000000000000000ull, 0x3FFF, 0x8000000000000000ull},
    // The double pi widened, not the extended pi.
    {"pi", 0x400921FB54442D18ull, 0xC90FDAA22168C000ull, 0x4000, 0xC90FDAA22168C000ull},
    {"minus zero", 0x8000000000000000ull, 0, 0x8000, 0},
    {"smallest denormal", 0x0000000000000001ull, 0x8000000000000000ull, 0x3BCD, 0x8000000000000000ull},
    {"largest denormal", 0x000FFFFFFFFFFFFFull, 0xFFFFFFFFFFFFF000ull, 15360, 0xFFFFFFFFFFFFF000ull},
    {"largest double", 0x7FEFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFF800ull, 17406, 0xFFFFFFFFFFFFF800ull},
    {"minus infinity", 0xFFF0000000000000ull, 0x8000000000000000ull, 0xFFFF, 0x8000000000000000ull},
    {"signalling NaN", 0x7FF0000000000001ull, 0xC000000000000800ull, 0x7FFF, 0x8000000000000800ull},
    {"default NaN", dnan, 0xC000000000000000ull, 0xFFFF, 0xC000000000000000ull},
};

// Each row is converted twice, once per NaN store mode, and both results must carry the same
// sign/exponent word.
TEST(x87_formats, DoubleToExtendedTable) {
    for (const auto& c : to_extended_cases) {
        SCOPED_TRACE(c.name);
        const extended_t q = extended_from_double(std::bit_cast<double>(c.value));
        EXPECT_EQ(q.significand, c.significand);
        EXPECT_EQ(q.sign_exponent, c.sign_exponent);
        const extended_t k = extended_from_double(std::bit_cast<double>(c.value), nan_store_t::keep_bits);
        EXPECT_EQ(k.significand, c.significand_keep_bits);
        EXPECT_EQ(k.sign_exponent, c.sign_exponent);
    }
}

// Every 64-bit pattern survives the register image of the state save and its
// restore, so MMX values shaped like NaNs come back unchanged.
TEST(x87_formats, RegisterImagesKeepEveryBitPattern) {
    double_source_t source(11);
    for (int i = 0; i < 200000; ++i) {
        // The first half of the iterations takes raw patterns from source.bits() and the second
        // half takes the bits of source.next(), so both kinds of source output are covered.
        const uint64_t pattern = i < 100000 ? source.bits() : bits(source.next());
        const double value = std::bit_cast<double>(pattern);
        const extended_t image = extended_from_double(value, nan_store_t::keep_bits);
        // With keep_bits on both sides, every pattern, signalling NaNs included, must come back
        // bit for bit.
        ASSERT_EQ(bits(double_from_extended(image, nan_store_t::keep_bits)), pattern) << std::hex << pattern;
        // The default store mode may quiet NaNs, so only non-NaN patterns are required to
        // round-trip through it.
        if (!std::isnan(value)) ASSERT_EQ(bits(double_from_extended(extended_from_double(value))), pattern);
    }
}

// Random extended values across the double range and its edges, rounded by
// MPFR (a 64-bit significand set exactly, then one rounding to a double).
TEST(x87_formats, ExtendedToDoubleAgainstMpfr) {
    // A fixed seed keeps each failing case reproducible.
    std::mt19937_64 rng(5);
    host_rounding_scope_t mode(2); // the guest's rounding must not matter
    for (int i = 0; i < 200000; ++i) {
        // Setting bit 63 makes every input a normal extended value with the integer bit present.
        const uint64_t significand = rng() | 0x8000000000000000ull;
        uint32_t exponent;
        switch (i % 4) {
        // An exponent span of 15200 to 17499 covers powers from 2^-1183 to 2^1116, reaching past
        // the double range at both ends.
        case 0: exponent = 15200 + uint32_t(rng() % 2300); break; // the whole double range
        // Powers from 2^-1093 to 2^-1014 cross the denormal range, from below 2^-1074 up past the
        // smallest normal at 2^-1022.
        case 1: exponent = 15290 + uint32_t(rng() % 80); break;   // denormals and their edge
        // Powers from 2^997 to 2^1036 straddle the overflow point at 2^1024.
        case 2: exponent = 17380 + uint32_t(rng() % 40); break;   // overflow edge
        // Powers from 2^-4 to 2^3 sit around one, where only ordinary rounding applies.
        default: exponent = 16383 + uint32_t(rng() % 8) - 4; break;
        }
        const bool negative = rng() & 1;
        const double got = double_from_extended({significand, uint16_t(exponent | (negative ? 0x8000 : 0))});
        // A 64-bit MPFR value holds the significand exactly, and scaling by a power of two is
        // exact. That leaves mpfr_set as the only rounding step, and its ternary result is
        // returned to mpfr_rounded.
        const double want = mpfr_rounded(53, 0, [&](mpfr_ptr r, mpfr_rnd_t rnd) {
            mpfr_t exact;
            mpfr_init2(exact, 64);
            mpfr_set_uj(exact, significand, MPFR_RNDN);
            mpfr_mul_2si(exact, exact, long(exponent) - 16383 - 63, MPFR_RNDN);
            if (negative) mpfr_neg(exact, exact, MPFR_RNDN);
            const int t = mpfr_set(r, exact, rnd);
            mpfr_clear(exact);
            return t;
        });
        ASSERT_EQ(bits(got), bits(want)) << std::hex << significand << " e " << std::dec << exponent;
    }
}

// The extended image holds exactly the double's value.
TEST(x87_formats, DoubleToExtendedIsExactAgainstMpfr) {
    // For each finite nonzero double, the extended image is rebuilt in MPFR and compared with the
    // double's own value. No rounding is allowed, and the image must be normalized.
    double_source_t source(3);
    mpfr_t from_image, from_double;
    mpfr_init2(from_image, 64);
    mpfr_init2(from_double, 64);
    for (int i = 0; i < 100000; ++i) {
        const double value = source.next();
        // Zero, infinity and NaN are skipped. A zero image has no integer bit, and the two
        // non-finite values have no exact MPFR value to compare against.
        if (!std::isfinite(value) || value == 0) continue;
        const extended_t image = extended_from_double(value);
        mpfr_set_uj(from_image, image.significand, MPFR_RNDN);
        mpfr_mul_2si(from_image, from_image, long(image.sign_exponent & 0x7FFF) - 16383 - 63, MPFR_RNDN);
        if (image.sign_exponent & 0x8000) mpfr_neg(from_image, from_image, MPFR_RNDN);
        mpfr_set_d(from_double, value, MPFR_RNDN);
        ASSERT_EQ(mpfr_cmp(from_image, from_double), 0) << value;
        // Even double denormals must come out with the integer bit set, because the extended
        // exponent range holds them as normal numbers.
        ASSERT_TRUE(image.significand >> 63) << value;
    }
    mpfr_clear(from_image);
    mpfr_clear(from_double);
}

// A NaN float keeps its sign and gains the quiet bit, and its 23-bit payload moves up by 29 bits
// to the top of the 52-bit fraction. For example, 0x7F800001 becomes 0x7FF8000020000000. Every
// other float must match the host's widening bit for bit.
TEST(x87_formats, SingleToDoubleIsExactAndQuietsNaNs) {
    std::mt19937 rng(7);
    for (int i = 0; i < 200000; ++i) {
        const uint32_t b = rng();
        const double got = double_from_single(b);
        const float f = std::bit_cast<float>(b);
        if (std::isnan(f)) {
            const uint64_t want = (uint64_t(b & 0x80000000u) << 32) | 0x7FF8000000000000ull |
                                  (uint64_t(b & 0x7FFFFF) << 29);
            ASSERT_EQ(bits(got), want) << std::hex << b;
        } else {
            ASSERT_EQ(bits(got), bits(double(f))) << std::hex << b; // the host's exact widening
        }
    }
}

// The inner scope applies the guest mode only around the conversion, so the reference is computed
// outside it. The float result widens to a double exactly, which lets it be compared with MPFR's
// 24-bit rounding in the same mode. For NaN inputs, only a quiet NaN result is required.
TEST(x87_formats, DoubleToSingleRoundsByTheModeAgainstMpfr) {
    double_source_t source(9);
    for (unsigned rc = 0; rc < 4; ++rc) {
        for (int i = 0; i < 50000; ++i) {
            const double value = source.next();
            uint32_t got;
            {
                host_rounding_scope_t mode(rc);
                got = single_from_double(value);
            }
            if (std::isnan(value)) {
                ASSERT_TRUE(std::isnan(std::bit_cast<float>(got)));
                ASSERT_TRUE(got & 0x00400000u) << "quiet";
                continue;
            }
            const double want = mpfr_rounded(24, rc, [&](mpfr_ptr r, mpfr_rnd_t rnd) { return mpfr_set_d(r, value, rnd); });
            ASSERT_EQ(bits(double(std::bit_cast<float>(got))), bits(want)) << value << " " << rc_name(rc);
        }
    }
}

// Integer stores: the value rounded in the mode (MPFR's rint), out of range
// and NaN give the integer indefinite, the 16-bit store saturates.
TEST(x87_formats, IntegerStoresAgainstMpfr) {
    double_source_t source(13);
    mpfr_t x;
    mpfr_init2(x, 64);
    for (unsigned rc = 0; rc < 4; ++rc) {
        for (int i = 0; i < 50000; ++i) {
            double value = source.next();
            // For every third normal value, the value is rescaled so that its magnitude lies in
            // [2^k, 2^(k+1)) with k = i % 70. This keeps the sign and sweeps across the 2^15, 2^31
            // and 2^63 limits.
            if (i % 3 == 0 && std::isnormal(value)) value = std::ldexp(value, -std::ilogb(value) + i % 70); // near the limits
            int16_t g16;
            int32_t g32;
            int64_t g64;
            {
                host_rounding_scope_t mode(rc);
                g16 = int16_from_double(value);
                g32 = int32_from_double(value);
                g64 = int64_from_double(value);
            }
            // Each expectation starts as the integer indefinite and is replaced only when the
            // rounded value fits the wider type. A value beyond an int therefore also leaves the
            // 16-bit expectation indefinite instead of saturated.
            int64_t w16 = -32768, w32 = INT32_MIN, w64 = INT64_MIN;
            if (!std::isnan(value)) {
                mpfr_set_d(x, value, MPFR_RNDN);
                mpfr_rint(x, x, mpfr_mode(rc));
                if (mpfr_fits_sint_p(x, MPFR_RNDN)) {
                    w32 = mpfr_get_si(x, MPFR_RNDN);
                    w16 = w32 > 32767 ? 32767 : w32 < -32768 ? -32768 : w32;
                }
                if (mpfr_fits_intmax_p(x, MPFR_RNDN)) w64 = mpfr_get_sj(x, MPFR_RNDN);
            }
            ASSERT_EQ(g16, w16) << value << " " << rc_name(rc);
            ASSERT_EQ(g32, w32) << value << " " << rc_name(rc);
            ASSERT_EQ(g64, w64) << value << " " << rc_name(rc);
        }
    }
    mpfr_clear(x);
}

// Hand-picked cases for the rounding modes and the limits. For example, 32767.5 rounds to 32768
// under nearest, which saturates the 16-bit store to 0x7FFF. 2^31 is too large for 32 bits, so
// both the 32-bit and 16-bit stores give the indefinite, while the 64-bit store holds it.
TEST(x87_formats, IntegerStoreTable) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct {
        double value;
        unsigned rc;
        int16_t w16;
        int32_t w32;
        int64_t w64;
    } cases[] = {
        {40000.0, 0, 0x7FFF, 40000, 40000},
        {-40000.0, 0, -0x8000, -40000, -40000},
        {nan, 0, -0x8000, INT32_MIN, INT64_MIN},
        {2147483648.0, 0, -0x8000, INT32_MIN, 2147483648ll}, // beyond 32 bits: indefinite first
        {-2147483648.0, 0, -0x8000, INT32_MIN, -2147483648ll},
        {9223372036854775808.0, 0, -0x8000, INT32_MIN, INT64_MIN},
        {2.7, 3, 2, 2, 2},
        {-2.7, 3, -2, -2, -2},
        {2.5, 0, 2, 2, 2},
        {3.5, 0, 4, 4, 4},
        {2.1, 2, 3, 3, 3},
        {-2.1, 1, -3, -3, -3},
        {32767.5, 0, 0x7FFF, 32768, 32768},
    };
    for (const auto& c : cases) {
        host_rounding_scope_t mode(c.rc);
        EXPECT_EQ(int16_from_double(c.value), c.w16) << c.value;
        EXPECT_EQ(int32_from_double(c.value), c.w32) << c.value;
        EXPECT_EQ(int64_from_double(c.value), c.w64) << c.value;
    }
}

TEST(x87_formats, IntegersRoundToNearestEvenAgainstMpfr) {
    std::mt19937_64 rng(17);
    // The host mode is set toward zero, so a result that followed the mode would differ from the
    // nearest-even reference.
    host_rounding_scope_t mode(3);
    for (int i = 0; i < 100000; ++i) {
        // Shifting by a random amount spreads the magnitudes over every bit length from 0 to 64.
        const uint64_t m = rng() >> (rng() % 64);
        const bool negative = i & 1;
        const double want = mpfr_rounded(53, 0, [&](mpfr_ptr r, mpfr_rnd_t rnd) {
            const int t = mpfr_set_uj(r, m, rnd);
            if (negative) mpfr_neg(r, r, rnd);
            // Negation reverses the direction of the rounding error, so the sign of the ternary
            // value is flipped along with the number.
            return negative ? -t : t;
        });
        ASSERT_EQ(bits(double_from_integer_nearest(m, negative)), bits(want)) << m;
    }
}

// Eighteen decimal digits are packed two per byte, with the lowest digit in the low nibble of byte
// 0. Byte 9 holds only the sign, in bit 7, and any digits above the eighteenth are dropped. For
// example, 1234567 gives bytes 0x67, 0x45, 0x23, 0x01.
packed_bcd_t bcd_of(uint64_t n, bool negative) {
    packed_bcd_t b{};
    for (int i = 0; i < 18; ++i, n /= 10)
        b.bytes[i / 2] |= uint8_t((n % 10) << (4 * (i % 2)));
    b.bytes[9] = negative ? 0x80 : 0;
    return b;
}

// The store cases run under modes other than nearest and still expect nearest-even: 3.5 toward
// zero gives 4, and 2.5 upward gives 2. 1E18 has nineteen digits, so it takes the indefinite, like
// infinity and NaN. Negative results that round to zero keep their sign.
TEST(x87_formats, PackedBcdTable) {
    const packed_bcd_t indefinite{{0, 0, 0, 0, 0, 0, 0, 0xC0, 0xFF, 0xFF}};
    struct {
        const char* name;
        double value;
        unsigned rc;
        packed_bcd_t want;
    } cases[] = {
        {"3.5 rounds to 4 whatever the mode", 3.5, 3, bcd_of(4, false)},
        {"2.5 rounds to 2", 2.5, 2, bcd_of(2, false)},
        {"-0.25 is a negative zero", -0.25, 0, bcd_of(0, true)},
        {"-0.5 is a negative zero", -0.5, 0, bcd_of(0, true)},
        {"-0.75 is -1", -0.75, 0, bcd_of(1, true)},
        {"1E18 is too large", 1.0e18, 0, indefinite},
        {"largest double below 1E18", 999999999999999872.0, 0, bcd_of(999999999999999872ull, false)},
        {"infinity", std::numeric_limits<double>::infinity(), 0, indefinite},
        {"NaN", std::numeric_limits<double>::quiet_NaN(), 0, indefinite},
        {"1234567", -1234567.0, 0, bcd_of(1234567, true)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host_rounding_scope_t mode(c.rc);
        const packed_bcd_t got = bcd_from_double(c.value);
        EXPECT_EQ(std::memcmp(got.bytes, c.want.bytes, 10), 0);
    }
    EXPECT_EQ(bits(double_from_bcd(bcd_of(0, true))), 0x8000000000000000ull);
    // Eighteen nines are not a double, and the nearest double is 1E18.
    EXPECT_EQ(double_from_bcd(bcd_of(999999999999999999ull, false)), 1.0e18);
    // The low four bytes hold the digits 12345678, and the sign byte 0x80 makes the value
    // negative.
    const packed_bcd_t digits{{0x78, 0x56, 0x34, 0x12, 0, 0, 0, 0, 0, 0x80}};
    EXPECT_EQ(double_from_bcd(digits), -12345678.0);
}

TEST(x87_formats, PackedBcdAgainstMpfr) {
    std::mt19937_64 rng(19);
    mpfr_t x;
    mpfr_init2(x, 128);
    // Rounding downward is active, so any dependence on the mode would show in both the load and
    // the store.
    host_rounding_scope_t mode(1);
    for (int i = 0; i < 50000; ++i) {
        // The magnitude is kept below 10^18 so that it fits in eighteen digits, and then shifted
        // right to vary its size.
        const uint64_t n = (rng() % 1000000000000000000ull) >> (rng() % 60);
        const bool negative = rng() & 1;
        // Load: one rounding of the exact integer to a double, nearest-even.
        const double want = mpfr_rounded(53, 0, [&](mpfr_ptr r, mpfr_rnd_t rnd) {
            const int t = mpfr_set_uj(r, n, rnd);
            if (negative) mpfr_neg(r, r, rnd);
            return negative ? -t : t;
        });
        ASSERT_EQ(bits(double_from_bcd(bcd_of(n, negative))), bits(want)) << n;
        // Store: a double rounded to an integer, nearest-even.
        const double value = std::ldexp(double(n), -int(rng() % 8)) * (negative ? -1 : 1);
        mpfr_set_d(x, value, MPFR_RNDN);
        mpfr_rint(x, x, MPFR_RNDN);
        mpfr_abs(x, x, MPFR_RNDN);
        // A 128-bit MPFR value holds the double exactly, and rint rounds it to nearest-even. The
        // sign comes from signbit, so a small negative value that rounds to zero is expected as a
        // negative zero.
        const uint64_t magnitude = mpfr_get_uj(x, MPFR_RNDN);
        const packed_bcd_t got = bcd_from_double(value);
        const packed_bcd_t expected = bcd_of(magnitude, std::signbit(value));
        ASSERT_EQ(std::memcmp(got.bytes, expected.bytes, 10), 0) << value;
    }
    mpfr_clear(x);
}

} // namespace
} // namespace i386_test
