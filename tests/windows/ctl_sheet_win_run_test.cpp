// win-run on tests/guest/win32/ctl_sheet.c: PropertySheetA from comctl32
// builds a two-page sheet that the program moves to (0, 0) and shows; the
// scripted mouse drags page 1's trackbar, clicks tab 2, Apply and OK.
//
// Positions worked by hand: the sheet's frame is 3 pixels and its caption
// 19, so its client area starts at (3, 22). Both pages are 300 x 200, so
// the tab control is at client (6, 6), the pages at (10, 28) and the
// buttons 75 x 23 at y = 200 + 38 = 238, OK at x = 300 + 10 - 233 = 77 and
// Apply at 77 + 2 x 81 = 239. The tabs "One" and "Two" are narrower than
// the least tab width, so each is 45 wide: tab 2 spans tab x 47 to 92 from
// y 2. The trackbar is 224 x 30 at page (10, 10), screen (23, 60): its
// channel runs from x 12 to 212 (200 wide), and over 0 to 10 the thumb of
// position p starts at 12 + 20p - 5, 1 below the top. Pressing the thumb
// at (12, 10) and moving 40 pixels right gives position
// (10 x 40 + 100) / 200 = 2.
//
// Expected lines: the callbacks' PSPCB_CREATE (2) for both pages; the
// start page's PSN_SETACTIVE (-200) and PSN_QUERYINITIALFOCUS (-213); the
// drag's TB_THUMBTRACK (5) and TB_THUMBPOSITION (4) with position 2, each
// followed by the trackbar's WM_NOTIFY -1502; tab 2's PSN_KILLACTIVE (-201)
// to page 1 and PSN_SETACTIVE to page 2, then PSN_QUERYINITIALFOCUS to
// page 2: the tab control takes the focus with its click, but showing page
// 2 sends it WM_SHOWWINDOW, and a dialog being shown gives the focus back
// to its own control, so the focus is no longer the tab's; Apply's PSN_KILLACTIVE to page 2 and
// PSN_APPLY (-202) with 0 to both pages; OK's with 1; then PSPCB_RELEASE
// (1) for both pages, and the sheet gone.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "tests/windows/png_rgb.h"
#include "win_run_rig.h"

namespace {

using win_run_test::shell_quoted;

class SheetWinRun : public win_run_test::WinRun {};

const char* const start_lines = "callback 2\n"
                                "callback 2\n"
                                "page 1 notify -200\n"
                                "page 1 notify -213\n"
                                "sheet 1\n"
                                "ready\n";

const char* const drag_lines = "scroll 5 2\n"
                               "page 1 notify -1502\n"
                               "scroll 4 2\n"
                               "page 1 notify -1502\n";

const char* const drag_script = "# Page 1's thumb pressed and dragged 40 pixels right\n"
                                "1000 mouse 35 70 1\n"
                                "1100 mouse 75 70 1\n"
                                "1200 mouse 75 70 0\n";

// The row reaches the sheet's code: a wizard (PSH_WIZARD 20h), which the
// system does not build, stops the run naming the flags.
TEST_F(SheetWinRun, WizardStops) {
    put("ctl_sheet", "ctl_sheet.exe");
    const win_run_test::outcome_t o = run_program("ctl_sheet.exe", "wizard");
    EXPECT_EQ(o.exit_code, 125) << o.err;
    EXPECT_NE(o.err.find("Unexpected PropertySheet flags: 428h"), std::string::npos) << o.err;
    EXPECT_EQ(o.out, "") << o.err;
}

// The sheet's tab control and page 1's trackbar are the built-in ones,
// driven through the scripted mouse.
TEST_F(SheetWinRun, DragTabApplyAndOk) {
    put("ctl_sheet", "ctl_sheet.exe");
    const std::string input = dir + "/input.txt";
    std::ofstream(input) << drag_script << "# Tab 2, Apply, OK\n"
                         << "1400 mouse 79 38 1\n"
                            "1420 mouse 79 38 0\n"
                            "1600 mouse 279 271 1\n"
                            "1620 mouse 279 271 0\n"
                            "1800 mouse 117 271 1\n"
                            "1820 mouse 117 271 0\n";
    const win_run_test::outcome_t o =
        run("--limit 5 --input " + shell_quoted(input) + " " + shell_quoted(dir) + " ctl_sheet.exe");
    EXPECT_EQ(o.exit_code, 0) << o.err;
    EXPECT_EQ(o.out, std::string(start_lines) + drag_lines +
                         "page 1 notify -201\n"
                         "page 2 notify -200\n"
                         "page 2 notify -213\n"
                         "page 2 notify -201\n"
                         "page 1 notify -202 0\n"
                         "position 2\n"
                         "page 2 notify -202 0\n"
                         "page 2 notify -201\n"
                         "page 1 notify -202 1\n"
                         "position 2\n"
                         "page 2 notify -202 1\n"
                         "callback 1\n"
                         "callback 1\n"
                         "closed 0\n")
        << o.err;
}

TEST_F(SheetWinRun, DraggedPageLooks) {
    put("ctl_sheet", "ctl_sheet.exe");
    const std::string input = dir + "/input.txt";
    std::ofstream(input) << drag_script;
    const std::string png = dir + "/screen.png";
    const win_run_test::outcome_t o = run("--limit 3 --png " + shell_quoted(png) + " --input " +
                                          shell_quoted(input) + " " + shell_quoted(dir) + " ctl_sheet.exe");
    EXPECT_EQ(o.exit_code, 124) << o.err;
    EXPECT_EQ(o.out, std::string(start_lines) + drag_lines) << o.err;

    win_run_test::screen_t screen;
    ASSERT_NO_FATAL_FAILURE(win_run_test::read_screen(png, screen));
    // The thumb at position 2 spans trackbar x 47 to 57 from y 1: its
    // bevel is white at the left and dark at the right.
    const win_run_test::pixel_probe_t probes[] = {
        {"client below the buttons", 6 + 3, 22 + 265, 0xD4D0C8},
        {"thumb left bevel", 23 + 47, 60 + 8, 0xFFFFFF},
        {"thumb right bevel", 23 + 57, 60 + 8, 0x404040},
        {"thumb body", 23 + 52, 60 + 8, 0xD4D0C8},
    };
    win_run_test::expect_pixels(screen, probes);
    // The whole sheet, reviewed by eye once.
    const win_run_test::golden_crop_t crops[] = {{"ctl_sheet.png", 0, 0, 326, 292}};
    win_run_test::expect_golden_crops(screen, crops);
}

} // namespace
