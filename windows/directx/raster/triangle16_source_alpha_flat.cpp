// Flat-colour twins of the 16-bit SRCALPHA / INVSRCALPHA entries without fog.
#include "windows/directx/raster/triangle_specialised_body.h"

namespace windows::raster {

BRANOX_TRIANGLE16_SOURCE_ALPHA(BRANOX_DEFINE_TRIANGLE16_FLAT)

} // namespace windows::raster
