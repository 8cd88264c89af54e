// The guest C runtime's number rules that do not touch guest memory: ceil,
// floor and _ftol as the runtime computes them.
#pragma once

#include <cstdint>

namespace windows {

// ceil and floor: a value whose magnitude is 2^63 or more (an infinity, a
// NaN) is its own result; an integral value keeps its sign (-0.0 stays);
// otherwise the neighbouring integer, a zero result being +0.0.
double crt_ceil(double x);
double crt_floor(double x);

// _ftol: truncated toward zero to 64 bits; a NaN or a value outside the
// 64-bit range gives 8000000000000000h.
uint64_t crt_ftol(double x);

} // namespace windows
