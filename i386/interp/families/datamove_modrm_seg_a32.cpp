// The data-movement forms with a ModRM byte in the two segmented sets with
// 32-bit addresses.
#include "i386/interp/datamove_modrm.h"

namespace i386::interp {

template void register_datamove_modrm<seg_o16_a32>(table_builder_t& b);
template void register_datamove_modrm<seg_o32_a32>(table_builder_t& b);

} // namespace i386::interp
