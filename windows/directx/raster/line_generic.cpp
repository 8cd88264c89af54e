/*
 * Both generic lines run draw_line with runtime_key, decoding every field from the context's key
 * on each call, and pass no flat twin, so equal-coloured lines take the Gouraud path.
 */
#include "windows/directx/raster/line_generic.h"

#include "windows/directx/raster/line_template.h"

namespace windows::raster {

void line16_generic(const raster_context_t& ctx, const screen_vertex_t* v0, const screen_vertex_t* v1,
                    const screen_vertex_t*) {
    draw_line<16, runtime_key>(ctx, v0, v1);
}

void line32_generic(const raster_context_t& ctx, const screen_vertex_t* v0, const screen_vertex_t* v1,
                    const screen_vertex_t*) {
    draw_line<32, runtime_key>(ctx, v0, v1);
}

} // namespace windows::raster
