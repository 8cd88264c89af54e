// What the game manager's tests share: a command-line object whose drive
// "I:\" is the source tree's resources/ui folder, a desktop host on SDL's
// offscreen driver (the dummy one under the sanitizers) that records the
// folders it is asked to show, a scratch user folder, and key, click, drop
// and window events as SDL delivers them.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "catalog/command_line.h"
#include "filesystem/collection.h"
#include "frontend/manager/frontend.h"
#include "host/sdl_host.h"
#include "tests/wait_until.h"

namespace manager_test {

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define BRANOX_MANAGER_DRIVER "dummy"
#endif
#endif
#ifndef BRANOX_MANAGER_DRIVER
#define BRANOX_MANAGER_DRIVER "offscreen"
#endif

class recording_host_t : public os_interface_sdl_base_t {
public:
    using os_interface_sdl_base_t::os_interface_sdl_base_t;
    void show_path(const qel::string_t& path) override { shown.push_back(path); }
    // Feedback reports are kept, never sent.
    void post_feedback(const qel::string_t& text, std::function<void(bool)> completion) override {
        feedback.push_back(text);
        if (on_feedback) on_feedback();
        if (completion) completion(false);
    }
    // While a game runs: the test's step on every UI tick.
    void ui_tick() override {
        os_interface_sdl_base_t::ui_tick();
        if (game_tick) game_tick();
    }
    std::vector<qel::string_t> shown;
    std::function<void()> game_tick;
    std::vector<qel::string_t> feedback;
    std::function<void()> on_feedback;
};

inline SDL_Event key_event(SDL_Keycode sym, uint16_t modifiers = KMOD_NONE) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.state = SDL_PRESSED;
    event.key.keysym.sym = sym;
    event.key.keysym.scancode = SDL_GetScancodeFromKey(sym);
    event.key.keysym.mod = modifiers;
    return event;
}

// Pushes a press and its release.
inline void push_key(SDL_Keycode sym, uint16_t modifiers = KMOD_NONE) {
    SDL_Event down = key_event(sym, modifiers);
    SDL_PushEvent(&down);
    SDL_Event up = down;
    up.type = SDL_KEYUP;
    up.key.state = SDL_RELEASED;
    SDL_PushEvent(&up);
}

class manager_rig_t : public testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", BRANOX_MANAGER_DRIVER, 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS), 0) << SDL_GetError();
        const char* scratch = std::getenv("BRANOX_TEST_TMP");
        std::filesystem::path base =
            scratch != nullptr && *scratch != 0 ? scratch : std::filesystem::temp_directory_path();
        std::filesystem::create_directories(base);
        std::string pattern = (base / ("manager-" + std::to_string(::getpid()) + "-XXXXXX")).string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        std::filesystem::create_directories(folder / "user");
        line = std::make_unique<command_line_t>();
        line->program_folder = folder / "program";
        line->user_folder = folder / "user";
        line->noconfig = true;
        line->drives.mount_host("I:\\", std::filesystem::path(BRANOX_SOURCE_DIR) / "resources" / "ui",
                                qel::string_t(), mount_read_only);
        {
            const qel::settings_section_t global(line->settings);
            global.set_int("window/bounds/x", 0);
            global.set_int("window/bounds/y", 0);
            global.set_int("window/bounds/width", 640);
            global.set_int("window/bounds/height", 480);
        }
        // The program's resource drive serves the host too, as in the program.
        auto made = std::make_unique<recording_host_t>(line->program_folder.string(),
                                                       line->user_folder.string(), &line->drives, &line->settings);
        host = made.get();
        line->host = std::move(made);
    }
    void TearDown() override {
        line.reset();
        SDL_Quit();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    std::filesystem::path folder;
    std::unique_ptr<command_line_t> line;
    recording_host_t* host = nullptr;
};

// A job that runs until it is asked to stop, then records what stopped it.
// It gives up on its own only after two minutes: a wait for its end that
// did not stop it first shows as `gave_up`.
struct controlled_job_t {
    std::atomic<bool> started{false};
    std::atomic<bool> gave_up{false};
    std::string stopped_by;

    std::function<bool()> body(async_operation_t& operation) {
        return [this, &operation] {
            started = true;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
            try {
                for (;;) {
                    check_cancelled(operation);
                    if (std::chrono::steady_clock::now() > deadline) {
                        gave_up = true;
                        return true;
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            } catch (const std::exception& e) {
                stopped_by = e.what();
                throw;
            }
        };
    }
    void wait_started() {
        ASSERT_TRUE(test_wait::wait_until([&] { return started.load(); })) << "waited 60 s for the job to start";
    }
};

} // namespace manager_test
