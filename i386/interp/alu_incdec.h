// INC and DEC: the one-byte register forms 40h-4Fh and the group forms
// FEh /0, FEh /1, FFh /0 and FFh /1. Both keep CF: the kernels take it from
// the stored flag byte and hand it back unchanged.
#pragma once

#include "i386/interp/alu.h"

namespace i386::interp {

struct alu_inc_t : alu_operation_t {
    static constexpr bool whole_register = true;
    static constexpr in_memory_t in_memory = in_memory_t::inc;
    template <unsigned Bits>
    static alu_result_t apply(uint32_t d, uint32_t, uint32_t flags_in) {
        return flags_inc<Bits>(d, flags_in);
    }
};

struct alu_dec_t : alu_operation_t {
    static constexpr bool whole_register = true;
    static constexpr in_memory_t in_memory = in_memory_t::dec;
    template <unsigned Bits>
    static alu_result_t apply(uint32_t d, uint32_t, uint32_t flags_in) {
        return flags_dec<Bits>(d, flags_in);
    }
};

// 40h+r and 48h+r. The dispatch took the byte after the opcode as well; it
// belongs to the next instruction, so the cursor steps back over it (at a
// page end the segmented dispatch hands over a cursor one past the opcode
// for the one-byte opcodes too, so the step back is right there as well).
template <class S, class Op, unsigned Reg>
I386_HANDLER(alu_incdec_register) {
    cursor -= 1;
    store_flags<Op>(cpu, operate_on_register<Op, S::op_bits>(cpu, Reg, 0));
    I386_TAIL(next_instruction<S>);
}

namespace detail {

template <class S, size_t... R>
void add_incdec_registers(table_builder_t& b, std::index_sequence<R...>) {
    (b.add_all(uint8_t(0x40 + R), &alu_incdec_register<S, alu_inc_t, R>), ...);
    (b.add_all(uint8_t(0x48 + R), &alu_incdec_register<S, alu_dec_t, R>), ...);
}

} // namespace detail

// FEh /2-/7 and FFh /7 raise #UD (opcode_map.h); FFh /2-/6 belong to the
// control-transfer and stack families.
template <class S>
void register_incdec(table_builder_t& b) {
    using B = byte_form_set<S>;
    constexpr unsigned w = S::op_bits;
    detail::add_incdec_registers<S>(b, std::make_index_sequence<8>{});
    add_modrm<alu_stubs_t<B, alu_inc_t, 8, alu_form_t::rm_only>, row(0)>(b, 0xFE);
    add_modrm<alu_stubs_t<B, alu_dec_t, 8, alu_form_t::rm_only>, row(1)>(b, 0xFE);
    add_modrm<alu_stubs_t<S, alu_inc_t, w, alu_form_t::rm_only>, row(0)>(b, 0xFF);
    add_modrm<alu_stubs_t<S, alu_dec_t, w, alu_form_t::rm_only>, row(1)>(b, 0xFF);
}

} // namespace i386::interp
