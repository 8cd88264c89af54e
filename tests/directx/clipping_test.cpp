// The clip passes and the line cut, on polygons worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "windows/directx/raster/clipping.h"

namespace {

using namespace windows::raster;

clip_vertex_t cv(float x, float y, float z, float w, float colour = 0) {
    return {x, y, z, w, colour, colour, colour, colour, colour, colour};
}

TEST(ClippingTest, InsideTriangleIsUnchanged) {
    const clip_vertex_t in[3] = {cv(0, 0, 0.5f, 1), cv(0.5f, 0, 0.5f, 1), cv(0, 0.5f, 0.5f, 1)};
    clip_vertex_t out[16];
    ASSERT_EQ(clip_polygon_left(out, 16, in, 3), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(out[i].x, in[i].x);
        EXPECT_EQ(out[i].y, in[i].y);
    }
}

TEST(ClippingTest, OneOutsideGivesFourTwoOutsideGiveThree) {
    const clip_vertex_t one[3] = {cv(-3, 0, 0, 1), cv(0.5f, -0.5f, 0, 1), cv(0.5f, 0.5f, 0, 1)};
    clip_vertex_t out[16];
    EXPECT_EQ(clip_polygon_left(out, 16, one, 3), 4);
    const clip_vertex_t two[3] = {cv(-3, 0, 0, 1), cv(-3, 1, 0, 1), cv(0.5f, 0.5f, 0, 1)};
    EXPECT_EQ(clip_polygon_left(out, 16, two, 3), 3);
    const clip_vertex_t all[3] = {cv(-3, 0, 0, 1), cv(-3, 1, 0, 1), cv(-2, 0.5f, 0, 1)};
    EXPECT_EQ(clip_polygon_left(out, 16, all, 3), 0);
    EXPECT_EQ(clip_polygon_right(out, 16, all, 0), 0);
}

TEST(ClippingTest, IntersectionOrderAndInterpolation) {
    // Edge from (-3, 0) w 1 (d = -1.999) to (1, 0) w 1 (d = 2.001): t = 1.999 / 4.
    const clip_vertex_t in[3] = {cv(1, 0, 0, 1, 200), cv(1, 1, 0, 1, 200), cv(-3, 0, 0, 1, 0)};
    clip_vertex_t out[16];
    ASSERT_EQ(clip_polygon_left(out, 16, in, 3), 4);
    // Vertex 0's edge comes from vertex 2 (outside): intersection first, then vertex 0.
    const float t = std::fabs((1.001f * 1 + -3.0f) / ((1.001f * 1 + 1.0f) - (1.001f * 1 + -3.0f)));
    EXPECT_FLOAT_EQ(out[0].x, -3 + 4 * t);
    EXPECT_FLOAT_EQ(out[0].r, 200 * t);
    EXPECT_EQ(out[1].x, 1.0f);
    EXPECT_EQ(out[2].y, 1.0f);
    EXPECT_NEAR(out[3].x, -1.001f, 1e-5f);
}

TEST(ClippingTest, OnPlaneVertexAppearsTwice) {
    const clip_vertex_t in[3] = {cv(-1.001f, 0, 0, 1), cv(-3, 1, 0, 1), cv(0.5f, 0.5f, 0, 1)};
    clip_vertex_t out[16];
    const int n = clip_polygon_left(out, 16, in, 3);
    ASSERT_EQ(n, 4);
    EXPECT_EQ(out[0].x, -1.001f);
    EXPECT_EQ(out[1].x, -1.001f); // t = 0 from the on-plane vertex
}

TEST(ClippingTest, GuardBandAndWEpsilon) {
    const clip_vertex_t band[3] = {cv(-1.0005f, 0, 0, 1), cv(0, 1, 0, 1), cv(0.5f, 0.5f, 0, 1)};
    clip_vertex_t out[16];
    EXPECT_EQ(clip_polygon_left(out, 16, band, 3), 3);
    const clip_vertex_t eps[3] = {cv(0, 0, 0, 1e-5f), cv(0, 1, 0, 1), cv(1, 0, 0, 1)};
    EXPECT_EQ(clip_polygon_w(out, 16, eps), 3);
    const clip_vertex_t zero[3] = {cv(0, 0, 0, 0), cv(0, 1, 0, 1), cv(1, 0, 0, 1)};
    EXPECT_EQ(clip_polygon_w(out, 16, zero), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_GE(out[i].w, 1e-5f);
    }
}

TEST(ClippingTest, UserPlaneIgnoresW) {
    const clip_vertex_t in[3] = {cv(0, 0, 0, 4), cv(1, 0, 1, 4), cv(0, 1, 1, 4)};
    clip_vertex_t out[16];
    const int n = clip_polygon_user_plane(out, 16, in, 3, {0, 0, 1, -0.5f});
    ASSERT_EQ(n, 4);
    for (int i = 0; i < n; ++i) {
        EXPECT_GE(out[i].z, 0.5f - 1e-6f);
    }
}

TEST(ClippingTest, NotANumberAtACrossingDropsThePolygon) {
    // Infinite x and w: the distance is not a number at the crossing.
    const clip_vertex_t in[3] = {cv(INFINITY, 0, 0, INFINITY), cv(0, 1, 0, 1), cv(1, 0, 0, 1)};
    clip_vertex_t out[16];
    EXPECT_EQ(clip_polygon_right(out, 16, in, 3), 0);
}

// Each pass cuts one corner off the polygon it gets, the one farthest from
// the centre: a plane through two points a quarter of the way along the
// corner's edges, facing the rest.
std::array<float, 4> corner_plane(const clip_vertex_t* poly, int n) {
    float cx = 0, cy = 0;
    for (int i = 0; i < n; ++i) {
        cx += poly[i].x / n;
        cy += poly[i].y / n;
    }
    int k = 0;
    float best = -1;
    for (int i = 0; i < n; ++i) {
        const float d = (poly[i].x - cx) * (poly[i].x - cx) + (poly[i].y - cy) * (poly[i].y - cy);
        if (d > best) {
            best = d;
            k = i;
        }
    }
    const auto& v = poly[k];
    const auto& p = poly[(k + n - 1) % n];
    const auto& q = poly[(k + 1) % n];
    const float ax = v.x + 0.25f * (p.x - v.x), ay = v.y + 0.25f * (p.y - v.y);
    const float bx = v.x + 0.25f * (q.x - v.x), by = v.y + 0.25f * (q.y - v.y);
    float a = -(by - ay), b = bx - ax; // normal of the line a-b
    float d = -(a * ax + b * ay);
    if (a * v.x + b * v.y + d > 0) { // the corner must be outside
        a = -a, b = -b, d = -d;
    }
    return {a, b, 0, d};
}

TEST(ClippingTest, ThirteenCutsGrowATriangleToSixteenAndNoFurther) {
    std::vector<clip_vertex_t> a(17), b(17);
    a[0] = cv(-1, -1, 0.5f, 1);
    a[1] = cv(1, -1, 0.5f, 1);
    a[2] = cv(0, 1, 0.5f, 1);
    int n = 3;
    for (int pass = 0; pass < 13; ++pass) {
        const auto plane = corner_plane(a.data(), n);
        const int m = clip_polygon_user_plane(b.data(), clip_polygon_capacity, a.data(), n, plane);
        ASSERT_EQ(m, n + 1) << "pass " << pass;
        std::swap(a, b);
        n = m;
    }
    EXPECT_EQ(n, 16);
    // A fourteenth would need a seventeenth vertex: the polygon is dropped.
    const auto plane = corner_plane(a.data(), n);
    EXPECT_EQ(clip_polygon_user_plane(b.data(), clip_polygon_capacity, a.data(), n, plane), 0);
    EXPECT_EQ(clip_polygon_user_plane(b.data(), 17, a.data(), n, plane), 17);
}

TEST(ClippingTest, TriangleBehindTheEyeThroughEveryPass) {
    // One vertex behind the eye, the others wide of every side plane, and six
    // user planes: every pass runs, and what is left lies inside them all.
    clip_polygon_t poly{};
    poly[0] = cv(0, 8, 0.5f, -1);
    poly[1] = cv(-8, -8, 0.5f, 2);
    poly[2] = cv(8, -8, 0.5f, 2);
    // Across the eye plane the projected triangle reaches y/w = +infinity, so
    // it covers the view and every plane cuts it.
    std::array<std::array<float, 4>, clip_plane_count> planes{};
    const float r = 1.9f;
    for (int i = 0; i < 6; ++i) {
        const float angle = 0.3f + i * 1.0471976f;
        planes[i] = {-std::cos(angle), -std::sin(angle), 0, r};
    }
    const int n = clip_triangle_polygon(poly, clip_code::behind, 0x3F, planes);
    ASSERT_GE(n, 3);
    ASSERT_LE(n, clip_polygon_capacity);
    for (int i = 0; i < n; ++i) {
        EXPECT_GE(poly[i].w, 1e-5f);
        EXPECT_GE(1.001f * poly[i].w + poly[i].x, -1e-4f);
        EXPECT_GE(1.001f * poly[i].w - poly[i].y, -1e-4f);
        for (const auto& p : planes) {
            EXPECT_GE(p[0] * poly[i].x + p[1] * poly[i].y + p[3], -1e-4f);
        }
    }
}

TEST(ClippingTest, SixUserPlanesGrowAClippedTriangleBeyondEight) {
    // The triangle crosses the eye plane: after the w pass every plane runs.
    // Each user plane then cuts one corner off what the earlier ones left,
    // adding a vertex each: more than the eight a buffer once held.
    clip_polygon_t start{};
    start[0] = cv(0, 8, 0.5f, -1);
    start[1] = cv(-8, -8, 0.5f, 2);
    start[2] = cv(8, -8, 0.5f, 2);
    std::array<std::array<float, 4>, clip_plane_count> planes{};
    clip_polygon_t frustum = start;
    const int base = clip_triangle_polygon(frustum, clip_code::behind, 0, planes);
    ASSERT_GE(base, 3);
    std::vector<clip_vertex_t> a(frustum.begin(), frustum.begin() + base), b(clip_polygon_capacity);
    a.resize(clip_polygon_capacity);
    int n = base;
    for (std::uint32_t i = 0; i < clip_plane_count; ++i) {
        planes[i] = corner_plane(a.data(), n);
        n = clip_polygon_user_plane(b.data(), clip_polygon_capacity, a.data(), n, planes[i]);
        std::swap(a, b);
    }
    ASSERT_EQ(n, base + 6);
    ASSERT_GT(n, 8);
    clip_polygon_t poly = start;
    EXPECT_EQ(clip_triangle_polygon(poly, clip_code::behind, 0x3F, planes), base + 6);
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(poly[i].x, a[i].x);
        EXPECT_EQ(poly[i].y, a[i].y);
    }
}

TEST(ClippingTest, LineCutAtTheWPlaneAndNonFiniteEnds) {
    clip_vertex_t p0 = cv(0, 0, 0.5f, 0); // exactly at w = 0: would divide by 0
    clip_vertex_t p1 = cv(0.5f, 0.5f, 0.5f, 1);
    std::array<std::array<float, 4>, clip_plane_count> planes{};
    ASSERT_TRUE(clip_line_segment(p0, p1, clip_code::behind, 0, planes));
    EXPECT_GE(p0.w, 1e-5f);
    EXPECT_TRUE(std::isfinite(1 / p0.w));

    clip_vertex_t n0 = cv(NAN, 0, 0.5f, 1), n1 = cv(0.5f, 0.5f, 0.5f, 1);
    EXPECT_FALSE(clip_line_segment(n0, n1, clip_code::left, 0, planes));
    clip_vertex_t i0 = cv(0, INFINITY, 0.5f, 1), i1 = cv(0.5f, 0.5f, 0.5f, 1);
    EXPECT_FALSE(clip_line_segment(i0, i1, clip_code::near, 0, planes)); // the plane passes it; its end is not finite

    clip_vertex_t l0 = cv(-3, 0, 0.5f, 1), l1 = cv(0, 0, 0.5f, 1);
    ASSERT_TRUE(clip_line_segment(l0, l1, clip_code::left, 0, planes));
    EXPECT_NEAR(l0.x, -1.001f, 1e-5f);
    EXPECT_EQ(l1.x, 0.0f);
}

} // namespace
