// The logical operations OR, AND, XOR and TEST, and their forms in a handler
// set (08h-0Dh, 20h-25h, 30h-35h and 80h-83h /1, /4, /6; 84h, 85h, A8h, A9h,
// F6h /0 and F7h /0). TEST only reads its destination.
#pragma once

#include "i386/interp/alu.h"

namespace i386::interp {

struct alu_or_t : alu_operation_t {
    static constexpr bool whole_register = true;
    static constexpr in_memory_t in_memory = in_memory_t::or_;
    template <unsigned Bits>
    static alu_result_t apply(uint32_t d, uint32_t s, uint32_t) {
        return flags_logic_op<logic_t::or_, Bits>(d, s);
    }
};

// AF after AND is 0, the rule of every logical operation (flags.h).
struct alu_and_t : alu_operation_t {
    static constexpr bool whole_register = true;
    static constexpr in_memory_t in_memory = in_memory_t::and_;
    template <unsigned Bits>
    static alu_result_t apply(uint32_t d, uint32_t s, uint32_t) {
        return flags_logic_op<logic_t::and_, Bits>(d, s);
    }
};

struct alu_xor_t : alu_operation_t {
    static constexpr bool whole_register = true;
    static constexpr in_memory_t in_memory = in_memory_t::xor_;
    template <unsigned Bits>
    static alu_result_t apply(uint32_t d, uint32_t s, uint32_t) {
        return flags_logic_op<logic_t::xor_, Bits>(d, s);
    }
};

struct alu_test_t : alu_operation_t {
    static constexpr in_memory_t in_memory = in_memory_t::test;
    static constexpr bool writes_result = false;
    static constexpr bool whole_register = true;
    template <unsigned Bits>
    static alu_result_t apply(uint32_t d, uint32_t s, uint32_t) {
        return flags_logic_op<logic_t::test, Bits>(d, s);
    }
};

// TEST has no reg,r/m direction (AND-ing is symmetric): 84h and 85h are
// r/m,reg forms, A8h and A9h the accumulator forms, and the immediate forms
// live in group 3 (F6h /0, F7h /0). The /1 rows of F6h and F7h are an
// undocumented alias of /0 on real processors; this processor model raises
// #UD for them.
template <class S>
void register_test(table_builder_t& b) {
    using B = byte_form_set<S>;
    constexpr unsigned w = S::op_bits;
    add_modrm<alu_stubs_t<B, alu_test_t, 8, alu_form_t::rm_reg>>(b, 0x84);
    add_modrm<alu_stubs_t<S, alu_test_t, w, alu_form_t::rm_reg>>(b, 0x85);
    b.add_all(0xA8, &alu_accumulator<B, alu_test_t, 8>);
    b.add_all(0xA9, &alu_accumulator<S, alu_test_t, w>);
    add_modrm<alu_stubs_t<B, alu_test_t, 8, alu_form_t::rm_imm8>, row(0)>(b, 0xF6);
    add_modrm<alu_stubs_t<S, alu_test_t, w, alu_form_t::rm_imm>, row(0)>(b, 0xF7);
}

template <class S>
void register_logic(table_builder_t& b) {
    register_alu_binary<S, alu_or_t, 0x08, 1>(b);
    register_alu_binary<S, alu_and_t, 0x20, 4>(b);
    register_alu_binary<S, alu_xor_t, 0x30, 6>(b);
    register_test<S>(b);
}

} // namespace i386::interp
