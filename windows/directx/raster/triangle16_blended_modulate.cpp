// 16-bit entries: blended, colour and alpha modulated, with and without fog.
#include "windows/directx/raster/triangle_specialised_body.h"

namespace windows::raster {

BRANOX_TRIANGLE16_BLENDED_MODULATE(BRANOX_DEFINE_TRIANGLE16)
BRANOX_TRIANGLE16_NOFOG(BRANOX_DEFINE_TRIANGLE16_NOFOG)

} // namespace windows::raster
