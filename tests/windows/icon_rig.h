// A handle table with the bitmaps and icons the icon tests draw from.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "windows/core/handles.h"
#include "windows/gdi/gdi_objects.h"
#include "windows/gdi/icon.h"

namespace icon_test {

class IconRig : public ::testing::Test {
protected:
    windows::handle_table_t table;

    // A registered top-down bitmap in host memory, all pixels 0.
    windows::live_handle_t<windows::bitmap_t> make_bitmap(int32_t width, int32_t height, uint32_t bits) {
        auto bitmap = windows::bitmap_t::create(&table, width, height, bits, windows::guest_block_t(), false);
        EXPECT_TRUE(bitmap);
        return windows::live_handle_t<windows::bitmap_t>(&table, table.allocate(std::move(bitmap)));
    }
    windows::live_handle_t<windows::icon_t> make_icon(windows::live_handle_t<windows::bitmap_t> colour,
                                                      windows::live_handle_t<windows::bitmap_t> mask) {
        return windows::live_handle_t<windows::icon_t>(
            &table, table.allocate(std::make_unique<windows::icon_t>(&table, std::move(colour), std::move(mask), 1,
                                                                     windows::point_t{0, 0})));
    }
};

} // namespace icon_test
