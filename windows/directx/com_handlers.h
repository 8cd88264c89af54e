// The DirectX handler bound by hand (com_handlers.cpp): the Release of the
// interfaces whose objects need no last step. The other DirectX rows name
// their typed implementations.
#pragma once

#include <span>

#include "windows/core/exports/export_table.h"

namespace windows {

// Its registration list (COM method table).
std::span<const handler_binding_t> directx_com_handlers();

} // namespace windows
