// The handlers that the export-table tool makes from the rows naming a typed
// implementation (export_rows.txt's sixth field): one per handler name, the
// shared adapter of core/export_adapter.h instantiated for the implementation
// and the words its rows read.
#pragma once

#include <cstdint>
#include <span>

#include "windows/core/exports/export_table.h"

namespace windows {

struct typed_export_t {
    const char* handler_name;
    api_handler_t handler;
    // The argument words the handler reads from the guest stack (`this`
    // included for COM methods); a stdcall row's stub removes as many.
    uint8_t reads;
};

// A table's typed handlers, in the order of their first rows.
std::span<const typed_export_t> typed_exports(export_table_id_t table);

// Binds a table's typed handlers to its rows (start-up, once).
void bind_typed_exports(export_table_id_t table);

} // namespace windows
