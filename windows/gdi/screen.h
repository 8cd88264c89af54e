// The screen bitmap: the 32-bit picture of the whole emulated screen that
// the desktop draws into and composition reads.
#pragma once

#include <cstdint>

#include "windows/core/handles.h"

namespace windows {

class windows_process_t;

// A 32-bit top-down bitmap of width x height over fresh guest memory of the
// current process, registered in the handle table; empty when the size is
// refused or no handle is free. A failing allocation throws.
live_handle_t<bitmap_t> create_screen_bitmap(windows_process_t& process, uint32_t width, uint32_t height);

} // namespace windows
