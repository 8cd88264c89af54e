// The Direct3D render queue: add_vertex per vertex format (vertices per
// second: the writer's copy or transform, snap and ring write), and scenes
// of Gouraud triangles with a depth test on a 640 x 480 target (10,000 small
// ones, 1 to 7 workers; 1,000 large ones, 1, 2, 4 and 7 workers), written
// and replayed (frames per second, the writer included).
#include <benchmark/benchmark.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "d3d_small_triangles.h"
#include "render_thread_times.h"
#include "windows/directx/raster/render_queue.h"

namespace {

using namespace windows::raster;

// Gives the queue one guest thread whose blocking wait is built from a mutex and a condition
// variable: prepare_wait arms the wait by setting result to -1, set_wait_result stores a value and
// wakes, and park blocks until result is not -1. The order matters, because a result set before
// prepare_wait is overwritten by the -1, and park would then block until another result arrives.
class bench_host_t : public render_host_t {
public:
    // result -1 means a wait is armed and any other value releases park. The initial 0 lets a park
    // before any prepare_wait return at once.
    struct waiter_t {
        std::mutex mutex;
        std::condition_variable cv;
        std::int32_t result = 0;
    } guest;
    // Every call gets the address of this one waiter as its thread, and the other overrides ignore
    // their thread argument, so all waits share the same waiter.
    windows::thread_t* current_guest_thread() override {
        return reinterpret_cast<windows::thread_t*>(&guest);
    }
    void prepare_wait(windows::thread_t*) override {
        const std::lock_guard lock(guest.mutex);
        guest.result = -1;
    }
    // The result is stored under the lock before the notify, so park's predicate sees it whether
    // park is already waiting or enters later.
    void set_wait_result(windows::thread_t*, std::int32_t r) override {
        {
            const std::lock_guard lock(guest.mutex);
            guest.result = r;
        }
        guest.cv.notify_all();
    }
    // The predicate covers spurious wakeups and a result that was set before park took the lock.
    void park(windows::thread_t*, const char*) override {
        std::unique_lock lock(guest.mutex);
        guest.cv.wait(lock, [this] { return guest.result != -1; });
    }
    void request_reschedule(int) override {}
    // A fatal error from the queue becomes an exception, so it ends the benchmark instead of
    // returning into the queue.
    [[noreturn]] void fatal_error(const std::string& m) override {
        throw std::runtime_error(m);
    }
    void post_feedback(const std::string&) override {}
    void write_output(const std::string&) override {}
    void write_error(const std::string&) override {}
};

// A zero-filled pixel buffer of w x h at bits per pixel, for example 640 x 480 x 32 is 1,228,800
// bytes with a row pitch of 640 * 32 / 8 = 2560. attached_zbuffer returns whatever the caller
// assigned to the public zbuffer field.
class surface_t : public render_surface_t {
public:
    surface_t(std::uint32_t w, std::uint32_t h, std::uint32_t bits)
        : w_(w), h_(h), bits_(bits), bytes_(std::size_t(w) * h * bits / 8, 0) {}
    // The const_cast is needed because the view lets the workers write through a method that is
    // const.
    target_view_t pixels() const override {
        return {const_cast<std::uint8_t*>(bytes_.data()), std::int32_t(w_ * bits_ / 8), bits_, w_, h_};
    }
    surface_ref_t attached_zbuffer() const override {
        return zbuffer;
    }
    const std::vector<std::uint8_t>& bytes() const {
        return bytes_;
    }
    surface_ref_t zbuffer;

private:
    std::uint32_t w_, h_, bits_;
    std::vector<std::uint8_t> bytes_;
};

// Vertex records are arrays of words, so float fields go in as their bit patterns.
std::uint32_t fw(float f) {
    return std::bit_cast<std::uint32_t>(f);
}

// Times one add_vertex per iteration for the format in the argument. The queue and the host live
// in this function, and the host is declared first, so it is destroyed after the queue.
void BM_AddVertex(benchmark::State& state) {
    const auto format = static_cast<std::uint32_t>(state.range(0));
    bench_host_t host;
    auto target = std::make_shared<surface_t>(640, 480, 32);
    render_queue_t q(host, 1, 640, 480, 7);
    q.set_transform(3, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0.5f, 1, 0, 0, -0.5f, 0});
    q.begin_scene(target, 1);
    q.set_vertex_format(format);
    const std::uint32_t tl[8] = {fw(100.3f), fw(200.7f), fw(0.5f), fw(1), 0xFF808080u, 0, fw(0.5f), fw(0.5f)};
    const std::uint32_t xyz[9] = {fw(0.3f), fw(-0.2f), fw(2.0f), fw(0), fw(0), fw(1), 0xFF808080u, fw(0.5f),
                                  fw(0.5f)};
    // Screen formats take the pre-placed record tl, and the others take the nine-word record of
    // position, normal, colour and texture coordinates.
    const std::uint32_t* source = is_screen_format(format) ? tl : xyz;
    // words counts one word more than the vertex itself: vertex_size_words for screen formats, and
    // 8 otherwise.
    const std::uint32_t words = 1 + (is_screen_format(format) ? vertex_size_words(format) : 8);
    std::uint32_t slot = 0;
    std::uint32_t scene = 1;
    for (auto _ : state) {
        // Before the ring would overflow (room for two more such entries), the scene is ended and
        // drained, and a new one is begun with the format set again, all outside the timed region.
        if (q.write_offset() + words * 4 * 2 > render_ring_bytes) {
            state.PauseTiming();
            q.end_batch();
            q.render_thread_wait();
            q.begin_scene(target, ++scene);
            q.set_vertex_format(format);
            state.ResumeTiming();
        }
        q.add_vertex(slot, source, 0);
        // Slots cycle through 0 to 4095.
        slot = (slot + 1) & 4095;
    }
    // The last batch is ended and drained so no worker is still reading the ring when the queue is
    // destroyed.
    q.end_batch();
    q.render_thread_wait();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AddVertex)->Arg(0x1C4)->Arg(0x142)->Arg(0x152)->ArgName("format");

using small_triangles::make_scene;
using small_triangles::scene_t;

// Times whole frames, with the writer included. Each iteration waits for the previous frame, then
// begins a scene with the depth test on, clears colour and z, queues every triangle, ends the
// batch and waits for the workers. The phase marks split each frame's wall time into queueing and
// joining.
void scene_frames(benchmark::State& state, const scene_t& scene) {
    bench_host_t host;
    auto target = std::make_shared<surface_t>(640, 480, 32);
    target->zbuffer = std::make_shared<surface_t>(640, 480, 16);
    render_queue_t q(host, static_cast<std::int32_t>(state.range(0)), 640, 480, 7);
    std::uint32_t number = 1;
    // The thread and kernel snapshots are taken before the loop, so each counter is a difference
    // over all frames divided by the frame count.
    const auto threads_before = render_bench::thread_times_t::of(q);
    render_bench::frame_phases_t phases;
    const auto kernel_before = render_bench::other_threads_t::now();
    for (auto _ : state) {
        q.render_thread_wait();
        phases.begin();
        q.begin_scene(target, number++);
        q.set_render_state(7, 1); // ZENABLE
        q.clear_target(0xFF000000u);
        q.clear_z(1.0f);
        std::uint32_t slot = 0;
        // Slots advance by 3 modulo 4095, and 4095 = 3 x 1365, so the wrap lands back on slot 0
        // and a triangle never straddles it.
        for (std::size_t t = 0; t < scene.vertices.size(); t += 3) {
            for (int k = 0; k < 3; ++k) {
                q.add_vertex(slot + k, scene.vertices[t + k].data(), 0);
            }
            const std::uint16_t slots[3] = {std::uint16_t(slot), std::uint16_t(slot + 1), std::uint16_t(slot + 2)};
            q.draw_triangle_list(1, slots);
            slot = (slot + 3) % 4095;
        }
        q.end_batch();
        phases.queued_done();
        q.render_thread_wait();
        phases.joined();
    }
    const auto threads_after = render_bench::thread_times_t::of(q);
    const double frames = double(state.iterations());
    std::size_t drawn = 0;
    // After the last frame, a pixel counts as drawn when its RGB is non-zero. The clear colour
    // 0xFF000000 has zero RGB, so alpha is ignored, and a drawn pixel that is pure black is not
    // counted.
    for (std::size_t at = 0; at + 4 <= target->bytes().size(); at += 4) {
        std::uint32_t p;
        std::memcpy(&p, target->bytes().data() + at, 4);
        drawn += (p & 0xFFFFFF) != 0;
    }
    state.counters["pixels drawn"] = benchmark::Counter(double(drawn));
    state.counters["frames/s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    // Processor milliseconds per frame of the writer and the busiest worker.
    state.counters["writer ms"] = benchmark::Counter((threads_after.writer - threads_before.writer) * 1e3 / frames);
    state.counters["busiest ms"] = benchmark::Counter(threads_after.busiest_since(threads_before) * 1e3 / frames);
    // Wall milliseconds per frame writing it into the queue and waiting for
    // the workers at its end.
    state.counters["queued ms"] = benchmark::Counter(phases.queued * 1e3 / frames);
    state.counters["join ms"] = benchmark::Counter(phases.join * 1e3 / frames);
    // Of the slowest worker, the milliseconds per frame it was ready to
    // run but had no core (the machine's load), and those it ran or was
    // ready to: the rest of the frame it slept.
    const auto kernel_after = render_bench::other_threads_t::now();
    state.counters["runq ms"] =
        benchmark::Counter(kernel_after.most_waiting_since(kernel_before) * 1e3 / frames);
    state.counters["awake ms"] =
        benchmark::Counter(kernel_after.most_busy_since(kernel_before) * 1e3 / frames);
}
void BM_SceneFrame(benchmark::State& state) {
    // Built once and shared by every worker count, so each run draws the same triangles.
    static const scene_t scene = make_scene(10000, 8);
    scene_frames(state, scene);
}
// Worker counts 1 to 7, in real time because the drawing happens on other threads.
BENCHMARK(BM_SceneFrame)->DenseRange(1, 7)->ArgName("workers")->UseRealTime();

// 1,000 triangles of about 120 pixels a side: the rows, not the hand-offs,
// dominate.
void BM_SceneFrameLarge(benchmark::State& state) {
    static const scene_t scene = make_scene(1000, 120);
    scene_frames(state, scene);
}
BENCHMARK(BM_SceneFrameLarge)->Arg(1)->Arg(2)->Arg(4)->Arg(7)->ArgName("workers")->UseRealTime();

} // namespace
