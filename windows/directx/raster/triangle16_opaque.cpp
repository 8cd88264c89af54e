// 16-bit entries: opaque, untextured or colour and alpha modulated.
#include "windows/directx/raster/triangle_specialised_body.h"

namespace windows::raster {

BRANOX_TRIANGLE16_OPAQUE(BRANOX_DEFINE_TRIANGLE16)

} // namespace windows::raster
