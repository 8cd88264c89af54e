// Window and class styles, as Windows documents them.
// Every file that needs one of these numbers includes this header; none
// keeps a copy of its own.
#pragma once

#include <cstdint>

namespace windows {

// Extended window styles (WS_EX_*).
inline constexpr uint32_t ws_ex_dlgmodalframe = 0x00000001;
inline constexpr uint32_t ws_ex_noparentnotify = 0x00000004;
inline constexpr uint32_t ws_ex_topmost = 0x00000008;
inline constexpr uint32_t ws_ex_windowedge = 0x00000100;
inline constexpr uint32_t ws_ex_contexthelp = 0x00000400;
inline constexpr uint32_t ws_ex_controlparent = 0x00010000;

// Window styles (WS_*).
inline constexpr uint32_t ws_popup = 0x80000000;
inline constexpr uint32_t ws_child = 0x40000000;
inline constexpr uint32_t ws_minimize = 0x20000000;
inline constexpr uint32_t ws_visible = 0x10000000;
inline constexpr uint32_t ws_disabled = 0x08000000;
inline constexpr uint32_t ws_clipsiblings = 0x04000000;
inline constexpr uint32_t ws_clipchildren = 0x02000000;
inline constexpr uint32_t ws_maximize = 0x01000000;
inline constexpr uint32_t ws_caption = 0x00C00000;
inline constexpr uint32_t ws_border = 0x00800000;
inline constexpr uint32_t ws_dlgframe = 0x00400000;
inline constexpr uint32_t ws_vscroll = 0x00200000;
inline constexpr uint32_t ws_hscroll = 0x00100000;
inline constexpr uint32_t ws_sysmenu = 0x00080000;
inline constexpr uint32_t ws_thickframe = 0x00040000;
inline constexpr uint32_t ws_group = 0x00020000;
inline constexpr uint32_t ws_tabstop = 0x00010000;
inline constexpr uint32_t ws_minimizebox = 0x00020000;
inline constexpr uint32_t ws_maximizebox = 0x00010000;

// Dialog box styles (DS_*).
inline constexpr uint32_t ds_absalign = 0x01;
inline constexpr uint32_t ds_3dlook = 0x04;
inline constexpr uint32_t ds_fixedsys = 0x08;
inline constexpr uint32_t ds_nofailcreate = 0x10;
inline constexpr uint32_t ds_setfont = 0x40;
inline constexpr uint32_t ds_modalframe = 0x80;
inline constexpr uint32_t ds_noidlemsg = 0x100;
inline constexpr uint32_t ds_control = 0x400;
inline constexpr uint32_t ds_center = 0x800;
inline constexpr uint32_t ds_centermouse = 0x1000;
inline constexpr uint32_t ds_contexthelp = 0x2000;

// Class styles (CS_*).
inline constexpr uint32_t cs_dblclks = 0x00000008;
inline constexpr uint32_t cs_owndc = 0x00000020;
inline constexpr uint32_t cs_classdc = 0x00000040;

} // namespace windows
