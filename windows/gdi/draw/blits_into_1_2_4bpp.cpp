// The blit slots of the 1, 2 and 4 bpp rows: colour-table indices packed
// several to a byte, each written without touching its neighbours.
#include "windows/gdi/draw/blit_entry.h"
#include "windows/gdi/draw/raster_blit_loops.h"

namespace windows::draw {

BLIT_SLOTS_INTO(1)
BLIT_ROP_INTO(1)
BLIT_SLOTS_INTO(2)
BLIT_ROP_INTO(2)
BLIT_SLOTS_INTO(4)
BLIT_ROP_INTO(4)

} // namespace windows::draw
