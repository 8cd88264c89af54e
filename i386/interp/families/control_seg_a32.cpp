// Near and far control transfers in the two segmented sets with 32-bit addresses.
#include "i386/interp/control_far.h"
#include "i386/interp/control_near.h"

namespace i386::interp {

template void register_control_near<seg_o32_a32>(table_builder_t& b);
template void register_control_far<seg_o32_a32>(table_builder_t& b);
template void register_control_near<seg_o16_a32>(table_builder_t& b);
template void register_control_far<seg_o16_a32>(table_builder_t& b);

} // namespace i386::interp
