// The arithmetic operations ADD, ADC, SUB, SBB and CMP, and their forms in a
// handler set (00h-05h, 10h-15h, 28h-2Dh, 18h-1Dh, 38h-3Dh and 80h-83h /0,
// /2, /5, /3, /7). CMP only reads its destination.
#pragma once

#include "i386/interp/alu.h"

namespace i386::interp {

struct alu_add_t : alu_operation_t {
    static constexpr bool whole_register = true;
    static constexpr in_memory_t in_memory = in_memory_t::add;
    template <unsigned Bits>
    static alu_result_t apply(uint32_t d, uint32_t s, uint32_t) {
        return flags_add<Bits>(d, s);
    }
};

// The carry-in is CF as the flags stood before the instruction: the template
// reads the flag byte just before the operation, after every access that can
// fail, and stores the new flags only once nothing can fail any more.
struct alu_adc_t : alu_operation_t {
    static constexpr bool whole_register = true;
    static constexpr in_memory_t in_memory = in_memory_t::adc;
    template <unsigned Bits>
    static alu_result_t apply(uint32_t d, uint32_t s, uint32_t flags_in) {
        return flags_adc<Bits>(d, s, flags_in);
    }
};

struct alu_sub_t : alu_operation_t {
    static constexpr bool whole_register = true;
    static constexpr in_memory_t in_memory = in_memory_t::sub;
    template <unsigned Bits>
    static alu_result_t apply(uint32_t d, uint32_t s, uint32_t) {
        return flags_sub<Bits>(d, s);
    }
};

// The borrow-in is CF as the flags stood before the instruction: the template
// reads the flag byte just before the operation, after every access that can
// fail, and stores the new flags only once nothing can fail any more, so a
// restarted SBB borrows what its first attempt found.
struct alu_sbb_t : alu_operation_t {
    static constexpr bool whole_register = true;
    static constexpr in_memory_t in_memory = in_memory_t::sbb;
    template <unsigned Bits>
    static alu_result_t apply(uint32_t d, uint32_t s, uint32_t flags_in) {
        return flags_sbb<Bits>(d, s, flags_in);
    }
};

struct alu_cmp_t : alu_operation_t {
    static constexpr bool whole_register = true;
    static constexpr in_memory_t in_memory = in_memory_t::cmp;
    static constexpr bool writes_result = false;
    template <unsigned Bits>
    static alu_result_t apply(uint32_t d, uint32_t s, uint32_t) {
        return flags_sub<Bits>(d, s);
    }
};

template <class S>
void register_arithmetic(table_builder_t& b) {
    register_alu_binary<S, alu_add_t, 0x00, 0>(b);
    register_alu_binary<S, alu_adc_t, 0x10, 2>(b);
    register_alu_binary<S, alu_sbb_t, 0x18, 3>(b);
    register_alu_binary<S, alu_sub_t, 0x28, 5>(b);
    register_alu_binary<S, alu_cmp_t, 0x38, 7>(b);
}

} // namespace i386::interp
