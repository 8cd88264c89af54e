// The window title's statistics while a Windows program runs: a "win32"
// machine whose launch names a PE program (a console program that loops)
// on the desktop host, the pages read from inside the UI loop as the hot keys
// would show them. The desktop is set to 800 x 600 x 16 before the run: the
// composed frame is 800 x 600 (32-bit pixels) while the title shows the
// desktop's 16 bits. A render queue's block stands for Direct3D's workers.
// Level 3 without a queue and the adapter prefixes are read from machines
// that are built and shown, not run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "filesystem/collection.h"
#include "host/title_statistics.h"
#include "qel/settings.h"
#include "tests/host/game_window_rig.h"
#include "tests/host/input_rig.h"
#include "video/output.h"
#include "windows/core/machine.h"

namespace {

using namespace host_test;

TEST(WindowsTitle, PagesShowTheDesktopDepthAndTheRenderQueues) {
    ASSERT_NO_FATAL_FAILURE(init_video(BRANOX_INPUT_DRIVER));
    const char* scratch = std::getenv("BRANOX_TEST_TMP");
    std::filesystem::path base =
        scratch != nullptr && *scratch != 0 ? scratch : std::filesystem::temp_directory_path();
    const std::filesystem::path folder = base / ("windows-title-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder / "c");
    std::filesystem::copy_file(std::string(BRANOX_WIN32_GUESTS) + "/k1_loop.exe", folder / "c" / "LOOP.EXE",
                               std::filesystem::copy_options::overwrite_existing);

    std::string before_frame, level0, cpu, with_3d;
    int seen_at = 0, end_state = -1;
    bool started = false;
    uint32_t width = 0;
    {
        qel::settings_t settings;
        auto host =
            std::make_unique<scripted_host_t>("/opt/branox", (folder / "user").c_str(), nullptr, &settings);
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
        // No emulation thread yet: the machine is this thread's.
        windows::windows_of(*machine)->set_display_mode({800, 600, 16, 60});
        ASSERT_TRUE(host->start(machine.get()));
        std::shared_ptr<render_statistics_t> queue;
        host->script = [&](int tick) {
            if (tick == 1) {
                host->set_statistics(host::statistics_video, 0);
                before_frame = host->build_title().c_str();
            }
            {
                std::lock_guard hold(machine->video_output->frame.mutex);
                width = machine->video_output->frame.width;
            }
            if (width != 800) {
                if (tick > 4000) host->request_exit(false);
                return;
            }
            if (!with_3d.empty()) return; // read once; the exit is on its way
            // Level 3 refreshes its text when more than a second has passed
            // since its last refresh: at once the first time (the counter
            // runs from the host's boot), so the figures are read in the same
            // tick as they are set.
            host->set_statistics(host::statistics_video, 0);
            level0 = host->build_title().c_str();
            host->set_statistics(host::statistics_cpu, 2);
            cpu = host->build_title().c_str();
            queue = machine->windows_figures.add_render_queue();
            {
                std::lock_guard hold(queue->lock);
                queue->scenes = 30;
                queue->second = 3000;
                queue->third = 2700;
                queue->fourth = 90;
            }
            host->set_statistics(host::statistics_video, 3);
            with_3d = host->build_title().c_str();
            seen_at = tick;
            host->request_exit(false);
        };
        host_run_result_t result;
        host->run(result, "C:\\LOOP.EXE");
        EXPECT_EQ(result.error, "");
        end_state = machine->run_state.load();
        started = machine->windows_program_started;
        host->stop(true);
        if (queue) machine->windows_figures.remove_render_queue(queue.get());
        machine.reset();
    }
    SDL_Quit();
    // Before the first frame: the video output's empty frame, the desktop's
    // depth already.
    EXPECT_EQ(before_frame.substr(0, 7), "Video: ");
    const std::string times = "\xC3\x97";
    EXPECT_NE(before_frame.find(times + "16, expanded "), std::string::npos) << before_frame;
    // No adapter prefix: a Windows machine has none.
    EXPECT_EQ(level0.rfind("Video: 800" + times + "600" + times + "16, expanded ", 0), 0u) << level0;
    EXPECT_EQ(cpu.rfind("CPU [flat]", 0), 0u) << cpu;
    // Two render workers; per scene 2700 / 30 and 3000 / 30, 90 / 30 lines.
    EXPECT_EQ(with_3d, "Video: [2 threads] scenes 30, time 0ms, per scene: tris 90(100), lines 3")
        << "tick " << seen_at << ", run state " << end_state << ", program started " << started;
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

// The video page's adapter prefix of each PC adapter, and none on a
// Windows machine (machines built and shown, not run).
TEST(WindowsTitle, AdapterPrefixOfEachMachine) {
    ASSERT_NO_FATAL_FAILURE(init_video(BRANOX_INPUT_DRIVER));
    struct adapter_case_t {
        osenv_t osenv;
        uint32_t video_flags;
        bool tandy;
        const char* prefix; // null: no adapter, the desktop's depth
    };
    const adapter_case_t cases[] = {
        {osenv_t::bios, video_vga, false, "Video: VGA: "},
        {osenv_t::bios, video_ega | video_vga, false, "Video: EGA: "},
        {osenv_t::bios, video_hercules, false, "Video: Hercules: "},
        {osenv_t::bios, video_cga, true, "Video: Tandy: "},
        {osenv_t::bios, video_cga, false, "Video: CGA: "},
        {osenv_t::win32, video_vga, false, nullptr},
    };
    const std::filesystem::path user =
        std::filesystem::temp_directory_path() / ("title-adapters-" + std::to_string(::getpid()));
    for (const adapter_case_t& c : cases) {
        qel::settings_t settings;
        auto host = std::make_unique<scripted_host_t>("/opt/branox", user.c_str(), nullptr, &settings);
        machine_config_t config;
        config.host = host.get();
        config.osenv = c.osenv;
        config.mips = 1;
        config.video_flags = c.video_flags;
        config.tandy = c.tandy;
        auto machine = std::make_unique<system_t>(config);
        ASSERT_TRUE(host->start(machine.get()));
        host->set_statistics(host::statistics_video, 3);
        const std::string level3 = host->build_title().c_str();
        host->set_statistics(host::statistics_video, 0);
        const std::string title = host->build_title().c_str();
        if (c.prefix) {
            EXPECT_EQ(title.rfind(c.prefix, 0), 0u) << title;
        } else {
            EXPECT_EQ(title.rfind("Video: ", 0), 0u) << title;
            EXPECT_TRUE(title.size() > 7 && title[7] >= '0' && title[7] <= '9') << title;
            EXPECT_NE(title.find(std::string("\xC3\x97") + "32, expanded "), std::string::npos) << title;
            // Level 3 of a Windows machine without a render queue (the first
            // refresh is at once).
            EXPECT_EQ(level3, "Video: (No 3D rendering)");
        }
        if (c.prefix) EXPECT_EQ(level3, title) << "level 3 of a PC machine is level 0";
        host->stop(true);
        machine->release_windows();
        machine.reset();
    }
    SDL_Quit();
    std::error_code ignored;
    std::filesystem::remove_all(user, ignored);
}

} // namespace
