// Flat-colour twins of the opaque 16-bit entries.
#include "windows/directx/raster/triangle_specialised_body.h"

namespace windows::raster {

BRANOX_TRIANGLE16_OPAQUE(BRANOX_DEFINE_TRIANGLE16_FLAT)

} // namespace windows::raster
