// The program started without arguments opens the game manager: on an X
// display of its own (Xvfb), keys typed through XTEST reach the welcome
// page, open the options, switch to full screen and leave with Alt+X.
#ifdef BRANOX_PROGRAM

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "branox_program.h"
#include "tests/catalog/manager_window.h"
#include "tests/wait_until.h"

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

class Manager : public ProgramFolder {};

TEST_F(Manager, WithoutArgumentsOpensTheWelcomePageAndLeavesOnAltX) {
    BRANOX_NEED_X_DISPLAY();
    manager_test::manager_window_t manager;
    ASSERT_NO_FATAL_FAILURE(manager.open(dir / "screen"));

    // The settings are saved into an existing folder only.
    fs::create_directories(home / "config" / "branox");
    auto run = std::async(std::launch::async, [&] {
        return run_program("/usr/bin/env", {"DISPLAY=" + manager.server.display, "SDL_VIDEODRIVER=x11",
                                            "SDL_AUDIODRIVER=dummy", "timeout", "180", BRANOX_PROGRAM});
    });
    ASSERT_NO_FATAL_FAILURE(manager.wait_for_window(run));
    // "o" opens the options (again on the options page, it keeps them);
    // Escape there goes back to the welcome page. Escape on the welcome
    // page without games does nothing (on the main page it would leave):
    // the options open once more after it. "f" there toggles full screen,
    // which the window settings keep.
    ASSERT_NO_FATAL_FAILURE(manager.first_key("o", "the options page"));
    ASSERT_NO_FATAL_FAILURE(manager.key_changing_screen("Escape", "the welcome page"));
    manager.tap("Escape");
    ASSERT_NO_FATAL_FAILURE(manager.key_changing_screen("o", "the options page, the manager still running"));
    const fs::path config_file = home / "config" / "branox" / "config.json";
    manager.tap("f");
    EXPECT_TRUE(test_wait::wait_until(
        [&] { return read_text(config_file).find("\"fullscreen\": \"true\"") != std::string::npos; }, 90s))
        << "waited 90 s for the full-screen setting to be saved after \"f\"";
    ASSERT_NO_FATAL_FAILURE(manager.leave_with_alt_x());

    const program_run_t result = run.get();
    EXPECT_EQ(result.exit_code, 0) << result.err;
    const std::string config = read_text(config_file);
    EXPECT_NE(config.find("\"uionly\""), std::string::npos) << config;
    EXPECT_NE(config.find("\"fullscreen\": \"true\""), std::string::npos) << config;
}

} // namespace

#endif // BRANOX_PROGRAM
