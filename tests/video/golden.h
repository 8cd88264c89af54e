// Whole pictures drawn by guest programs: running a program on the test
// machine until its HLT, and reading a kept picture with libpng.
#pragma once

#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/video/machine_fixture.h"

namespace video_test {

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

} // namespace video_test
