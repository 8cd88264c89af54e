// The blit slots of the 1, 2, 4 and 8 bpp rows: destinations of colour-table
// indices, written bit-exact inside their bytes.
#include "windows/gdi/draw/blit_entry.h"

namespace windows::draw {

BLIT_SLOTS_INTO(1)
BLIT_SLOTS_INTO(2)
BLIT_SLOTS_INTO(4)
BLIT_SLOTS_INTO(8)

} // namespace windows::draw
