// The blit slots of the 8 bpp row.
#include "windows/gdi/draw/blit_entry.h"
#include "windows/gdi/draw/raster_blit_loops.h"

namespace windows::draw {

BLIT_SLOTS_INTO(8)
BLIT_ROP_INTO(8)

} // namespace windows::draw
