#pragma once
// The specialised triangle entries: the one triangle body with every key
// field a constant, one function per row of triangle_entry_rows.h, so that
// the per-pixel stages hold no test of render state. Each draws exactly what
// the generic entry of its map draws for its key.
#include <cstddef>

#include "windows/directx/raster/raster_context.h"
#include "windows/directx/raster/triangle_entry_rows.h"

namespace windows::raster {

#define BRANOX_DECLARE_TRIANGLE16(hex, ...)                                                                  \
    void triangle16_##hex(const raster_context_t& ctx, const screen_vertex_t* v0, const screen_vertex_t* v1, \
                          const screen_vertex_t* v2);
#define BRANOX_DECLARE_TRIANGLE32(hex, ...)                                                                  \
    void triangle32_##hex(const raster_context_t& ctx, const screen_vertex_t* v0, const screen_vertex_t* v1, \
                          const screen_vertex_t* v2);
#define BRANOX_DECLARE_TRIANGLE16_NOFOG(hex, fog_free)                                                       \
    void triangle16_##hex##_nofog(const raster_context_t& ctx, const screen_vertex_t* v0,                    \
                                  const screen_vertex_t* v1, const screen_vertex_t* v2);
#define BRANOX_DECLARE_TRIANGLE32_NOFOG(hex, fog_free)                                                       \
    void triangle32_##hex##_nofog(const raster_context_t& ctx, const screen_vertex_t* v0,                    \
                                  const screen_vertex_t* v1, const screen_vertex_t* v2);

// The flat-colour twin of a Gouraud row, named after its entry with _flat
// appended; a row without Gouraud shading has none.
#define BRANOX_DECLARE_FLAT_TWIN_gouraud(bits, name)                                                         \
    void triangle##bits##_##name##_flat(const raster_context_t& ctx, const screen_vertex_t* v0,              \
                                        const screen_vertex_t* v1, const screen_vertex_t* v2);
#define BRANOX_DECLARE_FLAT_TWIN_flat(bits, name)
#define BRANOX_DECLARE_TRIANGLE16_FLAT(hex, shading, ...) BRANOX_DECLARE_FLAT_TWIN_##shading(16, hex)
#define BRANOX_DECLARE_TRIANGLE32_FLAT(hex, shading, ...) BRANOX_DECLARE_FLAT_TWIN_##shading(32, hex)
#define BRANOX_DECLARE_TRIANGLE16_NOFOG_FLAT(hex, fog_free) BRANOX_DECLARE_FLAT_TWIN_gouraud(16, hex##_nofog)
#define BRANOX_DECLARE_TRIANGLE32_NOFOG_FLAT(hex, fog_free) BRANOX_DECLARE_FLAT_TWIN_gouraud(32, hex##_nofog)

BRANOX_TRIANGLE16_ROWS(BRANOX_DECLARE_TRIANGLE16)
BRANOX_TRIANGLE32_ROWS(BRANOX_DECLARE_TRIANGLE32)
BRANOX_TRIANGLE16_NOFOG(BRANOX_DECLARE_TRIANGLE16_NOFOG)
BRANOX_TRIANGLE32_NOFOG(BRANOX_DECLARE_TRIANGLE32_NOFOG)
BRANOX_TRIANGLE16_ROWS(BRANOX_DECLARE_TRIANGLE16_FLAT)
BRANOX_TRIANGLE32_ROWS(BRANOX_DECLARE_TRIANGLE32_FLAT)
BRANOX_TRIANGLE16_NOFOG(BRANOX_DECLARE_TRIANGLE16_NOFOG_FLAT)
BRANOX_TRIANGLE32_NOFOG(BRANOX_DECLARE_TRIANGLE32_NOFOG_FLAT)

// The entry of each row with its key, in the order of the rows.
struct triangle_entry_t {
    rasteriser_key key;
    rasteriser_fn entry;
};

#define BRANOX_TRIANGLE16_ENTRY(hex, ...) triangle_entry_t{0x##hex##ull, &triangle16_##hex},
#define BRANOX_TRIANGLE32_ENTRY(hex, ...) triangle_entry_t{0x##hex##ull, &triangle32_##hex},
inline constexpr triangle_entry_t triangle16_entries[] = {BRANOX_TRIANGLE16_ROWS(BRANOX_TRIANGLE16_ENTRY)};
inline constexpr triangle_entry_t triangle32_entries[] = {BRANOX_TRIANGLE32_ROWS(BRANOX_TRIANGLE32_ENTRY)};

// The fog-free drawings that no map holds, under their fog-free keys.
#define BRANOX_TRIANGLE16_NOFOG_ENTRY(hex, fog_free) triangle_entry_t{0x##fog_free##ull, &triangle16_##hex##_nofog},
#define BRANOX_TRIANGLE32_NOFOG_ENTRY(hex, fog_free) triangle_entry_t{0x##fog_free##ull, &triangle32_##hex##_nofog},
inline constexpr triangle_entry_t triangle16_nofog_entries[] = {BRANOX_TRIANGLE16_NOFOG(BRANOX_TRIANGLE16_NOFOG_ENTRY)};
inline constexpr triangle_entry_t triangle32_nofog_entries[] = {BRANOX_TRIANGLE32_NOFOG(BRANOX_TRIANGLE32_NOFOG_ENTRY)};

// Every flat-colour twin with its key, the fog-free ones under their
// fog-free keys. No map holds a twin: only entries call them.
#define BRANOX_FLAT_TWIN_ENTRY_gouraud(bits, hex, key) triangle_entry_t{0x##key##ull, &triangle##bits##_##hex##_flat},
#define BRANOX_FLAT_TWIN_ENTRY_flat(bits, hex, key)
#define BRANOX_TRIANGLE16_FLAT_ENTRY(hex, shading, ...) BRANOX_FLAT_TWIN_ENTRY_##shading(16, hex, hex)
#define BRANOX_TRIANGLE32_FLAT_ENTRY(hex, shading, ...) BRANOX_FLAT_TWIN_ENTRY_##shading(32, hex, hex)
#define BRANOX_TRIANGLE16_NOFOG_FLAT_ENTRY(hex, fog_free) BRANOX_FLAT_TWIN_ENTRY_gouraud(16, hex##_nofog, fog_free)
#define BRANOX_TRIANGLE32_NOFOG_FLAT_ENTRY(hex, fog_free) BRANOX_FLAT_TWIN_ENTRY_gouraud(32, hex##_nofog, fog_free)
inline constexpr triangle_entry_t triangle16_flat_twins[] = {
    BRANOX_TRIANGLE16_ROWS(BRANOX_TRIANGLE16_FLAT_ENTRY) BRANOX_TRIANGLE16_NOFOG(BRANOX_TRIANGLE16_NOFOG_FLAT_ENTRY)};
inline constexpr triangle_entry_t triangle32_flat_twins[] = {
    BRANOX_TRIANGLE32_ROWS(BRANOX_TRIANGLE32_FLAT_ENTRY) BRANOX_TRIANGLE32_NOFOG(BRANOX_TRIANGLE32_NOFOG_FLAT_ENTRY)};

// The function of `key` in a table, or none; used at compile time to bind
// each hand-off to a direct call.
template <std::size_t N>
constexpr rasteriser_fn find_triangle_entry(const triangle_entry_t (&table)[N], rasteriser_key key) {
    for (const triangle_entry_t& e : table) {
        if (e.key == key) {
            return e.entry;
        }
    }
    return nullptr;
}

} // namespace windows::raster
