// IMUL with a destination register in the two flat sets. One unit compiles both.
#include "i386/interp/alu_imul.h"

namespace i386::interp {

template void register_imul<flat_o32>(table_builder_t& b);
template void register_imul<flat_o16>(table_builder_t& b);

} // namespace i386::interp
