// Instantiation of the handler set seg_o32_a16.
#include "i386/interp/handler_sets.h"

namespace i386::interp {

void register_seg_o32_a16(table_builder_t& b) {
    register_handler_set<seg_o32_a16>(b);
}

} // namespace i386::interp
