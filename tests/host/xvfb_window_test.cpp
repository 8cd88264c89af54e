// The real window once, on an X display of its own: Xvfb (Debian's xvfb),
// SDL's X11 driver, the CGA program's picture presented in the window and a
// screenshot of it checked against the picture kept for the video tests.
// Skipped where Xvfb is not installed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "qel/settings.h"
#include "tests/host/game_window_rig.h"
#include "tests/host/xvfb_rig.h"

namespace {

using namespace host_test;

TEST(XvfbWindow, TheRealWindowShowsTheGameAndTakesAScreenshot) {
    BRANOX_NEED_X_DISPLAY();
    xvfb_t xvfb;
    ASSERT_TRUE(xvfb.start());
    setenv("DISPLAY", xvfb.display.c_str(), 1);
    ASSERT_NO_FATAL_FAILURE(init_video("x11"));

    const char* scratch = std::getenv("BRANOX_TEST_TMP");
    std::filesystem::path base = scratch != nullptr && *scratch != 0 ? scratch : std::filesystem::temp_directory_path();
    const std::filesystem::path user = base / ("xvfb-window-" + std::to_string(::getpid()));
    std::filesystem::create_directories(user);
    {
        qel::settings_t settings;
        auto host = std::make_unique<os_interface_sdl_base_t>("/opt/branox", user.c_str(), nullptr, &settings);
        host->set_wanted_title("BRANOX - CGA");
        std::unique_ptr<system_t> machine;
        ASSERT_NO_FATAL_FAILURE(run_cga_picture(*host, machine));
        EXPECT_NE(SDL_GetWindowFlags(host->sdl_window()) & SDL_WINDOW_SHOWN, 0u);
        EXPECT_STREQ(SDL_GetWindowTitle(host->sdl_window()), "BRANOX - CGA");
        EXPECT_GE(host->presents(), 1u);

        host->set_screenshot_target(user / "screenshots" / "sample-cga", "sample-cga");
        ASSERT_TRUE(host->take_screenshot());
        uint32_t gw = 0, gh = 0, w = 0, h = 0;
        const std::vector<uint32_t> expected = read_png_pixels(cga_golden_path(), gw, gh);
        const std::vector<uint32_t> saved =
            read_png_pixels((user / "screenshots" / "sample-cga" / "sample-cga-0000.png").string(), w, h);
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(w, gw);
        EXPECT_EQ(h, gh);
        EXPECT_EQ(saved, expected);
        host->stop(true);
        machine.reset();
    }
    SDL_Quit();
    std::error_code ignored;
    std::filesystem::remove_all(user, ignored);
}

} // namespace
