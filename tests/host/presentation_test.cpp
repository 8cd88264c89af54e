// The arithmetic of presentation: the screen texture's conversion, a first
// window's bounds, window-to-renderer coordinates and screenshot names. The
// expected values are worked out by hand from the rules in the comments.
#include "host/presentation.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using host::rect_t;

struct scale_case_t {
    int width, height, scale;
    bool smoothing, fixed_aspect;
    uint32_t mode;
    bool aspect;
    const char* name;
};

TEST(ScaleChoice, ModeAspectAndNameFollowTheTable) {
    const char* x = "\xC3\x97"; // the multiplication sign
    const scale_case_t cases[] = {
        // 16:10 frames are stretched here, at the scale, under fixed aspect.
        {320, 200, 3, false, true, 3, true, "3\xC3\x97" "A"},
        {320, 200, 2, false, true, 1, true, "2\xC3\x97" "A"},
        {320, 200, 4, false, true, 5, true, "4\xC3\x97" "A"},
        {320, 200, 1, false, true, 0, true, "1\xC3\x97" "A"},
        {640, 400, 2, false, true, 1, true, "2\xC3\x97" "A"},
        {640, 200, 2, false, true, 1, true, "2\xC3\x97" "A"},
        // 4:3 and other frames: the renderer enlarges a 1x texture.
        {320, 240, 3, false, true, 0, false, "1\xC3\x97"},
        {640, 480, 2, false, true, 0, false, "1\xC3\x97"},
        {640, 350, 2, false, true, 0, false, "1\xC3\x97"},
        {720, 350, 2, false, true, 0, false, "1\xC3\x97"},
        {320, 200, 3, false, false, 0, false, "1\xC3\x97"},
        // Scale 5 and more never stretches.
        {320, 200, 5, false, true, 0, false, "1\xC3\x97"},
        // Smoothing: EPX by the scale, the stretch as before.
        {640, 480, 2, true, true, 2, false, "epx2"},
        {640, 480, 3, true, true, 4, false, "epx3"},
        {640, 480, 4, true, true, 6, false, "epx4"},
        {320, 200, 5, true, true, 6, false, "epx4"},
        {320, 200, 2, true, true, 2, true, "epx2A"},
        {320, 200, 1, true, true, 0, true, "1\xC3\x97" "A"},
        // Before the first picture the frame may have no size.
        {0, 0, 2, false, true, 0, false, "1\xC3\x97"},
        {320, 0, 3, false, true, 0, false, "1\xC3\x97"},
        {0, 200, 3, true, true, 4, false, "epx3"},
    };
    for (const scale_case_t& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " at " + std::to_string(c.scale));
        const host::scale_choice_t choice = host::choose_scale(c.width, c.height, c.scale, c.smoothing, c.fixed_aspect);
        EXPECT_EQ(choice.mode, c.mode);
        EXPECT_EQ(choice.aspect, c.aspect);
        EXPECT_EQ(choice.name, c.name);
    }
    EXPECT_EQ(std::string(host::scale_mode_name(5)), std::string("4") + x);
    EXPECT_STREQ(host::scale_mode_name(7), "?");
}

TEST(FirstWindow, BoundsAreAWholeScaleCentredOrTheLargestFit) {
    // 320 x 240 on 1920 x 1080: min((1440 + 2) / 320, (810 + 2) / 240) = 3.
    EXPECT_EQ(host::first_window_bounds({0, 0, 320, 240}, {0, 0, 1920, 1080}), (rect_t{480, 180, 960, 720}));
    // At least 2 for up to 240 lines: 2 x 320 x 240 on 800 x 600 is 640 x 480.
    EXPECT_EQ(host::first_window_bounds({0, 0, 320, 240}, {0, 0, 800, 600}), (rect_t{80, 60, 640, 480}));
    // 640 x 480 at the least scale 1 does not fit 600 x 400: the 4:3
    // rectangle of height 400 is 533 wide, centred.
    EXPECT_EQ(host::first_window_bounds({0, 0, 640, 480}, {10, 20, 600, 400}), (rect_t{43, 20, 533, 400}));
    // A low display: scale 2 by the floor for 240 lines still fits 500...
    EXPECT_EQ(host::first_window_bounds({0, 0, 320, 240}, {0, 0, 3000, 500}), (rect_t{1180, 10, 640, 480}));
    // ...but not 400: the height decides, 400 x 640 / 480 = 533.
    EXPECT_EQ(host::first_window_bounds({0, 0, 320, 240}, {0, 0, 3000, 400}), (rect_t{1233, 0, 533, 400}));
    // No frame size yet, no display size: no division.
    EXPECT_EQ(host::first_window_bounds({0, 0, 0, 0}, {0, 0, 1920, 1080}), (rect_t{0, 0, 1920, 1080}));
    EXPECT_EQ(host::first_window_bounds({0, 0, 320, 240}, {0, 0, 0, 0}), (rect_t{100, 100, 640, 480}));
}

TEST(RendererPixels, WindowRectanglesScaleByTheOutputSize) {
    // A high-DPI output twice the window.
    EXPECT_EQ(host::window_to_renderer_rect({10, 20, 300, 200}, 640, 480, 1280, 960), (rect_t{20, 40, 600, 400}));
    // Edges round: (320 + 1 x 1000) / 640 = 2, (320 + 2 x 1000) / 640 = 3.
    EXPECT_EQ(host::window_to_renderer_rect({1, 0, 1, 1}, 640, 480, 1000, 480), (rect_t{2, 0, 1, 1}));
    EXPECT_EQ(host::window_to_renderer_rect({5, 5, 10, 10}, 0, 480, 640, 480), (rect_t{5, 5, 10, 10}));
    EXPECT_EQ(host::window_to_renderer_rect({5, 5, 10, 10}, 640, 480, 0, 0), (rect_t{5, 5, 10, 10}));
}

TEST(OverlayArea, TheLogicalAreaIsLetterboxedTo4By3) {
    EXPECT_EQ(host::overlay_rect(1920, 1080), (rect_t{240, 0, 1440, 1080}));
    EXPECT_EQ(host::overlay_rect(800, 1000), (rect_t{0, 200, 800, 600}));
    EXPECT_EQ(host::overlay_rect(0, 0), (rect_t{}));
}

TEST(ScreenshotNames, NumbersHaveAtLeastFourDigits) {
    EXPECT_EQ(host::screenshot_name("sample-cga", 0), "sample-cga-0000.png");
    EXPECT_EQ(host::screenshot_name("X", 42), "X-0042.png");
    EXPECT_EQ(host::screenshot_name("X", 9999), "X-9999.png");
    EXPECT_EQ(host::screenshot_name("X", 10000), "X-10000.png");
}

TEST(ScreenshotNames, TakenNumbersAreSkippedAndTheCounterRunsOn) {
    const std::set<std::string> taken = {"/s/X-0000.png", "/s/X-0001.png", "/s/X-0003.png"};
    auto exists = [&](const std::filesystem::path& p) { return taken.count(p.string()) != 0; };
    uint32_t counter = 0;
    EXPECT_EQ(host::next_screenshot_path("/s", "X", counter, exists).string(), "/s/X-0002.png");
    EXPECT_EQ(counter, 3u);
    EXPECT_EQ(host::next_screenshot_path("/s", "X", counter, exists).string(), "/s/X-0004.png");
    EXPECT_EQ(counter, 5u);
    counter = 9999;
    EXPECT_EQ(host::next_screenshot_path("/s", "X", counter, exists).string(), "/s/X-9999.png");
    EXPECT_EQ(host::next_screenshot_path("/s", "X", counter, exists).string(), "/s/X-10000.png");
}

} // namespace
