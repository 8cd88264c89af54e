// The typed handlers generated from the export rows, and their binding.
#include "windows/core/exports/typed_exports.h"

#include <iterator>
#include <vector>

#include "windows/core/export_adapter.h"
#include "windows/core/export_adapter16.h"
#include "windows/core/process.h"
// The core's own exports: COM's AddRef, the exception filter's return and
// kernel32's filter calls, and the internal module's thread bodies.
#include "windows/core/com_objects.h"
#include "windows/core/exceptions.h"
#include "windows/core/internal_module.h"
#include "windows/core/process_setup.h"
// The free implementations of DirectX: DirectDraw, Direct3D, DirectSound,
// DirectInput, DirectMusic and DirectPlay.
#include "windows/directx/d3d_api.h"
#include "windows/directx/ddraw_api.h"
#include "windows/directx/dinput.h"
#include "windows/directx/dmusic.h"
#include "windows/directx/dplay.h"
#include "windows/directx/dsound_api.h"
// The free implementations of GDI and of the 16-bit GDI.EXE.
#include "windows/gdi/gdi_api.h"
#include "windows/win16/gdi16.h"
// The free implementations of KERNEL32.
#include "windows/kernel/kernel_api.h"
// The free implementations of WinMM, the registry, the other system DLLs, the
// C runtime and the 16-bit KERNEL.EXE, MMSYSTEM.DLL and small modules.
#include "windows/services/crt/c_runtime.h"
#include "windows/services/registry_api.h"
#include "windows/services/system_api.h"
#include "windows/services/winmm_api.h"
#include "windows/win16/kernel16.h"
#include "windows/win16/mmsystem16.h"
#include "windows/win16/system_dlls16.h"
// The free implementations of USER32's windows on screen, dialogs, menus and
// controls, and of the 16-bit USER.EXE.
#include "windows/user/user_ui_api.h"
#include "windows/win16/user16.h"
// The free implementations of USER.
#include "windows/user/user_api.h"
#include "windows/user/user_dialog_api.h"
#include "windows/user/user_input_api.h"
#include "windows/user/user_resource_api.h"

namespace windows {

namespace {

#include "windows/core/exports/export_bindings.inc"

// A generated array without its closing entry.
template <size_t n>
std::span<const typed_export_t> entries(const typed_export_t (&array)[n]) {
    return {array, n - 1};
}

} // namespace

std::span<const typed_export_t> typed_exports(export_table_id_t table) {
    switch (table) {
    case export_table_id_t::win32: return entries(win32_typed_exports);
    case export_table_id_t::win16: return entries(win16_typed_exports);
    case export_table_id_t::com: return entries(com_typed_exports);
    }
    return {};
}

void bind_typed_exports(export_table_id_t table) {
    std::vector<handler_binding_t> bindings;
    for (const typed_export_t& entry : typed_exports(table))
        bindings.push_back({entry.handler_name, entry.handler});
    bind_export_handlers(table, bindings);
}

} // namespace windows
