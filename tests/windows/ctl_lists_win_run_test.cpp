// win-run on tests/guest/win32/ctl_lists.c with scripted clicks and keys:
// a sorted list box and a sorted combo box made by class name, their
// answers, every notification their parent gets with the selection at that
// moment, and their pixels. Expected lines are worked by hand from the
// controls' rules: keys are lower-cased, so "Apple" sorts first and
// LB_ADDSTRING answers pear 0, Apple 0, fig 1, banana 1, cherry 2, date 3;
// the combo box sorts Blue, Green, Red (each added at 0); LBN_SETFOCUS 4,
// LBN_SELCHANGE 1, LBN_KILLFOCUS 5; CBN_SELCHANGE 1, CBN_SETFOCUS 3,
// CBN_KILLFOCUS 4, CBN_DROPDOWN 7, CBN_CLOSEUP 8, CBN_SELENDOK 9,
// CBN_SELENDCANCEL 10.
//
// The parent is a WS_POPUP at (0, 0): the list box (10, 10) 120 x 68 with
// its border has its rows of 16 from screen y 12; the combo box (150, 10)
// is 28 high, so its drop-down opens at y 38 and is 3 x 16 + 2 high.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "tests/windows/png_rgb.h"
#include "win_run_rig.h"

namespace {

using win_run_test::shell_quoted;

class ListsWinRun : public win_run_test::WinRun {};

const char* const setup_lines = "made 00000007\n"
                                "lb_add 00000000\n"
                                "lb_add 00000000\n"
                                "lb_add 00000001\n"
                                "lb_add 00000001\n"
                                "lb_add 00000002\n"
                                "lb_add 00000003\n"
                                "lb_count 00000006\n"
                                "lb_find_ch 00000002\n"
                                "lb_find_exact_apple 00000000\n"
                                "lb_find_none FFFFFFFF\n"
                                "lb_first Apple\n"
                                "cb_add 00000000\n"
                                "cb_add 00000000\n"
                                "cb_add 00000000\n"
                                "cb_count 00000003\n"
                                "cb_find_r 00000002\n"
                                "cb_set_past_end FFFFFFFF\n"
                                "cb_set 00000001\n"
                                "cb_height 0000001C\n"
                                "ready\n";

const char* const script = "# The list: cherry (row 2) clicked, then two rows down by key\n"
                           "1000 mouse 40 52 1\n"
                           "1020 mouse 40 52 0\n"
                           "1200 key 0x28 down\n"
                           "1220 key 0x28 up\n"
                           "1300 key 0x28 down\n"
                           "1320 key 0x28 up\n"
                           "# The combo box: pressed and released while its list slides,\n"
                           "# then Red (row 2 of the list) clicked\n"
                           "1500 mouse 200 24 1\n"
                           "1520 mouse 200 24 0\n"
                           "1900 mouse 200 80 1\n"
                           "1920 mouse 200 80 0\n"
                           "# Alt+Down opens it; Escape closes it without a choice\n"
                           "2300 key 0x12 down\n"
                           "2320 key 0x28 down\n"
                           "2340 key 0x28 up\n"
                           "2360 key 0x12 up\n"
                           "2700 key 0x1B down\n"
                           "2720 key 0x1B up\n"
                           "# Opened again and a click outside: nothing chosen\n"
                           "3000 mouse 200 24 1\n"
                           "3020 mouse 200 24 0\n"
                           "3400 mouse 300 180 1\n"
                           "3420 mouse 300 180 0\n"
                           "# The pointer out of the pictures\n"
                           "3600 mouse 600 400 0\n";

const char* const command_lines = "command 201 4 sel -1\n"
                                  "command 201 1 sel 2\n"
                                  "command 201 1 sel 3\n"
                                  "command 201 1 sel 4\n"
                                  "command 202 7 sel 1\n"
                                  "command 201 5 sel 4\n"
                                  "command 202 1 sel 1\n"
                                  "command 202 9 sel 2\n"
                                  "command 202 3 sel 2\n"
                                  "command 202 8 sel 2\n"
                                  "command 202 7 sel 2\n"
                                  "command 202 4 sel 2\n"
                                  "command 202 3 sel 2\n"
                                  "command 202 8 sel 2\n"
                                  "command 202 7 sel 2\n"
                                  "command 202 4 sel 2\n"
                                  "command 202 10 sel 2\n"
                                  "command 202 3 sel 2\n"
                                  "command 202 8 sel 2\n";

TEST_F(ListsWinRun, ClicksKeysNotificationsAndPixels) {
    put("ctl_lists", "ctl_lists.exe");
    const std::string input = dir + "/input.txt";
    std::ofstream(input) << script;
    const std::string png = dir + "/screen.png";
    const win_run_test::outcome_t o = run("--limit 5 --png " + shell_quoted(png) + " --input " +
                                          shell_quoted(input) + " " + shell_quoted(dir) + " ctl_lists.exe");
    // The message loop is still running when the time is up.
    EXPECT_EQ(o.exit_code, 124) << o.err;
    EXPECT_EQ(o.out, std::string(setup_lines) + command_lines) << o.err;

    win_run_test::screen_t screen;
    ASSERT_NO_FATAL_FAILURE(win_run_test::read_screen(png, screen));
    const win_run_test::pixel_probe_t probes[] = {
        // fig (4) selected with the list scrolled by one: row 3, y 60 to
        // 75, in the face colour now that the combo box has the focus.
        {"selected row", 60, 68, 0xD4D0C8},
        {"row above", 60, 52, 0xFFFFFF},
        {"row below", 60, 78, 0xFFFFFF},
        // The combo box's client area from (154, 13): its field focused in
        // the selection blue, the raised button at 154 + 93.
        {"focused field", 154 + 60, 13 + 10, 0x0A246A},
        {"button outer", 154 + 93, 13 + 2, 0xD4D0C8},
        {"button inner", 154 + 94, 13 + 3, 0xFFFFFF},
        {"button bottom", 154 + 108, 13 + 18, 0x808080},
        {"arrow", 154 + 93 + 7, 13 + 3 + 9, 0x000000},
        {"parent background", 5, 150, 0xFFFFFF},
    };
    win_run_test::expect_pixels(screen, probes);

    const win_run_test::golden_crop_t crops[] = {
        {"ctl_list_box.png", 8, 8, 124, 72},
        {"ctl_combo_box.png", 148, 8, 124, 32},
    };
    win_run_test::expect_golden_crops(screen, crops);
}

} // namespace
