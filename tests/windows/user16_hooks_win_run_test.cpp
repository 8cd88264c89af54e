// win-run on tests/guest/win16/user16_hooks.asm: a 16-bit program's
// DISPATCHMESSAGE gives back its window procedure's DX:AX, and CALLNEXTHOOKEX
// calls the older of two WH_CBT hooks and gives back its DX:AX (0 at the end
// of the chain); an unhooked handle is gone. The values are worked out by
// hand from the program: WM_USER with wParam 7 answers 1234h:5607h; the older
// hook answers 00B2h:00A1h; a handle that is no hook answers 0.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "win_run_rig.h"

namespace {

using win_run_test::WinRun;

TEST_F(WinRun, User16DispatchAndHookChainAnswers) {
    std::filesystem::copy_file(std::string(BRANOX_WIN16_MODULES) + "/user16_hooks.bin",
                               std::filesystem::path(dir) / "USER16H.EXE");
    const win_run_test::outcome_t o = run_program("USER16H.EXE");
    EXPECT_EQ(o.exit_code, 0) << o.err;
    EXPECT_EQ(o.out, "registered=0001\n"
                     "dispatch_ax=5607\n"
                     "dispatch_dx=1234\n"
                     // Each hook saw the one HCBT_SETFOCUS once.
                     "second_calls=0001\n"
                     "first_calls=0001\n"
                     "second_got_ax=00A1\n"
                     "second_got_dx=00B2\n"
                     "first_got_ax=0000\n"
                     "first_got_dx=0000\n"
                     "unhook_second=0001\n"
                     "unhook_second_again=0000\n"
                     "unhook_first=0001\n")
        << o.err;
}

} // namespace
