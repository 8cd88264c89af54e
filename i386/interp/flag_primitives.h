// Flag primitives: one x86 ALU, shift or rotate operation on plain values,
// with its flags stored into the CPU state's flag bytes the way the handlers
// store them (one store of the flags word). They are the flag kernels of
// flags.h behind an ordinary call, for code outside the handler sets that has
// to produce guest flags.
//
// Two-operand: (cpu, a, b) -> a op b. One-operand: (cpu, a, unused) -> op a.
// Shift: (count, cpu, value); the count is masked to five bits. Operands are
// taken at the primitive's width; the result is zero-extended.
#pragma once

#include <cstdint>

#include "i386/cpu_state.h"

namespace i386::interp {

using prim_binary_t = uint32_t (*)(register_file_t* cpu, uint32_t a, uint32_t b);
using prim_shift_t = uint32_t (*)(uint32_t count, register_file_t* cpu, uint32_t value);

#define I386_PRIM_BINARY(name)                                                                               \
    uint32_t name##8(register_file_t * cpu, uint32_t a, uint32_t b);                                         \
    uint32_t name##16(register_file_t * cpu, uint32_t a, uint32_t b);                                        \
    uint32_t name##32(register_file_t * cpu, uint32_t a, uint32_t b);
#define I386_PRIM_SHIFT(name)                                                                                \
    uint32_t name##8(uint32_t count, register_file_t * cpu, uint32_t value);                                 \
    uint32_t name##16(uint32_t count, register_file_t * cpu, uint32_t value);                                \
    uint32_t name##32(uint32_t count, register_file_t * cpu, uint32_t value);

I386_PRIM_BINARY(prim_add)
I386_PRIM_BINARY(prim_adc)
I386_PRIM_BINARY(prim_sub)
I386_PRIM_BINARY(prim_sbb)
I386_PRIM_BINARY(prim_and)
I386_PRIM_BINARY(prim_or)
I386_PRIM_BINARY(prim_xor)
I386_PRIM_BINARY(prim_inc) // b unused
I386_PRIM_BINARY(prim_dec) // b unused
I386_PRIM_SHIFT(prim_rol)
I386_PRIM_SHIFT(prim_ror)
I386_PRIM_SHIFT(prim_rcl)
I386_PRIM_SHIFT(prim_rcr)
I386_PRIM_SHIFT(prim_shl)
I386_PRIM_SHIFT(prim_shr)
I386_PRIM_SHIFT(prim_sar)
uint32_t prim_shld16(uint32_t count, register_file_t* cpu, uint32_t value);
uint32_t prim_shld32(uint32_t count, register_file_t* cpu, uint32_t value);
uint32_t prim_shrd16(uint32_t count, register_file_t* cpu, uint32_t value);
uint32_t prim_shrd32(uint32_t count, register_file_t* cpu, uint32_t value);

#undef I386_PRIM_BINARY
#undef I386_PRIM_SHIFT

} // namespace i386::interp
