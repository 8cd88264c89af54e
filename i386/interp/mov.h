// MOV between general registers and r/m (88h-8Bh). A register form (mod 3)
// has a stub of its own that moves between two registers fixed at compile
// time and finishes there. A memory form enters the handler of its
// effective-address form (mod and rm), shared by the eight words that differ
// only in the reg field, which it reads from the dispatched word: it finishes
// the whole move when the form's bytes lie in the page of the ModRM byte and
// the operand in host memory; otherwise it continues in the checked stub (the
// flat sets' one finishes the instruction, the segmented sets' one continues
// in the opcode's shared body, which adds the segment base and moves through
// the TLB or the page's device record) or in mov_memory_slow. A load writes
// the register only after the read succeeded, so a fault leaves it unchanged.
#pragma once

#include "i386/interp/flat.h"
#include "i386/interp/handler_set.h"
#include "i386/interp/modrm_routes.h"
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
        set_reg<Bits>(cpu, op_reg(op), value);
    } else {
        if (!mem_write<bytes>(cpu, linear, get_reg_field<Bits>(cpu, op))) [[unlikely]]
            I386_TAIL(exit_with_exception);
    }
    I386_TAIL(dispatch_next);
}

template <class S, uint8_t Opcode, unsigned ModRM>
I386_HANDLER(mov_register_stub) {
    static_assert((ModRM >> 6) == 3);
    constexpr unsigned bits = (Opcode & 1) ? S::op_bits : 8;
    constexpr unsigned reg = (ModRM >> 3) & 7, rm = ModRM & 7;
    if constexpr ((Opcode & 2) != 0)
        set_reg<bits>(cpu, reg, get_reg<bits>(cpu, rm));
    else
        set_reg<bits>(cpu, rm, get_reg<bits>(cpu, reg));
    I386_TAIL((next_instruction<S, true>));
}

// The memory stub of address form Ea (mod 0-2 and rm; reg field 0).
template <class S, uint8_t Opcode, unsigned Ea>
I386_HANDLER(mov_memory_stub) {
    static_assert((Ea >> 6) != 3 && (Ea & 0x38) == 0);
    constexpr unsigned bits = (Opcode & 1) ? S::op_bits : 8;
    constexpr bool to_register = (Opcode & 2) != 0;
    if (!decode_ea_checked<S, Ea>(cpu, start, cursor, loc)) [[unlikely]]
        I386_TAIL(exit_with_exception);
    if constexpr (S::flat) {
        // The flat stub finishes the whole instruction: one access at the
        // offset, the register written only after a load succeeded.
        if constexpr (to_register) {
            uint32_t value;
            if (!flat_load<bits / 8>(cpu, loc_offset(loc), value)) [[unlikely]]
                I386_TAIL(exit_with_exception);
            set_reg<bits>(cpu, op_reg(op), value);
        } else {
            if (!flat_store<bits / 8>(cpu, loc_offset(loc), get_reg_field<bits>(cpu, op))) [[unlikely]]
                I386_TAIL(exit_with_exception);
        }
        I386_TAIL(flat_next);
    } else {
        I386_TAIL((mov_memory_body<S, bits, to_register>));
    }
}

// The move of the fast stub when the operand is not in host memory: `loc`
// holds its linear address (the offset in the flat sets), and the checked
// accesses serve the device, the page-straddling operand or the fault.
template <class S, unsigned Bits, bool ToRegister>
I386_HANDLER(mov_memory_slow) {
    constexpr unsigned bytes = Bits / 8;
    const uint32_t linear = loc_offset(loc);
    if constexpr (ToRegister) {
        uint32_t value;
        if (!linear_load<S, bytes>(cpu, linear, value)) [[unlikely]]
            I386_TAIL(exit_with_exception);
        set_reg<Bits>(cpu, op_reg(op), value);
    } else {
        if (!linear_store<S, bytes>(cpu, linear, get_reg_field<Bits>(cpu, op))) [[unlikely]]
            I386_TAIL(exit_with_exception);
    }
    I386_TAIL(next_instruction<S>);
}

// The memory entry of address form Ea: the whole move in one handler with no
// call when the form's bytes after the ModRM byte lie in the page of the
// ModRM byte and the operand in host memory. Bytes across the page end take
// the checked stub; an operand outside host memory mov_memory_slow.
template <class S, uint8_t Opcode, unsigned Ea>
I386_HANDLER(mov_memory_fast) {
    static_assert((Ea >> 6) != 3 && (Ea & 0x38) == 0);
    constexpr unsigned bits = (Opcode & 1) ? S::op_bits : 8;
    constexpr unsigned bytes = bits / 8;
    constexpr bool to_register = (Opcode & 2) != 0;
    if (!direct_form_ok<S, Ea>(cpu, cursor)) [[unlikely]]
        I386_TAIL((mov_memory_stub<S, Opcode, Ea>));
    uint32_t linear = direct_operand_linear<S, Ea>(cpu, word, cursor);
    uint8_t* host;
    if (!operand_host<S, bytes>(cpu, linear, host)) [[unlikely]] {
        loc = linear;
        I386_TAIL((mov_memory_slow<S, bits, to_register>));
    }
    if constexpr (to_register)
        set_reg<bits>(cpu, op_reg(op), load_le<bytes>(host));
    else
        store_le<bytes>(host, get_reg_field<bits>(cpu, op));
    next_word_in_page(cursor);
    I386_TAIL((next_instruction<S, direct_tail_bytes<S, Ea> == 0>));
}

template <class S, uint8_t Opcode>
struct mov_stubs_t {
    template <unsigned ModRM>
    static constexpr handler_fn register_form = &mov_register_stub<S, Opcode, ModRM>;
    template <unsigned Ea>
    static constexpr handler_fn memory_form = &mov_memory_fast<S, Opcode, Ea>;
};

template <class S>
void register_mov(table_builder_t& b) {
    add_modrm<mov_stubs_t<S, 0x88>>(b, 0x88);
    add_modrm<mov_stubs_t<S, 0x89>>(b, 0x89);
    add_modrm<mov_stubs_t<S, 0x8A>>(b, 0x8A);
    add_modrm<mov_stubs_t<S, 0x8B>>(b, 0x8B);
}

} // namespace i386::interp
