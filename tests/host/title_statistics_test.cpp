// The window title's statistics pages, as text worked out by hand.
#include "host/title_statistics.h"

#include <gtest/gtest.h>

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
