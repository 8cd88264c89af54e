#pragma once
// Clipping in clip space: one Sutherland-Hodgman pass per plane for
// triangles (each writes at most `capacity` vertices and drops the polygon
// rather than pass it), the sequence of passes a triangle's clip codes ask
// for, and the cut of a line segment.
#include <array>
#include <cstdint>

#include "windows/directx/raster/transform.h"

namespace windows::raster {

// A triangle grows by at most one vertex per pass: three, plus the w plane,
// the six planes of the view volume and six user planes.
inline constexpr int clip_polygon_capacity = 16;
using clip_polygon_t = std::array<clip_vertex_t, clip_polygon_capacity>;

// Each pass reads `count` vertices of `in` and writes the part on the inner
// side (distance >= 0; not a number is outside) to `out`, returning the
// number written. An edge that crosses the plane with a zero or not-a-number
// difference of distances, or an output that would exceed `capacity`,
// returns 0: the polygon is dropped. A count of 0 or less returns 0.
int clip_polygon_w(clip_vertex_t* out, int capacity, const clip_vertex_t* in); // three vertices; w >= 1e-5
int clip_polygon_left(clip_vertex_t* out, int capacity, const clip_vertex_t* in, int count);   // 1.001 w + x
int clip_polygon_right(clip_vertex_t* out, int capacity, const clip_vertex_t* in, int count);  // 1.001 w - x
int clip_polygon_bottom(clip_vertex_t* out, int capacity, const clip_vertex_t* in, int count); // 1.001 w + y
int clip_polygon_top(clip_vertex_t* out, int capacity, const clip_vertex_t* in, int count);    // 1.001 w - y
int clip_polygon_near(clip_vertex_t* out, int capacity, const clip_vertex_t* in, int count);   // z
int clip_polygon_far(clip_vertex_t* out, int capacity, const clip_vertex_t* in, int count);    // w - z
int clip_polygon_user_plane(clip_vertex_t* out, int capacity, const clip_vertex_t* in, int count,
                            const std::array<float, 4>& plane); // a x + b y + c z + d

// Runs the passes that the OR of the three clip codes asks for, in order:
// w (after which every later pass runs), left, right, bottom, top, near,
// far, then the user planes enabled in `plane_enable` (bits 0 to 5).
// `polygon` holds the three vertices on entry and the result on return;
// returns its count.
int clip_triangle_polygon(clip_polygon_t& polygon, std::uint8_t code, std::uint32_t plane_enable,
                          const std::array<std::array<float, 4>, clip_plane_count>& planes);

// Cuts the segment p0-p1 by each plane of `code` in the same order (the w
// plane at w >= 1e-5, as for triangles). Returns false when the segment is
// dropped: outside a plane, degenerate at a crossing, or left with an end
// that is not finite.
bool clip_line_segment(clip_vertex_t& p0, clip_vertex_t& p1, std::uint8_t code, std::uint32_t plane_enable,
                       const std::array<std::array<float, 4>, clip_plane_count>& planes);

} // namespace windows::raster
