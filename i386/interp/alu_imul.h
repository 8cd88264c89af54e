// IMUL with a destination register: 69h (r/m times an immediate of the
// operand width), 6Bh (r/m times a sign-extended byte) and 0Fh AFh (r/m times
// the destination). The product is cut to the operand width; CF = OF tell
// whether it had to be.
#pragma once

#include "i386/interp/alu_group3.h"

namespace i386::interp {

template <immediate_t Imm>
struct alu_imul_t {
    static constexpr immediate_t immediate = Imm;
    template <unsigned Bits>
    static source_status_t execute(cpu_state_t* cpu, uint64_t, uint64_t loc, uint32_t value, uint32_t imm) {
        const unsigned destination = loc_reg(loc);
        const uint32_t factor = Imm == immediate_t::none ? get_reg<Bits>(cpu, destination) : imm;
        const product_t p = multiply<Bits, true>(value, factor);
        set_reg<Bits>(cpu, destination, p.low);
        store_product_flags<Bits>(cpu, p);
        return source_status_t::done;
    }
};

// 0Fh AFh: the dispatch took 0Fh and AFh, so the ModRM byte is fetched here
// and decoded through the set's decoder table (one handler instead of 256
// stubs for a rare form).
template <class S>
I386_HANDLER(imul_0f_af) {
    using Op = alu_imul_t<immediate_t::none>;
    I386_DECODE_MODRM(S, modrm);
    (void)modrm;
    if (loc & loc_register_form) I386_TAIL((source_register_body<S, Op, S::op_bits>));
    I386_TAIL((source_memory_body<S, Op, S::op_bits>));
}

template <class S>
void register_imul(table_builder_t& b) {
    constexpr unsigned w = S::op_bits;
    add_modrm<source_stubs_t<S, alu_imul_t<immediate_t::full>, w>>(b, 0x69);
    add_modrm<source_stubs_t<S, alu_imul_t<immediate_t::simm8>, w>>(b, 0x6B);
    b.add(0x0F | (0xAF << 8), &imul_0f_af<S>);
}

} // namespace i386::interp
