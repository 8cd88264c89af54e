// ADD, OR and ADC: their operations, and their forms in a handler set
// (00h-05h and 80h-83h /0; 08h-0Dh and /1; 10h-15h and /2).
#pragma once

#include "i386/interp/alu.h"

namespace i386::interp {

struct alu_add_t : alu_operation_t {
    template <unsigned Bits>
    static alu_result_t apply(uint32_t d, uint32_t s, uint8_t) {
        return flags_add<Bits>(d, s);
    }
};

struct alu_or_t : alu_operation_t {
    template <unsigned Bits>
    static alu_result_t apply(uint32_t d, uint32_t s, uint8_t) {
        return flags_logic<Bits>(d | s);
    }
};

// The carry-in is CF as the flags stood before the instruction: the template
// reads the flag byte just before the operation, after every access that can
// fail, and stores the new flags only once nothing can fail any more.
struct alu_adc_t : alu_operation_t {
    template <unsigned Bits>
    static alu_result_t apply(uint32_t d, uint32_t s, uint8_t lahf_in) {
        return flags_adc<Bits>(d, s, lahf_in);
    }
};

template <class S>
void register_add_or_adc(table_builder_t& b) {
    register_alu_binary<S, alu_add_t, 0x00, 0>(b);
    register_alu_binary<S, alu_or_t, 0x08, 1>(b);
    register_alu_binary<S, alu_adc_t, 0x10, 2>(b);
}

} // namespace i386::interp
