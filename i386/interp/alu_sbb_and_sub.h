// SBB, AND and SUB: their operations, and their forms in a handler set
// (18h-1Dh and 80h-83h /3; 20h-25h and /4; 28h-2Dh and /5).
#pragma once

#include "i386/interp/alu.h"

namespace i386::interp {

// The borrow-in is CF as the flags stood before the instruction: the template
// reads the flag byte just before the operation, after every access that can
// fail, and stores the new flags only once nothing can fail any more, so a
// restarted SBB borrows what its first attempt found.
struct alu_sbb_t : alu_operation_t {
    template <unsigned Bits>
    static alu_result_t apply(uint32_t d, uint32_t s, uint8_t lahf_in) {
        return flags_sbb<Bits>(d, s, lahf_in);
    }
};

// AF after AND is 0, the rule of every logical operation (flags.h).
struct alu_and_t : alu_operation_t {
    template <unsigned Bits>
    static alu_result_t apply(uint32_t d, uint32_t s, uint8_t) {
        return flags_logic<Bits>(d & s);
    }
};

struct alu_sub_t : alu_operation_t {
    template <unsigned Bits>
    static alu_result_t apply(uint32_t d, uint32_t s, uint8_t) {
        return flags_sub<Bits>(d, s);
    }
};

template <class S>
void register_sbb_and_sub(table_builder_t& b) {
    register_alu_binary<S, alu_sbb_t, 0x18, 3>(b);
    register_alu_binary<S, alu_and_t, 0x20, 4>(b);
    register_alu_binary<S, alu_sub_t, 0x28, 5>(b);
}

} // namespace i386::interp
