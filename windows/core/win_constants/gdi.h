// GDI's and the window DCs' documented numbers.
// Every file that needs one of these numbers includes this header; none
// keeps a copy of its own.
#pragma once

#include <cstdint>

namespace windows {

// GetStockObject's objects (WHITE_BRUSH ... DC_PEN); 9 is unused.
inline constexpr uint32_t white_brush = 0;
inline constexpr uint32_t ltgray_brush = 1;
inline constexpr uint32_t gray_brush = 2;
inline constexpr uint32_t dkgray_brush = 3;
inline constexpr uint32_t black_brush = 4;
inline constexpr uint32_t null_brush = 5;
inline constexpr uint32_t white_pen = 6;
inline constexpr uint32_t black_pen = 7;
inline constexpr uint32_t null_pen = 8;
inline constexpr uint32_t oem_fixed_font = 10;
inline constexpr uint32_t ansi_fixed_font = 11;
inline constexpr uint32_t ansi_var_font = 12;
inline constexpr uint32_t system_font = 13;
inline constexpr uint32_t device_default_font = 14;
inline constexpr uint32_t default_palette = 15;
inline constexpr uint32_t system_fixed_font = 16;
inline constexpr uint32_t default_gui_font = 17;
inline constexpr uint32_t dc_brush = 18;
inline constexpr uint32_t dc_pen = 19;

// Pen and brush styles (PS_SOLID, PS_NULL, BS_SOLID, BS_NULL).
inline constexpr uint32_t ps_solid = 0;
inline constexpr uint32_t ps_null = 5;
inline constexpr uint32_t bs_solid = 0;
inline constexpr uint32_t bs_null = 1;

// SetBkMode's modes (TRANSPARENT, OPAQUE).
inline constexpr uint32_t transparent = 1;
inline constexpr uint32_t opaque = 2;

// PALETTEENTRY's flags (PC_*), kept in the top byte of a palette entry.
inline constexpr uint32_t pc_reserved = 0x01000000;
inline constexpr uint32_t pc_explicit = 0x02000000;
inline constexpr uint32_t pc_nocollapse = 0x04000000;

// The colour functions' failure (CLR_INVALID).
inline constexpr uint32_t clr_invalid = 0xFFFFFFFF;

// Raster operations (BLACKNESS, SRCCOPY, PATCOPY, WHITENESS).
inline constexpr uint32_t blackness = 0x42;
inline constexpr uint32_t srccopy = 0x00CC0020;
inline constexpr uint32_t patcopy = 0x00F00021;
inline constexpr uint32_t whiteness = 0x00FF0062;

// DrawText's flags (DT_*).
inline constexpr uint32_t dt_top = 0x00;
inline constexpr uint32_t dt_left = 0x00;
inline constexpr uint32_t dt_center = 0x01;
inline constexpr uint32_t dt_right = 0x02;
inline constexpr uint32_t dt_vcenter = 0x04;
inline constexpr uint32_t dt_bottom = 0x08;
inline constexpr uint32_t dt_singleline = 0x20;
inline constexpr uint32_t dt_noclip = 0x0100;
inline constexpr uint32_t dt_calcrect = 0x0400;
inline constexpr uint32_t dt_noprefix = 0x0800;
inline constexpr uint32_t dt_end_ellipsis = 0x8000;
inline constexpr uint32_t dt_hideprefix = 0x00100000;
// One line of text drawn as it is, '&' included.
inline constexpr uint32_t dt_singleline_noprefix = dt_singleline | dt_noprefix;

// SetTextAlign's flags (TA_*) and ExtTextOut's options (ETO_*).
inline constexpr uint32_t ta_right = 2;
inline constexpr uint32_t ta_center = 6;
inline constexpr uint32_t ta_bottom = 8;
inline constexpr uint32_t ta_baseline = 0x18;
inline constexpr uint32_t eto_opaque = 2;
inline constexpr uint32_t eto_clipped = 4;

// The colour-table kinds of the DIB functions (DIB_*).
inline constexpr uint32_t dib_rgb_colors = 0;

// GetDCEx's flags (DCX_*).
inline constexpr uint32_t dcx_window = 0x01;
inline constexpr uint32_t dcx_cache = 0x02;
inline constexpr uint32_t dcx_clipchildren = 0x08;
inline constexpr uint32_t dcx_parentclip = 0x20;
inline constexpr uint32_t dcx_excludergn = 0x40;
inline constexpr uint32_t dcx_intersectrgn = 0x80;
inline constexpr uint32_t dcx_usestyle = 0x00010000;
inline constexpr uint32_t dcx_nodeletergn = 0x00040000;
// The DC a window's frame is painted through: the whole window, from the
// cache, clipped to the update region, which the DC keeps.
inline constexpr uint32_t dcx_window_cache_intersectrgn =
    dcx_window | dcx_cache | dcx_intersectrgn | dcx_nodeletergn;

} // namespace windows
