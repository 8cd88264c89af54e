#pragma once
// The specialised line entries: Gouraud, untextured, depth test LESSEQUAL,
// each the line template with its key fixed. Each hands a line whose two
// diffuse words are equal to its flat-colour twin, which draws the first
// end's colour unchanged; the twins are reached only that way and are in no
// map.
#include "windows/directx/raster/raster_context.h"

namespace windows::raster {

// 16-bit targets: alpha test GREATER, SRCALPHA / INVSRCALPHA blend, dither;
// ...081 keeps the z-buffer, ...085 writes it.
void line16_1c465043081(const raster_context_t&, const screen_vertex_t*, const screen_vertex_t*,
                        const screen_vertex_t*);
void line16_1c465043085(const raster_context_t&, const screen_vertex_t*, const screen_vertex_t*,
                        const screen_vertex_t*);
// 32-bit targets: ...001 and ...005 as the two above without dither;
// 4400073005 writes depth and stores the colour unblended.
void line32_1c465043001(const raster_context_t&, const screen_vertex_t*, const screen_vertex_t*,
                        const screen_vertex_t*);
void line32_1c465043005(const raster_context_t&, const screen_vertex_t*, const screen_vertex_t*,
                        const screen_vertex_t*);
void line32_4400073005(const raster_context_t&, const screen_vertex_t*, const screen_vertex_t*,
                       const screen_vertex_t*);

void line16_1c465043081_flat(const raster_context_t&, const screen_vertex_t*, const screen_vertex_t*,
                             const screen_vertex_t*);
void line16_1c465043085_flat(const raster_context_t&, const screen_vertex_t*, const screen_vertex_t*,
                             const screen_vertex_t*);
void line32_1c465043001_flat(const raster_context_t&, const screen_vertex_t*, const screen_vertex_t*,
                             const screen_vertex_t*);
void line32_1c465043005_flat(const raster_context_t&, const screen_vertex_t*, const screen_vertex_t*,
                             const screen_vertex_t*);
void line32_4400073005_flat(const raster_context_t&, const screen_vertex_t*, const screen_vertex_t*,
                            const screen_vertex_t*);

// Every specialised entry with its key and target depth, in one table: the
// registration below and the tests read it.
struct line_entry_t {
    rasteriser_key key;
    int target_bits;
    rasteriser_fn entry;
    rasteriser_fn flat_twin;
};
inline constexpr line_entry_t line_entries[] = {
    {0x1c465043081ull, 16, &line16_1c465043081, &line16_1c465043081_flat},
    {0x1c465043085ull, 16, &line16_1c465043085, &line16_1c465043085_flat},
    {0x1c465043001ull, 32, &line32_1c465043001, &line32_1c465043001_flat},
    {0x1c465043005ull, 32, &line32_1c465043005, &line32_1c465043005_flat},
    {0x4400073005ull, 32, &line32_4400073005, &line32_4400073005_flat},
};

// Further keys under which the LINE32 map holds an entry registered under
// `target`. An untextured entry reads only words 0 to 4 of a vertex (x, y,
// z, rhw, diffuse), the same in formats 0x44, 0x144 and 0x1C4, so it draws
// the same stages in format 0x1C4 too.
struct line_alias_t {
    rasteriser_key key, target;
};
inline constexpr line_alias_t line32_aliases[] = {
    {0x1c400073005ull, 0x4400073005ull},
};

} // namespace windows::raster
