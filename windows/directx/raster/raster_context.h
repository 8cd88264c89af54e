#pragma once
// What a rasteriser reads of its render worker: the worker's index and
// count, the clip rectangle, the raw render states, the target, z-buffer and
// texture as plain views, the current key, and the slots and maps of the
// lookup. A worker holds one of these; the rasterisers, the key builder and
// the lookup see nothing else of it, so they run and are tested without
// threads, the command ring or DirectDraw objects.
#include <array>
#include <cstdint>
#include <map>

#include "windows/directx/raster/key_fields.h"
#include "windows/directx/raster/texture_sampler.h"

namespace windows::raster {

// A vertex as a rasteriser receives it: a pointer to its first 32-bit word,
// the words following in the layout of the key's vertex format (x, y, z,
// rhw, then the diffuse word, a specular word with D3DFVF_SPECULAR and the
// first texture coordinate pair with a texture count). Floats are read as
// bit patterns, so the words may sit in the command ring or a clip buffer.
using screen_vertex_t = std::uint32_t;

struct raster_context_t;
class raster_diagnostics_t;

// Triangles and points: (context, vertex 0, vertex 1, vertex 2); lines pass
// their two ends and leave the third null.
using rasteriser_fn = void (*)(const raster_context_t&, const screen_vertex_t*, const screen_vertex_t*,
                               const screen_vertex_t*);

// D3DRENDERSTATETYPE numbers the rasterisers and the key builder read.
namespace render_state {
inline constexpr std::uint32_t texture_perspective = 4;
inline constexpr std::uint32_t wrap_u = 5;
inline constexpr std::uint32_t wrap_v = 6;
inline constexpr std::uint32_t z_enable = 7;
inline constexpr std::uint32_t fill_mode = 8;
inline constexpr std::uint32_t shade_mode = 9;
inline constexpr std::uint32_t mono_enable = 11;
inline constexpr std::uint32_t z_write_enable = 14;
inline constexpr std::uint32_t alpha_test_enable = 15;
inline constexpr std::uint32_t texture_mag = 17;
inline constexpr std::uint32_t texture_min = 18;
inline constexpr std::uint32_t source_blend = 19;
inline constexpr std::uint32_t dest_blend = 20;
inline constexpr std::uint32_t texture_map_blend = 21;
inline constexpr std::uint32_t cull_mode = 22;
inline constexpr std::uint32_t z_func = 23;
inline constexpr std::uint32_t alpha_ref = 24;
inline constexpr std::uint32_t alpha_func = 25;
inline constexpr std::uint32_t dither_enable = 26;
inline constexpr std::uint32_t alpha_blend_enable = 27;
inline constexpr std::uint32_t fog_enable = 28;
inline constexpr std::uint32_t specular_enable = 29;
inline constexpr std::uint32_t fog_colour = 34;
inline constexpr std::uint32_t fog_table_start = 36;
inline constexpr std::uint32_t fog_table_end = 37;
inline constexpr std::uint32_t z_bias = 47;
inline constexpr std::uint32_t count = 256; // every D3DRENDERSTATETYPE below this
} // namespace render_state

// D3DTEXTURESTAGESTATETYPE numbers of stage 0 that the key builder reads.
namespace stage_state {
inline constexpr std::uint32_t colour_op = 1;
inline constexpr std::uint32_t colour_arg1 = 2;
inline constexpr std::uint32_t colour_arg2 = 3;
inline constexpr std::uint32_t alpha_op = 4;
inline constexpr std::uint32_t alpha_arg1 = 5;
inline constexpr std::uint32_t alpha_arg2 = 6;
inline constexpr std::uint32_t address_u = 13;
inline constexpr std::uint32_t address_v = 14;
inline constexpr std::uint32_t mag_filter = 16;
inline constexpr std::uint32_t min_filter = 17;
inline constexpr std::uint32_t count = 32;
} // namespace stage_state

// A render target: `bits` 16 (RGB565) or 32 (0xAARRGGBB) per pixel; `pitch`
// bytes from one row to the next, possibly negative.
struct target_view_t {
    std::uint8_t* pixels = nullptr;
    std::int32_t pitch = 0;
    std::uint32_t bits = 32;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// A z-buffer of 16-bit unsigned depths, 0 nearest.
struct zbuffer_view_t {
    std::uint8_t* pixels = nullptr;
    std::int32_t pitch = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct clip_rect_t {
    std::int32_t x = 0, y = 0, width = 0, height = 0;
};

// Missing-key kinds, the index the render queue's report names.
enum class raster_kind_t : std::int32_t {
    point16 = 0,
    line16 = 1,
    triangle16 = 2,
    point32 = 3,
    line32 = 4,
    triangle32 = 5,
};

using rasteriser_map_t = std::map<rasteriser_key, rasteriser_fn>;

struct rasteriser_maps_t {
    rasteriser_map_t line16, line32, triangle16, triangle32;
    std::map<rasteriser_key, std::int32_t> missing; // key -> raster_kind_t
};

struct rasteriser_slots_t {
    rasteriser_fn point = nullptr;
    rasteriser_fn line = nullptr;
    rasteriser_fn triangle = nullptr;
};

struct raster_context_t {
    std::uint32_t index = 0;      // i: this worker draws the rows y with (y / band_rows) mod count = index
    std::uint32_t count = 1;      // N, 1 to 7
    std::uint32_t band_rows = 16; // fixed for a scene (choose_band_rows)
    clip_rect_t clip;
    std::array<std::uint32_t, render_state::count> render_states{};
    std::array<std::uint32_t, stage_state::count> stage_states{}; // texture stage 0
    std::uint32_t interface_version = 7; // the device interface: below 3 the older texture states
    std::uint32_t vertex_format = 0;     // the current D3DFVF value
    target_view_t target;
    zbuffer_view_t zbuffer; // pixels null: no z-buffer
    bool texture_bound = false;     // a stage-0 texture is set (it may have no texels yet)
    texture_view_t texture;         // its converted texels
    bool texture_has_alpha = false; // its pixel format has an alpha mask
    raster_diagnostics_t* diagnostics = nullptr; // shared by the workers of one queue; null: standard error
    // Row y below `first_owned_rows` -> the first row from y down that this
    // worker owns (detail::first_owned_table): filled by the render worker
    // for its target, so that the test whether a primitive has a row of the
    // worker is one look-up. Without it the rule is worked out.
    const std::int64_t* first_owned_row = nullptr;
    std::uint32_t first_owned_rows = 0;
    rasteriser_key key = 0;
    rasteriser_slots_t slots;
    rasteriser_maps_t maps;

    std::uint32_t state(std::uint32_t number) const {
        return number < render_states.size() ? render_states[number] : 0;
    }
    bool has_zbuffer() const {
        return zbuffer.pixels != nullptr;
    }
    bool has_texture() const {
        return texture_bound;
    }
};

} // namespace windows::raster
