// The queue's small-triangle scene, shared by its benchmark (bench_d3d_queue)
// and Mesa's drawing of it (bench_d3d_reference_mesa): `count` Gouraud
// triangles of sides about `size` pixels spread over a 640 x 480 target, each
// drawn as a draw call of its own, as games send them; a depth test
// (LESSEQUAL, with writes), no texture. Every triangle runs clockwise on the
// screen, so the default culling of counter-clockwise ones keeps them all.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <random>
#include <vector>

namespace small_triangles {

// A pre-transformed vertex (format 0x1C4) as words: x, y, z, rhw, diffuse
// 0xAARRGGBB, specular, u, v.
using vertex_words_t = std::array<std::uint32_t, 8>;

struct scene_t {
    std::vector<vertex_words_t> vertices; // three a triangle
};

inline scene_t make_scene(int count, float size) {
    const auto fw = [](float f) { return std::bit_cast<std::uint32_t>(f); };
    scene_t s;
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> px(0, 638 - 2 * size), py(0, 478 - 2 * size), d(0, size), pz(0, 1);
    std::uniform_int_distribution<std::uint32_t> colour(0, 0xFFFFFFFFu);
    for (int t = 0; t < count; ++t) {
        const float x = px(rng), y = py(rng), z = pz(rng);
        s.vertices.push_back({fw(x), fw(y), fw(z), fw(1), colour(rng), 0, 0, 0});
        s.vertices.push_back({fw(x + 2 + d(rng)), fw(y + d(rng) / 2), fw(z), fw(1), colour(rng), 0, 0, 0});
        s.vertices.push_back({fw(x + d(rng) / 2), fw(y + 2 + d(rng)), fw(z), fw(1), colour(rng), 0, 0, 0});
    }
    return s;
}

} // namespace small_triangles
