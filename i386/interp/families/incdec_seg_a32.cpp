// INC and DEC in the two segmented sets with 32-bit addresses. The two sets share their byte forms, so one
// unit compiles both.
#include "i386/interp/alu_incdec.h"

namespace i386::interp {

template void register_incdec<seg_o16_a32>(table_builder_t& b);
template void register_incdec<seg_o32_a32>(table_builder_t& b);

} // namespace i386::interp
