// The data-movement forms without a ModRM byte in all six sets.
#include "i386/interp/datamove_plain.h"

namespace i386::interp {

template void register_datamove_plain<seg_o32_a32>(table_builder_t& b);
template void register_datamove_plain<seg_o16_a32>(table_builder_t& b);
template void register_datamove_plain<seg_o32_a16>(table_builder_t& b);
template void register_datamove_plain<seg_o16_a16>(table_builder_t& b);
template void register_datamove_plain<flat_o32>(table_builder_t& b);
template void register_datamove_plain<flat_o16>(table_builder_t& b);

} // namespace i386::interp
