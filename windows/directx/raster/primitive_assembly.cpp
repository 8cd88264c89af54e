// The replay of the primitive commands on a render worker: slots to vertex
// records, points as two triangles, lists, strips and fans, and the
// clipping of triangles and lines when their clip codes ask for it.
#include "windows/directx/raster/primitive_assembly.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <limits>

#include "windows/directx/raster/clipping.h"
#include "windows/directx/raster/raster_common.h"
#include "windows/directx/raster/rasteriser_lookup.h"
#include "windows/directx/raster/render_queue.h"
#include "windows/directx/raster/render_worker.h"

namespace windows::raster {

void expand_point(const std::uint32_t* record, std::uint32_t words, point_corners_t& corners) {
    static constexpr float dx[4] = {-0.5f, 0.5f, 0.5f, -0.5f};
    static constexpr float dy[4] = {-0.5f, -0.5f, 0.5f, 0.5f};
    const float x = std::bit_cast<float>(record[0]);
    const float y = std::bit_cast<float>(record[1]);
    for (int k = 0; k < 4; ++k) {
        std::memcpy(corners[k].data(), record, words * 4);
        corners[k][0] = std::bit_cast<std::uint32_t>(x + dx[k]);
        corners[k][1] = std::bit_cast<std::uint32_t>(y + dy[k]);
    }
}

const std::uint32_t* render_worker_t::record(std::uint32_t slot) const {
    return ring_ + slots_[slot] / 4;
}

std::uint8_t render_worker_t::code_of(std::uint32_t slot) const {
    // A slot given no vertex yet points at offset 0; its code is 0.
    const std::uint32_t offset = slots_[slot];
    return offset >= 4 ? static_cast<std::uint8_t>(ring_[offset / 4 - 1] >> 8) : 0;
}

bool render_worker_t::clipping() const {
    return state_.render_states[queue_state::clipping] != 0;
}

bool render_worker_t::ensure_slot(rasteriser_fn& slot, int kind) {
    if (slot == nullptr) {
        select_rasteriser(ctx_, static_cast<primitive_kind_t>(kind));
    }
    return slot != nullptr; // an empty slot draws nothing
}

void render_worker_t::draw_points(std::uint32_t& at, std::uint32_t count, bool indexed) {
    const bool have = ensure_slot(ctx_.slots.point, 0);
    const std::uint32_t words = state_.vertex_size;
    const auto& v = state_.viewport_matrix;
    std::uint32_t pair_word = 0;
    point_corners_t corners;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t slot = i;
        if (indexed) {
            if (i % 2 == 0) {
                pair_word = ring_[at / 4];
                at += 4;
            }
            slot = i % 2 == 0 ? first_slot(pair_word) : second_slot(pair_word);
        }
        if (slot >= vertex_slot_count) {
            std::fprintf(stderr, "Out of range vertex %d\n", static_cast<int>(slot));
            continue;
        }
        if (!have || words > max_record_words) {
            continue;
        }
        const std::uint32_t* r = record(slot);
        if (clipping()) {
            const float rhw = std::bit_cast<float>(r[3]);
            const float w = 1 / rhw;
            const float x = (std::bit_cast<float>(r[0]) - v[12]) / (rhw * v[0]);
            const float y = (std::bit_cast<float>(r[1]) - v[13]) / (rhw * v[5]);
            const float z = (std::bit_cast<float>(r[2]) - v[14]) / (rhw * v[10]);
            if (!(w > 0 && -w <= x && x <= w && -w <= y && y <= w && 0 <= z && z <= w)) {
                continue;
            }
        }
        expand_point(r, words, corners);
        ctx_.slots.point(ctx_, corners[0].data(), corners[1].data(), corners[2].data());
        ctx_.slots.point(ctx_, corners[0].data(), corners[2].data(), corners[3].data());
    }
}

void render_worker_t::draw_line_list(std::uint32_t& at, std::uint32_t count, bool indexed) {
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t a = 2 * i, b = 2 * i + 1;
        if (indexed) {
            const std::uint32_t p = ring_[at / 4];
            at += 4;
            a = first_slot(p);
            b = second_slot(p);
        }
        if (a < vertex_slot_count && b < vertex_slot_count) {
            draw_line(a, b);
        } else {
            std::fprintf(stderr, "Out of range vertices %d,%d\n", static_cast<int>(a), static_cast<int>(b));
        }
    }
}

void render_worker_t::draw_line_strip(std::uint32_t& at, std::uint32_t count, bool indexed) {
    std::uint32_t pair_word = 0;
    std::uint32_t prev = 0;
    if (indexed) {
        pair_word = ring_[at / 4];
        at += 4;
        prev = first_slot(pair_word);
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t cur = i + 1;
        if (indexed) {
            if (i % 2 == 0) {
                cur = second_slot(pair_word);
            } else {
                pair_word = ring_[at / 4];
                at += 4;
                cur = first_slot(pair_word);
            }
        }
        if (prev < vertex_slot_count && cur < vertex_slot_count) {
            draw_line(prev, cur);
        } else {
            std::fprintf(stderr, "Out of range vertices %d,%d\n", static_cast<int>(prev), static_cast<int>(cur));
        }
        prev = cur;
    }
}

void render_worker_t::draw_triangle_list(std::uint32_t& at, std::uint32_t count, bool indexed) {
    // The records of a list lie in the ring in slot order, read once when
    // their commands were replayed and perhaps gone from the near caches
    // since: the records of a later triangle are asked for ahead.
    constexpr std::uint32_t ahead = 8;
    std::uint32_t saved = 0;
    for (std::uint32_t j = 0; j < count; ++j) {
        std::uint32_t a = 3 * j, b = 3 * j + 1, c = 3 * j + 2;
        if (!indexed && j + ahead < count && 3 * (j + ahead) + 2 < vertex_slot_count) {
            _mm_prefetch(reinterpret_cast<const char*>(record(3 * (j + ahead))), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(record(3 * (j + ahead) + 2)), _MM_HINT_T0);
        }
        if (indexed) {
            const std::uint32_t p = ring_[at / 4];
            at += 4;
            a = first_slot(p);
            b = second_slot(p);
            if (j % 2 == 0) {
                const std::uint32_t q = ring_[at / 4];
                at += 4;
                c = first_slot(q);
                saved = second_slot(q);
            } else {
                c = saved;
            }
        }
        if (j < resume_primitive_) {
            continue; // drawn in these rows by the worker that handed them over
        }
        // A list can be most of a scene: a finished worker asking for bands
        // is answered within it, not only after it.
        if (j % handover_check_stride == 0 && j != 0 &&
            (handover.load(std::memory_order_acquire) & 0xFF) == HANDOVER_ASKED) [[unlikely]] {
            give_bands(command_at_, j);
        }
        if (a < vertex_slot_count && b < vertex_slot_count && c < vertex_slot_count) {
            clip_triangle(a, b, c);
        } else {
            std::fprintf(stderr, "Out of range vertices %d,%d,%d\n", static_cast<int>(a), static_cast<int>(b),
                         static_cast<int>(c));
        }
    }
}

void render_worker_t::draw_triangle_fan(std::uint32_t& at, std::uint32_t count, bool indexed) {
    std::uint32_t centre = 0, prev = 1, saved = 0;
    if (indexed) {
        const std::uint32_t p = ring_[at / 4];
        at += 4;
        centre = first_slot(p);
        prev = second_slot(p);
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t cur = prev + 1;
        if (indexed) {
            if (i % 2 == 0) {
                const std::uint32_t p = ring_[at / 4];
                at += 4;
                cur = first_slot(p);
                saved = second_slot(p);
            } else {
                cur = saved;
            }
        }
        if (centre < vertex_slot_count && prev < vertex_slot_count && cur < vertex_slot_count) {
            clip_triangle(centre, prev, cur);
        } else {
            std::fprintf(stderr, "Out of range vertices %d,%d,%d\n", static_cast<int>(centre), static_cast<int>(prev),
                         static_cast<int>(cur));
        }
        prev = cur;
    }
}

namespace {

// Whether a triangle with these vertices may draw on a row of the worker:
// false only when every row from its highest vertex to its lowest lies in
// other workers' bands (or above the target), so that the rasteriser would
// return before its set-up anyway. Coordinates far out or not numbers are
// left to the rasteriser.
bool may_draw_on_worker(const raster_context_t& ctx, const std::uint32_t* a, const std::uint32_t* b,
                        const std::uint32_t* c) {
    if (ctx.count <= 1) {
        return true;
    }
    const float ya = std::bit_cast<float>(a[1]), yb = std::bit_cast<float>(b[1]), yc = std::bit_cast<float>(c[1]);
    const float lo = std::min({ya, yb, yc}), hi = std::max({ya, yb, yc});
    constexpr float far = 1073741824.0f; // 2^30
    if (!(lo >= -far && hi <= far)) {
        return true;
    }
    // Rows from below floor(lo) to past ceil(hi) (truncation is off by at
    // most one either way): more than the triangle's own rows, never fewer.
    const std::int64_t first = std::max<std::int64_t>(static_cast<std::int64_t>(lo) - 1, 0);
    const std::int64_t end = static_cast<std::int64_t>(hi) + 2;
    return detail::owns_a_row(ctx, first, end);
}

// Whether what the clipper leaves of a primitive with these vertices may
// draw on a row of the worker. With every vertex in front of the eye
// (w > 0), every point of the primitive is too, and its projection lies
// within the projected vertices' span of rows: clipping only cuts the
// primitive down. The clipped vertices are unprojected, cut and projected
// again, each step rounded; the span is widened by far more than those
// roundings can move them (a 4,096th of the coordinates' size, and two
// rows). A vertex behind the eye, or coordinates far out or not numbers:
// the clipper decides.
bool clipped_may_draw_on_worker(const raster_context_t& ctx, const transform_state_t& state,
                                std::uint8_t codes, std::initializer_list<const std::uint32_t*> vertices) {
    if (ctx.count <= 1 || (codes & clip_code::behind) != 0) {
        return true;
    }
    float lo = std::numeric_limits<float>::infinity(), hi = -lo;
    for (const std::uint32_t* v : vertices) {
        if (!(std::bit_cast<float>(v[3]) > 0)) {
            return true; // no rhw above 0: not a point in front of the eye
        }
        const float y = std::bit_cast<float>(v[1]);
        lo = std::min(lo, y), hi = std::max(hi, y);
    }
    constexpr float far = 1048576.0f; // 2^20
    const float scale = std::fabs(state.viewport_matrix[5]), centre = std::fabs(state.viewport_matrix[13]);
    if (!(lo >= -far && hi <= far && scale <= far && centre <= far)) {
        return true;
    }
    const float margin = 2.0f + (std::fabs(lo) + std::fabs(hi) + scale + centre) / 4096.0f;
    const std::int64_t first = std::max<std::int64_t>(static_cast<std::int64_t>(lo - margin) - 1, 0);
    const std::int64_t end = static_cast<std::int64_t>(hi + margin) + 2;
    return detail::owns_a_row(ctx, first, end);
}

} // namespace

void render_worker_t::clip_triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    if (!ensure_slot(ctx_.slots.triangle, 2)) {
        return;
    }
    const std::uint8_t u = code_of(a) | code_of(b) | code_of(c);
    if (!clipping() || u == 0) {
        if (may_draw_on_worker(ctx_, record(a), record(b), record(c))) {
            ctx_.slots.triangle(ctx_, record(a), record(b), record(c));
        }
        return;
    }
    if (!clipped_may_draw_on_worker(ctx_, state_, u, {record(a), record(b), record(c)})) {
        return;
    }
    clip_polygon_t polygon;
    polygon[0] = unproject_vertex(record(a), state_);
    polygon[1] = unproject_vertex(record(b), state_);
    polygon[2] = unproject_vertex(record(c), state_);
    const int n = clip_triangle_polygon(polygon, u, state_.render_states[queue_state::clip_plane_enable] & 0x3F,
                                        state_.clip_planes);
    if (n < 3) {
        return;
    }
    // Records laid out as the format has them; words the projection does
    // not write (later texture pairs) stay 0.
    std::array<std::array<std::uint32_t, max_record_words>, clip_polygon_capacity> records{};
    for (int k = 0; k < n; ++k) {
        project_clip_vertex(polygon[k], state_, records[k].data());
    }
    for (int k = 1; k + 1 < n; ++k) {
        ctx_.slots.triangle(ctx_, records[0].data(), records[k].data(), records[k + 1].data());
    }
}

void render_worker_t::draw_line(std::uint32_t a, std::uint32_t b) {
    if (!ensure_slot(ctx_.slots.line, 1)) {
        return; // no line rasteriser for this key
    }
    const std::uint8_t ca = code_of(a), cb = code_of(b);
    const std::uint8_t u = ca | cb;
    if (!clipping() || u == 0) {
        ctx_.slots.line(ctx_, record(a), record(b), nullptr);
        return;
    }
    if ((ca & cb) != 0 || !clipped_may_draw_on_worker(ctx_, state_, u, {record(a), record(b)})) {
        return;
    }
    clip_vertex_t p0 = unproject_vertex(record(a), state_);
    clip_vertex_t p1 = unproject_vertex(record(b), state_);
    if (!clip_line_segment(p0, p1, u, state_.render_states[queue_state::clip_plane_enable] & 0x3F,
                           state_.clip_planes)) {
        return;
    }
    std::array<std::uint32_t, max_record_words> r0{}, r1{};
    project_clip_vertex(p0, state_, r0.data());
    project_clip_vertex(p1, state_, r1.data());
    ctx_.slots.line(ctx_, r0.data(), r1.data(), nullptr);
}

} // namespace windows::raster
