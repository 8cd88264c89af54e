// MOV between general registers and r/m (88h-8Bh). Every (opcode, ModRM)
// word has its own stub: the register forms (mod 3) move between two
// registers fixed at compile time and finish in the stub; the memory forms
// compute the effective address of their form and continue in the opcode's
// shared body, which adds the segment base and moves through the TLB or the
// page's device record. A load writes the register only after the read
// succeeded, so a fault leaves it unchanged.
#pragma once

#include "i386/interp/flat.h"
#include "i386/interp/handler_set.h"
#include "i386/interp/table_builder.h"

namespace i386::interp {

template <class S, unsigned Bits, bool ToRegister>
I386_HANDLER(mov_memory_body) {
    constexpr unsigned bytes = Bits / 8;
    static_assert(!S::flat, "the flat sets' memory operands come with the flat model");
    const uint32_t linear = operand_linear(cpu, word, loc);
    if constexpr (ToRegister) {
        uint32_t value;
        if (!mem_read<bytes>(cpu, linear, value)) [[unlikely]]
            I386_TAIL(exit_with_exception);
        set_reg<Bits>(cpu, loc_reg(loc), value);
    } else {
        if (!mem_write<bytes>(cpu, linear, get_reg<Bits>(cpu, loc_reg(loc)))) [[unlikely]]
            I386_TAIL(exit_with_exception);
    }
    I386_TAIL(dispatch_next);
}

template <class S, uint8_t Opcode, uint8_t ModRM>
I386_HANDLER(mov_stub) {
    constexpr unsigned bits = (Opcode & 1) ? S::op_bits : 8;
    constexpr bool to_register = (Opcode & 2) != 0;
    constexpr unsigned reg = (ModRM >> 3) & 7, rm = ModRM & 7;
    if constexpr ((ModRM >> 6) == 3) {
        if constexpr (to_register)
            set_reg<bits>(cpu, reg, get_reg<bits>(cpu, rm));
        else
            set_reg<bits>(cpu, rm, get_reg<bits>(cpu, reg));
        I386_NEXT(S);
    } else {
        if (!decode_ea<S, ModRM>(cpu, start, cursor, loc)) [[unlikely]]
            I386_TAIL(exit_with_exception);
        if constexpr (S::flat) {
            // The flat stub finishes the whole instruction: one access at the
            // offset, the register written only after a load succeeded.
            if constexpr (to_register) {
                uint32_t value;
                if (!flat_load<bits / 8>(cpu, loc_offset(loc), value)) [[unlikely]]
                    I386_TAIL(exit_with_exception);
                set_reg<bits>(cpu, reg, value);
            } else {
                if (!flat_store<bits / 8>(cpu, loc_offset(loc), get_reg<bits>(cpu, reg))) [[unlikely]]
                    I386_TAIL(exit_with_exception);
            }
            I386_FLAT_NEXT();
        } else {
            I386_TAIL((mov_memory_body<S, bits, to_register>));
        }
    }
}

template <class S>
void register_mov(table_builder_t& b) {
    b.add_modrm(0x88, []<size_t M>() { return &mov_stub<S, 0x88, M>; });
    b.add_modrm(0x89, []<size_t M>() { return &mov_stub<S, 0x89, M>; });
    b.add_modrm(0x8A, []<size_t M>() { return &mov_stub<S, 0x8A, M>; });
    b.add_modrm(0x8B, []<size_t M>() { return &mov_stub<S, 0x8B, M>; });
}

} // namespace i386::interp
