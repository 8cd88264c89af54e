// The bit operations of the two-byte map: BT, BTS, BTR and BTC with a
// register bit offset (0F A3h, ABh, B3h, BBh) or an immediate one (group 8,
// 0F BAh /4-/7; /0-/3 raise #UD), BSF and BSR (0F BCh, BDh) and BSWAP
// (0F C8h-CFh). There are no byte forms: the operand has the set's operand
// size. The handlers fetch the ModRM byte after the opcode pair and decode
// it through the set's decoder table.
//
// A register bit offset with a memory operand reaches outside the addressed
// word: it is read as a signed value of the operand width, and the operand
// is the word (dword) at effective address + 2 x (offset >> 4) (4 x
// (offset >> 5)), the shift arithmetic, the sum taken in 32 bits whatever the
// address size; the bit is the offset's low 4 (5) bits. An immediate offset
// always addresses the operand at the effective address itself.
//
// Flags, one rule for what the architecture leaves undefined: BT, BTS, BTR
// and BTC change CF alone; BSF and BSR change ZF alone, and with a source of
// 0 leave the destination as it was; BSWAP changes no flag.
//
// BTS, BTR and BTC change a RAM operand in place in one step. On a device
// page (and for an operand that straddles two pages) they call the read
// callback, store CF, then call the write callback with the new value; BT
// only reads.
#pragma once

#include "i386/interp/alu.h"
#include "i386/interp/flat.h"
#include "i386/interp/handler_set.h"
#include "i386/interp/modrm_routes.h"
#include "i386/interp/rm_operand.h"
#include "i386/interp/table_builder.h"

namespace i386::interp {

enum class bit_op_t : uint8_t { bt, bts, btr, btc };

namespace bit_tests {

template <bit_op_t Op>
inline uint32_t apply(uint32_t value, uint32_t bit_mask) {
    if constexpr (Op == bit_op_t::bts)
        return value | bit_mask;
    else if constexpr (Op == bit_op_t::btr)
        return value & ~bit_mask;
    else if constexpr (Op == bit_op_t::btc)
        return value ^ bit_mask;
    else
        return value;
}

inline void store_carry(cpu_state_t* cpu, uint32_t cf) {
    set_flags_status(cpu, (flags_status(cpu) & ~flag_cf) | (cf & flag_cf));
}

// The byte distance of the operand a register bit offset selects from the
// effective address (the offset as a signed value of Bits bits).
template <unsigned Bits>
inline uint32_t displacement(uint32_t offset) {
    if constexpr (Bits == 16)
        return static_cast<uint32_t>((static_cast<int32_t>(static_cast<int16_t>(offset)) >> 4) * 2);
    else
        return static_cast<uint32_t>((static_cast<int32_t>(offset) >> 5) * 4);
}

} // namespace bit_tests

// BT, BTS, BTR, BTC on a decoded operand (`loc`); Immediate: the offset is the
// byte after the ModRM byte, SIB and displacement.
template <class S, bit_op_t Op, bool Immediate>
I386_HANDLER(bit_test_body) {
    constexpr unsigned w = S::op_bits, bytes = w / 8;
    uint32_t offset;
    if constexpr (Immediate) {
        I386_FETCH(S, 1, imm);
        offset = imm;
    } else {
        offset = get_reg<w>(cpu, loc_reg(loc));
    }
    const uint32_t bit = offset & (w - 1);
    const uint32_t bit_mask = 1u << bit;
    if (loc & loc_register_form) {
        const unsigned rm = loc_rm(loc);
        const uint32_t value = get_reg<w>(cpu, rm);
        if constexpr (Op != bit_op_t::bt) set_reg<w>(cpu, rm, bit_tests::apply<Op>(value, bit_mask));
        bit_tests::store_carry(cpu, value >> bit);
        I386_TAIL(next_instruction<S>);
    }
    if constexpr (!Immediate) loc = loc_displaced(loc, bit_tests::displacement<w>(offset));
    if constexpr (Op == bit_op_t::bt) {
        uint32_t value;
        if (!operand_load<S, bytes>(cpu, word, loc, value)) [[unlikely]]
            I386_TAIL(exit_with_exception);
        bit_tests::store_carry(cpu, value >> bit);
    } else if constexpr (S::flat) {
        uint32_t old = 0;
        if (!flat_rmw<bytes>(cpu, loc_offset(loc), [&](uint32_t v) {
                old = v;
                return bit_tests::apply<Op>(v, bit_mask);
            })) [[unlikely]]
            I386_TAIL(exit_with_exception);
        bit_tests::store_carry(cpu, old >> bit);
    } else {
        const uint32_t linear = operand_linear(cpu, word, loc);
        const uint64_t entry = cpu->tlb[linear >> 12];
        if (tlb_host_hit(entry, linear, bytes)) [[likely]] {
            uint8_t* host = tlb_host_address(entry, linear);
            const uint32_t old = load_le<bytes>(host);
            store_le<bytes>(host, bit_tests::apply<Op>(old, bit_mask));
            bit_tests::store_carry(cpu, old >> bit);
        } else {
            const device_access_t access = device_access(cpu, linear);
            const uint32_t old = device_read<bytes>(access);
            if (cpu->pending_vector) [[unlikely]]
                I386_TAIL(exit_with_exception);
            bit_tests::store_carry(cpu, old >> bit);
            const uint32_t result = bit_tests::apply<Op>(old, bit_mask);
            cpu->scratch = result;
            device_write<bytes>(access, result);
            if (cpu->pending_vector) [[unlikely]]
                I386_TAIL(exit_with_exception);
        }
    }
    I386_TAIL(next_instruction<S>);
}

// 0F A3h, ABh, B3h, BBh: the offset in the reg-field register.
template <class S, bit_op_t Op>
I386_HANDLER(bit_test_register_offset) {
    I386_DECODE_MODRM(S, modrm);
    (void)modrm;
    I386_TAIL((bit_test_body<S, Op, false>));
}

// 0F BAh: group 8, the operation in the reg field.
template <class S>
I386_HANDLER(bit_test_group8) {
    I386_DECODE_MODRM(S, modrm);
    switch ((modrm >> 3) & 7) {
    case 4: I386_TAIL((bit_test_body<S, bit_op_t::bt, true>));
    case 5: I386_TAIL((bit_test_body<S, bit_op_t::bts, true>));
    case 6: I386_TAIL((bit_test_body<S, bit_op_t::btr, true>));
    case 7: I386_TAIL((bit_test_body<S, bit_op_t::btc, true>));
    default: I386_TAIL(raise_invalid_opcode);
    }
}

// BSF (Reverse false) and BSR: the index of the lowest or highest set bit of
// the source into the reg-field register.
template <class S, bool Reverse>
I386_HANDLER(bit_scan_handler) {
    constexpr unsigned w = S::op_bits;
    I386_LOAD_RM(S, w, value);
    if (value == 0) {
        set_flags_status(cpu, flags_status(cpu) | flag_zf);
    } else {
        set_flags_status(cpu, flags_status(cpu) & ~flag_zf);
        set_reg<w>(cpu, loc_reg(loc), Reverse ? 31u - unsigned(__builtin_clz(value)) : unsigned(__builtin_ctz(value)));
    }
    I386_TAIL(next_instruction<S>);
}

// BSWAP: the whole 32-bit register, whatever the operand size.
template <class S, unsigned Register>
I386_HANDLER(bswap_handler) {
    cpu->regs[Register] = __builtin_bswap32(cpu->regs[Register]);
    I386_TAIL(next_instruction<S>);
}

namespace detail {

template <class S, unsigned... R>
void register_bswap(table_builder_t& b, std::integer_sequence<unsigned, R...>) {
    // Independent of the operand size: the two sets of a unit share them.
    (b.add(0x0F | ((0xC8 + R) << 8), &bswap_handler<byte_form_set<S>, R>), ...);
}

} // namespace detail

template <class S>
void register_bit_tests(table_builder_t& b) {
    b.add(0x0F | (0xA3 << 8), &bit_test_register_offset<S, bit_op_t::bt>);
    b.add(0x0F | (0xAB << 8), &bit_test_register_offset<S, bit_op_t::bts>);
    b.add(0x0F | (0xB3 << 8), &bit_test_register_offset<S, bit_op_t::btr>);
    b.add(0x0F | (0xBB << 8), &bit_test_register_offset<S, bit_op_t::btc>);
    b.add(0x0F | (0xBA << 8), &bit_test_group8<S>);
    b.add(0x0F | (0xBC << 8), &bit_scan_handler<S, false>);
    b.add(0x0F | (0xBD << 8), &bit_scan_handler<S, true>);
    detail::register_bswap<S>(b, std::make_integer_sequence<unsigned, 8>{});
}

} // namespace i386::interp
