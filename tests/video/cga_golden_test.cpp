// Whole pictures: a guest program draws in each CGA mode through INT 10h and
// direct stores, runs headless until it halts, and the rendered frame is
// compared, decoded by libpng, with the picture kept in tests/video/golden.
// BRANOX_UPDATE_GOLDEN=1 writes the pictures afresh (look at them before
// keeping them).
#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "tests/video/golden.h"
#include "video/frame_png.h"

namespace video_test {

namespace {

struct golden_case_t {
    const char* name;
    uint8_t mode;
    uint16_t width;
};

// Test names and failure messages show the picture's name.
void PrintTo(const golden_case_t& c, std::ostream* os) {
    *os << c.name;
}

class CgaGolden : public video_machine_test, public ::testing::WithParamInterface<golden_case_t> {
protected:
    uint8_t pixel_at(uint32_t x, uint32_t y) { return frame().row_bytes(int(y))[x]; }
};

TEST_P(CgaGolden, FrameMatchesThePicture) {
    const golden_case_t& c = GetParam();
    const std::vector<uint8_t> program =
        assemble("cga_frames", "-DMODE=" + std::to_string(c.mode), std::string("cga_frames_") + c.name);
    ASSERT_FALSE(program.empty());
    ASSERT_NO_FATAL_FAILURE(run_guest_program(*machine, program, 5'000'000));
    EXPECT_TRUE(host.fatal_errors().empty());
    EXPECT_EQ(bda8(0x49), c.mode);
    render();
    ASSERT_EQ(frame().width, c.width);
    ASSERT_EQ(frame().height, 200);

    const std::string golden = std::string(BRANOX_SOURCE_DIR) + "/tests/video/golden/cga_" + c.name + ".png";
    if (const char* update = std::getenv("BRANOX_UPDATE_GOLDEN"); update && *update == '1') {
        write_frame_png(frame(), golden.c_str());
        GTEST_SKIP() << "wrote " << golden;
    }
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> expected;
    ASSERT_TRUE(read_png_rgb(golden, width, height, expected)) << golden;
    ASSERT_EQ(width, c.width);
    ASSERT_EQ(height, 200u);
    // Every pixel is a lookup index; its colour is the lookup entry.
    int differing = 0;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t pixel = frame().lookup[pixel_at(x, y)];
            const uint8_t* e = &expected[(y * width + x) * 3];
            const uint32_t want = uint32_t(e[0]) << 16 | uint32_t(e[1]) << 8 | e[2];
            if (pixel != want && ++differing <= 5)
                ADD_FAILURE() << "(" << x << ", " << y << "): " << std::hex << pixel << " instead of " << want;
        }
    }
    EXPECT_EQ(differing, 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, CgaGolden,
                         ::testing::Values(golden_case_t{"text40", 0x01, 320}, golden_case_t{"text80", 0x03, 640},
                                           golden_case_t{"mode04", 0x04, 320}, golden_case_t{"mode05", 0x05, 320},
                                           golden_case_t{"mode06", 0x06, 640}),
                         [](const ::testing::TestParamInfo<golden_case_t>& info) { return info.param.name; });

} // namespace
} // namespace video_test
