// The data-movement forms with a ModRM byte: XCHG (86h, 87h), LEA (8Dh),
// the segment-register moves (8Ch, 8Eh), POP r/m (8Fh /0), MOV r/m, imm
// (C6h, C7h /0) and PUSH r/m (FFh /6). As for MOV, every (opcode, ModRM) word
// has its own stub that inlines its effective address; the memory forms
// continue in a body shared by the stubs of their opcode. The invalid words
// of these opcodes are registered with the system handlers.
#pragma once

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
    const unsigned reg = loc_reg(loc);
    const uint32_t value = get_reg<Bits>(cpu, reg);
    uint32_t old;
    if constexpr (S::flat) {
        const uint32_t linear = loc_offset(loc);
        if (flat_in_page<bytes>(cpu, linear)) [[likely]] {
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
        const uint32_t offset = linear & guest_page_mask;
        if (((entry & page_entry_handler) | uint64_t(offset > guest_page_size - bytes)) == 0) [[likely]] {
            old =
                datamove::host_exchange<bytes>(reinterpret_cast<uint8_t*>(uintptr_t(entry)) + offset, value);
        } else {
            // Device page or a page-crossing operand: one read, then one write.
            if (!mem_read<bytes>(cpu, linear, old)) [[unlikely]]
                I386_TAIL(exit_with_exception);
            if (!mem_write<bytes>(cpu, linear, value)) [[unlikely]]
                I386_TAIL(exit_with_exception);
        }
    }
    set_reg<Bits>(cpu, reg, old);
    I386_NEXT(S);
}

template <class S, uint8_t Opcode, uint8_t ModRM>
I386_HANDLER(xchg_stub) {
    constexpr unsigned bits = Opcode == 0x87 ? S::op_bits : 8;
    if constexpr ((ModRM >> 6) == 3) {
        constexpr unsigned reg = (ModRM >> 3) & 7, rm = ModRM & 7;
        const uint32_t a = get_reg<bits>(cpu, reg), b = get_reg<bits>(cpu, rm);
        set_reg<bits>(cpu, rm, a);
        set_reg<bits>(cpu, reg, b);
        I386_NEXT(S);
    } else {
        if (!decode_ea<S, ModRM>(cpu, start, cursor, loc)) [[unlikely]]
            I386_TAIL(exit_with_exception);
        I386_TAIL((xchg_memory_body<S, bits>));
    }
}

// --- LEA ----------------------------------------------------------------------

// The offset of the operand, at the set's address size, into the register at
// the set's operand size; no segment takes part.
template <class S, uint8_t ModRM>
I386_HANDLER(lea_stub) {
    if (!decode_ea<S, ModRM>(cpu, start, cursor, loc)) [[unlikely]]
        I386_TAIL(exit_with_exception);
    set_reg<S::op_bits>(cpu, (ModRM >> 3) & 7, loc_offset(loc));
    I386_NEXT(S);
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
    I386_NEXT(S);
}

template <class S, uint8_t Opcode, uint8_t ModRM>
I386_HANDLER(mov_immediate_stub) {
    constexpr unsigned bits = Opcode == 0xC7 ? S::op_bits : 8;
    if constexpr ((ModRM >> 6) == 3) {
        I386_FETCH(S, bits / 8, imm);
        set_reg<bits>(cpu, ModRM & 7, imm);
        I386_NEXT(S);
    } else {
        if (!decode_ea<S, ModRM>(cpu, start, cursor, loc)) [[unlikely]]
            I386_TAIL(exit_with_exception);
        I386_TAIL((mov_immediate_memory_body<S, bits>));
    }
}

// --- Segment-register moves (8Ch, 8Eh) ---------------------------------------------

// MOV m16, Sreg: always a 16-bit write, whatever the operand size.
template <class S, unsigned Sreg>
I386_HANDLER(mov_from_sreg_memory_body) {
    if (!operand_store<S, 2>(cpu, word, loc, cpu->segs[Sreg].selector)) [[unlikely]]
        I386_TAIL(exit_with_exception);
    I386_NEXT(S);
}

template <class S, uint8_t ModRM>
I386_HANDLER(mov_from_sreg_stub) {
    constexpr unsigned sreg = (ModRM >> 3) & 7;
    if constexpr ((ModRM >> 6) == 3) {
        // 32-bit operands write the whole register, zero-extended.
        set_reg<S::op_bits>(cpu, ModRM & 7, cpu->segs[sreg].selector);
        I386_NEXT(S);
    } else {
        if (!decode_ea<S, ModRM>(cpu, start, cursor, loc)) [[unlikely]]
            I386_TAIL(exit_with_exception);
        I386_TAIL((mov_from_sreg_memory_body<S, sreg>));
    }
}

// MOV Sreg, r/m: `loc` carries the value whose low word is the selector; the
// load changes the record only when it succeeds.
template <class S, unsigned Sreg>
I386_HANDLER(mov_to_sreg_body) {
    if (!datamove::load_segment<S>(cpu, Sreg, static_cast<uint32_t>(loc))) [[unlikely]]
        I386_TAIL(exit_with_exception);
    I386_NEXT(S);
}

template <class S, uint8_t ModRM>
I386_HANDLER(mov_to_sreg_stub) {
    constexpr unsigned sreg = (ModRM >> 3) & 7;
    if constexpr ((ModRM >> 6) == 3) {
        loc = get_reg<S::op_bits>(cpu, ModRM & 7);
    } else {
        if (!decode_ea<S, ModRM>(cpu, start, cursor, loc)) [[unlikely]]
            I386_TAIL(exit_with_exception);
        uint32_t value;
        if (!operand_load<S, S::op_bits / 8>(cpu, word, loc, value)) [[unlikely]]
            I386_TAIL(exit_with_exception);
        loc = value;
    }
    I386_TAIL((mov_to_sreg_body<S, sreg>));
}

// --- POP r/m (8Fh /0) and PUSH r/m (FFh /6) -----------------------------------------

// POP m: the slot is popped first, so an operand addressed through ESP sees
// the raised ESP, as processors compute it. A fault afterwards (the rest of
// the instruction's bytes, or the store) puts ESP back: the instruction
// starts again as if it had not run.
template <class S, uint8_t ModRM>
I386_HANDLER(pop_memory_stub) {
    constexpr unsigned bytes = S::op_bits / 8;
    const uint32_t old_esp = cpu->regs[4];
    uint32_t value;
    if (!stack_pop<S, bytes>(cpu, value)) [[unlikely]]
        I386_TAIL(exit_with_exception);
    if (!decode_ea<S, ModRM>(cpu, start, cursor, loc) || !operand_store<S, bytes>(cpu, word, loc, value))
        [[unlikely]] {
        cpu->regs[4] = old_esp;
        I386_TAIL(exit_with_exception);
    }
    I386_NEXT(S);
}

template <class S, uint8_t ModRM>
I386_HANDLER(pop_register_stub) {
    uint32_t value;
    if (!stack_pop<S, S::op_bits / 8>(cpu, value)) [[unlikely]]
        I386_TAIL(exit_with_exception);
    // After the pointer moved: POP ESP leaves ESP equal to the value.
    set_reg<S::op_bits>(cpu, ModRM & 7, value);
    I386_NEXT(S);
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
    I386_NEXT(S);
}

template <class S, uint8_t ModRM>
I386_HANDLER(push_rm_stub) {
    if constexpr ((ModRM >> 6) == 3) {
        // PUSH ESP pushes the value from before the instruction.
        if (!stack_push<S, S::op_bits / 8>(cpu, get_reg<S::op_bits>(cpu, ModRM & 7))) [[unlikely]]
            I386_TAIL(exit_with_exception);
        I386_NEXT(S);
    } else {
        if (!decode_ea<S, ModRM>(cpu, start, cursor, loc)) [[unlikely]]
            I386_TAIL(exit_with_exception);
        I386_TAIL((push_memory_body<S>));
    }
}

// --- Registration ---------------------------------------------------------------------

namespace datamove {

// Registers the stub of every ModRM value for which make yields one; the
// other values (the invalid words, or words of other families) stay free.
template <class Make, size_t... M>
void add_modrm_some(table_builder_t& b, uint8_t first, Make make, std::index_sequence<M...>) {
    (
        [&] {
            if (handler_fn h = make.template operator()<M>()) b.add(first | (uint32_t(M) << 8), h);
        }(),
        ...);
}
template <class Make>
void add_modrm_some(table_builder_t& b, uint8_t first, Make make) {
    add_modrm_some(b, first, make, std::make_index_sequence<256>{});
}

} // namespace datamove

template <class S>
void register_datamove_modrm(table_builder_t& b) {
    using datamove::add_modrm_some;
    add_modrm_some(b, 0x86, []<size_t M>() -> handler_fn { return &xchg_stub<S, 0x86, M>; });
    add_modrm_some(b, 0x87, []<size_t M>() -> handler_fn { return &xchg_stub<S, 0x87, M>; });
    add_modrm_some(b, 0x8D, []<size_t M>() -> handler_fn {
        if constexpr ((M >> 6) != 3) return &lea_stub<S, M>;
        return nullptr;
    });
    add_modrm_some(b, 0x8C, []<size_t M>() -> handler_fn {
        if constexpr (((M >> 3) & 7) < 6) return &mov_from_sreg_stub<S, M>;
        return nullptr;
    });
    add_modrm_some(b, 0x8E, []<size_t M>() -> handler_fn {
        constexpr unsigned reg = (M >> 3) & 7;
        if constexpr (reg != 1 && reg < 6) return &mov_to_sreg_stub<S, M>;
        return nullptr;
    });
    add_modrm_some(b, 0x8F, []<size_t M>() -> handler_fn {
        if constexpr (((M >> 3) & 7) == 0) {
            if constexpr ((M >> 6) == 3)
                return &pop_register_stub<S, M>;
            else
                return &pop_memory_stub<S, M>;
        }
        return nullptr;
    });
    add_modrm_some(b, 0xC6, []<size_t M>() -> handler_fn {
        if constexpr (((M >> 3) & 7) == 0) return &mov_immediate_stub<S, 0xC6, M>;
        return nullptr;
    });
    add_modrm_some(b, 0xC7, []<size_t M>() -> handler_fn {
        if constexpr (((M >> 3) & 7) == 0) return &mov_immediate_stub<S, 0xC7, M>;
        return nullptr;
    });
    add_modrm_some(b, 0xFF, []<size_t M>() -> handler_fn {
        if constexpr (((M >> 3) & 7) == 6) return &push_rm_stub<S, M>;
        return nullptr;
    });
}

} // namespace i386::interp
