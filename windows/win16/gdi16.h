// GDI.EXE's handlers for 16-bit programs (win16/gdi16.cpp): the same drawing,
// object and text code gdi32 serves, reached through 16-bit argument words.
#pragma once

#include <span>

#include "windows/core/exports/export_table.h"

namespace windows {

// The registration list of the Win16 table's GDI.EXE rows.
std::span<const handler_binding_t> gdi16_export_handlers();

} // namespace windows
