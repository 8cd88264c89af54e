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

// SetWindowPos's flags (SWP_*).
inline constexpr uint32_t swp_nosize = 0x01;
inline constexpr uint32_t swp_nomove = 0x02;
inline constexpr uint32_t swp_nozorder = 0x04;
inline constexpr uint32_t swp_noredraw = 0x08;
inline constexpr uint32_t swp_noactivate = 0x10;
inline constexpr uint32_t swp_framechanged = 0x20;
inline constexpr uint32_t swp_showwindow = 0x40;
inline constexpr uint32_t swp_hidewindow = 0x80;
inline constexpr uint32_t swp_nosendchanging = 0x0400;

// Menu item flags (MF_*); MF_HILITE and MF_END share a bit.
inline constexpr uint32_t mf_grayed = 0x01;
inline constexpr uint32_t mf_disabled = 0x02;
inline constexpr uint32_t mf_bitmap = 0x04;
inline constexpr uint32_t mf_checked = 0x08;
inline constexpr uint32_t mf_popup = 0x10;
inline constexpr uint32_t mf_end = 0x80;
inline constexpr uint32_t mf_hilite = 0x80;
inline constexpr uint32_t mf_ownerdraw = 0x0100;
inline constexpr uint32_t mf_byposition = 0x0400;
inline constexpr uint32_t mf_separator = 0x0800;
inline constexpr uint32_t mf_mouseselect = 0x8000;

// LoadImage's image types (IMAGE_*) and flags (LR_*).
inline constexpr uint32_t image_bitmap = 0;
inline constexpr uint32_t image_icon = 1;
inline constexpr uint32_t image_cursor = 2;
inline constexpr uint32_t lr_monochrome = 0x01;
inline constexpr uint32_t lr_loadfromfile = 0x10;
inline constexpr uint32_t lr_loadtransparent = 0x20;
inline constexpr uint32_t lr_loadmap3dcolors = 0x1000;
inline constexpr uint32_t lr_shared = 0x8000;

// RedrawWindow's flags (RDW_*).
inline constexpr uint32_t rdw_invalidate = 0x01;
inline constexpr uint32_t rdw_internalpaint = 0x02;
inline constexpr uint32_t rdw_erase = 0x04;
inline constexpr uint32_t rdw_validate = 0x08;
inline constexpr uint32_t rdw_nochildren = 0x40;
inline constexpr uint32_t rdw_allchildren = 0x80;
inline constexpr uint32_t rdw_updatenow = 0x0100;
inline constexpr uint32_t rdw_erasenow = 0x0200;
inline constexpr uint32_t rdw_frame = 0x0400;

// SystemParametersInfo's actions (SPI_*).
inline constexpr uint32_t spi_getmouse = 3;
inline constexpr uint32_t spi_setmouse = 4;
inline constexpr uint32_t spi_getscreensaveactive = 16;
inline constexpr uint32_t spi_setscreensaveactive = 17;
inline constexpr uint32_t spi_getworkarea = 48;

// The system colours' indexes (COLOR_*).
inline constexpr uint32_t color_activecaption = 2;
inline constexpr uint32_t color_inactivecaption = 3;
inline constexpr uint32_t color_window = 5;
inline constexpr uint32_t color_captiontext = 9;
inline constexpr uint32_t color_highlighttext = 14;
inline constexpr uint32_t color_graytext = 17;
inline constexpr uint32_t color_inactivecaptiontext = 19;

// MessageBox's types (MB_*).
inline constexpr uint32_t mb_ok = 0;

// WinHelp's commands (HELP_*).
inline constexpr uint32_t help_quit = 2;

// Resource types (RT_*).
inline constexpr uint32_t rt_icon = 3;
inline constexpr uint32_t rt_dialog = 5;
inline constexpr uint32_t rt_group_icon = 14;

} // namespace windows
