// The program started without arguments lists an installed game, opens its
// page and launches it, on an X display of its own (Xvfb) with keys typed
// through XTEST: the game (tests/frontend/guest/mark.asm, a DOS program
// that adds a byte to C:\RAN.TXT and quits) runs in the window, the manager
// comes back, and Alt+X leaves.
#ifdef BRANOX_PROGRAM

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include "branox_program.h"
#include "tests/host/xtest_keys.h"
#include "tests/host/xvfb_rig.h"

namespace fs = std::filesystem;

namespace {

class ManagerLaunch : public ProgramFolder {};

TEST_F(ManagerLaunch, EnterThenLaunchGameRunsTheInstalledGame) {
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

    host_test::xvfb_t server;
    ASSERT_TRUE(server.start());
    host_test::xtest_t keys;
    ASSERT_TRUE(keys.open(server.display));
    fs::create_directories(home / "config" / "branox");
    auto run = std::async(std::launch::async, [&] {
        return run_program("/usr/bin/env",
                           {"DISPLAY=" + server.display, "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy",
                            "timeout", "60", (prog / "branox").string()});
    });
    // Keys typed before the window is mapped would be lost.
    ASSERT_TRUE(keys.wait_for_window(512, 384, 40)) << "the window never opened";
    auto tap = [&](const char* name) {
        keys.key(name, true);
        keys.key(name, false);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    };
    // Enter: Configure & Launch (selected on the main page); "l": Launch
    // Game. The game quits at once and the manager is back.
    tap("Return");
    tap("l");
    const fs::path ran = home / "data" / "branox" / "gamedata" / "marktest" / "RAN.TXT";
    for (int wait = 0; wait < 40 && !fs::exists(ran); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    std::this_thread::sleep_for(std::chrono::seconds(2));
    keys.key("Alt_L", true);
    tap("x");
    keys.key("Alt_L", false);

    ASSERT_EQ(run.wait_for(std::chrono::seconds(70)), std::future_status::ready);
    const program_run_t result = run.get();
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(fs::file_size(ran, error), 1u) << "the game ran once";
    const std::string config = read_text(home / "config" / "branox" / "config.json");
    // The page remembered what it showed ("lastvariant/marktest.png", kept nested).
    EXPECT_NE(config.find("\"lasticon\": \"marktest.png\""), std::string::npos) << config;
    EXPECT_NE(config.find("\"marktest.png\": \"marktest/en\""), std::string::npos) << config;
}

} // namespace

#endif // BRANOX_PROGRAM
