// The data-movement forms with a ModRM byte: XCHG (86h, 87h), LEA (8Dh),
// the segment-register moves (8Ch, 8Eh), POP r/m (8Fh /0), MOV r/m, imm
// (C6h, C7h /0) and PUSH r/m (FFh /6). As for the ALU families, a register
// form (mod 3) has a stub of its own with its registers as constants, and a
// memory form enters the stub of its effective-address form (mod and rm),
// shared by the words of the opcode that differ only in the reg field: the
// stub inlines its address form and reads the reg field, where the operation
// needs it, from the dispatched word. Only the words of the valid reg values
// are registered here; the invalid words of these opcodes are registered with
// the system handlers.
#pragma once

#include "i386/interp/modrm_routes.h"
#include "i386/interp/datamove.h"
#include "i386/interp/flat.h"
#include "i386/interp/handler_set.h"
#include "i386/interp/stack.h"

namespace i386::interp {

namespace datamove {

// Exchanges `value` with the Bytes bytes at p and returns their old value. An
// aligned operand is exchanged in one atomic host operation; an unaligned one
// as a load and a store (the host has no atomic unaligned exchange).
template <unsigned Bytes>
inline uint32_t host_exchange(uint8_t* p, uint32_t value) {
    using word_t = typename uint_of<Bytes>::type;
    if (reinterpret_cast<uintptr_t>(p) % Bytes == 0)
        return __atomic_exchange_n(reinterpret_cast<word_t*>(p), static_cast<word_t>(value),
                                   __ATOMIC_SEQ_CST);
    const uint32_t old = load_le<Bytes>(p);
    store_le<Bytes>(p, value);
    return old;
}

} // namespace datamove

// --- XCHG -------------------------------------------------------------------

// Memory form: the memory operand is read and replaced by the register, and
// the register receives the old value only when the write succeeded.
template <class S, unsigned Bits>
I386_HANDLER(xchg_memory_body) {
    constexpr unsigned bytes = Bits / 8;
    const unsigned reg = op_reg(op);
    const uint32_t value = get_reg<Bits>(cpu, reg);
    uint32_t old;
    if constexpr (S::flat) {
        const uint32_t linear = loc_offset(loc);
        if (flat_in_place<bytes>(cpu, linear)) [[likely]] {
            old = datamove::host_exchange<bytes>(cpu->flat_window + linear, value);
        } else {
            if (!flat_writable_slow(cpu, linear, bytes)) [[unlikely]]
                I386_TAIL(exit_with_exception);
            old = static_cast<uint32_t>(flat_load_slow(cpu, linear, bytes));
            flat_store_slow(cpu, linear, bytes, value);
        }
    } else {
        const uint32_t linear = operand_linear(cpu, word, loc);
        const uint64_t entry = cpu->tlb[linear >> 12];
        if (tlb_host_hit(entry, linear, bytes)) [[likely]] {
            old = datamove::host_exchange<bytes>(tlb_host_address(entry, linear), value);
        } else {
            // Device page or a page-crossing operand: one read, then one write.
            if (!mem_read<bytes>(cpu, linear, old)) [[unlikely]]
                I386_TAIL(exit_with_exception);
            if (!mem_write<bytes>(cpu, linear, value)) [[unlikely]]
                I386_TAIL(exit_with_exception);
        }
    }
    set_reg<Bits>(cpu, reg, old);
    I386_TAIL(next_instruction<S>);
}

template <class S, uint8_t Opcode, unsigned ModRM>
I386_HANDLER(xchg_register_stub) {
    constexpr unsigned bits = Opcode == 0x87 ? S::op_bits : 8;
    constexpr unsigned reg = (ModRM >> 3) & 7, rm = ModRM & 7;
    const uint32_t a = get_reg<bits>(cpu, reg), b = get_reg<bits>(cpu, rm);
    set_reg<bits>(cpu, rm, a);
    set_reg<bits>(cpu, reg, b);
    I386_TAIL(next_instruction<S>);
}

template <class S, uint8_t Opcode, unsigned Ea>
I386_HANDLER(xchg_memory_stub) {
    if (!decode_ea<S, Ea>(cpu, start, cursor, loc)) [[unlikely]]
        I386_TAIL(exit_with_exception);
    I386_TAIL((xchg_memory_body < S, Opcode == 0x87 ? S::op_bits : 8 >));
}

// --- LEA ----------------------------------------------------------------------

// The offset of the operand, at the set's address size, into the register at
// the set's operand size; no segment takes part.
// The form's bytes are read in place when they lie in the page of the ModRM
// byte; across the page end the Checked instance fetches them.
template <class S, unsigned Ea, bool Checked = false>
I386_HANDLER(lea_stub) {
    if constexpr (Checked) {
        if (!decode_ea_checked<S, Ea>(cpu, start, cursor, loc)) [[unlikely]]
            I386_TAIL(exit_with_exception);
        set_reg<S::op_bits>(cpu, op_reg(op), loc_offset(loc));
    } else {
        if (!direct_form_ok<S, Ea>(cpu, cursor)) [[unlikely]]
            I386_TAIL((lea_stub<S, Ea, true>));
        uint64_t ea = 0;
        decode_ea<S, Ea, true>(cpu, start, cursor, ea);
        set_reg<S::op_bits>(cpu, op_reg(op), loc_offset(ea));
        next_word_in_page(cursor);
    }
    I386_TAIL(next_instruction<S>);
}

// --- MOV r/m, imm (C6h, C7h /0) -------------------------------------------------

// The immediate follows the displacement and is fetched last, before the
// store: a fetch fault writes nothing.
template <class S, unsigned Bits>
I386_HANDLER(mov_immediate_memory_body) {
    constexpr unsigned bytes = Bits / 8;
    I386_FETCH(S, bytes, imm);
    if (!operand_store<S, bytes>(cpu, word, loc, imm)) [[unlikely]]
        I386_TAIL(exit_with_exception);
    I386_TAIL(next_instruction<S>);
}

template <class S, uint8_t Opcode, unsigned ModRM>
I386_HANDLER(mov_immediate_register_stub) {
    constexpr unsigned bits = Opcode == 0xC7 ? S::op_bits : 8;
    I386_FETCH(S, bits / 8, imm);
    set_reg<bits>(cpu, ModRM & 7, imm);
    I386_TAIL(next_instruction<S>);
}

template <class S, uint8_t Opcode, unsigned Ea>
I386_HANDLER(mov_immediate_memory_stub) {
    if (!decode_ea_checked<S, Ea>(cpu, start, cursor, loc)) [[unlikely]]
        I386_TAIL(exit_with_exception);
    I386_TAIL((mov_immediate_memory_body < S, Opcode == 0xC7 ? S::op_bits : 8 >));
}

// The store of the fast stub when the operand is not in host memory: `loc`
// holds its linear address (the offset in the flat sets) and the cursor
// stands on the immediate.
template <class S, unsigned Bits>
I386_HANDLER(mov_immediate_memory_slow) {
    constexpr unsigned bytes = Bits / 8;
    I386_FETCH(S, bytes, imm);
    if (!linear_store<S, bytes>(cpu, loc_offset(loc), imm)) [[unlikely]]
        I386_TAIL(exit_with_exception);
    I386_TAIL(next_instruction<S>);
}

// The memory entry of address form Ea: with the form's bytes and the
// immediate in the page of the ModRM byte and the operand in host memory,
// the whole store in one handler with no call; otherwise the checked stub
// (bytes across the page end) or mov_immediate_memory_slow.
template <class S, uint8_t Opcode, unsigned Ea>
I386_HANDLER(mov_immediate_memory_fast) {
    constexpr unsigned bits = Opcode == 0xC7 ? S::op_bits : 8;
    constexpr unsigned bytes = bits / 8;
    if (!direct_form_ok<S, Ea, bytes>(cpu, cursor)) [[unlikely]]
        I386_TAIL((mov_immediate_memory_stub<S, Opcode, Ea>));
    uint32_t linear = direct_operand_linear<S, Ea>(cpu, word, cursor);
    uint8_t* host;
    if (!operand_host<S, bytes>(cpu, linear, host)) [[unlikely]] {
        loc = linear;
        I386_TAIL((mov_immediate_memory_slow<S, bits>));
    }
    store_le<bytes>(host, load_le<bytes>(cursor));
    cursor += bytes;
    next_word_in_page(cursor);
    I386_TAIL(next_instruction<S>);
}

// --- Segment-register moves (8Ch, 8Eh) ---------------------------------------------

// MOV m16, Sreg: always a 16-bit write, whatever the operand size. The
// segment register is the reg field, 0-5 in every registered word.
template <class S>
I386_HANDLER(mov_from_sreg_memory_body) {
    if (!operand_store<S, 2>(cpu, word, loc, cpu->segs[op_reg(op)].selector)) [[unlikely]]
        I386_TAIL(exit_with_exception);
    I386_TAIL(next_instruction<S>);
}

template <class S, unsigned ModRM>
I386_HANDLER(mov_from_sreg_register_stub) {
    // 32-bit operands write the whole register, zero-extended.
    set_reg<S::op_bits>(cpu, ModRM & 7, cpu->segs[(ModRM >> 3) & 7].selector);
    I386_TAIL(next_instruction<S>);
}

template <class S, unsigned Ea>
I386_HANDLER(mov_from_sreg_memory_stub) {
    if (!decode_ea<S, Ea>(cpu, start, cursor, loc)) [[unlikely]]
        I386_TAIL(exit_with_exception);
    I386_TAIL((mov_from_sreg_memory_body<S>));
}

// MOV Sreg, r/m: `loc` carries the value whose low word is the selector; the
// load changes the record only when it succeeds. The segment register is the
// reg field, never CS (1) nor 6-7 in a registered word.
template <class S>
I386_HANDLER(mov_to_sreg_body) {
    if (!datamove::load_segment<S>(cpu, op_reg(op), static_cast<uint32_t>(loc))) [[unlikely]]
        I386_TAIL(exit_with_exception);
    I386_TAIL(next_instruction<S>);
}

template <class S, unsigned ModRM>
I386_HANDLER(mov_to_sreg_register_stub) {
    loc = get_reg<S::op_bits>(cpu, ModRM & 7);
    I386_TAIL((mov_to_sreg_body<S>));
}

template <class S, unsigned Ea>
I386_HANDLER(mov_to_sreg_memory_stub) {
    if (!decode_ea<S, Ea>(cpu, start, cursor, loc)) [[unlikely]]
        I386_TAIL(exit_with_exception);
    uint32_t value;
    if (!operand_load<S, S::op_bits / 8>(cpu, word, loc, value)) [[unlikely]]
        I386_TAIL(exit_with_exception);
    loc = value;
    I386_TAIL((mov_to_sreg_body<S>));
}

// --- POP r/m (8Fh /0) and PUSH r/m (FFh /6) -----------------------------------------

// POP m: the slot is popped first, so an operand addressed through ESP sees
// the raised ESP, as processors compute it. A fault afterwards (the rest of
// the instruction's bytes, or the store) puts ESP back: the instruction
// starts again as if it had not run.
template <class S, unsigned Ea>
I386_HANDLER(pop_memory_stub) {
    constexpr unsigned bytes = S::op_bits / 8;
    const uint32_t old_esp = cpu->regs[4];
    uint32_t value;
    if (!stack_pop<S, bytes>(cpu, value)) [[unlikely]]
        I386_TAIL(exit_with_exception);
    if (!decode_ea<S, Ea>(cpu, start, cursor, loc) || !operand_store<S, bytes>(cpu, word, loc, value))
        [[unlikely]] {
        cpu->regs[4] = old_esp;
        I386_TAIL(exit_with_exception);
    }
    I386_TAIL(next_instruction<S>);
}

template <class S, unsigned ModRM>
I386_HANDLER(pop_register_stub) {
    uint32_t value;
    if (!stack_pop<S, S::op_bits / 8>(cpu, value)) [[unlikely]]
        I386_TAIL(exit_with_exception);
    // After the pointer moved: POP ESP leaves ESP equal to the value.
    set_reg<S::op_bits>(cpu, ModRM & 7, value);
    I386_TAIL(next_instruction<S>);
}

// PUSH m: the operand is read before the stack is touched.
template <class S>
I386_HANDLER(push_memory_body) {
    constexpr unsigned bytes = S::op_bits / 8;
    uint32_t value;
    if (!operand_load<S, bytes>(cpu, word, loc, value)) [[unlikely]]
        I386_TAIL(exit_with_exception);
    if (!stack_push<S, bytes>(cpu, value)) [[unlikely]]
        I386_TAIL(exit_with_exception);
    I386_TAIL(next_instruction<S>);
}

template <class S, unsigned ModRM>
I386_HANDLER(push_register_rm_stub) {
    // PUSH ESP pushes the value from before the instruction.
    if (!stack_push<S, S::op_bits / 8>(cpu, get_reg<S::op_bits>(cpu, ModRM & 7))) [[unlikely]]
        I386_TAIL(exit_with_exception);
    I386_TAIL(next_instruction<S>);
}

template <class S, unsigned Ea>
I386_HANDLER(push_memory_stub) {
    if (!decode_ea<S, Ea>(cpu, start, cursor, loc)) [[unlikely]]
        I386_TAIL(exit_with_exception);
    I386_TAIL((push_memory_body<S>));
}

// --- Registration ---------------------------------------------------------------------

// The stubs of each body, for the route builder (modrm_routes.h), which
// instantiates the register stubs of the rows a body serves only.
template <class S, uint8_t Opcode>
struct xchg_stubs_t {
    template <unsigned ModRM>
    static constexpr handler_fn register_form = &xchg_register_stub<S, Opcode, ModRM>;
    template <unsigned Ea>
    static constexpr handler_fn memory_form = &xchg_memory_stub<S, Opcode, Ea>;
};
// LEA has no register form: those words are invalid.
template <class S>
struct lea_stubs_t {
    template <unsigned ModRM>
    static constexpr handler_fn register_form = nullptr;
    template <unsigned Ea>
    static constexpr handler_fn memory_form = &lea_stub<S, Ea>;
};
template <class S>
struct mov_from_sreg_stubs_t {
    template <unsigned ModRM>
    static constexpr handler_fn register_form = &mov_from_sreg_register_stub<S, ModRM>;
    template <unsigned Ea>
    static constexpr handler_fn memory_form = &mov_from_sreg_memory_stub<S, Ea>;
};
template <class S>
struct mov_to_sreg_stubs_t {
    template <unsigned ModRM>
    static constexpr handler_fn register_form = &mov_to_sreg_register_stub<S, ModRM>;
    template <unsigned Ea>
    static constexpr handler_fn memory_form = &mov_to_sreg_memory_stub<S, Ea>;
};
template <class S>
struct pop_rm_stubs_t {
    template <unsigned ModRM>
    static constexpr handler_fn register_form = &pop_register_stub<S, ModRM>;
    template <unsigned Ea>
    static constexpr handler_fn memory_form = &pop_memory_stub<S, Ea>;
};
template <class S, uint8_t Opcode>
struct mov_immediate_stubs_t {
    template <unsigned ModRM>
    static constexpr handler_fn register_form = &mov_immediate_register_stub<S, Opcode, ModRM>;
    template <unsigned Ea>
    static constexpr handler_fn memory_form = &mov_immediate_memory_fast<S, Opcode, Ea>;
};
template <class S>
struct push_rm_stubs_t {
    template <unsigned ModRM>
    static constexpr handler_fn register_form = &push_register_rm_stub<S, ModRM>;
    template <unsigned Ea>
    static constexpr handler_fn memory_form = &push_memory_stub<S, Ea>;
};

template <class S>
void register_datamove_modrm(table_builder_t& b) {
    // The byte forms depend on the model and the address size only: both
    // sets of a unit reach the very same handlers.
    using B = byte_form_set<S>;
    add_modrm<xchg_stubs_t<B, 0x86>>(b, 0x86);
    add_modrm<xchg_stubs_t<S, 0x87>>(b, 0x87);
    add_modrm<lea_stubs_t<S>>(b, 0x8D);
    // ES, CS, SS, DS, FS, GS: reg 0-5; 6 and 7 name no segment register.
    add_modrm<mov_from_sreg_stubs_t<S>, 0x3F>(b, 0x8C);
    // CS cannot be loaded by a move.
    add_modrm<mov_to_sreg_stubs_t<S>, 0x3F & ~row(1)>(b, 0x8E);
    add_modrm<pop_rm_stubs_t<S>, row(0)>(b, 0x8F);
    add_modrm<mov_immediate_stubs_t<B, 0xC6>, row(0)>(b, 0xC6);
    add_modrm<mov_immediate_stubs_t<S, 0xC7>, row(0)>(b, 0xC7);
    add_modrm<push_rm_stubs_t<S>, row(6)>(b, 0xFF);
}

} // namespace i386::interp
