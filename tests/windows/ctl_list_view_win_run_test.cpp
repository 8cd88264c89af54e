// win-run on tests/guest/win32/ctl_list_view.c with a scripted click and
// key: a sorted report list view with three columns and twenty items, its
// answers, every WM_NOTIFY its parent gets, and its pixels. Expected lines
// are worked by hand from the list view's rules: each item inserted sorts
// first (t down to a); LVN_INSERTITEM -102, NM_SETFOCUS -7, NM_CLICK -2,
// LVN_ITEMCHANGING -100, LVN_ITEMCHANGED -101 with the new state,
// NM_RELEASEDCAPTURE -16, LVN_KEYDOWN -155.
//
// The list is at (10, 10) with a 2-pixel border, so its client starts at
// (12, 12); the header is 16 + 5 = 21 high and rows are 17 high (the small
// images' 16 + 1), so row r spans client y 21 + 17r to 37 + 17r.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "tests/windows/png_rgb.h"
#include "win_run_rig.h"

namespace {

using win_run_test::shell_quoted;

class ListViewWinRun : public win_run_test::WinRun {};

std::string expected_lines() {
    std::string s = "made 00000003\n"
                    // The application's icon is image 0.
                    "icon 00000000\n"
                    "old_images 00000000\n"
                    "column 00000000\n"
                    "column 00000001\n"
                    "column 00000002\n";
    for (int i = 0; i < 20; ++i)
        s += "notify -102 0 0\n";
    s += "count 00000014\n"
         "size_3 04\n"
         "ready\n"
         // Row 2 (item c) clicked: focus, the click, c selected and
         // focused, the capture let go.
         "notify -7\n"
         "notify -2 2 0\n"
         "notify -100 2 0\n"
         "notify -101 2 3\n"
         "notify -16\n"
         // Down: c loses both bits, d gains them.
         "notify -155\n"
         "notify -100 2 0\n"
         "notify -101 2 0\n"
         "notify -100 3 0\n"
         "notify -101 3 3\n";
    return s;
}

const char* const script = "# Row 2 clicked, then Down; a click on the parent outside the list\n"
                           "1000 mouse 60 75 1\n"
                           "1020 mouse 60 75 0\n"
                           "1200 key 0x28 down\n"
                           "1220 key 0x28 up\n"
                           "1400 mouse 60 280 1\n"
                           "1420 mouse 60 280 0\n"
                           "1600 mouse 600 400 0\n";

TEST_F(ListViewWinRun, ClickKeysNotificationsAndPixels) {
    put("ctl_list_view", "ctl_list_view.exe");
    const std::string input = dir + "/input.txt";
    std::ofstream(input) << script;
    const std::string png = dir + "/screen.png";
    const win_run_test::outcome_t o =
        run("--limit 3 --png " + shell_quoted(png) + " --input " + shell_quoted(input) + " " +
            shell_quoted(dir) + " ctl_list_view.exe");
    EXPECT_EQ(o.exit_code, 124) << o.err;
    EXPECT_EQ(o.out, expected_lines()) << o.err;

    win_run_test::screen_t screen;
    ASSERT_NO_FATAL_FAILURE(win_run_test::read_screen(png, screen));
    const win_run_test::pixel_probe_t probes[] = {
        {"header", 12 + 100, 12 + 2, 0xD4D0C8},
        {"header line", 12 + 250, 12 + 18, 0x404040},
        // Item d (row 3, client y 72 to 88) selected and focused: its label
        // in the selection blue, the rest of the row white.
        // The label starts right of the image rectangle: 2 + 16 + 2, and
        // its highlight 2 before that; the focus frame rings it.
        {"selected label", 12 + 20, 12 + 74, 0x0A246A},
        {"past the label", 12 + 100, 12 + 80, 0xFFFFFF},
        {"row above", 12 + 100, 12 + 68, 0xFFFFFF},
        {"row below", 12 + 100, 12 + 92, 0xFFFFFF},
    };
    win_run_test::expect_pixels(screen, probes);
    // The whole list with its border, reviewed by eye once.
    const win_run_test::golden_crop_t crops[] = {{"ctl_list_view.png", 10, 10, 300, 200}};
    win_run_test::expect_golden_crops(screen, crops);
}

} // namespace
