// A PNG that win-run wrote (--png) or a golden picture, read as packed RGB
// bytes, three per pixel, rows top to bottom.
#pragma once

#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tests/golden_files.h"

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

// The pixel at (x, y) of a packed RGB picture `width` pixels wide, as
// 00RRGGBBh.
inline uint32_t rgb_at(const std::vector<uint8_t>& rgb, uint32_t width, uint32_t x, uint32_t y) {
    const size_t i = (size_t(y) * width + x) * 3;
    return uint32_t(rgb[i]) << 16 | uint32_t(rgb[i + 1]) << 8 | rgb[i + 2];
}

// The w x h rectangle at (left, top) of a packed RGB picture `width` pixels
// wide.
inline std::vector<uint8_t> crop_rgb(const std::vector<uint8_t>& rgb, uint32_t width, uint32_t left,
                                     uint32_t top, uint32_t w, uint32_t h) {
    std::vector<uint8_t> region;
    region.reserve(size_t(w) * h * 3);
    for (uint32_t y = top; y < top + h; ++y) {
        const auto row = rgb.begin() + ptrdiff_t((size_t(y) * width + left) * 3);
        region.insert(region.end(), row, row + ptrdiff_t(size_t(w) * 3));
    }
    return region;
}

// Compares a w x h picture with the golden `name` kept under
// tests/windows/golden, or writes the golden when an update is asked for
// (the case then reports itself skipped).
inline void expect_golden_rgb(const std::vector<uint8_t>& region, uint32_t w, uint32_t h,
                              const std::string& name) {
    const std::string golden = std::string(BRANOX_SOURCE_DIR) + "/tests/windows/golden/" + name;
    if (golden_files::update_requested(golden)) {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        image.width = w;
        image.height = h;
        image.format = PNG_FORMAT_RGB;
        ASSERT_TRUE(png_image_write_to_file(&image, golden.c_str(), 0, region.data(), 0, nullptr));
        GTEST_SKIP() << "wrote " << golden;
    }
    ASSERT_TRUE(golden_files::exists(golden));
    uint32_t gw = 0, gh = 0;
    std::vector<uint8_t> expected;
    ASSERT_TRUE(read_png_rgb(golden, gw, gh, expected)) << golden;
    ASSERT_EQ(gw, w) << golden;
    ASSERT_EQ(gh, h) << golden;
    EXPECT_TRUE(region == expected) << "the picture differs from " << golden;
}

// The screen win-run wrote with --png: 640 x 480, checked by pixels that
// are worked out by hand and by golden crops.
struct screen_t {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
    uint32_t at(uint32_t x, uint32_t y) const { return rgb_at(rgb, width, x, y); }
};

inline void read_screen(const std::string& png, screen_t& screen) {
    ASSERT_TRUE(read_png_rgb(png, screen.width, screen.height, screen.rgb)) << png;
    ASSERT_EQ(screen.width, 640u);
    ASSERT_EQ(screen.height, 480u);
}

struct pixel_probe_t {
    const char* what;
    uint32_t x, y;
    uint32_t rgb;
};

inline void expect_pixels(const screen_t& screen, std::span<const pixel_probe_t> probes) {
    for (const pixel_probe_t& p : probes)
        EXPECT_EQ(screen.at(p.x, p.y), p.rgb) << p.what << " at " << p.x << ", " << p.y;
}

// A message box without an MB_ICON value whose client area starts at
// (x0, y0): where an icon would stand, client (11, 11) 32 x 32, the rows
// under the one line of text are the plain face colour, and the text
// itself starts at the left margin, in the icon's columns.
inline void expect_box_without_icon(const screen_t& screen, uint32_t x0, uint32_t y0) {
    constexpr uint32_t face = 0xD4D0C8;
    for (uint32_t y = y0 + 36; y < y0 + 43; ++y)
        for (uint32_t x = x0 + 11; x < x0 + 43; ++x)
            ASSERT_EQ(screen.at(x, y), face) << "icon area at " << x << ", " << y;
    uint32_t text_pixels = 0;
    for (uint32_t y = y0 + 11; y < y0 + 36; ++y)
        for (uint32_t x = x0 + 11; x < x0 + 31; ++x)
            text_pixels += screen.at(x, y) != face;
    EXPECT_GT(text_pixels, 0u) << "no text at the left margin";
}

struct golden_crop_t {
    const char* golden;
    uint32_t left, top, width, height;
};

inline void expect_golden_crops(const screen_t& screen, std::span<const golden_crop_t> crops) {
    for (const golden_crop_t& c : crops)
        expect_golden_rgb(crop_rgb(screen.rgb, screen.width, c.left, c.top, c.width, c.height), c.width,
                          c.height, c.golden);
}

} // namespace win_run_test
