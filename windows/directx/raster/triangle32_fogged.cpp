// 32-bit fogged entries for vertex format 0x1C4.
#include "windows/directx/raster/triangle_specialised_body.h"

namespace windows::raster {

BRANOX_TRIANGLE32_FOGGED(BRANOX_DEFINE_TRIANGLE32)
BRANOX_TRIANGLE32_NOFOG(BRANOX_DEFINE_TRIANGLE32_NOFOG)

} // namespace windows::raster
