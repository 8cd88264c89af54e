// The blit slots of the 16 and 24 bpp rows.
#include "windows/gdi/draw/blit_entry.h"
#include "windows/gdi/draw/raster_blit_loops.h"

namespace windows::draw {

BLIT_SLOTS_INTO(16)
BLIT_ROP_INTO(16)
BLIT_SLOTS_INTO(24)
BLIT_ROP_INTO(24)

} // namespace windows::draw
