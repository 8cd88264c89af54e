// Binding the export tables to their handlers.
//
// Every row that names a handler names its implementation too, and the build
// makes the handlers from those rows (exports/typed_exports.h).
// bind_all_export_handlers binds them to their tables. It runs once per
// program, before the first process: later calls do nothing.
#pragma once

namespace windows {

void bind_all_export_handlers();

} // namespace windows
