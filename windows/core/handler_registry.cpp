// Binds the typed handlers of every export table, once.
#include "windows/core/handler_registry.h"

#include <mutex>

#include "windows/core/exports/typed_exports.h"

namespace windows {

void bind_all_export_handlers() {
    static std::once_flag bound;
    std::call_once(bound, [] {
        bind_typed_exports(export_table_id_t::win32);
        bind_typed_exports(export_table_id_t::win16);
        bind_typed_exports(export_table_id_t::com);
    });
}

} // namespace windows
