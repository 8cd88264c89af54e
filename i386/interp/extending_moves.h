// MOVZX (0F B6h, B7h) and MOVSX (0F BEh, BFh): a byte or a word, zero- or
// sign-extended to the operand size, into the reg-field register. The byte
// sources name AL..BH by rm; the destination is always a 16- or 32-bit
// register (a 16-bit one keeps its upper half). With 16-bit operands the
// word forms move 16 bits unchanged. No flag changes.
#pragma once

#include "i386/interp/flat.h"
#include "i386/interp/handler_set.h"
#include "i386/interp/rm_operand.h"
#include "i386/interp/table_builder.h"

namespace i386::interp {

template <class S, unsigned SourceBits, bool Signed>
I386_HANDLER(extending_move_handler) {
    I386_LOAD_RM(S, SourceBits, value);
    if constexpr (Signed) {
        if constexpr (SourceBits == 8)
            value = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(value)));
        else
            value = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(value)));
    }
    set_reg<S::op_bits>(cpu, loc_reg(loc), value);
    I386_TAIL(next_instruction<S>);
}

template <class S>
void register_extending_moves(table_builder_t& b) {
    b.add(0x0F | (0xB6 << 8), &extending_move_handler<S, 8, false>);
    b.add(0x0F | (0xB7 << 8), &extending_move_handler<S, 16, false>);
    b.add(0x0F | (0xBE << 8), &extending_move_handler<S, 8, true>);
    b.add(0x0F | (0xBF << 8), &extending_move_handler<S, 16, true>);
}

} // namespace i386::interp
