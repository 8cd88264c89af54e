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

// What WINGRECOMMENDDIBFORMAT writes: a BITMAPINFOHEADER for a 1 x 1 8-bit
// top-down DIB (biHeight -1) and three colour masks, 52 bytes.
std::array<uint8_t, 52> wing_recommended_dib_format();

} // namespace windows
