// The ALU families of a handler set. Each family is instantiated outside the
// per-set units, in units of its own (families/*.cpp), one per pair of sets
// that share their byte forms (same model and address size); this keeps the
// per-set units small and spreads the compile over more translation units.
#pragma once

#include "i386/interp/table_builder.h"

namespace i386::interp {

// 00h-05h, 08h-0Dh, 10h-15h and 80h-83h /0-/2 (alu_add_or_adc.h).
template <class S>
void register_add_or_adc(table_builder_t& b);

} // namespace i386::interp
