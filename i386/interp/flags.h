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

// The unsigned integer type of an operand of `Bytes` bytes.
template <unsigned Bytes>
struct uint_of;
template <>
struct uint_of<1> {
    using type = uint8_t;
};
template <>
struct uint_of<2> {
    using type = uint16_t;
};
template <>
struct uint_of<4> {
    using type = uint32_t;
};

namespace detail {

template <unsigned Bits>
using operand_t = typename uint_of<Bits / 8>::type;

// EAX after LAHF and SETO AL: the image in bits 8-15, OF in bit 0.
template <unsigned Bits>
inline alu_result_t captured(operand_t<Bits> value, uint32_t eax) {
    // SETO writes the whole of AL: bits 1-7 are 0, so the flags word is AX
    // as it stands and its store needs no mask.
    __builtin_assume((eax & 0xFE) == 0);
    return {value, static_cast<uint8_t>(eax >> 8), static_cast<uint8_t>(eax & 1)};
}

// The same for a 16-bit kernel, whose destination sits in a 32-bit host
// register: the bits above the word are the destination's own.
inline alu_result_t captured_word(uint32_t value, uint32_t eax) {
    return captured<32>(value, eax);
}

} // namespace detail

// Widths. The 8- and 32-bit kernels take their destination at the operand's
// type, so the result is zero-extended. A 16-bit kernel runs the host's 16-bit
// instruction on the low word of the destination as given: the bits above it
// pass through unchanged. A caller with a zero-extended destination gets a
// zero-extended result; the register forms hand over the whole 32-bit
// register and get the register's new value, merged, with no copy of the
// word to operate on and no merge after it (two instructions on every 16-bit
// register operation). The source is read at the operand's width, whatever
// lies above it.
//
// The kernels that take CF in (ADC, SBB, INC, DEC) take the stored flags word
// (OF in bits 0-7, the LAHF image in bits 8-15, see frame.h) and test bit 8
// with BT: the word is used as loaded, with no shift to the image byte first.

// d + s.
template <unsigned Bits>
inline alu_result_t flags_add(uint32_t d, uint32_t s) {
    uint32_t eax;
    if constexpr (Bits == 16) {
        asm("add %w[b], %w[a]\n\tlahf\n\tseto %%al" : [a] "+r"(d), "=&a"(eax) : [b] "r"(s) : "cc");
        return detail::captured_word(d, eax);
    } else {
        detail::operand_t<Bits> a = static_cast<detail::operand_t<Bits>>(d);
        const detail::operand_t<Bits> b = static_cast<detail::operand_t<Bits>>(s);
        asm("add %[b], %[a]\n\tlahf\n\tseto %%al" : [a] "+r"(a), "=&a"(eax) : [b] "r"(b) : "cc");
        return detail::captured<Bits>(a, eax);
    }
}

// d + s + CF, with CF bit 8 of the flags word `flags_in`.
template <unsigned Bits>
inline alu_result_t flags_adc(uint32_t d, uint32_t s, uint32_t flags_in) {
    uint32_t eax;
    if constexpr (Bits == 16) {
        asm("btl $8, %[c]\n\tadc %w[b], %w[a]\n\tlahf\n\tseto %%al"
            : [a] "+r"(d), "=&a"(eax)
            : [b] "r"(s), [c] "r"(flags_in)
            : "cc");
        return detail::captured_word(d, eax);
    } else {
        detail::operand_t<Bits> a = static_cast<detail::operand_t<Bits>>(d);
        const detail::operand_t<Bits> b = static_cast<detail::operand_t<Bits>>(s);
        asm("btl $8, %[c]\n\tadc %[b], %[a]\n\tlahf\n\tseto %%al"
            : [a] "+r"(a), "=&a"(eax)
            : [b] "r"(b), [c] "r"(flags_in)
            : "cc");
        return detail::captured<Bits>(a, eax);
    }
}

// d - s (also CMP).
template <unsigned Bits>
inline alu_result_t flags_sub(uint32_t d, uint32_t s) {
    uint32_t eax;
    if constexpr (Bits == 16) {
        asm("sub %w[b], %w[a]\n\tlahf\n\tseto %%al" : [a] "+r"(d), "=&a"(eax) : [b] "r"(s) : "cc");
        return detail::captured_word(d, eax);
    } else {
        detail::operand_t<Bits> a = static_cast<detail::operand_t<Bits>>(d);
        const detail::operand_t<Bits> b = static_cast<detail::operand_t<Bits>>(s);
        asm("sub %[b], %[a]\n\tlahf\n\tseto %%al" : [a] "+r"(a), "=&a"(eax) : [b] "r"(b) : "cc");
        return detail::captured<Bits>(a, eax);
    }
}

// d - s - CF, with CF bit 8 of the flags word `flags_in`.
template <unsigned Bits>
inline alu_result_t flags_sbb(uint32_t d, uint32_t s, uint32_t flags_in) {
    uint32_t eax;
    if constexpr (Bits == 16) {
        asm("btl $8, %[c]\n\tsbb %w[b], %w[a]\n\tlahf\n\tseto %%al"
            : [a] "+r"(d), "=&a"(eax)
            : [b] "r"(s), [c] "r"(flags_in)
            : "cc");
        return detail::captured_word(d, eax);
    } else {
        detail::operand_t<Bits> a = static_cast<detail::operand_t<Bits>>(d);
        const detail::operand_t<Bits> b = static_cast<detail::operand_t<Bits>>(s);
        asm("btl $8, %[c]\n\tsbb %[b], %[a]\n\tlahf\n\tseto %%al"
            : [a] "+r"(a), "=&a"(eax)
            : [b] "r"(b), [c] "r"(flags_in)
            : "cc");
        return detail::captured<Bits>(a, eax);
    }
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

// AND, OR and XOR run as the host's instruction, whose flags are those of
// flags_logic (SF, ZF, PF from the result, CF and OF clear; AF cleared by the
// rule): no TEST of a result computed apart. OF is 0 after every logical
// operation, so no SETO is needed.
enum class logic_t : uint8_t { and_, or_, xor_, test };

template <logic_t Kind, unsigned Bits>
inline alu_result_t flags_logic_op(uint32_t d, uint32_t s) {
    uint32_t eax;
    if constexpr (Bits == 16) {
        if constexpr (Kind == logic_t::and_)
            asm("and %w[b], %w[a]\n\tlahf" : [a] "+r"(d), "=&a"(eax) : [b] "r"(s) : "cc");
        else if constexpr (Kind == logic_t::or_)
            asm("or %w[b], %w[a]\n\tlahf" : [a] "+r"(d), "=&a"(eax) : [b] "r"(s) : "cc");
        else if constexpr (Kind == logic_t::xor_)
            asm("xor %w[b], %w[a]\n\tlahf" : [a] "+r"(d), "=&a"(eax) : [b] "r"(s) : "cc");
        else
            asm("test %w[b], %w[a]\n\tlahf" : "=&a"(eax) : [a] "r"(d), [b] "r"(s) : "cc");
        return {d, static_cast<uint8_t>((eax >> 8) & ~flag_af), 0};
    } else {
        detail::operand_t<Bits> a = static_cast<detail::operand_t<Bits>>(d);
        const detail::operand_t<Bits> b = static_cast<detail::operand_t<Bits>>(s);
        if constexpr (Kind == logic_t::and_)
            asm("and %[b], %[a]\n\tlahf" : [a] "+r"(a), "=&a"(eax) : [b] "r"(b) : "cc");
        else if constexpr (Kind == logic_t::or_)
            asm("or %[b], %[a]\n\tlahf" : [a] "+r"(a), "=&a"(eax) : [b] "r"(b) : "cc");
        else if constexpr (Kind == logic_t::xor_)
            asm("xor %[b], %[a]\n\tlahf" : [a] "+r"(a), "=&a"(eax) : [b] "r"(b) : "cc");
        else
            asm("test %[b], %[a]\n\tlahf" : "=&a"(eax) : [a] "r"(a), [b] "r"(b) : "cc");
        return {a, static_cast<uint8_t>((eax >> 8) & ~flag_af), 0};
    }
}

// INC and DEC: CF keeps its value from bit 8 of the flags word `flags_in`
// (the host's INC and DEC leave the carry set from it alone).
template <unsigned Bits>
inline alu_result_t flags_inc(uint32_t d, uint32_t flags_in) {
    uint32_t eax;
    if constexpr (Bits == 16) {
        asm("btl $8, %[c]\n\tinc %w[a]\n\tlahf\n\tseto %%al"
            : [a] "+r"(d), "=&a"(eax)
            : [c] "r"(flags_in)
            : "cc");
        return detail::captured_word(d, eax);
    } else {
        detail::operand_t<Bits> a = static_cast<detail::operand_t<Bits>>(d);
        asm("btl $8, %[c]\n\tinc %[a]\n\tlahf\n\tseto %%al"
            : [a] "+r"(a), "=&a"(eax)
            : [c] "r"(flags_in)
            : "cc");
        return detail::captured<Bits>(a, eax);
    }
}
template <unsigned Bits>
inline alu_result_t flags_dec(uint32_t d, uint32_t flags_in) {
    uint32_t eax;
    if constexpr (Bits == 16) {
        asm("btl $8, %[c]\n\tdec %w[a]\n\tlahf\n\tseto %%al"
            : [a] "+r"(d), "=&a"(eax)
            : [c] "r"(flags_in)
            : "cc");
        return detail::captured_word(d, eax);
    } else {
        detail::operand_t<Bits> a = static_cast<detail::operand_t<Bits>>(d);
        asm("btl $8, %[c]\n\tdec %[a]\n\tlahf\n\tseto %%al"
            : [a] "+r"(a), "=&a"(eax)
            : [c] "r"(flags_in)
            : "cc");
        return detail::captured<Bits>(a, eax);
    }
}

// NEG: 0 - d; CF is set unless d is 0.
template <unsigned Bits>
inline alu_result_t flags_neg(uint32_t d) {
    uint32_t eax;
    if constexpr (Bits == 16) {
        asm("neg %w[a]\n\tlahf\n\tseto %%al" : [a] "+r"(d), "=&a"(eax) : : "cc");
        return detail::captured_word(d, eax);
    } else {
        detail::operand_t<Bits> a = static_cast<detail::operand_t<Bits>>(d);
        asm("neg %[a]\n\tlahf\n\tseto %%al" : [a] "+r"(a), "=&a"(eax) : : "cc");
        return detail::captured<Bits>(a, eax);
    }
}

// The same operations on a destination in memory (a register slot of the
// CPU object, an operand in a host page): the host's read-modify-write form,
// one instruction where a load, the operation and a store were three. The
// result is left in memory; `value` of the result is 0. `flags_in` is the
// stored flags word (ADC, SBB, INC and DEC take CF from its bit 8). The
// operand may be unaligned; it is reached through a type that may alias
// anything.
enum class in_memory_t : uint8_t { add, adc, sub, sbb, cmp, and_, or_, xor_, test, inc, dec };

namespace detail {

template <unsigned Bits>
struct memory_operand;
template <>
struct memory_operand<8> {
    using type = uint8_t;
};
template <>
struct memory_operand<16> {
    typedef uint16_t __attribute__((may_alias, aligned(1))) type;
};
template <>
struct memory_operand<32> {
    typedef uint32_t __attribute__((may_alias, aligned(1))) type;
};

} // namespace detail

// The size of each form comes from the name of its source register; INC and
// DEC, which have none, name it by the suffix.
template <in_memory_t Kind, unsigned Bits>
inline alu_result_t flags_in_memory(void* destination, uint32_t s, uint32_t flags_in) {
    using T = typename detail::memory_operand<Bits>::type;
    T& m = *static_cast<T*>(destination);
    const detail::operand_t<Bits> b = static_cast<detail::operand_t<Bits>>(s);
    (void)b;
    uint32_t eax;
    if constexpr (Kind == in_memory_t::add) {
        asm("add %[b], %[a]\n\tlahf\n\tseto %%al" : [a] "+m"(m), "=&a"(eax) : [b] "r"(b) : "cc");
    } else if constexpr (Kind == in_memory_t::adc) {
        asm("btl $8, %[c]\n\tadc %[b], %[a]\n\tlahf\n\tseto %%al"
            : [a] "+m"(m), "=&a"(eax)
            : [b] "r"(b), [c] "r"(flags_in)
            : "cc");
    } else if constexpr (Kind == in_memory_t::sub) {
        asm("sub %[b], %[a]\n\tlahf\n\tseto %%al" : [a] "+m"(m), "=&a"(eax) : [b] "r"(b) : "cc");
    } else if constexpr (Kind == in_memory_t::sbb) {
        asm("btl $8, %[c]\n\tsbb %[b], %[a]\n\tlahf\n\tseto %%al"
            : [a] "+m"(m), "=&a"(eax)
            : [b] "r"(b), [c] "r"(flags_in)
            : "cc");
    } else if constexpr (Kind == in_memory_t::cmp) {
        asm("cmp %[b], %[a]\n\tlahf\n\tseto %%al" : "=&a"(eax) : [a] "m"(m), [b] "r"(b) : "cc");
    } else if constexpr (Kind == in_memory_t::and_) {
        asm("and %[b], %[a]\n\tlahf" : [a] "+m"(m), "=&a"(eax) : [b] "r"(b) : "cc");
    } else if constexpr (Kind == in_memory_t::or_) {
        asm("or %[b], %[a]\n\tlahf" : [a] "+m"(m), "=&a"(eax) : [b] "r"(b) : "cc");
    } else if constexpr (Kind == in_memory_t::xor_) {
        asm("xor %[b], %[a]\n\tlahf" : [a] "+m"(m), "=&a"(eax) : [b] "r"(b) : "cc");
    } else if constexpr (Kind == in_memory_t::test) {
        asm("test %[b], %[a]\n\tlahf" : "=&a"(eax) : [a] "m"(m), [b] "r"(b) : "cc");
    } else if constexpr (Kind == in_memory_t::inc && Bits == 8) {
        asm("btl $8, %[c]\n\tincb %[a]\n\tlahf\n\tseto %%al"
            : [a] "+m"(m), "=&a"(eax)
            : [c] "r"(flags_in)
            : "cc");
    } else if constexpr (Kind == in_memory_t::inc && Bits == 16) {
        asm("btl $8, %[c]\n\tincw %[a]\n\tlahf\n\tseto %%al"
            : [a] "+m"(m), "=&a"(eax)
            : [c] "r"(flags_in)
            : "cc");
    } else if constexpr (Kind == in_memory_t::inc) {
        asm("btl $8, %[c]\n\tincl %[a]\n\tlahf\n\tseto %%al"
            : [a] "+m"(m), "=&a"(eax)
            : [c] "r"(flags_in)
            : "cc");
    } else if constexpr (Kind == in_memory_t::dec && Bits == 8) {
        asm("btl $8, %[c]\n\tdecb %[a]\n\tlahf\n\tseto %%al"
            : [a] "+m"(m), "=&a"(eax)
            : [c] "r"(flags_in)
            : "cc");
    } else if constexpr (Kind == in_memory_t::dec && Bits == 16) {
        asm("btl $8, %[c]\n\tdecw %[a]\n\tlahf\n\tseto %%al"
            : [a] "+m"(m), "=&a"(eax)
            : [c] "r"(flags_in)
            : "cc");
    } else {
        asm("btl $8, %[c]\n\tdecl %[a]\n\tlahf\n\tseto %%al"
            : [a] "+m"(m), "=&a"(eax)
            : [c] "r"(flags_in)
            : "cc");
    }
    if constexpr (Kind == in_memory_t::and_ || Kind == in_memory_t::or_ || Kind == in_memory_t::xor_ ||
                  Kind == in_memory_t::test)
        return {0, static_cast<uint8_t>((eax >> 8) & ~flag_af), 0};
    else
        return detail::captured<32>(0, eax);
}

// Shifts and rotates by `count` (masked to five bits, as the guest's
// processor does; RCL and RCR of a byte or word then rotate modulo 9 or 17).
// The host runs the instruction on the stored flag byte (SAHF after an ADD
// that clears OF), so the rotates pass SF, ZF, AF and PF through and RCL and
// RCR rotate through its CF, and a masked count of 0 leaves the flags as they
// came, with OF 0. SHLD and SHRD fill from the value itself.
//
// Undefined flags, one rule whatever the host processor gives (hosts differ):
//   - OF after a count other than 1 is computed as for a count of 1 from the
//     result: left shifts and rotates MSB XOR CF, right ones MSB XOR the bit
//     below it, SAR 0;
//   - AF after a shift (not a rotate) by a nonzero count is 0;
//   - SHL and SHR of a byte or word by more than its width leave CF 0 (the
//     last bit shifted out of the value extended with zeros); by exactly its
//     width CF is the last bit of the value shifted out; SAR leaves the sign.
// The 16-bit SHLD and SHRD by more than 16 keep the host's result.
enum class shift_t : uint8_t { rol, ror, rcl, rcr, shl, shr, sar, shld_self, shrd_self };

namespace detail {

template <shift_t Kind, unsigned Bits>
inline alu_result_t host_shift(uint32_t v, uint32_t count, uint8_t lahf_in) {
    operand_t<Bits> a = static_cast<operand_t<Bits>>(v);
    uint32_t eax = uint32_t(lahf_in) << 8;
    const uint8_t n = uint8_t(count);
    if constexpr (Kind == shift_t::rol)
        asm("addb $0, %%al\n\tsahf\n\trol %%cl, %[a]\n\tlahf\n\tseto %%al"
            : [a] "+r"(a), "+a"(eax)
            : [n] "c"(n)
            : "cc");
    else if constexpr (Kind == shift_t::ror)
        asm("addb $0, %%al\n\tsahf\n\tror %%cl, %[a]\n\tlahf\n\tseto %%al"
            : [a] "+r"(a), "+a"(eax)
            : [n] "c"(n)
            : "cc");
    else if constexpr (Kind == shift_t::rcl)
        asm("addb $0, %%al\n\tsahf\n\trcl %%cl, %[a]\n\tlahf\n\tseto %%al"
            : [a] "+r"(a), "+a"(eax)
            : [n] "c"(n)
            : "cc");
    else if constexpr (Kind == shift_t::rcr)
        asm("addb $0, %%al\n\tsahf\n\trcr %%cl, %[a]\n\tlahf\n\tseto %%al"
            : [a] "+r"(a), "+a"(eax)
            : [n] "c"(n)
            : "cc");
    else if constexpr (Kind == shift_t::shl)
        asm("addb $0, %%al\n\tsahf\n\tshl %%cl, %[a]\n\tlahf\n\tseto %%al"
            : [a] "+r"(a), "+a"(eax)
            : [n] "c"(n)
            : "cc");
    else if constexpr (Kind == shift_t::shr)
        asm("addb $0, %%al\n\tsahf\n\tshr %%cl, %[a]\n\tlahf\n\tseto %%al"
            : [a] "+r"(a), "+a"(eax)
            : [n] "c"(n)
            : "cc");
    else if constexpr (Kind == shift_t::sar)
        asm("addb $0, %%al\n\tsahf\n\tsar %%cl, %[a]\n\tlahf\n\tseto %%al"
            : [a] "+r"(a), "+a"(eax)
            : [n] "c"(n)
            : "cc");
    else if constexpr (Kind == shift_t::shld_self)
        asm("addb $0, %%al\n\tsahf\n\tshld %%cl, %[a], %[a]\n\tlahf\n\tseto %%al"
            : [a] "+r"(a), "+a"(eax)
            : [n] "c"(n)
            : "cc");
    else
        asm("addb $0, %%al\n\tsahf\n\tshrd %%cl, %[a], %[a]\n\tlahf\n\tseto %%al"
            : [a] "+r"(a), "+a"(eax)
            : [n] "c"(n)
            : "cc");
    return captured<Bits>(a, eax);
}

} // namespace detail

template <shift_t Kind, unsigned Bits>
inline alu_result_t flags_shift(uint32_t v, uint32_t count, uint8_t lahf_in) {
    alu_result_t r = detail::host_shift<Kind, Bits>(v, count, lahf_in);
    const unsigned n = count & 31;
    if (n == 0) return r;
    constexpr bool is_shift = Kind == shift_t::shl || Kind == shift_t::shr || Kind == shift_t::sar ||
                              Kind == shift_t::shld_self || Kind == shift_t::shrd_self;
    if constexpr (is_shift) r.lahf &= uint8_t(~flag_af);
    if constexpr (Bits < 32 && (Kind == shift_t::shl || Kind == shift_t::shr || Kind == shift_t::sar)) {
        if (n >= Bits) {
            uint32_t cf;
            if constexpr (Kind == shift_t::shl)
                cf = n == Bits ? (v & 1) : 0;
            else if constexpr (Kind == shift_t::shr)
                cf = n == Bits ? (v >> (Bits - 1)) & 1 : 0;
            else
                cf = (v >> (Bits - 1)) & 1;
            r.lahf = uint8_t((r.lahf & ~flag_cf) | cf);
        }
    }
    if (n != 1) {
        const uint32_t msb = (r.value >> (Bits - 1)) & 1;
        if constexpr (Kind == shift_t::sar)
            r.of = 0;
        else if constexpr (Kind == shift_t::rol || Kind == shift_t::rcl || Kind == shift_t::shl ||
                           Kind == shift_t::shld_self)
            r.of = uint8_t(msb ^ (r.lahf & flag_cf));
        else
            r.of = uint8_t(msb ^ ((r.value >> (Bits - 2)) & 1));
    }
    return r;
}

// SHL, SHR and SAR by a count of 1 (D0h/D1h): every flag follows from the
// operand (OF is defined for this count; AF is cleared by the rule), so no
// flag image goes in and the host's flags need no SAHF before.
template <shift_t Kind, unsigned Bits>
inline alu_result_t flags_shift_one(uint32_t v) {
    static_assert(Kind == shift_t::shl || Kind == shift_t::shr || Kind == shift_t::sar);
    uint32_t eax;
    alu_result_t r;
    if constexpr (Bits == 16) {
        if constexpr (Kind == shift_t::shl)
            asm("shl $1, %w[a]\n\tlahf\n\tseto %%al" : [a] "+r"(v), "=&a"(eax) : : "cc");
        else if constexpr (Kind == shift_t::shr)
            asm("shr $1, %w[a]\n\tlahf\n\tseto %%al" : [a] "+r"(v), "=&a"(eax) : : "cc");
        else
            asm("sar $1, %w[a]\n\tlahf\n\tseto %%al" : [a] "+r"(v), "=&a"(eax) : : "cc");
        r = detail::captured_word(v, eax);
    } else {
        detail::operand_t<Bits> a = static_cast<detail::operand_t<Bits>>(v);
        if constexpr (Kind == shift_t::shl)
            asm("shl $1, %[a]\n\tlahf\n\tseto %%al" : [a] "+r"(a), "=&a"(eax) : : "cc");
        else if constexpr (Kind == shift_t::shr)
            asm("shr $1, %[a]\n\tlahf\n\tseto %%al" : [a] "+r"(a), "=&a"(eax) : : "cc");
        else
            asm("sar $1, %[a]\n\tlahf\n\tseto %%al" : [a] "+r"(a), "=&a"(eax) : : "cc");
        r = detail::captured<Bits>(a, eax);
    }
    r.lahf &= uint8_t(~flag_af);
    return r;
}

// SHLD and SHRD of a 16- or 32-bit destination by a count of 1 to Bits - 1
// (the instructions mask it and skip a count of 0): `d` shifted, with the
// top (SHLD) or low (SHRD) bits of `s` shifted in. The host computes the
// result and the defined flags; the undefined ones follow the rule of the
// shifts above: AF 0, and OF after a count other than 1 as for a count of 1
// from the result (SHLD MSB XOR CF, SHRD MSB XOR the bit below it).
template <bool Left, unsigned Bits>
inline alu_result_t flags_double_shift(uint32_t d, uint32_t s, uint32_t count) {
    static_assert(Bits == 16 || Bits == 32);
    detail::operand_t<Bits> a = static_cast<detail::operand_t<Bits>>(d);
    const detail::operand_t<Bits> b = static_cast<detail::operand_t<Bits>>(s);
    const uint8_t n = uint8_t(count);
    uint32_t eax;
    if constexpr (Left)
        asm("shld %%cl, %[b], %[a]\n\tlahf\n\tseto %%al"
            : [a] "+r"(a), "=&a"(eax)
            : [b] "r"(b), "c"(n)
            : "cc");
    else
        asm("shrd %%cl, %[b], %[a]\n\tlahf\n\tseto %%al"
            : [a] "+r"(a), "=&a"(eax)
            : [b] "r"(b), "c"(n)
            : "cc");
    alu_result_t r = detail::captured<Bits>(a, eax);
    r.lahf &= uint8_t(~flag_af);
    if (count != 1) {
        const uint32_t msb = (r.value >> (Bits - 1)) & 1;
        r.of = Left ? uint8_t(msb ^ (r.lahf & flag_cf)) : uint8_t(msb ^ ((r.value >> (Bits - 2)) & 1));
    }
    return r;
}

} // namespace i386::interp
