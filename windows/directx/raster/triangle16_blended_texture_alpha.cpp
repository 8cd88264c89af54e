// 16-bit entries: blended, alpha from the texture, with and without fog.
#include "windows/directx/raster/triangle_specialised_body.h"

namespace windows::raster {

BRANOX_TRIANGLE16_BLENDED_TEXTURE_ALPHA(BRANOX_DEFINE_TRIANGLE16)

} // namespace windows::raster
