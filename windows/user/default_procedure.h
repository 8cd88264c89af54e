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

namespace default_message {
inline constexpr uint32_t setredraw = 0x000B;
inline constexpr uint32_t settext = 0x000C;
inline constexpr uint32_t gettext = 0x000D;
inline constexpr uint32_t gettextlength = 0x000E;
inline constexpr uint32_t paint = 0x000F;
inline constexpr uint32_t close = 0x0010;
inline constexpr uint32_t erasebkgnd = 0x0014;
inline constexpr uint32_t cancelmode = 0x001F;
inline constexpr uint32_t setcursor = 0x0020;
inline constexpr uint32_t mouseactivate = 0x0021;
inline constexpr uint32_t setfont = 0x0030;
inline constexpr uint32_t getfont = 0x0031;
inline constexpr uint32_t windowposchanging = 0x0046;
inline constexpr uint32_t windowposchanged = 0x0047;
inline constexpr uint32_t seticon = 0x0080;
inline constexpr uint32_t nccreate = 0x0081;
inline constexpr uint32_t nccalcsize = 0x0083;
inline constexpr uint32_t nchittest = 0x0084;
inline constexpr uint32_t ncpaint = 0x0085;
inline constexpr uint32_t ncactivate = 0x0086;
inline constexpr uint32_t syncpaint = 0x0088;
inline constexpr uint32_t ncmousemove = 0x00A0;
inline constexpr uint32_t nclbuttondown = 0x00A1;
inline constexpr uint32_t nclbuttondblclk = 0x00A3;
inline constexpr uint32_t syskeydown = 0x0104;
inline constexpr uint32_t syscommand = 0x0112;
inline constexpr uint32_t changeuistate = 0x0127;
inline constexpr uint32_t updateuistate = 0x0128;
inline constexpr uint32_t ctlcolormsgbox = 0x0132;
inline constexpr uint32_t ctlcolorscrollbar = 0x0137;
inline constexpr uint32_t ctlcolorstatic = 0x0138;
inline constexpr uint32_t mousemove = 0x0200;
inline constexpr uint32_t lbuttondown = 0x0201;
inline constexpr uint32_t lbuttonup = 0x0202;
} // namespace default_message

// The non-client messages of the default procedure (WM_NCCALCSIZE,
// WM_NCHITTEST, WM_NCPAINT, WM_NCACTIVATE, WM_NCMOUSEMOVE, the non-client
// button presses, and WM_MOUSEMOVE and WM_LBUTTONUP while a caption part is
// held): their result, or nothing for any other message.
std::optional<uint32_t> default_nonclient_message(windows_process_t& process,
                                                  const live_handle_t<wnd_t>& window, uint32_t message,
                                                  uint32_t wparam, uint32_t lparam);

} // namespace windows
