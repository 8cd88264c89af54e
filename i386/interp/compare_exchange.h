// The 486 and Pentium read-modify-write additions: CMPXCHG (0F B0, 0F B1),
// XADD (0F C0, 0F C1) and CMPXCHG8B (0F C7 /1).
//
// A memory operand in host RAM (a RAM page of the segmented sets, a committed
// page of the flat window) is changed with one atomic host operation when it
// is naturally aligned, as XCHG does, so that guest threads running on other
// host threads of the Windows environment see a locked operation; an
// unaligned one is read and written plainly (the host has no unaligned
// atomics). Any other operand (a device page, one crossing a page end) takes
// one read and one write through the access route of its set; the processor
// writes the destination even when the comparison fails (its own value back),
// so a device sees that write too.
//
// Flags: CMPXCHG sets all six as CMP accumulator, destination does; XADD as
// ADD; CMPXCHG8B writes ZF only.
#pragma once

#include "i386/interp/modrm_routes.h"
#include "i386/interp/wide_operands.h"

namespace i386::interp {

namespace exchange {

// The host integer of an operand: the ALU's for 1, 2 and 4 bytes, and the
// qword of CMPXCHG8B.
template <unsigned Bytes>
struct host_word : uint_of<Bytes> {};
template <>
struct host_word<8> {
    using type = uint64_t;
};

// Compare-and-exchange at p: returns the old value; `desired` is stored when
// it equalled `expected`.
template <unsigned Bytes>
inline typename host_word<Bytes>::type host_compare_exchange(uint8_t* p,
                                                             typename host_word<Bytes>::type expected,
                                                             typename host_word<Bytes>::type desired) {
    using T = typename host_word<Bytes>::type;
    if (reinterpret_cast<uintptr_t>(p) % Bytes == 0) {
        T old = expected;
        __atomic_compare_exchange_n(reinterpret_cast<T*>(p), &old, desired, false, __ATOMIC_SEQ_CST,
                                    __ATOMIC_SEQ_CST);
        return old;
    }
    T old;
    std::memcpy(&old, p, Bytes);
    if (old == expected) std::memcpy(p, &desired, Bytes);
    return old;
}

// Exchange-and-add at p: returns the old value.
template <unsigned Bytes>
inline uint32_t host_exchange_add(uint8_t* p, uint32_t addend) {
    using T = typename host_word<Bytes>::type;
    if (reinterpret_cast<uintptr_t>(p) % Bytes == 0)
        return __atomic_fetch_add(reinterpret_cast<T*>(p), T(addend), __ATOMIC_SEQ_CST);
    const uint32_t old = load_le<Bytes>(p);
    store_le<Bytes>(p, old + addend);
    return old;
}

// Operands outside host memory: the write access is tested before the read
// in the flat sets, so a fault has the write bit and changes nothing.
template <class S, unsigned Bytes>
inline bool slow_read_for_write(cpu_state_t* cpu, uint32_t linear, uint32_t& value) {
    if constexpr (S::flat) {
        if (!flat_writable<Bytes>(cpu, linear)) return false;
    }
    return linear_load<S, Bytes>(cpu, linear, value);
}

inline void store_flags(cpu_state_t* cpu, const alu_result_t& r) {
    set_flag_bytes(cpu, r.of, r.lahf);
}

} // namespace exchange

// CMPXCHG r/m, reg: when the accumulator equals the destination, ZF = 1 and
// the destination receives reg; otherwise ZF = 0 and the accumulator
// receives the destination.
template <class S, unsigned Bits>
I386_HANDLER(cmpxchg_handler) {
    constexpr unsigned bytes = Bits / 8;
    I386_DECODE_MODRM(S, modrm);
    const uint32_t accumulator = get_reg<Bits>(cpu, 0);
    const uint32_t source = get_reg<Bits>(cpu, loc_reg(loc));
    uint32_t old;
    if (loc & loc_register_form) {
        old = get_reg<Bits>(cpu, loc_rm(loc));
        if (old == accumulator) set_reg<Bits>(cpu, loc_rm(loc), source);
    } else {
        const uint32_t linear = operand_address<S>(cpu, word, loc);
        if (uint8_t* host = host_operand<S, bytes>(cpu, linear)) [[likely]] {
            using T = typename exchange::host_word<bytes>::type;
            old = exchange::host_compare_exchange<bytes>(host, T(accumulator), T(source));
        } else {
            if (!exchange::slow_read_for_write<S, bytes>(cpu, linear, old)) [[unlikely]]
                I386_TAIL(exit_with_exception);
            if (!linear_store<S, bytes>(cpu, linear, old == accumulator ? source : old)) [[unlikely]]
                I386_TAIL(exit_with_exception);
        }
    }
    if (old != accumulator) set_reg<Bits>(cpu, 0, old);
    exchange::store_flags(cpu, flags_sub<Bits>(accumulator, old));
    I386_TAIL(next_instruction<S>);
}

// XADD r/m, reg: reg receives the old destination, then the destination the
// sum (so XADD of a register with itself leaves the sum in it).
template <class S, unsigned Bits>
I386_HANDLER(xadd_handler) {
    constexpr unsigned bytes = Bits / 8;
    I386_DECODE_MODRM(S, modrm);
    const unsigned reg = loc_reg(loc);
    const uint32_t source = get_reg<Bits>(cpu, reg);
    uint32_t old;
    if (loc & loc_register_form) {
        old = get_reg<Bits>(cpu, loc_rm(loc));
        set_reg<Bits>(cpu, reg, old);
        set_reg<Bits>(cpu, loc_rm(loc), old + source);
    } else {
        const uint32_t linear = operand_address<S>(cpu, word, loc);
        if (uint8_t* host = host_operand<S, bytes>(cpu, linear)) [[likely]] {
            old = exchange::host_exchange_add<bytes>(host, source);
        } else {
            if (!exchange::slow_read_for_write<S, bytes>(cpu, linear, old)) [[unlikely]]
                I386_TAIL(exit_with_exception);
            if (!linear_store<S, bytes>(cpu, linear, old + source)) [[unlikely]]
                I386_TAIL(exit_with_exception);
        }
        set_reg<Bits>(cpu, reg, old);
    }
    exchange::store_flags(cpu, flags_add<Bits>(old, source));
    I386_TAIL(next_instruction<S>);
}

// CMPXCHG8B m64 (0F C7 /1): EDX:EAX against the qword; equal: ZF = 1 and the
// qword receives ECX:EBX; else ZF = 0 and EDX:EAX receive the qword. Any
// other reg field, and a register operand, raise #UD.
template <class S>
I386_HANDLER(cmpxchg8b_handler) {
    I386_DECODE_MODRM(S, modrm);
    if (((modrm >> 3) & 7) != 1 || (loc & loc_register_form)) I386_TAIL(raise_invalid_opcode);
    const uint64_t expected = uint64_t(cpu->regs[0]) | (uint64_t(cpu->regs[2]) << 32);
    const uint64_t desired = uint64_t(cpu->regs[3]) | (uint64_t(cpu->regs[1]) << 32);
    const uint32_t linear = operand_address<S>(cpu, word, loc);
    uint64_t old;
    if (uint8_t* host = host_operand<S, 8>(cpu, linear)) [[likely]] {
        old = exchange::host_compare_exchange<8>(host, expected, desired);
    } else {
        if constexpr (S::flat) {
            if (!flat_writable<4>(cpu, linear) || !flat_writable<4>(cpu, linear + 4)) [[unlikely]]
                I386_TAIL(exit_with_exception);
        }
        if (!load_linear64<S>(cpu, linear, old)) [[unlikely]]
            I386_TAIL(exit_with_exception);
        if (!store_linear64<S>(cpu, linear, old == expected ? desired : old)) [[unlikely]]
            I386_TAIL(exit_with_exception);
    }
    const bool equal = old == expected;
    if (!equal) {
        cpu->regs[0] = uint32_t(old);
        cpu->regs[2] = uint32_t(old >> 32);
    }
    set_zf(cpu, equal);
    I386_TAIL(next_instruction<S>);
}

template <class S>
void register_compare_exchange(table_builder_t& b) {
    using B = byte_form_set<S>;
    b.add(0xB00F, &cmpxchg_handler<B, 8>);
    b.add(0xB10F, &cmpxchg_handler<S, S::op_bits>);
    b.add(0xC00F, &xadd_handler<B, 8>);
    b.add(0xC10F, &xadd_handler<S, S::op_bits>);
    b.add(0xC70F, &cmpxchg8b_handler<S>);
}

} // namespace i386::interp
