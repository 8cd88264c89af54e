/*
 * Lists the specialised triangle entries as X-macro tables, where each row pairs a key with the
 * stages that entry runs, and expands the lists into constexpr arrays of triangle_row_t. The shown
 * .cpp files pass their BRANOX_DEFINE_* macros as X to single sublists, so the same rows also
 * become entry definitions. BRANOX_TRIANGLE_ROW pastes the hex column into a 0x...ull literal and
 * hands the remaining columns, spelled with the short names in columns, to aggregate
 * initialisation in member order. Fogged rows name a fog-free key, the NOFOG lists pair the fogged
 * keys whose fog-free key has no row, and triangle32_aliases maps extra keys onto existing 32-bit
 * rows.
 */
#pragma once
// The specialised triangle entries as data: one row per entry, its key and,
// beside it, the stages the entry holds (shading, texture and addressing,
// depth test and write, alpha test, combine, fog, blend pair, dither, vertex
// format, and the fog-free drawing of a fogged entry). The entries, their
// declarations and the registration in the maps are all generated from
// these lists, and a test decodes every key field by field against its row,
// so a mistyped key cannot slip in unnoticed.
//
// Each list is an X-macro: X(key in lower-case hexadecimal, row columns...).
// The entry of a row is named triangle16_<key> or triangle32_<key>.
#include <cstdint>

#include "windows/directx/raster/key_fields.h"

namespace windows::raster {

// What the texture stage of an entry comes to.
enum class texture_column_t : std::uint8_t {
    untextured,     // no texture bit
    point,          // point sampling
    bilinear,       // bilinear filter
    // Used by the format 0x44 row 4465577023: the texture bit is set, but a 0x44 vertex carries no
    // coordinates, so nothing is sampled.
    no_coordinates, // texture bit set but the vertex format carries no coordinates: no texture stage
};

// Rows are built by aggregate initialisation in declaration order, so the members must stay in the
// column order of the lists. Six members are plain bool (gouraud, clamp_u, clamp_v, depth_write,
// fog, dither). Swapping two of them, or two bool columns in a row, still compiles and silently
// gives the entry the wrong stage.
struct triangle_row_t {
    // Taken from the hex column by token pasting, so 1c400044085 becomes 0x1c400044085ull. The
    // keys within triangle16_rows or triangle32_rows are distinct, but one key may appear in both
    // arrays, as 1c400573067 does.
    rasteriser_key key;
    // Set from columns::gouraud or columns::flat. In these lists only 1c400077000 is flat, and it
    // is also untextured, with no depth test and no alpha test.
    bool gouraud;
    texture_column_t texture;
    // Set from columns::wrap (false) and columns::clamp (true) per axis. For example, 1c4655430ef
    // is clamp/wrap, 1c4655430f7 is wrap/clamp and 1c4655430ff is clamp/clamp; the three keys
    // differ only in their last hex digit.
    bool clamp_u, clamp_v;
    // Filled from columns::off, which is compare_t::always, or from less, less_equal or greater.
    compare_t depth; // always: no depth test and no read
    // Independent of the test: rows such as 1c4005570e7 skip the depth test yet still write depth.
    bool depth_write;
    // Filled from columns::off for no test, or from greater or not_equal. The alpha test uses the
    // same compare_t values as the depth column.
    compare_t alpha; // always: no alpha test
    // no_op appears only on untextured rows. from_texture appears only as the alpha op, and
    // diffuse appears as the alpha op of 1c46597307f alone.
    combine_op_t colour_op, alpha_op;
    // Checked row by row in these lists: every fog row has a nonzero fog_free and every no_fog row
    // has 0.
    bool fog;
    // Only three pairs occur: none/none, src_alpha/inv_src_alpha, and src_alpha/one. The last pair
    // is found only in the 32-bit lists.
    blend_t source, dest; // none, none: no blending
    // Every 32-bit row is no_dither. The 16-bit rows dither except 1c400073005, 1c400077000,
    // 1c400573067, 1c465573063 and 1c465573163.
    bool dither;
    // A D3DFVF value in the sense of transform.h. Each value used here (0x44, 0x144, 0x1C4) has
    // (format & 0x0E) == 4, so is_screen_format holds and the workers receive the copied
    // screen-space words. The 16-bit rows all use 0x1C4.
    std::uint32_t format;
    // A fogged entry draws a triangle wholly in front of the fog start as
    // this key draws it; 0 for an entry without fog.
    rasteriser_key fog_free;
};

// A further key under which a map holds an entry registered under `target`.
struct triangle_alias_t {
    // In the shown table every target is the key of a triangle32_rows entry, and no alias key is
    // itself a 32-bit row. For example, 0x1c400073005 appears only among the 16-bit rows, so as a
    // 32-bit key it reaches 14400073005.
    rasteriser_key key, target;
};

// Short names for the columns, so that each row reads as the table does.
namespace columns {
// Fill triangle_row_t::gouraud.
inline constexpr bool gouraud = true, flat = false;
// Each name is the texture_column_t value itself, so a row can write bilinear rather than
// texture_column_t::bilinear.
inline constexpr texture_column_t untextured = texture_column_t::untextured, point = texture_column_t::point,
                                  bilinear = texture_column_t::bilinear,
                                  no_coordinates = texture_column_t::no_coordinates;
// One name per axis: the u and v columns both take these, and clamp is the true value.
inline constexpr bool wrap = false, clamp = true;
// off stands for compare_t::always in both the depth and the alpha-test columns, so one word means
// "no test" for both.
inline constexpr compare_t less = compare_t::less, less_equal = compare_t::less_equal,
                           greater = compare_t::greater, not_equal = compare_t::not_equal,
                           off = compare_t::always;
// Fill depth_write: write is true and no_write is false.
inline constexpr bool write = true, no_write = false;
// Note that diffuse maps to combine_op_t::diffuse, and from_texture to combine_op_t::texture, not
// to a value named from_texture.
inline constexpr combine_op_t no_op = combine_op_t::none, modulate = combine_op_t::modulate,
                              diffuse = combine_op_t::diffuse, from_texture = combine_op_t::texture;
// Fill triangle_row_t::fog; a row that uses fog must give a nonzero fog-free key in its last
// column.
inline constexpr bool fog = true, no_fog = false;
// No row uses none on one side only; a blended row sets both members of the pair.
inline constexpr blend_t no_blend = blend_t::none, one = blend_t::one, src_alpha = blend_t::src_alpha,
                         inv_src_alpha = blend_t::inv_src_alpha;
// Fill triangle_row_t::dither.
inline constexpr bool dither = true, no_dither = false;
} // namespace columns

// clang-format off
// Columns: key, shading, texture, u, v, depth test, depth write, alpha test,
// colour op, alpha op, fog, source blend, destination blend, dither, vertex
// format, fog-free key.

// 16-bit targets: untextured and textured opaque entries, modulating colour
// and alpha.
#define BRANOX_TRIANGLE16_OPAQUE(X) \
    X(1c400044085, gouraud, untextured, wrap, wrap, greater, write, greater, no_op, no_op, no_fog, no_blend, no_blend, dither, 0x1C4, 0) \
    X(1c400054085, gouraud, untextured, wrap, wrap, greater, write, not_equal, no_op, no_op, no_fog, no_blend, no_blend, dither, 0x1C4, 0) \
    X(1c400051085, gouraud, untextured, wrap, wrap, less, write, not_equal, no_op, no_op, no_fog, no_blend, no_blend, dither, 0x1C4, 0) \
    X(1c400057081, gouraud, untextured, wrap, wrap, off, no_write, not_equal, no_op, no_op, no_fog, no_blend, no_blend, dither, 0x1C4, 0) \
    X(1c400073005, gouraud, untextured, wrap, wrap, less_equal, write, off, no_op, no_op, no_fog, no_blend, no_blend, no_dither, 0x1C4, 0) \
    X(1c400073085, gouraud, untextured, wrap, wrap, less_equal, write, off, no_op, no_op, no_fog, no_blend, no_blend, dither, 0x1C4, 0) \
    X(1c400077000, flat, untextured, wrap, wrap, off, no_write, off, no_op, no_op, no_fog, no_blend, no_blend, no_dither, 0x1C4, 0) \
    X(1c4005440e7, gouraud, bilinear, wrap, wrap, greater, write, greater, modulate, modulate, no_fog, no_blend, no_blend, dither, 0x1C4, 0) \
    X(1c4005510a7, gouraud, point, wrap, wrap, less, write, not_equal, modulate, modulate, no_fog, no_blend, no_blend, dither, 0x1C4, 0) \
    X(1c4005510e7, gouraud, bilinear, wrap, wrap, less, write, not_equal, modulate, modulate, no_fog, no_blend, no_blend, dither, 0x1C4, 0) \
    X(1c4005530e7, gouraud, bilinear, wrap, wrap, less_equal, write, not_equal, modulate, modulate, no_fog, no_blend, no_blend, dither, 0x1C4, 0) \
    X(1c4005531e7, gouraud, bilinear, wrap, wrap, less_equal, write, not_equal, modulate, modulate, fog, no_blend, no_blend, dither, 0x1C4, 0x1c4005530e7) \
    X(1c4005540e7, gouraud, bilinear, wrap, wrap, greater, write, not_equal, modulate, modulate, no_fog, no_blend, no_blend, dither, 0x1C4, 0) \
    X(1c4005570a3, gouraud, point, wrap, wrap, off, no_write, not_equal, modulate, modulate, no_fog, no_blend, no_blend, dither, 0x1C4, 0) \
    X(1c4005570a7, gouraud, point, wrap, wrap, off, write, not_equal, modulate, modulate, no_fog, no_blend, no_blend, dither, 0x1C4, 0) \
    X(1c4005570e3, gouraud, bilinear, wrap, wrap, off, no_write, not_equal, modulate, modulate, no_fog, no_blend, no_blend, dither, 0x1C4, 0) \
    X(1c4005570e7, gouraud, bilinear, wrap, wrap, off, write, not_equal, modulate, modulate, no_fog, no_blend, no_blend, dither, 0x1C4, 0) \
    X(1c400573067, gouraud, bilinear, wrap, wrap, less_equal, write, off, modulate, modulate, no_fog, no_blend, no_blend, no_dither, 0x1C4, 0) \
    X(1c4005730e7, gouraud, bilinear, wrap, wrap, less_equal, write, off, modulate, modulate, no_fog, no_blend, no_blend, dither, 0x1C4, 0)

// 16-bit targets, opaque: colour modulated, alpha from the texture.
#define BRANOX_TRIANGLE16_TEXTURE_ALPHA(X) \
    X(1c400d440e7, gouraud, bilinear, wrap, wrap, greater, write, greater, modulate, from_texture, no_fog, no_blend, no_blend, dither, 0x1C4, 0) \
    X(1c400d510a7, gouraud, point, wrap, wrap, less, write, not_equal, modulate, from_texture, no_fog, no_blend, no_blend, dither, 0x1C4, 0) \
    X(1c400d510e7, gouraud, bilinear, wrap, wrap, less, write, not_equal, modulate, from_texture, no_fog, no_blend, no_blend, dither, 0x1C4, 0) \
    X(1c400d530e7, gouraud, bilinear, wrap, wrap, less_equal, write, not_equal, modulate, from_texture, no_fog, no_blend, no_blend, dither, 0x1C4, 0) \
    X(1c400d531e7, gouraud, bilinear, wrap, wrap, less_equal, write, not_equal, modulate, from_texture, fog, no_blend, no_blend, dither, 0x1C4, 0x1c400d530e7) \
    X(1c400d540a7, gouraud, point, wrap, wrap, greater, write, not_equal, modulate, from_texture, no_fog, no_blend, no_blend, dither, 0x1C4, 0) \
    X(1c400d540e7, gouraud, bilinear, wrap, wrap, greater, write, not_equal, modulate, from_texture, no_fog, no_blend, no_blend, dither, 0x1C4, 0) \
    X(1c400d570a3, gouraud, point, wrap, wrap, off, no_write, not_equal, modulate, from_texture, no_fog, no_blend, no_blend, dither, 0x1C4, 0) \
    X(1c400d570a7, gouraud, point, wrap, wrap, off, write, not_equal, modulate, from_texture, no_fog, no_blend, no_blend, dither, 0x1C4, 0) \
    X(1c400d570e3, gouraud, bilinear, wrap, wrap, off, no_write, not_equal, modulate, from_texture, no_fog, no_blend, no_blend, dither, 0x1C4, 0) \
    X(1c400d570e7, gouraud, bilinear, wrap, wrap, off, write, not_equal, modulate, from_texture, no_fog, no_blend, no_blend, dither, 0x1C4, 0)

// 16-bit targets, blended SRCALPHA / INVSRCALPHA, without fog.
#define BRANOX_TRIANGLE16_SOURCE_ALPHA(X) \
    X(1c465043085, gouraud, untextured, wrap, wrap, less_equal, write, greater, no_op, no_op, no_fog, src_alpha, inv_src_alpha, dither, 0x1C4, 0) \
    X(1c465051085, gouraud, untextured, wrap, wrap, less, write, not_equal, no_op, no_op, no_fog, src_alpha, inv_src_alpha, dither, 0x1C4, 0) \
    X(1c465054085, gouraud, untextured, wrap, wrap, greater, write, not_equal, no_op, no_op, no_fog, src_alpha, inv_src_alpha, dither, 0x1C4, 0) \
    X(1c465057081, gouraud, untextured, wrap, wrap, off, no_write, not_equal, no_op, no_op, no_fog, src_alpha, inv_src_alpha, dither, 0x1C4, 0) \
    X(1c465057085, gouraud, untextured, wrap, wrap, off, write, not_equal, no_op, no_op, no_fog, src_alpha, inv_src_alpha, dither, 0x1C4, 0) \
    X(1c4655430e7, gouraud, bilinear, wrap, wrap, less_equal, write, greater, modulate, modulate, no_fog, src_alpha, inv_src_alpha, dither, 0x1C4, 0) \
    X(1c4655430ef, gouraud, bilinear, clamp, wrap, less_equal, write, greater, modulate, modulate, no_fog, src_alpha, inv_src_alpha, dither, 0x1C4, 0) \
    X(1c4655430f7, gouraud, bilinear, wrap, clamp, less_equal, write, greater, modulate, modulate, no_fog, src_alpha, inv_src_alpha, dither, 0x1C4, 0) \
    X(1c4655430fb, gouraud, bilinear, clamp, clamp, less_equal, no_write, greater, modulate, modulate, no_fog, src_alpha, inv_src_alpha, dither, 0x1C4, 0) \
    X(1c4655430ff, gouraud, bilinear, clamp, clamp, less_equal, write, greater, modulate, modulate, no_fog, src_alpha, inv_src_alpha, dither, 0x1C4, 0)

// 16-bit targets, blended SRCALPHA / INVSRCALPHA, colour and alpha
// modulated, with and without fog.
#define BRANOX_TRIANGLE16_BLENDED_MODULATE(X) \
    X(1c4655431e3, gouraud, bilinear, wrap, wrap, less_equal, no_write, greater, modulate, modulate, fog, src_alpha, inv_src_alpha, dither, 0x1C4, 0x1c4655430e3) \
    X(1c4655431e7, gouraud, bilinear, wrap, wrap, less_equal, write, greater, modulate, modulate, fog, src_alpha, inv_src_alpha, dither, 0x1C4, 0x1c4655430e7) \
    X(1c4655431ef, gouraud, bilinear, clamp, wrap, less_equal, write, greater, modulate, modulate, fog, src_alpha, inv_src_alpha, dither, 0x1C4, 0x1c4655430ef) \
    X(1c4655431f7, gouraud, bilinear, wrap, clamp, less_equal, write, greater, modulate, modulate, fog, src_alpha, inv_src_alpha, dither, 0x1C4, 0x1c4655430f7) \
    X(1c4655431fb, gouraud, bilinear, clamp, clamp, less_equal, no_write, greater, modulate, modulate, fog, src_alpha, inv_src_alpha, dither, 0x1C4, 0x1c4655430fb) \
    X(1c4655431ff, gouraud, bilinear, clamp, clamp, less_equal, write, greater, modulate, modulate, fog, src_alpha, inv_src_alpha, dither, 0x1C4, 0x1c4655430ff) \
    X(1c4655440e7, gouraud, bilinear, wrap, wrap, greater, write, greater, modulate, modulate, no_fog, src_alpha, inv_src_alpha, dither, 0x1C4, 0) \
    X(1c4655510a7, gouraud, point, wrap, wrap, less, write, not_equal, modulate, modulate, no_fog, src_alpha, inv_src_alpha, dither, 0x1C4, 0) \
    X(1c4655510e7, gouraud, bilinear, wrap, wrap, less, write, not_equal, modulate, modulate, no_fog, src_alpha, inv_src_alpha, dither, 0x1C4, 0) \
    X(1c4655530e3, gouraud, bilinear, wrap, wrap, less_equal, no_write, not_equal, modulate, modulate, no_fog, src_alpha, inv_src_alpha, dither, 0x1C4, 0) \
    X(1c4655540e7, gouraud, bilinear, wrap, wrap, greater, write, not_equal, modulate, modulate, no_fog, src_alpha, inv_src_alpha, dither, 0x1C4, 0) \
    X(1c4655570a3, gouraud, point, wrap, wrap, off, no_write, not_equal, modulate, modulate, no_fog, src_alpha, inv_src_alpha, dither, 0x1C4, 0) \
    X(1c4655570a7, gouraud, point, wrap, wrap, off, write, not_equal, modulate, modulate, no_fog, src_alpha, inv_src_alpha, dither, 0x1C4, 0) \
    X(1c4655570e3, gouraud, bilinear, wrap, wrap, off, no_write, not_equal, modulate, modulate, no_fog, src_alpha, inv_src_alpha, dither, 0x1C4, 0) \
    X(1c4655570e7, gouraud, bilinear, wrap, wrap, off, write, not_equal, modulate, modulate, no_fog, src_alpha, inv_src_alpha, dither, 0x1C4, 0) \
    X(1c465573063, gouraud, bilinear, wrap, wrap, less_equal, no_write, off, modulate, modulate, no_fog, src_alpha, inv_src_alpha, no_dither, 0x1C4, 0) \
    X(1c4655730e3, gouraud, bilinear, wrap, wrap, less_equal, no_write, off, modulate, modulate, no_fog, src_alpha, inv_src_alpha, dither, 0x1C4, 0) \
    X(1c465573163, gouraud, bilinear, wrap, wrap, less_equal, no_write, off, modulate, modulate, fog, src_alpha, inv_src_alpha, no_dither, 0x1C4, 0x1c465573063) \
    X(1c4655731e3, gouraud, bilinear, wrap, wrap, less_equal, no_write, off, modulate, modulate, fog, src_alpha, inv_src_alpha, dither, 0x1C4, 0x1c4655730e3)

// 16-bit targets, blended SRCALPHA / INVSRCALPHA, colour modulated, alpha
// from the texture, with and without fog.
#define BRANOX_TRIANGLE16_BLENDED_TEXTURE_ALPHA(X) \
    X(1c465d530e3, gouraud, bilinear, wrap, wrap, less_equal, no_write, not_equal, modulate, from_texture, no_fog, src_alpha, inv_src_alpha, dither, 0x1C4, 0) \
    X(1c465d530e7, gouraud, bilinear, wrap, wrap, less_equal, write, not_equal, modulate, from_texture, no_fog, src_alpha, inv_src_alpha, dither, 0x1C4, 0) \
    X(1c465d531e3, gouraud, bilinear, wrap, wrap, less_equal, no_write, not_equal, modulate, from_texture, fog, src_alpha, inv_src_alpha, dither, 0x1C4, 0x1c465d530e3) \
    X(1c465d531e7, gouraud, bilinear, wrap, wrap, less_equal, write, not_equal, modulate, from_texture, fog, src_alpha, inv_src_alpha, dither, 0x1C4, 0x1c465d530e7) \
    X(1c465d540a7, gouraud, point, wrap, wrap, greater, write, not_equal, modulate, from_texture, no_fog, src_alpha, inv_src_alpha, dither, 0x1C4, 0) \
    X(1c465d540e3, gouraud, bilinear, wrap, wrap, greater, no_write, not_equal, modulate, from_texture, no_fog, src_alpha, inv_src_alpha, dither, 0x1C4, 0) \
    X(1c465d540e7, gouraud, bilinear, wrap, wrap, greater, write, not_equal, modulate, from_texture, no_fog, src_alpha, inv_src_alpha, dither, 0x1C4, 0) \
    X(1c465d570e3, gouraud, bilinear, wrap, wrap, off, no_write, not_equal, modulate, from_texture, no_fog, src_alpha, inv_src_alpha, dither, 0x1C4, 0)

// Joins the five 16-bit sublists; their order here is the element order of triangle16_rows. A row
// added to any sublist joins the array and also the entries of each .cpp file that expands that
// sublist.
#define BRANOX_TRIANGLE16_ROWS(X) \
    BRANOX_TRIANGLE16_OPAQUE(X) \
    BRANOX_TRIANGLE16_TEXTURE_ALPHA(X) \
    BRANOX_TRIANGLE16_SOURCE_ALPHA(X) \
    BRANOX_TRIANGLE16_BLENDED_MODULATE(X) \
    BRANOX_TRIANGLE16_BLENDED_TEXTURE_ALPHA(X)

// 32-bit targets, vertex formats 0x44 and 0x144.
#define BRANOX_TRIANGLE32_EARLY_FORMATS(X) \
    X(4465077001, gouraud, untextured, wrap, wrap, off, no_write, off, no_op, no_op, no_fog, src_alpha, inv_src_alpha, no_dither, 0x44, 0) \
    X(4465577023, gouraud, no_coordinates, wrap, wrap, off, no_write, off, no_op, no_op, no_fog, src_alpha, inv_src_alpha, no_dither, 0x44, 0) \
    X(14400073005, gouraud, untextured, wrap, wrap, less_equal, write, off, no_op, no_op, no_fog, no_blend, no_blend, no_dither, 0x144, 0) \
    X(14400543067, gouraud, bilinear, wrap, wrap, less_equal, write, greater, modulate, modulate, no_fog, no_blend, no_blend, no_dither, 0x144, 0) \
    X(14400573067, gouraud, bilinear, wrap, wrap, less_equal, write, off, modulate, modulate, no_fog, no_blend, no_blend, no_dither, 0x144, 0) \
    X(1442554307f, gouraud, bilinear, clamp, clamp, less_equal, write, greater, modulate, modulate, no_fog, src_alpha, one, no_dither, 0x144, 0) \
    X(14425543067, gouraud, bilinear, wrap, wrap, less_equal, write, greater, modulate, modulate, no_fog, src_alpha, one, no_dither, 0x144, 0) \
    X(14425573067, gouraud, bilinear, wrap, wrap, less_equal, write, off, modulate, modulate, no_fog, src_alpha, one, no_dither, 0x144, 0) \
    X(1442557307f, gouraud, bilinear, clamp, clamp, less_equal, write, off, modulate, modulate, no_fog, src_alpha, one, no_dither, 0x144, 0) \
    X(14425577063, gouraud, bilinear, wrap, wrap, off, no_write, off, modulate, modulate, no_fog, src_alpha, one, no_dither, 0x144, 0) \
    X(14465043005, gouraud, untextured, wrap, wrap, less_equal, write, greater, no_op, no_op, no_fog, src_alpha, inv_src_alpha, no_dither, 0x144, 0) \
    X(14465543067, gouraud, bilinear, wrap, wrap, less_equal, write, greater, modulate, modulate, no_fog, src_alpha, inv_src_alpha, no_dither, 0x144, 0) \
    X(1446554307f, gouraud, bilinear, clamp, clamp, less_equal, write, greater, modulate, modulate, no_fog, src_alpha, inv_src_alpha, no_dither, 0x144, 0) \
    X(1446554707b, gouraud, bilinear, clamp, clamp, off, no_write, greater, modulate, modulate, no_fog, src_alpha, inv_src_alpha, no_dither, 0x144, 0) \
    X(14465573067, gouraud, bilinear, wrap, wrap, less_equal, write, off, modulate, modulate, no_fog, src_alpha, inv_src_alpha, no_dither, 0x144, 0) \
    X(1446557307f, gouraud, bilinear, clamp, clamp, less_equal, write, off, modulate, modulate, no_fog, src_alpha, inv_src_alpha, no_dither, 0x144, 0) \
    X(1446557707b, gouraud, bilinear, clamp, clamp, off, no_write, off, modulate, modulate, no_fog, src_alpha, inv_src_alpha, no_dither, 0x144, 0)

// 32-bit targets, vertex format 0x1C4, without fog.
#define BRANOX_TRIANGLE32_FORMAT_1C4(X) \
    X(1c400573067, gouraud, bilinear, wrap, wrap, less_equal, write, off, modulate, modulate, no_fog, no_blend, no_blend, no_dither, 0x1C4, 0) \
    X(1c425573067, gouraud, bilinear, wrap, wrap, less_equal, write, off, modulate, modulate, no_fog, src_alpha, one, no_dither, 0x1C4, 0) \
    X(1c42557307f, gouraud, bilinear, clamp, clamp, less_equal, write, off, modulate, modulate, no_fog, src_alpha, one, no_dither, 0x1C4, 0) \
    X(1c425577063, gouraud, bilinear, wrap, wrap, off, no_write, off, modulate, modulate, no_fog, src_alpha, one, no_dither, 0x1C4, 0) \
    X(1c465047001, gouraud, untextured, wrap, wrap, off, no_write, greater, no_op, no_op, no_fog, src_alpha, inv_src_alpha, no_dither, 0x1C4, 0) \
    X(1c465073005, gouraud, untextured, wrap, wrap, less_equal, write, off, no_op, no_op, no_fog, src_alpha, inv_src_alpha, no_dither, 0x1C4, 0) \
    X(1c465547023, gouraud, point, wrap, wrap, off, no_write, greater, modulate, modulate, no_fog, src_alpha, inv_src_alpha, no_dither, 0x1C4, 0) \
    X(1c465543067, gouraud, bilinear, wrap, wrap, less_equal, write, greater, modulate, modulate, no_fog, src_alpha, inv_src_alpha, no_dither, 0x1C4, 0) \
    X(1c46554306f, gouraud, bilinear, clamp, wrap, less_equal, write, greater, modulate, modulate, no_fog, src_alpha, inv_src_alpha, no_dither, 0x1C4, 0) \
    X(1c465543077, gouraud, bilinear, wrap, clamp, less_equal, write, greater, modulate, modulate, no_fog, src_alpha, inv_src_alpha, no_dither, 0x1C4, 0) \
    X(1c46554307b, gouraud, bilinear, clamp, clamp, less_equal, no_write, greater, modulate, modulate, no_fog, src_alpha, inv_src_alpha, no_dither, 0x1C4, 0) \
    X(1c46554307f, gouraud, bilinear, clamp, clamp, less_equal, write, greater, modulate, modulate, no_fog, src_alpha, inv_src_alpha, no_dither, 0x1C4, 0) \
    X(1c465573063, gouraud, bilinear, wrap, wrap, less_equal, no_write, off, modulate, modulate, no_fog, src_alpha, inv_src_alpha, no_dither, 0x1C4, 0) \
    X(1c465573067, gouraud, bilinear, wrap, wrap, less_equal, write, off, modulate, modulate, no_fog, src_alpha, inv_src_alpha, no_dither, 0x1C4, 0) \
    X(1c46557307f, gouraud, bilinear, clamp, clamp, less_equal, write, off, modulate, modulate, no_fog, src_alpha, inv_src_alpha, no_dither, 0x1C4, 0) \
    X(1c465577023, gouraud, point, wrap, wrap, off, no_write, off, modulate, modulate, no_fog, src_alpha, inv_src_alpha, no_dither, 0x1C4, 0) \
    X(1c46597307f, gouraud, bilinear, clamp, clamp, less_equal, write, off, modulate, diffuse, no_fog, src_alpha, inv_src_alpha, no_dither, 0x1C4, 0)

// 32-bit targets, vertex format 0x1C4, fogged.
#define BRANOX_TRIANGLE32_FOGGED(X) \
    X(1c465543163, gouraud, bilinear, wrap, wrap, less_equal, no_write, greater, modulate, modulate, fog, src_alpha, inv_src_alpha, no_dither, 0x1C4, 0x1c465543063) \
    X(1c465543167, gouraud, bilinear, wrap, wrap, less_equal, write, greater, modulate, modulate, fog, src_alpha, inv_src_alpha, no_dither, 0x1C4, 0x1c465543067) \
    X(1c46554316f, gouraud, bilinear, clamp, wrap, less_equal, write, greater, modulate, modulate, fog, src_alpha, inv_src_alpha, no_dither, 0x1C4, 0x1c46554306f) \
    X(1c465543177, gouraud, bilinear, wrap, clamp, less_equal, write, greater, modulate, modulate, fog, src_alpha, inv_src_alpha, no_dither, 0x1C4, 0x1c465543077) \
    X(1c46554317b, gouraud, bilinear, clamp, clamp, less_equal, no_write, greater, modulate, modulate, fog, src_alpha, inv_src_alpha, no_dither, 0x1C4, 0x1c46554307b) \
    X(1c46554317f, gouraud, bilinear, clamp, clamp, less_equal, write, greater, modulate, modulate, fog, src_alpha, inv_src_alpha, no_dither, 0x1C4, 0x1c46554307f) \
    X(1c465573163, gouraud, bilinear, wrap, wrap, less_equal, no_write, off, modulate, modulate, fog, src_alpha, inv_src_alpha, no_dither, 0x1C4, 0x1c465573063)

// The fog_free keys of the FOGGED rows are 32-bit rows in FORMAT_1C4, except 1c465543063, which is
// why it appears in BRANOX_TRIANGLE32_NOFOG.
#define BRANOX_TRIANGLE32_ROWS(X) \
    BRANOX_TRIANGLE32_EARLY_FORMATS(X) \
    BRANOX_TRIANGLE32_FORMAT_1C4(X) \
    BRANOX_TRIANGLE32_FOGGED(X)

// Fogged keys whose fog-free key has no entry of its own: the fog-free
// drawing is an entry of that key that no map holds, named after the fogged
// entry with _nofog appended.
#define BRANOX_TRIANGLE16_NOFOG(X) X(1c4655431e3, 1c4655430e3)
// Each pair is X(fogged key, fog-free key), and it repeats that fogged row's fog_free column. For
// example, row 1c465543163 gives 0x1c465543063, and no 32-bit row has that key. Likewise,
// 1c4655431e3 gives 1c4655430e3, and no 16-bit row has that key. The _flat and fogged .cpp files
// expand these lists with their _NOFOG macros.
#define BRANOX_TRIANGLE32_NOFOG(X) X(1c465543163, 1c465543063)
// clang-format on

#define BRANOX_TRIANGLE_ROW(hex, ...) triangle_row_t{0x##hex##ull, __VA_ARGS__},

namespace detail {
using namespace columns;
// The using-directive lets bare column names such as gouraud or less resolve, and it stays
// confined to detail. A row expands as X(1c400044085, gouraud, ...) into
// triangle_row_t{0x1c400044085ull, gouraud, ...}, and each element keeps its trailing comma, which
// a braced list accepts.
inline constexpr triangle_row_t triangle16_rows[] = {BRANOX_TRIANGLE16_ROWS(BRANOX_TRIANGLE_ROW)};
// Built from the FORMAT_1C4 and FOGGED keys that share the 16-bit array's keys, but kept separate,
// so a key present in both arrays is not a duplicate.
inline constexpr triangle_row_t triangle32_rows[] = {BRANOX_TRIANGLE32_ROWS(BRANOX_TRIANGLE_ROW)};
} // namespace detail

// References to the detail arrays, so the column names are not brought into windows::raster.
// Because auto& keeps the array type with its length, std::size and range-for work on these names
// directly.
inline constexpr auto& triangle16_rows = detail::triangle16_rows;
inline constexpr auto& triangle32_rows = detail::triangle32_rows;

// Keys that share a function with a row. Untextured entries read only words
// 0 to 4 of a vertex, the same in formats 0x44, 0x144 and 0x1C4, so each
// serves the same stages with format 0x1C4 too. Format 0x44 carries no
// texture coordinates, so the filter and address bits change nothing there.
inline constexpr triangle_alias_t triangle32_aliases[] = {
    {0x1c465077001ull, 0x4465077001ull},  {0x4465577063ull, 0x4465577023ull},
    {0x446557707bull, 0x4465577023ull},   {0x1c400073005ull, 0x14400073005ull},
    {0x1c465043005ull, 0x14465043005ull},
};

} // namespace windows::raster
