// win-run on tests/guest/win32/dlg_save.c: the open and save dialogs answered
// by a scripted user. Expected values are worked by hand from the dialog's
// rules: C:\SAVE is the folder when the program names none, and is made when
// missing; "save3" typed with default extension "sav" gives C:\SAVE\save3.sav;
// the name chosen is remembered for ".sav" and preselected by the next
// dialog; a path of 17 characters needs 18 with its NUL, so nMaxFile 8 and 17
// fail with 18 (12h) in the buffer's first two bytes and nothing else
// written (the third byte keeps the program's 'c'), and 18 fits exactly.
//
// Geometry (the dialog font 13 pixels high, the screen 640 x 480): the
// client area is 422 wide from x 320 - 211 = 109; the open dialog's button
// row is at 2 x 13 + 197 = 223 and its client 257 high from y 240 - 128 =
// 112; the save dialog's row is at 3 x 13 + 215 = 254, client 288 high from
// y 96.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "tests/windows/png_rgb.h"
#include "tests/windows/scoped_zone.h"
#include "win_run_rig.h"

namespace {

using win_run_test::shell_quoted;

class DialogSaveWinRun : public win_run_test::WinRun {
protected:
    // C:\SAVE with one file of each name, its name as its text.
    void save_folder(std::initializer_list<const char*> names) {
        std::filesystem::create_directories(dir + "/SAVE");
        for (const char* name : names)
            std::ofstream(dir + "/SAVE/" + name) << name;
    }
    // win-run on `program` for up to `seconds`, with `script` as its input
    // and `options` (quoted, each followed by a blank) before the folder.
    win_run_test::outcome_t run_with_input(const std::string& program, int seconds, const std::string& script,
                                           const std::string& options = "") {
        const std::string input = dir + ".input";
        std::ofstream(input) << script;
        win_run_test::outcome_t o = run("--limit " + std::to_string(seconds) + " " + options + "--input " +
                                        shell_quoted(input) + " " + shell_quoted(dir) + " " + program);
        std::filesystem::remove(input);
        return o;
    }
};

// UTF-16LE text of ASCII characters, narrowed (the registry file).
std::string narrow_utf16(const std::string& bytes) {
    std::string out;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        if (bytes[i + 1] == 0 && bytes[i] != '\r') out += bytes[i];
    return out;
}

const char* const script = "# The save dialog: save3 typed, Enter.\n"
                           "300 key S down\n320 key S up\n"
                           "340 key A down\n360 key A up\n"
                           "380 key V down\n400 key V up\n"
                           "420 key E down\n440 key E up\n"
                           "460 key 3 down\n480 key 3 up\n"
                           "600 key 0x0D down\n620 key 0x0D up\n"
                           "# The open dialog: the first row (preselected) clicked, then OK.\n"
                           "1200 mouse 150 173 1\n1220 mouse 150 173 0\n"
                           "1400 mouse 480 346 1\n1420 mouse 480 346 0\n"
                           "# nMaxFile 8, 18 and 17: OK.\n"
                           "2000 mouse 480 346 1\n2020 mouse 480 346 0\n"
                           "2500 mouse 480 346 1\n2520 mouse 480 346 0\n"
                           "3000 mouse 480 346 1\n3020 mouse 480 346 0\n"
                           "# The last save dialog: Enter on the remembered name, the replace\n"
                           "# question answered by its default button (No), then View Folder.\n"
                           "3500 key 0x0D down\n3520 key 0x0D up\n"
                           "4000 key 0x0D down\n4020 key 0x0D up\n"
                           "4500 mouse 160 361 1\n4520 mouse 160 361 0\n"
                           "4700 mouse 600 20 0\n";

TEST_F(DialogSaveWinRun, SaveOpenBoundsAndRemembering) {
    put("dlg_save", "DLG_SAVE.EXE");
    const std::string png = dir + ".png";
    // The list's date column in a fixed zone: 2024-03-05 13:02:03 UTC.
    const scoped_zone_t zone("UTC");
    const win_run_test::outcome_t o =
        run_with_input("DLG_SAVE.EXE", 6, script, "--png " + shell_quoted(png) + " ");
    EXPECT_EQ(o.exit_code, 124) << o.out << o.err;
    EXPECT_EQ(o.out, "save=00000001\n"
                     "save_path=[C:\\SAVE\\save3.sav]\n"
                     "dated=00000001\n"
                     "open=00000001 [C:\\SAVE\\save3.sav]\n"
                     "open8=00000000 00000012 00000063\n"
                     "open18=00000001 [C:\\SAVE\\save3.sav]\n"
                     "open17=00000000 00000012 00000063\n"
                     "last\n")
        << o.err;
    // The replace question with its caption, and View Folder's request.
    EXPECT_NE(o.err.find("Save As\nsave3.sav already exists. Do you want to replace it?\n"),
              std::string::npos)
        << o.err;
    EXPECT_NE(o.err.find("win-run: show folder " + dir + "/SAVE\n"), std::string::npos) << o.err;

    // The folder the dialog made, the file in it, and the remembered name.
    EXPECT_TRUE(std::filesystem::is_directory(dir + "/SAVE"));
    EXPECT_EQ(std::filesystem::file_size(dir + "/SAVE/save3.sav"), 24u);
    const std::string registry = narrow_utf16(win_run_test::read_file(dir + "/REGISTRY.REG"));
    const size_t key = registry.find("[HKEY_LOCAL_MACHINE\\Software\\BRANOX\\SaveOpen\\.sav]\n");
    ASSERT_NE(key, std::string::npos) << registry;
    EXPECT_EQ(registry.find("\"Filename\"=\"save3.sav\"\n", key), registry.find("\n", key) + 1) << registry;

    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(win_run_test::read_png_rgb(png, width, height, rgb)) << png;
    std::filesystem::remove(png);
    ASSERT_EQ(width, 640u);
    // The save dialog's window (428 x 313 from (106, 74)), reviewed by eye
    // once. The date column shows when the run wrote the file, so its body
    // (window x 276 to 410, y 76 to 232) is painted white before comparing.
    std::vector<uint8_t> window = win_run_test::crop_rgb(rgb, width, 106, 74, 428, 313);
    for (uint32_t y = 76; y < 232; ++y)
        for (uint32_t x = 276; x < 410; ++x)
            for (uint32_t k = 0; k < 3; ++k)
                window[(y * 428 + x) * 3 + k] = 0xFF;
    win_run_test::expect_golden_rgb(window, 428, 313, "dlg_save.png");
}

const char* const edges_script = "# Keys alone: each dialog comes up active, also one that follows another.\n"
                                 "300 key 0x0D down\n320 key 0x0D up\n"
                                 "800 key 0x1B down\n820 key 0x1B up\n"
                                 "1300 key 0x0D down\n1320 key 0x0D up\n"
                                 "# x/save4 typed ('/' is VK_OEM_2), Enter.\n"
                                 "1800 key X down\n1820 key X up\n"
                                 "1840 key 0xBF down\n1860 key 0xBF up\n"
                                 "1880 key S down\n1900 key S up\n"
                                 "1920 key A down\n1940 key A up\n"
                                 "1960 key V down\n1980 key V up\n"
                                 "2000 key E down\n2020 key E up\n"
                                 "2040 key 4 down\n2060 key 4 up\n"
                                 "2200 key 0x0D down\n2220 key 0x0D up\n"
                                 "# No name, no selection: Enter (OK for the open dialog), the box's OK,\n"
                                 "# Escape.\n"
                                 "2800 key 0x0D down\n2820 key 0x0D up\n"
                                 "3100 key 0x0D down\n3120 key 0x0D up\n"
                                 "3400 key 0x1B down\n3420 key 0x1B up\n"
                                 "3900 key 0x0D down\n3920 key 0x0D up\n"
                                 "4200 key 0x0D down\n4220 key 0x0D up\n"
                                 "4500 key 0x1B down\n4520 key 0x1B up\n"
                                 "# The replace question: Tab to Yes, Space.\n"
                                 "5000 key 0x0D down\n5020 key 0x0D up\n"
                                 "5300 key 0x09 down\n5320 key 0x09 up\n"
                                 "5400 key 0x20 down\n5420 key 0x20 up\n"
                                 "6000 key 0x1B down\n6020 key 0x1B up\n"
                                 "6500 key 0x1B down\n6520 key 0x1B up\n";

TEST_F(DialogSaveWinRun, EdgeCasesAndPrompts) {
    put("dlg_edges", "DLG_EDGES.EXE");
    const win_run_test::outcome_t o = run_with_input("DLG_EDGES.EXE", 8, edges_script);
    EXPECT_EQ(o.exit_code, 0) << o.out << o.err;
    EXPECT_EQ(o.out, "games=00000001 [C:\\GAMES\\HERO.DAT]\n"
                     "cancel=00000000 [C:\\GAMES\\OTHER.DAT]\n"
                     "remembered=00000001 [C:\\GAMES\\HERO.DAT]\n"
                     "typed=00000001 [C:\\SAVE\\save4.sav]\n"
                     "no_name=00000000 []\n"
                     "no_selection=00000000 []\n"
                     "replace=00000001 [C:\\GAMES\\HERO.DAT]\n"
                     "owner_disabled=00000000 []\n"
                     "enabled_after=00000000\n"
                     "owner_enabled=00000000 []\n"
                     "enabled_after=00000001\n")
        << o.err;
    for (const char* box :
         {"Filename Missing\nPlease enter a valid filename.\n", "No File Selected\nPlease select a file.\n",
          "Save As\nHERO.DAT already exists. Do you want to replace it?\n"})
        EXPECT_NE(o.err.find(box), std::string::npos) << box << o.err;
    EXPECT_TRUE(std::filesystem::is_directory(dir + "/GAMES"));
    const std::string registry = narrow_utf16(win_run_test::read_file(dir + "/REGISTRY.REG"));
    for (const auto& [key, name] : {std::pair{".DAT", "HERO.DAT"}, std::pair{".sav", "save4.sav"}}) {
        const size_t at =
            registry.find(std::string("[HKEY_LOCAL_MACHINE\\Software\\BRANOX\\SaveOpen\\") + key + "]\n");
        ASSERT_NE(at, std::string::npos) << key << "\n" << registry;
        EXPECT_EQ(registry.find(std::string("\"Filename\"=\"") + name + "\"\n", at),
                  registry.find("\n", at) + 1)
            << registry;
    }
    // Cancelled and failed dialogs remember nothing.
    EXPECT_EQ(registry.find("SaveOpen\\.tmp"), std::string::npos) << registry;
}

// tests/guest/win32/dlg_open_keys.c: two open dialogs answered from the
// keyboard alone. The open dialog gives its file list the focus, so the
// arrow keys move the selection there and Enter, which the list does not
// want, is the default button OK: the first dialog (nothing preselected)
// goes Down to A.SAV, Down to B.SAV; the second preselects the name just
// chosen (B.SAV, remembered for ".SAV") and goes Up to A.SAV. The second
// dialog follows the first without a click, so it must come up active.
TEST_F(DialogSaveWinRun, ArrowKeysAndEnterInTheFileList) {
    put("dlg_open_keys", "DLG_OPEN_KEYS.EXE");
    save_folder({"A.SAV", "B.SAV", "C.SAV"});
    const win_run_test::outcome_t o = run_with_input("DLG_OPEN_KEYS.EXE", 6,
                                                     "1000 key 0x28 down\n1020 key 0x28 up\n"
                                                     "1200 key 0x28 down\n1220 key 0x28 up\n"
                                                     "1500 key 0x0D down\n1520 key 0x0D up\n"
                                                     "2500 key 0x26 down\n2520 key 0x26 up\n"
                                                     "3000 key 0x0D down\n3020 key 0x0D up\n");
    EXPECT_EQ(o.exit_code, 0) << o.out << o.err;
    EXPECT_EQ(o.out, "first=00000001 [C:\\SAVE\\B.SAV]\n"
                     "second=00000001 [C:\\SAVE\\A.SAV]\n")
        << o.err;
}

// tests/guest/win32/dlg_open_gone.c: the preselected file of the open dialog
// (GONE.SAV, the first of two rows) is deleted by the program's timer while
// the dialog shows it; OK on it then answers "File Not Found" and the dialog
// stays. The list is read again, so the name has left it: Enter on the list
// without a selection asks for one (with the stale list GONE.SAV would still
// be selected and "File Not Found" would come again). Down then selects the
// file that is left, KEPT.SAV, and OK returns it, as Windows returns the
// file finally chosen.
TEST_F(DialogSaveWinRun, AListedFileThatVanishesIsRefused) {
    put("dlg_open_gone", "DLG_OPEN_GONE.EXE");
    save_folder({"GONE.SAV", "KEPT.SAV"});
    const win_run_test::outcome_t o = run_with_input("DLG_OPEN_GONE.EXE", 8,
                                                     "1500 key 0x0D down\n1520 key 0x0D up\n"
                                                     "2000 key 0x0D down\n2020 key 0x0D up\n"
                                                     "2500 key 0x0D down\n2520 key 0x0D up\n"
                                                     "3000 key 0x0D down\n3020 key 0x0D up\n"
                                                     "3500 key 0x28 down\n3520 key 0x28 up\n"
                                                     "4000 key 0x0D down\n4020 key 0x0D up\n");
    EXPECT_EQ(o.exit_code, 0) << o.out << o.err;
    EXPECT_EQ(o.out, "deleted=00000001\n"
                     "open=00000001 [C:\\SAVE\\KEPT.SAV]\n")
        << o.err;
    const std::string gone = "File Not Found\nThe selected file no longer exists. Please choose another.\n";
    const std::string none = "No File Selected\nPlease select a file.\n";
    const size_t first = o.err.find(gone);
    ASSERT_NE(first, std::string::npos) << o.err;
    EXPECT_EQ(o.err.find(gone, first + 1), std::string::npos) << o.err;
    EXPECT_NE(o.err.find(none, first), std::string::npos) << o.err;
    EXPECT_FALSE(std::filesystem::exists(dir + "/SAVE/GONE.SAV"));
}

} // namespace
