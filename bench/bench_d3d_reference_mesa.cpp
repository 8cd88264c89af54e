// The rasteriser's reference scene (d3d_reference_scene.h) drawn by Mesa's
// software renderer through OSMesa, one frame per iteration (clear, the draw
// calls, glFinish): the yardstick of bench_d3d_reference. The driver is the
// one GALLIUM_DRIVER names when the program starts (llvmpipe, its threads
// LP_NUM_THREADS, or softpipe); scripts/compare-d3d-mesa.sh runs it once per
// driver and thread count. Built with Mesa only where OSMesa is installed
// (libosmesa6-dev, MIT, benchmarks and tests only).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#ifdef BRANOX_HAVE_OSMESA
#include "d3d_reference_mesa.h"
#endif

namespace {

void BM_MesaReferenceScene(benchmark::State& state) {
#ifdef BRANOX_HAVE_OSMESA
    static const reference_scene::scene_t scene = reference_scene::make_scene();
    static reference_scene::mesa_renderer_t mesa(scene);
    if (!mesa.ready()) {
        state.SkipWithError("OSMesa made no context");
        return;
    }
    for (auto _ : state) {
        mesa.draw_frame();
    }
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    const char* driver = std::getenv("GALLIUM_DRIVER");
    const char* threads = std::getenv("LP_NUM_THREADS");
    state.SetLabel(std::string(driver ? driver : "default driver") +
                   (threads ? std::string(", ") + threads + " threads" : ""));
#else
    for (auto _ : state) {
    }
    state.SkipWithError("built without OSMesa (libosmesa6-dev)");
#endif
}
BENCHMARK(BM_MesaReferenceScene)->UseRealTime()->MinTime(1.0);

} // namespace
