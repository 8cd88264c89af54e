// win-run on tests/guest/win32/user_modal.c with scripted clicks and keys:
// modal dialogs by DialogBoxParamA and the built-in message boxes.
//
// Where the clicks go, worked by hand. The owner is a plain popup at (0, 0),
// 400 x 300. Dialog 1 ("MS Sans Serif" 8: base units 6 x 13) at 20, 20 has
// its client area at (30, 33); OK (40, 78, 50, 14) covers client (60, 127)
// 75 x 23, so its middle is the screen's (127, 171).
// A box with short text and two buttons: Cw 178, Ch 94, centred on the
// owner at (111, 103); button i at client (11 + 81 i, 60), "No" (i 1)
// with its middle at (240, 174). Three buttons: Cw 259, at (70, 103); the
// third button's middle (70 + 173 + 37, 174) = (280, 174).
// Without clicks: EndDialog(9) in WM_INITDIALOG returns 9 at once, a
// second thread's EndDialog(5) ends its dialog with 5, a dialog its own
// procedure destroys returns 0, the desktop as parent is disabled inside and
// enabled after (3 from a timer), an inner dialog whose WM_INITDIALOG ends
// the outer one takes that request (1) and the outer ends later (2), and
// WM_QUIT (33) ends the loop with 0 and reaches the next GetMessage.
// Keys: Enter presses the focused button (the default one), Escape is
// IDCANCEL.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "png_rgb.h"
#include "win_run_rig.h"

namespace {

using win_run_test::shell_quoted;

std::string click(int ms, int x, int y) {
    const std::string at = " mouse " + std::to_string(x) + " " + std::to_string(y);
    return std::to_string(ms) + at + " 0\n" + std::to_string(ms + 40) + at + " 1\n" +
           std::to_string(ms + 80) + at + " 0\n";
}
std::string press(int ms, const char* vk) {
    return std::to_string(ms) + " key " + vk + " down\n" + std::to_string(ms + 20) + " key " + vk + " up\n";
}

class UserModalWinRun : public win_run_test::WinRun {};

TEST_F(UserModalWinRun, DialogsAndBoxesAnswerTheirScript) {
    put("user_modal", "user_modal.exe");
    const std::string script = click(1500, 127, 171) + // dialog 1: OK, EndDialog(7)
                               click(2500, 240, 174) + // MB_YESNO: "No"
                               press(3000, "0x0D") +   // MB_YESNOCANCEL | MB_DEFBUTTON2: "No"
                               press(3500, "0x1B") +   // MB_OKCANCEL: Escape
                               click(4000, 280, 174) + // MB_ABORTRETRYIGNORE: "Ignore"
                               click(4500, 280, 174) + // MB_CANCELTRYCONTINUE: "Continue"
                               press(5000, "0x0D") +   // MB_YESNO | MB_DEFBUTTON3: "Yes"
                               press(5500, "0x0D");    // WinHelp's box: OK
    const std::string file = dir + "/input.txt";
    std::ofstream(file) << script;
    const std::string png = dir + "/screen.png";
    // Nobody answers the last box: the run ends at its limit.
    const win_run_test::outcome_t o = run("--limit 8 --png " + shell_quoted(png) + " --input " +
                                          shell_quoted(file) + " " + shell_quoted(dir) + " user_modal.exe");
    EXPECT_EQ(o.exit_code, 124) << o.err;
    const char* const after =
        "  owner_disabled_inside 00000001 owner_enabled_after 00000001 dialog_gone 00000001\n";
    EXPECT_EQ(o.out, std::string("click 00000007 00000000\n") + after + "end_in_init 00000009 00000000\n" +
                         after + "end_from_thread 00000005 00000000\n" + after +
                         "destroyed 00000000 00000000\n" + after + "desktop 00000003 00000000\n" + after +
                         "nested 00000002 00000000\n" + after + "nested_inner 00000001 00000000\n" +
                         "quit 00000000 00000000\n" + after + "next_get 00000000 00000021\n" +
                         "yes_no 00000007 00000000\n"
                         "yes_no_cancel_def2 00000007 00000000\n"
                         "ok_cancel 00000002 00000000\n"
                         "abort_retry_ignore 00000005 00000000\n"
                         "cancel_try_continue 0000000B 00000000\n"
                         "yes_no_def3 00000006 00000000\n"
                         "help_quit 00000001 00000000\n"
                         "help_contents 00000001 00000000\n"
                         "beep 00000001 00000000\n"
                         "ready\n");
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(win_run_test::read_png_rgb(png, width, height, rgb)) << png;
    ASSERT_EQ(width, 640u);
    ASSERT_EQ(height, 480u);
    // The last box has no owner, so it is centred on the screen; the
    // golden was looked at by eye.
    win_run_test::expect_golden_rgb(win_run_test::crop_rgb(rgb, width, 200, 160, 240, 150), 240, 150,
                                    "user_modal_box.png");
}

// two_dlls.exe shows MessageBoxA(0, "text", "caption", MB_OK) and waits.
// No MB_ICON value: no icon, the text at the left margin. The client area
// is 97 x 94 (the one-button row is wider than "text" + 22), centred on the
// screen at (272, 193), the 3-pixel frame and caption around it from (269,
// 171), 103 x 119.
TEST_F(UserModalWinRun, BoxWithoutAnIconFlagShowsNoIcon) {
    put("two_dlls", "two_dlls.exe");
    const std::string png = dir + "/screen.png";
    const win_run_test::outcome_t o =
        run("--limit 1 --png " + shell_quoted(png) + " " + shell_quoted(dir) + " two_dlls.exe");
    EXPECT_EQ(o.exit_code, 124) << o.err;
    EXPECT_NE(o.err.find("caption\ntext\n"), std::string::npos) << o.err;
    win_run_test::screen_t screen;
    ASSERT_NO_FATAL_FAILURE(win_run_test::read_screen(png, screen));
    ASSERT_NO_FATAL_FAILURE(win_run_test::expect_box_without_icon(screen, 272, 193));
    // The golden was looked at by eye.
    win_run_test::expect_golden_rgb(win_run_test::crop_rgb(screen.rgb, screen.width, 269, 171, 103, 119), 103,
                                    119, "user_box_no_icon.png");
}

} // namespace
