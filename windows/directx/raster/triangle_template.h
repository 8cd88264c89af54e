#pragma once
// The one body of every triangle rasteriser: cull, a stable sort by y, the
// worker's rows, plane equations and clamp bounds, then the row and span
// walk with the pixel stages in their fixed order.
//
// The key comes from a key source: runtime_key reads the context's key (the
// generic entries), constant_key<K> is K itself (a specialised entry), and
// since the body is always inlined the constant's fields fold away. Both
// therefore draw the same pixels for the same key by construction.
//
// Arithmetic is single precision with every product and sum rounded on its
// own (the raster folder compiles with -ffp-contract=off). Every conversion
// of a float to an integer truncates through truncate_to_int32, so vertex
// positions that are not numbers, infinite or beyond 2^31 (clipping off)
// give empty row and pixel ranges instead of undefined behaviour.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <emmintrin.h>
#include <type_traits>

#include "windows/directx/raster/entry_calls.h"
#include "windows/directx/raster/pixel_pipeline.h"
#include "windows/directx/raster/raster_common.h"
#include "windows/directx/raster/raster_context.h"

namespace windows::raster {

// ceil(v) as an integer: truncation toward zero, plus 1 for a positive value
// that is not whole. Not a number, or out of the 32-bit range, gives -2^31.
[[gnu::always_inline]] inline std::int32_t ceil_to_int32(float v) {
    const std::int32_t t = truncate_to_int32(v);
    if (t == integer_indefinite) {
        return t;
    }
    // Floats above 2^24 are whole, so t + 1 stays below 2^31.
    return static_cast<float>(t) < v ? t + 1 : t;
}

// Hand-off points of a specialised entry: a flat-colour twin called when the
// three diffuse words are equal, and a fog-free rasteriser called when the
// triangle does not reach the fog start. The generic entries have neither.
struct no_handoffs {
    static constexpr bool flat_twin = false;
    static constexpr bool fog_free = false;
    static void call_flat_twin(const raster_context_t&, const screen_vertex_t*, const screen_vertex_t*,
                               const screen_vertex_t*) {}
    static bool call_fog_free(const raster_context_t&, const screen_vertex_t*, const screen_vertex_t*,
                              const screen_vertex_t*) {
        return false;
    }
};

namespace detail {

// One lane group of plane equations: value(x, y) = c + gx x + gy y.
struct plane_t {
    __m128 c, gx, gy;
};

// The planes of four lanes with vertex values a0, a1, a2 (primitive order)
// and per-lane factor q = k / h.
[[gnu::always_inline]] inline plane_t make_plane(__m128 a0, __m128 a1, __m128 a2, __m128 q, float x0,
                                                 float y0, float x1, float y1, float x2, float y2) {
    const auto s = [](float f) { return _mm_set1_ps(f); };
    const auto mul = [](__m128 a, __m128 b) { return _mm_mul_ps(a, b); };
    const auto add = [](__m128 a, __m128 b) { return _mm_add_ps(a, b); };
    plane_t p;
    p.gx = mul(add(add(mul(a0, s(y1 - y2)), mul(a1, s(y2 - y0))), mul(a2, s(y0 - y1))), q);
    p.gy = mul(add(add(mul(a0, s(x2 - x1)), mul(a1, s(x0 - x2))), mul(a2, s(x1 - x0))), q);
    p.c = mul(
        add(add(mul(a0, s(x1 * y2 - x2 * y1)), mul(a1, s(x2 * y0 - x0 * y2))), mul(a2, s(x0 * y1 - x1 * y0))),
        q);
    return p;
}

} // namespace detail

// True when the triangle lies wholly nearer than the fog start: the largest
// w of its vertices (one over the smallest rhw) is below the start, or
// either is not a number. Fog leaves such pixels as they are, so a fogged
// rasteriser hands the triangle to its key without fog. The fog end plays no
// part: fog ending at or before its start changes nothing nearer than it.
[[gnu::always_inline]] inline bool wholly_before_fog_start(const raster_context_t& ctx,
                                                           const screen_vertex_t* v0,
                                                           const screen_vertex_t* v1,
                                                           const screen_vertex_t* v2) {
    float smallest = vertex_float(v0, 3);
    const float rhw1 = vertex_float(v1, 3), rhw2 = vertex_float(v2, 3);
    if (smallest > rhw1) {
        smallest = rhw1;
    }
    if (!(smallest < rhw2)) {
        smallest = rhw2;
    }
    const float largest_w = 1.0f / smallest;
    const float start = std::bit_cast<float>(ctx.state(render_state::fog_table_start));
    return !(largest_w >= start);
}

// Draws one triangle into a target of `target_bits` per pixel on the
// context's rows. With `flat` set it is the flat-colour form of the key: the
// first vertex's diffuse word, taken exactly, colours every pixel and no
// colour is interpolated; everything else is the key's own drawing.
template <int target_bits, typename key_source, typename handoffs = no_handoffs, bool flat = false>
[[gnu::always_inline]] inline void draw_triangle(const raster_context_t& ctx, const screen_vertex_t* v0,
                                                 const screen_vertex_t* v1, const screen_vertex_t* v2) {
    static_assert(target_bits == 16 || target_bits == 32);
    const rasteriser_key key = key_source::get(ctx);
    if (entry_counting()) [[unlikely]] {
        count_entry_call(primitive_kind_t::triangle, target_bits, !std::is_same_v<key_source, runtime_key>, key,
                         flat);
    }
    const vertex_layout_t layout = vertex_layout(key::vertex_format(key));
    const std::uint32_t d0 = layout.has_diffuse ? v0[layout.diffuse] : missing_diffuse;

    // Flat-colour and fog-free hand-offs, before the cull: the callee culls
    // for itself.
    if constexpr (handoffs::flat_twin) {
        if (layout.has_diffuse && d0 == v1[layout.diffuse] && d0 == v2[layout.diffuse]) {
            handoffs::call_flat_twin(ctx, v0, v1, v2);
            return;
        }
    }
    if constexpr (handoffs::fog_free) {
        if (handoffs::call_fog_free(ctx, v0, v1, v2)) {
            return;
        }
    }

    const pixel_fields_t fields = pixel_fields(key);
    const bool uses_zbuffer = detail::key_uses_zbuffer(fields);
    if (!detail::draws_on<target_bits>(ctx, uses_zbuffer)) {
        return;
    }

    const float x0 = vertex_float(v0, 0), y0 = vertex_float(v0, 1);
    const float x1 = vertex_float(v1, 0), y1 = vertex_float(v1, 1);
    const float x2 = vertex_float(v2, 0), y2 = vertex_float(v2, 1);

    // Twice the signed area, positive when the vertices run clockwise on the
    // screen (y grows downward).
    const float h = ((x2 * y0 - x0 * y2) + (x1 * y2 - x2 * y1)) + (x0 * y1 - x1 * y0);
    const std::uint32_t cull = ctx.state(render_state::cull_mode);
    if (cull == 3) {
        if (h < 0) {
            return;
        }
    } else if (cull != 1) {
        if (h > 0) {
            return;
        }
    }

    // Stable sort by y into top, middle and bottom.
    struct sorted_t {
        float x, y;
    };
    sorted_t lo{x0, y0}, hi{x1, y1};
    if (!(y0 <= y1)) {
        std::swap(lo, hi);
    }
    sorted_t top, mid, bottom;
    const sorted_t third{x2, y2};
    if (y2 >= hi.y) {
        top = lo, mid = hi, bottom = third;
    } else if (y2 >= lo.y) {
        top = lo, mid = third, bottom = hi;
    } else {
        top = third, mid = lo, bottom = hi;
    }

    // Rows: a single top vertex is nudged down by 0.001 so that a vertex just
    // above a row's centre does not draw a sliver row; a horizontal top edge
    // is not. The bottom row is exclusive.
    const detail::bounds_t bounds = detail::clip_bounds(ctx, uses_zbuffer);
    const std::int64_t first = ceil_to_int32(top.y != mid.y ? top.y + 0.001f : top.y);
    const std::int64_t end = std::min<std::int64_t>(ceil_to_int32(bottom.y), bounds.bottom);
    const std::int64_t start = std::max(first, bounds.top);
    if (end <= start || bounds.left >= bounds.right) {
        return;
    }
    // Nothing of the triangle on this worker's rows: no set-up either.
    if (!detail::owns_a_row(ctx, start, end)) {
        return;
    }

    // Set-up.
    const bool degenerate = !(std::fabs(h) >= 0.00001f);
    const bool gouraud = !flat && key::gouraud(key) && layout.has_diffuse;
    const bool perspective = key::perspective(key) && layout.xyzrhw;
    const bool textured = fields.texture_stage && layout.has_texture;

    texture_sampler_t prepared;
    bool sampling = false;
    float u[3] = {0, 0, 0}, v[3] = {0, 0, 0};
    if (textured) {
        u[0] = vertex_float(v0, layout.texture), v[0] = vertex_float(v0, layout.texture + 1);
        u[1] = vertex_float(v1, layout.texture), v[1] = vertex_float(v1, layout.texture + 1);
        u[2] = vertex_float(v2, layout.texture), v[2] = vertex_float(v2, layout.texture + 1);
        sampling = prepared.prepare(ctx.texture, fields.bilinear, key::clamp_u(key), key::clamp_v(key),
                                    {u[0], u[1], u[2]}, {v[0], v[1], v[2]}, degenerate);
    }
    // A copy whose address no outside call has seen: the pixel loop keeps
    // its masks, shift and texel pointer in registers instead of reloading
    // them after every store to the target, which might otherwise alias.
    const texture_sampler_t sampler = prepared;
    const float rhw0 = layout.xyzrhw ? vertex_float(v0, 3) : 0.0f;
    const float rhw1 = layout.xyzrhw ? vertex_float(v1, 3) : 0.0f;
    const float rhw2 = layout.xyzrhw ? vertex_float(v2, 3) : 0.0f;
    const float z0 = vertex_float(v0, 2), z1 = vertex_float(v1, 2), z2 = vertex_float(v2, 2);

    // Depth vector: (z, rhw, u, v), u and v taken times rhw under
    // perspective, and the lane scales (65535, 1, Su, Sv).
    const auto texture_value = [&](float t, float rhw) { return perspective ? t * rhw : t; };
    const float su = sampling ? sampler.scale_u : 0.0f;
    const float sv = sampling ? sampler.scale_v : 0.0f;
    const __m128 scale = _mm_setr_ps(65535.0f, layout.xyzrhw ? 1.0f : 0.0f, su, sv);
    const __m128 p0 = _mm_setr_ps(z0, rhw0, texture_value(u[0], rhw0), texture_value(v[0], rhw0));
    const __m128 p1 = _mm_setr_ps(z1, rhw1, texture_value(u[1], rhw1), texture_value(v[1], rhw1));
    const __m128 p2 = _mm_setr_ps(z2, rhw2, texture_value(u[2], rhw2), texture_value(v[2], rhw2));

    const pixel_context_t pixel = detail::pixel_context(ctx, fields, sampling ? &sampler : nullptr);

    const detail::plane_t zero_plane{_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()};
    detail::plane_t depth = zero_plane, colour = zero_plane;
    float depth_lower = 0.0f, depth_upper = 65535.0f;
    if (degenerate) {
        // Every value is vertex 0's, the first vertex as passed.
        depth = {_mm_mul_ps(scale, p0), _mm_setzero_ps(), _mm_setzero_ps()};
        colour = {detail::colour_lanes(d0), _mm_setzero_ps(), _mm_setzero_ps()};
    } else {
        const float inv = 1.0f / h;
        depth = detail::make_plane(p0, p1, p2, _mm_mul_ps(scale, _mm_set1_ps(inv)), x0, y0, x1, y1, x2, y2);
        if (gouraud) {
            colour = detail::make_plane(detail::colour_lanes(d0), detail::colour_lanes(v1[layout.diffuse]),
                                        detail::colour_lanes(v2[layout.diffuse]), _mm_set1_ps(inv), x0, y0,
                                        x1, y1, x2, y2);
        }
        // The depth lane narrowed to the vertices' range, which keeps
        // extrapolation past the edges from leaving it; held within 0..65535
        // so that vertices wholly outside it still give 0 or 65535.
        depth_lower = max_or_bound(65535.0f * std::min({z0, z1, z2}), 0.0f);
        depth_upper = min_or_bound(65535.0f * std::max({z0, z1, z2}), 65535.0f);
        depth_lower = min_or_bound(depth_lower, 65535.0f);
        depth_upper = max_or_bound(depth_upper, 0.0f);
    }
    const __m128 lower =
        _mm_setr_ps(depth_lower, 0.0f, sampling ? sampler.lower_u : 0.0f, sampling ? sampler.lower_v : 0.0f);
    const __m128 upper = _mm_setr_ps(depth_upper, fields.fog ? pixel.fog.range : 0.0f,
                                     sampling ? sampler.upper_u : 0.0f, sampling ? sampler.upper_v : 0.0f);
    const __m128 bias = _mm_setr_ps(0.5f, fields.fog ? -pixel.fog.start : 0.0f,
                                    sampling ? sampler.offset : 0.0f, sampling ? sampler.offset : 0.0f);
    const __m128i flat_colour = sse2::unpack_argb8888(d0);

    // Edge slopes in x per row.
    const auto slope = [](const sorted_t& a, const sorted_t& b) {
        return a.y == b.y ? 0.0f : (b.x - a.x) / (b.y - a.y);
    };
    const float s_long = slope(top, bottom);
    const float s_upper = slope(top, mid);
    const float s_lower = slope(mid, bottom);

    const std::ptrdiff_t pixel_bytes = target_bits / 8;
    const auto walk = [&](const pixel_fields_t& f) __attribute__((always_inline)) {
        detail::for_owned_rows(
            start, end, ctx.index, ctx.count,
            ctx.band_rows, [&](std::int64_t from, std::int64_t to) __attribute__((always_inline)) {
                for (std::int64_t row = from; row < to; ++row) {
                    const float yf = static_cast<float>(row);
                    // Both edges worked out afresh from their vertices on every row.
                    const float xa = top.x + (yf - top.y) * s_long;
                    const float xb =
                        yf >= mid.y ? mid.x + (yf - mid.y) * s_lower : top.x + (yf - top.y) * s_upper;
                    std::int64_t left = ceil_to_int32(xa < xb ? xa : xb);
                    std::int64_t right = ceil_to_int32(xa < xb ? xb : xa);
                    left = std::max(left, bounds.left);
                    right = std::min(right, bounds.right);
                    if (left >= right) {
                        continue;
                    }
                    const __m128 lf = _mm_set1_ps(static_cast<float>(left));
                    const __m128 yv = _mm_set1_ps(yf);
                    __m128 d =
                        _mm_add_ps(_mm_add_ps(_mm_mul_ps(depth.gx, lf), depth.c), _mm_mul_ps(depth.gy, yv));
                    __m128 c = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(colour.gx, lf), colour.c),
                                                     _mm_mul_ps(colour.gy, yv)),
                                          _mm_set1_ps(0.5f));
                    std::uint8_t* target = ctx.target.pixels + row * ctx.target.pitch + left * pixel_bytes;
                    std::uint16_t* zword = nullptr;
                    if (uses_zbuffer) {
                        zword = reinterpret_cast<std::uint16_t*>(ctx.zbuffer.pixels +
                                                                 row * ctx.zbuffer.pitch + left * 2);
                    }
                    __m128i dither =
                        sse2::dither_offsets(static_cast<std::int32_t>(left), static_cast<std::int32_t>(row));
                    for (std::int64_t x = left; x < right; ++x) {
                        const sse2::depth_lanes_t lanes =
                            sse2::evaluate_depth_vector(d, perspective, f.fog, bias, lower, upper);
                        pixel_position_t position;
                        position.depth = static_cast<std::uint32_t>(_mm_cvtsi128_si32(lanes.integers));
                        position.s = detail::lane_of<2>(lanes.integers);
                        position.t = detail::lane_of<3>(lanes.integers);
                        position.fog_distance =
                            _mm_cvtss_f32(_mm_shuffle_ps(lanes.clamped, lanes.clamped, 1));
                        const __m128i diffuse = gouraud ? sse2::quantise_colour(c) : flat_colour;
                        sse2::shade_pixel<target_bits>(f, pixel, position, diffuse, dither, target, zword);
                        d = _mm_add_ps(d, depth.gx);
                        c = _mm_add_ps(c, colour.gx);
                        dither = sse2::next_dither_column(dither);
                        target += pixel_bytes;
                        if (uses_zbuffer) {
                            ++zword;
                        }
                    }
                }
            });
    };
    if (sampling || !fields.texture_stage) {
        walk(fields);
    } else {
        // A textured key whose vertices carry no coordinates, or whose
        // texture has no texels: the diffuse colour alone.
        walk(fields.without_texture());
    }
}

} // namespace windows::raster
