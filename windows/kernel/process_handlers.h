// The registration list of kernel32's process rows (ExitProcess,
// GetCommandLineA/W, GetStartupInfoA/W, GetStdHandle, GetCurrentProcess(Id),
// SetPriorityClass, GetProcessAffinityMask, GetProcessVersion) and of its
// standard-output rows (WriteFile, WriteConsoleA/W): the handler names of the
// Win32 table and their member functions.
#pragma once

#include <span>

#include "windows/core/exports/export_table.h"

namespace windows {

std::span<const handler_binding_t> process_export_handlers();

} // namespace windows
