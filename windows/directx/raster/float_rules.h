#pragma once
// Single-precision rules of the rasteriser, written once so that the scalar
// forms give the SSE2 results on any host: MAXPS and MINPS return their
// second operand (the bound) when either operand is not a number, and
// CVTTPS2DQ turns a value outside the signed 32-bit range, or not a number,
// into -2^31. The scalar forms never convert an out-of-range float directly,
// which the language leaves undefined.
#include <cstdint>
#include <limits>

namespace windows::raster {

inline constexpr std::int32_t integer_indefinite = std::numeric_limits<std::int32_t>::min();

// max(value, bound) in MAXPS order: a value that is not a number gives the bound.
[[gnu::always_inline]] inline float max_or_bound(float value, float bound) {
    return value > bound ? value : bound;
}

// min(value, bound) in MINPS order: a value that is not a number gives the bound.
[[gnu::always_inline]] inline float min_or_bound(float value, float bound) {
    return value < bound ? value : bound;
}

// Truncation toward zero as CVTTPS2DQ does it.
[[gnu::always_inline]] inline std::int32_t truncate_to_int32(float value) {
    if (value >= -2147483648.0f && value < 2147483648.0f) {
        return static_cast<std::int32_t>(value);
    }
    return integer_indefinite;
}

// The integer at or below the value (out of range gives -2^31, as the
// truncation does): CVTTPS2DQ, less one where the truncation rose above a
// negative value.
[[gnu::always_inline]] inline std::int32_t floor_to_int32(float value) {
    const std::int32_t t = truncate_to_int32(value);
    return t != integer_indefinite && static_cast<float>(t) > value ? t - 1 : t;
}

} // namespace windows::raster
