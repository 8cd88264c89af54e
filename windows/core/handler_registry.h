// Binding the export tables to their handlers.
//
// The rows that name a typed implementation get their handlers from the build
// (exports/typed_exports.h). The few rows that cannot (see the lists' own
// headers: ExitProcess, the timer thread's rows, Win16's _WSPRINTF) are bound
// from their subsystems' registration lists of (handler name, member
// function) pairs. bind_all_export_handlers hands each list to its table and
// binds the typed handlers. It runs once per program, before the first
// process: later calls do nothing.
#pragma once

namespace windows {

void bind_all_export_handlers();

} // namespace windows
