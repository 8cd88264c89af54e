// SETcc (0F 90h-9Fh) and CMOVcc (0F 40h-4Fh): a condition of the flags
// stored as a byte, and a move that happens only when the condition holds.
// The handler fetches the ModRM byte after the opcode pair and decodes it
// through the set's decoder table. Neither changes a flag.
//
// SETcc ignores the reg field and writes 0 or 1 to the byte register or the
// byte in memory named by rm. CMOVcc reads its source first, whatever the
// condition, so an inaccessible memory source faults even when nothing would
// be moved; a 16-bit move keeps the upper half of the destination.
#pragma once

#include "i386/interp/control_near.h"
#include "i386/interp/flat.h"
#include "i386/interp/handler_set.h"
#include "i386/interp/modrm_routes.h"
#include "i386/interp/rm_operand.h"
#include "i386/interp/table_builder.h"

namespace i386::interp {

template <class S, unsigned Cc>
I386_HANDLER(setcc_handler) {
    I386_DECODE_MODRM(S, modrm);
    (void)modrm;
    const uint32_t value = condition_holds<Cc>(cpu) ? 1 : 0;
    if (loc & loc_register_form) {
        set_reg<8>(cpu, loc_rm(loc), value);
    } else if (!operand_store<S, 1>(cpu, word, loc, value)) [[unlikely]] {
        I386_TAIL(exit_with_exception);
    }
    I386_TAIL(next_instruction<S>);
}

template <class S, unsigned Cc>
I386_HANDLER(cmovcc_handler) {
    constexpr unsigned w = S::op_bits;
    I386_LOAD_RM(S, w, value);
    if (condition_holds<Cc>(cpu)) set_reg<w>(cpu, loc_reg(loc), value);
    I386_TAIL(next_instruction<S>);
}

namespace detail {

template <class S, unsigned... Cc>
void register_conditional_moves(table_builder_t& b, std::integer_sequence<unsigned, Cc...>) {
    // SETcc stores a byte: its handlers depend on the model and the address
    // size only, so the two sets of a unit share them.
    (b.add(0x0F | ((0x90 + Cc) << 8), &setcc_handler<byte_form_set<S>, Cc>), ...);
    (b.add(0x0F | ((0x40 + Cc) << 8), &cmovcc_handler<S, Cc>), ...);
}

} // namespace detail

template <class S>
void register_conditional_moves(table_builder_t& b) {
    detail::register_conditional_moves<S>(b, std::make_integer_sequence<unsigned, 16>{});
}

} // namespace i386::interp
