// The r/m operand of the two-byte instructions that decode their ModRM byte
// through the set's decoder table (I386_DECODE_MODRM): the register named by
// rm, or the memory operand of the locator.
#pragma once

#include "i386/interp/flat.h"

namespace i386::interp {

// Reads the r/m operand at width Bits; false when a memory read faulted (the
// exception is pending and nothing has changed).
template <class S, unsigned Bits>
inline bool rm_load(cpu_state_t* cpu, uint64_t word, uint64_t loc, uint32_t& value) {
    if (loc & loc_register_form) {
        value = get_reg<Bits>(cpu, loc_rm(loc));
        return true;
    }
    return operand_load<S, Bits / 8>(cpu, word, loc, value);
}

// Handler side: fetch and decode the ModRM byte, then read the r/m operand
// at width Bits into `var` (declared here); leaves through
// exit_with_exception when a fetch or the read faulted. `loc` then names the
// operand and the reg-field register.
#define I386_LOAD_RM(S, Bits, var)                                                                           \
    I386_DECODE_MODRM(S, var##_modrm_);                                                                      \
    (void)var##_modrm_;                                                                                      \
    uint32_t var;                                                                                            \
    if (!::i386::interp::rm_load<S, Bits>(cpu, word, loc, var)) [[unlikely]]                                 \
    I386_TAIL(::i386::interp::exit_with_exception)

} // namespace i386::interp
