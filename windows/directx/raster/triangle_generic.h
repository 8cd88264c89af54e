#pragma once
// The generic triangle rasterisers, under key 0 of the TRIANGLE16 and
// TRIANGLE32 maps: they read the context's key at run time and so draw a
// triangle for any key, serving every key without a specialised entry.
#include "windows/directx/raster/raster_context.h"

namespace windows::raster {

void triangle16_generic(const raster_context_t& ctx, const screen_vertex_t* v0, const screen_vertex_t* v1,
                        const screen_vertex_t* v2);
void triangle32_generic(const raster_context_t& ctx, const screen_vertex_t* v0, const screen_vertex_t* v1,
                        const screen_vertex_t* v2);

} // namespace windows::raster
