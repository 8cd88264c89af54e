// The control-transfer families of a handler set, instantiated in units of
// their own (families/control_*.cpp).
#pragma once

#include "i386/interp/table_builder.h"

namespace i386::interp {

// 70h-7Fh, 0Fh 80h-8Fh, EBh, E9h, E0h-E3h, E8h, C2h, C3h, C9h, FFh /2 and /4
// (control_near.h).
template <class S>
void register_control_near(table_builder_t& b);

// EAh, 9Ah, FFh /3 and /5, CAh, CBh, C8h, CCh, CDh, CEh, CFh (control_far.h).
template <class S>
void register_control_far(table_builder_t& b);

} // namespace i386::interp
