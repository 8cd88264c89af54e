// win-run on tests/guest/win32/user_window.c, the first window program: a
// class, an overlapped window (CW_USEDEFAULT: (100, 100), 540 x 380 on the
// 640 x 480 screen) with a child at (10, 10), 100 x 50, id 7, a 100 ms
// timer whose fifth WM_TIMER destroys the main window, whose WM_DESTROY
// posts the quit with code 3. Every message the procedure gets is a line
// "window message wParam lParam"; "*" stands for a pointer to a structure.
//
// The expected text is worked out by hand from the window manager's rules:
// creation sends WM_GETMINMAXINFO (24h, captioned windows only),
// WM_NCCREATE (81h), WM_NCCALCSIZE (83h) and WM_CREATE (1), then for a
// child WM_SIZE (5, MAKELPARAM(100, 50)), WM_MOVE (3, MAKELPARAM(10, 10))
// and WM_PARENTNOTIFY (210h, MAKEWPARAM(WM_CREATE, 7)) to its parent.
// Showing the main window sends WM_SHOWWINDOW (18h, 1), WM_WINDOWPOSCHANGING
// (46h) twice with the default procedure's WM_GETMINMAXINFO, then the
// activation of the program's first window (WM_QUERYNEWPALETTE 30Fh,
// WM_ACTIVATEAPP 1Ch with the desktop thread's id, WM_NCACTIVATE 86h,
// WM_GETTEXT 0Dh for the caption, WM_ACTIVATE 6, WM_SETFOCUS 7), the frame
// (WM_NCPAINT 85h, the caption's WM_GETTEXT) and background (WM_ERASEBKGND
// 14h), WM_WINDOWPOSCHANGED (47h) and, from the default procedure, WM_SIZE
// and WM_MOVE with the window rectangle. Showing the child: WM_SHOWWINDOW,
// WM_WINDOWPOSCHANGING, the parent's background erased under it,
// WM_WINDOWPOSCHANGED. The first WM_PAINTs of both, with the child's frame
// and background, come before the first timer. Destruction hides the main
// window first (WM_SHOWWINDOW 0, the position messages, WM_KILLFOCUS 8),
// then sends WM_DESTROY (2) to the window, hides the child, sends
// WM_PARENTNOTIFY (MAKEWPARAM(WM_DESTROY, 7)) to the parent before the
// child's WM_DESTROY and WM_NCDESTROY (82h), then the window's
// WM_NCDESTROY. The default procedure's WM_NCCALCSIZE takes the frame off
// the main window (border 3, caption 19): its client area starts at screen
// (103, 122).
//
// The scripted run clicks at screen (300, 300), client (197, 178) of the
// main window, at 150 ms and again at 350 ms (released 20 ms after each):
// each press is hit-tested (84h, lParam 012C012Ch), asked about activation
// (21h, MAKELPARAM(HTCLIENT, message)) and the cursor (20h), then arrives
// with MK_LBUTTON; the first one's cursor move follows as one WM_MOUSEMOVE
// (200h) at the cursor's place; with CS_DBLCLKS the second press, 200 ms
// later at the same point, is WM_LBUTTONDBLCLK (203h). The clicks fall
// between the timer's first and second, and third and fourth, messages.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "win_run_rig.h"

namespace {

class UserWindowWinRun : public win_run_test::WinRun {};

const char* const creation = "main 00000024 00000000 *\n"
                             "main 00000081 00000000 *\n"
                             "main 00000083 00000000 *\n"
                             "main 00000001 00000000 *\n"
                             "main 00000018 00000001 00000000\n"
                             "main 00000046 00000000 0035FF4C\n"
                             "main 00000024 00000000 *\n"
                             "main 00000046 00000000 0035FF4C\n"
                             "main 00000024 00000000 *\n"
                             "main 0000030F 00000000 00000000\n"
                             "main 0000001C 00000001 00001005\n"
                             "main 00000086 00000001 00100DF0\n"
                             "main 0000000D 000001FE 0035FD04\n"
                             "main 00000006 00000001 00100DF0\n"
                             "main 00000007 00000000 00000000\n"
                             "main 00000085 00000001 00000000\n"
                             "main 0000000D 000001FE 0035FD04\n"
                             "main 00000014 00200E08 00000000\n"
                             "main 00000047 00000000 0035FF4C\n"
                             "main 00000005 00000000 017C021C\n"
                             "main 00000003 00000000 00640064\n"
                             "created main\n"
                             "child 00000081 00000000 *\n"
                             "child 00000083 00000000 *\n"
                             "child 00000001 00000000 *\n"
                             "child 00000005 00000000 00320064\n"
                             "child 00000003 00000000 000A000A\n"
                             "main 00000210 00070001 child\n"
                             "child 00000018 00000001 00000000\n"
                             "child 00000046 00000000 0035FF4C\n"
                             "main 00000014 00200E08 00000000\n"
                             "child 00000047 00000000 0035FF4C\n"
                             "created child\n"
                             "timer 00000001\n"
                             "main 0000000F 00000000 00000000\n"
                             "child 0000000F 00000000 00000000\n"
                             "child 00000085 00000001 00000000\n"
                             "child 00000014 00200E08 00000000\n";

const char* const timer = "main 00000113 00000001 00000000\n";

const char* const destruction = "main 00000018 00000000 00000000\n"
                                "main 00000046 00000000 0035FEE8\n"
                                "main 00000024 00000000 *\n"
                                "main 00000008 00000000 00000000\n"
                                "main 00000047 00000000 0035FEE8\n"
                                "main 00000005 00000000 017C021C\n"
                                "main 00000003 00000000 00640064\n"
                                "main 00000002 00000000 00000000\n"
                                "child 00000018 00000000 00000000\n"
                                "main 00000210 00070002 child\n"
                                "child 00000002 00000000 00000000\n"
                                "child 00000082 00000000 00000000\n"
                                "main 00000082 00000000 00000000\n"
                                "quit 00000003\n";

TEST_F(UserWindowWinRun, TimerLoopEndsWithTheQuitCode) {
    put("user_window", "user_window.exe");
    const win_run_test::outcome_t outcome = run_program("user_window.exe");
    std::string expected = creation;
    for (int i = 0; i < 5; ++i) expected += timer;
    expected += destruction;
    EXPECT_EQ(outcome.out, expected) << outcome.err;
    EXPECT_EQ(outcome.exit_code, 3) << outcome.err;
}

TEST_F(UserWindowWinRun, ScriptedClicksMakeADoubleClick) {
    put("user_window", "user_window.exe");
    const std::string script = dir + "/clicks.txt";
    std::ofstream(script) << "# two clicks 200 ms apart on the main window's client area\n"
                             "150 mouse 300 300 1\n"
                             "170 mouse 300 300 0\n"
                             "350 mouse 300 300 1\n"
                             "370 mouse 300 300 0\n";
    const win_run_test::outcome_t outcome = run("--limit 10 --input " + win_run_test::shell_quoted(script) + " " +
                                                win_run_test::shell_quoted(dir) + " user_window.exe dblclk");
    const std::string press = "main 00000084 00000000 012C012C\n"
                              "main 00000021 main 02010001\n"
                              "main 00000020 main 02010001\n"
                              "main 00000201 00000001 00B200C5\n";
    const std::string move = "main 00000084 00000000 012C012C\n"
                             "main 00000020 main 02000001\n"
                             "main 00000200 00000001 00B200C5\n";
    const std::string release = "main 00000084 00000000 012C012C\n"
                                "main 00000020 main 02020001\n"
                                "main 00000202 00000000 00B200C5\n";
    const std::string double_press = "main 00000084 00000000 012C012C\n"
                                     "main 00000021 main 02030001\n"
                                     "main 00000020 main 02030001\n"
                                     "main 00000203 00000001 00B200C5\n";
    std::string expected = creation;
    expected += timer;
    expected += press + move + release;
    expected += timer;
    expected += timer;
    expected += double_press + release;
    expected += timer;
    expected += timer;
    expected += destruction;
    EXPECT_EQ(outcome.out, expected) << outcome.err;
    EXPECT_EQ(outcome.exit_code, 3) << outcome.err;
}

} // namespace
