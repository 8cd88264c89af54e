// The registration list of kernel32's ExitProcess row, the one process row
// bound by hand: a thread of a process whose end is under way calls it again
// and must not read its argument from a stack that may be gone, so the row
// cannot read its words before the call as a typed implementation's does.
#pragma once

#include <span>

#include "windows/core/exports/export_table.h"

namespace windows {

std::span<const handler_binding_t> process_export_handlers();

} // namespace windows
