// Flat-colour twins of the blended 16-bit entries with alpha from the texture.
#include "windows/directx/raster/triangle_specialised_body.h"

namespace windows::raster {

BRANOX_TRIANGLE16_BLENDED_TEXTURE_ALPHA(BRANOX_DEFINE_TRIANGLE16_FLAT)

} // namespace windows::raster
