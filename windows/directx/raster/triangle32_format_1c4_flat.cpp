// Flat-colour twins of the 32-bit entries for vertex format 0x1C4 without fog.
#include "windows/directx/raster/triangle_specialised_body.h"

namespace windows::raster {

BRANOX_TRIANGLE32_FORMAT_1C4(BRANOX_DEFINE_TRIANGLE32_FLAT)

} // namespace windows::raster
