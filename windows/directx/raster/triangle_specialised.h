#pragma once
// The specialised triangle entries: the one triangle body with every key
// field a constant, one function per row of triangle_entry_rows.h, so that
// the per-pixel stages hold no test of render state. Each draws exactly what
// the generic entry of its map draws for its key.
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

BRANOX_TRIANGLE16_ROWS(BRANOX_DECLARE_TRIANGLE16)
BRANOX_TRIANGLE32_ROWS(BRANOX_DECLARE_TRIANGLE32)
BRANOX_TRIANGLE16_NOFOG(BRANOX_DECLARE_TRIANGLE16_NOFOG)
BRANOX_TRIANGLE32_NOFOG(BRANOX_DECLARE_TRIANGLE32_NOFOG)

// The entry of each row with its key, in the order of the rows.
struct triangle_entry_t {
    rasteriser_key key;
    rasteriser_fn entry;
};

#define BRANOX_TRIANGLE16_ENTRY(hex, ...) triangle_entry_t{0x##hex##ull, &triangle16_##hex},
#define BRANOX_TRIANGLE32_ENTRY(hex, ...) triangle_entry_t{0x##hex##ull, &triangle32_##hex},
inline constexpr triangle_entry_t triangle16_entries[] = {BRANOX_TRIANGLE16_ROWS(BRANOX_TRIANGLE16_ENTRY)};
inline constexpr triangle_entry_t triangle32_entries[] = {BRANOX_TRIANGLE32_ROWS(BRANOX_TRIANGLE32_ENTRY)};

} // namespace windows::raster
