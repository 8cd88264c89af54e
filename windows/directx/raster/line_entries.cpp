/*
 * Defines each specialised line entry as draw_line with its key fixed as a constant, in pairs: the
 * Gouraud entry, which the maps hold, and its flat-colour twin. The entry passes the twin's
 * address as draw_line's flat_twin, so a line whose two diffuse words are equal is handed to the
 * twin. The twin runs with flat set and no twin of its own, so it cannot hand the line on again.
 * With counting on, such a line counts twice: once under the entry, before the hand-over, and once
 * under the twin.
 */
#include "windows/directx/raster/line_entries.h"

#include "windows/directx/raster/line_template.h"

namespace windows::raster {

// Each entry hands an equal-coloured line to its twin, named beside it; the
// twin is the same template with the colour of the first end held constant.

void line16_1c465043081(const raster_context_t& ctx, const screen_vertex_t* v0, const screen_vertex_t* v1,
                        const screen_vertex_t*) {
    // The key's bit 2 (depth write) is clear here and set in the ...085 pair; the third vertex is
    // not read by any entry.
    draw_line<16, constant_key<0x1c465043081ull>, false, &line16_1c465043081_flat>(ctx, v0, v1);
}

void line16_1c465043081_flat(const raster_context_t& ctx, const screen_vertex_t* v0,
                             const screen_vertex_t* v1, const screen_vertex_t*) {
    // With flat set, every pixel takes the first end's diffuse word, and the null flat_twin skips
    // the equality test.
    draw_line<16, constant_key<0x1c465043081ull>, true>(ctx, v0, v1);
}

void line16_1c465043085(const raster_context_t& ctx, const screen_vertex_t* v0, const screen_vertex_t* v1,
                        const screen_vertex_t*) {
    draw_line<16, constant_key<0x1c465043085ull>, false, &line16_1c465043085_flat>(ctx, v0, v1);
}

void line16_1c465043085_flat(const raster_context_t& ctx, const screen_vertex_t* v0,
                             const screen_vertex_t* v1, const screen_vertex_t*) {
    draw_line<16, constant_key<0x1c465043085ull>, true>(ctx, v0, v1);
}

void line32_1c465043001(const raster_context_t& ctx, const screen_vertex_t* v0, const screen_vertex_t* v1,
                        const screen_vertex_t*) {
    draw_line<32, constant_key<0x1c465043001ull>, false, &line32_1c465043001_flat>(ctx, v0, v1);
}

void line32_1c465043001_flat(const raster_context_t& ctx, const screen_vertex_t* v0,
                             const screen_vertex_t* v1, const screen_vertex_t*) {
    draw_line<32, constant_key<0x1c465043001ull>, true>(ctx, v0, v1);
}

void line32_1c465043005(const raster_context_t& ctx, const screen_vertex_t* v0, const screen_vertex_t* v1,
                        const screen_vertex_t*) {
    draw_line<32, constant_key<0x1c465043005ull>, false, &line32_1c465043005_flat>(ctx, v0, v1);
}

void line32_1c465043005_flat(const raster_context_t& ctx, const screen_vertex_t* v0,
                             const screen_vertex_t* v1, const screen_vertex_t*) {
    draw_line<32, constant_key<0x1c465043005ull>, true>(ctx, v0, v1);
}

void line32_4400073005(const raster_context_t& ctx, const screen_vertex_t* v0, const screen_vertex_t* v1,
                       const screen_vertex_t*) {
    // The vertex format field of this key is 0x44; through line32_aliases the LINE32 map also
    // holds this entry under format 0x1C4.
    draw_line<32, constant_key<0x4400073005ull>, false, &line32_4400073005_flat>(ctx, v0, v1);
}

void line32_4400073005_flat(const raster_context_t& ctx, const screen_vertex_t* v0, const screen_vertex_t* v1,
                            const screen_vertex_t*) {
    draw_line<32, constant_key<0x4400073005ull>, true>(ctx, v0, v1);
}

} // namespace windows::raster
