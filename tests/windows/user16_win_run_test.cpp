// A 16-bit program with a window under win-run (tests/guest/win16/
// user16_window.asm): class, creation under a CBT hook, subclassing, sent and
// posted messages, a dialog-class window with its own dialog procedure,
// timers and the message loop, all through real 16-bit procedures. Its
// "label=hex" lines are checked against values worked out by hand from the
// program; the window on the screen against a golden picture.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "png_rgb.h"
#include "win_run_rig.h"

namespace {

using win_run_test::WinRun;

class User16WinRun : public WinRun {
protected:
    void put16(const std::string& name, const std::string& as) {
        std::filesystem::copy_file(std::string(BRANOX_WIN16_MODULES) + "/" + name + ".bin",
                                   std::filesystem::path(dir) / as,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    // The screen's rectangle at (left, top) against the golden `name`.
    static void expect_golden_area(const std::string& png, uint32_t left, uint32_t top, uint32_t width,
                                   uint32_t height, const std::string& name) {
        uint32_t w = 0, h = 0;
        std::vector<uint8_t> rgb;
        ASSERT_TRUE(win_run_test::read_png_rgb(png, w, h, rgb)) << png;
        ASSERT_GE(w, left + width);
        ASSERT_GE(h, top + height);
        win_run_test::expect_golden_rgb(win_run_test::crop_rgb(rgb, w, left, top, width, height), width,
                                        height, name);
    }
};

// Pixels of the window's rectangle (20, 30) - (220, 150) on the screen.
constexpr uint32_t left = 20, top = 30, width = 200, height = 120;

TEST_F(User16WinRun, WindowMessagesTimersAndPicture) {
    put16("user16_window", "USER16W.EXE");
    // The space bar held and the pointer at (300, 200) from the start.
    const std::string input = dir + "/input.txt";
    std::ofstream(input) << "1 key 32 down\n1 mouse 300 200 0\n";
    const std::string png = dir + "/screen.png";
    const win_run_test::outcome_t o =
        run("--limit 5 --input " + win_run_test::shell_quoted(input) + " --png " +
            win_run_test::shell_quoted(png) + " " + win_run_test::shell_quoted(dir) + " USER16W.EXE");
    EXPECT_EQ(o.exit_code, 0) << o.err;
    win_run_test::expect_labelled_values(o, {
                                                {"registered", "0001"},
                                                // GETCLASSINFO gives back the far address of the procedure.
                                                {"classinfo", "0001"},
                                                {"classinfo_offset", "0001"},
                                                {"classinfo_selector", "0001"},
                                                // The CBT hook saw one HCBT_CREATEWND, whose CREATESTRUCT had
                                                // cx 200, as WM_CREATE's had; the title reached through its
                                                // temporary selector starts with 'W'.
                                                {"unhook", "0001"},
                                                {"cbt_createwnd", "0001"},
                                                {"cbt_cx", "00C8"},
                                                // SHOWWINDOW activated it once, not by the mouse.
                                                {"cbt_activate", "0001"},
                                                {"cbt_activate_mouse", "0000"},
                                                {"create_cx", "00C8"},
                                                {"create_title", "0057"},
                                                {"findwindow", "0001"},
                                                // "Win16 Window": 12 characters, the seventh 'W'.
                                                {"text_length", "000C"},
                                                {"text_char", "0057"},
                                                {"previous_offset", "0001"},
                                                {"subclassed", "0001"},
                                                // The dialog procedure's answers through DEFDLGPROCA.
                                                {"dialog", "0001"},
                                                {"initdialog_0", "0000"},
                                                {"initdialog_5", "0005"},
                                                {"command_result_ax", "1234"},
                                                {"command_result_dx", "7777"},
                                                {"command_cleared", "0000"},
                                                {"dialog_default", "0005"}, // "Dlg16"
                                                {"dialog_calls", "0005"},
                                                // 1234h xor 9ABCh, and lParam's high word.
                                                {"command_default", "0000"},
                                                {"send_ax", "8888"},
                                                {"send_dx", "5678"},
                                                {"peek_none", "0000"},
                                                {"peek_untouched", "A5A5"},
                                                {"peek_found", "0001"},
                                                {"peek_message", "0501"},
                                                {"timer1", "0001"},
                                                {"timer2", "0002"},
                                                {"quit_message", "0012"},
                                                {"quit_code", "0009"},
                                                {"posted", "0042"},
                                                {"timer_callbacks", "0001"},
                                                {"kill2", "0001"},
                                                {"kill_first", "0001"},
                                                {"kill_again", "0000"},
                                                {"space_dx", "FFFF"},
                                                {"space_ax", "FF80"},
                                                {"space_high_byte", "FF80"},
                                                {"cursor_x", "012C"},
                                                {"cursor_y", "00C8"},
                                                {"subclass_reached", "0001"},
                                            });

    uint32_t w = 0, h = 0;
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(win_run_test::read_png_rgb(png, w, h, rgb)) << png;
    ASSERT_GE(w, left + width);
    ASSERT_GE(h, top + height);
    auto pixel = [&](uint32_t x, uint32_t y) { return win_run_test::rgb_at(rgb, w, x, y); };
    // The client area in the class's teal, the desktop outside.
    EXPECT_EQ(pixel(120, 110), 0x008080u);
    EXPECT_EQ(pixel(210, 140), 0x008080u);
    EXPECT_NE(pixel(400, 300), 0x008080u);

    win_run_test::expect_golden_rgb(win_run_test::crop_rgb(rgb, w, left, top, width, height), width, height,
                                    "user16_window.png");
}

// A 16-bit program that loads its menu, string, accelerators and icon from
// its own 16-bit resources and paints its client area in WM_PAINT
// (tests/guest/win16/user16_paint.asm). The values are worked out by hand
// from the program and its resources; the painted window against a golden.
TEST_F(User16WinRun, PaintsFromItsOwnResources) {
    put16("user16_paint", "USER16P.EXE");
    // Enter closes the program's box, then help's.
    const std::string input = dir + "/input.txt";
    std::ofstream(input) << "500 key 13 down\n540 key 13 up\n1000 key 13 down\n1040 key 13 up\n";
    const std::string png = dir + "/screen.png";
    const win_run_test::outcome_t o =
        run("--limit 5 --input " + win_run_test::shell_quoted(input) + " --png " +
            win_run_test::shell_quoted(png) + " " + win_run_test::shell_quoted(dir) + " USER16P.EXE");
    EXPECT_EQ(o.exit_code, 0) << o.err;
    win_run_test::expect_labelled_values(o, {
                                                // "Hello, Win16", its eighth character 'W'; one byte of
                                                // room holds the terminator alone.
                                                {"string_length", "000C"},
                                                {"string_char", "0057"},
                                                {"string_one", "0000"},
                                                {"string_one_byte", "0000"},
                                                {"menu", "0001"},
                                                {"menu_count", "0002"},
                                                {"exit_id", "0065"},
                                                {"help_id", "00C8"},
                                                {"popup_id_ax", "FFFF"},
                                                {"popup_id_dx", "FFFF"},
                                                {"accelerators", "0001"},
                                                {"icon", "0001"},
                                                {"arrow_again", "0001"},
                                                {"ibeam_is_arrow", "0000"},
                                                // "ab", E9h, 81h, "c" becomes "AB", C9h, 81h, "C": e acute upper-cased
                                                // in Windows-1252, 81h (no character there) kept.
                                                {"upper_pointer", "0001"},
                                                {"upper_ab", "4241"},
                                                {"upper_kept", "81C9"},
                                                {"next_step", "0001"},
                                                {"compare", "FFFF"},
                                                {"free", "005A"},
                                                {"window_colour_dx", "00FF"},
                                                {"no_window_rect", "0000"},
                                                {"guard_kept", "A5A5"},
                                                // F1 to the active window: command 300 (12Ch).
                                                {"accel", "0001"},
                                                {"accel_command", "012C"},
                                                {"accel_msg_key", "0070"},
                                                {"box", "0001"},
                                                {"help_quit", "0001"},
                                                {"help_contents", "0001"},
                                                // Shown under the first box, then again as each
                                                // box goes.
                                                {"paints", "0003"},
                                                {"paint_dc", "0001"},
                                                // 240 x 160 less a 3-pixel frame each side, the
                                                // 19-pixel caption and the 19-pixel menu bar.
                                                {"client_right", "00EA"},
                                                {"client_bottom", "0074"},
                                                {"band_in", "0001"},
                                                {"band_out", "0000"},
                                                {"band_left", "000A"},
                                                {"fill", "0001"},
                                                {"draw_icon", "0001"},
                                                {"end_paint", "0001"},
                                            });
    // The boxes go to the log (standard error): the program's own, and help's
    // once, for the request that was not HELP_QUIT.
    EXPECT_NE(o.err.find("User16 box\nPainted it\n"), std::string::npos) << o.err;
    const std::string help = "WinHelp Not Available\nSorry, online help is not supported in BRANOX.\n";
    const size_t first = o.err.find(help);
    EXPECT_NE(first, std::string::npos) << o.err;
    EXPECT_EQ(o.err.find(help, first + 1), std::string::npos) << o.err;

    expect_golden_area(png, 20, 30, 240, 160, "user16_paint.png");
}

// The same program left alone: its box (MESSAGEBOX type 0, no MB_ICON
// value) waits over the painted window. The box has no icon and its text
// starts at the left margin: client area 97 x 94 centred on the window
// (20, 30) 240 x 160, so at (91, 63), with a 1-pixel frame. The window's
// class background is COLOR_WINDOW + 1: below the blue top 60 rows of its
// client area (client origin (23, 71) under the caption and the menu bar)
// BEGINPAINT's erase left it white.
TEST_F(User16WinRun, MessageBoxWithoutIconOverTheClassBackground) {
    put16("user16_paint", "USER16P.EXE");
    const std::string png = dir + "/screen.png";
    const win_run_test::outcome_t o = run("--limit 1 --png " + win_run_test::shell_quoted(png) + " " +
                                          win_run_test::shell_quoted(dir) + " USER16P.EXE");
    EXPECT_NE(o.err.find("User16 box\nPainted it\n"), std::string::npos) << o.err;
    EXPECT_EQ(o.out.find("box="), std::string::npos) << o.out;
    win_run_test::screen_t screen;
    ASSERT_NO_FATAL_FAILURE(win_run_test::read_screen(png, screen));
    ASSERT_NO_FATAL_FAILURE(win_run_test::expect_box_without_icon(screen, 91, 63));
    const win_run_test::pixel_probe_t probes[] = {
        {"blue top of the client area", 250, 100, 0x3A6EA5},
        {"class background right of the box", 250, 180, 0xFFFFFF},
        {"class background left of the band", 26, 180, 0xFFFFFF},
        {"class background's last row", 256, 186, 0xFFFFFF},
    };
    win_run_test::expect_pixels(screen, probes);
    // The golden was looked at by eye.
    expect_golden_area(png, 20, 30, 240, 160, "user16_paint_box.png");
}

// A 16-bit program with a modeless dialog from its own 16-bit RT_DIALOG
// resource over a window with scroll bars (tests/guest/win16/
// user16_dialog.asm). The values are worked out by hand from the program;
// the window and its dialog against a golden.
TEST_F(User16WinRun, ModelessDialogFromItsOwnResourceAndScrollBars) {
    put16("user16_dialog", "USER16D.EXE");
    const std::string png = dir + "/screen.png";
    const win_run_test::outcome_t o = run("--limit 5 --png " + win_run_test::shell_quoted(png) + " " +
                                          win_run_test::shell_quoted(dir) + " USER16D.EXE");
    EXPECT_EQ(o.exit_code, 0) << o.err;
    win_run_test::expect_labelled_values(o, {
                                                // The bar answers with its position: 0 after the
                                                // range; SETSCROLLPOS the one before the move.
                                                {"range_set", "0000"},
                                                {"pos_set", "0000"},
                                                {"pos", "0028"},
                                                {"range", "0001"},
                                                {"range_min", "0000"},
                                                {"range_max", "0064"},
                                                {"no_window_range", "0000"},
                                                {"guard_min", "A5A5"},
                                                {"guard_max", "A5A5"},
                                                {"show_bar", "0001"},
                                                {"dialog_unknown_instance", "0001"},
                                                {"dialog_missing", "0000"},
                                                {"dialog", "0001"},
                                                {"init_hwnd", "0001"},
                                                {"inits", "0002"},
                                                {"item", "0001"},
                                                {"item_missing", "0000"},
                                                {"item_no_dialog", "0000"},
                                                // Ints: -100 to -1, at -1.
                                                {"ctl_pos", "FFFF"},
                                                {"ctl_min", "FF9C"},
                                                {"ctl_max", "FFFF"},
                                                {"ctl_pos_after", "0005"},
                                                {"inits_at_end", "0002"},
                                            });

    expect_golden_area(png, 20, 30, 320, 240, "user16_dialog.png");
}

// A 16-bit program with a modal dialog from its own resource and a message
// box (tests/guest/win16/user16_modal.asm). Left alone, the program waits in
// DIALOGBOX until the limit, with the dialog over its window: that picture
// against a golden. Then clicks on the Cancel buttons of the dialog and of
// the box end both; the values are worked out by hand from the program.
TEST_F(User16WinRun, ModalDialogAndMessageBoxCloseOnInput) {
    put16("user16_modal", "USER16M.EXE");
    const std::string png = dir + "/screen.png";
    const win_run_test::outcome_t waiting = run("--limit 2 --png " + win_run_test::shell_quoted(png) + " " +
                                                win_run_test::shell_quoted(dir) + " USER16M.EXE");
    EXPECT_NE(waiting.err.find("the limit of 2 seconds passed"), std::string::npos) << waiting.err;
    EXPECT_EQ(waiting.out.find("dialog_result="), std::string::npos) << waiting.out;
    expect_golden_area(png, 20, 30, 320, 240, "user16_modal.png");

    const std::string input = dir + "/input.txt";
    // The buttons' places on the screen, read off the pictures once.
    std::ofstream(input) << "# Cancel in the dialog\n"
                         << "500 mouse 201 163 1\n540 mouse 201 163 0\n"
                         << "# Cancel in the box\n"
                         << "1000 mouse 220 175 1\n1040 mouse 220 175 0\n";
    const win_run_test::outcome_t o = run("--limit 5 --input " + win_run_test::shell_quoted(input) + " " +
                                          win_run_test::shell_quoted(dir) + " USER16M.EXE");
    EXPECT_EQ(o.exit_code, 0) << o.err;
    win_run_test::expect_labelled_values(o, {
                                                // IDCANCEL (2) or'ed with 7700h; DX the high word, 0.
                                                {"dialog_result", "7702"},
                                                {"dialog_result_dx", "0000"},
                                                {"inits", "0001"},
                                                {"end_dialog", "0001"},
                                                {"end_no_window", "0000"},
                                                {"dialog_missing", "0000"},
                                                {"inits_after_missing", "0001"},
                                                {"box", "0002"}, // IDCANCEL
                                            });
    EXPECT_NE(o.err.find("Modal16 box\nSave the level?\n"), std::string::npos) << o.err;
}

// wsprintf and wvsprintf of USER.EXE from a 16-bit program
// (tests/guest/win16/user16_format.asm): each text is the one Windows'
// wsprintf makes of the format and values, written out by hand.
TEST_F(User16WinRun, FormatsThroughWsprintf) {
    put16("user16_format", "USER16F.EXE");
    const win_run_test::outcome_t o = run_program("USER16F.EXE");
    EXPECT_EQ(o.exit_code, 0) << o.err;
    win_run_test::expect_labelled_values(o, {
                                                {"signed", "1 -1"},
                                                {"signed_count", "0004"},
                                                {"signed_dx", "0000"},
                                                {"unsigned", "65535"},
                                                {"integer", "-3"},
                                                {"hex", "beef|BEEF"},
                                                {"long_hex", "12345678"},
                                                {"long_signed", "-100000"},
                                                {"long_zero_fill", "0000ABCD"},
                                                {"string", "<far text>"},
                                                {"char", "Z"},
                                                {"percent", "100%"},
                                                {"width", "[   42]"},
                                                {"width_count", "0007"},
                                                {"left", "[42   ]"},
                                                {"zero_fill", "[-0042]"},
                                                {"precision", "[007]"},
                                                {"plus", "[+5]"},
                                                {"star", "[   9]"},
                                                {"string_cut", "[ab]"},
                                                {"string_width", "[  abc]"},
                                                {"string_left", "[abc  ]"},
                                                {"char_width", "[  A]"},
                                                {"list", "7-abc-65535"},
                                                {"list_count", "000B"},
                                            });
}

// Built-in controls tell a 16-bit parent in the 16-bit packing
// (tests/guest/win16/user16_notify.asm): the id in wParam, the control and
// the code in lParam's low and high words.
TEST_F(User16WinRun, ControlsNotifyInTheSixteenBitPacking) {
    put16("user16_notify", "USER16N.EXE");
    const win_run_test::outcome_t o = run_program("USER16N.EXE");
    EXPECT_EQ(o.exit_code, 0) << o.err;
    win_run_test::expect_labelled_values(o, {
                                                // EN_CHANGE (300h) from edit 101.
                                                {"edit_id", "0065"},
                                                {"edit_code", "0300"},
                                                {"edit_control", "0001"},
                                                // LBN_SELCHANGE (1) from list box 102.
                                                {"list_id", "0066"},
                                                {"list_code", "0001"},
                                                {"list_control", "0001"},
                                                // WM_PARENTNOTIFY of the edit's WM_CREATE (1).
                                                {"parentnotify_event", "0001"},
                                                {"parentnotify_child", "0001"},
                                                // CTLCOLOR_EDIT and CTLCOLOR_LISTBOX with their control.
                                                {"ctlcolor_edit", "0001"},
                                                {"ctlcolor_list", "0001"},
                                                // The bar's previous position 0, then -5.
                                                {"setscrollpos", "0000"},
                                                {"getscrollpos", "FFFB"},
                                                // SB_LINEDOWN, the bar in lParam's high word.
                                                {"vscroll_code", "0001"},
                                                {"vscroll_control", "0001"},
                                            });
}

} // namespace
