// The default window procedure's parts that live apart from its message
// switch (user/default_procedure.cpp): the non-client area and the caption
// buttons (user/default_procedure_nonclient.cpp).
#pragma once

#include <cstdint>
#include <optional>

#include "windows/core/handles.h"

namespace windows {

class windows_process_t;
class wnd_t;

// The non-client messages of the default procedure (WM_NCCALCSIZE,
// WM_NCHITTEST, WM_NCPAINT, WM_NCACTIVATE, WM_NCMOUSEMOVE, the non-client
// button presses, and WM_MOUSEMOVE and WM_LBUTTONUP while a caption part is
// held): their result, or nothing for any other message.
std::optional<uint32_t> default_nonclient_message(windows_process_t& process,
                                                  const live_handle_t<wnd_t>& window, uint32_t message,
                                                  uint32_t wparam, uint32_t lparam);

} // namespace windows
