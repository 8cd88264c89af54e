// Comparing a rendered picture with its golden copy in tests/frontend/golden/
// (updates and missing files as tests/golden_files.h says); a picture that
// differs is also written to BRANOX_TEST_TMP for a person to look at.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "qel/png.h"
#include "tests/frontend/source_files.h"
#include "tests/golden_files.h"

inline void check_golden(const char* name, const qel::direct_bitmap_t& picture) {
    const std::string relative = std::string("tests/frontend/golden/") + name + ".png";
    const std::string path = std::string(BRANOX_SOURCE_DIR) + "/" + relative;
    if (golden_files::update_requested(path)) {
        qel::png_streamer_t(picture, path.c_str());
        GTEST_SKIP() << "wrote " << path;
    }
    ASSERT_TRUE(golden_files::exists(path));
    std::vector<uint8_t> bytes = read_source_file(relative);
    qel::png_bitmap_t golden{qel::safe_buffer_t(bytes)};
    ASSERT_EQ(golden.width, picture.width) << name;
    ASSERT_EQ(golden.height, picture.height) << name;
    size_t differing = 0;
    for (uint32_t y = 0; y < picture.height; y++)
        for (uint32_t x = 0; x < picture.width; x++)
            differing += (golden.pixels[size_t(y) * golden.stride + x] & 0xFFFFFF) !=
                         (picture.pixels[size_t(y) * picture.stride + x] & 0xFFFFFF);
    EXPECT_EQ(differing, 0u) << name;
    if (differing)
        if (const char* tmp = std::getenv("BRANOX_TEST_TMP")) {
            std::string out = std::string(tmp) + "/" + name + ".png";
            std::filesystem::create_directories(tmp);
            qel::png_streamer_t(picture, out.c_str());
            ADD_FAILURE() << "the new picture is in " << out;
        }
}
