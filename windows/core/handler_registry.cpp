// Binds every subsystem's registration list to its export table, once.
#include "windows/core/handler_registry.h"

#include <mutex>

#include "windows/core/exports/typed_exports.h"
#include "windows/core/internal_module.h"
#include "windows/kernel/process_handlers.h"
#include "windows/win16/user16.h"

namespace windows {

void bind_all_export_handlers() {
    static std::once_flag bound;
    std::call_once(bound, [] {
        bind_export_handlers(export_table_id_t::win32, process_export_handlers());
        bind_export_handlers(export_table_id_t::win32, internal_export_handlers_win32());
        bind_export_handlers(export_table_id_t::win16, internal_export_handlers_win16());
        bind_typed_exports(export_table_id_t::win32);
        bind_typed_exports(export_table_id_t::win16);
        bind_typed_exports(export_table_id_t::com);
        bind_export_handlers(export_table_id_t::win16, user16_resource_export_handlers());
    });
}

} // namespace windows
