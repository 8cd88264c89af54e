// Flat-colour twins of the 32-bit entries for vertex formats 0x44 and 0x144.
#include "windows/directx/raster/triangle_specialised_body.h"

namespace windows::raster {

BRANOX_TRIANGLE32_EARLY_FORMATS(BRANOX_DEFINE_TRIANGLE32_FLAT)

} // namespace windows::raster
