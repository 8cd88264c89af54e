// The memory formats of the x87 unit and their conversions to and from the
// host doubles that hold its registers.
//
// The registers are IEEE doubles. Singles, 16/32/64-bit integers, the 80-bit
// extended format and packed BCD exist only at the memory boundary. The
// 80-bit and BCD conversions are done in exact integer arithmetic and round to
// nearest-even whatever the guest's rounding control says (the host's long
// double is never used). The conversions marked "by the host rounding" use
// the host's SSE conversions, which follow MXCSR; inside a run MXCSR carries
// the guest's rounding control, so they round as the guest asked.
#pragma once

#include <bit>
#include <cstdint>

namespace i386::x87 {

inline uint64_t bits_of(double value) {
    return std::bit_cast<uint64_t>(value);
}
inline double double_of(uint64_t bits) {
    return std::bit_cast<double>(bits);
}

// The real indefinite: the NaN every invalid operation produces.
inline constexpr uint64_t default_nan = 0xFFF8000000000000ull;
// Bit 51: set in a quiet NaN.
inline constexpr uint64_t quiet_bit = 0x0008000000000000ull;
inline constexpr uint64_t sign_bit = 0x8000000000000000ull;
inline constexpr uint64_t exponent_mask = 0x7FF0000000000000ull;
inline constexpr uint64_t fraction_mask = 0x000FFFFFFFFFFFFFull;

inline bool is_nan_bits(uint64_t bits) {
    return (bits & exponent_mask) == exponent_mask && (bits & fraction_mask) != 0;
}
inline bool is_signalling_bits(uint64_t bits) {
    return is_nan_bits(bits) && !(bits & quiet_bit);
}

// An 80-bit extended value as it lies in memory: the 64-bit significand with
// the explicit integer bit at bit 63, then the sign (bit 15) and the biased
// exponent (bias 16383).
struct extended_t {
    uint64_t significand;
    uint16_t sign_exponent;
};

// What a store does with a NaN: the store to memory makes it quiet; the
// register images of the state save keep the register's bits exactly, so
// that a restore gives back every 64-bit pattern (MMX values included).
enum class nan_store_t : uint8_t { quiet, keep_bits };

// Double to extended, exact.
extended_t extended_from_double(double value, nan_store_t nan = nan_store_t::quiet);

// Extended to double, rounded to nearest-even: overflow gives an infinity,
// values below the double range denormals or zeros. Pseudo-infinities,
// pseudo-NaNs and unnormals (integer bit clear with a non-zero exponent)
// give the real indefinite; exponent 0 gives a zero of the sign. A NaN is
// made quiet, or keeps its bits with nan_store_t::keep_bits (a NaN whose
// payload lies only in the 11 bits a double cannot hold stays a NaN).
double double_from_extended(extended_t value, nan_store_t nan = nan_store_t::quiet);

// Single to double, exact; a NaN is made quiet.
double double_from_single(uint32_t bits);
// Double to single by the host rounding (IEEE overflow and underflow); a NaN
// stays a NaN, made quiet.
uint32_t single_from_double(double value);

// An unsigned integer to double, rounded to nearest-even.
double double_from_integer_nearest(uint64_t magnitude, bool negative);

// Double to integer by the host rounding. Out of range or NaN: the integer
// indefinite (80000000h, 8000000000000000h). The 16-bit form converts to 32
// bits first and then saturates (above 32767: 7FFFh, below -32768: 8000h).
int16_t int16_from_double(double value);
int32_t int32_from_double(double value);
int64_t int64_from_double(double value);

// Packed BCD: 18 digits in bytes 0-8 (low digit in the low nibble, byte 0
// least significant), sign in bit 7 of byte 9.
struct packed_bcd_t {
    uint8_t bytes[10];
};
// Nearest-even; a negative zero loads as -0.0. Nibbles above 9 are taken at
// their binary value (a digit of weight 10^k contributes nibble x 10^k).
double double_from_bcd(const packed_bcd_t& value);
// Rounded to an integer nearest-even; a NaN, an infinity or a magnitude of
// 10^18 or more stores the BCD indefinite.
packed_bcd_t bcd_from_double(double value);

} // namespace i386::x87
