// win-run on tests/guest/win32/user_input.c with scripted keys and mouse: a
// click activates the program's pop-up at (100, 50) and gives it the focus,
// then typing Shift+A, A, Ctrl+A, Caps Lock, A, F1, Alt+A and Esc. The
// expected lines are written by hand from the Windows rules and the PC
// keyboard: key lParam = repeat 1 | scan << 16 | bit 29 with Alt down |
// bits 30 and 31 for a release; scan codes (set 1) Shift 2Ah, A 1Eh, Ctrl
// 1Dh, Caps Lock 3Ah, F1 3Bh, Alt 38h, Esc 01h; GetKeyState is negative
// while down with bit 0 turning at each press; TranslateMessage types 'A'
// with Shift, 'a' without (Caps Lock ignored), 01h with Ctrl, WM_SYSCHAR
// 'a' with Alt, nothing for F1; the pop-up's client area starts at its
// corner, so the click at (150, 100) is (50, 50). mouse_event's absolute
// 32768 is the middle of the 640 x 480 screen, 20480 and 13653 are (200,
// 100); SetCursorPos(-1, 10) is limited to (640, 10); a pop-up's style gets
// WS_CLIPSIBLINGS (94000000h).
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "win_run_rig.h"

namespace {

// An empty subclass of the win-run rig, so the test below gets the rig's put, run, dir and outcome
// without adding state.
class UserInputWinRun : public win_run_test::WinRun {};

// The program is started through the command line with a scripted input file, so its own log lines
// show how each key and click was turned into messages and state. The whole run is judged by one
// comparison of its standard output.
TEST_F(UserInputWinRun, KeysMouseCursorAndCaret) {
    put("user_input", "user_input.exe");
    // The script is written into the rig's working directory, next to the program, and its path is
    // handed to the run below.
    const std::string script = dir + "/input.txt";
    // Each line is a time, then either "mouse x y button" (1 presses and 0 releases) or "key vk
    // down|up", and lines starting with # carry no event. Keys are given by virtual-key code, in
    // hex or as a letter: 10h Shift, 11h Ctrl, 14h Caps Lock, 70h F1, 12h Alt and 1Bh Esc. Escape
    // gets a press but no release, so it stays down to the end. That is why keyboard_state_escape
    // reads 81h: down, and toggled by its one press.
    std::ofstream(script) << "# a click on the window, then typing\n"
                             "200 mouse 150 100 1\n"
                             "220 mouse 150 100 0\n"
                             "300 key 0x10 down\n"
                             "320 key A down\n"
                             "340 key A up\n"
                             "360 key 0x10 up\n"
                             "400 key A down\n"
                             "420 key A up\n"
                             "440 key 0x11 down\n"
                             "460 key A down\n"
                             "480 key A up\n"
                             "500 key 0x11 up\n"
                             "520 key 0x14 down\n"
                             "540 key 0x14 up\n"
                             "560 key A down\n"
                             "580 key A up\n"
                             "600 key 0x70 down\n"
                             "620 key 0x70 up\n"
                             "640 key 0x12 down\n"
                             "660 key A down\n"
                             "680 key A up\n"
                             "700 key 0x12 up\n"
                             "750 key 0x1B down\n";
    // The script path and the directory are quoted for the shell, so a path with spaces or quotes
    // stays one argument.
    const win_run_test::outcome_t outcome = run("--limit 20 --input " + win_run_test::shell_quoted(script) +
                                                " " + win_run_test::shell_quoted(dir) + " user_input.exe");
    // Worked lines: the click's lParam 00320032 is (150 - 100, 100 - 50) = (50, 50). Each
    // keydown's third column is GetKeyState of its key, so A's bit 0 goes 81h, 80h, 81h, 80h, 81h
    // over its five presses, and its keyup column shows 1 then 0. The two columns after that
    // follow Shift and Ctrl. Alt+A's syskeyup E01E0001 carries bit 29, while Alt's own release
    // C0380001 does not. MapVirtualKey of BAh with type 2 gives ';' (3Bh). mouse_event_down's
    // 00320064 is (200 - 100, 100 - 50). The removed press turns the left button's queued 1 into
    // FFFFFF80. The short name buffer of 5 takes "Back" plus the terminator and reports 10 with
    // last error 7Ah (122).
    const std::string expected = "register 00000001 00000000\n"
                                 "created 00000001 00000000\n"
                                 "lbuttondown 00000001 00320032 FFFFFF81\n"
                                 "lbuttonup 00000000 00320032 00000001\n"
                                 "keydown 00000010 002A0001 FFFFFF81 FFFFFF81 00000000\n"
                                 "keydown 00000041 001E0001 FFFFFF81 FFFFFF81 00000000\n"
                                 "char 00000041 001E0001\n"
                                 "keyup 00000041 C01E0001 00000001\n"
                                 "keyup 00000010 C02A0001 00000001\n"
                                 "keydown 00000041 001E0001 FFFFFF80 00000001 00000000\n"
                                 "char 00000061 001E0001\n"
                                 "keyup 00000041 C01E0001 00000000\n"
                                 "keydown 00000011 001D0001 FFFFFF81 00000001 FFFFFF81\n"
                                 "keydown 00000041 001E0001 FFFFFF81 00000001 FFFFFF81\n"
                                 "char 00000001 001E0001\n"
                                 "keyup 00000041 C01E0001 00000001\n"
                                 "keyup 00000011 C01D0001 00000001\n"
                                 "keydown 00000014 003A0001 FFFFFF81 00000001 00000001\n"
                                 "keyup 00000014 C03A0001 00000001\n"
                                 "keydown 00000041 001E0001 FFFFFF80 00000001 00000001\n"
                                 "char 00000061 001E0001\n"
                                 "keyup 00000041 C01E0001 00000000\n"
                                 "keydown 00000070 003B0001 FFFFFF81 00000001 00000001\n"
                                 "keyup 00000070 C03B0001 00000001\n"
                                 "syskeydown 00000012 20380001 FFFFFF81 00000001 00000001\n"
                                 "syskeydown 00000041 201E0001 FFFFFF81 00000001 00000001\n"
                                 "syschar 00000061 201E0001\n"
                                 "syskeyup 00000041 E01E0001 00000001\n"
                                 "syskeyup 00000012 C0380001 00000001\n"
                                 "keydown 0000001B 00010001 FFFFFF81 00000001 00000001\n"
                                 "char 0000001B 00010001\n"
                                 "state_capital 00000001 00000000\n"
                                 "async_capital 00000001 00000000\n"
                                 "state_shift 00000001 00000000\n"
                                 "state_lshift 00000001 00000000\n"
                                 "state_rshift 00000000 00000000\n"
                                 "state_lcontrol 00000001 00000000\n"
                                 "state_a 00000001 00000000\n"
                                 "state_lbutton 00000001 00000000\n"
                                 "keyboard_state 00000001 00000000\n"
                                 "keyboard_state_capital 00000001 00000000\n"
                                 "keyboard_state_escape 00000081 00000000\n"
                                 "keyboard_type 00000004 00000000\n"
                                 "keyboard_subtype 00000000 00000000\n"
                                 "map_1d_3 000000A2 00000000\n"
                                 "map_9d_3 000000A3 00000000\n"
                                 "map_41_4 0000001E 00000000\n"
                                 "map_a1_0 00000036 00000000\n"
                                 "map_36_1 00000010 00000000\n"
                                 "map_ba_2 0000003B 00000000\n"
                                 "oem_tilde 00010029 00000000\n"
                                 "oem_7f FFFFFFFF 00000000\n"
                                 "oem_nul 00030003 00000000\n"
                                 "to_ascii_ctrl_2 00000000 00000000\n"
                                 "to_ascii_ctrl_2_char 0000EEEE 00000000\n"
                                 "to_ascii_shift_a 00000001 00000000\n"
                                 "to_ascii_shift_a_char 0000EE41 00000000\n"
                                 "key_name_4e 00000005 00000000 Num +\n"
                                 "key_name_4f 00000005 00000000 Num 1\n"
                                 "key_name_e0_1d 0000000A 00000000 Right Ctrl\n"
                                 "key_name_size_5 0000000A 0000007A Back\n"
                                 "key_name_w 00000005 00000000\n"
                                 "key_name_w_text 00000001 00000000\n"
                                 "cursor_pos 00000001 150 100\n"
                                 "set_cursor_pos 00000001 00000000\n"
                                 "cursor_pos 00000001 200 80\n"
                                 "set_cursor_pos_638_478 00000001 00000000\n"
                                 "cursor_pos 00000001 200 80\n"
                                 "set_cursor_pos_minus_1 00000001 00000000\n"
                                 "cursor_pos 00000001 640 10\n"
                                 "clip_cursor 00000001 00000000\n"
                                 "show_cursor_hide FFFFFFFF 00000000\n"
                                 "show_cursor_show 00000000 00000000\n"
                                 "show_cursor_show_again 00000001 00000000\n"
                                 "show_cursor_back 00000000 00000000\n"
                                 "cursors_loaded 00000001 00000000\n"
                                 "set_cursor_beam_was_arrow 00000001 00000000\n"
                                 "set_cursor_beam_again 00000001 00000000\n"
                                 "get_cursor_beam 00000001 00000000\n"
                                 "mouse_event_pos 00000001 320 240\n"
                                 "mouse_event_down_up none\n"
                                 "mouse_event_pos 00000001 200 100\n"
                                 "async_lbutton_pressed FFFFFF80 00000000\n"
                                 "state_lbutton_queued 00000001 00000000\n"
                                 "mouse_event_down 00000201 00000001 00320064\n"
                                 "state_lbutton_removed FFFFFF80 00000000\n"
                                 "mouse_event_up 00000202 00000000 00320064\n"
                                 "state_lbutton_released 00000000 00000000\n"
                                 "hide_caret 00000001 00000000\n"
                                 "hide_caret_none 00000000 00000578\n"
                                 "window_from_point 00000001 00000000\n"
                                 "focus 00000001 00000000\n"
                                 "long_style 94000000 00000000\n"
                                 "quit\n";
    // The error stream is printed only on a mismatch, to show what the program or the runner
    // reported.
    EXPECT_EQ(outcome.out, expected) << outcome.err;
    // A zero exit code is expected after the program's "quit" line.
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
}

} // namespace
