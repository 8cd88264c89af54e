// The blit slots of the 8 bpp row.
#include "windows/gdi/draw/blit_entry.h"

namespace windows::draw {

BLIT_SLOTS_INTO(8)

} // namespace windows::draw
