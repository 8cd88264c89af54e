#include "qel/exception.h"

namespace qel {

// Defined here so the class's virtual table is emitted once, with the library.
string_exception_t::~string_exception_t() = default;

} // namespace qel
