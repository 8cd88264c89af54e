// The decimal adjustments of AL and AX: DAA (27h), DAS (2Fh), AAA (37h),
// AAS (3Fh), AAM (D4h ib) and AAD (D5h ib). One stub per opcode serves all
// 256 words of it; AAM and AAD take their base from the second byte of the
// dispatched word. Only AAM can fault (#DE for a base of 0).
//
// The flags the architecture leaves undefined, one rule per instruction:
//   - DAA, DAS: OF keeps its value;
//   - AAA, AAS: SF, ZF, PF and OF keep their values;
//   - AAM, AAD: CF, AF and OF are 0.
// The defined flags are computed here with plain arithmetic: no host
// instruction is involved, so every host gives the same result.
#pragma once

#include "i386/interp/flags.h"
#include "i386/interp/flat.h"
#include "i386/interp/handler_set.h"
#include "i386/interp/table_builder.h"

namespace i386::interp {

namespace bcd {

// SF, ZF and PF of a byte result, in their places of the status byte.
inline uint8_t sign_zero_parity(uint8_t v) {
    return uint8_t((v & 0x80) | (v == 0 ? flag_zf : 0) | ((__builtin_popcount(v) & 1) ? 0 : flag_pf));
}

inline constexpr uint8_t szp = flag_sf | flag_zf | flag_pf;

} // namespace bcd

enum class decimal_adjust_t : uint8_t { daa, das, aaa, aas };

template <class S, decimal_adjust_t Op>
I386_HANDLER(decimal_adjust_handler) {
    cursor -= 1;
    const uint8_t old_al = uint8_t(get_reg<8>(cpu, 0));
    const uint8_t in = flags_status(cpu);
    const bool low_adjust = (old_al & 0x0F) > 9 || (in & flag_af);
    const bool old_cf = (in & flag_cf) != 0;
    if constexpr (Op == decimal_adjust_t::daa || Op == decimal_adjust_t::das) {
        uint8_t al = old_al;
        bool af = false, cf = false;
        if (low_adjust) {
            af = true;
            // DAS: the borrow out of AL - 6, which only an AL below 6 gives.
            if constexpr (Op == decimal_adjust_t::das) cf = old_cf || old_al < 6;
            al = Op == decimal_adjust_t::daa ? uint8_t(al + 0x06) : uint8_t(al - 0x06);
        }
        if (old_al > 0x99 || old_cf) {
            al = Op == decimal_adjust_t::daa ? uint8_t(al + 0x60) : uint8_t(al - 0x60);
            cf = true;
        }
        set_reg<8>(cpu, 0, al);
        set_flags_status(cpu, uint8_t(bcd::sign_zero_parity(al) | flag_fixed | (af ? flag_af : 0) | (cf ? flag_cf : 0)));
    } else {
        // AX changes as a 16-bit value, so AL's adjustment carries into (or
        // borrows from) AH.
        uint32_t ax = get_reg<16>(cpu, 0);
        if (low_adjust) ax = Op == decimal_adjust_t::aaa ? ax + 0x106 : ax - 0x106;
        set_reg<16>(cpu, 0, ax & 0xFF0F);
        const uint8_t carries = low_adjust ? uint8_t(flag_af | flag_cf) : 0;
        set_flags_status(cpu, uint8_t((in & bcd::szp) | flag_fixed | carries));
    }
    I386_TAIL(next_instruction<S>);
}

// AAM ib: AH = AL / base, AL = AL mod base.
template <class S>
I386_HANDLER(aam_handler) {
    const uint8_t base = uint8_t(op >> 8);
    if (base == 0) [[unlikely]]
        I386_TAIL(raise_divide_error);
    const uint8_t al = uint8_t(get_reg<8>(cpu, 0));
    const uint8_t remainder = uint8_t(al % base);
    set_reg<16>(cpu, 0, uint32_t(al / base) << 8 | remainder);
    set_flag_bytes(cpu, 0, uint8_t(bcd::sign_zero_parity(remainder) | flag_fixed));
    I386_TAIL(next_instruction<S>);
}

// AAD ib: AL = AL + AH x base (mod 256), AH = 0.
template <class S>
I386_HANDLER(aad_handler) {
    const uint8_t base = uint8_t(op >> 8);
    const uint8_t al = uint8_t(get_reg<8>(cpu, 0) + get_reg<8>(cpu, 4) * base);
    set_reg<16>(cpu, 0, al);
    set_flag_bytes(cpu, 0, uint8_t(bcd::sign_zero_parity(al) | flag_fixed));
    I386_TAIL(next_instruction<S>);
}

template <class S>
void register_bcd(table_builder_t& b) {
    b.add_all(0x27, &decimal_adjust_handler<S, decimal_adjust_t::daa>);
    b.add_all(0x2F, &decimal_adjust_handler<S, decimal_adjust_t::das>);
    b.add_all(0x37, &decimal_adjust_handler<S, decimal_adjust_t::aaa>);
    b.add_all(0x3F, &decimal_adjust_handler<S, decimal_adjust_t::aas>);
    b.add_all(0xD4, &aam_handler<S>);
    b.add_all(0xD5, &aad_handler<S>);
}

} // namespace i386::interp
