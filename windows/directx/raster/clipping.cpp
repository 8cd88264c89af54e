/*
 * Clips triangles and line segments in homogeneous clip space against the w plane, the six
 * view-volume planes and up to six user planes. The polygon cut is one Sutherland-Hodgman pass
 * template, clip_pass, specialised by a distance function per plane. clip_triangle_polygon chains
 * these passes through two buffers, swapping them after each pass. Segments are cut plane by plane
 * in place through cut_segment in the same plane order. A dropped primitive shows up as a count of
 * 0 or a false result.
 */
#include "windows/directx/raster/clipping.h"

#include <cmath>
#include <utility>

namespace windows::raster {

namespace {

// Keeps clipped vertices strictly in front of w = 0 rather than on it.
constexpr float w_epsilon = 1e-5f;
// Moves the side planes slightly past |x| <= w. For example, with w = 1 and x = 1.0005,
// distance_right gives 0.0005, so the vertex is kept uncut.
constexpr float guard_band = 1.001f;

// Linear interpolation of all ten attributes from p toward c: t = 0 gives p and t = 1 gives c.
clip_vertex_t intersect(const clip_vertex_t& p, const clip_vertex_t& c, float t) {
    return {(c.x - p.x) * t + p.x, (c.y - p.y) * t + p.y, (c.z - p.z) * t + p.z, (c.w - p.w) * t + p.w,
            (c.a - p.a) * t + p.a, (c.r - p.r) * t + p.r, (c.g - p.g) * t + p.g, (c.b - p.b) * t + p.b,
            (c.u - p.u) * t + p.u, (c.v - p.v) * t + p.v};
}

template <typename distance_fn>
int clip_pass(clip_vertex_t* out, int capacity, const clip_vertex_t* in, int count, distance_fn distance) {
    if (count <= 0) {
        return 0;
    }
    int written = 0;
    // Starting with the last vertex as the previous one makes the closing edge, from the last
    // vertex to the first, the first edge processed.
    const clip_vertex_t* p = &in[count - 1];
    for (int i = 0; i < count; ++i) {
        const clip_vertex_t& c = in[i];
        const float dp = distance(*p);
        const float dc = distance(c);
        // A NaN distance compares false here, so a vertex with a NaN distance counts as outside.
        const bool p_in = dp >= 0;
        const bool c_in = dc >= 0;
        if (p_in != c_in) {
            const float den = dc - dp;
            if (den == 0 || std::isnan(den)) {
                return 0;
            }
            if (written == capacity) {
                return 0;
            }
            // The distance is zero at t = dp / (dp - dc). For example, dp = -1 and dc = 3 give den
            // = 4 and t = 0.25, a quarter of the way from p.
            out[written++] = intersect(*p, c, std::fabs(dp / den));
        }
        // For each edge, the crossing point is emitted before the current vertex, which keeps the
        // polygon's winding order.
        if (c_in) {
            if (written == capacity) {
                return 0;
            }
            out[written++] = c;
        }
        p = &c;
    }
    return written;
}

float distance_w(const clip_vertex_t& v) {
    return v.w - w_epsilon;
}
float distance_left(const clip_vertex_t& v) {
    return guard_band * v.w + v.x;
}
float distance_right(const clip_vertex_t& v) {
    return guard_band * v.w - v.x;
}
float distance_bottom(const clip_vertex_t& v) {
    return guard_band * v.w + v.y;
}
float distance_top(const clip_vertex_t& v) {
    return guard_band * v.w - v.y;
}
float distance_near(const clip_vertex_t& v) {
    return v.z;
}
float distance_far(const clip_vertex_t& v) {
    // Together with distance_near, this keeps 0 <= z <= w.
    return v.w - v.z;
}

} // namespace

int clip_polygon_w(clip_vertex_t* out, int capacity, const clip_vertex_t* in) {
    return clip_pass(out, capacity, in, 3, distance_w);
}
int clip_polygon_left(clip_vertex_t* out, int capacity, const clip_vertex_t* in, int count) {
    return clip_pass(out, capacity, in, count, distance_left);
}
int clip_polygon_right(clip_vertex_t* out, int capacity, const clip_vertex_t* in, int count) {
    return clip_pass(out, capacity, in, count, distance_right);
}
int clip_polygon_bottom(clip_vertex_t* out, int capacity, const clip_vertex_t* in, int count) {
    return clip_pass(out, capacity, in, count, distance_bottom);
}
int clip_polygon_top(clip_vertex_t* out, int capacity, const clip_vertex_t* in, int count) {
    return clip_pass(out, capacity, in, count, distance_top);
}
int clip_polygon_near(clip_vertex_t* out, int capacity, const clip_vertex_t* in, int count) {
    return clip_pass(out, capacity, in, count, distance_near);
}
int clip_polygon_far(clip_vertex_t* out, int capacity, const clip_vertex_t* in, int count) {
    return clip_pass(out, capacity, in, count, distance_far);
}
int clip_polygon_user_plane(clip_vertex_t* out, int capacity, const clip_vertex_t* in, int count,
                            const std::array<float, 4>& plane) {
    return clip_pass(out, capacity, in, count, [&plane](const clip_vertex_t& v) {
        return plane[0] * v.x + plane[1] * v.y + plane[2] * v.z + plane[3];
    });
}

int clip_triangle_polygon(clip_polygon_t& polygon, std::uint8_t code, std::uint32_t plane_enable,
                          const std::array<std::array<float, 4>, clip_plane_count>& planes) {
    clip_polygon_t other;
    // in and out alternate between the caller's polygon and the local buffer. After each pass, out
    // holds the newest result, and the swap makes it the next pass's input.
    clip_vertex_t* in = polygon.data();
    clip_vertex_t* out = other.data();
    int count = 3;
    auto pass = [&](auto&& run) {
        count = run(out, clip_polygon_capacity, in, count);
        std::swap(in, out);
    };
    // A working copy of the codes, so the w cut can widen the set of planes without changing the
    // parameter.
    std::uint32_t u = code;
    if (u & clip_code::behind) {
        count = clip_polygon_w(out, clip_polygon_capacity, in);
        std::swap(in, out);
        u = 0xFF; // the w cut moves vertices anywhere: every later plane is tested
    }
    if (u & clip_code::left) {
        pass(clip_polygon_left);
    }
    if (u & clip_code::right) {
        pass(clip_polygon_right);
    }
    if (u & clip_code::bottom) {
        pass(clip_polygon_bottom);
    }
    if (u & clip_code::top) {
        pass(clip_polygon_top);
    }
    if (u & clip_code::near) {
        pass(clip_polygon_near);
    }
    if (u & clip_code::far) {
        pass(clip_polygon_far);
    }
    if (u & clip_code::user) {
        // Bit i of plane_enable selects planes[i]. For example, plane_enable = 5 runs user planes
        // 0 and 2.
        for (std::uint32_t i = 0; i < clip_plane_count; ++i) {
            if (plane_enable >> i & 1) {
                count = clip_polygon_user_plane(out, clip_polygon_capacity, in, count, planes[i]);
                std::swap(in, out);
            }
        }
    }
    // After an odd number of passes the result lies in the local buffer, so it is copied back.
    // When in already points into polygon, no copy is needed.
    if (in != polygon.data()) {
        for (int i = 0; i < count; ++i) {
            polygon[i] = in[i];
        }
    }
    return count;
}

namespace {

// One plane on a segment: false when the segment is dropped.
template <typename distance_fn>
bool cut_segment(clip_vertex_t& p0, clip_vertex_t& p1, distance_fn distance) {
    const float d0 = distance(p0);
    const float d1 = distance(p1);
    const bool in0 = d0 >= 0;
    const bool in1 = d1 >= 0;
    // A segment wholly inside the plane is left unchanged; one wholly outside is dropped.
    if (in0 && in1) {
        return true;
    }
    if (!in0 && !in1) {
        return false;
    }
    const float den = d0 - d1;
    if (den == 0 || std::isnan(den)) {
        return false;
    }
    const clip_vertex_t point = lerp_clip_vertex(p0, p1, std::fabs(d1 / den));
    (in0 ? p1 : p0) = point;
    return true;
}

bool finite_position(const clip_vertex_t& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.w);
}

} // namespace

bool clip_line_segment(clip_vertex_t& p0, clip_vertex_t& p1, std::uint8_t code, std::uint32_t plane_enable,
                       const std::array<std::array<float, 4>, clip_plane_count>& planes) {
    struct plane_t {
        std::uint8_t bit;
        float (*distance)(const clip_vertex_t&);
    };
    // The same plane order as the triangle passes. Here each plane runs only when its own bit is
    // set in code.
    static constexpr plane_t order[] = {{clip_code::behind, distance_w}, {clip_code::left, distance_left},
                                        {clip_code::right, distance_right}, {clip_code::bottom, distance_bottom},
                                        {clip_code::top, distance_top},     {clip_code::near, distance_near},
                                        {clip_code::far, distance_far}};
    for (const auto& plane : order) {
        if ((code & plane.bit) && !cut_segment(p0, p1, plane.distance)) {
            return false;
        }
    }
    if (code & clip_code::user) {
        for (std::uint32_t i = 0; i < clip_plane_count; ++i) {
            if (plane_enable >> i & 1) {
                const auto& p = planes[i];
                if (!cut_segment(p0, p1, [&p](const clip_vertex_t& v) {
                        return p[0] * v.x + p[1] * v.y + p[2] * v.z + p[3];
                    })) {
                    return false;
                }
            }
        }
    }
    // A segment that survives every plane is still dropped when either end has an infinite or NaN
    // position.
    return finite_position(p0) && finite_position(p1);
}

} // namespace windows::raster
