// Group 2 (D0h-D3h, C0h, C1h): ROL, ROR, RCL, RCR, SHL, SHR and SAR of an
// r/m operand by 1, by CL or by an immediate byte. Every form runs through
// the read-modify-write template of alu.h with the count as the source
// operand, and computes its result and flags with the shift kernel of
// flags.h (which also states the one rule for the flags the architecture
// leaves undefined).
//
// The count is masked to five bits for every width. A masked count of 0 is
// no operation: the operand and every flag, OF included, keep their values
// (the template then writes the unchanged value back, so a device still sees
// one read and one write). Reg 6 raises #UD (opcode_map.h).
#pragma once

#include "i386/interp/alu.h"

namespace i386::interp {

template <shift_t Kind>
struct shift_operation_t : alu_operation_t {
    // A masked count of 0 leaves both flag bytes as stored.
    static constexpr bool may_keep_flags = true;

    template <unsigned Bits>
    static alu_result_t apply(uint32_t d, uint32_t count, uint32_t flags_in) {
        constexpr bool rotate =
            Kind == shift_t::rol || Kind == shift_t::ror || Kind == shift_t::rcl || Kind == shift_t::rcr;
        const uint8_t lahf_in = static_cast<uint8_t>(flags_in >> 8);
        if ((count & 31) == 0) return {d, lahf_in, alu_keep_flags};
        // The rotates keep SF, ZF, AF and PF and read CF; the shifts rewrite
        // the whole status byte.
        return flags_shift<Kind, Bits>(d, count, rotate ? lahf_in : flag_fixed);
    }
};

// The count of D0h/D1h: always 1 (the rm_only form passes no source).
template <shift_t Kind>
struct shift_by_one_t : shift_operation_t<Kind> {
    // Only the kernel of SHL, SHR and SAR by one keeps the bits above a word.
    static constexpr bool whole_register = Kind == shift_t::shl || Kind == shift_t::shr || Kind == shift_t::sar;
    template <unsigned Bits>
    static alu_result_t apply(uint32_t d, uint32_t, uint32_t flags_in) {
        if constexpr (whole_register)
            return flags_shift_one<Kind, Bits>(d);
        else
            return shift_operation_t<Kind>::template apply<Bits>(d, 1, flags_in);
    }
};

// The count of D2h/D3h: CL, read before the operation (a shift of CL by CL
// uses the old CL).
template <shift_t Kind>
struct shift_by_cl_t : shift_operation_t<Kind> {};

namespace detail {

template <class S, shift_t Kind, unsigned Reg>
void register_shift_row(table_builder_t& b) {
    using B = byte_form_set<S>;
    constexpr unsigned w = S::op_bits;
    add_modrm<alu_stubs_t<B, shift_by_one_t<Kind>, 8, alu_form_t::rm_only>, row(Reg)>(b, 0xD0);
    add_modrm<alu_stubs_t<S, shift_by_one_t<Kind>, w, alu_form_t::rm_only>, row(Reg)>(b, 0xD1);
    add_modrm<alu_stubs_t<B, shift_by_cl_t<Kind>, 8, alu_form_t::rm_cl>, row(Reg)>(b, 0xD2);
    add_modrm<alu_stubs_t<S, shift_by_cl_t<Kind>, w, alu_form_t::rm_cl>, row(Reg)>(b, 0xD3);
    add_modrm<alu_stubs_t<B, shift_operation_t<Kind>, 8, alu_form_t::rm_imm8>, row(Reg)>(b, 0xC0);
    add_modrm<alu_stubs_t<S, shift_operation_t<Kind>, w, alu_form_t::rm_imm8>, row(Reg)>(b, 0xC1);
}

} // namespace detail

template <class S>
void register_shifts(table_builder_t& b) {
    detail::register_shift_row<S, shift_t::rol, 0>(b);
    detail::register_shift_row<S, shift_t::ror, 1>(b);
    detail::register_shift_row<S, shift_t::rcl, 2>(b);
    detail::register_shift_row<S, shift_t::rcr, 3>(b);
    detail::register_shift_row<S, shift_t::shl, 4>(b);
    detail::register_shift_row<S, shift_t::shr, 5>(b);
    detail::register_shift_row<S, shift_t::sar, 7>(b);
}

} // namespace i386::interp
