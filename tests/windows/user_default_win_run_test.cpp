// win-run on tests/guest/win32/user_default.c: an ordinary window program
// that leaves the rest to DefWindowProcA. The window "Frame" lies at
// (100, 80), 200 x 150, WS_OVERLAPPEDWINDOW: border 3, caption 19, client
// (3, 22)-(197, 147) of the window, close button (179, 5)-(195, 20),
// maximize (161, 5)-(179, 20), minimize (145, 5)-(163, 20). Expected lines
// are worked by hand from those numbers and the default procedure's rules;
// the picture run's frame is compared with the frame painter's own golden
// picture of the same window (tests/windows/golden/frame_active.png), read
// with libpng, outside the client area, which the class's green brush
// fills, and outside the minimize button, which creation disables.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "png_rgb.h"
#include "win_run_rig.h"

namespace {

using win_run_test::read_png_rgb;
using win_run_test::shell_quoted;

class UserDefaultWinRun : public win_run_test::WinRun {};

uint32_t rgb_at(const std::vector<uint8_t>& rgb, uint32_t width, int x, int y) {
    const size_t at = (size_t(y) * width + size_t(x)) * 3;
    return uint32_t(rgb[at]) << 16 | uint32_t(rgb[at + 1]) << 8 | rgb[at + 2];
}

// What the program reports before its message loop, the same in both runs.
const std::string direct_lines = "text_length 00000005\n"
                                 "set_text 00000001\n"
                                 "get_text 00000007\n"
                                 "Renamed\n"
                                 // 4 characters do not hold "Renamed": 8 needed, last error 122.
                                 "get_text_short 00000008\n"
                                 "short_error 0000007A\n"
                                 "Ren\n"
                                 "font_system 00000001\n"
                                 "font_gui 00000001\n"
                                 "nccalcsize 00000000\n"
                                 "nccalcsize_rect 3,22,637,477\n"
                                 "client 0,0,194,125\n"
                                 // client, caption, close, maximize twice, minimize, left, right,
                                 // top, bottom, top left twice, top right, bottom left, bottom right
                                 "hits 1 2 20 9 9 8 10 11 12 15 13 13 14 16 17\n"
                                 "update_left 00000000\n"
                                 "painted 00000001\n"
                                 // The DC's ARGB colours read back through GDI, which swaps
                                 // red and blue and keeps the alpha byte: black FF000000h,
                                 // the face colour FFD4D0C8h as FFC8D0D4h, white FFFFFFFFh.
                                 "ctlcolor_btn 00000001\n"
                                 "btn_text FF000000\n"
                                 "btn_back FFC8D0D4\n"
                                 "ctlcolor_edit 00000001\n"
                                 "edit_back FFFFFFFF\n"
                                 "ctlcolor_scrollbar 00000001\n"
                                 "scrollbar_text FFC8D0D4\n"
                                 "ctlcolor_no_dc 00000001\n"
                                 // SC_CLOSE | 3 reaches the procedure, then WM_CLOSE posted.
                                 "second syscommand 0000F063\n"
                                 "sc_close 00000000\n"
                                 "second close\n"
                                 "second destroy\n"
                                 "second_alive 00000000\n"
                                 "ready\n";

TEST_F(UserDefaultWinRun, ClickThenCloseButtonReleasedOutsideThenInside) {
    put("user_default", "user_default.exe");
    const std::string script = dir + "/input.txt";
    std::ofstream(script) << "# a click in the client area\n"
                             "300 mouse 200 150 1\n"
                             "320 mouse 200 150 0\n"
                             "# the close button pressed, left, released outside\n"
                             "400 mouse 285 92 1\n"
                             "420 mouse 200 150 1\n"
                             "440 mouse 200 150 0\n"
                             "# pressed again and released on it\n"
                             "600 mouse 285 92 0\n"
                             "620 mouse 285 92 1\n"
                             "640 mouse 285 92 0\n";
    const win_run_test::outcome_t o =
        run("--limit 10 --input " + shell_quoted(script) + " " + shell_quoted(dir) + " user_default.exe");
    EXPECT_EQ(o.out, direct_lines +
                         // Client point (200 - 103, 150 - 102).
                         "lbuttondown 00300061\n"
                         "main syscommand 0000F060\n"
                         "main close\n"
                         "main destroy\n"
                         "quit 00000007\n")
        << o.err;
    EXPECT_EQ(o.exit_code, 0) << o.err;
}

TEST_F(UserDefaultWinRun, FramePaintedThroughTheDefaultProcedure) {
    put("user_default", "user_default.exe");
    const std::string script = dir + "/input.txt";
    const std::string png = dir + "/screen.png";
    // The click activates the window; the program then repaints its frame.
    std::ofstream(script) << "300 mouse 200 150 1\n"
                             "320 mouse 200 150 0\n";
    const win_run_test::outcome_t o =
        run("--limit 2 --input " + shell_quoted(script) + " --png " + shell_quoted(png) + " " +
            shell_quoted(dir) + " user_default.exe stay");
    EXPECT_EQ(o.out, direct_lines + "lbuttondown 00300061\n") << o.err;

    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(read_png_rgb(png, width, height, rgb)) << png;
    ASSERT_EQ(width, 640u);
    ASSERT_EQ(height, 480u);
    // The rings, the caption's dark blue start and the class brush's green.
    EXPECT_EQ(rgb_at(rgb, width, 100, 80), 0xD4D0C8u);
    EXPECT_EQ(rgb_at(rgb, width, 101, 81), 0xFFFFFFu);
    EXPECT_EQ(rgb_at(rgb, width, 298, 228), 0x808080u);
    EXPECT_EQ(rgb_at(rgb, width, 299, 229), 0x000000u);
    EXPECT_EQ(rgb_at(rgb, width, 103, 83), 0x0A246Au);
    EXPECT_EQ(rgb_at(rgb, width, 103, 102), 0x008000u);
    EXPECT_EQ(rgb_at(rgb, width, 296, 226), 0x008000u);

    uint32_t golden_width = 0, golden_height = 0;
    std::vector<uint8_t> golden;
    ASSERT_TRUE(read_png_rgb(std::string(BRANOX_SOURCE_DIR) + "/tests/windows/golden/frame_active.png",
                             golden_width, golden_height, golden));
    ASSERT_EQ(golden_width, 200u);
    ASSERT_EQ(golden_height, 150u);
    // Creation takes WS_MINIMIZEBOX off every top-level window, so its
    // button shows the disabled image (the bar grey, 808080h), where the
    // golden window, made by hand, kept the style bit.
    EXPECT_EQ(rgb_at(rgb, width, 100 + 150, 80 + 15), 0x808080u);
    EXPECT_EQ(rgb_at(golden, golden_width, 150, 15), 0x000000u);
    size_t differing = 0;
    for (int y = 0; y < 150; ++y)
        for (int x = 0; x < 200; ++x) {
            const bool client = x >= 3 && x < 197 && y >= 22 && y < 147;
            const bool minimize = x >= 145 && x < 161 && y >= 5 && y < 20;
            if (!client && !minimize)
                differing += rgb_at(rgb, width, 100 + x, 80 + y) != rgb_at(golden, golden_width, x, y);
        }
    EXPECT_EQ(differing, 0u);
}

} // namespace
