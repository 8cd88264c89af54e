// Whole pictures drawn by guest programs: running a program on the test
// machine until its HLT, and reading a kept picture with libpng.
#pragma once

#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/golden_files.h"
#include "tests/video/machine_fixture.h"
#include "video/frame_png.h"

namespace video_test {

// The sixteen colours of the 16-colour modes, as a monitor shows them.
inline constexpr uint32_t standard_colours[16] = {0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                                                  0xAA5500, 0xAAAAAA, 0x555555, 0x5555FF, 0x55FF55,
                                                  0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

// The picture's pixels as red, green, blue bytes; false when it cannot be read.
inline bool read_png_rgb(const std::string& path, uint32_t& width, uint32_t& height, std::vector<uint8_t>& rgb) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGB;
    rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return false;
    width = image.width;
    height = image.height;
    return true;
}

// Loads a real-mode program at 0000:1000h (all segments 0, SP FFFEh) and runs
// it until it halts.
inline void run_guest_program(system_t& machine, const std::vector<uint8_t>& program, uint64_t limit) {
    i386::i386_t& cpu = *machine.cpu;
    machine_test::load_real_mode(cpu, program);
    machine.instruction_limit = limit;
    machine.run_loop();
    ASSERT_EQ(machine.run_state.load(), system_t::state_stop_now);
    ASSERT_LT(cpu.instruction_count, limit) << "the program did not reach its HLT";
}

// The colour a frame of lookup indexes shows at (x, y).
inline uint32_t shown_colour(video_frame_t& frame, uint32_t x, uint32_t y) {
    return frame.lookup[frame.row_bytes(int(y))[x]];
}

// The rendered frame against the picture kept in tests/video/golden/<file>.png
// (updates and missing pictures as tests/golden_files.h says).
inline void expect_golden(video_frame_t& frame, const std::string& file) {
    const std::string golden = std::string(BRANOX_SOURCE_DIR) + "/tests/video/golden/" + file + ".png";
    if (golden_files::update_requested(golden)) {
        write_frame_png(frame, golden.c_str());
        GTEST_SKIP() << "wrote " << golden;
    }
    ASSERT_TRUE(golden_files::exists(golden));
    uint32_t kept_width = 0, kept_height = 0;
    std::vector<uint8_t> kept;
    ASSERT_TRUE(read_png_rgb(golden, kept_width, kept_height, kept)) << golden;
    ASSERT_EQ(kept_width, frame.width) << golden;
    ASSERT_EQ(kept_height, frame.height) << golden;
    int differing = 0;
    for (uint32_t y = 0; y < kept_height; ++y) {
        for (uint32_t x = 0; x < kept_width; ++x) {
            const uint8_t* e = &kept[(y * kept_width + x) * 3];
            const uint32_t want = uint32_t(e[0]) << 16 | uint32_t(e[1]) << 8 | e[2];
            const uint32_t shown = shown_colour(frame, x, y);
            if (shown != want && ++differing <= 5)
                ADD_FAILURE() << golden << " (" << x << ", " << y << "): " << std::hex << shown
                              << " instead of " << want;
        }
    }
    EXPECT_EQ(differing, 0) << golden;
}

// The rendered frame against the test's own drawing (`colour` of every
// position), then against the picture kept in tests/video/golden/<file>.png.
inline void expect_frame(video_frame_t& frame, uint32_t width, uint32_t height,
                         const std::function<uint32_t(uint32_t x, uint32_t y)>& colour, const std::string& file) {
    ASSERT_EQ(frame.width, width);
    ASSERT_EQ(frame.height, height);
    int differing = 0;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t shown = shown_colour(frame, x, y), want = colour(x, y);
            if (shown != want && ++differing <= 5)
                ADD_FAILURE() << "(" << x << ", " << y << "): " << std::hex << shown << " instead of " << want;
        }
    }
    EXPECT_EQ(differing, 0);

    expect_golden(frame, file);
}

} // namespace video_test
