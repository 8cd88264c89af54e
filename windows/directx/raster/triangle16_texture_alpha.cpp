// 16-bit entries: opaque, colour modulated, alpha from the texture.
#include "windows/directx/raster/triangle_specialised_body.h"

namespace windows::raster {

BRANOX_TRIANGLE16_TEXTURE_ALPHA(BRANOX_DEFINE_TRIANGLE16)

} // namespace windows::raster
