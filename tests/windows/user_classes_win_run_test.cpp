// win-run on tests/guest/win32/user_classes.c: window classes, coordinates and
// rectangles called by a MinGW program through its imports. The expected
// lines are worked out by hand from the class rules (per-process names
// without regard to case, the lower slot first, atoms as "#n"), the
// built-in rows, and the rectangle arithmetic.
#include <gtest/gtest.h>

#include <string>

#include "win_run_rig.h"

namespace {

class UserClassesWinRun : public win_run_test::WinRun {};

TEST_F(UserClassesWinRun, ClassesCoordinatesAndRectangles) {
    put("user_classes", "user_classes.exe");
    const win_run_test::outcome_t outcome = run_program("user_classes.exe");
    const std::string expected =
        "register_twice 00000001\n"
        // style, procedure, cbWndExtra of the first of the two.
        "info_case 00000001 00000003 00001111 0000000C\n"
        "info_name_copy 00000001\n"
        "info_atom_first 00000001 00000003 00001111 0000000C\n"
        "info_atom_second 00000001 00000003 00002222 0000000C\n"
        "info_button 00000001 0000008B FFFFFFFF 00000008\n"
        "button_procedure 00000001 00000001\n"
        // MAKEINTATOM(32770) finds "#32770".
        "info_dialog 00000001 00000808 FFFFFFFF 0000001E\n"
        "info_edit 00000001 00000088 FFFFFFFF 00000008\n"
        // Last error 87 for cbSize 0 and a cbWndExtra outside 0..65535.
        "register_ex_size0 00000000 00000057\n"
        "register_ex_w_size0 00000000 00000057\n"
        "register_extra_minus1 00000000 00000057\n"
        "register_extra_huge 00000000 00000057\n"
        "info_refused 00000000 0000057F\n"
        "register_ex 00000001\n"
        "info_ex 00000001 00000020 00000000 0000FFFF\n"
        // The lower slot goes first; the second then answers the name.
        "unregister_first 00000001 00000000\n"
        "info_after_first 00000001 00000003 00002222 0000000C\n"
        "unregister_second 00000001 00000000\n"
        "info_after_second 00000000 0000057F\n"
        "unregister_gone 00000000 0000057F\n"
        "info_wide 00000001 00000003 00003333 00000004\n"
        "info_wide_name 00000001\n"
        "unregister_wide 00000001 00000000\n"
        // "#32769": CS_DBLCLKS, no extra bytes; GCL_HICONSM is 0 and leaves
        // the last error (1234) alone.
        "class_long 00000008 00000000 00000001 00000000 000004D2\n"
        "class_long_bad 00000000 00000578\n"
        "class_name 6 #32769\n"
        "class_name_short 2 #3 0000007A\n"
        "client_to_screen 00000001 00000005 FFFFFFFA 00000001 00000005 FFFFFFFA\n"
        "client_to_screen_bad 00000000 00000578\n"
        "desktop_rects 00000001 00000001\n"
        "map_points 00000000 00000003 00000000\n"
        // (1, 2, 3, 4) moved by (-5, 7).
        "set_offset 00000001 00000001 FFFFFFFC 00000009 FFFFFFFE 0000000B\n"
        "copy_equal 00000001 00000001 00000001 00000000 00000000 00000000 00000000\n"
        // Left and top edges in, right and bottom edges out.
        "pt_in_rect 00000001 00000001 00000000 00000000 00000000 00000000\n"
        "union_empty 00000001 00000000 00000000 00000014 00000014 00000000 00000005 00000005 00000005 00000009\n"
        "equal_empty 00000000\n";
    EXPECT_EQ(outcome.out, expected) << outcome.err;
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
}

} // namespace
