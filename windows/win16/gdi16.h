// GDI.EXE for 16-bit programs (gdi16.cpp): free functions taking the
// process first, then the call's arguments by their Win16 types, named
// "::NAME" in the export rows. Each widens its words and calls the gdi32
// implementation (gdi/gdi_api.h), so 16-bit and 32-bit drawing are the same
// pixels.
#pragma once

#include <cstdint>

namespace windows {

class windows_process_t;
// Only declared here, which is enough for these declarations; a file that calls or defines a
// handler needs the full far16_t, since each one takes it by value.
struct far16_t;

uint32_t SETBKCOLOR(windows_process_t& process, uint16_t hdc, uint32_t colour);
uint32_t SETBKMODE(windows_process_t& process, uint16_t hdc, uint16_t mode);
uint32_t SETTEXTCOLOR(windows_process_t& process, uint16_t hdc, uint32_t colour);
uint32_t LINETO(windows_process_t& process, uint16_t hdc, int16_t x, int16_t y);
// The previous position is packed with y in the high word and x in the low word, each keeping its
// sign bits: from (5, -2) the result is FFFE0005h.
uint32_t MOVETO(windows_process_t& process, uint16_t hdc, int16_t x, int16_t y);
uint32_t PIE(windows_process_t& process, uint16_t hdc, int16_t left, int16_t top, int16_t right,
             int16_t bottom, int16_t x1, int16_t y1, int16_t x2, int16_t y2);
uint32_t ROUNDRECT(windows_process_t& process, uint16_t hdc, int16_t left, int16_t top, int16_t right,
                   int16_t bottom, int16_t width, int16_t height);
uint32_t PATBLT(windows_process_t& process, uint16_t hdc, int16_t x, int16_t y, int16_t width, int16_t height,
                uint32_t rop);
uint32_t SETPIXEL(windows_process_t& process, uint16_t hdc, int16_t x, int16_t y, uint32_t colour);
uint32_t TEXTOUT(windows_process_t& process, uint16_t hdc, int16_t x, int16_t y, far16_t text,
                 uint16_t count);
uint32_t BITBLT(windows_process_t& process, uint16_t destination, int16_t x, int16_t y, int16_t width,
                int16_t height, uint16_t source, int16_t x_source, int16_t y_source, uint32_t rop);
uint32_t POLYGON(windows_process_t& process, uint16_t hdc, far16_t points, uint16_t count);
uint32_t SELECTOBJECT(windows_process_t& process, uint16_t hdc, uint16_t object);
uint32_t CREATEBITMAP(windows_process_t& process, int16_t width, int16_t height, uint16_t planes,
                      uint16_t bits, far16_t a5);
uint32_t CREATECOMPATIBLEDC(windows_process_t& process, uint16_t hdc);
uint32_t CREATEFONT(windows_process_t& process, int16_t height, int16_t width, int16_t escapement,
                    int16_t orientation, int16_t weight, uint16_t italic, uint16_t underline,
                    uint16_t strike_out, uint16_t charset, uint16_t out_precision, uint16_t clip_precision,
                    uint16_t quality, uint16_t pitch_and_family, far16_t face);
uint32_t CREATEPEN(windows_process_t& process, uint16_t style, uint16_t width, uint32_t colour);
uint32_t CREATESOLIDBRUSH(windows_process_t& process, uint32_t colour);
uint32_t DELETEDC(windows_process_t& process, uint16_t hdc);
// The result is exactly 1 or 0, whatever nonzero value DeleteObject gives.
uint32_t DELETEOBJECT(windows_process_t& process, uint16_t object);
uint32_t GETBITMAPBITS(windows_process_t& process, uint16_t bitmap, uint32_t count, far16_t bits);
// Returns what GetClipBox returned, and copies the narrowed rectangle to target only when that is
// nonzero, so a failed call leaves the caller's buffer untouched.
uint32_t GETCLIPBOX(windows_process_t& process, uint16_t hdc, far16_t target);
uint32_t GETDEVICECAPS(windows_process_t& process, uint16_t hdc, uint16_t index);
// Writes the 16-bit structure of a pen (10 bytes), brush (8), font (50) or bitmap (14), or a
// palette's entry count as one word capped at FFFFh. A handle that is no GDI object, or an object
// with no 16-bit form such as a region, gives 0. A null buffer gives the size without writing
// anything, and a capacity below the size gives 0.
uint32_t GETOBJECT(windows_process_t& process, uint16_t value, uint16_t capacity, far16_t buffer);
uint32_t GETPIXEL(windows_process_t& process, uint16_t hdc, int16_t x, int16_t y);
uint32_t GETSTOCKOBJECT(windows_process_t& process, uint16_t index);
// The low word is the sum of the font's widths of the first count characters, stopping at a NUL,
// and the high word is the font's tmHeight: three characters 8 wide in a 16-high font give
// 00100018h. A count of 0 gives width 0 with the height, while a handle that is no DC, or a DC
// whose font is gone, gives 0.
uint32_t GETTEXTEXTENT(windows_process_t& process, uint16_t hdc, far16_t text, uint16_t count);
// Writes the 31-byte TEXTMETRIC to target only when GetTextMetricsA succeeded, and returns that
// call's result.
uint32_t GETTEXTMETRICS(windows_process_t& process, uint16_t hdc, far16_t target);
uint32_t SETBITMAPBITS(windows_process_t& process, uint16_t bitmap, uint32_t count, far16_t bits);
uint32_t CHORD(windows_process_t& process, uint16_t hdc, int16_t left, int16_t top, int16_t right,
               int16_t bottom, int16_t x1, int16_t y1, int16_t x2, int16_t y2);
uint32_t CREATEPALETTE(windows_process_t& process, far16_t palette);
uint32_t GETPALETTEENTRIES(windows_process_t& process, uint16_t palette, uint16_t first, uint16_t count,
                           far16_t entries);
uint32_t ANIMATEPALETTE(windows_process_t& process, uint16_t palette, uint16_t first, uint16_t count,
                        far16_t entries);
uint32_t GETNEARESTPALETTEINDEX(windows_process_t& process, uint16_t palette, uint32_t colour);
uint32_t GETSYSTEMPALETTEENTRIES(windows_process_t& process, uint16_t hdc, uint16_t first, uint16_t count,
                                 far16_t a4);

} // namespace windows
