// Sprite drawing as games do it: per frame 200 sprites of 64 x 64, each a
// SRCAND of its mask then a SRCPAINT of its picture, onto a 640 x 480
// destination of 8 or 32 bpp (the sprites in the destination's format),
// beside 400 SRCCOPY blits of the same size and places through the copy
// path. Items are destination pixels, so items_per_second reads as pixels
// per second.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "gdi_dc_rig.h"
#include "windows/gdi/draw/blit_copy.h"
#include "windows/gdi/draw/drawing_ops.h"

namespace {

using windows::bitmap_t;
using windows::live_handle_t;
using windows::rect_t;

constexpr int32_t width = 640, height = 480, sprite = 64, sprites = 200;

// The rig's bitmap is the destination; the mask and the picture are sprites
// of its format. Every bitmap gets the same 256-entry colour table and
// pseudo-random pixels of its own.
struct rig_t : gdi_dc_rig_t {
    live_handle_t<bitmap_t>& destination = bitmap;
    live_handle_t<bitmap_t> mask;
    live_handle_t<bitmap_t> picture;

    explicit rig_t(uint32_t bpp)
        : gdi_dc_rig_t(width, height, bpp), mask(make_bitmap(sprite, sprite, bpp)),
          picture(make_bitmap(sprite, sprite, bpp)) {
        fill(*destination, 1);
        fill(*mask, 2);
        fill(*picture, 3);
    }

    static void fill(bitmap_t& b, uint32_t seed) {
        for (uint32_t i = 0; i < b.colour_table().size(); ++i)
            b.set_colour(i, 0xFF000000u | (i * 0x9E3779u & 0xFFFFFF));
        uint32_t state = seed;
        for (uint32_t i = 0; i < b.pixels.size; ++i)
            b.pixels.host[i] = uint8_t((state = state * 1103515245u + 12345u) >> 24);
    }

    // Sprite i's place: spread over the destination, some cut by its edges.
    static rect_t place(int32_t i) {
        const int32_t x = (i * 97) % (width + sprite) - sprite / 2,
                      y = (i * 61) % (height + sprite) - sprite / 2;
        return {x, y, x + sprite, y + sprite};
    }

    // The 200 sprites of a frame: the mask with one code, then the picture
    // with the other, each through the slot of the DC's row for the format.
    void draw_sprites(uint32_t mask_rop, uint32_t picture_rop) {
        const windows::drawing_ops_t* row = dc->drawing_row;
        const uint8_t slot = windows::drawing_row_of_bpp[bitmap->bits_per_pixel()];
        const rect_t whole{0, 0, sprite, sprite};
        for (int32_t i = 0; i < sprites; ++i) {
            const rect_t at = place(i);
            row->blit_from[slot](*dc, mask, at, whole, mask_rop);
            row->blit_from[slot](*dc, picture, at, whole, picture_rop);
        }
    }
};

// 200 mask-and-picture pairs per iteration.
void sprite_pairs(benchmark::State& state) {
    rig_t rig(uint32_t(state.range(0)));
    for (auto _ : state) {
        rig.draw_sprites(0x8800C6, 0xEE0086);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(2 * sprites) * sprite * sprite);
}
BENCHMARK(sprite_pairs)->ArgName("bpp")->Arg(8)->Arg(32)->Unit(benchmark::kMicrosecond);

// The same 400 blits as plain copies.
void sprite_copies(benchmark::State& state) {
    rig_t rig(uint32_t(state.range(0)));
    for (auto _ : state) {
        rig.draw_sprites(windows::srccopy, windows::srccopy);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(2 * sprites) * sprite * sprite);
}
BENCHMARK(sprite_copies)->ArgName("bpp")->Arg(8)->Arg(32)->Unit(benchmark::kMicrosecond);

} // namespace
