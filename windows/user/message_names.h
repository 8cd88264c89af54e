// Window message names for traces and fatal reports (message_names.cpp).
#pragma once

#include <cstdint>

#include "qel/string.h"

namespace windows {

// The symbolic name of a window message for traces and fatal reports:
// "WM_PAINT", or by range "WM_AFX:370h", "WM_USER:400h", "WM_APP:C000h",
// "WM_UNKNOWN:4h". Formed only where a text needs it.
qel::string_t message_name(uint32_t message);

} // namespace windows
