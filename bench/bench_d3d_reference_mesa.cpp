// The rasteriser's reference scene (d3d_reference_scene.h) drawn by Mesa's
// software renderer through OSMesa, one frame per iteration (clear, the draw
// calls, glFinish): the yardstick of bench_d3d_reference. The driver is the
// one GALLIUM_DRIVER names when the program starts (llvmpipe, its threads
// LP_NUM_THREADS, or softpipe); scripts/compare-d3d-mesa.sh runs it once per
// driver and thread count. Built with Mesa only where OSMesa is installed
// (libosmesa6-dev, MIT, benchmarks and tests only).
#include <benchmark/benchmark.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <vector>
#include <string>

#include "d3d_small_triangles.h"
#ifdef BRANOX_HAVE_OSMESA
#include "d3d_reference_mesa.h"
#endif

namespace {

#ifdef BRANOX_HAVE_OSMESA
// The queue's small-triangle scene (d3d_small_triangles.h) through Mesa: a
// draw call per triangle, Gouraud shading, LESSEQUAL depth test with writes,
// culling of the faces Direct3D's default culls (counter-clockwise on the
// screen, OpenGL's front faces here), no dither, black clear.
class mesa_small_triangles_t {
public:
    explicit mesa_small_triangles_t(const small_triangles::scene_t& scene) {
        if (!context_.ready()) {
            return;
        }
        for (const auto& words : scene.vertices) {
            gl_vertex_t g;
            reference_scene::clip_position(std::bit_cast<float>(words[0]), std::bit_cast<float>(words[1]),
                          std::bit_cast<float>(words[2]), std::bit_cast<float>(words[3]), g.position);
            const std::uint32_t d = words[4];
            g.rgba[0] = std::uint8_t(d >> 16), g.rgba[1] = std::uint8_t(d >> 8);
            g.rgba[2] = std::uint8_t(d), g.rgba[3] = std::uint8_t(d >> 24);
            vertices_.push_back(g);
        }
        glShadeModel(GL_SMOOTH);
        glEnable(GL_CULL_FACE);
        glCullFace(GL_FRONT);
        glDisable(GL_DITHER);
        glDisable(GL_BLEND);
        glDisable(GL_TEXTURE_2D);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glDepthMask(GL_TRUE);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_COLOR_ARRAY);
        glVertexPointer(4, GL_FLOAT, sizeof(gl_vertex_t), &vertices_[0].position);
        glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(gl_vertex_t), &vertices_[0].rgba);
        glClearColor(0, 0, 0, 1);
        glClearDepth(1);
    }
    bool ready() const { return context_.ready(); }
    void draw_frame() {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        for (GLint first = 0; first < GLint(vertices_.size()); first += 3) {
            glDrawArrays(GL_TRIANGLES, first, 3);
        }
        glFinish();
    }
    // The pixels the frame drew: those no longer the clear colour.
    std::size_t drawn_pixels() const {
        std::size_t n = 0;
        for (const std::uint32_t p : context_.pixels()) {
            n += (p & 0xFFFFFF) != 0;
        }
        return n;
    }

private:
    struct gl_vertex_t {
        float position[4];
        std::uint8_t rgba[4];
    };
    reference_scene::mesa_context_t context_;
    std::vector<gl_vertex_t> vertices_;
};

std::string driver_label() {
    const char* driver = std::getenv("GALLIUM_DRIVER");
    const char* threads = std::getenv("LP_NUM_THREADS");
    return std::string(driver ? driver : "default driver") + (threads ? std::string(", ") + threads + " threads" : "");
}

// Times `mesa`'s frames; false (the benchmark skipped) when it has no context.
template <typename renderer_t>
bool time_frames(benchmark::State& state, renderer_t& mesa) {
    if (!mesa.ready()) {
        state.SkipWithError("OSMesa made no context");
        return false;
    }
    for (auto _ : state) {
        mesa.draw_frame();
    }
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.SetLabel(driver_label());
    return true;
}
#else
void skip_without_mesa(benchmark::State& state) {
    for (auto _ : state) {
    }
    state.SkipWithError("built without OSMesa (libosmesa6-dev)");
}
#endif

void BM_MesaReferenceScene(benchmark::State& state) {
#ifdef BRANOX_HAVE_OSMESA
    static const reference_scene::scene_t scene = reference_scene::make_scene();
    static reference_scene::mesa_renderer_t mesa(scene);
    time_frames(state, mesa);
#else
    skip_without_mesa(state);
#endif
}
BENCHMARK(BM_MesaReferenceScene)->UseRealTime()->MinTime(1.0);

// bench_d3d_queue's BM_SceneFrame through Mesa: 10,000 one-triangle draw calls.
void BM_MesaSmallTriangles(benchmark::State& state) {
#ifdef BRANOX_HAVE_OSMESA
    static const small_triangles::scene_t scene = small_triangles::make_scene(10000, 8);
    static mesa_small_triangles_t mesa(scene);
    if (time_frames(state, mesa)) {
        state.counters["pixels drawn"] = benchmark::Counter(double(mesa.drawn_pixels()));
    }
#else
    skip_without_mesa(state);
#endif
}
BENCHMARK(BM_MesaSmallTriangles)->UseRealTime()->MinTime(1.0);

} // namespace
