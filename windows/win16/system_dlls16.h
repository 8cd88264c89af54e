// The small Win16 system modules for 16-bit programs: the common file dialogs
// (COMMDLG.DLL), the ANSI/OEM text copies (KEYBOARD.DRV), the floating-point
// emulator's entry (WIN87EM.DLL) and the WinG drawing library (WING.DLL).
// Each is a handful of handlers over the 32-bit dialog, GDI objects and
// window DCs; these are their registration lists and the few layouts tests
// check byte by byte.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "windows/core/exports/export_table.h"

namespace windows {

class windows_process_t;
struct far16_t;

// What WINGRECOMMENDDIBFORMAT writes: a BITMAPINFOHEADER for a 1 x 1 8-bit
// top-down DIB (biHeight -1) and three colour masks, 52 bytes.
std::array<uint8_t, 52> wing_recommended_dib_format();

// The handlers, named "::NAME" in the export rows: each takes the process
// first, then the row's words in Pascal order.
uint32_t GETOPENFILENAME(windows_process_t& process, far16_t dialog);
uint32_t GETSAVEFILENAME(windows_process_t& process, far16_t dialog);
uint32_t GETFILETITLE(windows_process_t& process, far16_t file, far16_t title, uint16_t size);
uint32_t ANSITOOEM(windows_process_t& process, far16_t source, far16_t destination);
uint32_t OEMTOANSI(windows_process_t& process, far16_t source, far16_t destination);
uint32_t FPMATH(windows_process_t& process);
uint32_t WINGCREATEDC(windows_process_t& process);
uint32_t WINGRECOMMENDDIBFORMAT(windows_process_t& process, far16_t info);
uint32_t WINGCREATEBITMAP(windows_process_t& process, uint16_t hdc, far16_t a2, far16_t a3);
uint32_t WINGGETDIBPOINTER(windows_process_t& process, uint16_t hbm, far16_t info);
uint32_t WINGSETDIBCOLORTABLE(windows_process_t& process, uint16_t hdc, uint16_t first, uint16_t count,
                              far16_t colours);
uint32_t WINGCREATEHALFTONEPALETTE(windows_process_t& process);
uint32_t WINGBITBLT(windows_process_t& process, uint16_t destination, int16_t x, int16_t y, int16_t width,
                    int16_t height, uint16_t source, int16_t x_source, int16_t y_source);
// The 16-bit file dialogs' body: the caller's OPENFILENAME at linear
// address `ofn16` widened to 88 bytes on the guest stack, the dialog run,
// the file offsets copied back.
uint32_t file_dialog16(windows_process_t& process, uint32_t ofn16, uint32_t save);

} // namespace windows
