// Instantiation of the handler set seg_o32_a32.
#include "i386/interp/handler_sets.h"

namespace i386::interp {

void register_seg_o32_a32(table_builder_t& b) {
    register_handler_set<seg_o32_a32>(b);
}

} // namespace i386::interp
