// win-run on tests/guest/win32/ctl_scroll.c with scripted clicks, a drag of
// each thumb and keys: a window's own vertical bar answered with
// SetScrollPos, and a stand-alone horizontal "ScrollBar" control answered
// with SBM_SETPOS. Expected lines are worked by hand from the bars' rules:
// arrows of 16 pixels, a track of the rest, a thumb of an arrow's length
// without a page (of track x page / (range + page) with one), placed at
// (pos - min) x (track - thumb) / (max - min); a dragged thumb reports
// (travel / 2 + range x offset) / travel + min.
//
// The parent is a WS_POPUP at (0, 0) with a 200 x 100 client area: its bar
// is at (200, 0), 16 x 100, range 0..20, pos 3. The control is at (10, 60),
// 150 x 16, range 0..100, page 10: its thumb is 118 x 10 / 110 = 10 long,
// its travel 108.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/windows/png_rgb.h"
#include "win_run_rig.h"

namespace {

using win_run_test::shell_quoted;

class ScrollWinRun : public win_run_test::WinRun {};

const char* const setup_lines = "made 00000003\n"
                                // SBM_SETSCROLLINFO's answer: the position;
                                // SetScrollPos answers the one before (0).
                                "set_range 00000000\n"
                                "set_pos 00000000\n"
                                "get_range 00000001\n"
                                "range 00000014\n"
                                // No horizontal bar: 0 with last error 1400.
                                "horz_pos 00000000\n"
                                "horz_error 00000578\n"
                                "show_again 00000001\n"
                                "enable_none 00000001\n"
                                "ctl_range 00000000\n"
                                "ctl_page 00000000\n"
                                "ready\n";

// Clicks keep 600 ms apart: the "ScrollBar" class takes double clicks.
const char* const script = "# The window's down arrow (y 84..100)\n"
                           "1000 mouse 208 92 1\n"
                           "1200 mouse 208 92 0\n"
                           "# Its page-down area: the thumb at 4 of 20 is at 26..42\n"
                           "1800 mouse 208 60 1\n"
                           "1820 mouse 208 60 0\n"
                           "# Its thumb, at 14: 52..68, taken 8 down and dragged to y 40\n"
                           "2400 mouse 208 60 1\n"
                           "2450 mouse 208 40 1\n"
                           "2500 mouse 208 40 0\n"
                           "# The control's right arrow (144..160)\n"
                           "3100 mouse 150 68 1\n"
                           "3120 mouse 150 68 0\n"
                           "# Its page-right area: the thumb at 1 is at 27..37\n"
                           "3700 mouse 100 68 1\n"
                           "3720 mouse 100 68 0\n"
                           "# Its thumb, at 11: 37..47, taken 3 in and dragged to x 90\n"
                           "4250 mouse 40 68 0\n"
                           "4300 mouse 40 68 1\n"
                           "4350 mouse 90 68 1\n"
                           "4400 mouse 90 68 0\n"
                           "# The pointer away; keys to the parent, handed to the control\n"
                           "4600 mouse 400 300 0\n"
                           "4700 key 0x23 down\n"
                           "4720 key 0x23 up\n"
                           "4800 key 0x25 down\n"
                           "4820 key 0x25 up\n"
                           "4900 key 0x21 down\n"
                           "4920 key 0x21 up\n";

const char* const scroll_lines = "vscroll 1 0 1 -> 4\n"
                                 "vscroll 3 0 1 -> 14\n"
                                 // Offset 40 - 8 - 16 = 16: (26 + 20 x 16) / 52 = 6.
                                 "vscroll 5 6 1 -> 14\n"
                                 "vscroll 4 6 1 -> 6\n"
                                 "hscroll 1 0 0 -> 1\n"
                                 "hscroll 3 0 0 -> 11\n"
                                 // Offset 80 - 3 - 16 = 61: (54 + 100 x 61) / 108 = 56.
                                 "hscroll 5 56 0 -> 11\n"
                                 "hscroll 4 56 0 -> 56\n"
                                 // VK_END: SB_THUMBPOSITION with max; VK_LEFT, VK_PRIOR.
                                 "hscroll 4 100 0 -> 100\n"
                                 "hscroll 0 0 0 -> 99\n"
                                 "hscroll 2 0 0 -> 89\n";

TEST_F(ScrollWinRun, ClicksDragsKeysAndPixels) {
    put("ctl_scroll", "ctl_scroll.exe");
    const std::string input = dir + "/input.txt";
    std::ofstream(input) << script;
    const std::string png = dir + "/screen.png";
    const win_run_test::outcome_t o = run("--limit 6 --png " + shell_quoted(png) + " --input " +
                                          shell_quoted(input) + " " + shell_quoted(dir) + " ctl_scroll.exe");
    // The message loop is still running when the time is up.
    EXPECT_EQ(o.exit_code, 124) << o.err;
    EXPECT_EQ(o.out, std::string(setup_lines) + scroll_lines) << o.err;

    win_run_test::screen_t screen;
    ASSERT_NO_FATAL_FAILURE(win_run_test::read_screen(png, screen));
    const auto at = [&](uint32_t x, uint32_t y) { return screen.at(x, y); };
    const win_run_test::pixel_probe_t probes[] = {
        // The window's bar at pos 6 of 20: thumb at 16 + 6 x 52 / 20 = 31
        // (31..47), raised: face over dark shadow, white over shadow.
        {"up arrow outer", 200, 0, 0xD4D0C8},
        {"up arrow inner", 201, 1, 0xFFFFFF},
        {"up arrow bottom", 208, 15, 0x404040},
        {"up arrow tip", 207, 6, 0x000000},
        {"thumb outer", 200, 31, 0xD4D0C8},
        {"thumb inner", 201, 32, 0xFFFFFF},
        {"thumb bottom", 208, 46, 0x404040},
        {"thumb face", 208, 40, 0xD4D0C8},
        {"down arrow bottom", 208, 99, 0x404040},
        {"down arrow tip", 207, 93, 0x000000},
        // The control at 89: thumb at 16 + 89 x 108 / 100 = 112 (screen
        // 122..132); the right arrow's tip points right at (144 + 9, 67).
        {"control left arrow", 10, 60, 0xD4D0C8},
        {"control thumb", 122, 60, 0xD4D0C8},
        {"control thumb inner", 123, 61, 0xFFFFFF},
        {"control thumb bottom", 131, 75, 0x404040},
        {"control right tip", 153, 67, 0x000000},
        // The parent's client area on its white class brush.
        {"parent background", 5, 5, 0xFFFFFF},
    };
    win_run_test::expect_pixels(screen, probes);
    // The page areas: white and face checkers.
    for (const auto& [x, y] : std::vector<std::pair<uint32_t, uint32_t>>{{204, 60}, {60, 66}}) {
        const uint32_t a = at(x, y), b = at(x + 1, y);
        EXPECT_TRUE((a == 0xFFFFFF && b == 0xD4D0C8) || (a == 0xD4D0C8 && b == 0xFFFFFF))
            << std::hex << x << "," << y << ": " << a << " " << b;
    }

    const win_run_test::golden_crop_t crops[] = {{"ctl_scroll.png", 0, 0, 216, 100}};
    win_run_test::expect_golden_crops(screen, crops);
}

} // namespace
