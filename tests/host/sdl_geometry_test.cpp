#include "host/window_geometry.h"

#include <gtest/gtest.h>

#include "qel/settings.h"

namespace {

using host::rect_t;

struct display_case_t {
    int w, h;
    bool fixed_aspect;
    int expect_w, expect_h;
};

TEST(FrameDisplaySize, Cases) {
    const display_case_t cases[] = {
        {320, 200, true, 320, 240},  // the common VGA mode at 4:3
        {640, 200, true, 640, 480},  // lines doubled, then 4:3
        {640, 200, false, 640, 400}, // lines doubled only
        {720, 350, true, 720, 525},  // text modes keep their own stretch
        {720, 352, true, 720, 528},
        {720, 348, true, 720, 540},  // Hercules graphics: plain 4:3
        {640, 480, true, 640, 480},
        {320, 200, false, 320, 200},
        {160, 200, true, 320, 240},  // narrow: columns doubled
        {160, 200, false, 320, 200},
    };
    for (const display_case_t& c : cases) {
        EXPECT_EQ(host::frame_display_size(c.w, c.h, c.fixed_aspect, false), (rect_t{0, 0, c.expect_w, c.expect_h}))
            << c.w << "x" << c.h << (c.fixed_aspect ? " fixed" : "");
    }
    // A cropped Windows desktop is shown as it is.
    EXPECT_EQ(host::frame_display_size(640, 200, true, true), (rect_t{0, 0, 640, 200}));
}

struct scale_case_t {
    int out_w, out_h, frame_w, frame_h, scale_max;
    bool maximized;
    int expect;
};

TEST(IntegralScale, Cases) {
    const scale_case_t cases[] = {
        {640, 480, 320, 240, 0, false, 2},
        {638, 478, 320, 240, 0, false, 2},  // two pixels short still counts
        {637, 477, 320, 240, 0, false, 2},  // short, but small frames never go below 2
        {637, 477, 640, 480, 0, false, 1},  // a large frame may go to 1
        {1920, 1080, 320, 240, 0, false, 4},
        {1920, 1080, 320, 240, 2, true, 2},  // limited when maximised
        {1920, 1080, 320, 240, 2, false, 4}, // but not in a normal window
        {1920, 1080, 320, 240, 6, true, 4},  // a limit above the fit changes nothing
        {1280, 960, 640, 480, 0, false, 2},
        {2000, 970, 640, 480, 0, false, 2},  // the smaller of the two axes
        {640, 480, 0, 0, 0, false, 2},       // no frame yet
    };
    for (const scale_case_t& c : cases) {
        EXPECT_EQ(host::integral_scale(c.out_w, c.out_h, c.frame_w, c.frame_h, c.scale_max, c.maximized), c.expect)
            << c.out_w << "x" << c.out_h << " frame " << c.frame_w << "x" << c.frame_h;
    }
}

struct rect_case_t {
    int ww, wh, ow, oh, fw, fh;
    bool integral;
    int scale;
    rect_t expect;
};

TEST(GameRect, Cases) {
    const rect_case_t cases[] = {
        {640, 480, 640, 480, 320, 240, true, 2, {0, 0, 640, 480}},
        {800, 600, 800, 600, 320, 240, true, 2, {80, 60, 640, 480}},
        {637, 477, 637, 477, 320, 240, true, 2, {-1, -1, 640, 480}}, // a little larger than the window
        {800, 600, 1600, 1200, 320, 240, true, 4, {80, 60, 640, 480}}, // high-DPI: output pixels to window units
        {800, 600, 0, 0, 320, 240, true, 2, {80, 60, 640, 480}},       // output size unknown
        {1000, 600, 1000, 600, 320, 240, false, 0, {100, 0, 800, 600}}, // wide window: pillar boxes
        {800, 800, 800, 800, 320, 240, false, 0, {0, 100, 800, 600}},   // tall window: letter boxes
        {640, 480, 640, 480, 320, 240, false, 0, {0, 0, 640, 480}},
        {640, 480, 640, 480, 0, 0, false, 0, {320, 240, 0, 0}},         // no frame yet
    };
    for (const rect_case_t& c : cases) {
        EXPECT_EQ(host::game_rect(c.ww, c.wh, c.ow, c.oh, c.fw, c.fh, c.integral, c.scale), c.expect)
            << c.ww << "x" << c.wh << " output " << c.ow << "x" << c.oh;
    }
}

TEST(OutputToWindowRect, Cases) {
    // Half-size window units on a double-density output, rounding to nearest.
    EXPECT_EQ(host::output_to_window_rect({100, 50, 641, 479}, 800, 600, 1600, 1200), (rect_t{50, 25, 321, 240}));
    EXPECT_EQ(host::output_to_window_rect({3, 3, 5, 5}, 800, 600, 1600, 1200), (rect_t{2, 2, 2, 2}));
    // Unknown sizes leave the rectangle alone.
    EXPECT_EQ(host::output_to_window_rect({1, 2, 3, 4}, 800, 600, 0, 0), (rect_t{1, 2, 3, 4}));
}

TEST(DisplayForRect, Cases) {
    const std::vector<rect_t> two{{0, 0, 1920, 1040}, {1920, 0, 1280, 984}};
    struct {
        rect_t window;
        int expect;
    } const cases[] = {
        {{100, 100, 640, 480}, 0},     // inside the first
        {{2000, 100, 640, 480}, 1},    // inside the second
        {{1700, 100, 640, 480}, 1},    // 220 columns on the first, 420 on the second
        {{1600, 100, 640, 480}, 0},    // an equal share: the lower index
        {{-5000, -5000, 640, 480}, 0}, // on no display
    };
    for (const auto& c : cases) EXPECT_EQ(host::display_for_rect(c.window, two), c.expect) << c.window.x;
    EXPECT_EQ(host::display_for_rect({0, 0, 10, 10}, {}), 0);
}

class WindowSettingsTest : public testing::Test {
protected:
    qel::settings_t store;
};

TEST_F(WindowSettingsTest, DefaultsWhenNothingIsStored) {
    host::window_settings_t s;
    EXPECT_TRUE(s.auto_pause); // the host's initial value ...
    s.load(qel::settings_section_t(store), qel::settings_section_t(store, "uionly"));
    EXPECT_TRUE(s.integral);
    EXPECT_TRUE(s.fixed_aspect);
    EXPECT_FALSE(s.smoothing);
    EXPECT_FALSE(s.auto_pause); // ... is off unless a section says "true"
    EXPECT_EQ(s.bounds, (rect_t{100, 100, 640, 480}));
    EXPECT_EQ(s.volume_master, 10);
    EXPECT_EQ(s.scale_max, 0);
}

TEST_F(WindowSettingsTest, TheGameSectionOverridesGlobal) {
    qel::settings_section_t global(store), game(store, "mygame");
    global.set_string("window/integral", "false");
    global.set_string("window/smoothing", "true");
    global.set_string("window/autopause", "yes"); // not "true": off
    global.set_int("volume/master", 4);
    global.set_int("volume/midi", 6);
    game.set_string("window/integral", "true");
    game.set_string("window/smoothing", "maybe"); // not a boolean: global's value stands
    game.set_int("volume/midi", 2);
    game.set_int("window/scalemax", 3);
    host::window_settings_t s;
    s.load(global, game);
    EXPECT_TRUE(s.integral);
    EXPECT_TRUE(s.smoothing);
    EXPECT_FALSE(s.auto_pause);
    EXPECT_EQ(s.volume_master, 4);
    EXPECT_EQ(s.volume_midi, 2);
    EXPECT_EQ(s.volume_cdda, 10);
    EXPECT_EQ(s.scale_max, 3);
}

TEST_F(WindowSettingsTest, AStoredPositionWithoutASizeKeepsTheFarEdges) {
    qel::settings_section_t global(store), game(store, "g");
    global.set_int("window/bounds/x", 40);
    global.set_int("window/bounds/y", 130);
    host::window_settings_t s; // 100,100 640x480: right edge 740, bottom 580
    s.load(global, game);
    EXPECT_EQ(s.bounds, (rect_t{40, 130, 700, 450}));
}

TEST_F(WindowSettingsTest, SavingWhileMaximisedChangesOnlyTheMaximisedPosition) {
    host::window_settings_t s;
    s.record_window({0, 0, 1920, 1040}, false, true, true);
    EXPECT_EQ(s.bounds, (rect_t{100, 100, 640, 480}));
    EXPECT_EQ(s.maximized_x, 960);
    EXPECT_EQ(s.maximized_y, 520);
    s.record_window({0, 0, 2560, 1440}, true, false, false);
    EXPECT_EQ(s.fullscreen_x, 1280);
    EXPECT_EQ(s.fullscreen_y, 720);
    EXPECT_EQ(s.bounds, (rect_t{100, 100, 640, 480}));
    s.record_window({300, 200, 800, 600}, false, false, true); // the last event said maximised
    EXPECT_EQ(s.bounds, (rect_t{100, 100, 640, 480}));
    s.record_window({300, 200, 800, 600}, false, false, false);
    EXPECT_EQ(s.bounds, (rect_t{300, 200, 800, 600}));
}

TEST_F(WindowSettingsTest, EveryKeyIsWrittenAndReadsBack) {
    host::window_settings_t s;
    s.integral = false;
    s.smoothing = true;
    s.bounds = {-20, 30, 1024, 768};
    s.maximized_x = 5;
    s.fullscreen_y = -7;
    s.scale_max = 3;
    s.volume_cdda = 0;
    qel::settings_section_t section(store, "w");
    s.write(section, true, false);
    const char* expected[][2] = {
        {"window/fullscreen", "true"}, {"window/maximized", "false"},   {"window/integral", "false"},
        {"window/fixaspect", "true"},  {"window/smoothing", "true"},    {"window/autopause", "true"},
        {"volume/master", "10"},       {"volume/midi", "10"},           {"volume/cdda", "0"},
        {"window/bounds/x", "-20"},    {"window/bounds/y", "30"},       {"window/bounds/width", "1024"},
        {"window/bounds/height", "768"}, {"window/maxpos/x", "5"},      {"window/maxpos/y", "100"},
        {"window/fullpos/x", "100"},   {"window/fullpos/y", "-7"},      {"window/scalemax", "3"},
    };
    for (const auto& kv : expected) EXPECT_STREQ(section.get_string(kv[0], nullptr), kv[1]) << kv[0];
    host::window_settings_t back;
    back.load(qel::settings_section_t(store, "other"), section);
    EXPECT_EQ(back.bounds, s.bounds);
    EXPECT_EQ(back.scale_max, 3);
    EXPECT_EQ(back.volume_cdda, 0);
    EXPECT_FALSE(back.integral);
    EXPECT_TRUE(back.auto_pause);
}

} // namespace
