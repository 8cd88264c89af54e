// Flat-colour twins of the blended, modulating 16-bit entries, and the fog-free flat
// drawing of the fogged key that has no fog-free entry.
#include "windows/directx/raster/triangle_specialised_body.h"

namespace windows::raster {

BRANOX_TRIANGLE16_BLENDED_MODULATE(BRANOX_DEFINE_TRIANGLE16_FLAT)
BRANOX_TRIANGLE16_NOFOG(BRANOX_DEFINE_TRIANGLE16_NOFOG_FLAT)

} // namespace windows::raster
