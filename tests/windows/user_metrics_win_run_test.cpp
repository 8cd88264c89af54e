// win-run on tests/guest/win32/user_metrics.c: a MinGW program reads the
// screen metrics, lists display modes, switches to 800 x 600 x 16 with
// ChangeDisplaySettingsA (after asking with CDS_TEST), reads the colours,
// their brushes, the work area and AdjustWindowRectEx, and restores the
// mode. The expected lines are worked out by hand: SM_CXSCREEN,
// SM_CYSCREEN, SM_CXFULLSCREEN, SM_CYFULLSCREEN (19 less), SM_CXMAXTRACK
// and SM_CYMAXTRACK (12 more); COLORREFs as 0x00BBGGRR; DISP_CHANGE_BADMODE
// -2; the classic frame of WS_OVERLAPPEDWINDOW (border 3, caption 19, menu
// 19).
#include <gtest/gtest.h>

#include <string>

#include "win_run_rig.h"

namespace {

class UserMetricsWinRun : public win_run_test::WinRun {};

TEST_F(UserMetricsWinRun, MetricsColoursAndDisplayModes) {
    put("user_metrics", "user_metrics.exe");
    const win_run_test::outcome_t outcome = run_program("user_metrics.exe");
    const std::string expected = "screen 640 480 640 461 652 492\n"
                                 "mode0 1 320x200x8@60 156 BRANOX Display\n"
                                 "mode12 1 800x600x16@60 156 BRANOX Display\n"
                                 "mode16 1 1024x768x8@60 156 BRANOX Display\n"
                                 "mode17 0\n"
                                 // CDS_TEST answers without switching.
                                 "test_800x600x16 0\n"
                                 "after_test 640 480 640 461 652 492\n"
                                 "change_800x600x16 0\n"
                                 "screen 800 600 800 581 812 612\n"
                                 "current 1 800x600x16@60 156 BRANOX Display\n"
                                 "registry 1 640x480x32@60 156 BRANOX Display\n"
                                 "change_640x400 -2\n"
                                 "metrics_82 0\n"
                                 "metrics_ffffffff 0\n"
                                 // COLOR_BACKGROUND, ACTIVECAPTION, WINDOW, BTNFACE, INFOBK,
                                 // GRADIENTACTIVECAPTION, and 29 past the table.
                                 "colours 00A56E3A 00800000 00FFFFFF 00C8D0D4 00E1FFFF 00F0CAA6 00000000\n"
                                 "brushes same other none\n"
                                 "work_area 1 0 0 800 600\n"
                                 "mouse 1 6 10 1\n"
                                 "adjust 1 -3 -22 643 483\n"
                                 "adjust_menu 1 -3 -41 643 483\n"
                                 "restore 0\n"
                                 "screen 640 480 640 461 652 492\n";
    EXPECT_EQ(outcome.out, expected) << outcome.err;
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
}

} // namespace
