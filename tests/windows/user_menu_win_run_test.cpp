// win-run on tests/guest/win32/user_menu.c with scripted mouse input: the
// menu bar of its windres MENU resource, the item functions, and the menu
// loop opening popups and choosing items. Expected lines are worked by
// hand from the menu rules and the advance widths of the Tahoma 13 raster
// row (windows/gdi/font_tables.inc, row 6).
//
// The window lies at (100, 50), 300 x 200, with a 3-pixel border and a
// caption: its menu bar is screen y 72..90 from x 103. Bar items are their
// label width + 12 wide: File (F i l e = 16) 103..130, Options (37)
// 131..179, Help (22) 180..213, Deep (26) 214..251. A popup opens with its
// window at the bar item's bottom-left corner (y 91) or at the parent
// item's top-right corner, its items 3 pixels in; items are 17 high (cell
// 13 + 4), separators 9; a popup is the widest label + 36 wide, or + the
// widest accelerator + 44:
//   File (106, 94): Open (label 26, Ctrl+O 34: 104 wide) y 94..110,
//     separator 111..119, Exit 120..136.
//   Options (134, 94), 41 + 36 = 77 wide: Sound 94, Grayed 111, Disabled
//     128, Level 145..161.
//   Level (214, 148) = Options' (134 + 77, 94 + 51) + 3: Easy 148, Hard 165.
//   Deep: level k's items at (217 + 45 (k - 1), 94 + 3 (k - 1)), 42 wide.
// WM_MENUSELECT's wParam is the index (a popup) or the id, and the item's
// flags with MF_HILITE (80h) and MF_MOUSESELECT (8000h) in the high word;
// a resource's popup is 10h, its last item of a menu has MF_END (80h, the
// same bit as MF_HILITE).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "png_rgb.h"
#include "win_run_rig.h"

namespace {

using win_run_test::read_png_rgb;
using win_run_test::shell_quoted;

class UserMenuWinRun : public win_run_test::WinRun {
protected:
    win_run_test::outcome_t run_with(const std::string& script, const std::string& options,
                                     const std::string& arguments = "") {
        put("user_menu", "user_menu.exe");
        const std::string file = dir + "/input.txt";
        std::ofstream(file) << script;
        return run(options + " --input " + shell_quoted(file) + " " + shell_quoted(dir) + " user_menu.exe" +
                   (arguments.empty() ? "" : " " + arguments));
    }
};

const char* const checks = "bar_count 00000004 00000000\n"
                           "file_count 00000003 00000000\n"
                           "options_count 00000004 00000000\n"
                           "open_id 00000065 00000000\n"
                           "separator_id 00000000 00000000\n"
                           "popup_id FFFFFFFF 00000000\n"
                           "past_end_id FFFFFFFF 00000000\n"
                           "hard_id 000000D4 00000000\n"
                           "no_submenu 00000000 00000000\n"
                           "deep_id 00000384 00000000\n"
                           "check_easy 00000000 00000000\n"
                           "uncheck_easy 00000008 00000000\n"
                           "check_sound 00000008 00000000\n"
                           "check_missing FFFFFFFF 00000057\n"
                           "enable_grayed 00000001 00000000\n"
                           "gray_again 00000000 00000000\n"
                           "enable_disabled_bits 00000002 00000000\n"
                           "enable_past_end FFFFFFFF 00000057\n"
                           "check_bad_menu FFFFFFFF 00000057\n"
                           "missing_resource 00000000 00000000\n";

const char* const window_checks = "window_menu 00000001 00000000\n"
                                  "bad_window_menu 00000000 00000578\n"
                                  "system_menu_revert 00000000 00000000\n"
                                  "no_menu_track 00000000 00000000\n";

const char* const append_checks = "append_string 00000001 00000000\n"
                                  "append_count 00000005 00000000\n"
                                  "append_extra_id 000001F4 00000000\n"
                                  "append_separator 00000001 00000000\n"
                                  "append_self 00000000 00000057\n"
                                  "append_window 00000000 00000057\n"
                                  "append_b 00000001 00000000\n"
                                  "append_cycle 00000000 00000057\n"
                                  "append_deep_cycle 00000000 00000057\n"
                                  "append_bad_menu 00000000 00000057\n"
                                  "count_after 00000007 00000000\n"
                                  "destroy_a 00000001 00000000\n"
                                  "a_gone FFFFFFFF 00000000\n"
                                  "b_gone FFFFFFFF 00000000\n"
                                  "b_level_gone FFFFFFFF 00000000\n"
                                  "destroy_again 00000000 00000000\n"
                                  "destroy_b 00000000 00000000\n"
                                  // (65,536 - 4) / 6 separators.
                                  "zeros_count 00002AAA 00000000\n"
                                  "zeros_first_id 00000000 00000000\n"
                                  "destroy_zeros 00000001 00000000\n";

// The loop's opening of a bar item with a popup: the press on it.
std::string opening(const char* select, const char* popup) {
    return std::string("entermenuloop\ninitmenu 00000000 bar\nmenuselect ") + select +
           " bar\ninitmenupopup " + popup + "\n";
}

TEST_F(UserMenuWinRun, ClicksOpenPopupsAndChooseItems) {
    const std::string script = "# File, then Options, Level and Hard by moving; a click on Hard\n"
                               "1000 mouse 115 80 1\n"
                               "1020 mouse 115 80 0\n"
                               "1100 mouse 150 80 0\n"
                               "1200 mouse 150 150 0\n"
                               "1300 mouse 230 170 0\n"
                               "1400 mouse 230 170 1\n"
                               "1420 mouse 230 170 0\n"
                               "# Help, a bar item without popup\n"
                               "1600 mouse 195 80 1\n"
                               "1620 mouse 195 80 0\n"
                               "# File's separator\n"
                               "1800 mouse 115 80 1\n"
                               "1820 mouse 115 80 0\n"
                               "1900 mouse 130 115 0\n"
                               "2000 mouse 130 115 1\n"
                               "2020 mouse 130 115 0\n"
                               "# Options: Disabled is not chosen, Grayed is\n"
                               "2200 mouse 150 80 1\n"
                               "2220 mouse 150 80 0\n"
                               "2300 mouse 150 136 0\n"
                               "2400 mouse 150 136 1\n"
                               "2420 mouse 150 136 0\n"
                               "2500 mouse 150 119 0\n"
                               "2600 mouse 150 119 1\n"
                               "2620 mouse 150 119 0\n"
                               "# File, then a right-button press in the client area cancels\n"
                               "2800 mouse 115 80 1\n"
                               "2820 mouse 115 80 0\n"
                               "2900 mouse 200 150 2\n"
                               "2920 mouse 200 150 0\n"
                               "# Deep: seven levels open, the eighth stays closed\n"
                               "3100 mouse 230 80 1\n"
                               "3120 mouse 230 80 0\n"
                               "3200 mouse 237 102 0\n"
                               "3300 mouse 282 105 0\n"
                               "3400 mouse 327 108 0\n"
                               "3500 mouse 372 111 0\n"
                               "3600 mouse 417 114 0\n"
                               "3700 mouse 462 117 0\n"
                               "3800 mouse 507 120 0\n"
                               "3900 mouse 200 150 2\n"
                               "3920 mouse 200 150 0\n"
                               "# File, Exit\n"
                               "4100 mouse 115 80 1\n"
                               "4120 mouse 115 80 0\n"
                               "4200 mouse 130 128 1\n"
                               "4220 mouse 130 128 0\n";
    const win_run_test::outcome_t o = run_with(script, "--limit 10");
    EXPECT_EQ(o.exit_code, 0) << o.err;

    std::string expected = std::string(checks) + window_checks + append_checks + "ready\n";
    // Options replaces File in the same popup window (no uninit); at the end
    // every popup window gets WM_UNINITMENUPOPUP with its last menu.
    expected += opening("80900000", "00000000 file");
    expected += "menuselect 80900001 bar\ninitmenupopup 00000001 options\n"
                "menuselect 80900003 options\ninitmenupopup 00000003 level\n"
                "menuselect 808000D4 level\n"
                "uninitmenupopup 00000000 options\nuninitmenupopup 00000000 level\n"
                "exitmenuloop\ncommand 000000D4\n";
    // Help: pressed and released on the bar.
    expected += "entermenuloop\ninitmenu 00000000 bar\nmenuselect 8080012C bar\nexitmenuloop\n"
                "command 0000012C\n";
    // The separator: MF_SEPARATOR without the highlight, its id 0 chosen.
    expected += opening("80900000", "00000000 file");
    expected += "menuselect 88000000 file\nuninitmenupopup 00000000 file\nexitmenuloop\ncommand 00000000\n";
    // Disabled (2) stays, Grayed (1) is chosen.
    expected += opening("80900001", "00000001 options");
    expected += "menuselect 808200CB options\nmenuselect 808100CA options\n"
                "uninitmenupopup 00000000 options\nexitmenuloop\ncommand 000000CA\n";
    // A right-button press ends the loop without a command.
    expected += opening("80900000", "00000000 file");
    expected += "uninitmenupopup 00000000 file\nexitmenuloop\n";
    // Deep: levels 1 to 7 open; the item of level 7 opens nothing.
    expected += opening("80900003", "00000003 deep");
    expected += "menuselect 80900000 deep\ninitmenupopup 00000000 deep1\n";
    for (int k = 2; k <= 6; ++k)
        expected += "menuselect 80900000 deep" + std::to_string(k - 1) + "\ninitmenupopup 00000000 deep" +
                    std::to_string(k) + "\n";
    expected += "menuselect 80900000 deep6\n";
    expected += "uninitmenupopup 00000000 deep\n";
    for (int k = 1; k <= 6; ++k)
        expected += "uninitmenupopup 00000000 deep" + std::to_string(k) + "\n";
    expected += "exitmenuloop\n";
    // Exit.
    expected += opening("80900000", "00000000 file");
    expected += "menuselect 80800066 file\nuninitmenupopup 00000000 file\nexitmenuloop\ncommand 00000066\n";
    expected += "quit 00000000 00000000\n";
    EXPECT_EQ(o.out, expected);
}

// WM_QUIT posted while the loop runs (from WM_INITMENU) ends the loop and
// still reaches the program's own loop with its code.
TEST_F(UserMenuWinRun, QuitDuringTrackingReachesTheProgram) {
    const win_run_test::outcome_t o =
        run_with("1000 mouse 115 80 1\n1020 mouse 115 80 0\n", "--limit 10", "quit");
    EXPECT_EQ(o.exit_code, 42) << o.err;
    EXPECT_EQ(o.out, std::string(window_checks) + "ready\n" + opening("80900000", "00000000 file") +
                         "uninitmenupopup 00000000 file\nexitmenuloop\nquit 0000002A 00000000\n");
}

// The screen with Options and its Level popup open and Hard highlighted.
TEST_F(UserMenuWinRun, OpenPopupPicture) {
    const std::string png = dir + "/screen.png";
    const win_run_test::outcome_t o = run_with("1000 mouse 150 80 1\n1020 mouse 150 80 0\n"
                                               "1100 mouse 150 150 0\n1200 mouse 230 170 0\n",
                                               "--limit 3 --png " + shell_quoted(png));
    // The loop is still running when the time is up.
    EXPECT_EQ(o.exit_code, 124) << o.err;
    win_run_test::screen_t screen;
    ASSERT_NO_FATAL_FAILURE(win_run_test::read_screen(png, screen));
    const win_run_test::pixel_probe_t probes[] = {
        // Options' window (131, 91), 83 x 74: three frames D4D0C8/404040,
        // FFFFFF/808080, D4D0C8.
        // (The Level popup covers its bottom-right corner.)
        {"outer frame top-left", 131, 91, 0xD4D0C8},
        {"outer frame bottom", 150, 164, 0x404040},
        {"outer frame right", 213, 100, 0x404040},
        {"middle frame top-left", 132, 92, 0xFFFFFF},
        {"middle frame bottom", 150, 163, 0x808080},
        {"middle frame right", 212, 100, 0x808080},
        {"inner frame", 133, 93, 0xD4D0C8},
        // Sound's check mark at (134, 95): glyph pixels (5, 5) and (11, 7).
        {"check mark", 139, 100, 0x000000},
        {"check mark right arm", 145, 102, 0x000000},
        {"beside the check mark", 140, 100, 0xD4D0C8},
        {"Sound's background", 205, 100, 0xD4D0C8},
        // Level (y 145..161) and Hard (y 165..181 in the Level popup) lit.
        {"Level lit", 205, 150, 0x0A246A},
        {"Hard lit", 270, 170, 0x0A246A},
        {"Easy not lit", 270, 152, 0xD4D0C8},
        {"Level popup frame", 211, 145, 0xD4D0C8},
        // The bar's Options item pressed: sunken, 808080 above and left.
        {"pressed bar item", 131, 73, 0x808080},
        {"pressed bar item bottom-right", 179, 90, 0xFFFFFF},
    };
    win_run_test::expect_pixels(screen, probes);

    // The window and its popups, kept as a golden picture.
    const win_run_test::golden_crop_t crops[] = {{"user_menu_popup.png", 100, 50, 300, 200}};
    win_run_test::expect_golden_crops(screen, crops);
}

} // namespace
