// IMUL with a destination register in the two segmented sets with 16-bit addresses. One unit compiles
// both.
#include "i386/interp/alu_imul.h"

namespace i386::interp {

template void register_imul<seg_o16_a16>(table_builder_t& b);
template void register_imul<seg_o32_a16>(table_builder_t& b);

} // namespace i386::interp
