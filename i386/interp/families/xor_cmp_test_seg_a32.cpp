// XOR, CMP and TEST in the two segmented sets with 32-bit addresses. The two sets share their byte forms, so
// one unit compiles both.
#include "i386/interp/alu_xor_cmp_test.h"

namespace i386::interp {

template void register_xor_cmp_test<seg_o16_a32>(table_builder_t& b);
template void register_xor_cmp_test<seg_o32_a32>(table_builder_t& b);

} // namespace i386::interp
