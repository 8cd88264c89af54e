/*
 * Generic triangle entries for 16- and 32-bit targets, each running the shared triangle body with
 * runtime_key, which reads the key from the context on every call.
 */
#include "windows/directx/raster/triangle_generic.h"

#include "windows/directx/raster/triangle_template.h"

namespace windows::raster {

void triangle16_generic(const raster_context_t& ctx, const screen_vertex_t* v0, const screen_vertex_t* v1,
                        const screen_vertex_t* v2) {
    // The defaulted no_handoffs means no hand-off to a flat-colour twin or a fog-free entry.
    draw_triangle<16, runtime_key>(ctx, v0, v1, v2);
}

void triangle32_generic(const raster_context_t& ctx, const screen_vertex_t* v0, const screen_vertex_t* v1,
                        const screen_vertex_t* v2) {
    draw_triangle<32, runtime_key>(ctx, v0, v1, v2);
}

} // namespace windows::raster
