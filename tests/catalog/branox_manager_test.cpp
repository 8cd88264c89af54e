// The program started without arguments opens the game manager: on an X
// display of its own (Xvfb), keys typed through XTEST reach the welcome
// page, open the options, switch to full screen and leave with Alt+X.
#ifdef BRANOX_PROGRAM

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "branox_program.h"
#include "tests/host/xtest_keys.h"
#include "tests/host/xvfb_rig.h"

namespace fs = std::filesystem;

namespace {

class Manager : public ProgramFolder {};

TEST_F(Manager, WithoutArgumentsOpensTheWelcomePageAndLeavesOnAltX) {
    BRANOX_NEED_X_DISPLAY();
    host_test::xvfb_t server;
    ASSERT_TRUE(server.start());
    host_test::xtest_t keys;
    ASSERT_TRUE(keys.open(server.display));

    // The settings are saved into an existing folder only.
    fs::create_directories(home / "config" / "branox");
    auto run = std::async(std::launch::async, [&] {
        return run_program("/usr/bin/env", {"DISPLAY=" + server.display, "SDL_VIDEODRIVER=x11",
                                            "SDL_AUDIODRIVER=dummy", "timeout", "60", BRANOX_PROGRAM});
    });
    // The window opens in the middle of the screen; without a window
    // manager the keyboard follows the pointer. A busy machine may take a
    // while to open it.
    ASSERT_TRUE(keys.wait_for_window(512, 384, 40)) << "the window never opened";
    auto tap = [&](const char* name) {
        keys.key(name, true);
        keys.key(name, false);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    };
    // Escape on the welcome page without games does nothing (on the main
    // page it would leave); "o" opens the options, "f" there toggles full
    // screen, which the window settings keep.
    tap("Escape");
    tap("o");
    tap("f");
    keys.key("Alt_L", true);
    tap("x");
    keys.key("Alt_L", false);

    ASSERT_EQ(run.wait_for(std::chrono::seconds(70)), std::future_status::ready);
    const program_run_t result = run.get();
    EXPECT_EQ(result.exit_code, 0) << result.err;
    const std::string config = read_text(home / "config" / "branox" / "config.json");
    EXPECT_NE(config.find("\"uionly\""), std::string::npos) << config;
    EXPECT_NE(config.find("\"fullscreen\": \"true\""), std::string::npos) << config;
}

} // namespace

#endif // BRANOX_PROGRAM
