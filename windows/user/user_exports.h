// The USER32 export handlers: one adapter per handler name of the user32
// rows, made from the one list user_exports.inc (handler, argument count,
// implementation), which scripts/gen_user_exports.py writes from the rows and
// user_implementations.txt. A handler whose implementation is not built yet
// is bound to the pending adapter, which stops the run naming the export, so
// a later family only changes its line of user_implementations.txt.
#pragma once

#include <cstdint>
#include <span>

#include "qel/string.h"
#include "windows/core/exports/export_table.h"

namespace windows {

struct user_export_t {
    const char* handler_name;
    // The dwords the adapter reads from the guest stack.
    uint8_t argument_count;
    // False for the pending adapter.
    bool built;
};

// The list's entries in row order (the handlers bound elsewhere are not in it).
std::span<const user_export_t> user_exports();

// The registration list of the adapters (Win32 table).
std::span<const handler_binding_t> user_export_handlers();

// The symbolic name of a window message for traces and fatal reports:
// "WM_PAINT", or by range "WM_AFX:370h", "WM_USER:400h", "WM_APP:C000h",
// "WM_UNKNOWN:4h". Formed only where a text needs it.
qel::string_t message_name(uint32_t message);

} // namespace windows
