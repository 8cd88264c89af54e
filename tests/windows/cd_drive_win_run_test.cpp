// A Windows program finds its CD on D: through win-run: the disc is a CUE
// sheet made at test time (a genisoimage data track labelled GAMEDISC and a
// sox-made audio track), mounted with --mount, so the "win32" machine runs
// with its CD-ROM drive record beside the disc. tests/guest/win32/cd_drive.c
// prints what kernel32 tells it; the values are worked out by hand.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "win_run_rig.h"

namespace {

using win_run_test::outcome_t;
using win_run_test::shell_quoted;
using win_run_test::WinRun;
namespace fs = std::filesystem;

TEST_F(WinRun, AProgramReadsItsDiscOnDriveD) {
    const fs::path disc = fs::path(dir + ".disc");
    fs::create_directories(disc / "tree");
    std::ofstream(disc / "tree" / "README.TXT") << "Insert disc 1";
    ASSERT_EQ(std::system(("genisoimage -quiet -V GAMEDISC -o " + shell_quoted((disc / "data.iso").string()) +
                           " " + shell_quoted((disc / "tree").string()))
                              .c_str()),
              0);
    ASSERT_EQ(std::system(("sox -n -r 44100 -c 2 -b 16 -e signed-integer -t raw " +
                           shell_quoted((disc / "music.raw").string()) + " synth 1 sine 440")
                              .c_str()),
              0);
    std::ofstream(disc / "game.cue") << "FILE \"data.iso\" BINARY\nTRACK 01 MODE1/2048\nINDEX 01 00:00:00\n"
                                        "FILE \"music.raw\" BINARY\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n";
    put("cd_drive", "GAME.EXE");

    const outcome_t o = run("--limit 10 --mount D: " + shell_quoted((disc / "game.cue").string()) + " " +
                            shell_quoted(dir) + " GAME.EXE");
    EXPECT_EQ(o.exit_code, 0) << o.out << o.err;
    win_run_test::expect_labelled_values(o, {
                                                {"drives", "0000000C"}, // C: and D:
                                                {"type", "00000005"},   // DRIVE_CDROM
                                                {"volume", "00000001"},
                                                {"label", "GAMEDISC"},
                                                {"opened", "00000001"},
                                                {"size", "0000000D"},
                                                {"read", "0000000D"},
                                                {"text", "Insert disc 1"},
                                                {"created", "00000000"}, // the disc is read-only
                                            });
    std::error_code ignored;
    fs::remove_all(disc, ignored);
}

} // namespace
