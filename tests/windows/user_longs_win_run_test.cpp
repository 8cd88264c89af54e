// win-run on tests/guest/win32/user_longs.c: a MinGW program reads and
// writes window longs, properties and titles and looks its windows up. The
// expected lines are written by hand from the Windows rules: GWL_ offsets
// -21 (reached from -24 too), -16, -12, -8 and -6 (both the instance), -4;
// a class with 8 extra bytes has dwords at 0 and 4 (offset 6 reads the
// second, 8 is past the area); a popup gets WS_CLIPSIBLINGS (94000000h for
// WS_POPUP | WS_VISIBLE), a style of 0 becomes 04C00000h; a vetoed
// WM_STYLECHANGING stops the change; an atom's property is "#n"; a title cut
// to 5 characters is 4 and a NUL with error 122 (7Ah); error 1400 (578h)
// for no window, 1443 (5A3h) for GetWindow command 7.
#include <gtest/gtest.h>

#include <string>

#include "win_run_rig.h"

namespace {

class UserLongsWinRun : public win_run_test::WinRun {};

TEST_F(UserLongsWinRun, LongsPropertiesTitlesAndLookup) {
    put("user_longs", "user_longs.exe");
    const win_run_test::outcome_t outcome = run_program("user_longs.exe");
    const std::string expected =
        "register 00000001 00000000\n"
        "created 00000001 00000000\n"
        "long_style 94000000 00000000\n"
        "long_id 00000005 00000000\n"
        "long_instance 00400000 00000000\n"
        "long_hwndparent 00400000 00000000\n"
        "long_procedure 00000001 00000000\n"
        "set_user 00000000 00000000\n"
        "long_user_at_24 00001234 00000000\n"
        "set_extra 00000000 00000000\n"
        "long_extra_at_6 0000BEEF 00000000\n"
        "long_past_area 00000000 00000000\n"
        "set_past_area 00000000 00000000\n"
        "msg WM_STYLECHANGING FFFFFFF0 94000000 00000000\n"
        "msg WM_STYLECHANGED FFFFFFF0 94000000 04C00000\n"
        "set_style_0 94000000 00000000\n"
        "long_style 04C00000 00000000\n"
        "msg WM_STYLECHANGING FFFFFFF0 04C00000 90000000\n"
        "msg WM_STYLECHANGED FFFFFFF0 04C00000 94000000\n"
        "set_style_back 04C00000 00000000\n"
        "msg WM_STYLECHANGING FFFFFFF0 94000000 00000000\n"
        "set_style_vetoed 94000000 00000000\n"
        "set_style_same 94000000 00000000\n"
        "long_style 94000000 00000000\n"
        "set_prop 00000001 00000000\n"
        "get_prop_wide 00000007 00000000\n"
        "get_prop_other_case 00000000 00000000\n"
        "set_prop_atom 00000001 00000000\n"
        "get_prop_atom_text 00000009 00000000\n"
        "remove_prop 00000007 00000000\n"
        "get_prop_removed 00000000 00000000\n"
        "text_size_5 00000006 0000007A Larg\n"
        "text 00000005 00000000 Large\n"
        "set_text 00000001 00000000\n"
        "text 00000005 00000000 Small\n"
        "text_length 00000005 00000000\n"
        "desktop_text 00000000 00000000 \n"
        "thread_of_window 00000001 00000000\n"
        "process_of_window 00000001 00000000\n"
        "find_class 00000001 00000000\n"
        "find_title 00000001 00000000\n"
        "find_unknown_class 00000000 00000000\n"
        "find_child_title 00000000 00000000\n"
        "find_ex_first 00000001 00000000\n"
        "find_ex_next 00000001 00000000\n"
        "find_ex_end 00000000 00000000\n"
        "find_ex_title 00000001 00000000\n"
        "find_ex_foreign_after 00000000 00000578\n"
        "enum_children 00000001 00000000\n"
        "enum_order 00000001 00000000\n"
        "enum_stopped 00000000 00000000\n"
        "enum_stopped_count 00000001 00000000\n"
        "enum_no_parent 00000000 00000578\n"
        "gw_child 00000001 00000000\n"
        "gw_next 00000001 00000000\n"
        "gw_prev 00000001 00000000\n"
        "gw_owner_of_child 00000000 00000000\n"
        "gw_7 00000000 000005A3\n"
        "parent 00000001 00000000\n"
        "is_child 00000001 00000000\n"
        "is_child_reversed 00000000 00000000\n"
        "desktop_is_ancestor 00000001 00000000\n"
        "is_window 00000001 00000000\n"
        "visible_alpha 00000001 00000000\n"
        "visible_beta 00000000 00000000\n"
        "point_alpha 00000001 00000000\n"
        "point_hidden_beta 00000001 00000000\n"
        "destroy 00000001 00000000\n"
        "is_window_gone 00000000 00000000\n"
        "long_gone 00000000 00000578\n"
        "prop_gone 00000000 00000578\n";
    EXPECT_EQ(outcome.out, expected) << outcome.err;
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
}

} // namespace
