// The gdi32.dll calls (and user32's FillRect and FrameRect, which draw with
// GDI's brushes): free functions taking the process first, then the call's
// argument words in prototype order, returning the guest's EAX. The export
// rows name them as "::name"; the 16-bit GDI, WinG, USER and DirectDraw code
// that draws through them calls them the same way. They live outside the
// process class so that a change to one of them rebuilds GDI and its few
// callers rather than everything that includes core/process.h.
#pragma once

#include <cstdint>

namespace windows {

class windows_process_t;

// --- Objects and drawing (gdi_objects_api.cpp, gdi_drawing_api.cpp) ---

// Handles are resolved by their low 16 bits; pointers are guest linear
// addresses. What a handler has widened or read from its arguments comes
// here as raw 32-bit values.
uint32_t CreateBitmap(windows_process_t& process, int32_t width, int32_t height, uint32_t planes,
                      uint32_t bits_per_pixel, uint32_t bits);
uint32_t CreateCompatibleBitmap(windows_process_t& process, uint32_t hdc, int32_t width, int32_t height);
uint32_t CreateCompatibleDC(windows_process_t& process, uint32_t hdc);
uint32_t CreateDIBSection(windows_process_t& process, uint32_t hdc, uint32_t info, uint32_t usage,
                          uint32_t bits_out, uint32_t section, uint32_t offset);
uint32_t CreateBrushIndirect(windows_process_t& process, uint32_t logbrush);
uint32_t CreateSolidBrush(windows_process_t& process, uint32_t colorref);
uint32_t CreatePen(windows_process_t& process, uint32_t style, uint32_t width, uint32_t colorref);
uint32_t DeleteDC(windows_process_t& process, uint32_t hdc);
uint32_t DeleteObject(windows_process_t& process, uint32_t object);
uint32_t SelectObject(windows_process_t& process, uint32_t hdc, uint32_t object);
uint32_t GetObjectA(windows_process_t& process, uint32_t object, int32_t size, uint32_t buffer);
uint32_t GetObjectW(windows_process_t& process, uint32_t object, int32_t size, uint32_t buffer);
uint32_t GetBitmapBits(windows_process_t& process, uint32_t hbm, uint32_t count, uint32_t buffer);
uint32_t SetBitmapBits(windows_process_t& process, uint32_t hbm, uint32_t count, uint32_t buffer);
uint32_t GetDIBColorTable(windows_process_t& process, uint32_t hdc, uint32_t first, uint32_t count,
                          uint32_t colours);
uint32_t SetDIBColorTable(windows_process_t& process, uint32_t hdc, uint32_t first, uint32_t count,
                          uint32_t colours);

uint32_t BitBlt(windows_process_t& process, uint32_t hdc, int32_t x, int32_t y, int32_t cx, int32_t cy,
                uint32_t hdc_source, int32_t x_source, int32_t y_source, uint32_t rop);
uint32_t StretchBlt(windows_process_t& process, uint32_t hdc, int32_t x, int32_t y, int32_t width,
                    int32_t height, uint32_t hdc_source, int32_t x_source, int32_t y_source,
                    int32_t source_width, int32_t source_height, uint32_t rop);
uint32_t PatBlt(windows_process_t& process, uint32_t hdc, int32_t x, int32_t y, int32_t width, int32_t height,
                uint32_t rop);
uint32_t FillRect(windows_process_t& process, uint32_t hdc, uint32_t rect, uint32_t hbr);
uint32_t FrameRect(windows_process_t& process, uint32_t hdc, uint32_t rect, uint32_t hbr);
uint32_t MoveToEx(windows_process_t& process, uint32_t hdc, int32_t x, int32_t y, uint32_t previous);
uint32_t LineTo(windows_process_t& process, uint32_t hdc, int32_t x, int32_t y);
uint32_t Polyline(windows_process_t& process, uint32_t hdc, uint32_t points, uint32_t count);
uint32_t Polygon(windows_process_t& process, uint32_t hdc, uint32_t points, uint32_t count);
uint32_t Rectangle(windows_process_t& process, uint32_t hdc, int32_t left, int32_t top, int32_t right,
                   int32_t bottom);
uint32_t RoundRect(windows_process_t& process, uint32_t hdc, int32_t left, int32_t top, int32_t right,
                   int32_t bottom, int32_t width, int32_t height);
uint32_t Pie(windows_process_t& process, uint32_t hdc, int32_t left, int32_t top, int32_t right,
             int32_t bottom, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
uint32_t Chord(windows_process_t& process, uint32_t hdc, int32_t left, int32_t top, int32_t right,
               int32_t bottom, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
uint32_t SetPixel(windows_process_t& process, uint32_t hdc, int32_t x, int32_t y, uint32_t colorref);
uint32_t GetPixel(windows_process_t& process, uint32_t hdc, int32_t x, int32_t y);
uint32_t ScrollDC(windows_process_t& process, uint32_t hdc, int32_t dx, int32_t dy, uint32_t scroll,
                  uint32_t clip, uint32_t update_region, uint32_t update);
uint32_t GetClipBox(windows_process_t& process, uint32_t hdc, uint32_t rect);
uint32_t GetDeviceCaps(windows_process_t& process, uint32_t hdc, int32_t index);

// --- Palettes, colours, text and DC state (gdi_palette_api.cpp, gdi_text_api.cpp,
//     gdi_dc_state_api.cpp) ---

// Palettes hold PALETTEENTRY values as the guest wrote them (red in the
// low byte, flags in the top one); colours given as COLORREFs are stored
// as ARGB and come back as COLORREFs with the top byte FFh.
uint32_t AnimatePalette(windows_process_t& process, uint32_t hpal, uint32_t first, uint32_t count,
                        uint32_t entries);
uint32_t CreatePalette(windows_process_t& process, uint32_t logpalette);
uint32_t CreateHalftonePalette(windows_process_t& process, uint32_t hdc);
uint32_t GetPaletteEntries(windows_process_t& process, uint32_t hpal, uint32_t first, uint32_t count,
                           uint32_t entries);
uint32_t SetPaletteEntries(windows_process_t& process, uint32_t hpal, uint32_t first, uint32_t count,
                           uint32_t entries);
uint32_t RealizePalette(windows_process_t& process, uint32_t hdc);
uint32_t SelectPalette(windows_process_t& process, uint32_t hdc, uint32_t hpal, uint32_t force_background);
uint32_t SetBkColor(windows_process_t& process, uint32_t hdc, uint32_t colorref);
uint32_t SetTextColor(windows_process_t& process, uint32_t hdc, uint32_t colorref);
uint32_t GetBkColor(windows_process_t& process, uint32_t hdc);
uint32_t GetNearestPaletteIndex(windows_process_t& process, uint32_t hpal, uint32_t colorref);
// The default palette's entries whatever DC is named.
uint32_t GetSystemPaletteEntries(windows_process_t& process, uint32_t hdc, uint32_t first, uint32_t count,
                                 uint32_t entries);

// Text in the built-in raster fonts. Counts are characters; a count below
// 0 or above 8192 is refused with 0 and nothing drawn or written.
uint32_t CreateFontA(windows_process_t& process, int32_t height, int32_t width, int32_t escapement,
                     int32_t orientation, uint32_t weight, uint32_t italic, uint32_t underline,
                     uint32_t strikeout, uint32_t charset, uint32_t out_precision, uint32_t clip_precision,
                     uint32_t quality, uint32_t pitch_and_family, uint32_t face);
uint32_t CreateFontW(windows_process_t& process, int32_t height, int32_t width, int32_t escapement,
                     int32_t orientation, uint32_t weight, uint32_t italic, uint32_t underline,
                     uint32_t strikeout, uint32_t charset, uint32_t out_precision, uint32_t clip_precision,
                     uint32_t quality, uint32_t pitch_and_family, uint32_t face);
uint32_t TextOutA(windows_process_t& process, uint32_t hdc, int32_t x, int32_t y, uint32_t text,
                  int32_t count);
uint32_t TextOutW(windows_process_t& process, uint32_t hdc, int32_t x, int32_t y, uint32_t text,
                  int32_t count);
uint32_t ExtTextOutA(windows_process_t& process, uint32_t hdc, int32_t x, int32_t y, uint32_t options,
                     uint32_t rect, uint32_t text, int32_t count, uint32_t spacing);
uint32_t ExtTextOutW(windows_process_t& process, uint32_t hdc, int32_t x, int32_t y, uint32_t options,
                     uint32_t rect, uint32_t text, int32_t count, uint32_t spacing);
uint32_t GetTextExtentPoint32A(windows_process_t& process, uint32_t hdc, uint32_t text, int32_t count,
                               uint32_t size);
uint32_t GetTextExtentPoint32W(windows_process_t& process, uint32_t hdc, uint32_t text, int32_t count,
                               uint32_t size);
uint32_t GetTextMetricsA(windows_process_t& process, uint32_t hdc, uint32_t metrics);
uint32_t GetCharABCWidthsA(windows_process_t& process, uint32_t hdc, uint32_t first, uint32_t last,
                           uint32_t widths);

// DC state and stock objects.
uint32_t GdiFlush(windows_process_t& process);
uint32_t GetLayout(windows_process_t& process, uint32_t hdc);
uint32_t GetStockObject(windows_process_t& process, uint32_t index);
uint32_t SetBkMode(windows_process_t& process, uint32_t hdc, uint32_t mode);
uint32_t SetStretchBltMode(windows_process_t& process, uint32_t hdc, uint32_t mode);
uint32_t SaveDC(windows_process_t& process, uint32_t hdc);
uint32_t RestoreDC(windows_process_t& process, uint32_t hdc, int32_t level);

} // namespace windows
