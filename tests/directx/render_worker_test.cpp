// Render workers on real threads: scenes written through the writer
// operations and replayed by 1 to 7 workers, the clears on each worker's
// rows, the guest thread's wait, the surfaces kept alive through a scene and
// shutdown in the middle of one.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "tests/directx/render_rig.h"
#include "windows/directx/raster/raster_common.h"
#include "windows/directx/raster/rasteriser_lookup.h"
#include "windows/directx/raster/render_worker.h"

namespace {

using namespace render_rig;

struct gate_t {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    void pass() {
        std::unique_lock lock(mutex);
        opened.wait(lock, [this] { return open; });
    }
    void release() {
        {
            const std::lock_guard lock(mutex);
            open = true;
        }
        opened.notify_all();
    }
};

// A perspective projection: 90 degrees, near 1, far 100; w is the eye z.
matrix_f perspective() {
    const float zf = 100, zn = 1;
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, zf / (zf - zn), 1, 0, 0, -zn * zf / (zf - zn), 0};
}

// A texture whose texels a worker takes through `gate` (the texels
// themselves: none).
class gated_texture_t : public render_surface_t {
public:
    explicit gated_texture_t(std::function<void()> gate) : gate_(std::move(gate)) {}
    target_view_t pixels() const override { return {}; }
    texture_view_t texture() const override {
        gate_();
        return {};
    }

private:
    std::function<void()> gate_;
};

// Waits until `done` holds; false when it has not after a minute (a test
// that would otherwise hang).
template <typename done_t>
bool wait_until(done_t&& done) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done()) {
        if (std::chrono::steady_clock::now() > give_up) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

// One scene of many kinds of primitives, the same for every worker count.
// With `bound`, that texture is bound and unbound again after the first
// batch, before anything is drawn with it.
void write_scene(render_queue_t& q, const surface_ref_t& target, std::uint32_t scene, unsigned start,
                 const surface_ref_t& bound = nullptr) {
    q.render_thread_wait();
    q.begin_scene(target, scene);
    q.write_viewport({0, 0, 640, 480, 0, 1});
    q.clear_target(0xFF102030u);
    q.clear_z(1.0f);
    q.set_render_state(7, 1); // ZENABLE
    std::mt19937 rng(start);
    std::uniform_real_distribution<float> px(-80, 720), py(-60, 540), pz(0, 1);
    std::uniform_int_distribution<std::uint32_t> colour(0, 0xFFFFFFFFu);
    q.set_vertex_format(0x1C4);
    for (int batch = 0; batch < 8; ++batch) {
        std::vector<std::uint16_t> slots;
        for (std::uint32_t v = 0; v < 30; ++v) {
            const auto rec = tl_vertex(px(rng), py(rng), pz(rng), 1, colour(rng));
            q.add_vertex(v, rec.data(), batch % 2 ? clip_code::compute : 0);
        }
        for (std::uint16_t i = 0; i < 30; ++i) {
            slots.push_back(static_cast<std::uint16_t>((i * 7 + batch) % 30));
        }
        q.draw_triangle_list(10, slots.data());
        q.draw_triangle_fan(5, slots.data());
        q.draw_points(6, slots.data() + 3);
        q.draw_line_strip(4, slots.data());
        q.draw_triangle_list(3, nullptr);
        if (batch == 0 && bound) {
            q.set_texture(bound);
            q.set_texture(nullptr);
        }
    }
    // Object-space geometry through a perspective projection, some of it
    // behind the eye, clipped by the workers.
    q.set_transform(3, perspective());
    q.set_render_state(152, 1); // one user plane
    q.set_clip_plane(0, {1, 0, 0, 0.5f});
    q.set_vertex_format(0x142); // XYZ, diffuse, one pair
    std::uniform_real_distribution<float> ox(-6, 6), oz(-4, 12);
    for (int batch = 0; batch < 4; ++batch) {
        for (std::uint32_t v = 0; v < 24; ++v) {
            const std::uint32_t rec[6] = {fw(ox(rng)), fw(ox(rng)), fw(oz(rng)), colour(rng), fw(0), fw(0)};
            q.add_vertex(v, rec, 0);
        }
        q.draw_triangle_list(8, nullptr);
    }
    q.set_transform(3, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    q.set_render_state(152, 0);
    q.end_batch();
}

// A 640x480 32-bit target with its 16-bit depth surface.
std::shared_ptr<memory_surface_t> screen_with_depth() {
    auto target = std::make_shared<memory_surface_t>(640, 480, 32);
    target->attach(std::make_shared<memory_surface_t>(640, 480, 16));
    return target;
}

std::vector<std::uint8_t> render_with(std::int32_t workers, unsigned start, int scenes = 1) {
    fake_host_t host;
    auto target = std::make_shared<memory_surface_t>(640, 480, 32);
    auto z = std::make_shared<memory_surface_t>(640, 480, 16);
    target->attach(z);
    {
        render_queue_t q(host, workers, 640, 480, 7);
        for (int s = 1; s <= scenes; ++s) {
            write_scene(q, target, s, start + s);
        }
        q.render_thread_wait();
        EXPECT_FALSE(q.busy());
    }
    EXPECT_TRUE(target->guards_intact());
    EXPECT_TRUE(z->guards_intact());
    return target->image();
}

// Workers skip primitives, clipped ones included, that have no row of
// theirs; together they still draw the one-worker image.
TEST(RenderWorkerTest, SameImageForEveryWorkerCount) {
    for (const unsigned start : {11u, 29u}) {
        const auto one = render_with(1, start);
        std::size_t drawn = 0;
        for (std::size_t i = 0; i < one.size(); i += 4) {
            std::uint32_t v;
            std::memcpy(&v, &one[i], 4);
            drawn += v != 0xFF102030u;
        }
        EXPECT_GT(drawn, 10000u); // the scene drew, not only cleared
        for (std::int32_t n = 2; n <= 7; ++n) {
            EXPECT_TRUE(render_with(n, start) == one) << n << " workers, start " << start;
        }
    }
}

TEST(RenderWorkerTest, StressManyScenesOnSevenWorkers) {
    const auto one = render_with(1, 5, 12);
    EXPECT_TRUE(render_with(7, 5, 12) == one);
}

// A worker that has drawn the whole scene takes half the bands of one that
// is held early in it, from that one's next command on; further workers
// split them again. The image is the one worker's, every row drawn once.
TEST(RenderWorkerTest, BandsHandedOverToFinishedWorkersDrawTheSameImage) {
    const auto render = [](std::int32_t workers, bool hold) {
        fake_host_t host;
        auto target = screen_with_depth();
        gate_t gate;
        std::atomic<int> arrivals{0};
        // The first worker to bind the texture waits there.
        auto bound = std::make_shared<gated_texture_t>([&] {
            if (hold && arrivals.fetch_add(1) == 0) {
                gate.pass();
            }
        });
        render_queue_t q(host, workers, 640, 480, 7);
        for (std::uint32_t i = 0; i < q.worker_count(); ++i) {
            q.worker(i).handover_bytes = 0; // however little is left
            q.worker(i).answer_wait = std::chrono::minutes(1); // the held one answers once released
        }
        write_scene(q, target, 1, 12, bound);
        if (hold) {
            // Released once a finished worker has asked the held one.
            const bool asked = wait_until([&] {
                for (std::uint32_t i = 0; i < q.worker_count(); ++i) {
                    if ((q.worker(i).handover.load() & 0xFF) == HANDOVER_ASKED) {
                        return true;
                    }
                }
                return false;
            });
            EXPECT_TRUE(asked) << workers << " workers";
            gate.release();
        }
        q.render_thread_wait();
        EXPECT_FALSE(q.busy());
        std::uint32_t taken = 0;
        for (std::uint32_t i = 0; i < q.worker_count(); ++i) {
            taken += q.worker(i).bands_taken.load();
        }
        if (hold) {
            EXPECT_GE(taken, 1u) << workers << " workers";
        }
        EXPECT_TRUE(target->guards_intact());
        EXPECT_TRUE(host.errors.empty()) << host.errors;
        return target->image();
    };
    const auto one = render(1, false);
    for (const std::int32_t n : {2, 4, 7}) {
        EXPECT_TRUE(render(n, true) == one) << n << " workers";
    }
    // Scene after scene, hand-overs wherever the workers' progress leads.
    const auto many = [](std::int32_t workers, std::uint32_t handover_bytes) {
        fake_host_t host;
        auto target = screen_with_depth();
        render_queue_t q(host, workers, 640, 480, 7);
        for (std::uint32_t i = 0; i < q.worker_count(); ++i) {
            q.worker(i).handover_bytes = handover_bytes;
        }
        std::vector<std::vector<std::uint8_t>> images;
        for (std::uint32_t s = 1; s <= 12; ++s) {
            write_scene(q, target, s, 40 + s);
            q.render_thread_wait();
            images.push_back(target->image());
        }
        return images;
    };
    const auto alone = many(1, 0);
    for (const std::int32_t n : {3, 4, 7}) {
        EXPECT_TRUE(many(n, 0) == alone) << n << " workers";
    }
}

// A worker asked for bands in the middle of a long triangle list answers
// there, not after the list: the asker draws the rest of the list, from the
// triangle where the answer came, in the bands it took. Every triangle lies
// in one of the bands 0, 2 and 4 of 20 rows: at 2 workers all are worker
// 0's, which gives the asker band 2; at 4 workers worker 0 has bands 0 and
// 4 and gives band 4, worker 2 draws band 2. The others only reject, and
// finish the list long before worker 0.
// The triangles add 1 to every channel of what is there (some hundred
// layers at most): a pixel counts the triangles drawn over it, and the image
// is the one worker's only if every row gets every triangle exactly once.
TEST(RenderWorkerTest, BandsAreHandedOverWithinATriangleList) {
    constexpr std::uint32_t triangles = 60000;
    const auto render = [](std::int32_t workers, bool& within_list) {
        fake_host_t host;
        auto target = std::make_shared<memory_surface_t>(640, 480, 32);
        render_queue_t q(host, workers, 640, 480, 7);
        const std::uint32_t n = q.worker_count();
        for (std::uint32_t i = 0; i < n; ++i) {
            q.worker(i).handover_bytes = 0;
            q.worker(i).answer_wait = std::chrono::minutes(1); // a slow build answers late
        }
        constexpr std::uint32_t rows = 20;
        if (n > 1) {
            EXPECT_EQ(windows::raster::detail::choose_band_rows(480, n), rows);
        }
        q.render_thread_wait();
        q.begin_scene(target, 1);
        q.write_viewport({0, 0, 640, 480, 0, 1});
        q.clear_target(0xFF000000u);
        q.set_vertex_format(0x44); // XYZRHW, diffuse
        q.set_render_state(27, 1); // ALPHABLENDENABLE
        q.set_render_state(19, 2); // SRCBLEND: ONE
        q.set_render_state(20, 2); // DESTBLEND: ONE
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> px(0, 600), dx(1, 12), dy(0, 1);
        // 1,365 small triangles, each within one band, drawn over and over
        // in a shuffled order by one indexed list.
        for (std::uint32_t t = 0; t < 1365; ++t) {
            const float top = float(2 * (t % 3) * rows) + 0.5f, height = float(rows) - 1.0f;
            const float x = px(rng);
            const std::uint32_t c = 0x01010101u;
            const auto a = tl_vertex(x, top + dy(rng) * height, 0.5f, 1, c);
            const auto b = tl_vertex(x + dx(rng), top + dy(rng) * height, 0.5f, 1, c);
            const auto d = tl_vertex(x + dx(rng) + 12, top + dy(rng) * height, 0.5f, 1, c);
            q.add_vertex(3 * t, a.data(), 0);
            q.add_vertex(3 * t + 1, b.data(), 0);
            q.add_vertex(3 * t + 2, d.data(), 0);
        }
        std::vector<std::uint16_t> slots;
        std::uniform_int_distribution<std::uint32_t> pick(0, 1364);
        for (std::uint32_t k = 0; k < triangles; ++k) {
            const std::uint32_t t = pick(rng);
            for (std::uint32_t v = 0; v < 3; ++v) {
                slots.push_back(static_cast<std::uint16_t>(3 * t + v));
            }
        }
        q.draw_triangle_list(triangles, slots.data());
        q.end_batch();
        q.render_thread_wait();
        EXPECT_FALSE(q.busy());
        // Worker 0's last answer, read once every worker is idle.
        within_list = n > 1 && q.worker(1).bands_taken.load() > 0 && q.worker(0).handover_first > 0;
        EXPECT_TRUE(target->guards_intact());
        EXPECT_TRUE(host.errors.empty()) << host.errors;
        return target->image();
    };
    bool within = false;
    const auto one = render(1, within);
    for (const std::int32_t n : {2, 4}) {
        // The asker normally comes while worker 0 is early in the list; a
        // worker 0 kept from its core until the asker came answers at the
        // list's start instead, and the scene is drawn again.
        bool seen = false;
        for (int attempt = 0; attempt < 20 && !seen; ++attempt) {
            EXPECT_TRUE(render(n, seen) == one) << n << " workers";
        }
        EXPECT_TRUE(seen) << n << " workers: no answer within the list";
    }
}

// A worker asked for bands while it is kept from going on (as by a loaded
// machine taking its core) does not answer in time: the askers take their
// requests back and go idle instead of watching, the held worker finds its
// hand-over word open again and draws all of its bands itself. (The others
// may have handed bands to each other before.)
TEST(RenderWorkerTest, RequestsForBandsAreTakenBackWhenTheAnswerIsLate) {
    fake_host_t host;
    auto target = screen_with_depth();
    gate_t gate;
    std::atomic<int> arrivals{0};
    auto bound = std::make_shared<gated_texture_t>([&] {
        if (arrivals.fetch_add(1) == 0) {
            gate.pass();
        }
    });
    render_queue_t q(host, 4, 640, 480, 7);
    for (std::uint32_t i = 0; i < q.worker_count(); ++i) {
        q.worker(i).handover_bytes = 0;
        q.worker(i).answer_wait = std::chrono::microseconds(1);
    }
    write_scene(q, target, 1, 12, bound);
    // Every worker but the held one has asked, given up and gone idle.
    EXPECT_TRUE(wait_until([&] { return q.busy_workers() == 1; }));
    std::uint32_t held = 0;
    for (std::uint32_t i = 0; i < q.worker_count(); ++i) {
        held = q.worker(i).read.load() == q.worker(i).published.load() ? held : i;
    }
    EXPECT_EQ(q.worker(held).handover.load() & 0xFF, HANDOVER_OPEN);
    gate.release();
    q.render_thread_wait();
    EXPECT_FALSE(q.busy());
    // The held worker's split is still its own: it gave no bands.
    EXPECT_EQ(q.worker(held).handover.load() >> 16 & 0xFFFF, 4u);
    EXPECT_TRUE(host.errors.empty()) << host.errors;
    fake_host_t alone_host;
    auto alone = std::make_shared<memory_surface_t>(640, 480, 32);
    auto alone_z = std::make_shared<memory_surface_t>(640, 480, 16);
    alone->attach(alone_z);
    render_queue_t one(alone_host, 1, 640, 480, 7);
    write_scene(one, alone, 1, 12, std::make_shared<gated_texture_t>([] {}));
    one.render_thread_wait();
    EXPECT_TRUE(target->image() == alone->image());
}

// The guest thread waiting for several workers is woken once one of them is
// left, watches for that one, and parks again when it takes longer; the
// last worker's end then ends the wait.
TEST(RenderWorkerTest, GuestThreadIsWokenWhenOneWorkerIsLeft) {
    fake_host_t host;
    gate_t all, last;
    std::atomic<int> arrivals{0};
    auto target = std::make_shared<memory_surface_t>(32, 32, 32, 0);
    target->gate = [&all] { all.pass(); };
    auto bound = std::make_shared<gated_texture_t>([&] {
        if (arrivals.fetch_add(1) == 0) {
            last.pass();
        }
    });
    // The first park lets every worker go, the second the one held at the
    // texture.
    int parks = 0;
    host.on_park = [&] { (++parks == 1 ? all : last).release(); };
    render_queue_t q(host, 4, 32, 32, 7);
    q.begin_scene(target, 1);
    q.clear_target(0x00FF00FFu);
    q.set_texture(bound);
    q.set_texture(nullptr);
    q.clear_target(0x0000FF00u);
    q.end_batch();
    q.render_thread_wait();
    EXPECT_FALSE(q.busy());
    EXPECT_EQ(q.busy_workers(), 0u);
    EXPECT_EQ(host.guest.parks, 2);
    EXPECT_EQ(host.guest.wait_result, 0);
    for (std::uint32_t y = 0; y < 32; ++y) {
        ASSERT_EQ(target->at(y, y), 0x0000FF00u) << "row " << y;
    }
    target->gate = nullptr;
}

class ClearTest : public ::testing::TestWithParam<std::int32_t> {};

TEST_P(ClearTest, ClearsCoverTheViewportRowsOnce) {
    fake_host_t host;
    auto target = std::make_shared<memory_surface_t>(20, 13, 16, 0x1234);
    auto z = std::make_shared<memory_surface_t>(20, 13, 16, 0x1111);
    target->attach(z);
    render_queue_t q(host, GetParam(), 20, 13, 7);
    q.begin_scene(target, 1);
    q.write_viewport({4, 1, 3, 11, 0, 1});
    q.clear_target(0x00FF0000u); // red
    q.clear_z(0.5f);
    q.write_viewport({10, 2, 5, 4, 0, 1});
    q.clear_target(0x0000FF00u); // green
    q.clear_z(1.0f);
    q.end_batch();
    q.render_thread_wait();
    for (std::uint32_t y = 0; y < 13; ++y) {
        for (std::uint32_t x = 0; x < 20; ++x) {
            const bool red = x >= 4 && x < 7 && y >= 1 && y < 12;
            const bool green = x >= 10 && x < 15 && y >= 2 && y < 6;
            EXPECT_EQ(target->at(x, y), red ? 0xF800u : green ? 0x07E0u : 0x1234u) << x << "," << y;
            EXPECT_EQ(z->at(x, y), red ? 0x7FFFu : green ? 0xFFFFu : 0x1111u) << x << "," << y;
        }
    }
    EXPECT_TRUE(target->guards_intact());
}

INSTANTIATE_TEST_SUITE_P(Workers, ClearTest, ::testing::Values(1, 2, 3, 7));

TEST(RenderWorkerTest, ClearWithoutZBufferAndViewportBeyondTheSurfaces) {
    fake_host_t host;
    auto target = std::make_shared<memory_surface_t>(64, 48, 32, 0);
    auto z = std::make_shared<memory_surface_t>(32, 40, 16, 0); // smaller than the target
    render_queue_t q(host, 3, 64, 48, 7);
    q.begin_scene(target, 1);
    q.clear_z(0.25f); // no z-buffer: the word is consumed, nothing drawn
    q.clear_target(0xAABBCCDDu);
    q.end_batch();
    q.render_thread_wait();
    EXPECT_EQ(target->at(63, 47), 0xAABBCCDDu);

    target->attach(z);
    q.begin_scene(target, 2);
    q.write_viewport({0, 0, 1000, 1000, 0, 1}); // trusted by nothing: cut to both surfaces
    q.clear_target(0x01020304u);
    q.clear_z(0.0f);
    q.write_viewport({0xFFFFFFF0u, 5, 40, 5, 0, 1}); // x far beyond the target: empty
    q.clear_target(0x55555555u);
    q.end_batch();
    q.render_thread_wait();
    EXPECT_EQ(target->at(31, 39), 0x01020304u);
    EXPECT_EQ(target->at(32, 39), 0xAABBCCDDu);
    EXPECT_EQ(target->at(31, 40), 0xAABBCCDDu);
    EXPECT_EQ(z->at(31, 39), 0u);
    EXPECT_TRUE(target->guards_intact());
    EXPECT_TRUE(z->guards_intact());
}

TEST(RenderWorkerTest, LongIndexedListIsReplayedWhole) {
    fake_host_t host;
    auto target = std::make_shared<memory_surface_t>(16, 16, 32, 0);
    render_queue_t q(host, 2, 16, 16, 7);
    q.begin_scene(target, 1);
    for (std::uint32_t v = 0; v < 3; ++v) {
        const auto rec = tl_vertex(1 + v, 1, 0.5f, 1, 0xFF0000FFu); // a degenerate sliver
        q.add_vertex(v, rec.data(), 0);
    }
    std::vector<std::uint16_t> slots(3 * 70000);
    for (std::size_t i = 0; i < slots.size(); ++i) {
        slots[i] = static_cast<std::uint16_t>(i % 3);
    }
    q.draw_triangle_list(70000, slots.data());
    // Were the payload read past its count, these words would be taken as
    // commands of their own; the clear after it must come through.
    q.write_viewport({8, 8, 2, 2, 0, 1});
    q.clear_target(0x00ABCDEFu);
    q.end_batch();
    q.render_thread_wait();
    EXPECT_EQ(target->at(9, 9), 0x00ABCDEFu);
    EXPECT_EQ(target->at(7, 9), 0u);
    EXPECT_TRUE(host.errors.empty());
}

// Draw calls reach the workers in batches, not one by one: after the start
// of a scene the first draw goes out alone and the batches double to 64
// draws (a publication hands every worker all the words so far); a clear
// starts over from one draw; and a poll for the workers (busy) or a wait
// hands out what is left, so that the pixels are there when the guest looks.
TEST(RenderWorkerTest, DrawCallsReachTheWorkersInBatches) {
    fake_host_t host;
    auto target = std::make_shared<memory_surface_t>(16, 16, 32, 0);
    render_queue_t q(host, 3, 16, 16, 7);
    q.begin_scene(target, 1);
    const auto published = [&q](std::uint32_t i) { return q.worker(i).published.load(); };
    const auto draw = [&q](std::uint32_t x) {
        const std::array<std::uint32_t, 8> v[3] = {tl_vertex(float(x), 0, 0.5f, 1, 0x00FF0000u),
                                                   tl_vertex(float(x) + 1, 0, 0.5f, 1, 0x00FF0000u),
                                                   tl_vertex(float(x), 16, 0.5f, 1, 0x00FF0000u)};
        for (std::uint32_t k = 0; k < 3; ++k) {
            q.add_vertex(k, v[k].data(), 0);
        }
        q.draw_triangle_list(1, nullptr);
    };
    // The draws after which words go out, and that each hands out everything.
    const auto publications = [&](std::uint32_t draws) {
        std::vector<std::uint32_t> after;
        std::uint32_t last = published(0);
        for (std::uint32_t n = 1; n <= draws; ++n) {
            draw(n % 4);
            if (published(0) != last) {
                after.push_back(n);
                last = published(0);
                for (std::uint32_t i = 0; i < 3; ++i) {
                    EXPECT_EQ(published(i), q.write_offset()) << "worker " << i << " after draw " << n;
                }
            }
        }
        return after;
    };
    // Batches of 1, 2, 4, 8, 16, 32, then 64 draws (each far below 16 KiB).
    EXPECT_EQ(publications(191), (std::vector<std::uint32_t>{1, 3, 7, 15, 31, 63, 127, 191}));
    q.clear_target(0);
    EXPECT_EQ(published(0), q.write_offset()); // a clear goes out at once
    EXPECT_EQ(publications(7), (std::vector<std::uint32_t>{1, 3, 7}));
    for (std::uint32_t n = 0; n < 8; ++n) {
        draw(n % 4); // the batch of 8 is full with the 8th
    }
    const std::uint32_t batch_end = q.write_offset();
    draw(3);
    EXPECT_EQ(published(0), batch_end);
    // Words not yet handed out are work: busy() hands them out, and answers
    // no only when every worker has already read them (a worker may finish
    // one small triangle before busy() looks).
    const bool was_busy = q.busy();
    for (std::uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(published(i), q.write_offset()) << "worker " << i << " after busy()";
        if (!was_busy) {
            EXPECT_EQ(q.worker(i).read.load(), q.write_offset()) << "worker " << i << " idle before reading";
        }
    }
    draw(10);
    q.render_thread_wait();
    EXPECT_FALSE(q.busy());
    EXPECT_NE(target->at(10, 7), 0u); // the last draw, handed out by the wait
    EXPECT_EQ(target->at(12, 7), 0u);
    q.end_batch();
    EXPECT_TRUE(host.errors.empty());
}

TEST(RenderWorkerTest, GuestThreadParksUntilTheWorkersAreIdle) {
    fake_host_t host;
    gate_t gate;
    auto target = std::make_shared<memory_surface_t>(32, 32, 32, 0);
    target->gate = [&gate] { gate.pass(); };
    host.on_park = [&gate] { gate.release(); };
    render_queue_t q(host, 4, 32, 32, 7);
    q.render_thread_wait(); // idle: returns without touching the thread
    EXPECT_EQ(host.guest.prepares, 0);
    q.begin_scene(target, 1);
    q.clear_target(0x00FF00FFu);
    q.end_batch();
    // Every worker is held at the target until the guest thread has parked.
    EXPECT_TRUE(q.busy());
    EXPECT_TRUE(q.busy_with(target.get(), nullptr));
    EXPECT_FALSE(q.busy_with(nullptr, reinterpret_cast<render_surface_t*>(&gate)));
    q.render_thread_wait();
    EXPECT_FALSE(q.busy());
    // Once: woken with one worker left, the thread watches for it; on a
    // loaded machine it may park once more.
    EXPECT_GE(host.guest.parks, 1);
    EXPECT_EQ(host.guest.wait_result, 0);
    EXPECT_EQ(host.park_name, "Render Thread Wait");
    EXPECT_GE(host.reschedules.load(), 1);
    EXPECT_EQ(target->at(31, 31), 0x00FF00FFu);
    target->gate = nullptr;
}

TEST(RenderWorkerTest, SurfacesLiveUntilTheWorkersPassedTheScene) {
    fake_host_t host;
    std::atomic<int> z_gone{0}, texture_gone{0};
    auto target = std::make_shared<memory_surface_t>(16, 16, 32, 0);
    auto z = std::make_shared<memory_surface_t>(16, 16, 16, 0);
    auto texture = std::make_shared<memory_surface_t>(8, 8, 32, 0);
    z->destroyed = &z_gone;
    texture->destroyed = &texture_gone;
    target->attach(z);
    render_queue_t q(host, 2, 16, 16, 7);
    q.begin_scene(target, 1);
    q.set_texture(texture);
    q.set_texture(nullptr);
    q.clear_z(0.5f);
    q.end_batch(); // EndScene does not wait
    // The guest detaches and releases both while the workers may still run.
    target->attach(nullptr);
    z.reset();
    texture.reset();
    EXPECT_EQ(z_gone.load(), 0);
    EXPECT_EQ(texture_gone.load(), 0);
    EXPECT_EQ(q.keep_alive_count(), 1u);
    q.render_thread_wait();
    q.begin_scene(target, 2);
    EXPECT_EQ(z_gone.load(), 1);
    EXPECT_EQ(texture_gone.load(), 1);
    q.end_batch();
}

// A worker that has just replayed a scene's end watches for the next one a
// while before it sleeps: scenes written one right after the other are each
// replayed whole, the next scene's offsets and words seen afresh.
TEST(RenderWorkerTest, NextSceneIsTakenUpAfterTheLast) {
    fake_host_t host;
    auto target = std::make_shared<memory_surface_t>(64, 48, 32, 0);
    render_queue_t q(host, 4, 64, 48, 7);
    for (std::uint32_t s = 1; s <= 300; ++s) {
        q.render_thread_wait();
        q.begin_scene(target, s);
        q.write_viewport({0, 0, 64, 48, 0, 1});
        const std::uint32_t colour = 0xFF000000u | s * 0x010203u;
        q.clear_target(colour);
        q.end_batch();
        q.render_thread_wait();
        ASSERT_FALSE(q.busy());
        std::uint32_t wrong = 0;
        for (std::uint32_t y = 0; y < 48; ++y) {
            for (std::uint32_t x = 0; x < 64; ++x) {
                wrong += target->at(x, y) != colour;
            }
        }
        ASSERT_EQ(wrong, 0u) << "scene " << s;
    }
    EXPECT_TRUE(target->guards_intact());
    EXPECT_TRUE(host.errors.empty());
}

TEST(RenderWorkerTest, ShutdownInTheMiddleOfAScene) {
    fake_host_t host;
    auto target = std::make_shared<memory_surface_t>(64, 64, 16, 0);
    auto q = std::make_unique<render_queue_t>(host, 7, 64, 64, 7);
    q->begin_scene(target, 1);
    q->clear_target(0xFFFFFFFFu);
    for (std::uint32_t v = 0; v < 3; ++v) {
        const auto rec = tl_vertex(v == 1 ? 60.0f : 2.0f, v == 2 ? 60.0f : 2.0f, 0.5f, 1, 0xFF00FF00u);
        q->add_vertex(v, rec.data(), 0);
    }
    q->draw_triangle_list(1, nullptr); // published, scene still open
    q.reset();                          // teardown: replays what was published, then joins
    EXPECT_EQ(target.use_count(), 1);
    EXPECT_TRUE(target->guards_intact());
}

TEST(RenderWorkerTest, FatalStopThenTeardown) {
    fake_host_t host;
    auto target = std::make_shared<memory_surface_t>(8, 8, 32, 0);
    auto q = std::make_unique<render_queue_t>(host, 3, 8, 8, 7);
    q->begin_scene(target, 1);
    const auto rec = tl_vertex(1, 1, 0, 1, 0);
    EXPECT_THROW(q->add_vertex(5000, rec.data(), 0), fatal_stop_t);
    q.reset(); // the workers end before their objects go
    SUCCEED();
}

// A worker that stops before its queue: it met the exit command out of turn,
// as a worker whose replay lost step with the ring would (here its offsets
// are pointed at a render state's value word 1, the exit opcode). It reads
// nothing more, so the guest thread's waits end without it, the other
// worker still clears its rows, and the queue's shutdown names it on the
// error stream.
TEST(RenderWorkerTest, AWorkerThatStoppedIsPassedOverAndReported) {
    fake_host_t host;
    // 40 rows between two workers go in bands of 20 (each worker's 20 rows
    // are the fewest any band height of 12 to 20 gives): worker 0 owns rows
    // 0-19, worker 1 rows 20-39.
    auto target = std::make_shared<memory_surface_t>(8, 40, 32, 0);
    auto q = std::make_unique<render_queue_t>(host, 2, 8, 40, 7);
    q->begin_scene(target, 1);
    const std::uint32_t value_word = q->write_offset() + 4;
    q->set_render_state(22, RQ_EXIT);
    ASSERT_EQ(q->words()[value_word / 4], std::uint32_t{RQ_EXIT});
    q->end_batch();
    q->render_thread_wait();
    ASSERT_FALSE(q->busy());

    render_worker_t& stopping = q->worker(1);
    {
        // Idle and asleep: its offsets are the writer's to set.
        const std::lock_guard lock(stopping.mutex);
        stopping.read.store(value_word);
        stopping.published.store(value_word + 4);
    }
    stopping.wake.notify_one();
    q->render_thread_wait(); // ends when the stopping worker has left its loop
    EXPECT_TRUE(stopping.finished.load());
    EXPECT_FALSE(q->busy());
    EXPECT_TRUE(host.errors.empty()) << host.errors;

    q->render_thread_wait();
    q->begin_scene(target, 2);
    q->clear_target(0x00ABCDEFu);
    q->end_batch();
    q->render_thread_wait();
    EXPECT_FALSE(q->busy());
    for (std::uint32_t y = 0; y < 40; ++y) {
        const bool cleared = y < 20;
        EXPECT_EQ(target->at(0, y), cleared ? 0x00ABCDEFu : 0u) << y;
        EXPECT_EQ(target->at(7, y), cleared ? 0x00ABCDEFu : 0u) << y;
    }
    q.reset();
    EXPECT_EQ(host.errors, "Render worker 1 stopped before the queue\n");
    EXPECT_TRUE(target->guards_intact());
}

} // namespace

namespace {

// The triangle a worker draws from the ring is the triangle the rasteriser
// draws when called directly with the same state: the queue adds nothing
// and loses nothing on the way.
TEST(RenderWorkerTest, ReplayMatchesADirectRasteriserCall) {
    const std::array<std::array<std::uint32_t, 8>, 3> v = {tl_vertex(20.5f, 10.25f, 0.25f, 1, 0xFF0000FFu),
                                                           tl_vertex(300.75f, 200.0f, 0.5f, 1, 0xFF00FF00u),
                                                           tl_vertex(40.0f, 400.5f, 0.75f, 1, 0xFFFF0000u)};
    for (const std::int32_t workers : {1, 3}) {
        fake_host_t host;
        auto target = std::make_shared<memory_surface_t>(640, 480, 32, 0);
        {
            render_queue_t q(host, workers, 640, 480, 7);
            q.begin_scene(target, 1);
            q.set_render_state(22, 1); // no culling
            for (std::uint32_t i = 0; i < 3; ++i) {
                q.add_vertex(i, v[i].data(), 0);
            }
            q.draw_triangle_list(1, nullptr);
            q.end_batch();
            q.render_thread_wait();
        }
        auto direct = std::make_shared<memory_surface_t>(640, 480, 32, 0);
        raster_context_t ctx;
        transform_state_t s;
        s.reset(7);
        std::copy(s.render_states.begin(), s.render_states.end(), ctx.render_states.begin());
        std::copy(s.stage_states.begin(), s.stage_states.end(), ctx.stage_states.begin());
        ctx.render_states[22] = 1;
        ctx.vertex_format = 0x1C4;
        ctx.target = direct->pixels();
        ctx.clip = {0, 0, 640, 480};
        install_generic_triangles(ctx.maps);
        select_rasteriser(ctx, primitive_kind_t::triangle);
        ASSERT_NE(ctx.slots.triangle, nullptr);
        ctx.slots.triangle(ctx, v[0].data(), v[1].data(), v[2].data());
        EXPECT_TRUE(target->image() == direct->image()) << workers << " workers";
        EXPECT_NE(direct->at(100, 150), 0u);
    }
}

} // namespace

namespace {

// A point of a format with eight texture pairs (22 words) is copied whole
// to its four corners.
TEST(RenderWorkerTest, PointsOfLongRecords) {
    fake_host_t host;
    auto target = std::make_shared<memory_surface_t>(32, 32, 32, 0);
    render_queue_t q(host, 2, 32, 32, 7);
    q.begin_scene(target, 1);
    // Set inside the scene: the workers' clipping test projects back through
    // the same viewport the writer projected with.
    q.write_viewport({0, 0, 32, 32, 0, 1});
    q.set_render_state(22, 1);
    q.set_vertex_format(0x8C4); // XYZRHW, diffuse, specular, eight pairs
    std::vector<std::uint32_t> record(22, 0);
    record[0] = fw(10);
    record[1] = fw(12);
    record[2] = fw(0.5f);
    record[3] = fw(1);
    record[4] = 0xFF00FF00u;
    q.add_vertex(0, record.data(), 0);
    record[0] = fw(-5); // outside the viewport: dropped with clipping on
    q.add_vertex(1, record.data(), clip_code::compute);
    q.draw_points(2, nullptr);
    q.end_batch();
    q.render_thread_wait();
    EXPECT_EQ(target->at(10, 12), 0xFF00FF00u);
    EXPECT_EQ(target->at(12, 12), 0u);
    EXPECT_EQ(target->at(0, 12), 0u);
    EXPECT_TRUE(target->guards_intact());
}

} // namespace

namespace {

// A point behind the eye (rhw < 0) is dropped while clipping is on and
// drawn around its screen position while it is off.
TEST(RenderWorkerTest, PointBehindTheEyeFollowsClipping) {
    for (const bool clipping : {true, false}) {
        fake_host_t host;
        auto target = std::make_shared<memory_surface_t>(32, 32, 32, 0);
        render_queue_t q(host, 2, 32, 32, 7);
        q.begin_scene(target, 1);
        q.write_viewport({0, 0, 32, 32, 0, 1});
        q.set_render_state(22, 1);
        q.set_render_state(136, clipping ? 1 : 0);
        const auto behind = tl_vertex(10, 10, 0.5f, -1, 0xFFFFFFFFu);
        q.add_vertex(0, behind.data(), clip_code::compute);
        q.draw_points(1, nullptr);
        q.end_batch();
        q.render_thread_wait();
        EXPECT_EQ(target->at(10, 10), clipping ? 0u : 0xFFFFFFFFu) << clipping;
    }
}

} // namespace

namespace {

// A line whose far end lies behind the eye (w = -1) is cut at w = 1e-5 and
// by the right plane, and drawn from its visible end to the target's edge.
TEST(RenderWorkerTest, LineBehindTheEyeIsClippedAndDrawn) {
    for (const std::int32_t workers : {1, 4}) {
        fake_host_t host;
        auto target = std::make_shared<memory_surface_t>(640, 480, 32, 0);
        render_queue_t q(host, workers, 640, 480, 7);
        q.begin_scene(target, 1);
        q.write_viewport({0, 0, 640, 480, 0, 1});
        q.set_transform(3, perspective());
        q.set_vertex_format(0x42); // XYZ, diffuse
        const std::uint32_t near_end[4] = {fw(1), fw(0), fw(5), 0xFFFFFFFFu};
        const std::uint32_t eye_end[4] = {fw(1), fw(0), fw(-1), 0xFFFFFFFFu};
        q.add_vertex(0, near_end, 0);
        q.add_vertex(1, eye_end, 0);
        q.draw_line_list(1, nullptr);
        q.end_batch();
        q.render_thread_wait();
        // The visible end projects to x = 320 + 320 / 5 = 384 on row 240.
        EXPECT_NE(target->at(500, 240), 0u) << workers;
        EXPECT_NE(target->at(639, 240), 0u) << workers;
        EXPECT_EQ(target->at(300, 240), 0u) << workers;
        EXPECT_EQ(target->at(500, 250), 0u) << workers;
        EXPECT_TRUE(target->guards_intact());
    }
}

} // namespace
