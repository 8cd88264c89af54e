// Binding the export tables to their handlers.
//
// The rows that name a typed implementation get their handlers from the build
// (exports/typed_exports.h). The other rows' subsystems keep a registration
// list of (handler name, member function) pairs for the rows they implement;
// bind_all_export_handlers hands each list to its table, kernel's first, binds
// the typed handlers and the shared AddRef of the COM interfaces.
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
// KERNEL's synchronisation objects and handle services (windows/kernel/
// events.cpp, mutexes.cpp, interlocked.cpp, handle_services.cpp,
// file_mappings.cpp): Win32 table.
std::span<const handler_binding_t> mutex_export_handlers();
std::span<const handler_binding_t> interlocked_export_handlers();
std::span<const handler_binding_t> handle_service_export_handlers();
std::span<const handler_binding_t> file_mapping_export_handlers();
// KERNEL's environment, clocks and system information (windows/kernel/environment.cpp,
// time_services.cpp, system_info.cpp): Win32 table.
std::span<const handler_binding_t> environment_export_handlers();
std::span<const handler_binding_t> time_export_handlers();
std::span<const handler_binding_t> system_info_export_handlers();
// KERNEL's file handles (windows/kernel/file_services.cpp): Win32 table.
std::span<const handler_binding_t> file_export_handlers();
// KERNEL's memory, heaps, modules and resources (windows/kernel/virtual_memory.cpp,
// heap_handlers.cpp, module_handlers.cpp, resource_handlers.cpp): Win32 table.
std::span<const handler_binding_t> virtual_memory_export_handlers();
std::span<const handler_binding_t> heap_export_handlers();
std::span<const handler_binding_t> module_export_handlers();
std::span<const handler_binding_t> resource_export_handlers();

// KERNEL's strings, code pages, unwinding and debug services
// (windows/kernel/string_functions.cpp, code_pages.cpp, debug_services.cpp):
// Win32 table.
std::span<const handler_binding_t> string_export_handlers();
std::span<const handler_binding_t> code_page_export_handlers();
std::span<const handler_binding_t> debug_export_handlers();

// KERNEL's process creation (windows/kernel/process_creation.cpp): Win32 table.
std::span<const handler_binding_t> process_creation_export_handlers();

// KERNEL's drives (windows/kernel/drives.cpp): Win32 table.
std::span<const handler_binding_t> drive_export_handlers();

// ADVAPI32's registry functions (windows/services/registry_api.cpp): Win32
// table.
std::span<const handler_binding_t> registry_api_export_handlers();

// The handlers of ole32's CoCreateInstance, winspool's EnumPrinters and
// wsock32 (windows/services/system_dll_handlers.cpp): Win32 table.
std::span<const handler_binding_t> system_dll_export_handlers();

// WINMM's multimedia timers, joystick and auxiliary volume
// (windows/services/winmm_timers.cpp): Win32 table.
std::span<const handler_binding_t> winmm_timer_export_handlers();

// WINMM's MCI commands, multimedia file I/O and PlaySound
// (windows/services/mci.cpp, mmio.cpp, play_sound.cpp): Win32 table.
std::span<const handler_binding_t> mci_export_handlers();
std::span<const handler_binding_t> mmio_export_handlers();
std::span<const handler_binding_t> play_sound_export_handlers();

// The guest C runtime of msvcrt.dll and crtdll.dll (windows/services/crt/
// c_runtime.cpp): Win32 table.
std::span<const handler_binding_t> crt_export_handlers();


// The DirectX handler bound by hand (windows/directx/com_handlers.cpp): COM
// method table.
std::span<const handler_binding_t> directx_com_handlers();

// comctl32's image lists (windows/user/image_list.cpp): Win32 table.
std::span<const handler_binding_t> image_list_export_handlers();
// comctl32's property sheets (windows/user/property_sheet.cpp): Win32 table.
std::span<const handler_binding_t> property_sheet_export_handlers();


} // namespace windows
