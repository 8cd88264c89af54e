// The window title's statistics pages, as text worked out by hand.
#include "host/title_statistics.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace {

TEST(TitleStatistics, CpuPageLevels) {
    host::cpu_figures_t f;
    f.flat = true;
    f.cycles_per_second = 25'000'000;
    f.idle_us = 1000;
    f.sleep_us = 0;
    f.throttle_us = 400000;
    const char* expected[] = {"CPU [flat]25 MIPS, 1000us idle, 0us sleep, 400000us throttle",
                              "CPU [flat]25 MIPS, 400ms throttle", "CPU [flat]25 MIPS"};
    for (int level = 0; level < 3; ++level) {
        qel::string_t title;
        host::append_cpu_statistics(title, f, level);
        EXPECT_EQ(title, expected[level]);
    }
    f.flat = false;
    f.cycles_per_second = 999'999;
    qel::string_t title;
    host::append_cpu_statistics(title, f, 2);
    EXPECT_EQ(title, "CPU [paged]0 MIPS");
}

TEST(TitleStatistics, VideoPageLevels) {
    host::video_figures_t f;
    f.adapter = "CGA";
    f.width = 320;
    f.height = 200;
    f.depth = 2;
    f.filter = "3\xC3\x97" "A";
    f.blit_width = 960;
    f.blit_height = 720;
    qel::string_t title;
    host::append_video_statistics(title, f);
    EXPECT_EQ(title, "Video: CGA: 320\xC3\x97" "200\xC3\x97" "2, expanded 3\xC3\x97" "A, blit to 960\xC3\x97" "720");
    f.adapter = nullptr;
    title.clear();
    host::append_video_statistics(title, f);
    EXPECT_EQ(title, "Video: 320\xC3\x97" "200\xC3\x97" "2, expanded 3\xC3\x97" "A, blit to 960\xC3\x97" "720");

    // 60 presents in a second of 1000 ticks: 3 and 5 ticks are 3 and 5 ms.
    title.clear();
    host::append_present_statistics(title, 60, 3, 5, 1000);
    EXPECT_EQ(title, "Video: 60fps, expand 3ms, blit 5ms");
    title.clear();
    host::append_render_statistics(title, 58, 2, 40, 2000);
    EXPECT_EQ(title, "Video: snaps 58, failed 2, snaptime 20");
    title.clear();
    host::append_present_statistics(title, 1, 7, 0, 0); // no interval: no division by zero
    EXPECT_EQ(title, "Video: 1fps, expand 7000ms, blit 0ms");
}

// Video level 3 of a Windows machine: the render queues' totals over a
// second of 1000 ticks.
TEST(TitleStatistics, DirectThreeDFiguresPerScene) {
    qel::string_t title;
    host::append_render3d_statistics(title, {}, 2, 1000);
    EXPECT_EQ(title, "Video: (No 3D rendering)");
    // 60 scenes, 250 ticks of rendering; the second, third and fourth
    // counters at 60,000, 54,059 and 299: per scene 900 (1000) and 4, the
    // divisions rounding down.
    title.clear();
    host::append_render3d_statistics(title, {60, 250, 60'000, 54'059, 299}, 2, 1000);
    EXPECT_EQ(title, "Video: [2 threads] scenes 60, time 250ms, per scene: tris 900(1000), lines 4");
    title.clear();
    host::append_render3d_statistics(title, {1, 7, 0, 3, 0}, 4, 0); // no interval: no division by zero
    EXPECT_EQ(title, "Video: [4 threads] scenes 1, time 7000ms, per scene: tris 3(0), lines 0");
}

// The render queues' blocks, added up and cleared by the title, each alone.
TEST(TitleStatistics, RenderQueueBlocksAreTakenAndCleared) {
    windows_figures_t figures;
    EXPECT_EQ(figures.take_render_totals().scenes, 0u);
    auto a = figures.add_render_queue();
    auto b = figures.add_render_queue();
    a->scenes = 2, a->ticks = 10, a->second = 3, a->third = 4, a->fourth = 5;
    b->scenes = 1, b->ticks = 1, b->second = 100, b->third = 200, b->fourth = 300;
    render_totals_t t = figures.take_render_totals();
    EXPECT_EQ(t.scenes, 3u);
    EXPECT_EQ(t.ticks, 11u);
    EXPECT_EQ(t.second, 103u);
    EXPECT_EQ(t.third, 204u);
    EXPECT_EQ(t.fourth, 305u);
    EXPECT_EQ(a->scenes + a->ticks + a->second + a->third + a->fourth, 0u) << "taken means cleared";
    EXPECT_EQ(figures.take_render_totals().scenes, 0u);
    // A removed queue no longer counts; its holder keeps a valid block.
    b->scenes = 7;
    a->scenes = 1;
    figures.remove_render_queue(b.get());
    EXPECT_EQ(figures.take_render_totals().scenes, 1u);
    EXPECT_EQ(b->scenes, 7u);
}

// A render worker counts while the UI thread takes the totals: every scene
// is counted exactly once, whatever the interleaving.
TEST(TitleStatistics, RenderTotalsTakenWhileAWorkerCounts) {
    windows_figures_t figures;
    std::shared_ptr<render_statistics_t> block = figures.add_render_queue();
    constexpr uint64_t scenes = 20'000;
    std::promise<void> gate;
    std::shared_future<void> go = gate.get_future().share();
    std::thread worker([&] {
        go.wait();
        for (uint64_t i = 0; i < scenes; ++i) {
            std::lock_guard hold(block->lock);
            ++block->scenes;
            block->third += 2;
        }
    });
    gate.set_value();
    uint64_t seen = 0, third = 0;
    for (int i = 0; i < 1000; ++i) {
        const render_totals_t t = figures.take_render_totals();
        seen += t.scenes;
        third += t.third;
    }
    worker.join();
    const render_totals_t t = figures.take_render_totals();
    EXPECT_EQ(seen + t.scenes, scenes);
    EXPECT_EQ(third + t.third, 2 * scenes);
}

TEST(TitleStatistics, AudioPageLevels) {
    qel::string_t title;
    host::append_audio_statistics(title, {});
    EXPECT_EQ(title, "Audio: None playing");
    title.clear();
    host::append_audio_statistics(title, {"Speaker", "OPL3\n"});
    EXPECT_EQ(title, "Audio: Speaker OPL3");

    title = "Audio: ";
    host::set_audio_adjustments(title, {}, 1000);
    EXPECT_EQ(title, "No audio adjustments needed.");
    // Three times behind by 30 ticks of 1000 per second in all: 10000us each.
    host::set_audio_adjustments(title, {0, 0, 3, 30}, 1000);
    EXPECT_EQ(title, "Audio behind 3 times, 10000us avg");
    host::set_audio_adjustments(title, {2, 1, 3, 30}, 1000);
    EXPECT_EQ(title, "Audio ahead 2 times, 500us avg / Audio behind 3 times, 10000us avg");
    host::set_audio_adjustments(title, {4, 8, 0, 0}, 1000);
    EXPECT_EQ(title, "Audio ahead 4 times, 2000us avg");
}

} // namespace
