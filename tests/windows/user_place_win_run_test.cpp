// win-run on tests/guest/win32/user_place.c with a scripted click: the
// program shows, moves, sizes, activates and hides two pop-ups, moves the
// focus and the capture, disables and enables a window, and compares every
// message order it hears with the one worked out by hand from the Windows
// rules (see the program); the click at (400, 100) falls on B's client area
// (B at (310, 20), 200 x 150, after the deferred move) and activates it.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "win_run_rig.h"

namespace {

class UserPlaceWinRun : public win_run_test::WinRun {};

TEST_F(UserPlaceWinRun, ShowsMovesActivatesAndChecksTheOrders) {
    put("user_place", "user_place.exe");
    const std::string script = dir + "/input.txt";
    std::ofstream(script) << "# a click on B\n"
                             "300 mouse 400 100 1\n"
                             "320 mouse 400 100 0\n";
    const win_run_test::outcome_t o = run("--limit 20 --input " + win_run_test::shell_quoted(script) + " " +
                                          win_run_test::shell_quoted(dir) + " user_place.exe");
    const std::string expected = "ok show A\n"
                                 "ok show A again\n"
                                 "ok show B\n"
                                 "ok activate B\n"
                                 "ok move A\n"
                                 "ok deferred\n"
                                 "ok end defer\n"
                                 "ok capture\n"
                                 "ok enable\n"
                                 "ok focus A\n"
                                 "ok activate A\n"
                                 "ok activate A again\n"
                                 "ok hide A\n"
                                 "ok click B\n"
                                 "failures 0\n";
    EXPECT_EQ(o.out, expected) << o.err;
    EXPECT_EQ(o.exit_code, 0) << o.err;
}

} // namespace
