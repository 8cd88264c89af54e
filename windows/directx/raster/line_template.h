#pragma once
// The one body of every line rasteriser: the major axis, the diamond-exit
// end rules, then a walk along the major axis in which every pixel's values
// are worked out afresh from its parameter t, and the pixel stages in their
// fixed order on the worker's rows.
//
// As for triangles, the key comes from a key source (runtime_key for the
// generic entries, constant_key<K> for a specialised one), so that generic
// and specialised entries run the same code. Two compile-time switches make
// the other forms: `flat` draws the first end's diffuse word unchanged (the
// flat-colour twins), and `flat_twin`, when set, is called instead when the
// two diffuse words are equal (the specialised Gouraud entries).
//
// Far ends: with Direct3D clipping off a pre-transformed line may reach
// billions of pixels past the target. Since a pixel depends on t alone, the
// walk visits only the part of the major range that lies in the clip
// rectangle, and counts in 64 bits; the pixels drawn are those of the whole
// walk. Ends that are not finite draw nothing.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <emmintrin.h>
#include <type_traits>

#include "windows/directx/raster/entry_calls.h"
#include "windows/directx/raster/raster_common.h"

namespace windows::raster {

namespace detail {

// floor(v + 0.5) in single precision, the index of the pixel holding v,
// held within +-2^62 so that the end rules' one-step moves cannot overflow.
[[gnu::always_inline]] inline std::int64_t line_pixel_index(float pixel_floor) {
    constexpr float limit = 4611686018427387904.0f; // 2^62
    if (pixel_floor >= limit) {
        return std::int64_t{1} << 62;
    }
    if (pixel_floor <= -limit) {
        return -(std::int64_t{1} << 62);
    }
    return static_cast<std::int64_t>(pixel_floor);
}

// The major-axis walk of a line after its end rules: `first` and `last`
// both drawn, `step` +1 or -1, `count` pixels (0: nothing is drawn).
struct line_walk_t {
    std::int64_t first = 0, last = 0, step = 1;
    std::uint64_t count = 0;
};

// An x-major walk over only the columns whose pixel lies on a row of
// worker `index`: the others are passed over by bisection rather than
// looked at one by one. The row of column j is floor(minor(j)) when
// minor(j) lies in [lo, hi) (whole numbers below 2^24). Every step of
// minor(j) (a conversion, a subtraction, products and sums, each rounded)
// is monotonic in j, so minor is monotonic along the walk and the columns
// of a band of rows form one stretch; the pixels visited are exactly those
// the full walk would draw on this worker's rows. Calls visit(j) for them
// in walk order; ends that are not finite take the full walk.
template <typename minor_fn, typename visit_fn>
[[gnu::always_inline]] inline void walk_x_major_rows(const line_walk_t& walk, const row_owner_t& owner,
                                                     std::uint32_t index, float lo, float hi,
                                                     minor_fn&& minor, visit_fn&& visit) {
    const auto column = [&](std::uint64_t k) {
        return walk.first + walk.step * static_cast<std::int64_t>(k);
    };
    if (walk.count == 0) {
        return;
    }
    const float m_first = minor(column(0));
    const float m_last = minor(column(walk.count - 1));
    if (!(std::isfinite(m_first) && std::isfinite(m_last))) {
        for (std::uint64_t k = 0; k < walk.count; ++k) {
            const float m = minor(column(k));
            if (m >= lo && m < hi && owner.of(static_cast<std::uint32_t>(m)) == index) {
                visit(column(k));
            }
        }
        return;
    }
    const bool rising = m_last >= m_first;
    // The first k from `from` on where reached(minor) holds, or walk.count:
    // reached is false at `from` - 1 and, minor being monotonic, stays true
    // once it holds.
    const auto first_reaching = [&](std::uint64_t from, auto&& reached) {
        if (!reached(minor(column(walk.count - 1)))) {
            return walk.count;
        }
        std::uint64_t a = from, b = walk.count - 1; // reached at b
        while (a < b) {
            const std::uint64_t mid = a + (b - a) / 2;
            if (reached(minor(column(mid)))) {
                b = mid;
            } else {
                a = mid + 1;
            }
        }
        return a;
    };
    std::uint64_t k = 0;
    while (k < walk.count) {
        const float m = minor(column(k));
        if (rising) {
            if (!(m < hi)) {
                return; // below the rows for the rest of the walk
            }
            // The first row at or below this column's that is the worker's.
            const std::int64_t row = m >= lo ? static_cast<std::int64_t>(m) : static_cast<std::int64_t>(lo);
            const std::int64_t own = owner.first_owned(row, index);
            if (own == row && m >= lo) {
                // The walk stays on this band until minor reaches the next
                // band's top (or the bottom bound): every column up to
                // there is the worker's, none needs its row tested.
                const float past = std::min(static_cast<float>(owner.top_of(owner.band(row) + std::int64_t{1})), hi);
                const std::uint64_t stop = first_reaching(k + 1, [past](float v) { return v >= past; });
                for (; k < stop; ++k) {
                    visit(column(k));
                }
                continue;
            }
            if (static_cast<float>(own) >= hi) {
                return;
            }
            const float top = static_cast<float>(own);
            k = first_reaching(k + 1, [top](float v) { return v >= top; });
        } else {
            if (!(m >= lo)) {
                return; // above the rows for the rest of the walk
            }
            const std::int64_t row =
                m < hi ? static_cast<std::int64_t>(m) : static_cast<std::int64_t>(hi) - 1;
            const std::int64_t own = owner.last_owned(row, index);
            if (own == row && m < hi) {
                // As above, upward: until minor falls below this band's top
                // (or the top bound).
                const float top = std::max(static_cast<float>(owner.top_of(owner.band(row))), lo);
                const std::uint64_t stop = first_reaching(k + 1, [top](float v) { return v < top; });
                for (; k < stop; ++k) {
                    visit(column(k));
                }
                continue;
            }
            if (own < 0 || static_cast<float>(own) < lo) {
                return;
            }
            const float past = static_cast<float>(own + 1);
            k = first_reaching(k + 1, [past](float v) { return v < past; });
        }
    }
}

} // namespace detail

// Draws one line from v0 to v1 into a target of `target_bits` per pixel on
// the context's rows. `steps`, when given, counts the pixels the walk visits
// (tests bound the walk with it).
template <int target_bits, typename key_source, bool flat = false, rasteriser_fn flat_twin = nullptr>
[[gnu::always_inline]] inline void draw_line(const raster_context_t& ctx, const screen_vertex_t* v0,
                                             const screen_vertex_t* v1, std::uint64_t* steps = nullptr) {
    static_assert(target_bits == 16 || target_bits == 32);
    const rasteriser_key key = key_source::get(ctx);
    if (entry_counting()) [[unlikely]] {
        count_entry_call(primitive_kind_t::line, target_bits, !std::is_same_v<key_source, runtime_key>, key, flat);
    }
    const vertex_layout_t layout = vertex_layout(key::vertex_format(key));
    const std::uint32_t d0 = layout.has_diffuse ? v0[layout.diffuse] : missing_diffuse;

    if constexpr (flat_twin != nullptr) {
        if (layout.has_diffuse && d0 == v1[layout.diffuse]) {
            flat_twin(ctx, v0, v1, nullptr);
            return;
        }
    }

    const pixel_fields_t fields = pixel_fields(key);
    const bool uses_zbuffer = detail::key_uses_zbuffer(fields);
    if (!detail::draws_on<target_bits>(ctx, uses_zbuffer)) {
        return;
    }
    const detail::bounds_t bounds = detail::clip_bounds(ctx, uses_zbuffer);
    if (bounds.left >= bounds.right || bounds.top >= bounds.bottom) {
        return;
    }

    const float x0 = vertex_float(v0, 0), y0 = vertex_float(v0, 1);
    const float x1 = vertex_float(v1, 0), y1 = vertex_float(v1, 1);
    if (!(std::isfinite(x0) && std::isfinite(y0) && std::isfinite(x1) && std::isfinite(y1))) {
        return;
    }

    // Major axis: x on a tie.
    const float dx = x1 - x0, dy = y1 - y0;
    const bool x_major = std::fabs(dx) >= std::fabs(dy);
    const float d = x_major ? dx : dy;
    const float dn = x_major ? dy : dx;
    const std::int64_t step = d >= 0 ? 1 : -1;

    // Each end's pixel and its offsets from that pixel's centre, in [-0.5, 0.5).
    const float px0 = std::floor(x0 + 0.5f), py0 = std::floor(y0 + 0.5f);
    const float px1 = std::floor(x1 + 0.5f), py1 = std::floor(y1 + 0.5f);
    const float ex0 = x0 - px0, ey0 = y0 - py0;
    const float ex1 = x1 - px1, ey1 = y1 - py1;
    const bool inside0 = std::fabs(ex0) + std::fabs(ey0) <= 0.5f;
    const bool inside1 = std::fabs(ex1) + std::fabs(ey1) <= 0.5f;
    const float e0 = x_major ? ex0 : ey0;
    const float e1 = x_major ? ex1 : ey1;

    // The diamond-exit rule along the major axis.
    std::int64_t first = detail::line_pixel_index(x_major ? px0 : py0);
    std::int64_t last = detail::line_pixel_index(x_major ? px1 : py1);
    const auto end_rule = [&] {
        if (d * e1 < 0) {
            last -= step; // the line stops short of the last pixel's centre
        }
    };
    if (first != last) {
        if (!inside0 && d * e0 >= 0) {
            first += step; // the line starts outside the first diamond, at or past its centre
        }
        if (inside1) {
            last -= step;
        } else {
            end_rule();
        }
    } else if (inside0 && inside1) {
        return;
    } else if (inside0) {
        end_rule();
    } else if (inside1) {
        return;
    } else {
        // Both ends outside one pixel's diamond: the line crosses it only
        // when they lie on opposite sides of its centre in x or in y.
        if (ex0 * ex1 >= 0 && ey0 * ey1 >= 0) {
            return;
        }
        end_rule();
    }
    if (step > 0 ? last < first : last > first) {
        return;
    }

    // Only the part of the walk inside the clip rectangle can draw.
    detail::line_walk_t walk;
    walk.step = step;
    {
        const std::int64_t lo = x_major ? bounds.left : bounds.top;
        const std::int64_t hi = (x_major ? bounds.right : bounds.bottom) - 1;
        if (step > 0) {
            walk.first = std::max(first, lo);
            walk.last = std::min(last, hi);
            if (walk.last < walk.first) {
                return;
            }
            walk.count = static_cast<std::uint64_t>(walk.last - walk.first) + 1;
        } else {
            walk.first = std::min(first, hi);
            walk.last = std::max(last, lo);
            if (walk.last > walk.first) {
                return;
            }
            walk.count = static_cast<std::uint64_t>(walk.first - walk.last) + 1;
        }
    }
    const std::uint32_t n = std::max<std::uint32_t>(ctx.count, 1);
    if (ctx.index >= n) {
        return; // no row has this owner
    }
    // No row of this worker under the line: no set-up either. A y-major
    // walk's rows are its major indices; an x-major line stays within a row
    // of its ends' rows (its minor coordinate moves by at most one per step,
    // and the walk reaches at most a step past either end).
    if (n > 1) {
        std::int64_t row_lo = 0, row_end = 0;
        bool known = true;
        if (!x_major) {
            row_lo = std::min(walk.first, walk.last);
            row_end = std::max(walk.first, walk.last) + 1;
        } else {
            constexpr float far = 16777216.0f; // 2^24, past any target's rows
            const float lo = std::min(y0, y1), hi = std::max(y0, y1);
            // Ends far outside (or not numbers) convert to no integer: such
            // a line takes the full walk.
            known = lo >= -far && hi <= far;
            if (known) {
                row_lo = static_cast<std::int64_t>(lo) - 3;
                row_end = static_cast<std::int64_t>(hi) + 4;
            }
        }
        if (known &&
            !detail::owns_a_row(ctx, std::max<std::int64_t>(row_lo, 0), row_end)) {
            return;
        }
    }

    // Set-up: the attribute vector (z, rhw, u, v) scaled by (65535, 1, Su,
    // Sv), its difference between the ends, and the colours. Bounds are the
    // static ones: a line never narrows them to its ends.
    const bool gouraud = !flat && key::gouraud(key) && layout.has_diffuse;
    const bool perspective = key::perspective(key) && layout.xyzrhw;
    const bool textured = fields.texture_stage && layout.has_texture;
    texture_sampler_t prepared;
    bool sampling = false;
    float u0 = 0, tv0 = 0, u1 = 0, tv1 = 0;
    if (textured) {
        u0 = vertex_float(v0, layout.texture), tv0 = vertex_float(v0, layout.texture + 1);
        u1 = vertex_float(v1, layout.texture), tv1 = vertex_float(v1, layout.texture + 1);
        sampling = prepared.prepare(ctx.texture, fields.bilinear, key::clamp_u(key), key::clamp_v(key),
                                    {u0, u1, u0}, {tv0, tv1, tv0}, true);
    }
    // A copy no outside call has seen, so the pixel loop keeps it in
    // registers across its stores (as the triangles do).
    const texture_sampler_t sampler = prepared;
    const float rhw0 = layout.xyzrhw ? vertex_float(v0, 3) : 0.0f;
    const float rhw1 = layout.xyzrhw ? vertex_float(v1, 3) : 0.0f;
    const float z0 = vertex_float(v0, 2), z1 = vertex_float(v1, 2);
    const auto texture_value = [&](float c, float rhw) { return perspective ? c * rhw : c; };
    const float su = sampling ? sampler.scale_u : 0.0f;
    const float sv = sampling ? sampler.scale_v : 0.0f;
    const __m128 scale = _mm_setr_ps(65535.0f, layout.xyzrhw ? 1.0f : 0.0f, su, sv);
    const __m128 p0 = _mm_setr_ps(z0, rhw0, texture_value(u0, rhw0), texture_value(tv0, rhw0));
    const __m128 p1 = _mm_setr_ps(z1, rhw1, texture_value(u1, rhw1), texture_value(tv1, rhw1));
    const __m128 attributes0 = _mm_mul_ps(scale, p0);
    const __m128 attributes_delta = _mm_mul_ps(scale, _mm_sub_ps(p1, p0));

    const pixel_context_t pixel = detail::pixel_context(ctx, fields, sampling ? &sampler : nullptr);
    const __m128 lower =
        _mm_setr_ps(0.0f, 0.0f, sampling ? sampler.lower_u : 0.0f, sampling ? sampler.lower_v : 0.0f);
    const __m128 upper = _mm_setr_ps(65535.0f, fields.fog ? pixel.fog.range : 0.0f,
                                     sampling ? sampler.upper_u : 0.0f, sampling ? sampler.upper_v : 0.0f);
    const __m128 bias = _mm_setr_ps(0.5f, fields.fog ? -pixel.fog.start : 0.0f,
                                    sampling ? sampler.offset : 0.0f, sampling ? sampler.offset : 0.0f);

    const __m128i flat_colour = sse2::unpack_argb8888(d0);
    const __m128 colour0 = detail::colour_lanes(d0);
    const __m128 colour_delta =
        gouraud ? _mm_sub_ps(detail::colour_lanes(v1[layout.diffuse]), colour0) : _mm_setzero_ps();

    // Only reached with at least one pixel to visit, so the major
    // difference is not 0.
    const float major0 = x_major ? x0 : y0;
    const float minor0 = x_major ? y0 : x0;
    const float r = 1.0f / d;
    // The minor index floor(m) must fall in this range: tested on m itself,
    // so that a far or not-a-number minor coordinate is rejected before any
    // conversion; the range starts at 0 or above, so that floor(m) is then
    // m truncated.
    const float minor_lo = static_cast<float>(x_major ? bounds.top : bounds.left);
    const float minor_hi = static_cast<float>(x_major ? bounds.bottom : bounds.right);
    const std::ptrdiff_t pixel_bytes = target_bits / 8;
    const detail::row_owner_t owner(n, ctx.band_rows);

    // The minor coordinate at major index j, plus a half: its floor is the
    // pixel's row or column. It captures copies: no local's address reaches
    // the walks, which would keep the pixel loop's values in memory across
    // its stores.
    const auto minor_at = [major0, r, minor0, dn](std::int64_t j) __attribute__((always_inline)) {
        const float t = (static_cast<float>(j) - major0) * r;
        return minor0 + t * dn + 0.5f;
    };
    const auto run = [&](const pixel_fields_t& f) __attribute__((always_inline)) {
        // `row_known`: the caller has seen that the pixel's row is this
        // worker's (the x-major band walk), so it is not tested again.
        const auto visit = [&]<bool row_known = false>(std::int64_t j) __attribute__((always_inline)) {
            const float t = (static_cast<float>(j) - major0) * r;
            const float m = minor_at(j);
            if (!(m >= minor_lo && m < minor_hi)) {
                return;
            }
            const std::int64_t x = x_major ? j : static_cast<std::int64_t>(m);
            const std::int64_t y = x_major ? static_cast<std::int64_t>(m) : j;
            if (!row_known && x_major && n > 1 && owner.of(static_cast<std::uint32_t>(y)) != ctx.index) {
                return; // another worker's row
            }
            const __m128 tv = _mm_set1_ps(t);
            const __m128 a = _mm_add_ps(attributes0, _mm_mul_ps(tv, attributes_delta));
            const sse2::depth_lanes_t lanes =
                sse2::evaluate_depth_vector(a, perspective, f.fog, bias, lower, upper);
            pixel_position_t position;
            position.depth = static_cast<std::uint32_t>(_mm_cvtsi128_si32(lanes.integers));
            position.s = detail::lane_of<2>(lanes.integers);
            position.t = detail::lane_of<3>(lanes.integers);
            position.fog_distance = _mm_cvtss_f32(_mm_shuffle_ps(lanes.clamped, lanes.clamped, 1));
            const __m128i diffuse =
                gouraud ? sse2::quantise_colour(_mm_add_ps(_mm_add_ps(colour0, _mm_mul_ps(tv, colour_delta)),
                                                           _mm_set1_ps(0.5f)))
                        : flat_colour;
            std::uint8_t* target = ctx.target.pixels + y * ctx.target.pitch + x * pixel_bytes;
            std::uint16_t* zword = nullptr;
            if (uses_zbuffer) {
                zword = reinterpret_cast<std::uint16_t*>(ctx.zbuffer.pixels + y * ctx.zbuffer.pitch + x * 2);
            }
            const __m128i dither =
                sse2::dither_offsets(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y));
            sse2::shade_pixel<target_bits>(f, pixel, position, diffuse, dither, target, zword);
        };
        std::int64_t j = walk.first;
        if (x_major && n > 1 && minor_hi <= 16777216.0f) {
            walk_x_major_rows(
                walk, owner, ctx.index, minor_lo, minor_hi,
                minor_at, [&](std::int64_t column) __attribute__((always_inline)) {
                    if (steps != nullptr) {
                        ++*steps;
                    }
                    visit.template operator()<true>(column);
                });
            return;
        }
        if (!x_major && n > 1) {
            // A y-major walk visits only this worker's bands, a stretch of
            // rows at a time: every row it passes is 0 or above, and the
            // rows of the other bands are passed over whole. Each row holds
            // one pixel of the line, so the order of the stretches changes
            // no pixel.
            const std::int64_t top = std::min(walk.first, walk.last);
            const std::int64_t bottom = std::max(walk.first, walk.last) + 1;
            detail::for_owned_rows(top, bottom, ctx.index, n, owner.rows,
                                   [&](std::int64_t from, std::int64_t to) __attribute__((always_inline)) {
                                       for (std::int64_t row = from; row < to; ++row) {
                                           if (steps != nullptr) {
                                               ++*steps;
                                           }
                                           visit(row);
                                       }
                                   });
            return;
        }
        for (std::uint64_t k = 0; k < walk.count;) {
            if (steps != nullptr) {
                ++*steps;
            }
            visit(j);
            ++k;
            j += walk.step;
        }
    };
    if (sampling || !fields.texture_stage) {
        run(fields);
    } else {
        // A textured key without coordinates or texels: the diffuse colour alone.
        run(fields.without_texture());
    }
}

} // namespace windows::raster
