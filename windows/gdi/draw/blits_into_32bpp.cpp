// The blit slots of the 32 bpp row, the screen's format.
#include "windows/gdi/draw/blit_entry.h"

namespace windows::draw {

BLIT_SLOTS_INTO(32)

} // namespace windows::draw
