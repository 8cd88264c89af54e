// Binds every subsystem's registration list to its export table, once.
#include "windows/core/handler_registry.h"

#include <mutex>

#include "windows/core/internal_module.h"
#include "windows/core/process.h"
#include "windows/core/process_setup.h"
#include "windows/core/exceptions.h"
#include "windows/core/exports/typed_exports.h"
#include "windows/directx/com_handlers.h"
#include "windows/kernel/process_handlers.h"
#include "windows/kernel/threads.h"
#include "windows/win16/user16.h"

namespace windows {

namespace {

// The AddRef method of every COM interface: one handler, traced with its one
// value.
constexpr handler_binding_t addref_bindings[] = {{"AddRef", &windows_process_t::com_addref_handler}};

} // namespace

void bind_all_export_handlers() {
    static std::once_flag bound;
    std::call_once(bound, [] {
        bind_export_handlers(export_table_id_t::win32, kernel_export_handlers());
        bind_export_handlers(export_table_id_t::win32, thread_export_handlers());
        bind_export_handlers(export_table_id_t::win32, process_export_handlers());
        bind_export_handlers(export_table_id_t::win32, exception_export_handlers());
        bind_export_handlers(export_table_id_t::win32, internal_export_handlers_win32());
        bind_export_handlers(export_table_id_t::win16, internal_export_handlers_win16());
        bind_export_handlers(export_table_id_t::win32, process_setup_export_handlers());
        bind_export_handlers(export_table_id_t::win32, message_box_export_handlers());
        bind_typed_exports(export_table_id_t::win32);
        bind_typed_exports(export_table_id_t::win16);
        bind_typed_exports(export_table_id_t::com);
        bind_export_handlers(export_table_id_t::win32, image_list_export_handlers());
        bind_export_handlers(export_table_id_t::win32, property_sheet_export_handlers());
        bind_export_handlers(export_table_id_t::win32, mutex_export_handlers());
        bind_export_handlers(export_table_id_t::win32, interlocked_export_handlers());
        bind_export_handlers(export_table_id_t::win32, handle_service_export_handlers());
        bind_export_handlers(export_table_id_t::win32, file_mapping_export_handlers());
        bind_export_handlers(export_table_id_t::win32, environment_export_handlers());
        bind_export_handlers(export_table_id_t::win32, time_export_handlers());
        bind_export_handlers(export_table_id_t::win32, system_info_export_handlers());
        bind_export_handlers(export_table_id_t::win32, file_export_handlers());
        bind_export_handlers(export_table_id_t::win32, virtual_memory_export_handlers());
        bind_export_handlers(export_table_id_t::win32, heap_export_handlers());
        bind_export_handlers(export_table_id_t::win32, module_export_handlers());
        bind_export_handlers(export_table_id_t::win32, resource_export_handlers());
        bind_export_handlers(export_table_id_t::win32, string_export_handlers());
        bind_export_handlers(export_table_id_t::win32, code_page_export_handlers());
        bind_export_handlers(export_table_id_t::win32, debug_export_handlers());
        bind_export_handlers(export_table_id_t::win32, drive_export_handlers());
        bind_export_handlers(export_table_id_t::win32, process_creation_export_handlers());
        bind_export_handlers(export_table_id_t::win32, registry_api_export_handlers());
        bind_export_handlers(export_table_id_t::win32, system_dll_export_handlers());
        bind_export_handlers(export_table_id_t::win32, crt_export_handlers());
        bind_export_handlers(export_table_id_t::win32, winmm_timer_export_handlers());
        bind_export_handlers(export_table_id_t::win32, mci_export_handlers());
        bind_export_handlers(export_table_id_t::win32, mmio_export_handlers());
        bind_export_handlers(export_table_id_t::win32, play_sound_export_handlers());
        bind_export_handlers(export_table_id_t::win16, user16_resource_export_handlers());
        bind_export_handlers(export_table_id_t::com, directx_com_handlers());
        bind_export_handlers(export_table_id_t::com, addref_bindings);
    });
}

} // namespace windows
