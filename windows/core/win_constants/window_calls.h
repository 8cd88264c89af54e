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

// Dialog box command ids (IDOK, IDCANCEL, IDNO).
inline constexpr uint32_t idok = 0x01;
inline constexpr uint32_t idcancel = 0x02;
inline constexpr uint32_t idno = 0x07;

// The handle SendMessage and PostMessage take for every top-level window
// (HWND_BROADCAST).
inline constexpr uint32_t hwnd_broadcast = 0xFFFF;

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
inline constexpr int32_t wh_keyboard = 2;
inline constexpr int32_t wh_getmessage = 3;
inline constexpr int32_t wh_callwndproc = 4;
inline constexpr int32_t wh_cbt = 5;
inline constexpr int32_t wh_mouse_ll = 14;
inline constexpr uint32_t hcbt_movesize = 0;
inline constexpr uint32_t hcbt_minmax = 1;
inline constexpr uint32_t hcbt_createwnd = 3;
inline constexpr uint32_t hcbt_destroywnd = 4;
inline constexpr uint32_t hcbt_activate = 5;
inline constexpr uint32_t hcbt_setfocus = 9;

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
// The combinations several callers pass.
inline constexpr uint32_t swp_nosize_nomove = swp_nosize | swp_nomove;
inline constexpr uint32_t swp_nomove_nozorder = swp_nomove | swp_nozorder;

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

// The message-filter hook codes (MSGF_*).
inline constexpr uint32_t msgf_dialogbox = 0;
inline constexpr uint32_t msgf_menu = 2;

// CreateWindow's default position and size (CW_USEDEFAULT), and the same in
// a 16-bit program's 16-bit coordinates.
inline constexpr int32_t cw_usedefault = int32_t(0x80000000);
inline constexpr uint16_t cw_usedefault16 = 0x8000;

// SetWindowPos's insert-after values besides a window handle (HWND_TOP,
// HWND_BOTTOM, HWND_TOPMOST, HWND_NOTOPMOST).
inline constexpr int32_t hwnd_top = 0;
inline constexpr int32_t hwnd_bottom = 1;
inline constexpr int32_t hwnd_topmost = -1;
inline constexpr int32_t hwnd_notopmost = -2;

// EnumDisplaySettings' modes (ENUM_*), ChangeDisplaySettings' flags (CDS_*)
// and answers (DISP_CHANGE_*).
inline constexpr uint32_t enum_current_settings = 0xFFFFFFFF;
inline constexpr uint32_t enum_registry_settings = 0xFFFFFFFE;
inline constexpr uint32_t cds_test = 2;
inline constexpr uint32_t disp_change_successful = 0;
inline constexpr uint32_t disp_change_badmode = uint32_t(-2);

// MessageBox's types (MB_*).
inline constexpr uint32_t mb_ok = 0;
inline constexpr uint32_t mb_iconhand = 0x10;
inline constexpr uint32_t mb_iconinformation = 0x40;

// WinHelp's commands (HELP_*).
inline constexpr uint32_t help_quit = 2;

// Resource types (RT_*).
inline constexpr uint32_t rt_cursor = 1;
inline constexpr uint32_t rt_bitmap = 2;
inline constexpr uint32_t rt_icon = 3;
inline constexpr uint32_t rt_menu = 4;
inline constexpr uint32_t rt_dialog = 5;
inline constexpr uint32_t rt_string = 6;
inline constexpr uint32_t rt_accelerator = 9;
inline constexpr uint32_t rt_group_cursor = 12;
inline constexpr uint32_t rt_group_icon = 14;
inline constexpr uint32_t rt_version = 16;

} // namespace windows
