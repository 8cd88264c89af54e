// The data-movement forms with a ModRM byte in the two flat sets.
#include "i386/interp/datamove_modrm.h"

namespace i386::interp {

template void register_datamove_modrm<flat_o32>(table_builder_t& b);
template void register_datamove_modrm<flat_o16>(table_builder_t& b);

} // namespace i386::interp
