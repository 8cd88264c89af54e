// The machine's view of the DirectX objects (core/directx_links.h), as the
// DirectDraw objects answer it.
#pragma once

#include <memory>

#include "windows/core/directx_links.h"
#include "windows/directx/dinput.h"

namespace windows {

// The links the DirectX objects keep for the machine: which DirectInput
// keyboard and mouse each window feeds.
class directx_objects_links_t : public directx_links_t {
public:
    dinput_window_links_t dinput;
};

std::unique_ptr<directx_links_t> make_directx_links();

} // namespace windows
