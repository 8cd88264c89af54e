// Instantiation of the handler set flat_o32.
#include "i386/interp/handler_sets.h"

namespace i386::interp {

void register_flat_o32(table_builder_t& b) {
    register_handler_set<flat_o32>(b);
}

} // namespace i386::interp
