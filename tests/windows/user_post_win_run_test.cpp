// win-run on tests/guest/win32/user_post.c: registered messages, posting to
// the program's own thread and its retrieval order, sends that reach no
// window, CallWindowProc and hooks, called by a MinGW program through its
// imports. The expected lines are worked out by hand: registered numbers
// from C000h in order of first use, exact names; WM_QUIT (12h) retrieved in
// order with the other posts; last errors 1400 (578h) for a handle that is
// no window, 1444 (5A4h) for an unknown thread id, 87 (57h) for a hook type
// outside -1..14 or a handle that is no hook.
#include <gtest/gtest.h>

#include <string>

#include "win_run_rig.h"

namespace {

class UserPostWinRun : public win_run_test::WinRun {};

TEST_F(UserPostWinRun, PostingRegisteredMessagesAndHooks) {
    put("user_post", "user_post.exe");
    const win_run_test::outcome_t outcome = run_program("user_post.exe");
    const std::string expected =
        "register_a 0000C000\n"
        "register_a_again 0000C000\n"
        "register_w_same 0000C000\n"
        "register_other_case 0000C001\n"
        "register_w_empty 0000C002\n"
        "post_thread_bad_id 00000000 000005A4\n"
        "post_broadcast 00000000 00000578\n"
        "post_not_a_window 00000000 00000578\n"
        "post_thread_own 00000001\n"
        "post_no_window 00000001\n"
        "post_registered 00000001\n"
        // Posted order: the thread message, the quit (GetMessage answers 0,
        // wParam the exit code), then the two window-less posts.
        "get_1 00000001 00000000 00000401 00000007 00000008\n"
        "get_2 00000000 00000000 00000012 00000005 00000000\n"
        "get_3 00000001 00000000 00000400 00000001 00000002\n"
        "get_4 00000001 00000000 0000C000 00000003 00000004\n"
        "send_not_a_window 00000000 00000000\n"
        // 1000h + 200h + 30h + 4.
        "call_window_proc 00001234\n"
        "hook_type_15 00000000 00000057\n"
        "hook_type_minus2 00000000 00000057\n"
        "hooks_installed 00000001 00000001\n"
        "call_next 00000000\n"
        "unhook 00000001\n"
        "unhook_again 00000000 00000057\n"
        "unhook_not_a_hook 00000000 00000057\n"
        "unhook_keyboard 00000001\n";
    EXPECT_EQ(outcome.out, expected) << outcome.err;
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
}

} // namespace
