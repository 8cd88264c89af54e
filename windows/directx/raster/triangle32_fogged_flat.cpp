// Flat-colour twins of the fogged 32-bit entries, and the fog-free flat drawing of the
// fogged key that has no fog-free entry.
#include "windows/directx/raster/triangle_specialised_body.h"

namespace windows::raster {

BRANOX_TRIANGLE32_FOGGED(BRANOX_DEFINE_TRIANGLE32_FLAT)
BRANOX_TRIANGLE32_NOFOG(BRANOX_DEFINE_TRIANGLE32_NOFOG_FLAT)

} // namespace windows::raster
