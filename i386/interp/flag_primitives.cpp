// The flag primitives: each runs its kernel of flags.h and stores the flags.
#include "i386/interp/flag_primitives.h"

#include "i386/interp/flags.h"
#include "i386/interp/frame.h"

namespace i386::interp {

namespace {

inline uint32_t stored(register_file_t* cpu, const alu_result_t& r) {
    set_flag_bytes(cpu, r.of, r.lahf);
    return r.value;
}

} // namespace

#define I386_PRIM_BINARY(name, expr)                                                                         \
    uint32_t name##8(register_file_t * cpu, uint32_t a, uint32_t b) {                                        \
        constexpr unsigned Bits = 8;                                                                         \
        (void)b;                                                                                             \
        return stored(cpu, expr);                                                                            \
    }                                                                                                        \
    uint32_t name##16(register_file_t * cpu, uint32_t a, uint32_t b) {                                       \
        constexpr unsigned Bits = 16;                                                                        \
        (void)b;                                                                                             \
        a &= 0xFFFF; /* the 16-bit kernels keep the bits above the word */                                  \
        return stored(cpu, expr);                                                                            \
    }                                                                                                        \
    uint32_t name##32(register_file_t * cpu, uint32_t a, uint32_t b) {                                       \
        constexpr unsigned Bits = 32;                                                                        \
        (void)b;                                                                                             \
        return stored(cpu, expr);                                                                            \
    }

I386_PRIM_BINARY(prim_add, flags_add<Bits>(a, b))
I386_PRIM_BINARY(prim_adc, flags_adc<Bits>(a, b, flags_word(cpu)))
I386_PRIM_BINARY(prim_sub, flags_sub<Bits>(a, b))
I386_PRIM_BINARY(prim_sbb, flags_sbb<Bits>(a, b, flags_word(cpu)))
I386_PRIM_BINARY(prim_and, flags_logic<Bits>(a& b))
I386_PRIM_BINARY(prim_or, flags_logic<Bits>(a | b))
I386_PRIM_BINARY(prim_xor, flags_logic<Bits>(a ^ b))
I386_PRIM_BINARY(prim_inc, flags_inc<Bits>(a, flags_word(cpu)))
I386_PRIM_BINARY(prim_dec, flags_dec<Bits>(a, flags_word(cpu)))

// The rotates take the stored flags in (they keep SF, ZF, AF and PF, and RCL
// and RCR rotate through CF); the shifts read no flag, so they start from a
// clear flag byte (what a count of 0 leaves).
#define I386_PRIM_SHIFT_ONE(name, kind, bits, flags_in)                                                      \
    uint32_t name##bits(uint32_t count, register_file_t* cpu, uint32_t value) {                              \
        return stored(cpu, flags_shift<shift_t::kind, bits>(value, count, flags_in));                       \
    }
#define I386_PRIM_SHIFT(name, kind, flags_in)                                                                \
    I386_PRIM_SHIFT_ONE(name, kind, 8, flags_in)                                                             \
    I386_PRIM_SHIFT_ONE(name, kind, 16, flags_in)                                                            \
    I386_PRIM_SHIFT_ONE(name, kind, 32, flags_in)

I386_PRIM_SHIFT(prim_rol, rol, flags_status(cpu))
I386_PRIM_SHIFT(prim_ror, ror, flags_status(cpu))
I386_PRIM_SHIFT(prim_rcl, rcl, flags_status(cpu))
I386_PRIM_SHIFT(prim_rcr, rcr, flags_status(cpu))
I386_PRIM_SHIFT(prim_shl, shl, flag_fixed)
I386_PRIM_SHIFT(prim_shr, shr, flag_fixed)
I386_PRIM_SHIFT(prim_sar, sar, flag_fixed)
I386_PRIM_SHIFT_ONE(prim_shld, shld_self, 16, flag_fixed)
I386_PRIM_SHIFT_ONE(prim_shld, shld_self, 32, flag_fixed)
I386_PRIM_SHIFT_ONE(prim_shrd, shrd_self, 16, flag_fixed)
I386_PRIM_SHIFT_ONE(prim_shrd, shrd_self, 32, flag_fixed)

} // namespace i386::interp
