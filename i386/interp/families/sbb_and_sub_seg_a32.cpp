// SBB, AND and SUB in the two segmented sets with 32-bit addresses. The two sets
// share their byte forms, so one unit compiles both.
#include "i386/interp/alu_sbb_and_sub.h"

namespace i386::interp {

template void register_sbb_and_sub<seg_o16_a32>(table_builder_t& b);
template void register_sbb_and_sub<seg_o32_a32>(table_builder_t& b);

} // namespace i386::interp
