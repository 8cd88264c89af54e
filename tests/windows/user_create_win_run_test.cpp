// win-run on tests/guest/win32/user_create.c: a MinGW program registers a
// class, creates a top-level window at the default place, a window it owns
// and a visible child, and destroys them, its procedure logging every
// message. The expected lines are written by hand from the Windows rules:
// on a 640 x 480 screen the default place is (100, 100) with the size
// 540 x 380; an overlapped window gets WS_CAPTION and WS_CLIPSIBLINGS and
// loses the minimize box (so WS_OVERLAPPEDWINDOW CF0000h is stored as
// 4CD0000h); only a captioned or sizable window is asked WM_GETMINMAXINFO;
// a child learns its size and place and its parent hears of its birth
// ((id << 16) | 1) and death ((id << 16) | 2); an owned window goes before
// its owner's WM_DESTROY, children after it; last errors 1407 (57Fh) no
// class, 1406 (57Eh) a child without parent, 1400 (578h) no window.
#include <gtest/gtest.h>

#include <string>

#include "win_run_rig.h"

namespace {

class UserCreateWinRun : public win_run_test::WinRun {};

TEST_F(UserCreateWinRun, CreationAndDestructionOrders) {
    put("user_create", "user_create.exe");
    const win_run_test::outcome_t outcome = run_program("user_create.exe");
    const std::string expected =
        "register 00000001\n"
        "msg top WM_GETMINMAXINFO\n"
        "msg top WM_NCCREATE 00000064 00000064 0000021C 0000017C 04CD0000 Top\n"
        "msg top WM_NCCALCSIZE\n"
        "msg top WM_CREATE 00000064 00000064 0000021C 0000017C 04CD0000 Top\n"
        "create_top 00000001\n"
        "top_rect 00000001 00000064 00000064 00000280 000001E0\n"
        "msg owned WM_NCCREATE 00000032 0000003C 00000046 00000050 84000000 Owned\n"
        "msg owned WM_NCCALCSIZE\n"
        "msg owned WM_CREATE 00000032 0000003C 00000046 00000050 84000000 Owned\n"
        "create_owned 00000001\n"
        // Created without WS_VISIBLE in the CREATESTRUCT; shown at the end.
        "msg child WM_NCCREATE 0000000A 00000014 0000001E 00000028 40000000 Child\n"
        "msg child WM_NCCALCSIZE\n"
        "msg child WM_CREATE 0000000A 00000014 0000001E 00000028 40000000 Child\n"
        "msg child WM_SIZE 00000000 0028001E\n"
        "msg child WM_MOVE 00000000 0014000A\n"
        "msg top WM_PARENTNOTIFY 00050001 child\n"
                                 // WM_SHOWWINDOW: shown (and later hidden) under a hidden parent.
                                 "msg child other\n"
        "create_child 00000001\n"
        "create_unknown_class 00000000 0000057F\n"
        "create_child_without_parent 00000000 0000057E\n"
        "destroying\n"
        "msg owned WM_DESTROY\n"
        "msg owned WM_NCDESTROY\n"
        "msg top WM_DESTROY\n"
                                 "msg child other\n"
        "msg top WM_PARENTNOTIFY 00050002 child\n"
        "msg child WM_DESTROY\n"
        "msg child WM_NCDESTROY\n"
        "msg top WM_NCDESTROY\n"
        "destroy_top 00000001\n"
        "destroy_again 00000000 00000578\n"
        "destroy_child_gone 00000000 00000578\n";
    EXPECT_EQ(outcome.out, expected) << outcome.err;
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
}

} // namespace
