// KERNEL.EXE's handlers for 16-bit programs (win16/kernel.cpp), with the two
// Win16 rows of the internal module that a task reaches: the task start and
// the interrupt stub DOS3CALL reports for every vector.
#pragma once

#include <span>

#include "windows/core/exports/export_table.h"

namespace windows {

// The registration list of the Win16 table's KERNEL.EXE rows and the
// internal module's __INTERNALTHREADATTACH and __INTERNALINTSTUB.
std::span<const handler_binding_t> kernel16_export_handlers();
// The registration list of LOADLIBRARY, FREELIBRARY and GETPROCADDRESS
// (win16/library16.cpp).
std::span<const handler_binding_t> library16_export_handlers();

} // namespace windows
