// The rasteriser's reference scene (bench/d3d_reference_scene.h): its frames
// equal the reviewed CRCs at 32 and 16 bits per pixel, whatever the count of
// workers; and the 32-bit frame agrees with Mesa's llvmpipe (OSMesa, MIT,
// test-only; skipped without libosmesa6-dev). Two correct rasterisers may
// put an edge pixel on either side, so every primitive's edge pixels are
// left out (one-pixel erosion); of the rest, each channel must be within 4
// of Mesa's on at least 99%.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/d3d_reference_scene.h"
#include "qel/crc32.h"
#include "tests/outside_references.h"

#ifdef BRANOX_HAVE_OSMESA
#include "bench/d3d_reference_mesa.h"
#endif

namespace {

using namespace reference_scene;

const scene_t& scene() {
    static const scene_t s = make_scene();
    return s;
}

std::uint32_t frame_crc(std::uint32_t bits, std::int32_t workers) {
    renderer_t r(scene(), bits, workers);
    r.draw_frame();
    EXPECT_EQ(r.errors(), "");
    return qel::crc32(r.target_bytes().data(), r.target_bytes().size());
}

TEST(ReferenceScene, FramesEqualTheReviewedCrcs) {
    struct case_t {
        std::uint32_t bits;
        std::int32_t workers;
        std::uint32_t golden;
    };
    for (const case_t c :
         {case_t{32, 1, golden_crc32}, case_t{32, 3, golden_crc32}, case_t{32, 7, golden_crc32},
          case_t{16, 1, golden_crc16}, case_t{16, 4, golden_crc16}}) {
        EXPECT_EQ(frame_crc(c.bits, c.workers), c.golden) << c.bits << " bits, " << c.workers << " workers";
    }
}

TEST(ReferenceScene, TheSecondFrameEqualsTheFirst) {
    renderer_t r(scene(), 32, 2);
    r.draw_frame();
    const std::vector<std::uint8_t> first = r.target_bytes();
    r.draw_frame();
    EXPECT_EQ(first, r.target_bytes());
}

#ifdef BRANOX_HAVE_OSMESA

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Mesa keeps a few allocations of its own for the life of the process.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libOSMesa.so\nleak:libgallium\nleak:libLLVM\n";
}
#endif
#endif

// Distance from (px, py) to the segment from a to b.
double segment_distance(double px, double py, double ax, double ay, double bx, double by) {
    const double dx = bx - ax, dy = by - ay;
    const double length2 = dx * dx + dy * dy;
    double t = length2 > 0 ? ((px - ax) * dx + (py - ay) * dy) / length2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    const double ex = ax + t * dx - px, ey = ay + t * dy - py;
    return std::sqrt(ex * ex + ey * ey);
}

// Pixels whose centre (whole coordinates, as Direct3D's) lies within
// `reach` of one of the segments.
void mark_near(std::vector<bool>& mask, const vertex_t& a, const vertex_t& b, double reach) {
    const int x0 = std::max(0, int(std::floor(std::min(a.x, b.x) - reach)));
    const int x1 = std::min(int(width) - 1, int(std::ceil(std::max(a.x, b.x) + reach)));
    const int y0 = std::max(0, int(std::floor(std::min(a.y, b.y) - reach)));
    const int y1 = std::min(int(height) - 1, int(std::ceil(std::max(a.y, b.y) + reach)));
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            if (segment_distance(x, y, a.x, a.y, b.x, b.y) <= reach) {
                mask[std::size_t(y) * width + x] = true;
            }
        }
    }
}

std::vector<bool> edge_pixels() {
    std::vector<bool> mask(std::size_t(width) * height, false);
    const scene_t& s = scene();
    for (const auto* list : {&s.quad, &s.textured, &s.flat, &s.blended}) {
        for (std::size_t i = 0; i < list->size(); i += 3) {
            for (int k = 0; k < 3; ++k) {
                mark_near(mask, (*list)[i + k], (*list)[i + (k + 1) % 3], 1.0);
            }
        }
    }
    for (std::size_t i = 0; i < s.lines.size(); i += 2) {
        mark_near(mask, s.lines[i], s.lines[i + 1], 1.5);
    }
    return mask;
}

int channel_difference(std::uint32_t a, std::uint32_t b) {
    int most = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        most = std::max(most, std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)));
    }
    return most;
}

TEST(ReferenceScene, AgreesWithLlvmpipe) {
    setenv("GALLIUM_DRIVER", "llvmpipe", 1);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    mesa_renderer_t mesa(scene());
    ASSERT_TRUE(mesa.ready()) << "OSMesa made no context";
    mesa.draw_frame();
    renderer_t ours(scene(), 32, 2);
    ours.draw_frame();
    const std::vector<bool> edges = edge_pixels();

    struct miss_t {
        int difference;
        std::uint32_t x, y, ours, mesa;
    };
    std::vector<miss_t> misses;
    std::size_t compared = 0;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::size_t i = std::size_t(y) * width + x;
            if (edges[i]) {
                continue;
            }
            ++compared;
            std::uint32_t o;
            std::memcpy(&o, ours.target_bytes().data() + 4 * i, 4);
            const std::uint32_t m = mesa.pixels()[i];
            const int d = channel_difference(o, m);
            if (d > 4) {
                misses.push_back({d, x, y, o & 0xFFFFFF, m & 0xFFFFFF});
            }
        }
    }
    // The scene's small triangles are mostly edge; the erosion still leaves
    // about a fifth of the frame, so the check cannot pass by leaving
    // everything out.
    EXPECT_GT(compared, std::size_t(width) * height / 8);
    std::sort(misses.begin(), misses.end(),
              [](const miss_t& a, const miss_t& b) { return a.difference > b.difference; });
    std::string worst;
    for (std::size_t k = 0; k < std::min<std::size_t>(misses.size(), 12); ++k) {
        char line[96];
        std::snprintf(line, sizeof line, "\n  (%u, %u): ours %06X, Mesa %06X, off by %d", misses[k].x,
                      misses[k].y, misses[k].ours, misses[k].mesa, misses[k].difference);
        worst += line;
    }
    EXPECT_LE(misses.size() * 100, compared)
        << misses.size() << " of " << compared << " pixels differ; the worst:" << worst;
}

#else

TEST(ReferenceScene, AgreesWithLlvmpipe) {
    BRANOX_MISSING_REFERENCE("built without OSMesa (Debian package libosmesa6-dev)");
}

#endif

} // namespace
