// win-run --png on user_paint.c: a pop-up painted through WM_PAINT,
// BeginPaint/EndPaint and GetDC. The pop-up lies at (100, 80), 200 x 150,
// with no frame, so its client area is the whole window and client point
// (x, y) is screen point (100 + x, 80 + y). Expected pixels are worked out
// from the program's fills: slate (32, 64, 96) everywhere, yellow (255,
// 255, 0) at client (20..99, 20..59), red at (150..189, 100..139), blue at
// (0..9, 0..9), the part of (-30..9, -30..9) that the client DC's clip
// keeps. The PNG is read with libpng.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "png_rgb.h"
#include "win_run_rig.h"

namespace {

using win_run_test::read_png_rgb;
using win_run_test::shell_quoted;

class UserPaintWinRun : public win_run_test::WinRun {};

TEST_F(UserPaintWinRun, PaintsThroughWmPaintAndGetDc) {
    put("user_paint", "user_paint.exe");
    const std::string png = dir + "/screen.png";
    const win_run_test::outcome_t o =
        run("--limit 10 --png " + shell_quoted(png) + " " + shell_quoted(dir) + " user_paint.exe");
    EXPECT_EQ(o.exit_code, 0) << o.err;
    win_run_test::expect_labelled_values(o, {
                                                // UpdateWindow: WM_ERASEBKGND (answered 1) and one WM_PAINT;
                                                // InvalidateRect's erase was still pending at BeginPaint;
                                                // showing the window at its creation erased it first.
                                                {"update", "00000001"},
                                                {"paints", "00000001"},
                                                {"erases", "00000003"},
                                                {"erase_flag", "00000001"},
                                                {"first_paint", "0,0,200,150"},
                                                // Client coordinates, twice the same, then used up.
                                                {"get_update", "00000001"},
                                                {"update_rect", "10,20,30,25"},
                                                {"get_update_again", "00000001"},
                                                {"second_paint", "10,20,30,25"},
                                                {"get_update_after", "00000000"},
                                                {"validate", "00000001"},
                                                {"get_update_validated", "00000000"},
                                                // GetPixel answers COLORREFs: red in the low byte.
                                                {"pixel_red", "000000FF"},
                                                {"pixel_slate", "00604020"},
                                                {"pixel_yellow", "0000FFFF"},
                                                {"release", "00000001"},
                                                {"release_again", "00000001"},
                                                {"two_dcs_differ", "00000001"},
                                                {"screen_blue_inside", "00FF0000"},
                                                {"screen_outside_differs", "00000001"},
                                            });

    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(read_png_rgb(png, width, height, rgb)) << png;
    ASSERT_EQ(width, 640u);
    ASSERT_EQ(height, 480u);
    struct probe_t {
        int x, y;
        uint32_t rgb;
    };
    const probe_t probes[] = {
        {100, 80, 0x0000FF},  {109, 89, 0x0000FF},  {110, 80, 0x204060},  {100, 90, 0x204060},
        {120, 100, 0xFFFF00}, {199, 139, 0xFFFF00}, {200, 140, 0x204060}, {119, 100, 0x204060},
        {250, 180, 0xFF0000}, {289, 219, 0xFF0000}, {290, 219, 0x204060}, {299, 229, 0x204060},
    };
    for (const probe_t& p : probes) {
        const size_t at = (size_t(p.y) * width + size_t(p.x)) * 3;
        const uint32_t got = uint32_t(rgb[at]) << 16 | uint32_t(rgb[at + 1]) << 8 | rgb[at + 2];
        EXPECT_EQ(got, p.rgb) << p.x << "," << p.y;
    }
    // Outside the window the blue fill did not reach.
    for (const probe_t& p : {probe_t{99, 80, 0}, probe_t{100, 79, 0}, probe_t{300, 230, 0}}) {
        const size_t at = (size_t(p.y) * width + size_t(p.x)) * 3;
        const uint32_t got = uint32_t(rgb[at]) << 16 | uint32_t(rgb[at + 1]) << 8 | rgb[at + 2];
        EXPECT_NE(got, 0x0000FFu) << p.x << "," << p.y;
        EXPECT_NE(got, 0x204060u) << p.x << "," << p.y;
    }
}

} // namespace
