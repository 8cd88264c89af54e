// SBB, AND and SUB in the two flat sets. The two sets share their byte forms, so one unit
// compiles both.
#include "i386/interp/alu_sbb_and_sub.h"

namespace i386::interp {

template void register_sbb_and_sub<flat_o32>(table_builder_t& b);
template void register_sbb_and_sub<flat_o16>(table_builder_t& b);

} // namespace i386::interp
