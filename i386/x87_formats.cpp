// Conversions between the x87 memory formats and host doubles. The 80-bit and
// BCD conversions work on the bit patterns in integer arithmetic, so their
// results do not depend on the host's rounding mode.
#include "i386/x87_formats.h"

#include <emmintrin.h>

namespace i386::x87 {

namespace {

// Rounds m / 2^shift to an integer, nearest-even (shift 1-63).
uint64_t shift_right_nearest_even(uint64_t m, unsigned shift) {
    const uint64_t q = m >> shift;
    const uint64_t rest = m & ((uint64_t(1) << shift) - 1);
    const uint64_t half = uint64_t(1) << (shift - 1);
    return (rest > half || (rest == half && (q & 1))) ? q + 1 : q;
}

constexpr uint64_t bcd_limit = 1000000000000000000ull; // 10^18

} // namespace

extended_t extended_from_double(double value, nan_store_t nan) {
    const uint64_t bits = bits_of(value);
    const uint16_t sign = (bits & sign_bit) ? 0x8000 : 0;
    const uint32_t field = uint32_t(bits >> 52) & 0x7FF;
    const uint64_t fraction = bits & fraction_mask;
    if (field == 0x7FF) {
        if (fraction == 0) return {0x8000000000000000ull, uint16_t(sign | 0x7FFF)};
        uint64_t significand = 0x8000000000000000ull | (fraction << 11);
        if (nan == nan_store_t::quiet) significand |= 0x4000000000000000ull;
        return {significand, uint16_t(sign | 0x7FFF)};
    }
    if (field != 0) return {0x8000000000000000ull | (fraction << 11), uint16_t(sign | (field + 15360))};
    if (fraction == 0) return {0, sign};
    // A denormal becomes a normal extended value: the integer bit at the
    // fraction's highest set bit p, whose weight is 2^(p - 1074).
    const unsigned p = 63 - unsigned(std::countl_zero(fraction));
    return {fraction << (63 - p), uint16_t(sign | (p + 15309))};
}

double double_from_extended(extended_t value, nan_store_t nan) {
    const uint64_t sign = (value.sign_exponent & 0x8000) ? sign_bit : 0;
    const uint32_t e = value.sign_exponent & 0x7FFF;
    const uint64_t m = value.significand;
    const bool integer_bit = (m >> 63) != 0;
    if (e == 0) return double_of(sign); // zeros, and denormals far below the double range
    if (!integer_bit) return double_of(default_nan);
    if (e == 0x7FFF) {
        const uint64_t payload = m & 0x7FFFFFFFFFFFFFFFull;
        if (payload == 0) return double_of(sign | exponent_mask);
        uint64_t fraction = payload >> 11;
        if (nan == nan_store_t::quiet || fraction == 0) fraction |= quiet_bit;
        return double_of(sign | exponent_mask | fraction);
    }
    // The value is m x 2^(e - 16446).
    if (e >= 15361) {
        // Double exponent field e - 15360; the significand loses 11 bits. A
        // carry out of the rounding moves into the exponent field by itself
        // (and past 7FEh into the infinity pattern).
        if (e > 17406) return double_of(sign | exponent_mask);
        const uint64_t rounded = shift_right_nearest_even(m, 11); // 2^52 .. 2^53
        const uint64_t bits = (uint64_t(e - 15360 - 1) << 52) + rounded;
        return double_of(sign | (bits >= exponent_mask ? exponent_mask : bits));
    }
    // Below the normal range: a count of units of 2^-1074, m x 2^(e - 15372);
    // a result of 2^52 units is the smallest normal and has exactly its bits.
    const unsigned shift = 15372 - e; // 12 or more
    if (shift >= 66) return double_of(sign); // below a quarter of a unit
    const uint64_t units = shift >= 64 ? ((shift == 64 && m > 0x8000000000000000ull) ? 1 : 0)
                                       : shift_right_nearest_even(m, shift);
    return double_of(sign | units);
}

double double_from_single(uint32_t bits) {
    const uint64_t sign = uint64_t(bits & 0x80000000u) << 32;
    const uint32_t field = (bits >> 23) & 0xFF;
    const uint64_t fraction = bits & 0x7FFFFF;
    if (field == 0xFF) {
        if (fraction == 0) return double_of(sign | exponent_mask);
        return double_of(sign | exponent_mask | quiet_bit | (fraction << 29));
    }
    if (field != 0) return double_of(sign | (uint64_t(field + 896) << 52) | (fraction << 29));
    if (fraction == 0) return double_of(sign);
    const unsigned p = 63 - unsigned(std::countl_zero(fraction)); // weight 2^(p - 149)
    return double_of(sign | (uint64_t(p + 874) << 52) | ((fraction << (52 - p)) & fraction_mask));
}

uint32_t single_from_double(double value) {
    // CVTSD2SS follows MXCSR and makes a signalling NaN quiet.
    return std::bit_cast<uint32_t>(_mm_cvtss_f32(_mm_cvtsd_ss(_mm_setzero_ps(), _mm_set_sd(value))));
}

double double_from_integer_nearest(uint64_t magnitude, bool negative) {
    const unsigned width = unsigned(std::bit_width(magnitude));
    double result;
    if (width <= 53) {
        result = double(int64_t(magnitude)); // exact
    } else {
        const unsigned shift = width - 53;
        const uint64_t q = shift_right_nearest_even(magnitude, shift); // at most 2^53
        result = double(int64_t(q)) * double_of(uint64_t(1023 + shift) << 52);
    }
    return negative ? -result : result;
}

int32_t int32_from_double(double value) {
    // CVTSD2SI rounds by MXCSR and gives 80000000h for NaNs and values out of
    // range, which is the x87 integer indefinite.
    return _mm_cvtsd_si32(_mm_set_sd(value));
}

int16_t int16_from_double(double value) {
    const int32_t wide = int32_from_double(value);
    if (wide > 32767) return 32767;
    if (wide < -32768) return -32768;
    return int16_t(wide);
}

int64_t int64_from_double(double value) {
    return _mm_cvtsd_si64(_mm_set_sd(value));
}

double double_from_bcd(const packed_bcd_t& value) {
    uint64_t magnitude = 0;
    for (int i = 8; i >= 0; --i)
        magnitude = magnitude * 100 + (value.bytes[i] >> 4) * 10 + (value.bytes[i] & 0x0F);
    return double_from_integer_nearest(magnitude, (value.bytes[9] & 0x80) != 0);
}

packed_bcd_t bcd_from_double(double value) {
    static constexpr packed_bcd_t indefinite{{0, 0, 0, 0, 0, 0, 0, 0xC0, 0xFF, 0xFF}};
    const uint64_t bits = bits_of(value);
    const uint32_t field = uint32_t(bits >> 52) & 0x7FF;
    if (field == 0x7FF) return indefinite;
    uint64_t magnitude = 0;
    if (field >= 1022) { // 0.5 or more; smaller magnitudes round to 0
        const int x = int(field) - 1023;
        if (x >= 60) return indefinite; // 2^60 > 10^18
        const uint64_t m = (uint64_t(1) << 52) | (bits & fraction_mask);
        magnitude = x >= 52 ? m << (x - 52) : shift_right_nearest_even(m, unsigned(52 - x));
    }
    if (magnitude >= bcd_limit) return indefinite;
    packed_bcd_t out{};
    for (int i = 0; i < 9; ++i) {
        const unsigned pair = unsigned(magnitude % 100);
        magnitude /= 100;
        out.bytes[i] = uint8_t(((pair / 10) << 4) | (pair % 10));
    }
    out.bytes[9] = (bits & sign_bit) ? 0x80 : 0x00;
    return out;
}

} // namespace i386::x87
