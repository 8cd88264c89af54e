// win-run on tests/guest/win32/user_resources.c: strings, icons, cursors, a
// bitmap, accelerators and image lists from the program's own resources
// (user_resources.rc, images written by user_resources_images.py), and
// Ctrl+S, Ctrl+Shift+S and F5 typed through --input after a click has
// activated the pop-up. Expected lines are worked by hand: the string
// table's texts and lengths (a buffer of 3 holds "He", error 122); the icon
// group's images 1 (1 bit), 2 and 3 (4 bits), of which the first 4-bit one
// is chosen and the 1-bit one under LR_MONOCHROME; the accelerator entries
// Ctrl+S 101 (65h) before Ctrl+Shift+S 102 and F5 103 (67h), sent with high
// word 1. The screen probes come from the image tables: the icon's 16 x 16
// quadrants (red, green / blue, transparent) drawn at 32 x 32 from client
// (10, 10), the monochrome image's white and black halves at (50, 10), and
// the 8 x 8 bitmap (light grey left, blue right, dark grey top-right) plain
// at (100, 10), with the 3-D greys mapped (C0C0C0h becomes D4D0C8h) at
// (120, 10) and with its first stored pixel's colour made the window colour
// (white) at (140, 10). The pop-up's client area starts at screen (100, 50)
// and is painted slate (32, 64, 96).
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

class UserResourcesWinRun : public win_run_test::WinRun {};

TEST_F(UserResourcesWinRun, LoadsDrawsAndTranslates) {
    put("user_resources", "user_resources.exe");
    const std::string script = dir + "/input.txt";
    std::ofstream(script) << "# a click on the pop-up, then Ctrl+S, Ctrl+Shift+S, F5 and Esc\n"
                             "200 mouse 350 220 1\n"
                             "220 mouse 350 220 0\n"
                             "300 key 0x11 down\n"
                             "320 key S down\n"
                             "340 key S up\n"
                             "360 key 0x10 down\n"
                             "380 key S down\n"
                             "400 key S up\n"
                             "420 key 0x10 up\n"
                             "440 key 0x11 up\n"
                             "460 key 0x74 down\n"
                             "480 key 0x74 up\n"
                             "500 key 0x1B down\n";
    const std::string png = dir + "/screen.png";
    const win_run_test::outcome_t o =
        run("--limit 20 --input " + shell_quoted(script) + " --png " + shell_quoted(png) + " " +
            shell_quoted(dir) + " user_resources.exe");
    const std::string marks(63, '#');
    const std::string expected = "string_1 00000005 00000000 Hello\n"
                                 "string_1_short 00000002 0000007A He\n"
                                 "string_2_empty 00000000 00000000 \n"
                                 "string_3_missing 00000000 00000000 \n"
                                 "string_15 00000007 00000000 Fifteen\n"
                                 "string_16 00000007 00000000 Sixteen\n"
                                 "string_100_no_block 00000000 00000000 " +
                                 marks +
                                 "\n"
                                 "string_system_module 00000000 00000000\n"
                                 "string_16_pointer 00000007 00000000\n"
                                 "string_16_pointer_text 00000001 00000000\n"
                                 "icon_shared_same 00000001 00000000\n"
                                 "icon_unshared_differ 00000001 00000000\n"
                                 "destroy_shared 00000000 00000000\n"
                                 "destroy_unshared 00000001 00000000\n"
                                 "destroy_unshared_again 00000000 00000000\n"
                                 "destroy_second 00000001 00000000\n"
                                 "system_icon_101 00000001 00000000\n"
                                 // IDI_APPLICATION: the system module's document picture.
                                 "system_icon_32512 00000001 00000000\n"
                                 "system_cursor 00000001 00000000\n"
                                 "system_cursor_image 00000000 00000000\n"
                                 "system_bitmap 00000000 00000000\n"
                                 "bitmap 00000001 00000000\n"
                                 "bitmap_missing 00000000 00000000\n"
                                 "cursor 00000001 00000000\n"
                                 "icon_by_image_id 00000001 00000000\n"
                                 "image_type_3 00000000 00000000\n"
                                 "lookup_icon 00000002 00000000\n"
                                 "lookup_mono 00000001 00000000\n"
                                 "lookup_as_cursor 00000000 00000000\n"
                                 "create_cursor 00000001 00000000\n"
                                 "destroy_created 00000001 00000000\n"
                                 "create_cursor_negative 00000000 00000000\n"
                                 "create_cursor_257 00000000 00000000\n"
                                 "images_loaded 00000001 00000000\n"
                                 "list_create 00000001 00000000\n"
                                 "list_append_0 00000000 00000000\n"
                                 "list_append_1 00000001 00000000\n"
                                 "list_append_2 00000002 00000000\n"
                                 "list_index_5 00000005 00000000\n"
                                 "list_append_6 00000006 00000000\n"
                                 "list_minus_2 FFFFFFFF 00000000\n"
                                 "list_huge FFFFFFFF 00000000\n"
                                 "list_not_icon FFFFFFFF 00000000\n"
                                 "drag_begin_6 00000001 00000000\n"
                                 "drag_begin_empty_4 00000001 00000000\n"
                                 "drag_begin_7 00000000 00000000\n"
                                 "drag_begin_minus_1 00000000 00000000\n"
                                 "drag_begin_not_list 00000000 00000000\n"
                                 "drag_enter_desktop 00000001 00000000\n"
                                 "drag_enter_null 00000000 00000000\n"
                                 "drag_enter_list 00000000 00000000\n"
                                 "drag_move 00000001 00000000\n"
                                 "drag_leave_desktop 00000001 00000000\n"
                                 "drag_leave_null 00000000 00000000\n"
                                 "drag_end 00000001 00000000\n"
                                 "list_destroy 00000001 00000000\n"
                                 "list_destroy_again 00000000 00000000\n"
                                 "accelerators 00000001 00000000\n"
                                 "accelerators_missing 00000000 00000000\n"
                                 "created 00000001 00000000\n"
                                 // Ctrl+S; Ctrl+Shift+S finds Ctrl+S first; F5.
                                 "command 00010065\n"
                                 "command 00010065\n"
                                 "command 00010067\n"
                                 // Made-up messages: WM_CHAR and a key-up for the
                                 // active window are not translated, a key-down is.
                                 "translate_char 00000000 00000000\n"
                                 "translate_keyup 00000000 00000000\n"
                                 "command 00010067\n"
                                 "translate_keydown 00000001 00000000\n"
                                 "translate_no_entry 00000000 00000000\n"
                                 "translate_bad_table 00000000 00000057\n"
                                 "translate_bad_window 00000000 00000578\n"
                                 "quit\n";
    EXPECT_EQ(o.out, expected) << o.err;
    EXPECT_EQ(o.exit_code, 0) << o.err;

    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(read_png_rgb(png, width, height, rgb)) << png;
    ASSERT_EQ(width, 640u);
    ASSERT_EQ(height, 480u);
    struct probe_t {
        int x, y;
        uint32_t rgb;
    };
    constexpr uint32_t slate = 0x204060, red = 0xFF0000, green = 0x00FF00, blue = 0x0000FF, white = 0xFFFFFF,
                       light = 0xC0C0C0, dark = 0x808080, face = 0xD4D0C8;
    const probe_t probes[] = {
        // The icon: screen (110, 60) to (141, 91), each quadrant 16 x 16.
        {110, 60, red},
        {125, 75, red},
        {126, 60, green},
        {141, 75, green},
        {110, 76, blue},
        {125, 91, blue},
        {126, 76, slate},
        {141, 91, slate},
        {109, 60, slate},
        {142, 60, slate},
        {110, 59, slate},
        {110, 92, slate},
        // The monochrome image: (150, 60) to (181, 91).
        {150, 60, white},
        {165, 91, white},
        {166, 60, 0x000000},
        {181, 91, 0x000000},
        {182, 70, slate},
        // The bitmap: (200, 60) to (207, 67), then its two other loads.
        {200, 60, light},
        {203, 67, light},
        {204, 60, dark},
        {207, 60, dark},
        {204, 61, blue},
        {207, 67, blue},
        {208, 60, slate},
        {200, 68, slate},
        {220, 60, face},
        {223, 67, face},
        {224, 60, dark},
        {227, 67, blue},
        {240, 60, white},
        {243, 67, white},
        {244, 60, dark},
        {247, 67, blue},
    };
    for (const probe_t& p : probes) {
        const size_t at = (size_t(p.y) * width + size_t(p.x)) * 3;
        const uint32_t got = uint32_t(rgb[at]) << 16 | uint32_t(rgb[at + 1]) << 8 | rgb[at + 2];
        EXPECT_EQ(got, p.rgb) << p.x << "," << p.y;
    }
}

} // namespace
