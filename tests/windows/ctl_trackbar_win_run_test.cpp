// win-run on tests/guest/win32/ctl_trackbar.c with scripted keys, a drag
// and a held press: a trackbar over 0-100 at (10, 10), 224 x 40, with
// bottom ticks, holding the focus. Expected lines are worked by hand from
// the trackbar's rules: Page Down steps (100 - 0) / 5 = 20 (WM_HSCROLL 3),
// Left is silent, Right notifies TB_LINEDOWN (1); every WM_HSCROLL is
// followed by a WM_NOTIFY TRBN_THUMBPOSCHANGING (-1502) with the position
// and the code. The channel C is {12, 1, 212, 22} in the client, so the
// thumb's left edge is 12 + 2 x pos - 5.
//
// The drag: at 20 the thumb is {47, 1, 58, 22}; pressed at client (52, 10)
// (offset 0) and moved to x 72, u = 60 and pos = (100 x 60 + 100) / 200 =
// 30: TB_THUMBTRACK (5) with 30 in the high word, then TB_THUMBPOSITION (4)
// at the release. The held press at client x 150, right of the thumb at 30
// ({67, 1, 78, 22}), pages toward max at once and then every 1000 ms of
// the virtual clock until the release: 50, 70, 90.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "tests/windows/png_rgb.h"
#include "win_run_rig.h"

namespace {

using win_run_test::shell_quoted;

class TrackbarWinRun : public win_run_test::WinRun {};

const char* const expected_lines = "made 15\n"
                                   "ready\n"
                                   "hscroll 3 0 20\n"
                                   "notify -1502 20 3\n"
                                   "hscroll 1 0 20\n"
                                   "notify -1502 20 1\n"
                                   "hscroll 5 30 30\n"
                                   "notify -1502 30 5\n"
                                   "hscroll 4 30 30\n"
                                   "notify -1502 30 4\n"
                                   "hscroll 3 0 50\n"
                                   "notify -1502 50 3\n"
                                   "hscroll 3 0 70\n"
                                   "notify -1502 70 3\n"
                                   "hscroll 3 0 90\n"
                                   "notify -1502 90 3\n";

const char* const script = "# Page Down, Left, Right\n"
                           "1000 key 0x22 down\n"
                           "1020 key 0x22 up\n"
                           "1200 key 0x25 down\n"
                           "1220 key 0x25 up\n"
                           "1400 key 0x27 down\n"
                           "1420 key 0x27 up\n"
                           "# The thumb dragged by 20 pixels\n"
                           "1600 mouse 62 20 1\n"
                           "1700 mouse 82 20 1\n"
                           "1800 mouse 82 20 0\n"
                           "# Held in the channel right of the thumb for 2.5 seconds\n"
                           "2000 mouse 160 20 1\n"
                           "4500 mouse 160 20 0\n";

TEST_F(TrackbarWinRun, KeysDragPagingAndPixels) {
    put("ctl_trackbar", "ctl_trackbar.exe");
    const std::string input = dir + "/input.txt";
    std::ofstream(input) << script;
    const std::string png = dir + "/screen.png";
    const win_run_test::outcome_t o =
        run("--limit 6 --png " + shell_quoted(png) + " --input " + shell_quoted(input) + " " +
            shell_quoted(dir) + " ctl_trackbar.exe");
    EXPECT_EQ(o.exit_code, 124) << o.err;
    EXPECT_EQ(o.out, expected_lines) << o.err;

    win_run_test::screen_t screen;
    ASSERT_NO_FATAL_FAILURE(win_run_test::read_screen(png, screen));
    // The focused trackbar at 90: the thumb {187, 1, 198, 22}, its pointer's
    // tip at client (192, 21); ticks every 2 pixels (tic_freq 1 over 100
    // values on 200) from client y 23; the focus frame on the client's edge.
    const win_run_test::pixel_probe_t probes[] = {
        {"background", 10 + 100, 10 + 30, 0xD4D0C8},   {"groove top", 10 + 100, 10 + 8, 0x808080},
        {"groove inside", 10 + 100, 10 + 9, 0x404040}, {"thumb highlight", 10 + 187, 10 + 1, 0xFFFFFF},
        {"thumb body", 10 + 192, 10 + 8, 0xD4D0C8},    {"pointer tip", 10 + 192, 10 + 21, 0x404040},
        {"end tick", 10 + 12, 10 + 26, 0x000000},      {"tick", 10 + 14, 10 + 24, 0x000000},
        {"between ticks", 10 + 15, 10 + 24, 0xD4D0C8}, {"parent", 5, 5, 0xFFFFFF},
    };
    win_run_test::expect_pixels(screen, probes);
    // The three trackbars, reviewed by eye once.
    const win_run_test::golden_crop_t crops[] = {{"ctl_trackbar.png", 0, 0, 320, 240}};
    win_run_test::expect_golden_crops(screen, crops);
}

} // namespace
