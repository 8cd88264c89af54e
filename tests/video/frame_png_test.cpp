// Frames written as PNG files, read back with libpng as the reference.
#include "video/frame_png.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

namespace {

std::filesystem::path temp_path(const char* name) {
    // The directory comes from BRANOX_TEST_TMP if set, else the system temp directory, and it is
    // created when missing.
    const char* root = std::getenv("BRANOX_TEST_TMP");
    std::filesystem::path dir = root ? root : std::filesystem::temp_directory_path();
    std::filesystem::create_directories(dir);
    return dir / name;
}

TEST(FramePng, WritesTheVisiblePictureAtOneToOne) {
    video_frame_t frame;
    frame.set_format(3, 2, 4);
    // The whole buffer, border included, is filled with 9, which maps to white. Any border pixel
    // leaking into the file would show as FF FF FF.
    std::fill(frame.pixels.begin(), frame.pixels.end(), 9); // border: must not appear
    const uint8_t values[] = {0, 1, 2, 3, 2, 1};
    // Here i / 3 is the row and i % 3 the column: row 0 gets 0, 1, 2 and row 1 gets 3, 2, 1.
    for (int i = 0; i < 6; ++i) frame.row_bytes(i / 3)[i % 3] = values[i];
    frame.set_colour(0, 0x000000);
    frame.set_colour(1, 0xFF8000);
    frame.set_colour(2, 0x00FF00);
    frame.set_colour(3, 0x123456);
    frame.set_colour(9, 0xFFFFFF);

    const std::filesystem::path path = temp_path("frame.png");
    write_frame_png(frame, path.string().c_str());

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, path.string().c_str())) << image.message;
    // Converting to 8-bit RGB gives 3 bytes a pixel, so 3 x 2 x 3 = 18 bytes.
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) << image.message;
    EXPECT_EQ(image.width, 3u);
    EXPECT_EQ(image.height, 2u);
    EXPECT_EQ(rgb, (std::vector<uint8_t>{0, 0, 0, 0xFF, 0x80, 0, 0, 0xFF, 0, 0x12, 0x34, 0x56, 0, 0xFF, 0, 0xFF,
                                         0x80, 0}));
}

TEST(FramePng, EmptyFrameIsRefused) {
    video_frame_t frame;
    // A default frame has no format, so conversion throws.
    EXPECT_THROW(frame_to_bitmap(frame), video_format_error_t);
}

} // namespace
