// The DirectX handlers of the COM method table and of the DirectX DLL
// exports: which handler names they bind, and how many argument dwords each
// reads from the guest stack.
#pragma once

#include <cstdint>
#include <span>

#include "windows/core/exports/export_table.h"

namespace windows {

// A bound handler's name and the argument dwords it reads (`this` included
// for COM methods); a row's argument size is what its stub removes, and the
// two must agree.
struct directx_handler_shape_t {
    const char* handler_name;
    unsigned slots;
};

std::span<const handler_binding_t> directx_com_handlers();
std::span<const directx_handler_shape_t> directx_com_handler_shapes();
std::span<const handler_binding_t> directx_export_handlers();
std::span<const directx_handler_shape_t> directx_export_handler_shapes();
// The DirectInput, DirectMusic and DirectPlay rows.
std::span<const handler_binding_t> directx_device_com_handlers();
std::span<const directx_handler_shape_t> directx_device_com_handler_shapes();

} // namespace windows
