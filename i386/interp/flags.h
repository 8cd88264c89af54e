// The flag kernels of the integer ALU: one function per (operation, width)
// that returns the result together with the guest flags it leaves, in the
// form the CPU object stores them (register_file_t):
//   lahf  SF ZF 0 AF 0 PF 1 CF, bit for bit the byte the host's LAHF gives
//   of    OF as 0 or 1
// Every family computes its flags here and nowhere else, and stores them only
// when its instruction can no longer fail (alu.h), so an instruction that is
// abandoned leaves the flags of the instruction before it.
//
// The host is an x86 processor: each kernel runs the host's own instruction
// of the same kind and width and takes the flags it leaves with LAHF and SETO
// in the same asm statement, so nothing can disturb them in between. Measured
// against computing the six flags with integer arithmetic, this runs the
// interpreter's ALU mixes 1.5 to 2 times as fast (the computed flags
// form a long dependency chain into the next instruction that reads CF).
// The operand type picks the width: the assembler takes the operation size
// from the register names.
//
// Undefined flags, one rule everywhere: after AND, OR, XOR and TEST, AF is 0
// (the host's value is cleared, so every host gives the same). CF and OF of
// the logical operations are defined as 0, SF, ZF and PF follow the result.
#pragma once

#include <cstdint>

namespace i386::interp {

// Bits of the LAHF image.
inline constexpr uint8_t flag_cf = 0x01;
inline constexpr uint8_t flag_fixed = 0x02; // always 1 in the image
inline constexpr uint8_t flag_pf = 0x04;
inline constexpr uint8_t flag_af = 0x10;
inline constexpr uint8_t flag_zf = 0x40;
inline constexpr uint8_t flag_sf = 0x80;

// What an ALU operation produces: the result (zero-extended, `Bits` wide) and
// the two flag bytes.
struct alu_result_t {
    uint32_t value;
    uint8_t lahf;
    uint8_t of;
};

template <unsigned Bits>
inline constexpr uint32_t width_mask = Bits == 32 ? 0xFFFFFFFFu : (1u << Bits) - 1;

namespace detail {

template <unsigned Bits>
struct operand_type;
template <>
struct operand_type<8> {
    using type = uint8_t;
};
template <>
struct operand_type<16> {
    using type = uint16_t;
};
template <>
struct operand_type<32> {
    using type = uint32_t;
};
template <unsigned Bits>
using operand_t = typename operand_type<Bits>::type;

// EAX after LAHF and SETO AL: the image in bits 8-15, OF in bit 0.
template <unsigned Bits>
inline alu_result_t captured(operand_t<Bits> value, uint32_t eax) {
    return {value, static_cast<uint8_t>(eax >> 8), static_cast<uint8_t>(eax & 1)};
}

} // namespace detail

// d + s.
template <unsigned Bits>
inline alu_result_t flags_add(uint32_t d, uint32_t s) {
    detail::operand_t<Bits> a = static_cast<detail::operand_t<Bits>>(d);
    const detail::operand_t<Bits> b = static_cast<detail::operand_t<Bits>>(s);
    uint32_t eax;
    asm("add %[b], %[a]\n\tlahf\n\tseto %%al" : [a] "+r"(a), "=&a"(eax) : [b] "r"(b) : "cc");
    return detail::captured<Bits>(a, eax);
}

// d + s + CF, with CF bit 0 of `lahf_in`.
template <unsigned Bits>
inline alu_result_t flags_adc(uint32_t d, uint32_t s, uint8_t lahf_in) {
    detail::operand_t<Bits> a = static_cast<detail::operand_t<Bits>>(d);
    const detail::operand_t<Bits> b = static_cast<detail::operand_t<Bits>>(s);
    const uint32_t carry = lahf_in;
    uint32_t eax;
    asm("btl $0, %[c]\n\tadc %[b], %[a]\n\tlahf\n\tseto %%al"
        : [a] "+r"(a), "=&a"(eax)
        : [b] "r"(b), [c] "r"(carry)
        : "cc");
    return detail::captured<Bits>(a, eax);
}

// d - s (also CMP).
template <unsigned Bits>
inline alu_result_t flags_sub(uint32_t d, uint32_t s) {
    detail::operand_t<Bits> a = static_cast<detail::operand_t<Bits>>(d);
    const detail::operand_t<Bits> b = static_cast<detail::operand_t<Bits>>(s);
    uint32_t eax;
    asm("sub %[b], %[a]\n\tlahf\n\tseto %%al" : [a] "+r"(a), "=&a"(eax) : [b] "r"(b) : "cc");
    return detail::captured<Bits>(a, eax);
}

// d - s - CF, with CF bit 0 of `lahf_in`.
template <unsigned Bits>
inline alu_result_t flags_sbb(uint32_t d, uint32_t s, uint8_t lahf_in) {
    detail::operand_t<Bits> a = static_cast<detail::operand_t<Bits>>(d);
    const detail::operand_t<Bits> b = static_cast<detail::operand_t<Bits>>(s);
    const uint32_t carry = lahf_in;
    uint32_t eax;
    asm("btl $0, %[c]\n\tsbb %[b], %[a]\n\tlahf\n\tseto %%al"
        : [a] "+r"(a), "=&a"(eax)
        : [b] "r"(b), [c] "r"(carry)
        : "cc");
    return detail::captured<Bits>(a, eax);
}

// The flags of a logical result (AND, OR, XOR, TEST): the host's TEST of the
// result sets SF, ZF and PF and clears CF and OF; AF is cleared by the rule.
template <unsigned Bits>
inline alu_result_t flags_logic(uint32_t r) {
    const detail::operand_t<Bits> a = static_cast<detail::operand_t<Bits>>(r);
    uint32_t eax;
    asm("test %[a], %[a]\n\tlahf" : "=&a"(eax) : [a] "r"(a) : "cc");
    return {a, static_cast<uint8_t>((eax >> 8) & ~flag_af), 0};
}

// INC and DEC: CF keeps its value from `lahf_in` (the host's INC and DEC
// leave the carry set from it alone).
template <unsigned Bits>
inline alu_result_t flags_inc(uint32_t d, uint8_t lahf_in) {
    detail::operand_t<Bits> a = static_cast<detail::operand_t<Bits>>(d);
    const uint32_t carry = lahf_in;
    uint32_t eax;
    asm("btl $0, %[c]\n\tinc %[a]\n\tlahf\n\tseto %%al" : [a] "+r"(a), "=&a"(eax) : [c] "r"(carry) : "cc");
    return detail::captured<Bits>(a, eax);
}
template <unsigned Bits>
inline alu_result_t flags_dec(uint32_t d, uint8_t lahf_in) {
    detail::operand_t<Bits> a = static_cast<detail::operand_t<Bits>>(d);
    const uint32_t carry = lahf_in;
    uint32_t eax;
    asm("btl $0, %[c]\n\tdec %[a]\n\tlahf\n\tseto %%al" : [a] "+r"(a), "=&a"(eax) : [c] "r"(carry) : "cc");
    return detail::captured<Bits>(a, eax);
}

// NEG: 0 - d; CF is set unless d is 0.
template <unsigned Bits>
inline alu_result_t flags_neg(uint32_t d) {
    detail::operand_t<Bits> a = static_cast<detail::operand_t<Bits>>(d);
    uint32_t eax;
    asm("neg %[a]\n\tlahf\n\tseto %%al" : [a] "+r"(a), "=&a"(eax) : : "cc");
    return detail::captured<Bits>(a, eax);
}

// Shifts and rotates by `count` (the host masks it to five bits, as the
// guest's processor does; RCL and RCR of a byte or word then rotate modulo 9
// or 17). The stored flag byte is loaded into the host's flags first (SAHF,
// after an ADD that clears OF), so the rotates pass SF, ZF, AF and PF through
// and RCL and RCR rotate through its CF, and a masked count of 0 leaves the
// flags as they came, with OF 0. SHLD and SHRD fill from the value itself.
#define I386_FLAGS_SHIFT(name, insn)                                                                         \
    template <unsigned Bits>                                                                                 \
    inline alu_result_t name(uint32_t v, uint32_t count, uint8_t lahf_in) {                                  \
        detail::operand_t<Bits> a = static_cast<detail::operand_t<Bits>>(v);                                 \
        uint32_t eax = uint32_t(lahf_in) << 8;                                                               \
        asm("addb $0, %%al\n\tsahf\n\t" insn "\n\tlahf\n\tseto %%al"                                        \
            : [a] "+r"(a), "+a"(eax)                                                                         \
            : [n] "c"(uint8_t(count))                                                                        \
            : "cc");                                                                                         \
        return detail::captured<Bits>(a, eax);                                                               \
    }
I386_FLAGS_SHIFT(flags_rol, "rol %%cl, %[a]")
I386_FLAGS_SHIFT(flags_ror, "ror %%cl, %[a]")
I386_FLAGS_SHIFT(flags_rcl, "rcl %%cl, %[a]")
I386_FLAGS_SHIFT(flags_rcr, "rcr %%cl, %[a]")
I386_FLAGS_SHIFT(flags_shl, "shl %%cl, %[a]")
I386_FLAGS_SHIFT(flags_shr, "shr %%cl, %[a]")
I386_FLAGS_SHIFT(flags_sar, "sar %%cl, %[a]")
I386_FLAGS_SHIFT(flags_shld_self, "shld %%cl, %[a], %[a]")
I386_FLAGS_SHIFT(flags_shrd_self, "shrd %%cl, %[a], %[a]")
#undef I386_FLAGS_SHIFT

} // namespace i386::interp
