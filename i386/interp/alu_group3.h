// Group 3 (F6h, F7h) apart from TEST: NOT and NEG, which rewrite their operand
// through the template of alu.h, and MUL, IMUL, DIV and IDIV, which read the
// r/m operand and work on the accumulator pair.
//
// The source forms (the multiplications and divisions here, IMUL with a
// destination register in alu_imul.h) share one shape, that of alu.h: a stub
// per register form and per effective-address form, a memory body that
// fetches the immediate (if any) and then reads the operand once, and a
// register body that lies past the memory path. The operation gets the
// operand value and reports whether it completed, so nothing is written before
// the operand was read and the operation accepted.
#pragma once

#include "i386/interp/alu.h"

namespace i386::interp {

// ---------------------------------------------------------------------------
// NOT and NEG.

struct alu_not_t : alu_operation_t {
    static constexpr bool sets_flags = false;
    template <unsigned Bits>
    static alu_result_t apply(uint32_t d, uint32_t, uint32_t) {
        return {~d & width_mask<Bits>, 0, 0};
    }
};

struct alu_neg_t : alu_operation_t {
    static constexpr bool whole_register = true;
    template <unsigned Bits>
    static alu_result_t apply(uint32_t d, uint32_t, uint32_t) {
        return flags_neg<Bits>(d);
    }
};

// ---------------------------------------------------------------------------
// Source forms.

// What an operation of a source form reports.
enum class source_status_t : uint8_t {
    done,
    divide_error, // #DE, nothing written
    pending,      // a service left an exception pending, nothing written
};

// The end of a source form once the operation ran; `loc` holds what the
// operation reported (the operand is no longer needed).
template <class S>
__attribute__((always_inline)) inline I386_HANDLER(source_finish) {
    const source_status_t status = static_cast<source_status_t>(loc);
    if (status != source_status_t::done) [[unlikely]] {
        if (status == source_status_t::divide_error) I386_TAIL(raise_divide_error);
        I386_TAIL(exit_with_exception);
    }
    I386_TAIL(next_instruction<S>);
}

// An operation type provides `immediate` and
//   template <unsigned Bits>
//   static source_status_t execute(cpu_state_t*, uint64_t word, uint64_t loc,
//                                  uint32_t value, uint32_t imm);
template <class S, class Op, unsigned Bits>
I386_HANDLER(source_memory_body) {
    uint32_t imm;
    if (!fetch_immediate<S, Op::immediate, Bits>(cpu, start, cursor, imm)) [[unlikely]]
        I386_TAIL(exit_with_exception);
    uint32_t value;
    if (!operand_load<S, Bits / 8>(cpu, word, loc, value)) [[unlikely]]
        I386_TAIL(exit_with_exception);
    const source_status_t status = Op::template execute<Bits>(cpu, word, loc, value, imm);
    loc = static_cast<uint64_t>(status);
    I386_TAIL(source_finish<S>);
}

template <class S, class Op, unsigned Bits>
I386_HANDLER(source_register_body) {
    uint32_t imm;
    if (!fetch_immediate<S, Op::immediate, Bits>(cpu, start, cursor, imm)) [[unlikely]]
        I386_TAIL(exit_with_exception);
    const source_status_t status =
        Op::template execute<Bits>(cpu, word, loc, get_reg<Bits>(cpu, loc_rm(loc)), imm);
    loc = static_cast<uint64_t>(status);
    I386_TAIL(source_finish<S>);
}

template <class S, class Op, unsigned Bits, unsigned ModRM>
I386_HANDLER(source_register_stub) {
    static_assert((ModRM >> 6) == 3);
    loc = make_register_loc(ModRM & 7, (ModRM >> 3) & 7);
    I386_TAIL((source_register_body<S, Op, Bits>));
}

// The memory stub of one effective-address form (Ea: mod 0-2 and rm, reg
// field 0); the reg field of the dispatched word completes the locator.
template <class S, class Op, unsigned Bits, unsigned Ea>
I386_HANDLER(source_memory_stub) {
    static_assert((Ea >> 6) != 3 && (Ea & 0x38) == 0);
    if (!decode_ea<S, Ea>(cpu, start, cursor, loc)) [[unlikely]]
        I386_TAIL(exit_with_exception);
    loc |= uint64_t(op_reg(op)) << 40;
    I386_TAIL((source_memory_body<S, Op, Bits>));
}

// The stubs of one source body, for the route builder (modrm_routes.h).
template <class S, class Op, unsigned Bits>
struct source_stubs_t {
    template <unsigned ModRM>
    static constexpr handler_fn register_form = &source_register_stub<S, Op, Bits, ModRM>;
    template <unsigned Ea>
    static constexpr handler_fn memory_form = &source_memory_stub<S, Op, Bits, Ea>;
};

// ---------------------------------------------------------------------------
// Products and quotients.

template <unsigned Bits>
inline int64_t sign_extend(uint64_t v) {
    return static_cast<int64_t>(v << (64 - Bits)) >> (64 - Bits);
}

// A product split into the halves of width Bits, and whether the high half
// carries information (CF = OF).
struct product_t {
    uint32_t low, high;
    bool overflow;
};

template <unsigned Bits, bool Signed>
inline product_t multiply(uint32_t a, uint32_t b) {
    constexpr uint32_t mask = width_mask<Bits>;
    if constexpr (Signed) {
        const int64_t p = sign_extend<Bits>(a & mask) * sign_extend<Bits>(b & mask);
        const uint32_t low = static_cast<uint32_t>(p) & mask;
        return {low, static_cast<uint32_t>(static_cast<uint64_t>(p) >> Bits) & mask,
                p != sign_extend<Bits>(low)};
    } else {
        const uint64_t p = uint64_t(a & mask) * uint64_t(b & mask);
        const uint32_t high = static_cast<uint32_t>(p >> Bits) & mask;
        return {static_cast<uint32_t>(p) & mask, high, high != 0};
    }
}

// The flags of a multiplication: CF = OF = the overflow; SF, ZF and PF, which
// the architecture leaves undefined, follow the low half of the product (the
// destination register of the truncating forms) and AF is 0, the same on
// every host.
template <unsigned Bits>
inline void store_product_flags(cpu_state_t* cpu, const product_t& p) {
    const alu_result_t r = flags_logic<Bits>(p.low);
    set_flag_bytes(cpu, p.overflow ? 1 : 0, static_cast<uint8_t>(r.lahf | (p.overflow ? flag_cf : 0)));
}

// MUL (Signed false) and IMUL with one operand: the accumulator times the
// operand into AX, DX:AX or EDX:EAX. Both factors are read before anything
// is written, so MUL AH and MUL EDX take the old register values.
template <bool Signed>
struct alu_mul_t {
    static constexpr immediate_t immediate = immediate_t::none;
    template <unsigned Bits>
    static source_status_t execute(cpu_state_t* cpu, uint64_t, uint64_t, uint32_t value, uint32_t) {
        const product_t p = multiply<Bits, Signed>(get_reg<Bits>(cpu, 0), value);
        if constexpr (Bits == 8) {
            set_reg<16>(cpu, 0, p.low | (p.high << 8));
        } else {
            set_reg<Bits>(cpu, 0, p.low);
            set_reg<Bits>(cpu, 2, p.high);
        }
        store_product_flags<Bits>(cpu, p);
        return source_status_t::done;
    }
};

// DIV (Signed false) and IDIV: AX, DX:AX or EDX:EAX by the operand; quotient
// to AL, AX or EAX, remainder to AH, DX or EDX. No flag changes. A zero
// divisor raises #DE; a quotient that does not fit asks the machine for a
// substitute (a game setting may want the largest value instead of the
// fault), which is taken when it fits.
template <bool Signed>
struct alu_div_t {
    static constexpr immediate_t immediate = immediate_t::none;

    template <unsigned Bits>
    static source_status_t execute(cpu_state_t* cpu, uint64_t word, uint64_t, uint32_t value, uint32_t) {
        constexpr uint32_t mask = width_mask<Bits>;
        const uint32_t divisor = value & mask;
        if (divisor == 0) return source_status_t::divide_error;
        uint64_t dividend;
        if constexpr (Bits == 8)
            dividend = get_reg<16>(cpu, 0);
        else
            dividend = (uint64_t(get_reg<Bits>(cpu, 2)) << Bits) | get_reg<Bits>(cpu, 0);

        uint64_t quotient; // 2 x Bits wide, two's complement when signed
        uint32_t remainder;
        bool fits;
        if constexpr (Signed) {
            const int64_t n = sign_extend<2 * Bits>(dividend);
            const int64_t d = sign_extend<Bits>(divisor);
            int64_t q, r;
            if (Bits == 32 && n == INT64_MIN && d == -1) {
                // The one quotient beyond the double width: 2^63.
                q = INT64_MIN;
                r = 0;
            } else {
                q = n / d;
                r = n % d;
            }
            fits = q >= -(int64_t(1) << (Bits - 1)) && q <= (int64_t(1) << (Bits - 1)) - 1;
            quotient = static_cast<uint64_t>(q);
            remainder = static_cast<uint32_t>(r) & mask;
        } else {
            quotient = dividend / divisor;
            remainder = static_cast<uint32_t>(dividend % divisor);
            fits = quotient <= mask;
        }
        if (!fits) [[unlikely]] {
            // The default answer: the double-width quotient, zero-extended.
            if constexpr (Bits < 32) quotient &= (uint64_t(1) << (2 * Bits)) - 1;
            sync_counters(cpu, word);
            const int64_t answer = cpu->call_divide_overflow(Signed, int(Bits), quotient);
            if (cpu->pending_vector) return source_status_t::pending;
            if constexpr (Signed)
                fits = answer >= -(int64_t(1) << (Bits - 1)) && answer <= (int64_t(1) << (Bits - 1)) - 1;
            else
                fits = static_cast<uint64_t>(answer) <= mask;
            if (!fits) return source_status_t::divide_error;
            quotient = static_cast<uint64_t>(answer);
        }
        if constexpr (Bits == 8) {
            set_reg<16>(cpu, 0, (static_cast<uint32_t>(quotient) & 0xFF) | (remainder << 8));
        } else {
            set_reg<Bits>(cpu, 0, static_cast<uint32_t>(quotient));
            set_reg<Bits>(cpu, 2, remainder);
        }
        return source_status_t::done;
    }
};

// F6h and F7h /2-/7 (/0 is TEST, alu_logic.h; /1 raises #UD there).
template <class S>
void register_group3(table_builder_t& b) {
    using B = byte_form_set<S>;
    constexpr unsigned w = S::op_bits;
    add_modrm<alu_stubs_t<B, alu_not_t, 8, alu_form_t::rm_only>, row(2)>(b, 0xF6);
    add_modrm<alu_stubs_t<S, alu_not_t, w, alu_form_t::rm_only>, row(2)>(b, 0xF7);
    add_modrm<alu_stubs_t<B, alu_neg_t, 8, alu_form_t::rm_only>, row(3)>(b, 0xF6);
    add_modrm<alu_stubs_t<S, alu_neg_t, w, alu_form_t::rm_only>, row(3)>(b, 0xF7);
    add_modrm<source_stubs_t<B, alu_mul_t<false>, 8>, row(4)>(b, 0xF6);
    add_modrm<source_stubs_t<S, alu_mul_t<false>, w>, row(4)>(b, 0xF7);
    add_modrm<source_stubs_t<B, alu_mul_t<true>, 8>, row(5)>(b, 0xF6);
    add_modrm<source_stubs_t<S, alu_mul_t<true>, w>, row(5)>(b, 0xF7);
    add_modrm<source_stubs_t<B, alu_div_t<false>, 8>, row(6)>(b, 0xF6);
    add_modrm<source_stubs_t<S, alu_div_t<false>, w>, row(6)>(b, 0xF7);
    add_modrm<source_stubs_t<B, alu_div_t<true>, 8>, row(7)>(b, 0xF6);
    add_modrm<source_stubs_t<S, alu_div_t<true>, w>, row(7)>(b, 0xF7);
}

} // namespace i386::interp
