// 16-bit entries: blended SRCALPHA / INVSRCALPHA, without fog.
#include "windows/directx/raster/triangle_specialised_body.h"

namespace windows::raster {

BRANOX_TRIANGLE16_SOURCE_ALPHA(BRANOX_DEFINE_TRIANGLE16)

} // namespace windows::raster
