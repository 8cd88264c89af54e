// win-run on tests/guest/win32/thread_windows.c: when a thread ends, through
// ExitThread or by returning from its procedure, the windows it made are
// destroyed with it, children included, and none of their procedures is
// called once the thread has gone (its code will not run again).
#include <gtest/gtest.h>

#include "win_run_rig.h"

namespace {

class ThreadWindowsWinRun : public win_run_test::WinRun {};

TEST_F(ThreadWindowsWinRun, WindowsEndWithTheirThread) {
    put("thread_windows", "thread_windows.exe");
    const win_run_test::outcome_t outcome = run(win_run_test::shell_quoted(dir) + " thread_windows.exe");
    ASSERT_EQ(outcome.exit_code, 0) << outcome.out << outcome.err;
    win_run_test::expect_labelled_values(outcome, {
                                                      {"register", "00000001"},
                                                      {"exit_thread_code", "00000007"},
                                                      {"made", "00000001"},
                                                      {"top_after_exit_thread", "00000000"},
                                                      {"child_after_exit_thread", "00000000"},
                                                      {"returned_code", "00000009"},
                                                      {"made_again", "00000001"},
                                                      {"top_after_return", "00000000"},
                                                      {"child_after_return", "00000000"},
                                                      {"ends_seen", "00000000"},
                                                  });
}

} // namespace
