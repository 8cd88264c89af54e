// The far-pointer loads LES (C4h), LDS (C5h), LSS (0F B2h), LFS (0F B4h)
// and LGS (0F B5h): an offset of the operand size and a 16-bit selector after
// it are read from memory, the selector goes through the segment load of the
// set's model, and only when that succeeded the offset goes to the reg-field
// register. A fault in a read or in the segment load leaves both registers as
// they were, with EIP on the instruction.
//
// The register forms name no memory and raise #UD: for C4h and C5h they are
// invalid words of the opcode map; the 0F forms find out after their ModRM
// byte. LSS opens no interrupt shadow (its first byte is 0Fh).
#pragma once

#include "i386/interp/datamove.h"
#include "i386/interp/flat.h"
#include "i386/interp/handler_set.h"
#include "i386/interp/modrm_routes.h"
#include "i386/interp/table_builder.h"

namespace i386::interp {

// `loc` names the operand and, in its reg field, the destination register.
// Whole reads the 16-bit form's offset and selector in one 32-bit read (the
// 0F forms); otherwise the offset is read first and the selector after it.
template <class S, unsigned Segment, bool Whole>
I386_HANDLER(far_pointer_body) {
    constexpr unsigned bytes = S::op_bits / 8;
    uint32_t offset, selector;
    if constexpr (Whole && bytes == 2) {
        uint32_t both;
        if (!operand_load<S, 4>(cpu, word, loc, both)) [[unlikely]]
            I386_TAIL(exit_with_exception);
        offset = both & 0xFFFF;
        selector = both >> 16;
    } else {
        if (!operand_load<S, bytes>(cpu, word, loc, offset)) [[unlikely]]
            I386_TAIL(exit_with_exception);
        // The selector follows the offset in 32-bit arithmetic, whatever the
        // address size (no wrap to the start of a 64 KB segment).
        if (!operand_load<S, 2>(cpu, word, loc_displaced(loc, bytes), selector)) [[unlikely]]
            I386_TAIL(exit_with_exception);
    }
    if (!datamove::load_segment<S>(cpu, Segment, selector)) [[unlikely]]
        I386_TAIL(exit_with_exception);
    set_reg<S::op_bits>(cpu, loc_reg(loc), offset);
    I386_TAIL(next_instruction<S>);
}

// C4h, C5h: one stub per effective-address form; the destination is the reg
// field of the dispatched word.
template <class S, unsigned Segment, unsigned Ea>
I386_HANDLER(far_pointer_stub) {
    if (!decode_ea<S, Ea>(cpu, start, cursor, loc)) [[unlikely]]
        I386_TAIL(exit_with_exception);
    loc |= uint64_t(op_reg(op)) << 40;
    I386_TAIL((far_pointer_body<S, Segment, false>));
}

template <class S, unsigned Segment>
struct far_pointer_stubs_t {
    template <unsigned ModRM>
    static constexpr handler_fn register_form = nullptr;
    template <unsigned Ea>
    static constexpr handler_fn memory_form = &far_pointer_stub<S, Segment, Ea>;
};

// 0F B2h, B4h, B5h: the ModRM byte follows the opcode pair.
template <class S, unsigned Segment>
I386_HANDLER(far_pointer_0f) {
    I386_DECODE_MODRM(S, modrm);
    (void)modrm;
    if (loc & loc_register_form) [[unlikely]]
        I386_TAIL(raise_invalid_opcode);
    I386_TAIL((far_pointer_body<S, Segment, true>));
}

template <class S>
void register_far_pointer(table_builder_t& b) {
    add_modrm<far_pointer_stubs_t<S, seg_es>>(b, 0xC4);
    add_modrm<far_pointer_stubs_t<S, seg_ds>>(b, 0xC5);
    b.add(0x0F | (0xB2 << 8), &far_pointer_0f<S, seg_ss>);
    b.add(0x0F | (0xB4 << 8), &far_pointer_0f<S, seg_fs>);
    b.add(0x0F | (0xB5 << 8), &far_pointer_0f<S, seg_gs>);
}

} // namespace i386::interp
