// win-run on tests/guest/win32/user_modal_chain.c: message boxes and modal
// dialogs that follow one another, each answered by Enter alone. A box or
// dialog shown by the thread that held the foreground a moment ago must be
// the active window with the keyboard focus, as on Windows, whether it has
// an owner or not; one that comes up inactive never sees its Enter, and the
// program then never reaches its end.
//
// The active and focus windows, worked by hand from the Windows rules: in
// WM_INITDIALOG the dialog is not shown yet, so the thread's active window
// is the one before it (none after an ownerless box has gone; the owner,
// disabled for the dialog and so without the focus, when there is one);
// once shown, the dialog is active and its OK button (the first tab stop,
// also the default button) has the focus.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "win_run_rig.h"

namespace {

using win_run_test::shell_quoted;

std::string press(int ms, const char* vk) {
    return std::to_string(ms) + " key " + vk + " down\n" + std::to_string(ms + 20) + " key " + vk + " up\n";
}

class UserModalChainWinRun : public win_run_test::WinRun {};

TEST_F(UserModalChainWinRun, EachFollowingBoxAndDialogTakesTheKeyboard) {
    put("user_modal_chain", "user_modal_chain.exe");
    std::string script;
    for (int i = 0; i < 6; ++i)
        script += press(1000 + 500 * i, "0x0D");
    const std::string file = dir + "/input.txt";
    std::ofstream(file) << script;
    const win_run_test::outcome_t o =
        run("--limit 8 --input " + shell_quoted(file) + " " + shell_quoted(dir) + " user_modal_chain.exe");
    EXPECT_EQ(o.exit_code, 0) << o.out << o.err;
    EXPECT_EQ(o.out, "first 00000001\n"
                     "second 00000001\n"
                     "dialog 00000007 init 0 0 shown dialog ok\n"
                     "owner_active owner\n"
                     "owned_first 00000001\n"
                     "owned_second 00000001\n"
                     "owned_dialog 00000007 init owner 0 shown dialog ok\n")
        << o.err;
}

} // namespace
