#pragma once
// Defines the specialised entries of a row list: each is the triangle body
// with its key a constant, and the flat-colour twins, the same body drawing
// one colour. A Gouraud entry hands a triangle with three equal diffuse words
// to its twin; a fogged entry or twin then hands a triangle lying wholly
// nearer than the fog start to the entry or twin of its key without fog.
// Both hand-offs are direct calls with the same arguments. A translation unit includes this and expands one list, so that the
// entries spread over several units of similar size.
#include "windows/directx/raster/triangle_specialised.h"
#include "windows/directx/raster/triangle_template.h"

namespace windows::raster {

template <int bits>
constexpr rasteriser_fn specialised_entry_of(rasteriser_key key) {
    const rasteriser_fn fn = bits == 16 ? find_triangle_entry(triangle16_entries, key)
                                        : find_triangle_entry(triangle32_entries, key);
    if (fn != nullptr) {
        return fn;
    }
    return bits == 16 ? find_triangle_entry(triangle16_nofog_entries, key)
                      : find_triangle_entry(triangle32_nofog_entries, key);
}

template <int bits>
constexpr rasteriser_fn flat_twin_of(rasteriser_key key) {
    return bits == 16 ? find_triangle_entry(triangle16_flat_twins, key)
                      : find_triangle_entry(triangle32_flat_twins, key);
}

// The hand-offs of the entry (flat = false) or twin (flat = true) of key K.
template <int bits, rasteriser_key K, bool flat>
struct specialised_handoffs {
    static constexpr bool flat_twin = !flat && key::gouraud(K);
    static constexpr bool fog_free = key::fog(K);
    static constexpr rasteriser_key fog_free_key = K & ~(rasteriser_key{1} << 8);

    static void call_flat_twin(const raster_context_t& ctx, const screen_vertex_t* v0, const screen_vertex_t* v1,
                               const screen_vertex_t* v2) {
        if constexpr (flat_twin) {
            constexpr rasteriser_fn twin = flat_twin_of<bits>(K);
            static_assert(twin != nullptr, "a Gouraud entry without its flat-colour twin");
            twin(ctx, v0, v1, v2);
        }
    }
    static bool call_fog_free(const raster_context_t& ctx, const screen_vertex_t* v0, const screen_vertex_t* v1,
                              const screen_vertex_t* v2) {
        if constexpr (fog_free) {
            constexpr rasteriser_fn target = flat ? flat_twin_of<bits>(fog_free_key)
                                                  : specialised_entry_of<bits>(fog_free_key);
            static_assert(target != nullptr, "a fogged rasteriser without its fog-free target");
            if (!wholly_before_fog_start(ctx, v0, v1, v2)) {
                return false;
            }
            target(ctx, v0, v1, v2);
            return true;
        } else {
            return false;
        }
    }
};

} // namespace windows::raster

#define BRANOX_DEFINE_TRIANGLE(bits, hex)                                                                    \
    void triangle##bits##_##hex(const raster_context_t& ctx, const screen_vertex_t* v0,                      \
                                const screen_vertex_t* v1, const screen_vertex_t* v2) {                      \
        draw_triangle<bits, constant_key<0x##hex##ull>, specialised_handoffs<bits, 0x##hex##ull, false>>(   \
            ctx, v0, v1, v2);                                                                                \
    }
#define BRANOX_DEFINE_TRIANGLE16(hex, ...) BRANOX_DEFINE_TRIANGLE(16, hex)
#define BRANOX_DEFINE_TRIANGLE32(hex, ...) BRANOX_DEFINE_TRIANGLE(32, hex)

// The fog-free drawing of a fogged key without an entry for its fog-free key.
#define BRANOX_DEFINE_TRIANGLE_NOFOG(bits, hex, fog_free)                                                    \
    void triangle##bits##_##hex##_nofog(const raster_context_t& ctx, const screen_vertex_t* v0,              \
                                        const screen_vertex_t* v1, const screen_vertex_t* v2) {              \
        draw_triangle<bits, constant_key<0x##fog_free##ull>, specialised_handoffs<bits, 0x##fog_free##ull, false>>( \
            ctx, v0, v1, v2);                                                                                \
    }
#define BRANOX_DEFINE_TRIANGLE16_NOFOG(hex, fog_free) BRANOX_DEFINE_TRIANGLE_NOFOG(16, hex, fog_free)
#define BRANOX_DEFINE_TRIANGLE32_NOFOG(hex, fog_free) BRANOX_DEFINE_TRIANGLE_NOFOG(32, hex, fog_free)

// The flat-colour twins: the entry's body with the flat switch on.
#define BRANOX_DEFINE_TRIANGLE_FLAT(bits, name, key)                                                          \
    void triangle##bits##_##name##_flat(const raster_context_t& ctx, const screen_vertex_t* v0,               \
                                        const screen_vertex_t* v1, const screen_vertex_t* v2) {               \
        draw_triangle<bits, constant_key<0x##key##ull>, specialised_handoffs<bits, 0x##key##ull, true>, true>( \
            ctx, v0, v1, v2);                                                                                 \
    }
#define BRANOX_DEFINE_FLAT_TWIN_gouraud(bits, hex) BRANOX_DEFINE_TRIANGLE_FLAT(bits, hex, hex)
#define BRANOX_DEFINE_FLAT_TWIN_flat(bits, hex)
#define BRANOX_DEFINE_TRIANGLE16_FLAT(hex, shading, ...) BRANOX_DEFINE_FLAT_TWIN_##shading(16, hex)
#define BRANOX_DEFINE_TRIANGLE32_FLAT(hex, shading, ...) BRANOX_DEFINE_FLAT_TWIN_##shading(32, hex)
#define BRANOX_DEFINE_TRIANGLE16_NOFOG_FLAT(hex, fog_free) BRANOX_DEFINE_TRIANGLE_FLAT(16, hex##_nofog, fog_free)
#define BRANOX_DEFINE_TRIANGLE32_NOFOG_FLAT(hex, fog_free) BRANOX_DEFINE_TRIANGLE_FLAT(32, hex##_nofog, fog_free)
