// Three 64 x 64 scenes drawn by the generic rasterisers at both depths,
// their coverage checked against the model and their pixels against CRCs of
// pictures that were looked at and found right. On a mismatch the picture
// is written as a PNG beside the test's temporary files.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "qel/bitmap.h"
#include "qel/crc32.h"
#include "qel/png.h"
#include "tests/directx/triangle_canvas.h"
#include "windows/directx/raster/triangle_generic.h"

namespace {

using namespace triangle_test;

struct scene_t {
    const char* name;
    rasteriser_key key; // the dither bit is added on 16-bit targets
    bool zbuffer;
    bool textured;
    bool all_covered_drawn; // no test or blend leaves a covered pixel unchanged
    std::uint32_t crc16, crc32;
};

// Random triangles over the canvas, the same for every scene and depth.
std::vector<vertex_t> scene_vertices(bool textured) {
    std::mt19937 rng(1996);
    std::uniform_real_distribution<float> pos(-6.0f, 70.0f);
    std::vector<vertex_t> v(3 * 14);
    for (auto& k : v) {
        k.x = std::round(pos(rng) * 256) / 256;
        k.y = std::round(pos(rng) * 256) / 256;
        k.z = float(rng() % 1000) / 999.0f;
        k.rhw = textured ? 0.2f + float(rng() % 80) / 100.0f : 1.0f;
        k.diffuse = (rng() | 0x80808080u) | 0xFF000000u;
        k.u = float(rng() % 300) / 100.0f - 1.0f;
        k.v = float(rng() % 300) / 100.0f - 1.0f;
    }
    return v;
}

std::vector<std::uint32_t> checker_texture() {
    std::vector<std::uint32_t> t(16 * 16);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            const bool odd = ((x >> 2) ^ (y >> 2)) & 1;
            t[y * 16 + x] = odd ? 0xC0F0E040u : (0xFF000000u | std::uint32_t(x * 16) << 8 | std::uint32_t(y * 16));
        }
    }
    return t;
}

void write_png(const canvas_t& c, const std::string& name) {
    qel::direct_bitmap_t bitmap(c.width, c.height);
    for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) {
            std::uint32_t p = c.at(x, y);
            if (c.bits == 16) {
                const std::uint32_t r = p >> 11 & 31, g = p >> 5 & 63, b = p & 31;
                p = (r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2);
            }
            bitmap.pixels[std::size_t(y) * bitmap.stride + x] = p | 0xFF000000u;
        }
    }
    const char* tmp = std::getenv("BRANOX_TEST_TMP");
    const std::string path = std::string(tmp != nullptr ? tmp : "/tmp") + "/" + name + ".png";
    qel::png_streamer_t png(bitmap, qel::string_t(path.c_str()));
    ADD_FAILURE() << "picture written to " << path;
}

std::uint32_t crc_of(const canvas_t& c) {
    std::uint32_t crc = 0;
    for (int y = 0; y < c.height; ++y) {
        crc = qel::crc32(&c.pixels[std::size_t(y) * c.pitch], std::size_t(c.width) * (c.bits / 8), crc);
    }
    return crc;
}

TEST(D3dTriangleScenes, GoldenPictures) {
    const scene_t scenes[] = {
        // Gouraud, LESSEQUAL, depth writes.
        {"depth", 0x14400073005ull, true, false, true, 0x02FBFDCBu, 0x41D4D948u},
        // Bilinear, perspective, MODULATE, SRCALPHA / INVSRCALPHA.
        {"blend", 0x14465570063ull, false, true, true, 0x8AB98D4Du, 0x53DE6010u},
        // Point sampled, MODULATE colour, texture alpha, GREATER 80h, fog.
        {"fog", 0x14400D40123ull, false, true, false, 0xB8E068CFu, 0x8ED84503u},
    };
    for (const auto& s : scenes) {
        const std::vector<vertex_t> v = scene_vertices(s.textured);
        for (int bits : {16, 32}) {
            canvas_t c(64, 64, bits, s.zbuffer);
            c.ctx.key = s.key | (bits == 16 ? 0x80 : 0);
            c.ctx.render_states[render_state::alpha_ref] = 0x180; // the low byte, 80h
            c.ctx.render_states[render_state::fog_table_start] = 0x3FC00000u; // 1.5
            c.ctx.render_states[render_state::fog_table_end] = 0x40800000u;   // 4.0
            c.ctx.render_states[render_state::fog_colour] = 0x00B03020u;
            if (s.textured) {
                c.texture(16, 16, 4, checker_texture());
            }
            for (std::size_t k = 0; k < v.size(); k += 3) {
                c.draw(bits == 32 ? &triangle32_generic : &triangle16_generic, v[k], v[k + 1], v[k + 2]);
            }
            ASSERT_TRUE(c.guards_intact());
            // Coverage: a changed pixel lies in some triangle; with no test
            // or blend that can leave one alone, every covered pixel changed.
            for (int y = 0; y < 64; ++y) {
                for (int x = 0; x < 64; ++x) {
                    bool in = false, unsure = false;
                    for (std::size_t k = 0; k < v.size(); k += 3) {
                        const cover_t r = reference_cover(v[k], v[k + 1], v[k + 2], x, y);
                        in |= r == cover_t::in;
                        unsure |= r == cover_t::unsure;
                    }
                    const bool changed = c.at(x, y) != 0;
                    if (changed) {
                        EXPECT_TRUE(in || unsure) << s.name << " " << bits << ": " << x << "," << y;
                    } else if (in && !unsure && s.all_covered_drawn) {
                        ADD_FAILURE() << s.name << " " << bits << ": covered pixel not drawn " << x << "," << y;
                    }
                }
            }
            const std::uint32_t crc = crc_of(c);
            const std::uint32_t expected = bits == 32 ? s.crc32 : s.crc16;
            EXPECT_EQ(crc, expected) << s.name << " at " << bits << " bits: " << std::hex << crc;
            if (crc != expected) {
                write_png(c, std::string("triangle_scene_") + s.name + std::to_string(bits));
            }
        }
    }
}

} // namespace
