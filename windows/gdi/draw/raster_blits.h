// The raster-operation path of the blit entries: every ROP3 code other than
// SRCCOPY goes here, from the source bitmap into the DC's bitmap, with the
// copy blits' stepping, order and pixel conversion (blit_copy.h).
#pragma once

#include <cstdint>

#include "windows/gdi/draw/drawing_ops.h"

namespace windows::draw {

// blit_rop_S_to_D: takes the source reference over (it is empty on return),
// marks both bitmaps modified.
template <uint32_t SourceBpp, uint32_t Bpp>
void blit_rop(dc_t& dc, live_handle_t<bitmap_t> source, const rect_t& destination, const rect_t& source_rect,
              uint32_t rop);

} // namespace windows::draw
