// A game in the desktop host's window on SDL's offscreen video driver: the
// presented picture of a CGA program read back from the renderer and
// compared with the picture kept for the video tests; dimming while paused;
// screenshots; and a machine run, paused, resumed and restarted beside the
// UI loop.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "host/host_commands.h"
#include "host/sdl_host.h"
#include "qel/png.h"
#include "tests/golden_files.h"
#include "machine/system.h"
#include "qel/settings.h"
#include "tests/host/game_window_rig.h"
#include "tests/machine/machine_rig.h"
#include "video/output.h"

namespace {

using namespace host_test;

// The offscreen driver renders without a display. The sanitizer builds use
// the dummy driver: the offscreen window loads the system's GL library, which
// leaks under the leak checker and whose own uninstrumented threads the
// thread checker cannot follow. Both draw through SDL's software renderer.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define BRANOX_WINDOW_DRIVER "dummy"
#endif
#endif
#ifndef BRANOX_WINDOW_DRIVER
#define BRANOX_WINDOW_DRIVER "offscreen"
#endif

class GameWindowTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(init_video(BRANOX_WINDOW_DRIVER));
        const char* scratch = std::getenv("BRANOX_TEST_TMP");
        std::filesystem::path base = scratch != nullptr && *scratch != 0 ? scratch : std::filesystem::temp_directory_path();
        std::filesystem::create_directories(base);
        std::string pattern = (base / ("game-window-" + std::to_string(::getpid()) + "-XXXXXX")).string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        user = pattern;
        // A 640 x 480 window showing frames at their own shape: a 320 x 200
        // frame is drawn at twice its size, 640 x 400, from line 40.
        {
            // A section holds the settings' lock: it goes before the host
            // takes its own.
            const qel::settings_section_t global(settings);
            global.set_string("window/fixaspect", "false");
            global.set_int("window/bounds/x", 0);
            global.set_int("window/bounds/y", 0);
            global.set_int("window/bounds/width", 640);
            global.set_int("window/bounds/height", 480);
        }
        host = std::make_unique<scripted_host_t>("/opt/branox", user.c_str(), nullptr, &settings);
    }
    void TearDown() override {
        machine.reset();
        host.reset();
        SDL_Quit();
        std::error_code ignored;
        std::filesystem::remove_all(user, ignored);
    }
    void build(uint32_t video_flags) { machine = build_machine(*host, video_flags); }
    void run_cga_picture() { host_test::run_cga_picture(*host, machine); }
    std::vector<uint32_t> read_pixels(int& width, int& height) {
        SDL_GetRendererOutputSize(host->sdl_renderer(), &width, &height);
        std::vector<uint32_t> pixels(size_t(width) * height);
        EXPECT_EQ(SDL_RenderReadPixels(host->sdl_renderer(), nullptr, SDL_PIXELFORMAT_ARGB8888, pixels.data(),
                                       width * 4),
                  0)
            << SDL_GetError();
        return pixels;
    }
    // The kept mode 04h picture as 00RRGGBBh pixels.
    std::vector<uint32_t> golden(uint32_t& width, uint32_t& height) {
        std::vector<uint32_t> pixels = read_png_pixels(cga_golden_path(), width, height);
        EXPECT_FALSE(pixels.empty());
        return pixels;
    }

    std::filesystem::path user;
    qel::settings_t settings;
    std::unique_ptr<scripted_host_t> host;
    std::unique_ptr<system_t> machine;
};

TEST_F(GameWindowTest, ThePresentedFrameIsTheProgramsPictureAtTwiceItsSize) {
    ASSERT_NO_FATAL_FAILURE(run_cga_picture());
    EXPECT_EQ(host->filter_name(), "1\xC3\x97");
    uint32_t gw = 0, gh = 0;
    const std::vector<uint32_t> expected = golden(gw, gh);
    ASSERT_EQ(gw, 320u);
    ASSERT_EQ(gh, 200u);
    int width = 0, height = 0;
    const std::vector<uint32_t> shown = read_pixels(width, height);
    ASSERT_EQ(width, 640);
    ASSERT_EQ(height, 480);
    int differing = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool inside = y >= 40 && y < 440;
            const uint32_t want = inside ? expected[size_t((y - 40) / 2) * gw + x / 2] : 0;
            const uint32_t got = shown[size_t(y) * width + x] & 0xFFFFFF;
            if (got != want && ++differing <= 5)
                ADD_FAILURE() << "(" << x << ", " << y << "): " << std::hex << got << " instead of " << want;
        }
    }
    EXPECT_EQ(differing, 0);
    host->stop(true);
}

// The in-game menu over the CGA program's picture, as the window shows it
// (the game dimmed under it); its golden copy in tests/host/golden/ was
// looked at when it was made (BRANOX_UPDATE_GOLDEN=1).
TEST_F(GameWindowTest, TheInGameMenuOverTheGame) {
    ASSERT_NO_FATAL_FAILURE(run_cga_picture());
    host->on_command(host::command_in_game_menu);
    ASSERT_EQ(host->top_menu(), host->in_game_menu());
    host->present_window(true);
    int width = 0, height = 0;
    const std::vector<uint32_t> shown = read_pixels(width, height);
    qel::direct_bitmap_t picture{uint32_t(width), uint32_t(height)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.pixels[size_t(y) * picture.stride + size_t(x)] = 0xFF000000 | shown[size_t(y) * width + x];
    const std::string path = std::string(BRANOX_SOURCE_DIR) + "/tests/host/golden/in_game_menu_cga.png";
    if (golden_files::update_requested(path)) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        qel::png_streamer_t(picture, path.c_str());
        GTEST_SKIP() << "wrote " << path;
    }
    ASSERT_TRUE(golden_files::exists(path));
    uint32_t gw = 0, gh = 0;
    const std::vector<uint32_t> golden = read_png_pixels(path, gw, gh);
    ASSERT_EQ(int(gw), width);
    ASSERT_EQ(int(gh), height);
    int differing = 0;
    for (size_t i = 0; i < golden.size(); ++i) differing += (golden[i] & 0xFFFFFF) != (shown[i] & 0xFFFFFF);
    EXPECT_EQ(differing, 0);
    host->stop(true);
}

TEST_F(GameWindowTest, APausedGameIsDrawnDimmed) {
    ASSERT_NO_FATAL_FAILURE(run_cga_picture());
    int width = 0, height = 0;
    const std::vector<uint32_t> bright = read_pixels(width, height);
    host->set_paused(true);
    host->present_window(true);
    const std::vector<uint32_t> dim = read_pixels(width, height);
    // Black at alpha 192 over the picture leaves 63/255 of each channel.
    int checked = 0;
    for (size_t i = 0; i < bright.size(); ++i) {
        for (int shift = 0; shift <= 16; shift += 8) {
            const int b = int(bright[i] >> shift & 0xFF), d = int(dim[i] >> shift & 0xFF);
            ASSERT_NEAR(d, b * 63 / 255, 2) << "pixel " << i;
            checked += b > 0;
        }
    }
    EXPECT_GT(checked, 0);
    host->set_paused(false);
    host->stop(true);
}

TEST_F(GameWindowTest, ScreenshotsAreNumberedAndHoldTheFrame) {
    ASSERT_NO_FATAL_FAILURE(run_cga_picture());
    const std::filesystem::path folder = user / "screenshots" / "sample-cga";
    host->set_screenshot_target(folder, "sample-cga");
    std::filesystem::create_directories(folder / "sample-cga-0000.png"); // a folder takes the number
    ASSERT_TRUE(host->take_screenshot());
    EXPECT_EQ(host->message_lines().line(0).text, "Screenshot saved.");
    ASSERT_TRUE(host->take_screenshot());
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / "sample-cga-0001.png"));
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / "sample-cga-0002.png"));

    uint32_t gw = 0, gh = 0, w = 0, h = 0;
    const std::vector<uint32_t> expected = golden(gw, gh);
    const std::vector<uint32_t> saved = read_png_pixels((folder / "sample-cga-0001.png").string(), w, h);
    ASSERT_EQ(w, gw);
    ASSERT_EQ(h, gh);
    EXPECT_EQ(saved, expected);

    // A window opened for the next game probes from 0000 again.
    host->stop(true);
    machine.reset();
    build(video_cga);
    ASSERT_TRUE(host->start(machine.get()));
    EXPECT_EQ(host->screenshot_number(), 0u);
    ASSERT_TRUE(host->take_screenshot());
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / "sample-cga-0003.png"));
    host->stop(true);
}

TEST_F(GameWindowTest, AFailedScreenshotIsReportedAndTheGameGoesOn) {
    ASSERT_NO_FATAL_FAILURE(run_cga_picture());
    // The folder would have to be made below a plain file.
    std::ofstream(user / "plain-file") << "x";
    host->set_screenshot_target(user / "plain-file" / "shots", "sample-cga");
    bool saved = true;
    EXPECT_NO_THROW(saved = host->take_screenshot());
    EXPECT_FALSE(saved);
    EXPECT_EQ(host->message_lines().line(0).text.substr(0, 19), "Screenshot failed: ");
    EXPECT_EQ(host->machine(), machine.get());
    // The window still presents the game.
    host->present_window(false);
    EXPECT_GT(host->presents(), 1u);
    host->stop(true);
}

// start, run with a pause and a resume, a restart request; then a second
// machine on the same host that the player exits.
TEST_F(GameWindowTest, AMachineRunsPausesResumesAndRestarts) {
    std::atomic<uint64_t> passes{0};
    build(video_vga);
    machine->register_service(0xE9, [&] { passes.fetch_add(1, std::memory_order_relaxed); });
    const std::vector<uint8_t> program = machine_test::assemble_source(
        std::string(BRANOX_SOURCE_DIR) + "/tests/host/guest/count.asm", "window_count");
    ASSERT_FALSE(program.empty());
    machine_test::load_real_mode(*machine->cpu, program);
    host->set_wanted_title("BRANOX - Count");

    uint64_t at_pause = 0, later = 0, after_resume = 0;
    std::string title_running, title_statistics;
    int running_ticks = 0;
    host->script = [&](int tick) {
        // Counted from the machine's first pass (waiting at most ten seconds).
        if (passes.load() == 0 && tick < 600) return;
        switch (++running_ticks) {
        case 2: title_running = SDL_GetWindowTitle(host->sdl_window()); break;
        case 3: host->set_user_pause(true); break;
        case 10: at_pause = passes.load(); break;
        case 20: later = passes.load(); break;
        case 21: host->set_user_pause(false); break;
        case 22: host->set_statistics(host::statistics_cpu, 2); break;
        case 24: title_statistics = SDL_GetWindowTitle(host->sdl_window()); break;
        case 40:
            after_resume = passes.load();
            host->request_exit(true);
            break;
        default: break;
        }
    };
    ASSERT_TRUE(host->start(machine.get()));
    host_run_result_t result;
    host->run(result, "");
    EXPECT_TRUE(result.restart_requested);
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(host->machine(), nullptr);
    EXPECT_EQ(title_running, "BRANOX - Count");
    EXPECT_EQ(title_statistics, "CPU [paged]0 MIPS");
    EXPECT_GT(at_pause, 0u);
    EXPECT_EQ(later, at_pause) << "the machine ran on while paused";
    EXPECT_GT(after_resume, later);
    host->stop(false);
    machine.reset();

    // The restart: a new machine on the same host and window.
    build(video_vga);
    machine->register_service(0xE9, [&] { passes.fetch_add(1, std::memory_order_relaxed); });
    machine_test::load_real_mode(*machine->cpu, program);
    passes = 0;
    host->ticks = 0;
    host->set_statistics(host::statistics_off, 0);
    host->script = [&](int tick) {
        if (passes.load() > 0 && tick > 2) {
            host->request_exit(false);
            host->script = nullptr;
        }
    };
    ASSERT_TRUE(host->start(machine.get()));
    host->run(result, "");
    EXPECT_FALSE(result.restart_requested);
    EXPECT_EQ(result.error, "");
    EXPECT_GT(passes.load(), 0u);
    host->stop(true);
}

// A machine whose launch fails ends the run at once with the error.
TEST_F(GameWindowTest, AFailedLaunchEndsTheRunWithItsMessage) {
    build(video_vga);
    ASSERT_TRUE(host->start(machine.get()));
    host_run_result_t result;
    host->run(result, "GAME.EXE");
    EXPECT_FALSE(result.restart_requested);
    EXPECT_NE(result.error.find("GAME.EXE"), std::string::npos) << result.error.c_str();
    host->stop(true);
}

} // namespace
