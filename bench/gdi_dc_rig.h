// A memory DC as a game makes one to draw off screen: compatible with a
// window DC over an 8 x 8 screen bitmap, with a bottom-up bitmap of heap
// pixels selected, its clip region the whole bitmap. What the benchmarks of
// the drawing rows measure on.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "windows/core/handles.h"
#include "windows/gdi/dc.h"
#include "windows/gdi/gdi_objects.h"
#include "windows/gdi/regions.h"

struct gdi_dc_rig_t {
    windows::handle_table_t table;
    windows::live_handle_t<windows::dc_t> dc;
    // The bitmap selected into the DC.
    windows::live_handle_t<windows::bitmap_t> bitmap;

    gdi_dc_rig_t(int32_t width, int32_t height, uint32_t bpp) {
        using windows::bitmap_t;
        using windows::dc_t;
        using windows::live_handle_t;
        auto screen = bitmap_t::create(&table, 8, 8, 32, windows::guest_block_t(), false);
        table.keep_permanently(table.screen_bitmap,
                               live_handle_t<bitmap_t>(&table, table.allocate(std::move(screen))));
        live_handle_t<dc_t> window(&table, table.allocate(std::make_unique<dc_t>(&table, 0, false)));
        dc = live_handle_t<dc_t>(&table, table.allocate(dc_t::create_compatible(*window, windows::guest_block_t())));
        bitmap = make_bitmap(width, height, bpp);
        dc->select_bitmap(bitmap).reset();
    }
    gdi_dc_rig_t(const gdi_dc_rig_t&) = delete;
    gdi_dc_rig_t& operator=(const gdi_dc_rig_t&) = delete;

    // A registered bottom-up bitmap of heap pixels.
    windows::live_handle_t<windows::bitmap_t> make_bitmap(int32_t width, int32_t height, uint32_t bpp) {
        auto made = windows::bitmap_t::create(&table, width, height, bpp, windows::guest_block_t(), true);
        return windows::live_handle_t<windows::bitmap_t>(&table, table.allocate(std::move(made)));
    }

    // The clip region cut into `bands` bands of the bitmap's whole width,
    // sharing its rows as evenly as whole rows allow.
    void clip_in_bands(int bands) {
        const int32_t width = int32_t(bitmap->width()), height = int32_t(bitmap->rows());
        std::vector<int32_t>& list = dc->clip_region->bands;
        list.clear();
        for (int b = 0; b < bands; ++b)
            list.insert(list.end(), {b * height / bands, (b + 1) * height / bands, 1, 0, width});
        list.push_back(windows::rgn_t::end_marker);
    }
};
