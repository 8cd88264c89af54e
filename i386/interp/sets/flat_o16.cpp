// Instantiation of the handler set flat_o16.
#include "i386/interp/handler_sets.h"

namespace i386::interp {

void register_flat_o16(table_builder_t& b) {
    register_handler_set<flat_o16>(b);
}

} // namespace i386::interp
