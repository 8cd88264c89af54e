#pragma once
// What the triangle and line bodies share: where a key's vertex format puts
// the diffuse and texture words, the key sources, whether an entry draws on
// a context at all, the pixel stages' per-primitive context, the clip
// bounds, and the SSE2 lane helpers.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <emmintrin.h>
#include <vector>

#include "windows/directx/raster/pixel_pipeline.h"
#include "windows/directx/raster/raster_context.h"

namespace windows::raster {

// Where the words of a vertex sit for a vertex format: the diffuse word at
// `diffuse`, u and v at `texture` and `texture + 1`.
struct vertex_layout_t {
    std::uint32_t diffuse = 0;
    std::uint32_t texture = 0;
    bool has_diffuse = false;
    bool has_texture = false;
    bool xyzrhw = false; // word 3 is rhw
};

constexpr vertex_layout_t vertex_layout(std::uint32_t format) {
    vertex_layout_t layout;
    layout.xyzrhw = (format & 0xE) == 4;
    const std::int32_t position_type = static_cast<std::int32_t>(format >> 1 & 7);
    // x, y, z, then rhw or the blend weights, then a normal.
    layout.diffuse = 3 + (layout.xyzrhw ? 1u : 0u) +
                     static_cast<std::uint32_t>(std::max(position_type - 2, 0)) +
                     ((format & 0x10) != 0 ? 3u : 0u);
    layout.has_diffuse = (format & 0x40) != 0;
    layout.texture = layout.diffuse + (layout.has_diffuse ? 1u : 0u) + ((format & 0x80) != 0 ? 1u : 0u);
    layout.has_texture = (format >> 8 & 0xF) != 0;
    return layout;
}

[[gnu::always_inline]] inline float vertex_float(const screen_vertex_t* v, std::uint32_t word) {
    return std::bit_cast<float>(v[word]);
}

// A vertex format without a diffuse colour draws opaque white, the colour
// Direct3D lights such vertices with.
inline constexpr std::uint32_t missing_diffuse = 0xFFFFFFFFu;

struct runtime_key {
    static rasteriser_key get(const raster_context_t& ctx) { return ctx.key; }
};

template <rasteriser_key K>
struct constant_key {
    static constexpr rasteriser_key get(const raster_context_t&) { return K; }
};

namespace detail {

// Whether the key reads or writes the z-buffer.
[[gnu::always_inline]] inline bool key_uses_zbuffer(const pixel_fields_t& fields) {
    return has_depth_test(fields.depth_function) || fields.depth_write;
}

// Whether an entry for targets of `target_bits` draws on the context: it
// writes pixels of its own size (one for the other depth would write past
// the ends of the rows), and a key with depth needs a z-buffer (the key
// builder never makes one without).
template <int target_bits>
[[gnu::always_inline]] inline bool draws_on(const raster_context_t& ctx, bool uses_zbuffer) {
    if (ctx.target.bits != static_cast<std::uint32_t>(target_bits) || ctx.target.pixels == nullptr) {
        return false;
    }
    return !uses_zbuffer || ctx.has_zbuffer();
}

// What the pixel stages read once per primitive: the sampler when one was
// prepared, the alpha reference and, for a fogged key, the fog table.
[[gnu::always_inline]] inline pixel_context_t
pixel_context(const raster_context_t& ctx, const pixel_fields_t& fields, const texture_sampler_t* sampler) {
    pixel_context_t pixel;
    pixel.sampler = sampler;
    pixel.alpha_reference = alpha_reference(ctx.state(render_state::alpha_ref));
    if (fields.fog) {
        pixel.fog = make_fog(ctx.state(render_state::fog_table_start), ctx.state(render_state::fog_table_end),
                             ctx.state(render_state::fog_colour));
    }
    return pixel;
}

// The part of the clip rectangle that lies on the target (and on the
// z-buffer when the key reads or writes it). The worker keeps its viewport
// within both; holding it here as well means a rectangle that is not can
// never address memory outside them.
struct bounds_t {
    std::int64_t left, top, right, bottom;
};

inline bounds_t clip_bounds(const raster_context_t& ctx, bool uses_zbuffer) {
    bounds_t b;
    b.left = std::max<std::int64_t>(ctx.clip.x, 0);
    b.top = std::max<std::int64_t>(ctx.clip.y, 0);
    b.right = std::min<std::int64_t>(std::int64_t{ctx.clip.x} + ctx.clip.width, ctx.target.width);
    b.bottom = std::min<std::int64_t>(std::int64_t{ctx.clip.y} + ctx.clip.height, ctx.target.height);
    if (uses_zbuffer) {
        b.right = std::min<std::int64_t>(b.right, ctx.zbuffer.width);
        b.bottom = std::min<std::int64_t>(b.bottom, ctx.zbuffer.height);
    }
    return b;
}

[[gnu::always_inline]] inline __m128 colour_lanes(std::uint32_t word) {
    return _mm_cvtepi32_ps(sse2::unpack_argb8888(word));
}

template <int lane>
[[gnu::always_inline]] inline std::int32_t lane_of(__m128i v) {
    return _mm_cvtsi128_si32(_mm_shuffle_epi32(v, _MM_SHUFFLE(lane, lane, lane, lane)));
}

// The rows of the target are dealt out in bands of `band_rows` rows: band
// b = y / band_rows belongs to worker b mod N. A worker then draws whole
// stretches of rows, and a primitive of a few rows lies in the bands of one
// or two workers: the others see at once that it has no row of theirs and
// skip its set-up instead of repeating it for a row or two. The height is
// chosen per target (choose_band_rows) so that the rows divide evenly among
// the workers; it stays fixed for a scene, as two workers must never both
// own a pixel.
inline constexpr std::uint32_t default_band_rows = 16;
inline constexpr std::uint32_t max_band_rows = 256;

// The band height for a target of `height` rows and `count` workers: of 12
// to 20 rows, the one that gives the busiest worker the fewest rows, the
// tallest among equals, since a primitive lying across two bands is set up
// by both their workers (480 rows and 4 workers: 20, six bands each). One
// worker draws every row: 16.
constexpr std::uint32_t choose_band_rows(std::uint32_t height, std::uint32_t count) {
    if (count <= 1 || height == 0) {
        return default_band_rows;
    }
    std::uint32_t best = default_band_rows;
    std::uint64_t best_rows = ~std::uint64_t{0};
    for (std::uint32_t h = 12; h <= 20; ++h) {
        // Whole rounds of N bands, then the bands of the last round: full
        // ones, and one cut short by the bottom of the target.
        const std::uint64_t round = std::uint64_t{h} * count;
        const std::uint64_t rounds = height / round;
        const std::uint64_t rest = height % round;
        const std::uint64_t busiest = rounds * h + std::min<std::uint64_t>(rest, h);
        if (busiest <= best_rows) {
            best = h, best_rows = busiest;
        }
    }
    return best;
}

// x / d for x below 2^24 and d of 1 to 256 by a multiplication by
// 2^32 / d rounded up: the product's error stays below x * d / 2^32 / d <
// 1 / d, no more than separates x / d from the next whole number, so the
// quotient is exact. Larger values take the division. The factors come
// from a table, so that making one divides nothing either.
inline constexpr std::array<std::uint64_t, 257> reciprocal_factors = [] {
    std::array<std::uint64_t, 257> f{};
    for (std::uint64_t d = 1; d < f.size(); ++d) {
        f[d] = (std::uint64_t{1} << 32) / d + 1;
    }
    return f;
}();

struct small_divisor_t {
    std::uint32_t d;
    std::uint64_t magic;
    explicit small_divisor_t(std::uint32_t divisor)
        : d(divisor), magic(divisor < reciprocal_factors.size() ? reciprocal_factors[divisor] : 0) {}
    [[gnu::always_inline]] std::uint32_t quotient(std::uint32_t x) const {
        if (x >= (1u << 24) || magic == 0) {
            return x / d;
        }
        return static_cast<std::uint32_t>((std::uint64_t{x} * magic) >> 32);
    }
    [[gnu::always_inline]] std::uint32_t remainder(std::uint32_t x) const { return x - d * quotient(x); }
};

// The owner of row y: (y / band_rows) mod N, both by small_divisor_t (the
// triangles ask once per worker and triangle, the walks once per band). A
// band height of 0 or above max_band_rows is taken as 16.
struct row_owner_t {
    std::uint32_t n;
    std::uint32_t rows; // of a band
    small_divisor_t band_of_row;
    small_divisor_t worker_of_band;
    explicit row_owner_t(std::uint32_t count, std::uint32_t band_rows)
        : n(count), rows(band_rows == 0 || band_rows > max_band_rows ? default_band_rows : band_rows),
          band_of_row(rows), worker_of_band(count) {}
    // b mod N for band b.
    [[gnu::always_inline]] std::uint32_t of_band(std::uint32_t band) const {
        return worker_of_band.remainder(band);
    }
    [[gnu::always_inline]] std::uint32_t band(std::int64_t row) const {
        return band_of_row.quotient(static_cast<std::uint32_t>(row));
    }
    [[gnu::always_inline]] std::uint32_t of(std::uint32_t y) const { return of_band(band(y)); }
    [[gnu::always_inline]] std::int64_t top_of(std::int64_t band) const { return band * std::int64_t{rows}; }
    // The first row from `row` (0 to 2^32 - 1) down that worker `index`
    // (below N) owns: `row` itself or the top of a later band.
    [[gnu::always_inline]] std::int64_t first_owned(std::int64_t row, std::uint32_t index) const {
        const std::uint32_t b = band(row);
        const std::uint32_t owner = of_band(b);
        if (owner == index) {
            return row;
        }
        const std::uint32_t ahead = index > owner ? index - owner : index + n - owner;
        return top_of(std::int64_t{b} + ahead);
    }
    // The last row from `row` (0 to 2^32 - 1) up that worker `index` owns:
    // `row` itself or the bottom of an earlier band; -1 when there is none.
    [[gnu::always_inline]] std::int64_t last_owned(std::int64_t row, std::uint32_t index) const {
        const std::uint32_t b = band(row);
        const std::uint32_t owner = of_band(b);
        if (owner == index) {
            return row;
        }
        const std::uint32_t behind = owner > index ? owner - index : owner + n - index;
        if (behind > b) {
            return -1;
        }
        return top_of(std::int64_t{b} - behind) + rows - 1;
    }
};

// Whether worker `index` of `count` owns a row from `row` (0 or above) to
// `end`, with bands of `band_rows`.
[[gnu::always_inline]] inline bool owns_a_row(std::int64_t row, std::int64_t end, std::uint32_t index,
                                              std::uint32_t count, std::uint32_t band_rows) {
    const std::uint32_t n = std::max<std::uint32_t>(count, 1);
    if (index >= n || row >= end || row >= (std::int64_t{1} << 32)) {
        return false;
    }
    return n == 1 || row_owner_t(n, band_rows).first_owned(row, index) < end;
}

// The context's worker owns a row from `row` (0 or above) to `end`: by its
// table when `row` lies in it, else as above.
[[gnu::always_inline]] inline bool owns_a_row(const raster_context_t& ctx, std::int64_t row, std::int64_t end) {
    if (row >= 0 && row < std::int64_t{ctx.first_owned_rows}) {
        return ctx.first_owned_row[row] < end;
    }
    return owns_a_row(row, end, ctx.index, ctx.count, ctx.band_rows);
}

// For rows 0 to `height` - 1, the first row from each down that worker
// `index` of `count` (2 or more) owns with bands of `band_rows`: the row
// itself or the top of a later band, perhaps below the last row.
inline std::vector<std::int64_t> first_owned_table(std::uint32_t height, std::uint32_t index, std::uint32_t count,
                                                   std::uint32_t band_rows) {
    std::vector<std::int64_t> table(height);
    const row_owner_t owner(count, band_rows);
    std::int64_t next = owner.first_owned(height, index);
    for (std::uint32_t y = height; y-- > 0;) {
        if (owner.of(y) == index) {
            next = y;
        }
        table[y] = next;
    }
    return table;
}

// Calls rows(begin, end) for each stretch of the rows from `row` (0 or
// above) to `end` that worker `index` of `count` owns, top to bottom, with
// bands of `band_rows`.
template <typename rows_fn>
[[gnu::always_inline]] inline void for_owned_rows(std::int64_t row, std::int64_t end, std::uint32_t index,
                                                  std::uint32_t count, std::uint32_t band_rows,
                                                  rows_fn&& rows) {
    const std::uint32_t n = std::max<std::uint32_t>(count, 1);
    if (index >= n || row >= end) {
        return; // no row has this owner
    }
    if (n == 1) {
        rows(row, end);
        return;
    }
    if (row >= (std::int64_t{1} << 32)) {
        return; // below every target
    }
    const row_owner_t owner(n, band_rows);
    row = owner.first_owned(row, index);
    // The end of the band holding the first row; from there, the next band
    // of this worker is N bands on.
    std::int64_t band_end = owner.top_of(std::int64_t{owner.band(row)} + 1);
    const std::int64_t stride = std::int64_t{n} * owner.rows;
    while (row < end) {
        rows(row, std::min(end, band_end));
        row = band_end + stride - owner.rows;
        band_end += stride;
    }
}

} // namespace detail

} // namespace windows::raster
