// win-run on tests/guest/win32/ctl_tabs.c with scripted clicks and keys: a
// tab control made by class name with three tabs in the "Courier" font, its
// answers, every WM_NOTIFY its parent gets with the selection at that
// moment, the parent's one refusal, and its pixels. Expected lines are
// worked by hand from the tab control's rules: TCN_SELCHANGING -552 while
// the old tab is still selected, TCN_SELCHANGE -551 after the new one is;
// TCM_SETCURSEL answers 0 even past the end.
//
// The control is at (10, 10) in a borderless popup at (0, 0). Courier is 13
// high with 8-pixel characters, so the tabs run from screen y 12 to 29:
// General (7 characters, 68 wide) from x 12, Advanced (76) from 80, Sound
// (52) from 156 to 208; the body's frame starts at y 29.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "tests/windows/png_rgb.h"
#include "win_run_rig.h"

namespace {

using win_run_test::shell_quoted;

class TabsWinRun : public win_run_test::WinRun {};

const char* const setup_lines = "made 00000003\n"
                                "insert 00000000\n"
                                "insert 00000001\n"
                                "insert 00000001\n"
                                "count 00000003\n"
                                "sel FFFFFFFF\n"
                                "set_past_end 00000000\n"
                                "sel FFFFFFFF\n"
                                "ready\n";

const char* const script = "# Advanced, then Sound clicked\n"
                           "1000 mouse 110 20 1\n"
                           "1020 mouse 110 20 0\n"
                           "1200 mouse 180 20 1\n"
                           "1220 mouse 180 20 0\n"
                           "# General clicked: the parent refuses to leave Sound\n"
                           "1400 mouse 40 20 1\n"
                           "1420 mouse 40 20 0\n"
                           "# Left twice (to General), a third time at the first tab\n"
                           "1600 key 0x25 down\n"
                           "1620 key 0x25 up\n"
                           "1800 key 0x25 down\n"
                           "1820 key 0x25 up\n"
                           "2000 key 0x25 down\n"
                           "2020 key 0x25 up\n"
                           "# Right, End, Home, Right: Advanced at the end\n"
                           "2200 key 0x27 down\n"
                           "2220 key 0x27 up\n"
                           "2400 key 0x23 down\n"
                           "2420 key 0x23 up\n"
                           "2600 key 0x24 down\n"
                           "2620 key 0x24 up\n"
                           "2800 key 0x27 down\n"
                           "2820 key 0x27 up\n"
                           "# The pointer out of the picture\n"
                           "3000 mouse 600 400 0\n";

const char* const notify_lines = "notify 301 -552 sel -1\n"
                                 "notify 301 -551 sel 1\n"
                                 "notify 301 -552 sel 1\n"
                                 "notify 301 -551 sel 2\n"
                                 "notify 301 -552 sel 2\n"
                                 "veto\n"
                                 "notify 301 -552 sel 2\n"
                                 "notify 301 -551 sel 1\n"
                                 "notify 301 -552 sel 1\n"
                                 "notify 301 -551 sel 0\n"
                                 "notify 301 -552 sel 0\n"
                                 "notify 301 -551 sel 1\n"
                                 "notify 301 -552 sel 1\n"
                                 "notify 301 -551 sel 2\n"
                                 "notify 301 -552 sel 2\n"
                                 "notify 301 -551 sel 0\n"
                                 "notify 301 -552 sel 0\n"
                                 "notify 301 -551 sel 1\n";

TEST_F(TabsWinRun, ClicksKeysNotificationsAndPixels) {
    put("ctl_tabs", "ctl_tabs.exe");
    const std::string input = dir + "/input.txt";
    std::ofstream(input) << script;
    const std::string png = dir + "/screen.png";
    const win_run_test::outcome_t o = run("--limit 5 --png " + shell_quoted(png) + " --input " +
                                          shell_quoted(input) + " " + shell_quoted(dir) + " ctl_tabs.exe");
    // The message loop is still running when the time is up.
    EXPECT_EQ(o.exit_code, 124) << o.err;
    EXPECT_EQ(o.out, std::string(setup_lines) + notify_lines) << o.err;

    win_run_test::screen_t screen;
    ASSERT_NO_FATAL_FAILURE(win_run_test::read_screen(png, screen));
    // Advanced {70, 2, 146, 19} in the client at (10, 10) is selected: its
    // outline is {68, 0, 148, 20}, screen {78, 10, 158, 30}.
    const win_run_test::pixel_probe_t probes[] = {
        {"selected top", 100, 10, 0xFFFFFF},
        {"selected left edge", 78, 20, 0xFFFFFF},
        {"selected right dark", 157, 20, 0x404040},
        {"selected right shadow", 156, 20, 0x808080},
        {"opening into the body", 120, 29, 0xD4D0C8},
        {"body frame top", 230, 29, 0xFFFFFF},
        {"body frame inner top", 230, 30, 0xD4D0C8},
        {"body frame bottom", 100, 129, 0x404040},
        {"body frame right", 249, 80, 0x404040},
        // General, left of the selected tab, has no right side; Sound,
        // right of it, no left edge.
        {"General's top", 40, 12, 0xFFFFFF},
        {"General's left edge", 12, 20, 0xFFFFFF},
        {"Sound's top", 180, 12, 0xFFFFFF},
        {"strip right of the row", 230, 20, 0xD4D0C8},
        // The body is the guest's: the parent's white shows through.
        {"body", 120, 80, 0xFFFFFF},
        {"parent background", 5, 150, 0xFFFFFF},
    };
    win_run_test::expect_pixels(screen, probes);

    const win_run_test::golden_crop_t crops[] = {
        {"ctl_tabs.png", 8, 8, 244, 124},
    };
    win_run_test::expect_golden_crops(screen, crops);
}

} // namespace
