// The arguments and answers of the window functions, as Windows documents
// them.
// Every file that needs one of these numbers includes this header; none
// keeps a copy of its own.
#pragma once

#include <cstdint>

namespace windows {

// ShowWindow's commands (SW_*).
inline constexpr uint32_t sw_hide = 0x00;
inline constexpr uint32_t sw_shownormal = 0x01;
inline constexpr uint32_t sw_maximize = 0x03;
inline constexpr uint32_t sw_show = 0x05;

// GetWindowLong's indexes of the window's own values (GWL_*).
inline constexpr int32_t gwl_style = -16;
inline constexpr int32_t gwl_exstyle = -20;

// Dialog box command ids (IDOK, IDCANCEL).
inline constexpr uint32_t idok = 0x01;
inline constexpr uint32_t idcancel = 0x02;

// The ids of the system cursors (IDC_*).
inline constexpr uint32_t idc_arrow = 32512;
inline constexpr uint32_t idc_sizenwse = 32642;
inline constexpr uint32_t idc_sizenesw = 32643;
inline constexpr uint32_t idc_sizewe = 32644;
inline constexpr uint32_t idc_sizens = 32645;

// PeekMessage's flags (PM_*).
inline constexpr uint32_t pm_noremove = 0;

// Hook types and CBT hook codes (WH_*, HCBT_*).
inline constexpr int32_t wh_msgfilter = -1;
inline constexpr uint32_t hcbt_createwnd = 3;
inline constexpr uint32_t hcbt_activate = 5;

// MessageBox's types (MB_*).
inline constexpr uint32_t mb_ok = 0;

// WinHelp's commands (HELP_*).
inline constexpr uint32_t help_quit = 2;

// Resource types (RT_*).
inline constexpr uint32_t rt_icon = 3;
inline constexpr uint32_t rt_dialog = 5;
inline constexpr uint32_t rt_group_icon = 14;

} // namespace windows
