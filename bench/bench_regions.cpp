// Band-list regions on a desktop of 50 overlapping windows, each operation
// beside the same work done with pixman's regions:
//   VisibleRegions: every window's rectangle minus the windows above it;
//   UnionAll: the area all windows cover;
//   ClipToUpdate: each visible region intersected with an update region of
//   ten dirty rectangles (what a repaint does).
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdint>
#include <random>
#include <vector>

#include "windows/gdi/regions.h"

namespace {

using windows::rect_t;
using windows::rgn_t;

// Builds one fixed desktop of 50 window rectangles and times three region operations on it, each
// twice: once with rgn_t band lists and once with pixman_region32_t. Both versions read the same
// cached rectangles from windows_on_desktop and dirty_rectangles, so their timings compare like
// with like. Pixman regions must be initialised before use and finalised afterwards, so each
// pixman benchmark inits its vectors first and finis them after the timed loop. The clip
// benchmarks build their visible and update regions before timing starts, so only the
// intersections are measured.
constexpr int window_count = 50;

// Top window first. Fixed seed: every run measures the same desktop.
std::vector<rect_t> desktop_windows(int count, uint32_t seed) {
    std::mt19937 rng(seed);
    // Windows can reach past the 1024-pixel edge or start left of zero: for example, left 980 with
    // width 600 gives right 1580, and x can be as low as -50.
    std::uniform_int_distribution<int32_t> width(100, 600), height(80, 450), x(-50, 1000), y(-20, 740);
    std::vector<rect_t> rects;
    for (int i = 0; i < count; ++i) {
        const int32_t left = x(rng), top = y(rng);
        rects.push_back(rect_t{left, top, left + width(rng), top + height(rng)});
    }
    return rects;
}

// The static local is built on first use, so every benchmark sees the same 50 rectangles,
// whichever benchmark runs first.
const std::vector<rect_t>& windows_on_desktop() {
    static const std::vector<rect_t> rects = desktop_windows(window_count, 1994);
    return rects;
}
// Uses the same size ranges with seed 7, so the ten dirty areas are window-sized rather than
// small.
const std::vector<rect_t>& dirty_rectangles() {
    static const std::vector<rect_t> rects = desktop_windows(10, 7);
    return rects;
}

// Pixman takes x, y, width and height, not right and bottom; the widths are never below 100, so
// the casts to uint32_t stay positive.
void init_pixman(pixman_region32_t* r, const rect_t& rect) {
    pixman_region32_init_rect(r, rect.left, rect.top, uint32_t(rect.right - rect.left),
                              uint32_t(rect.bottom - rect.top));
}

// visible needs at least one entry per window; set_rect overwrites each entry, so results from the
// last iteration need no clearing.
void visible_regions(std::vector<rgn_t>& visible) {
    const std::vector<rect_t>& rects = windows_on_desktop();
    for (size_t i = 0; i < rects.size(); ++i) {
        visible[i].set_rect(rects[i]);
        // Once a window is fully covered, the loop skips the windows above it that remain; the
        // pixman version stops the same way.
        for (size_t above = 0; above < i && !visible[i].empty(); ++above)
            visible[i].subtract_rect(rects[above]);
    }
}

void visible_regions_pixman(std::vector<pixman_region32_t>& visible,
                            std::vector<pixman_region32_t>& rect_regions) {
    const std::vector<rect_t>& rects = windows_on_desktop();
    for (size_t i = 0; i < rects.size(); ++i) {
        // Frees the previous iteration's storage before reinitialising, so each visible entry must
        // already have been initialised by the caller.
        pixman_region32_fini(&visible[i]);
        init_pixman(&visible[i], rects[i]);
        // Subtracts each full rectangle above, not that window's visible part, just as the rgn_t
        // version does.
        for (size_t above = 0; above < i && pixman_region32_not_empty(&visible[i]); ++above)
            pixman_region32_subtract(&visible[i], &visible[i], &rect_regions[above]);
    }
}

void BM_VisibleRegions(benchmark::State& state) {
    std::vector<rgn_t> visible(window_count);
    for (auto _ : state) {
        visible_regions(visible);
        benchmark::DoNotOptimize(visible.data());
    }
    // The band count is taken after the last iteration and reports how fragmented the final
    // regions are.
    size_t values = 0;
    for (const rgn_t& r : visible)
        values += r.bands.size();
    state.counters["list_values"] = double(values);
}
BENCHMARK(BM_VisibleRegions);

void BM_VisibleRegions_Pixman(benchmark::State& state) {
    std::vector<pixman_region32_t> visible(window_count), rect_regions(window_count);
    for (int i = 0; i < window_count; ++i) {
        pixman_region32_init(&visible[i]);
        init_pixman(&rect_regions[i], windows_on_desktop()[i]);
    }
    for (auto _ : state) {
        visible_regions_pixman(visible, rect_regions);
        benchmark::DoNotOptimize(visible.data());
    }
    for (int i = 0; i < window_count; ++i) {
        pixman_region32_fini(&visible[i]);
        pixman_region32_fini(&rect_regions[i]);
    }
}
BENCHMARK(BM_VisibleRegions_Pixman);

void BM_UnionAll(benchmark::State& state) {
    std::vector<rgn_t> single(window_count);
    for (int i = 0; i < window_count; ++i)
        single[i].set_rect(windows_on_desktop()[i]);
    rgn_t all;
    for (auto _ : state) {
        // Empties the reused result so each iteration folds all 50 windows in from nothing.
        all.set_empty();
        for (const rgn_t& r : single)
            all.union_bands(all.list(), r.list());
        benchmark::DoNotOptimize(all.bands.data());
    }
}
BENCHMARK(BM_UnionAll);

void BM_UnionAll_Pixman(benchmark::State& state) {
    std::vector<pixman_region32_t> single(window_count);
    for (int i = 0; i < window_count; ++i)
        init_pixman(&single[i], windows_on_desktop()[i]);
    pixman_region32_t all;
    pixman_region32_init(&all);
    for (auto _ : state) {
        // Empties the region but keeps it initialised, so the single fini after the loop is
        // enough.
        pixman_region32_clear(&all);
        for (pixman_region32_t& r : single)
            pixman_region32_union(&all, &all, &r);
        benchmark::DoNotOptimize(&all);
    }
    pixman_region32_fini(&all);
    for (pixman_region32_t& r : single)
        pixman_region32_fini(&r);
}
BENCHMARK(BM_UnionAll_Pixman);

void BM_ClipToUpdate(benchmark::State& state) {
    std::vector<rgn_t> visible(window_count);
    visible_regions(visible);
    rgn_t update;
    for (const rect_t& r : dirty_rectangles()) {
        rgn_t one;
        one.set_rect(r);
        update.unite(one);
    }
    rgn_t clip;
    for (auto _ : state) {
        for (const rgn_t& v : visible) {
            // intersect works in place, so the copy of the visible region is timed on every pass;
            // pixman writes the intersection straight into clip instead.
            clip.copy_construct(v);
            clip.intersect(update);
            benchmark::DoNotOptimize(clip.bands.data());
        }
    }
}
BENCHMARK(BM_ClipToUpdate);

void BM_ClipToUpdate_Pixman(benchmark::State& state) {
    std::vector<pixman_region32_t> visible(window_count), rect_regions(window_count);
    for (int i = 0; i < window_count; ++i) {
        pixman_region32_init(&visible[i]);
        init_pixman(&rect_regions[i], windows_on_desktop()[i]);
    }
    visible_regions_pixman(visible, rect_regions);
    pixman_region32_t update, clip;
    pixman_region32_init(&update);
    pixman_region32_init(&clip);
    for (const rect_t& r : dirty_rectangles())
        pixman_region32_union_rect(&update, &update, r.left, r.top, uint32_t(r.right - r.left),
                                   uint32_t(r.bottom - r.top));
    for (auto _ : state) {
        for (pixman_region32_t& v : visible) {
            pixman_region32_intersect(&clip, &v, &update);
            benchmark::DoNotOptimize(&clip);
        }
    }
    pixman_region32_fini(&update);
    pixman_region32_fini(&clip);
    for (int i = 0; i < window_count; ++i) {
        pixman_region32_fini(&visible[i]);
        pixman_region32_fini(&rect_regions[i]);
    }
}
BENCHMARK(BM_ClipToUpdate_Pixman);

} // namespace
