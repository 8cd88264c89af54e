// win-run on tests/guest/win32/ctl_edit.c with a scripted click and keys:
// the "Edit" control made by class name, typed into, edited with Home,
// End, Delete, Backspace and Shift with the arrows, and its pixels. The
// expected lines are worked by hand from the control's rules:
//   click past the end of "Hello"      caret 5
//   space, A, B                        "Hello ab", caret 8
//   Home, Delete                       "ello ab", caret 0
//   End, Backspace                     "ello a", caret 6
//   Shift+Left twice                   selection 4 to 6 (" a"), caret 4
//   Z                                  "elloz", caret 5
//   Shift+Home                         selection 0 to 5, caret 0
// The main window is a WS_POPUP at (0, 0), so client and screen coordinates
// agree: the single-line edit at (10, 10) 200 x 20 with a border (its text
// from (14, 13)), the multi-line one at (10, 40) 200 x 52 (three rows of
// five lines, scrolled to show L2 to L4).
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "tests/windows/png_rgb.h"
#include "win_run_rig.h"

namespace {

using win_run_test::shell_quoted;

class EditWinRun : public win_run_test::WinRun {};

const char* const setup_lines = "made 00000007\n"
                                "title_length 00000005\n"
                                // A new edit has its whole title selected.
                                "made_sel 00000005\n"
                                "line_count 00000005\n"
                                "ready\n";

const char* const script = "# A click past the end of Hello\n"
                           "1000 mouse 180 20 1\n"
                           "1020 mouse 180 20 0\n"
                           "1200 key 0x20 down\n"
                           "1220 key 0x20 up\n"
                           "1260 key A down\n"
                           "1280 key A up\n"
                           "1320 key B down\n"
                           "1340 key B up\n"
                           "# Home, Delete\n"
                           "1400 key 0x24 down\n"
                           "1420 key 0x24 up\n"
                           "1460 key 0x2E down\n"
                           "1480 key 0x2E up\n"
                           "# End, Backspace\n"
                           "1520 key 0x23 down\n"
                           "1540 key 0x23 up\n"
                           "1580 key 0x08 down\n"
                           "1600 key 0x08 up\n"
                           "# Shift+Left twice\n"
                           "1700 key 0x10 down\n"
                           "1740 key 0x25 down\n"
                           "1760 key 0x25 up\n"
                           "1800 key 0x25 down\n"
                           "1820 key 0x25 up\n"
                           "1860 key 0x10 up\n"
                           "1900 key Z down\n"
                           "1920 key Z up\n"
                           "# Shift+Home\n"
                           "2000 key 0x10 down\n"
                           "2040 key 0x24 down\n"
                           "2060 key 0x24 up\n"
                           "2100 key 0x10 up\n"
                           "# The main window's down arrow (bar x 304 to 319, arrow y 184 to 199)\n"
                           "2150 mouse 311 191 1\n"
                           "2170 mouse 311 191 0\n"
                           "# The pointer out of the picture\n"
                           "2200 mouse 600 400 0\n";

// The bar's press sends SB_LINEDOWN alone: its release sends no SB_ENDSCROLL.
const char* const edited_lines = "vscroll 1 previous 0\n"
                                 "text 5 [elloz]\n"
                                 "sel 0 5\n";

TEST_F(EditWinRun, TypedKeysClickAndPixels) {
    put("ctl_edit", "ctl_edit.exe");
    const std::string input = dir + "/input.txt";
    std::ofstream(input) << script;
    const std::string png = dir + "/screen.png";
    const win_run_test::outcome_t o = run("--limit 4 --png " + shell_quoted(png) + " --input " +
                                          shell_quoted(input) + " " + shell_quoted(dir) + " ctl_edit.exe");
    // The message loop is still running when the time is up.
    EXPECT_EQ(o.exit_code, 124) << o.err;
    EXPECT_EQ(o.out, std::string(setup_lines) + edited_lines) << o.err;

    win_run_test::screen_t screen;
    ASSERT_NO_FATAL_FAILURE(win_run_test::read_screen(png, screen));
    const win_run_test::pixel_probe_t probes[] = {
        // The border's two rings: shadow over highlight, dark shadow over face.
        {"outer ring", 10, 10, 0x808080},
        {"outer ring bottom", 100, 29, 0xFFFFFF},
        {"inner ring", 11, 11, 0x404040},
        {"inner ring bottom", 100, 28, 0xD4D0C8},
        // The focused edit's selection: the highlight over the text's first
        // row (the caret stands at x 14, so one column in).
        {"selection", 16, 13, 0x0A246A},
        // The white WHITE_BRUSH background past the text.
        {"background", 200, 20, 0xFFFFFF},
        // The multi-line edit, not focused: no highlight, white behind.
        {"lines background", 150, 80, 0xFFFFFF},
        {"parent background", 5, 5, 0xFFFFFF},
    };
    win_run_test::expect_pixels(screen, probes);

    const win_run_test::golden_crop_t crops[] = {{"ctl_edit.png", 0, 0, 220, 100}};
    win_run_test::expect_golden_crops(screen, crops);
}

} // namespace
