#pragma once
// The transform state of a Direct3D device and the conversions of one
// vertex: object space to screen space with its clip code (on the emulation
// thread, when the vertex enters the render queue), and screen space back to
// clip space and forward again (on a render worker, around the clipper).
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace windows::raster {

inline constexpr std::uint32_t render_state_slots = 153; // D3DRENDERSTATETYPE 0 to 152
inline constexpr std::uint32_t stage_state_slots = 25;   // D3DTEXTURESTAGESTATETYPE 0 to 24
inline constexpr std::uint32_t clip_plane_count = 6;

// D3DRENDERSTATETYPE numbers the queue and the workers act on.
namespace queue_state {
inline constexpr std::uint32_t texture_address = 3;
inline constexpr std::uint32_t texture_address_u = 44;
inline constexpr std::uint32_t texture_address_v = 45;
inline constexpr std::uint32_t clipping = 136;
inline constexpr std::uint32_t clip_plane_enable = 152;
} // namespace queue_state

// Matrices in Direct3D order _11, _12 ... _44: row vectors, translation in
// the fourth row.
using matrix_f = std::array<float, 16>;
using matrix_d = std::array<double, 16>;

// The state block: the queue's mirror, every worker's replay state and the
// payload of the begin-scene command, so its layout is fixed to the byte.
struct transform_state_t {
    matrix_f world;
    matrix_f view;
    matrix_f projection;
    matrix_d combined; // (world x view) x projection
    matrix_f viewport_matrix;
    std::uint32_t viewport_x, viewport_y, viewport_width, viewport_height;
    float min_z, max_z;
    std::uint32_t vertex_format;
    std::uint32_t vertex_size; // words per vertex of vertex_format
    std::array<std::uint32_t, render_state_slots> render_states;
    std::array<std::uint32_t, stage_state_slots> stage_states; // texture stage 0
    std::array<std::array<float, 4>, clip_plane_count> clip_planes;
    std::array<std::uint32_t, 2> reserved;

    // The defaults for a device of interface version 1, 2, 3 or 7.
    void reset(std::uint32_t version);
    // Stores the viewport and rebuilds the viewport matrix from it.
    void set_viewport(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height, float min_z,
                      float max_z);
    // After a change of the world, view or projection matrix.
    void update_combined();
};
static_assert(sizeof(transform_state_t) == 1232);
static_assert(offsetof(transform_state_t, combined) == 192);
static_assert(offsetof(transform_state_t, viewport_matrix) == 320);
static_assert(offsetof(transform_state_t, viewport_x) == 384);
static_assert(offsetof(transform_state_t, min_z) == 400);
static_assert(offsetof(transform_state_t, vertex_format) == 408);
static_assert(offsetof(transform_state_t, render_states) == 416);
static_assert(offsetof(transform_state_t, stage_states) == 1028);
static_assert(offsetof(transform_state_t, clip_planes) == 1128);
static_assert(offsetof(transform_state_t, reserved) == 1224);
inline constexpr std::uint32_t transform_state_words = sizeof(transform_state_t) / 4;

// Words per vertex of a D3DFVF value.
std::uint32_t vertex_size_words(std::uint32_t format);
// The position type is XYZRHW: the vertex is already in screen space.
constexpr bool is_screen_format(std::uint32_t format) {
    return (format & 0x0E) == 4;
}

matrix_d multiply_matrix_ff(const matrix_f& a, const matrix_f& b);
matrix_d multiply_matrix_df(const matrix_d& a, const matrix_f& b);

// Outcode bits of a vertex, set when it lies outside.
namespace clip_code {
inline constexpr std::uint8_t left = 0x01;   // x < -w
inline constexpr std::uint8_t right = 0x02;  // x > w
inline constexpr std::uint8_t bottom = 0x04; // y < -w
inline constexpr std::uint8_t top = 0x08;    // y > w
inline constexpr std::uint8_t near = 0x10;   // z < 0
inline constexpr std::uint8_t far = 0x20;    // z > w
inline constexpr std::uint8_t behind = 0x40; // w <= 0
inline constexpr std::uint8_t user = 0x80;   // outside an enabled user plane
inline constexpr std::uint8_t compute = 0xFF; // add_vertex: work the code out in screen space
} // namespace clip_code

struct transformed_vertex_t {
    float x, y, z, rhw;
    std::uint8_t code;
};

// An object-space position through the combined and viewport matrices.
transformed_vertex_t transform_vertex(const transform_state_t& state, float x, float y, float z);

// The clip code of a screen-space vertex from the viewport it was projected
// with: the guest gave no clip-space position, so only the bounds of the
// viewport are known (and only whether user planes are on at all).
// Inline, as the next two: the emulation thread runs them for every vertex
// it queues, and a call per vertex was a good part of its share of a frame.
inline std::uint8_t screen_clip_code(const transform_state_t& state, float x, float y, float z, float rhw) {
    const auto& v = state.viewport_matrix;
    std::uint8_t code = 0;
    if (0 >= rhw) {
        code |= clip_code::behind;
    }
    if (x < v[12] - v[0]) {
        code |= clip_code::left;
    } else if (x > v[12] + v[0]) {
        code |= clip_code::right;
    }
    // m22 is negative: screen y grows downward.
    if (y < v[13] + v[5]) {
        code |= clip_code::top;
    } else if (y > v[13] - v[5]) {
        code |= clip_code::bottom;
    }
    if (z < v[14]) {
        code |= clip_code::near;
    } else if (z > v[14] + v[10]) {
        code |= clip_code::far;
    }
    if (state.render_states[queue_state::clip_plane_enable] != 0) {
        code |= clip_code::user;
    }
    return code;
}

// Screen positions are snapped to 1/256 pixel once, so that every worker
// rasterises the same coordinates.
inline float snap_to_subpixel(float v) {
    const float scaled = v * 256.0f + 0.5f;
    if (scaled >= -2147483648.0f && scaled < 2147483648.0f) {
        // The floor by truncation, one below for a negative fraction: the
        // processors we build for have no rounding instruction, and floor()
        // is a library call. A fraction means a magnitude below 2^23, where
        // the truncated value converts back exactly.
        std::int32_t whole = static_cast<std::int32_t>(scaled);
        if (static_cast<float>(whole) > scaled) {
            --whole;
        }
        return static_cast<float>(whole) / 256.0f;
    }
    return scaled / 256.0f; // too large or not a number: kept as it is
}

// The record of an object-space vertex (build_vertex_record).
std::uint32_t build_object_record(const transform_state_t& state, const std::uint32_t* source, std::uint8_t& code,
                                  std::uint32_t* record);

// Builds the record of one vertex in the layout the workers expect for the
// state's format: the first vertex_size words of a screen-space vertex, or
// the transformed position and the fields after the normal of an
// object-space one. Returns the number of words and sets `code` (an
// object-space vertex's code is computed; a screen-space one keeps the given
// code unless it is clip_code::compute). The position is snapped.
inline std::uint32_t build_vertex_record(const transform_state_t& state, const std::uint32_t* source,
                                         std::uint8_t& code, std::uint32_t* record) {
    if (!is_screen_format(state.vertex_format)) {
        return build_object_record(state, source, code, record);
    }
    const std::uint32_t n = state.vertex_size;
    if (n == 8) {
        std::memcpy(record, source, 32); // the common 0x1C4, without a library call
    } else {
        std::memcpy(record, source, n * 4);
    }
    const float x = std::bit_cast<float>(record[0]), y = std::bit_cast<float>(record[1]);
    if (code == clip_code::compute) {
        code = screen_clip_code(state, x, y, std::bit_cast<float>(record[2]), std::bit_cast<float>(record[3]));
    }
    record[0] = std::bit_cast<std::uint32_t>(snap_to_subpixel(x));
    record[1] = std::bit_cast<std::uint32_t>(snap_to_subpixel(y));
    return n;
}

// The clipper's working vertex: clip-space position, colour channels 0 to
// 255 and the first texture pair.
struct clip_vertex_t {
    float x, y, z, w;
    float a, r, g, b;
    float u, v;
};

clip_vertex_t unproject_vertex(const std::uint32_t* record, const transform_state_t& state);
// Writes x, y, z, rhw and, as the state's format has them, the diffuse word,
// a specular word of 0 and the first texture pair, at their format offsets.
void project_clip_vertex(const clip_vertex_t& c, const transform_state_t& state, std::uint32_t* record);
// b + (a - b) * t on every field.
clip_vertex_t lerp_clip_vertex(const clip_vertex_t& a, const clip_vertex_t& b, float t);

} // namespace windows::raster
