// The generic triangle rasterisers against the fill rules: hand-worked rows
// and edges, cull modes, degenerate triangles, the split of rows among
// workers, the clip rectangle, and coverage and interpolated values against
// a model in doubles.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "tests/directx/triangle_canvas.h"
#include "windows/directx/raster/triangle_generic.h"
#include "windows/directx/raster/triangle_template.h"

namespace {

using namespace triangle_test;

// Flat colour (no Gouraud bit), no depth, no alpha test, format 0x144: every
// covered pixel takes vertex 0's colour.
constexpr rasteriser_key coverage_key = 0x14400070000ull;
// The same with the additive blend ONE, ONE.
constexpr rasteriser_key additive_key = 0x14422070000ull;
// Gouraud, no depth test, depth writes.
constexpr rasteriser_key gouraud_depth_key = 0x14400077005ull;

rasteriser_fn entry(int bits) {
    return bits == 32 ? &triangle32_generic : &triangle16_generic;
}

std::uint32_t white(int bits) {
    return bits == 32 ? 0xFFFFFFFFu : 0xFFFFu;
}

vertex_t at(float x, float y, std::uint32_t diffuse = 0xFFFFFFFFu) {
    vertex_t v;
    v.x = x, v.y = y, v.diffuse = diffuse;
    return v;
}

// The rows of the canvas that hold a drawn pixel.
std::pair<int, int> drawn_rows(const canvas_t& c) {
    int first = -1, last = -1;
    for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) {
            if (c.at(x, y) != 0) {
                if (first < 0) {
                    first = y;
                }
                last = y;
                break;
            }
        }
    }
    return {first, last};
}

struct row_case_t {
    const char* name;
    vertex_t a, b, c;
    int first, last;
};

TEST(D3dTriangle, RowsFromTheTopAndBottomRules) {
    const row_case_t cases[] = {
        {"horizontal top edge at 10.0 draws row 10", at(2, 10), at(20, 10), at(10, 20), 10, 19},
        {"single top vertex at 10.0 starts at row 11", at(10, 10), at(20, 20), at(2, 20), 11, 19},
        {"single top vertex at 10.9995 starts at row 12", at(10, 10.9995f), at(30, 30), at(0, 30), 12, 29},
        {"single top vertex at 10.998 starts at row 11", at(10, 10.998f), at(30, 30), at(0, 30), 11, 29},
        {"bottom vertex at 20.0 ends at row 19", at(2, 5), at(20, 5), at(10, 20), 5, 19},
        {"bottom vertex at 20.3 draws row 20", at(2, 5), at(20, 5), at(10, 20.3f), 5, 20},
        {"horizontal bottom edge at 20.0 ends at row 19", at(10, 4), at(20, 20), at(2, 20), 5, 19},
        {"vertices of equal y in any order", at(20, 10), at(10, 20), at(2, 10), 10, 19},
    };
    for (int bits : {16, 32}) {
        for (const auto& t : cases) {
            canvas_t c(40, 40, bits);
            c.ctx.key = coverage_key;
            c.draw(entry(bits), t.a, t.b, t.c);
            const auto [first, last] = drawn_rows(c);
            EXPECT_EQ(first, t.first) << t.name << " at " << bits;
            EXPECT_EQ(last, t.last) << t.name << " at " << bits;
        }
    }
}

TEST(D3dTriangle, LeftEdgeCentreDrawnRightEdgeCentreNot) {
    for (int bits : {16, 32}) {
        canvas_t c(32, 32, bits);
        c.ctx.key = coverage_key;
        // A vertical left edge on the centres of column 5.
        c.draw(entry(bits), at(5, 0), at(15, 0), at(5, 20));
        EXPECT_EQ(c.at(5, 2), white(bits));
        EXPECT_EQ(c.at(4, 2), 0u);
        canvas_t d(32, 32, bits);
        d.ctx.key = coverage_key;
        // A vertical right edge on the centres of column 15.
        d.draw(entry(bits), at(15, 0), at(15, 20), at(5, 20));
        EXPECT_EQ(d.at(14, 18), white(bits));
        EXPECT_EQ(d.at(15, 18), 0u);
    }
}

// Each pixel of a polygon cut into triangles is drawn exactly once: the
// additive blend would show 2 where two triangles overlap and 0 in a gap.
TEST(D3dTriangle, SharedEdgesCoverEachPixelOnce) {
    const std::uint32_t one = 0x01010101u;
    // A fan around an off-grid centre, and a square cut on its diagonal.
    const vertex_t centre = at(20.3f, 19.7f, one);
    const std::vector<vertex_t> rim = {at(3.5f, 2.25f, one), at(36.75f, 4.5f, one), at(38, 30.125f, one),
                                       at(21.5f, 37, one), at(2, 33.5f, one)};
    canvas_t c(40, 40, 32);
    c.ctx.key = additive_key;
    for (std::size_t k = 0; k < rim.size(); ++k) {
        c.draw(&triangle32_generic, centre, rim[k], rim[(k + 1) % rim.size()]);
    }
    int covered = 0;
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 40; ++x) {
            ASSERT_TRUE(c.at(x, y) == 0 || c.at(x, y) == one) << x << "," << y;
            // Inside the rim polygon (its triangles from the centre).
            bool inside = false, unsure = false;
            for (std::size_t k = 0; k < rim.size(); ++k) {
                const cover_t r = reference_cover(centre, rim[k], rim[(k + 1) % rim.size()], x, y);
                inside |= r == cover_t::in;
                unsure |= r == cover_t::unsure;
            }
            if (inside) {
                EXPECT_EQ(c.at(x, y), one) << x << "," << y;
            } else if (!unsure) {
                EXPECT_EQ(c.at(x, y), 0u) << x << "," << y;
            }
            covered += c.at(x, y) == one;
        }
    }
    EXPECT_GT(covered, 900);
    canvas_t s(24, 24, 32);
    s.ctx.key = additive_key;
    s.draw(&triangle32_generic, at(2, 2, one), at(20, 2, one), at(20, 20, one));
    s.draw(&triangle32_generic, at(2, 2, one), at(20, 20, one), at(2, 20, one));
    for (int y = 0; y < 24; ++y) {
        for (int x = 0; x < 24; ++x) {
            const bool in = x >= 2 && x < 20 && y >= 2 && y < 20;
            EXPECT_EQ(s.at(x, y), in ? one : 0u) << x << "," << y;
        }
    }
}

TEST(D3dTriangle, CullModes) {
    // Clockwise on the screen (y down) and its mirror image.
    const vertex_t a = at(2, 2), b = at(20, 4), c = at(6, 18);
    struct cull_case_t {
        std::uint32_t mode;
        bool clockwise_drawn, counter_drawn;
    };
    const cull_case_t cases[] = {
        {1, true, true}, {2, false, true}, {3, true, false}, {0, false, true}, {7, false, true},
    };
    for (const auto& t : cases) {
        canvas_t cw(24, 24, 32), ccw(24, 24, 32);
        for (canvas_t* k : {&cw, &ccw}) {
            k->ctx.key = coverage_key;
            k->ctx.render_states[render_state::cull_mode] = t.mode;
        }
        cw.draw(&triangle32_generic, a, b, c);
        ccw.draw(&triangle32_generic, a, c, b);
        EXPECT_EQ(drawn_rows(cw).first >= 0, t.clockwise_drawn) << "cull mode " << t.mode;
        EXPECT_EQ(drawn_rows(ccw).first >= 0, t.counter_drawn) << "cull mode " << t.mode;
    }
}

// A sliver with |h| below 0.00001 that still covers column 0: every pixel
// takes the first vertex's colour and depth (the bounds being 0..65535).
TEST(D3dTriangle, DegenerateTriangleUsesTheFirstVertex) {
    for (int bits : {16, 32}) {
        canvas_t c(8, 16, bits, true);
        c.ctx.key = gouraud_depth_key;
        vertex_t v0 = at(0, 0, 0xFFFF0000u), v1 = at(0, 10, 0xFF00FF00u), v2 = at(0.0000005f, 10, 0xFF0000FFu);
        v0.z = 0.25f, v1.z = 0.75f, v2.z = 1.0f;
        c.draw(entry(bits), v0, v1, v2);
        int drawn = 0;
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 8; ++x) {
                if (c.at(x, y) != 0) {
                    ++drawn;
                    EXPECT_EQ(x, 0);
                    EXPECT_EQ(c.at(x, y), bits == 32 ? 0xFFFF0000u : 0xF800u);
                    EXPECT_EQ(c.z(x, y), 16384); // 65535 x 0.25 + 0.5, truncated
                }
            }
        }
        EXPECT_EQ(drawn, 9); // rows 1 to 9
    }
}

// Equal vertex depths: the bounds take away the +0.5. Depths all beyond 1
// give 65535 and all below 0 give 0.
TEST(D3dTriangle, EqualDepthsAndDepthsOutOfRange) {
    struct depth_case_t {
        float z;
        std::uint16_t expected;
    };
    const depth_case_t cases[] = {{0.3f, 19660}, {0.5f, 32767}, {1.5f, 65535}, {-0.5f, 0}, {0.0f, 0}, {1.0f, 65535}};
    for (const auto& t : cases) {
        canvas_t c(16, 16, 32, true);
        c.ctx.key = gouraud_depth_key;
        vertex_t a = at(1, 1), b = at(14, 2), d = at(3, 14);
        a.z = b.z = d.z = t.z;
        c.draw(&triangle32_generic, a, b, d);
        EXPECT_EQ(c.z(5, 5), t.expected) << t.z;
    }
}

// Gouraud colour and depth at each pixel against the planes evaluated in
// doubles (+0.5 and truncated): single precision may differ by one step.
TEST(D3dTriangle, InterpolatedValuesFollowThePlanes) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> pos(-10.0f, 74.0f);
    int compared = 0;
    for (int n = 0; n < 200; ++n) {
        canvas_t c(64, 64, 32, true);
        c.ctx.key = gouraud_depth_key;
        vertex_t v[3];
        for (auto& k : v) {
            k.x = std::round(pos(rng) * 256) / 256;
            k.y = std::round(pos(rng) * 256) / 256;
            k.z = float(rng() % 1000) / 999.0f;
            k.diffuse = rng();
        }
        c.draw(&triangle32_generic, v[0], v[1], v[2]);
        const double x0 = v[0].x, y0 = v[0].y, x1 = v[1].x, y1 = v[1].y, x2 = v[2].x, y2 = v[2].y;
        const double h = (x1 - x0) * (y2 - y0) - (x2 - x0) * (y1 - y0);
        if (std::fabs(h) < 1.0) {
            continue;
        }
        const auto plane = [&](double a0, double a1, double a2, double px, double py) {
            const double l1 = ((x2 - x0) * (py - y0) - (y2 - y0) * (px - x0)) / -h;
            const double l2 = ((x1 - x0) * (py - y0) - (y1 - y0) * (px - x0)) / h;
            return a0 + (a1 - a0) * l1 + (a2 - a0) * l2;
        };
        const double zmin = std::min({v[0].z, v[1].z, v[2].z}) * 65535.0;
        const double zmax = std::max({v[0].z, v[1].z, v[2].z}) * 65535.0;
        for (int y = 0; y < 64; ++y) {
            for (int x = 0; x < 64; ++x) {
                if (reference_cover(v[0], v[1], v[2], x, y) != cover_t::in) {
                    continue;
                }
                ++compared;
                for (int ch = 0; ch < 4; ++ch) {
                    const auto byte = [&](int k) { return double(v[k].diffuse >> (8 * ch) & 0xFF); };
                    const double e = std::clamp(plane(byte(0), byte(1), byte(2), x, y) + 0.5, 0.0, 255.0);
                    const int got = int(c.at(x, y) >> (8 * ch) & 0xFF);
                    ASSERT_LE(std::abs(got - int(e)), 1) << "triangle " << n << " pixel " << x << "," << y;
                }
                const double z =
                    std::clamp(std::clamp(plane(v[0].z, v[1].z, v[2].z, x, y) * 65535.0 + 0.5, zmin, zmax), 0.0,
                               65535.0);
                ASSERT_LE(std::abs(int(c.z(x, y)) - int(z)), 1) << "triangle " << n << " pixel " << x << "," << y;
            }
        }
    }
    EXPECT_GT(compared, 20000);
}

// Random triangles, partly off the target, with random clip rectangles:
// covered pixels as the model says, nothing outside the rectangle changed,
// the guard bytes intact.
TEST(D3dTriangle, CoverageMatchesTheModel) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> pos(-20.0f, 84.0f);
    for (int bits : {16, 32}) {
        for (int n = 0; n < 400; ++n) {
            canvas_t c(64, 64, bits);
            c.ctx.key = coverage_key;
            const int cx = int(rng() % 20), cy = int(rng() % 20);
            c.ctx.clip = {cx, cy, int(rng() % (65 - cx)), int(rng() % (65 - cy))};
            vertex_t v[3];
            for (auto& k : v) {
                // Snapped to 1/256 pixel as the emulated thread stores them; a
                // few on whole or half pixels to meet the tie rules.
                const int snap = rng() % 4 == 0 ? 2 : 256;
                k.x = std::round(pos(rng) * snap) / snap;
                k.y = std::round(pos(rng) * snap) / snap;
            }
            c.draw(entry(bits), v[0], v[1], v[2]);
            for (int y = 0; y < 64; ++y) {
                for (int x = 0; x < 64; ++x) {
                    const bool in_clip = x >= c.ctx.clip.x && x < c.ctx.clip.x + c.ctx.clip.width &&
                                         y >= c.ctx.clip.y && y < c.ctx.clip.y + c.ctx.clip.height;
                    const bool drawn = c.at(x, y) != 0;
                    const cover_t r = reference_cover(v[0], v[1], v[2], x, y);
                    if (!in_clip) {
                        ASSERT_FALSE(drawn) << "outside the clip rectangle, triangle " << n;
                    } else if (r != cover_t::unsure) {
                        ASSERT_EQ(drawn, r == cover_t::in)
                            << "triangle " << n << " pixel " << x << "," << y << " (" << v[0].x << "," << v[0].y
                            << ") (" << v[1].x << "," << v[1].y << ") (" << v[2].x << "," << v[2].y << ")";
                    }
                }
            }
            ASSERT_TRUE(c.guards_intact());
        }
    }
}

// Each worker draws its own rows (bands of 16 or 13, band b belonging to
// worker b mod N) on its own copy; together
// they make the one-worker picture, colour and depth, and no row is drawn by
// two of them. With a depth test the triangles' order matters on each pixel.
TEST(D3dTriangle, WorkersSplitTheRows) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> pos(-8.0f, 72.0f);
    std::vector<vertex_t> scene(3 * 30);
    for (auto& k : scene) {
        k.x = std::round(pos(rng) * 256) / 256;
        k.y = std::round(pos(rng) * 256) / 256;
        k.z = float(rng() % 1000) / 999.0f;
        k.diffuse = rng() | 0xFF000000u;
    }
    const rasteriser_key key = 0x14400071005ull; // Gouraud, LESS, depth writes
    for (const std::uint32_t band_rows : {16u, 13u}) {
        for (int bits : {16, 32}) {
            const auto paint = [&](canvas_t& c, std::uint32_t i, std::uint32_t n, int clip_top) {
                c.ctx.key = key;
                c.ctx.index = i;
                c.ctx.count = n;
                c.ctx.band_rows = band_rows;
                c.ctx.clip = {2, clip_top, 59, 60 - clip_top};
                for (std::size_t k = 0; k < scene.size(); k += 3) {
                    c.draw(entry(bits), scene[k], scene[k + 1], scene[k + 2]);
                }
            };
            for (int clip_top : {0, 1, 3}) {
                canvas_t whole(64, 64, bits, true);
                paint(whole, 0, 1, clip_top);
                for (std::uint32_t n = 1; n <= 7; ++n) {
                    canvas_t merged(64, 64, bits, true);
                    std::vector<int> owner(64, -1);
                    for (std::uint32_t i = 0; i < n; ++i) {
                        canvas_t part(64, 64, bits, true);
                        paint(part, i, n, clip_top);
                        ASSERT_TRUE(part.guards_intact());
                        for (int y = 0; y < 64; ++y) {
                            for (int x = 0; x < 64; ++x) {
                                if (part.at(x, y) == 0 && part.z(x, y) == 0xFFFF) {
                                    continue;
                                }
                                ASSERT_EQ(std::uint32_t(y) / band_rows % n, i)
                                    << "worker " << i << " of " << n << " row " << y << ", bands of "
                                    << band_rows;
                                ASSERT_TRUE(owner[y] == -1 || owner[y] == int(i));
                                owner[y] = int(i);
                                merged.set(x, y, part.at(x, y));
                                merged.set_z(x, y, part.z(x, y));
                            }
                        }
                    }
                    for (int y = 0; y < 64; ++y) {
                        for (int x = 0; x < 64; ++x) {
                            ASSERT_EQ(merged.at(x, y), whole.at(x, y))
                                << n << " workers, pixel " << x << "," << y;
                            ASSERT_EQ(merged.z(x, y), whole.z(x, y))
                                << n << " workers, pixel " << x << "," << y;
                        }
                    }
                }
            }
        }
    }
}

TEST(D3dTriangle, FirstRowOfEachWorker) {
    // Bands of 16 rows. N = 2, clip top at row 1: worker 0 starts at row 1,
    // worker 1 at row 16, the top of its band; clip top at row 20, inside
    // worker 1's band: there. N = 7 or 3, clip top at 0, a triangle from
    // above the target: worker 0 at row 0, worker 1 at row 16.
    struct worker_case_t {
        std::uint32_t n, i;
        int clip_top, first;
    };
    const worker_case_t cases[] = {{2, 0, 1, 1}, {2, 1, 1, 16}, {2, 1, 20, 20}, {7, 0, 0, 0}, {3, 1, 0, 16}};
    for (const auto& t : cases) {
        canvas_t c(32, 32, 32);
        c.ctx.key = coverage_key;
        c.ctx.index = t.i;
        c.ctx.count = t.n;
        c.ctx.clip = {0, t.clip_top, 32, 32 - t.clip_top};
        c.draw(&triangle32_generic, at(-5, -10), at(40, -10), at(10, 40));
        const auto [first, last] = drawn_rows(c);
        EXPECT_EQ(first, t.first) << t.n << " workers, worker " << t.i;
        for (int y = 0; y < 32; ++y) {
            EXPECT_EQ(c.at(10, y) != 0, y >= t.clip_top && std::uint32_t(y) / 16 % t.n == t.i) << y;
        }
    }
}

// Coordinates that are not numbers, infinite or far beyond 2^31 (clipping
// off): no pixel outside the clip rectangle, no byte outside the target.
TEST(D3dTriangle, HostileCoordinatesStayInside) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float values[] = {nan, inf, -inf, 3e9f, -3e9f, 1e38f, -1e38f, 2147483520.0f, -2147483648.0f, 5, 30};
    for (int bits : {16, 32}) {
        for (float a : values) {
            for (float b : values) {
                canvas_t c(32, 32, bits, true);
                c.ctx.key = gouraud_depth_key;
                c.ctx.clip = {4, 4, 20, 20};
                vertex_t v0 = at(a, 5, 0xFF102030u), v1 = at(30, b, 0xFF405060u), v2 = at(b, a, 0xFF708090u);
                v0.z = a, v1.z = b, v2.z = 0.5f;
                v0.rhw = b;
                c.draw(entry(bits), v0, v1, v2);
                c.draw(entry(bits), at(a, b), at(b, a), at(5, 30));
                for (int y = 0; y < 32; ++y) {
                    for (int x = 0; x < 32; ++x) {
                        if (x < 4 || x >= 24 || y < 4 || y >= 24) {
                            ASSERT_EQ(c.at(x, y), 0u);
                            ASSERT_EQ(c.z(x, y), 0xFFFF);
                        }
                    }
                }
                ASSERT_TRUE(c.guards_intact());
            }
        }
    }
}

// A clip rectangle reaching past the target, or a z-buffer smaller than
// the target, is held to what exists.
TEST(D3dTriangle, ClipRectangleHeldToTheTargetAndZBuffer) {
    canvas_t c(16, 16, 32, true);
    c.ctx.key = gouraud_depth_key;
    c.ctx.clip = {-5, -5, 100, 100};
    c.ctx.zbuffer.width = 10;
    c.ctx.zbuffer.height = 12;
    c.draw(&triangle32_generic, at(-50, -50), at(80, -50), at(-50, 80));
    EXPECT_TRUE(c.guards_intact());
    EXPECT_NE(c.at(9, 11), 0u);
    EXPECT_EQ(c.at(10, 0), 0u);
    EXPECT_EQ(c.at(0, 12), 0u);
}

// An entry draws only on a target of its own depth, and a key that reads or
// writes depth draws nothing without a z-buffer.
TEST(D3dTriangle, TargetAndZBufferTheEntryCannotUse) {
    canvas_t c(16, 16, 32);
    c.ctx.key = coverage_key;
    c.ctx.target.bits = 24;
    c.draw(&triangle32_generic, at(1, 1), at(14, 1), at(1, 14));
    c.ctx.target.bits = 16;
    c.draw(&triangle32_generic, at(1, 1), at(14, 1), at(1, 14));
    EXPECT_EQ(drawn_rows(c).first, -1);
    c.ctx.target.bits = 32;
    c.ctx.key = gouraud_depth_key;
    c.draw(&triangle32_generic, at(1, 1), at(14, 1), at(1, 14));
    EXPECT_EQ(drawn_rows(c).first, -1);
    EXPECT_TRUE(c.guards_intact());
}

// The barycentric weights of (px, py) in the triangle a, b, c, in doubles.
std::array<double, 3> barycentric(const vertex_t& a, const vertex_t& b, const vertex_t& c, double px, double py) {
    const double h = (double(b.x) - a.x) * (double(c.y) - a.y) - (double(c.x) - a.x) * (double(b.y) - a.y);
    const double l1 = ((px - a.x) * (double(c.y) - a.y) - (py - a.y) * (double(c.x) - a.x)) / h;
    const double l2 = ((double(b.x) - a.x) * (py - a.y) - (double(b.y) - a.y) * (px - a.x)) / h;
    return {1 - l1 - l2, l1, l2};
}

// Point-sampled texture on a quad: each pixel shows the texel nearest to
// u x W at its centre (trunc(u W + 0.5), held within the vertices' range,
// wrapped), u being (u rhw) / rhw with both interpolated linearly on the
// screen: affine with equal rhw, perspective-correct with varying rhw, and
// u itself, affine, for a key without the perspective bit.
TEST(D3dTriangle, TexelsFollowTheCoordinates) {
    std::vector<std::uint32_t> texels(8 * 8);
    for (std::uint32_t i = 0; i < texels.size(); ++i) {
        texels[i] = 0xFF000000u | (i * 0x030507u);
    }
    // Gouraud, textured, perspective, colour TEXTURE and alpha TEXTURE, format 0x144.
    const rasteriser_key key = 0x14400F70023ull;
    // Without the perspective bit u and v are interpolated as they are.
    const rasteriser_key affine_key = key & ~rasteriser_key{0x20};
    for (int mode = 0; mode < 3; ++mode) {
        const bool perspective = mode != 0; // the vertices' rhw differ
        const bool divides = mode != 2;
        for (int bits : {16, 32}) {
            canvas_t c(64, 64, bits);
            c.ctx.key = divides ? key : affine_key;
            c.texture(8, 8, 3, texels);
            vertex_t q[4] = {at(0, 0), at(64, 0), at(64, 64), at(0, 64)};
            const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
            const float rhw[4] = {1.0f, 0.25f, 0.5f, 0.75f};
            for (int k = 0; k < 4; ++k) {
                q[k].u = uv[k][0], q[k].v = uv[k][1];
                q[k].rhw = perspective ? rhw[k] : 0.5f;
            }
            const vertex_t tris[2][3] = {{q[0], q[1], q[2]}, {q[0], q[2], q[3]}};
            for (const auto& t : tris) {
                c.draw(entry(bits), t[0], t[1], t[2]);
            }
            int compared = 0;
            for (int y = 0; y < 64; ++y) {
                for (int x = 0; x < 64; ++x) {
                    const vertex_t* t = nullptr;
                    for (const auto& tri : tris) {
                        if (reference_cover(tri[0], tri[1], tri[2], x, y) == cover_t::in) {
                            t = tri;
                        }
                    }
                    if (t == nullptr) {
                        continue;
                    }
                    const auto l = barycentric(t[0], t[1], t[2], x, y);
                    double ur = 0, vr = 0, r = 0;
                    for (int k = 0; k < 3; ++k) {
                        const double w = divides ? t[k].rhw : 1.0;
                        ur += l[k] * t[k].u * w;
                        vr += l[k] * t[k].v * w;
                        r += l[k] * w;
                    }
                    // The position in 1/64 texel, rounded to the nearest
                    // (+0.5, then floor), bounded by the vertices' range; the
                    // texel holding it is floor(position / 64), never
                    // negative here.
                    const auto position = [&](double value, float a, float b, float cc) {
                        const double lo = std::max(std::min({a, b, cc}) * 512.0, 0.0);
                        const double hi = std::min(std::max({a, b, cc}) * 512.0, 2147483648.0);
                        return std::min(std::max(value * 512 + 0.5, lo), hi);
                    };
                    const double su = position(ur / r, t[0].u, t[1].u, t[2].u);
                    const double sv = position(vr / r, t[0].v, t[1].v, t[2].v);
                    const auto near_step = [](double s) { return std::fabs(s - std::round(s)) < 1e-2; };
                    if (near_step(su) || near_step(sv)) {
                        continue;
                    }
                    const std::uint32_t texel = texels[((int(sv) >> 6) & 7) * 8 + ((int(su) >> 6) & 7)];
                    const std::uint32_t expected =
                        bits == 32 ? texel
                                   : ((texel >> 8 & 0xF800) | (texel >> 5 & 0x07E0) | (texel >> 3 & 0x001F));
                    ASSERT_EQ(c.at(x, y), expected) << "mode " << mode << " " << x << "," << y;
                    ++compared;
                }
            }
            EXPECT_GT(compared, 2000);
        }
    }
}

// A textured key whose vertex format has no coordinates (0x44), or whose
// texture has no texels, draws the diffuse colour alone.
TEST(D3dTriangle, TexturedKeyWithoutSomethingToSample) {
    const std::vector<std::uint32_t> texels(4, 0xFF00FF00u);
    struct case_t {
        rasteriser_key key;
        bool texels;
    };
    const case_t cases[] = {{0x4400F70023ull, true}, {0x14400F70023ull, false}};
    for (const auto& t : cases) {
        canvas_t c(16, 16, 32);
        c.ctx.key = t.key;
        if (t.texels) {
            c.texture(2, 2, 1, texels);
        } else {
            c.ctx.texture_bound = true; // bound, never converted: no texels
        }
        c.draw(&triangle32_generic, at(1, 1, 0x80123456u), at(14, 1, 0x80123456u), at(1, 14, 0x80123456u));
        EXPECT_EQ(c.at(3, 3), 0x80123456u);
    }
}

} // namespace

namespace {

// A specialised entry is the template with its key fixed at compile time.
template <int bits, rasteriser_key K>
void specialised(const raster_context_t& ctx, const screen_vertex_t* v0, const screen_vertex_t* v1,
                 const screen_vertex_t* v2) {
    draw_triangle<bits, constant_key<K>>(ctx, v0, v1, v2);
}

template <int bits, rasteriser_key K>
void expect_same_as_generic() {
    std::mt19937 rng{std::uint32_t(K)};
    std::uniform_real_distribution<float> pos(-8.0f, 72.0f);
    canvas_t a(64, 64, bits, true), b(64, 64, bits, true);
    std::vector<std::uint32_t> texels(16 * 8);
    for (auto& t : texels) {
        t = rng();
    }
    for (canvas_t* c : {&a, &b}) {
        c->ctx.key = K;
        c->texture(16, 8, 4, texels);
        c->ctx.render_states[render_state::alpha_ref] = 0x60;
        c->ctx.render_states[render_state::fog_table_start] = 0x3F800000u; // 1
        c->ctx.render_states[render_state::fog_table_end] = 0x40400000u;   // 3
        c->ctx.render_states[render_state::fog_colour] = 0x00FFFFFFu;
    }
    for (int n = 0; n < 40; ++n) {
        vertex_t v[3];
        for (auto& k : v) {
            k.x = std::round(pos(rng) * 256) / 256, k.y = std::round(pos(rng) * 256) / 256;
            k.z = float(rng() % 100) / 99.0f, k.rhw = 0.25f + float(rng() % 75) / 100.0f;
            k.diffuse = rng(), k.u = float(rng() % 200) / 100.0f, k.v = float(rng() % 200) / 100.0f;
        }
        a.draw(entry(bits), v[0], v[1], v[2]);
        b.draw(&specialised<bits, K>, v[0], v[1], v[2]);
    }
    EXPECT_EQ(a.pixels, b.pixels) << std::hex << K;
    EXPECT_EQ(a.depth, b.depth) << std::hex << K;
}

TEST(D3dTriangle, ConstantKeyDrawsAsTheGenericEntry) {
    expect_same_as_generic<32, 0x1446554307Full>();
    expect_same_as_generic<32, 0x1C465543167ull>();
    expect_same_as_generic<32, 0x14400073005ull>();
    expect_same_as_generic<16, 0x1C4655431E3ull>();
    expect_same_as_generic<16, 0x1C400D570E7ull>();
    expect_same_as_generic<16, 0x1C400077000ull>();
}

// The hand-off points of a specialised entry: the flat-colour twin when all
// three diffuse words are equal (alpha included), before the cull; the
// fog-free rasteriser when it takes the triangle.
struct recording_handoffs {
    static constexpr bool flat_twin = true;
    static constexpr bool fog_free = true;
    static inline int flat_calls = 0, fog_calls = 0;
    static inline bool fog_takes = false;
    static void call_flat_twin(const raster_context_t&, const screen_vertex_t*, const screen_vertex_t*,
                               const screen_vertex_t*) {
        ++flat_calls;
    }
    static bool call_fog_free(const raster_context_t&, const screen_vertex_t*, const screen_vertex_t*,
                              const screen_vertex_t*) {
        ++fog_calls;
        return fog_takes;
    }
};

void with_handoffs(const raster_context_t& ctx, const screen_vertex_t* v0, const screen_vertex_t* v1,
                   const screen_vertex_t* v2) {
    draw_triangle<32, constant_key<0x14400070001ull>, recording_handoffs>(ctx, v0, v1, v2);
}

TEST(D3dTriangle, HandOffPoints) {
    canvas_t c(16, 16, 32);
    c.ctx.key = 0x14400070001ull;
    c.ctx.render_states[render_state::cull_mode] = 3; // culls this counter-clockwise triangle
    c.draw(&with_handoffs, at(1, 1, 0x80102030u), at(1, 14, 0x80102030u), at(14, 1, 0x80102030u));
    EXPECT_EQ(recording_handoffs::flat_calls, 1);
    EXPECT_EQ(recording_handoffs::fog_calls, 0);
    c.ctx.render_states[render_state::cull_mode] = 1;
    // Words that differ in alpha alone take the Gouraud path.
    recording_handoffs::fog_takes = true;
    c.draw(&with_handoffs, at(1, 1, 0x80102030u), at(14, 1, 0x81102030u), at(1, 14, 0x80102030u));
    EXPECT_EQ(recording_handoffs::flat_calls, 1);
    EXPECT_EQ(recording_handoffs::fog_calls, 1);
    EXPECT_EQ(drawn_rows(c).first, -1);
    recording_handoffs::fog_takes = false;
    c.draw(&with_handoffs, at(1, 1, 0x80102030u), at(14, 1, 0x81102030u), at(1, 14, 0x80102030u));
    EXPECT_EQ(recording_handoffs::fog_calls, 2);
    EXPECT_EQ(drawn_rows(c).first, 1); // the horizontal top edge at 1.0
}

// A vertex format without a diffuse colour draws opaque white.
TEST(D3dTriangle, FormatWithoutDiffuseDrawsWhite) {
    canvas_t c(16, 16, 32);
    c.ctx.key = 0x10400070001ull; // Gouraud, format 0x104: XYZRHW and one coordinate set
    vertex_t a = at(1, 1), b = at(14, 1), d = at(1, 14);
    c.draw(&triangle32_generic, a, b, d);
    EXPECT_EQ(c.at(3, 3), 0xFFFFFFFFu);
}

} // namespace
