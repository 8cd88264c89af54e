// A PNG that win-run wrote (--png) or a golden picture, read as packed RGB
// bytes, three per pixel, rows top to bottom.
#pragma once

#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

namespace win_run_test {

inline bool read_png_rgb(const std::string& path, uint32_t& width, uint32_t& height,
                         std::vector<uint8_t>& rgb) {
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

} // namespace win_run_test
