// What the game window tests share: SDL with a chosen video driver, a
// real-mode program loaded into a machine, the CGA program that draws the
// mode 04h picture kept for the video tests, and that picture read by libpng
// (through the video tests' reader).
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "filesystem/collection.h"
#include "host/sdl_host.h"
#include "machine/system.h"
#include "tests/machine/machine_rig.h"
#include "tests/video/golden.h"
#include "video/output.h"

namespace host_test {

// A PNG as 00RRGGBBh pixels (empty when it cannot be read).
inline std::vector<uint32_t> read_png_pixels(const std::string& path, uint32_t& width, uint32_t& height) {
    std::vector<uint8_t> rgb;
    if (!video_test::read_png_rgb(path, width, height, rgb)) return {};
    std::vector<uint32_t> pixels(size_t(width) * height);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint32_t(rgb[3 * i]) << 16 | uint32_t(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2];
    return pixels;
}

inline std::string cga_golden_path() {
    return std::string(BRANOX_SOURCE_DIR) + "/tests/video/golden/cga_mode04.png";
}

// SDL's own software renderer (exact pixels, no GL library loaded only to
// be refused), the dummy audio driver and `video_driver`.
inline void init_video(const char* video_driver) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("SDL_RENDER_DRIVER", "software", 1);
    setenv("SDL_VIDEODRIVER", video_driver, 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_AUDIO | SDL_INIT_JOYSTICK), 0) << SDL_GetError();
}

// A host whose UI tick runs a script: the test acts from inside the loop,
// on the UI thread, as the player's keys would.
class scripted_host_t final : public os_interface_sdl_base_t {
public:
    using os_interface_sdl_base_t::os_interface_sdl_base_t;
    void ui_tick() override {
        os_interface_sdl_base_t::ui_tick();
        if (script) script(++ticks);
    }
    std::function<void(int tick)> script;
    int ticks = 0;
};

inline std::unique_ptr<system_t> build_machine(os_interface_t& host, uint32_t video_flags) {
    machine_config_t config;
    config.host = &host;
    config.osenv = osenv_t::bios;
    config.mips = 1;
    config.video_flags = video_flags;
    return std::make_unique<system_t>(config);
}

// A VGA DOS machine whose drive C: (the current one) is a host folder;
// null when the folder cannot be mounted.
inline std::unique_ptr<system_t> build_dos_machine(os_interface_t& host, filesystem_collection_t& mounts,
                                                   const std::filesystem::path& drive_c, uint32_t mips) {
    if (mounts.mount_host("C:\\", drive_c, "", 0) == 0xFFFF) return nullptr;
    mounts.change_directory("C:\\");
    machine_config_t config;
    config.host = &host;
    config.osenv = osenv_t::dos;
    config.mips = mips;
    config.video_flags = video_vga;
    config.mounts = &mounts;
    config.drive_mask = [&mounts] { return mounts.drive_mask(); };
    return std::make_unique<system_t>(config);
}

// Builds a CGA machine, starts it on the host and runs the program that
// draws the mode 04h picture to its HLT on this thread; then renders the
// frame and presents it. The machine is left attached, shown as running.
inline void run_cga_picture(os_interface_sdl_base_t& host, std::unique_ptr<system_t>& machine) {
    machine = build_machine(host, video_cga);
    ASSERT_TRUE(host.start(machine.get()));
    const std::vector<uint8_t> program = machine_test::assemble_source(
        std::string(BRANOX_SOURCE_DIR) + "/tests/video/guest/cga_frames.asm", "window_cga_frames", "-DMODE=4");
    ASSERT_FALSE(program.empty());
    ASSERT_NO_FATAL_FAILURE(video_test::run_guest_program(*machine, program, 5'000'000));
    machine->run_state.store(system_t::state_running);
    machine->video_output->request_frame(true);
    host.present_window(false);
}

} // namespace host_test
