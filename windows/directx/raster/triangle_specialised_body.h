#pragma once
// Defines the specialised entries of a row list: each is the triangle body
// with its key a constant. The flat-colour and fog-free hand-offs are not
// switched on yet, so every triangle takes the Gouraud path the generic entry
// takes. A translation unit includes this and expands one list, so that the
// entries spread over several units of similar size.
#include "windows/directx/raster/triangle_specialised.h"
#include "windows/directx/raster/triangle_template.h"

#define BRANOX_DEFINE_TRIANGLE(bits, hex)                                                                    \
    void triangle##bits##_##hex(const raster_context_t& ctx, const screen_vertex_t* v0,                      \
                                const screen_vertex_t* v1, const screen_vertex_t* v2) {                      \
        draw_triangle<bits, constant_key<0x##hex##ull>>(ctx, v0, v1, v2);                                    \
    }
#define BRANOX_DEFINE_TRIANGLE16(hex, ...) BRANOX_DEFINE_TRIANGLE(16, hex)
#define BRANOX_DEFINE_TRIANGLE32(hex, ...) BRANOX_DEFINE_TRIANGLE(32, hex)

// The fog-free drawing of a fogged key without an entry for its fog-free key.
#define BRANOX_DEFINE_TRIANGLE_NOFOG(bits, hex, fog_free)                                                    \
    void triangle##bits##_##hex##_nofog(const raster_context_t& ctx, const screen_vertex_t* v0,              \
                                        const screen_vertex_t* v1, const screen_vertex_t* v2) {              \
        draw_triangle<bits, constant_key<0x##fog_free##ull>>(ctx, v0, v1, v2);                               \
    }
#define BRANOX_DEFINE_TRIANGLE16_NOFOG(hex, fog_free) BRANOX_DEFINE_TRIANGLE_NOFOG(16, hex, fog_free)
#define BRANOX_DEFINE_TRIANGLE32_NOFOG(hex, fog_free) BRANOX_DEFINE_TRIANGLE_NOFOG(32, hex, fog_free)
