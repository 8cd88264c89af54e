// Binding the export tables to their handlers.
//
// Every subsystem keeps a registration list of (handler name, member function)
// pairs for the rows it implements; bind_all_export_handlers hands each list to
// its table, kernel's first, and binds the AddRef methods of the COM table.
// It runs once per program, before the first process: later calls do nothing.
#pragma once

#include <span>

#include "windows/core/exports/export_table.h"

namespace windows {

void bind_all_export_handlers();

// --- The registration lists ---

// KERNEL's shared handlers (windows/kernel/kernel_handlers.cpp): Win32 table.
std::span<const handler_binding_t> kernel_export_handlers();
// USER's message boxes (windows/user/message_box.cpp): Win32 table.
std::span<const handler_binding_t> message_box_export_handlers();

// Binds every COM row named "AddRef" or "..._AddRef" that has no handler to
// the shared AddRef handler. Those rows name no handler in the table, so they
// are found by their export name; one whose argument size is 0 gets 1, the
// interface pointer that the method's stdcall return must remove. The same on
// any rows (a copy of the table in tests).
void bind_com_addref_handlers(std::span<api_export_t> rows);

} // namespace windows
