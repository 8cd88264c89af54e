// Near and far control transfers in the two flat sets.
#include "i386/interp/control_far.h"
#include "i386/interp/control_near.h"

namespace i386::interp {

template void register_control_near<flat_o32>(table_builder_t& b);
template void register_control_far<flat_o32>(table_builder_t& b);
template void register_control_near<flat_o16>(table_builder_t& b);
template void register_control_far<flat_o16>(table_builder_t& b);

} // namespace i386::interp
