// win-run on tests/guest/win32/ctl_buttons.c with scripted clicks: the
// built-in controls made by class name, their answers, their notifications
// to the parent and their pixels. Expected lines are worked by hand from
// the controls' rules: BN_CLICKED (0) is posted when a press is released
// inside, BN_SETFOCUS (6) and BN_KILLFOCUS (7) are sent to a BS_NOTIFY
// button's parent as the focus comes and goes, STN_CLICKED (0) is sent on
// the press of an SS_NOTIFY static; an automatic three-state box goes
// unchecked, indeterminate (2), checked (1).
//
// The parent is a WS_POPUP at (0, 0), so client and screen coordinates
// agree: Push (10, 10) 80 x 24, Check (10, 40) and Three (10, 64) 100 x
// 20, the radio buttons One, Two, Third at (120, 10 / 34 / 58) 80 x 20, the
// label (10, 92), the icon (100, 90) with a border, the bar (10, 140) 104 x
// 16, the animation (130, 140) 40 x 20.
#include <gtest/gtest.h>


#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "tests/windows/png_rgb.h"
#include "win_run_rig.h"

namespace {

using win_run_test::shell_quoted;

class ControlsWinRun : public win_run_test::WinRun {};

const char* const setup_lines = "made 000000FF\n"
                                // 32 x 32 and 2 pixels of border on every side.
                                "icon_width 00000024\n"
                                "icon_height 00000024\n"
                                "icon_loaded 00000001\n"
                                "cursor_loaded 00000001\n"
                                "bitmap_icon 00000000\n"
                                "bitmap_size 00200020\n"
                                "real_size 00080008\n"
                                // Old max 100 << 16, old min 0.
                                "set_range 00640000\n"
                                "get_range_min 00000000\n"
                                "get_range_max 00000064\n"
                                // 150 stores 100 and answers the old 0.
                                "set_pos_past_end 00000000\n"
                                "set_pos_back 00000064\n"
                                "acm_open 00000000\n"
                                "acm_play 00000000\n"
                                "button_state 00000000\n"
                                "static_on_static 00000001\n"
                                // Another class's window: DefWindowProcA's 0.
                                "static_on_progress 00000000\n"
                                "progress_on_static 00000000\n"
                                "progress_on_progress 00000064\n"
                                "radio_tabstop 00000000\n"
                                "ready\n";

// The timer's five steps of 10 from 0.
const char* const step_lines = "step 0\nstep 10\nstep 20\nstep 30\nstep 40\nprogress_pos 00000032\n";

// Presses on one place less than 500 ms apart would make a double click,
// which buttons leave to DefWindowProcA: the clicks keep 600 ms apart.
const char* const script = "# Push: focus (sent), then the click (posted)\n"
                           "1000 mouse 50 22 1\n"
                           "1020 mouse 50 22 0\n"
                           "# Check: Push loses the focus\n"
                           "1200 mouse 20 50 1\n"
                           "1220 mouse 20 50 0\n"
                           "# Three, twice\n"
                           "1400 mouse 20 74 1\n"
                           "1420 mouse 20 74 0\n"
                           "2000 mouse 20 74 1\n"
                           "2020 mouse 20 74 0\n"
                           "# Two\n"
                           "2200 mouse 130 44 1\n"
                           "2220 mouse 130 44 0\n"
                           "# The label\n"
                           "2400 mouse 20 100 1\n"
                           "2420 mouse 20 100 0\n"
                           "# Push pressed, moved out and released outside\n"
                           "2600 mouse 50 22 1\n"
                           "2650 mouse 50 120 1\n"
                           "2700 mouse 50 120 0\n"
                           "# Push clicked again\n"
                           "3300 mouse 50 22 1\n"
                           "3320 mouse 50 22 0\n"
                           "# The pointer out of the pictures\n"
                           "3500 mouse 600 400 0\n";

const char* const command_lines = "command 101 6 checks 0 0 0 0 0\n"
                                  "command 101 0 checks 0 0 0 0 0\n"
                                  "command 101 7 checks 0 0 0 0 0\n"
                                  "command 102 0 checks 1 0 0 0 0\n"
                                  "command 103 0 checks 1 2 0 0 0\n"
                                  "command 103 0 checks 1 1 0 0 0\n"
                                  "command 105 0 checks 1 1 0 1 0\n"
                                  "command 108 0 checks 1 1 0 1 0\n"
                                  "command 101 6 checks 1 1 0 1 0\n"
                                  "command 101 0 checks 1 1 0 1 0\n";


TEST_F(ControlsWinRun, ClicksNotificationsAndPixels) {
    put("ctl_buttons", "ctl_buttons.exe");
    const std::string input = dir + "/input.txt";
    std::ofstream(input) << script;
    const std::string png = dir + "/screen.png";
    const win_run_test::outcome_t o = run("--limit 4 --png " + shell_quoted(png) + " --input " +
                                          shell_quoted(input) + " " + shell_quoted(dir) + " ctl_buttons.exe");
    // The message loop is still running when the time is up.
    EXPECT_EQ(o.exit_code, 124) << o.err;
    EXPECT_EQ(o.out, std::string(setup_lines) + step_lines + command_lines) << o.err;

    win_run_test::screen_t screen;
    ASSERT_NO_FATAL_FAILURE(win_run_test::read_screen(png, screen));
    const win_run_test::pixel_probe_t probes[] = {
        // Push, raised and focused: white over dark shadow, face over
        // shadow, and the focus frame from (13, 13), every other pixel
        // inverted.
        {"push outer", 10, 10, 0xFFFFFF},
        {"push outer bottom", 50, 33, 0x404040},
        {"push inner", 11, 11, 0xD4D0C8},
        {"push inner bottom", 50, 32, 0x808080},
        {"push focus frame", 13, 13, 0x2B2F37},
        {"push focus gap", 14, 13, 0xD4D0C8},
        // Check, checked: the glyph 2 pixels down in the 20-pixel box, its
        // well from (13, 45), the mark from (14, 48).
        {"check box corner", 11, 43, 0x808080},
        {"check mark", 14, 48, 0x000000},
        {"check well", 14, 51, 0xFFFFFF},
        // Three, checked after two clicks.
        {"three mark", 14, 72, 0x000000},
        // One unchecked, Two checked: the dot (126..129, 42..45) without
        // its corners.
        {"one's well", 127, 19, 0xFFFFFF},
        {"two's dot", 127, 43, 0x000000},
        {"two's dot corner", 126, 42, 0xFFFFFF},
        // The label on the default WM_CTLCOLORSTATIC brush, LTGRAY_BRUSH (the
        // face colour), the parent on its white class brush.
        {"label background", 85, 100, 0xD4D0C8},
        {"parent background", 5, 5, 0xFFFFFF},
        // The icon's border: shadow over white, then dark shadow.
        {"icon border", 100, 90, 0x808080},
        {"icon border bottom", 135, 125, 0xFFFFFF},
        {"icon inner border", 101, 91, 0x404040},
        // The bar at 50 of 100: six navy blocks from client x 3; the
        // seventh place (61..66) empty.
        {"bar frame", 10, 140, 0x808080},
        {"bar frame bottom", 113, 155, 0xFFFFFF},
        {"first block", 13, 148, 0x000080},
        {"sixth block", 58, 148, 0x000080},
        {"no seventh block", 61, 148, 0xD4D0C8},
        // The animation control: an empty sunken box.
        {"animation frame", 130, 140, 0x808080},
        {"animation inside", 150, 150, 0xD4D0C8},
        {"animation frame bottom", 169, 159, 0xFFFFFF},
    };
    win_run_test::expect_pixels(screen, probes);

    // One picture per kind of control, kept as goldens.
    const win_run_test::golden_crop_t crops[] = {
        {"ctl_buttons.png", 0, 0, 320, 88},
        {"ctl_statics.png", 0, 88, 320, 86},
        {"ctl_progress.png", 0, 136, 180, 28},
    };
    win_run_test::expect_golden_crops(screen, crops);
}

} // namespace
