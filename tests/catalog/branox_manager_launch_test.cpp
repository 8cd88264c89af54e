// The program started without arguments lists an installed game, opens its
// page and launches it, on an X display of its own (Xvfb) with keys typed
// through XTEST: the game (tests/frontend/guest/mark.asm, a DOS program
// that adds a byte to C:\RAN.TXT and quits) runs in the window three times,
// the manager comes back each time and draws its page by itself, and Alt+X
// leaves.
#ifdef BRANOX_PROGRAM

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>

#include "branox_program.h"
#include "tests/catalog/manager_window.h"
#include "tests/wait_until.h"

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

class ManagerLaunch : public ProgramFolder {};

TEST_F(ManagerLaunch, EnterThenLaunchGameThreeTimesAndTheManagerDrawsAfterEach) {
    BRANOX_NEED_X_DISPLAY();
    // The program beside its own "ifs/json" with the game's description.
    const fs::path prog = dir / "prog";
    fs::create_directories(prog / "ifs" / "json");
    std::error_code error;
    fs::create_hard_link(BRANOX_PROGRAM, prog / "branox", error);
    if (error) fs::copy_file(BRANOX_PROGRAM, prog / "branox");
    std::ofstream(prog / "ifs" / "json" / "marktest.json") << R"j({
  "name": "Mark Test", "configid": "marktest", "icon": "marktest.png", "osenv": "dos", "mips": 10, "ramkb": 640,
  "rootpath": "D:\\", "launch": "MARK.COM",
  "mount": [ { "vpath": "C:\\", "hostpath": "$(DATAPATH)", "writable": true },
             { "vpath": "D:\\", "hostpath": "$(INSTALLPATH)" } ],
  "variants": [ { "name": "English", "id": "en", "anchorfiles": [ "MARK.COM" ] } ] })j";
    const fs::path installed = home / "data" / "branox" / "install" / "marktest" / "en";
    fs::create_directories(installed);
    const std::string assemble =
        "nasm -f bin -o " + shell_word((installed / "MARK.COM").string()) + " " +
        shell_word(std::string(BRANOX_SOURCE_DIR) + "/tests/frontend/guest/mark.asm");
    ASSERT_EQ(std::system(assemble.c_str()), 0);

    manager_test::manager_window_t manager;
    ASSERT_NO_FATAL_FAILURE(manager.open(dir / "screen"));
    fs::create_directories(home / "config" / "branox");
    auto run = std::async(std::launch::async, [&] {
        return run_program("/usr/bin/env",
                           {"DISPLAY=" + manager.server.display, "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy",
                            "timeout", "180", (prog / "branox").string()});
    });
    ASSERT_NO_FATAL_FAILURE(manager.wait_for_window(run));
    // "o" opens the options (again there, it keeps them) and Escape goes
    // back to the main page; Enter: Configure & Launch (selected on the
    // main page); "l": Launch Game. The game quits at once and the manager
    // is back, under its own title again.
    ASSERT_NO_FATAL_FAILURE(manager.first_key("o", "the options page"));
    ASSERT_NO_FATAL_FAILURE(manager.key_changing_screen("Escape", "the main page"));
    ASSERT_NO_FATAL_FAILURE(manager.key_changing_screen("Return", "the game's page"));
    EXPECT_EQ(manager.keys.title(manager.window), "BRANOX - Game Manager");
    // Three launches in a row. After each game the manager's page is drawn
    // again by itself: no key is pressed until it shows.
    const fs::path ran = home / "data" / "branox" / "gamedata" / "marktest" / "RAN.TXT";
    const auto runs = [&] {
        std::error_code ignored;
        const uintmax_t size = fs::file_size(ran, ignored);
        return ignored ? uintmax_t(0) : size;
    };
    for (uintmax_t round = 1; round <= 3; ++round) {
        SCOPED_TRACE("launch " + std::to_string(round));
        // "l" again while the manager's loop has not begun taking keys.
        const uintmax_t before = runs();
        ASSERT_TRUE(test_wait::wait_until(
            [&] {
                manager.tap("l");
                return test_wait::wait_until(
                    [&] {
                        return manager.exited() || runs() > before ||
                               manager.keys.title(manager.window) != "BRANOX - Game Manager";
                    },
                    1s);
            },
            90s, 0ms))
            << "typed \"l\" for 90 s, waiting for the game to start";
        ASSERT_TRUE(test_wait::wait_until([&] { return runs() > before || manager.exited(); }, 90s))
            << "waited 90 s for the game to write " << ran;
        // The window takes the game's title before the game starts, and the
        // manager's again once the game has ended.
        ASSERT_TRUE(test_wait::wait_until(
            [&] { return manager.exited() || manager.keys.title(manager.window) == "BRANOX - Game Manager"; }, 90s))
            << "waited 90 s for the manager's title after the game, the title is \""
            << manager.keys.title(manager.window) << "\"";
        ASSERT_NO_FATAL_FAILURE(manager.wait_until_drawn("the game's page, drawn after the game without a key"));
    }
    ASSERT_NO_FATAL_FAILURE(manager.leave_with_alt_x());

    const program_run_t result = run.get();
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_GE(fs::file_size(ran, error), 3u) << "the game ran three times";
    const std::string config = read_text(home / "config" / "branox" / "config.json");
    // The page remembered what it showed ("lastvariant/marktest.png", kept nested).
    EXPECT_NE(config.find("\"lasticon\": \"marktest.png\""), std::string::npos) << config;
    EXPECT_NE(config.find("\"marktest.png\": \"marktest/en\""), std::string::npos) << config;
}

} // namespace

#endif // BRANOX_PROGRAM
