// win-run on tests/guest/win32/user_keys_unfocused.c with scripted keys: the
// program's pop-up is the active window but a WH_CBT hook keeps the focus
// from every window, so the keys A and B reach the active window as
// WM_SYSKEYDOWN and WM_SYSKEYUP (Windows' rule for input without a focus
// window). The lParams are written by hand: repeat count 1, scan code (set 1)
// A 1Eh, B 30h at bits 16-23, bit 29 (Alt) clear, bits 30 and 31 set on a
// release.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "win_run_rig.h"

namespace {

class UserKeysUnfocusedWinRun : public win_run_test::WinRun {};

TEST_F(UserKeysUnfocusedWinRun, KeysGoToTheActiveWindowAsSystemKeys) {
    put("user_keys_unfocused", "keys.exe");
    const std::string script = dir + "/input.txt";
    std::ofstream(script) << "500 key A down\n"
                             "520 key A up\n"
                             "600 key B down\n"
                             "620 key B up\n";
    const win_run_test::outcome_t outcome = run("--limit 20 --input " + win_run_test::shell_quoted(script) +
                                                " " + win_run_test::shell_quoted(dir) + " keys.exe");
    EXPECT_EQ(outcome.out, "register 00000001\n"
                           "active 00000001\n"
                           "focus 00000000\n"
                           "syskeydown 00000041 001E0001 00000001\n"
                           "syskeyup 00000041 C01E0001 00000001\n"
                           "syskeydown 00000042 00300001 00000001\n"
                           "syskeyup 00000042 C0300001 00000001\n")
        << outcome.err;
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
}

} // namespace
