// Sprite drawing as games do it: per frame 200 sprites of 64 x 64, each a
// SRCAND of its mask then a SRCPAINT of its picture, onto a 640 x 480
// destination of 8 or 32 bpp (the sprites in the destination's format),
// beside 400 SRCCOPY blits of the same size and places through the copy
// path. Items are destination pixels, so items_per_second reads as pixels
// per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "windows/core/handles.h"
#include "windows/gdi/dc.h"
#include "windows/gdi/draw/blit_copy.h"
#include "windows/gdi/draw/drawing_ops.h"
#include "windows/gdi/gdi_objects.h"
#include "windows/gdi/regions.h"

namespace {

using windows::bitmap_t;
using windows::dc_t;
using windows::handle_table_t;
using windows::live_handle_t;
using windows::rect_t;

constexpr int32_t width = 640, height = 480, sprite = 64, sprites = 200;

struct rig_t {
    handle_table_t table;
    live_handle_t<dc_t> dc;
    live_handle_t<bitmap_t> destination;
    live_handle_t<bitmap_t> mask;
    live_handle_t<bitmap_t> picture;

    live_handle_t<bitmap_t> make(int32_t w, int32_t h, uint32_t bpp, uint32_t seed) {
        live_handle_t<bitmap_t> b(
            &table, table.allocate(bitmap_t::create(&table, w, h, bpp, windows::guest_block_t(), true)));
        for (uint32_t i = 0; i < b->colour_table.size(); ++i)
            b->colour_table[i] = 0xFF000000u | (i * 0x9E3779u & 0xFFFFFF);
        uint32_t state = seed;
        for (uint32_t i = 0; i < b->pixels.size; ++i)
            b->pixels.host[i] = uint8_t((state = state * 1103515245u + 12345u) >> 24);
        return b;
    }

    explicit rig_t(uint32_t bpp) {
        auto screen = bitmap_t::create(&table, 8, 8, 32, windows::guest_block_t(), false);
        table.keep_permanently(table.screen_bitmap,
                               live_handle_t<bitmap_t>(&table, table.allocate(std::move(screen))));
        live_handle_t<dc_t> window(&table, table.allocate(std::make_unique<dc_t>(&table, 0, false)));
        dc = live_handle_t<dc_t>(&table,
                                 table.allocate(dc_t::create_compatible(*window, windows::guest_block_t())));
        destination = make(width, height, bpp, 1);
        dc->select_bitmap(destination).reset();
        mask = make(sprite, sprite, bpp, 2);
        picture = make(sprite, sprite, bpp, 3);
    }

    // Sprite i's place: spread over the destination, some cut by its edges.
    static rect_t place(int32_t i) {
        const int32_t x = (i * 97) % (width + sprite) - sprite / 2,
                      y = (i * 61) % (height + sprite) - sprite / 2;
        return {x, y, x + sprite, y + sprite};
    }
};

// 200 mask-and-picture pairs per iteration.
void sprite_pairs(benchmark::State& state) {
    const uint32_t bpp = uint32_t(state.range(0));
    rig_t rig(bpp);
    const windows::drawing_ops_t* row = rig.dc->drawing_row;
    const uint8_t slot = windows::drawing_row_of_bpp[bpp];
    const rect_t whole{0, 0, sprite, sprite};
    for (auto _ : state) {
        for (int32_t i = 0; i < sprites; ++i) {
            const rect_t at = rig_t::place(i);
            row->blit_from[slot](*rig.dc, rig.mask, at, whole, 0x8800C6);
            row->blit_from[slot](*rig.dc, rig.picture, at, whole, 0xEE0086);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(2 * sprites) * sprite * sprite);
}
BENCHMARK(sprite_pairs)->ArgName("bpp")->Arg(8)->Arg(32)->Unit(benchmark::kMicrosecond);

// The same 400 blits as plain copies.
void sprite_copies(benchmark::State& state) {
    const uint32_t bpp = uint32_t(state.range(0));
    rig_t rig(bpp);
    const windows::drawing_ops_t* row = rig.dc->drawing_row;
    const uint8_t slot = windows::drawing_row_of_bpp[bpp];
    const rect_t whole{0, 0, sprite, sprite};
    for (auto _ : state) {
        for (int32_t i = 0; i < sprites; ++i) {
            const rect_t at = rig_t::place(i);
            row->blit_from[slot](*rig.dc, rig.mask, at, whole, windows::draw::srccopy);
            row->blit_from[slot](*rig.dc, rig.picture, at, whole, windows::draw::srccopy);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(2 * sprites) * sprite * sprite);
}
BENCHMARK(sprite_copies)->ArgName("bpp")->Arg(8)->Arg(32)->Unit(benchmark::kMicrosecond);

} // namespace
