// The FM Towns CD controller's parameter port reached the way a program
// reaches it: dos-run --fmtowns starts a stand-in RUN386.EXE
// (tests/machine/guest/fmtowns_cd_flood.asm) that writes 128 MiB of parameter
// bytes to port 4C4h and never a command. The controller holds eight of them;
// the largest resident set dos-run reached is compared with that of the same
// stand-in writing nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "measured_command.h"
#include "tests/machine/fmtowns_rig.h"

namespace {

namespace fs = std::filesystem;

#ifdef DOS_RUN
// dos-run on a stand-in that writes `blocks` x 64 KB of parameters.
test_command::measured_t flood(const fs::path& dir, unsigned blocks) {
    const std::string folder = std::string(BRANOX_SOURCE_DIR) + "/tests/machine/guest/";
    const std::string made =
        machine_test::assemble_file(folder + "fmtowns_cd_flood.asm", "fmtowns_cd_flood",
                                    "-I" + folder + " -DBLOCKS=" + std::to_string(blocks));
    EXPECT_FALSE(made.empty());
    fs::create_directories(dir / "game");
    fs::rename(made, dir / "game" / "RUN386.EXE");
    std::ofstream(dir / "game" / "GAME.EXP") << "x";
    return test_command::run_measured(std::string(DOS_RUN) + " --fmtowns --limit 600 '" +
                                      (dir / "game").string() + "' GAME.EXP 2>'" +
                                      (dir / "messages.txt").string() + "'");
}
#endif

TEST(FmTownsCdRun, ParametersWithoutACommandKeepTheirBound) {
#ifdef DOS_RUN
    const fs::path dir = machine_test::dos_scratch_dir();
    const test_command::measured_t idle = flood(dir, 0);
    EXPECT_EQ(idle.exit_code, 0);
    EXPECT_EQ(idle.out, "sent=0000\n");
    // 2,048 blocks of 64 KB: 128 MiB.
    const test_command::measured_t m = flood(dir, 2048);
    EXPECT_EQ(m.exit_code, 0);
    EXPECT_EQ(m.out, "sent=0800\n");
    EXPECT_GT(idle.peak_kb, 0);
    EXPECT_LT(m.peak_kb - idle.peak_kb, 32 * 1024)
        << "peak " << m.peak_kb << " KB, idle " << idle.peak_kb << " KB";
    std::error_code error;
    fs::remove_all(dir, error);
#else
    GTEST_SKIP() << "dos-run was not built";
#endif
}

} // namespace
