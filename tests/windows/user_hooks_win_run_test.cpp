// win-run on tests/guest/win32/user_hooks.c: what a window procedure answers
// reaches the caller of DispatchMessage, SendMessage, CallWindowProc and
// DefWindowProc, and SendNotifyMessage answers TRUE; CallNextHookEx calls
// the hook behind the one that runs (whatever handle it is given, 0 too) and
// returns its answer, 0 at the end of the chain; UnhookWindowsHookEx frees
// the handle. The expected lines are worked out by hand: the procedure
// answers WM_USER with 12340000h + wParam; the title "Hooks" is 5 long; the
// older hook answers A000h + its own CallNextHookEx (0 at the end), the
// newer B000h, which SendMessage does not return; a handle that is no hook
// gives last error 87 (57h); EEEEh marks a hook that was not called.
#include <gtest/gtest.h>

#include <string>

#include "win_run_rig.h"

namespace {

class UserHooksWinRun : public win_run_test::WinRun {};

TEST_F(UserHooksWinRun, ProceduresAndHookChainsAnswer) {
    put("user_hooks", "user_hooks.exe");
    const win_run_test::outcome_t outcome = run_program("user_hooks.exe");
    const std::string expected = "register 00000001\n"
                                 "created 00000001\n"
                                 "dispatch 12340001\n"
                                 "send 12340002\n"
                                 "call_window_proc 12340003\n"
                                 "def_window_proc_text_length 00000005\n"
                                 "send_text_length 00000005\n"
                                 "send_notify 00000001\n"
                                 "hooks_installed 00000001\n"
                                 // Newer first; it got the older's A000h.
                                 "chain 21 12340005 0000A000 00000000\n"
                                 "chain_handle_0 21 12340005 0000A000 00000000\n"
                                 "call_next_other_type_end 00000000\n"
                                 "unhook_cbt 00000001\n"
                                 "unhook_second 00000001\n"
                                 "unhook_second_again 00000000 00000057\n"
                                 "chain_after_unhook 1 12340005 0000EEEE 00000000\n"
                                 "unhook_first 00000001\n"
                                 "chain_empty - 12340005 0000EEEE 0000EEEE\n"
                                 // No failed pair, no handle that unhooked twice.
                                 "hook_unhook_100000 00000000 00000000\n"
                                 "destroy 00000001\n";
    EXPECT_EQ(outcome.out, expected) << outcome.err;
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
}

} // namespace
