// What the input and overlay tests share: a DOS machine on the desktop host
// in a 640 x 480 window (SDL's offscreen driver, the dummy one in the
// sanitizer builds), events pushed through SDL's queue and handed to the
// host as its UI loop would, and the keyboard controller's queue read as the
// emulation thread reads it.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "filesystem/collection.h"
#include "host/sdl_host.h"
#include "machine/system.h"
#include "qel/settings.h"
#include "tests/host/game_window_rig.h"

namespace host_test {

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define BRANOX_INPUT_DRIVER "dummy"
#endif
#endif
#ifndef BRANOX_INPUT_DRIVER
#define BRANOX_INPUT_DRIVER "offscreen"
#endif

// A host that records the commands it is given, and passes them on unless
// told not to.
class recording_host_t : public os_interface_sdl_base_t {
public:
    using os_interface_sdl_base_t::os_interface_sdl_base_t;
    void on_command(int32_t id) override {
        commands.push_back(id);
        if (pass_on) os_interface_sdl_base_t::on_command(id);
    }
    // The next close or quit asks again at once, however soon it comes.
    void forget_exit_prompt() { last_exit_prompt = 0; }
    std::vector<int32_t> commands;
    bool pass_on = true;
};

class input_rig_t : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(init_video(BRANOX_INPUT_DRIVER));
        const char* scratch = std::getenv("BRANOX_TEST_TMP");
        std::filesystem::path base =
            scratch != nullptr && *scratch != 0 ? scratch : std::filesystem::temp_directory_path();
        std::filesystem::create_directories(base);
        std::string pattern = (base / ("input-" + std::to_string(::getpid()) + "-XXXXXX")).string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        std::filesystem::create_directories(folder / "c");
        {
            // A section holds the settings' lock: it goes before the host
            // takes its own.
            const qel::settings_section_t global(settings);
            global.set_int("window/bounds/x", 0);
            global.set_int("window/bounds/y", 0);
            global.set_int("window/bounds/width", 640);
            global.set_int("window/bounds/height", 480);
        }
        host = std::make_unique<recording_host_t>("/opt/branox", (folder / "user").c_str(), nullptr, &settings);
        machine = build_dos_machine(*host, mounts, folder / "c", 1);
        ASSERT_NE(machine, nullptr);
        ASSERT_TRUE(host->start(machine.get()));
        pump();
        taken();
    }
    void TearDown() override {
        if (host) host->stop(true);
        machine.reset();
        host.reset();
        mounts.unmount_all();
        SDL_Quit();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    // Every queued event through the host, as the UI loop hands them over.
    void pump() {
        SDL_Event event;
        while (SDL_PollEvent(&event)) host->handle_event(event);
    }
    void key(SDL_Scancode scancode, bool down, uint8_t repeat = 0, uint16_t modifiers = KMOD_NONE) {
        SDL_Event event{};
        event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        event.key.repeat = repeat;
        event.key.keysym.scancode = scancode;
        event.key.keysym.sym = SDL_GetKeyFromScancode(scancode);
        event.key.keysym.mod = modifiers;
        ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
        pump();
    }
    void tap(SDL_Scancode scancode) {
        key(scancode, true);
        key(scancode, false);
    }
    // A key pressed and released while left Alt (with `modifiers`) is
    // held, as the keyboard sends it: Alt goes down first and up last.
    void alt_tap(SDL_Scancode scancode, uint16_t modifiers = KMOD_LALT) {
        key(SDL_SCANCODE_LALT, true, 0, KMOD_LALT);
        key(scancode, true, 0, modifiers);
        key(scancode, false, 0, modifiers);
        key(SDL_SCANCODE_LALT, false);
    }
    void window_event(uint8_t kind, int32_t data1 = 0) {
        SDL_Event event{};
        event.type = SDL_WINDOWEVENT;
        event.window.event = kind;
        event.window.windowID = SDL_GetWindowID(host->sdl_window());
        event.window.data1 = data1;
        push(event);
    }
    void push(SDL_Event event) {
        ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
        pump();
    }
    // The scan-code bytes queued since the last call, as the emulation thread
    // takes them from the controller's inbox.
    std::vector<uint8_t> taken() {
        machine->keyboard->take_host_events();
        const auto& queue = machine->keyboard->queue();
        std::vector<uint8_t> bytes(queue.begin() + std::ptrdiff_t(seen), queue.end());
        seen = queue.size();
        return bytes;
    }
    // The dropped paths, as SDL reports a drop on the window.
    void drop(const std::vector<std::filesystem::path>& paths) {
        SDL_Event event{};
        event.type = SDL_DROPBEGIN;
        push(event);
        for (const std::filesystem::path& p : paths) {
            event = {};
            event.type = SDL_DROPFILE;
            event.drop.file = SDL_strdup(p.c_str());
            push(event);
        }
        event = {};
        event.type = SDL_DROPCOMPLETE;
        push(event);
    }

    std::filesystem::path folder;
    qel::settings_t settings;
    filesystem_collection_t mounts;
    std::unique_ptr<recording_host_t> host;
    std::unique_ptr<system_t> machine;
    size_t seen = 0;
};

} // namespace host_test
