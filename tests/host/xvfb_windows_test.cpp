// A Windows program in the real window: Xvfb, SDL's X11 driver and a "win32"
// machine whose launch names a PE program (a console program that loops).
// The desktop the machine composes reaches the window at the screen's size.
// Xvfb is an outside reference (tests/outside_references.h).
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "filesystem/collection.h"
#include "qel/settings.h"
#include "tests/host/game_window_rig.h"
#include "tests/host/xvfb_rig.h"
#include "video/output.h"

namespace {

using namespace host_test;

TEST(XvfbWindows, TheWindowShowsTheComposedDesktop) {
    BRANOX_NEED_X_DISPLAY();
    xvfb_t xvfb;
    ASSERT_TRUE(xvfb.start());
    setenv("DISPLAY", xvfb.display.c_str(), 1);
    setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
    ASSERT_NO_FATAL_FAILURE(init_video("x11"));

    const char* scratch = std::getenv("BRANOX_TEST_TMP");
    std::filesystem::path base = scratch != nullptr && *scratch != 0 ? scratch : std::filesystem::temp_directory_path();
    const std::filesystem::path folder = base / ("xvfb-windows-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder / "c");
    std::filesystem::copy_file(std::string(BRANOX_WIN32_GUESTS) + "/k1_loop.exe", folder / "c" / "LOOP.EXE",
                               std::filesystem::copy_options::overwrite_existing);

    uint32_t width = 0, height = 0, presents = 0;
    {
        qel::settings_t settings;
        auto host = std::make_unique<scripted_host_t>("/opt/branox", (folder / "user").c_str(), nullptr, &settings);
        filesystem_collection_t mounts;
        ASSERT_NE(mounts.mount_host("C:\\", folder / "c", "", 0), 0xFFFF);
        mounts.change_directory("C:\\");
        machine_config_t config;
        config.host = host.get();
        config.osenv = osenv_t::win32;
        config.mips = 10;
        config.mounts = &mounts;
        config.drive_mask = [&mounts] { return mounts.drive_mask(); };
        auto machine = std::make_unique<system_t>(config);
        ASSERT_TRUE(host->start(machine.get()));
        // A few hundred ticks give the desktop its screen and the retraces
        // their frames; then the frame's size is read under its lock.
        host->script = [&](int tick) {
            if (tick < 200) return;
            {
                std::lock_guard hold(machine->video_output->frame.mutex);
                width = machine->video_output->frame.width;
                height = machine->video_output->frame.height;
            }
            presents = uint32_t(host->presents());
            if ((width == 640 && presents > 0) || tick > 2000) host->request_exit(false);
        };
        host_run_result_t result;
        host->run(result, "C:\\LOOP.EXE");
        EXPECT_EQ(result.error, "");
        host->stop(true);
        machine.reset();
    }
    SDL_Quit();
    EXPECT_EQ(width, 640u);
    EXPECT_EQ(height, 480u);
    EXPECT_GT(presents, 0u);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

} // namespace
