// The blit slots of the 32 bpp row, the screen's format.
#include "windows/gdi/draw/blit_entry.h"
#include "windows/gdi/draw/raster_blit_loops.h"

namespace windows::draw {

BLIT_SLOTS_INTO(32)
BLIT_ROP_INTO(32)

} // namespace windows::draw
