// The r/m operand of the two-byte instructions that decode their ModRM byte
// through the set's decoder table (I386_DECODE_MODRM): the register named by
// rm, or the memory operand of the locator.
#pragma once

#include "i386/interp/flat.h"

namespace i386::interp {

// Reads the r/m operand at width Bits; false when a memory read faulted (the
// exception is pending and nothing has changed).
template <class S, unsigned Bits>
inline bool rm_load(i386_t* cpu, uint64_t word, uint64_t loc, uint32_t& value) {
    if (loc & loc_register_form) {
        value = get_reg<Bits>(cpu, loc_rm(loc));
        return true;
    }
    return operand_load<S, Bits / 8>(cpu, word, loc, value);
}

} // namespace i386::interp
