// The machine's view of the DirectX objects (core/directx_links.h), as the
// DirectDraw objects answer it.
#pragma once

#include <memory>

#include "windows/core/directx_links.h"

namespace windows {

std::unique_ptr<directx_links_t> make_directx_links();

} // namespace windows
