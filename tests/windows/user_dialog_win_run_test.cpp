// win-run on tests/guest/win32/user_dialog.c with scripted keys: a modeless
// dialog from a windres DIALOGEX resource driven through IsDialogMessageA.
//
// Dialog 1's items in tab order: the text 30, radio buttons 10 (WS_GROUP,
// WS_TABSTOP), 11 and 12, the check box 20 (WS_GROUP, WS_TABSTOP), OK 1
// (WS_GROUP, WS_TABSTOP, the default) and Cancel 2 (WS_TABSTOP). A radio
// button carries WS_TABSTOP only while it is checked, so radio 10, the
// focus candidate WM_INITDIALOG names, has lost it and the focus goes on to
// the next tab stop, 20. Dialog 3 (DIALOG): text 40, push buttons 41 and
// 42, neither BS_DEFPUSHBUTTON: the first is the default.
//
// Placement, worked by hand: "MS Sans Serif" 8 has the base units 6 x 13;
// DIALOGEX 20, 20, 160, 100 gives the client area (30, 33) 240 x 163, and
// the caption (19) and 3-pixel border around it the window (27, 11) -
// (273, 199). OK at 40, 78, 50, 14 lies at client (60, 127) 75 x 23.
//
// The keys, from the focus on 20 with radio 10 checked (the item checks
// leave it so):
//   Shift+Tab: 20 -> 10 (backwards over 12 and 11, unchecked: no tab
//   stop); landing on a radio button clicks it: command 0000000A.
//   Down: 10 -> 11 (command 0000000B); Down: 11 -> 12 (0000000C); Down:
//   the group wraps to 10 (0000000A); Up: 10 -> 12, backwards from the
//   group's start to its last member (0000000C).
//   Tab: 12 -> 20. Space: the box clicks itself (00000014).
//   Escape: command 00000002 with the focus still on 20.
//   Tab, Tab: 20 -> OK -> Cancel; Enter on a push button: its own id,
//   command 00000002 from Cancel.
//   Shift+Tab, Shift+Tab: Cancel -> OK -> 20; Enter on the box, no push
//   button: the default id, command 00000001, which prints the states
//   (12 and the box checked) and ends the run.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "png_rgb.h"
#include "win_run_rig.h"

namespace {

using win_run_test::shell_quoted;

class UserDialogWinRun : public win_run_test::WinRun {
protected:
    win_run_test::outcome_t run_with(const std::string& script, const std::string& options) {
        put("user_dialog", "user_dialog.exe");
        const std::string file = dir + "/input.txt";
        std::ofstream(file) << script;
        return run(options + " --input " + shell_quoted(file) + " " + shell_quoted(dir) + " user_dialog.exe");
    }
};

// A key pressed and let go at `ms`.
std::string press(int ms, const char* vk) {
    return std::to_string(ms) + " key " + vk + " down\n" + std::to_string(ms + 20) + " key " + vk + " up\n";
}
std::string shift_tab(int ms) {
    return std::to_string(ms) + " key 0x10 down\n" + press(ms + 10, "0x09") + std::to_string(ms + 50) +
           " key 0x10 up\n";
}

const char* const checks = "classic_made 00000001 00000000\n"
                           "classic_init_focus 00000029 00000000\n"
                           "classic_defid 534B0029 00000000\n"
                           "classic_text 00000007 00000000 Classic\n"
                           // From 42 the walk wraps over the text to 41;
                           // back from 41 it wraps to the last child, 42.
                           "classic_tab 00000029 00000000\n"
                           "classic_back 0000002A 00000000\n"
                           "classic_destroy 00000001 00000000\n"
                           "missing_resource 00000000 00000000\n"
                           "made 00000001 00000000\n"
                           "init_focus 0000000A 00000000\n"
                           "init_parameter 0000004D 00000000\n"
                           "focus 00000014 00000000\n"
                           "defid 534B0001 00000000\n"
                           "ok_text 00000002 00000000 OK\n"
                           "set_text 00000001 00000000\n"
                           "label_text 0000000B 00000000 Difficulty:\n"
                           // ERROR_NOT_FOUND (1168).
                           "no_item 00000000 00000490\n"
                           "no_item_text 00000000 00000490\n"
                           "item_id 00000014 00000000\n"
                           "check_box 00000001 00000000\n"
                           "box_checked 00000001 00000000\n"
                           "uncheck_box 00000001 00000000\n"
                           "radio 00000001 00000000\n"
                           "radio_state 00000004 00000000\n"
                           "radio_reversed 00000001 00000000\n"
                           // 0 to FFFFFFFFh, 10 checked.
                           "radio_wide 00000001 00000000\n"
                           "radio_state_after 00000001 00000000\n"
                           // Forward from 12 the group wraps to 10;
                           // backward from the group's start 10 to 12.
                           "group_next 0000000A 00000000\n"
                           "group_previous 0000000C 00000000\n"
                           "dialog_rect 001B000B 011100C7\n"
                           "ok_rect 005A00A0 00A500B7\n"
                           "cancel_rect 00B400A0 00FF00B7\n"
                           "ready\n";

TEST_F(UserDialogWinRun, KeysMoveTheFocusAndPressButtons) {
    std::string script;
    int t = 1000;
    const auto key = [&](const char* vk) {
        script += press(t, vk);
        t += 100;
    };
    const auto back = [&] {
        script += shift_tab(t);
        t += 100;
    };
    back();
    for (const char* vk : {"0x28", "0x28", "0x28", "0x26", "0x09", "0x20", "0x1B", "0x09", "0x09", "0x0D"})
        key(vk);
    back();
    back();
    key("0x0D");
    const win_run_test::outcome_t o = run_with(script, "--limit 10");
    EXPECT_EQ(o.exit_code, 0) << o.err;
    const std::string expected = std::string(checks) + "command 0000000A 0000000A\n"
                                                       "command 0000000B 0000000B\n"
                                                       "command 0000000C 0000000C\n"
                                                       "command 0000000A 0000000A\n"
                                                       "command 0000000C 0000000C\n"
                                                       "command 00000014 00000014\n"
                                                       "command 00000002 00000014\n"
                                                       "command 00000002 00000002\n"
                                                       "command 00000001 00000014\n"
                                                       "states 0 0 1 1\n"
                                                       "quit\n";
    EXPECT_EQ(o.out, expected);
}

// Two Tabs: 20 -> OK -> Cancel. Cancel, focused, shows the default
// button's black frame and OK does not.
TEST_F(UserDialogWinRun, FocusedPushButtonPicture) {
    const std::string png = dir + "/screen.png";
    const win_run_test::outcome_t o =
        run_with(press(1000, "0x09") + press(1100, "0x09"), "--limit 3 --png " + shell_quoted(png));
    EXPECT_EQ(o.exit_code, 124) << o.err;
    EXPECT_EQ(o.out, checks);
    win_run_test::screen_t screen;
    ASSERT_NO_FATAL_FAILURE(win_run_test::read_screen(png, screen));
    const auto at = [&](uint32_t x, uint32_t y) { return screen.at(x, y); };
    // The rectangles the program printed: OK (90, 160) - (165, 183),
    // Cancel (180, 160) - (255, 183); the client area from (30, 33).
    EXPECT_EQ(at(180, 160), 0x000000u) << "Cancel's default frame";
    EXPECT_EQ(at(254, 182), 0x000000u) << "Cancel's default frame, bottom right";
    EXPECT_NE(at(90, 160), 0x000000u) << "OK without the frame";
    EXPECT_EQ(at(200, 140), 0xD4D0C8u) << "dialog background";
    EXPECT_EQ(at(31, 34), 0xD4D0C8u) << "client area's corner";
    const win_run_test::golden_crop_t crops[] = {{"user_dialog_focus.png", 27, 11, 246, 188}};
    win_run_test::expect_golden_crops(screen, crops);
}

} // namespace
