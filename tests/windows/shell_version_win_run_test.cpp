// win-run on tests/guest/win32/shell_version.c: file titles, associations,
// launches of the process-creation tests' child (which prints its command
// line and current directory) and the program's own version block. The
// block's expected offsets come from the windres output of
// shell_version.rc, walked by hand: root 404 bytes with its 52-byte
// VS_FIXEDFILEINFO at 40; StringFileInfo at 92 (wLength 242, so VarFileInfo
// starts 4-aligned at 336, its empty value at 368); FileVersion's value at
// 240 (8 characters); Translation's 4 bytes at 400.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "win_run_rig.h"

namespace {

// Adds nothing to WinRun; the test uses its put, dir, run and outcome helpers as they are.
class ShellVersionWinRun : public win_run_test::WinRun {};

// A single guest run produces every checked value: labelled results and the child's lines on
// standard output, and message boxes on the error stream.
TEST_F(ShellVersionWinRun, TitlesAssociationsLaunchesAndVersionBlock) {
    // put copies a built guest program into the run's directory under the given name, and the run
    // below starts shell_version.exe from there.
    put("shell_version", "shell_version.exe");
    // The process-creation tests' child prints its command line and current directory when a
    // launch case starts it. The loop near the end finds those lines as C:\CHILD.EXE, so the run's
    // directory is the guest's C:\.
    put("k8_child", "CHILD.EXE");
    // A third program, copied as NORES.EXE, for the guest to refer to by that name.
    put("minimal", "NORES.EXE");
    // The associated program of .txt, as the guest's disk may hold it.
    put("k8_child", "Windows/notepad.exe");
    // The launch that sets a working directory needs C:\SUB to exist; the child then prints child
    // cwd[C:\SUB].
    std::filesystem::create_directories(dir + "/SUB");
    // The directory is shell-quoted so that a temporary path with blanks or shell characters stays
    // one argument ahead of the program to start.
    const win_run_test::outcome_t o =
        run("--limit 20 " + win_run_test::shell_quoted(dir) + " shell_version.exe");
    // ASSERT stops the test here, so a failed run reports its output and error text once instead
    // of failing every label below.
    ASSERT_EQ(o.exit_code, 0) << o.out << o.err;
    // The version values follow the layout in the header: version_size 194h is the 404-byte root,
    // and query_root gives offset 28h (40) and length 34h (52), the VS_FIXEDFILEINFO. query_var
    // 170h (368) with length 0 is VarFileInfo's empty value, query_translation 190h (400) with 4
    // bytes is Translation, and query_string F0h (240) with 8 characters is FileVersion. Exec
    // results of 21h (33) are above 32, the Win32 success range; 1Fh (31) is the no-association
    // error. The three failed queries print 11111111 22222222 where offset and length would go.
    win_run_test::expect_labelled_values(o, {
                                                {"title_path", "00000000 [SAVE.DAT]"},
                                                {"title_drive", "00000000 [FILE]"},
                                                {"title_mixed", "00000000 [name.ext]"},
                                                {"title_root", "00000000 []"},
                                                {"title_short", "0000000D"},
                                                {"title_short_error", "0000007A"},
                                                {"title_short_text", "[LON]"},
                                                {"title_short_guard", "0000002A"},
                                                {"title_null", "0000000D"},
                                                {"title_w", "00000000"},
                                                {"title_w_text", "[W.TXT]"},
                                                {"exec_txt", "00000021 [C:\\Windows\\notepad.exe]"},
                                                {"exec_exe", "00000021 [Setup.EXE]"},
                                                {"exec_bmp", "0000001F [-]"},
                                                {"exec_html", "00000021 [C:\\Windows\\iexplore.exe]"},
                                                {"exec_htm", "00000021 [C:\\Windows\\iexplore.exe]"},
                                                {"exec_doc", "00000021 [C:\\Windows\\wordpad.exe]"},
                                                {"exec_hlp", "00000021 [C:\\Windows\\winhelp.exe]"},
                                                {"exec_w", "00000021"},
                                                {"exec_w_text", "[C:\\Windows\\notepad.exe]"},
                                                {"version_size", "00000194"},
                                                {"version_handle", "00000000"},
                                                {"version_size_w", "00000194"},
                                                {"version_size_missing", "00000000"},
                                                {"version_handle_missing", "44444444"},
                                                {"version_size_none", "00000000"},
                                                {"version_handle_none", "00000000"},
                                                {"version_short", "00000001"},
                                                {"version_short_length", "00000194"},
                                                {"version_short_guard", "000000EE"},
                                                {"version_info", "00000001"},
                                                {"version_guard", "000000EE"},
                                                {"version_missing", "00000000"},
                                                {"query_root", "00000001 00000028 00000034"},
                                                {"fixed_signature", "FEEF04BD"},
                                                {"fixed_file_ms", "00010002"},
                                                {"fixed_file_ls", "00030004"},
                                                {"fixed_product_ms", "00050006"},
                                                {"fixed_product_ls", "00070008"},
                                                {"translation", "04B00409"},
                                                {"file_version", "[1.2.3.4]"},
                                                {"query_translation", "00000001 00000190 00000004"},
                                                {"query_var", "00000001 00000170 00000000"},
                                                {"query_var_slash", "00000001 00000170 00000000"},
                                                {"query_string", "00000001 000000F0 00000008"},
                                                {"query_string_case", "00000000 11111111 22222222"},
                                                {"query_no_slash", "00000000 11111111 22222222"},
                                                {"query_missing", "00000000 11111111 22222222"},
                                                {"query_w", "00000001"},
                                                {"query_w_offset", "00000028"},
                                                {"query_w_length", "00000034"},
                                                // Result, then whether the handle field is non-zero.
                                                {"launch_params", "00000001 00000001"},
                                                {"launch_verb_case", "00000001 00000001"},
                                                {"launch_txt", "00000001 00000001"},
                                                {"launch_bmp", "00000000 00000001"},
                                                {"launch_print_silent", "00000000 00000001"},
                                                {"launch_print", "00000000 00000001"},
                                                {"launch_w", "00000001"},
                                                {"wait_w", "00000000"},
                                                {"launch_no_handle", "00000001 00000000"},
                                            });
    // The children's command lines: the program, then the parameters.
    // CreateProcessA puts the program's full path in front (and a blank when
    // nothing follows the name).
    for (const char* line : {"child cmd[C:\\CHILD.EXE -x]\n", "child cmd[C:\\CHILD.EXE ]\n",
                             "child cmd[C:\\CHILD.EXE -w]\n", "child cmd[C:\\CHILD.EXE -last]\n",
                             "child cmd[C:\\Windows\\notepad.exe NOTES.TXT]\n", "child cwd[C:\\SUB]\n"})
        EXPECT_NE(o.out.find(line), std::string::npos) << line << o.out;
    // One message box: the print verb without SEE_MASK_FLAG_NO_UI.
    const std::string box = "Unable to print \"CHILD.EXE\".";
    // find returns the first position of the box's text in the error stream, or npos when no box
    // was shown.
    const size_t first = o.err.find(box);
    EXPECT_NE(first, std::string::npos) << o.err;
    // Searching again from one past the first hit can only find a second box. If the first search
    // failed, first + 1 wraps to 0 and this search fails too, so only the check above reports it.
    EXPECT_EQ(o.err.find(box, first + 1), std::string::npos) << o.err;
    // The error stream must also carry this text.
    EXPECT_NE(o.err.find("Can't launch program"), std::string::npos) << o.err;
}

} // namespace
