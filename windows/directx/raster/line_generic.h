#pragma once
// The generic line rasterisers, under key 0 of the LINE16 and LINE32 maps:
// they read the context's key at run time and so draw a line for any key,
// serving every key without a specialised entry. A line passes its two ends
// as the first two vertices; the third is not read.
#include "windows/directx/raster/raster_context.h"

namespace windows::raster {

void line16_generic(const raster_context_t& ctx, const screen_vertex_t* v0, const screen_vertex_t* v1,
                    const screen_vertex_t* unused);
void line32_generic(const raster_context_t& ctx, const screen_vertex_t* v0, const screen_vertex_t* v1,
                    const screen_vertex_t* unused);

} // namespace windows::raster
