// Copy blits of a whole 640 x 480 destination through a memory DC: 8 bpp
// (through its colour table) into 32 bpp at 1:1 and enlarged twice, 16, 24
// and 32 bpp into 32 bpp, 32 and 16 bpp into 8 bpp through the destination's
// inverse colour table, and 32 bpp into 8 bpp searching every entry (a
// picture of smooth ramps, so that neighbouring pixels share colours as in a
// real image); single colours realised for an 8 bpp bitmap, and the build of
// its inverse colour table. Beside them memcpy
// of the destination's bytes and pixman's SRC composite (MIT) of the same
// pairs. Items are destination pixels, so items_per_second reads as pixels
// per second.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "gdi_dc_rig.h"
#include "windows/gdi/draw/blit_copy.h"
#include "windows/gdi/draw/drawing_ops.h"

namespace {

using windows::bitmap_t;
using windows::live_handle_t;
using windows::rect_t;

constexpr int32_t width = 640, height = 480;

// Pixel (x, y) of the test picture as a colour: ramps of red across, green
// down and blue diagonally.
uint32_t picture_colour(int32_t x, int32_t y) {
    return 0xFF000000u | uint32_t(x * 255 / width) << 16 | uint32_t(y * 255 / height) << 8 |
           uint32_t((x + y) * 255 / (width + height));
}

// The destination is the rig's bitmap, selected into the DC.
struct rig_t : gdi_dc_rig_t {
    live_handle_t<bitmap_t>& destination = bitmap;
    live_handle_t<bitmap_t> source;

    rig_t(uint32_t source_bpp, uint32_t destination_bpp, int32_t source_width, int32_t source_height)
        : gdi_dc_rig_t(width, height, destination_bpp),
          source(make_bitmap(source_width, source_height, source_bpp)) {
        // An 8 bpp table of 256 grey-blue-red mixtures; pixels the picture's
        // colours in the source's format.
        for (uint32_t i = 0; i < source->colour_table().size(); ++i)
            source->set_colour(i, 0xFF000000u | (i * 0x9E3779u & 0xFFFFFF));
        for (uint32_t i = 0; i < destination->colour_table().size(); ++i)
            destination->set_colour(i, 0xFF000000u | (i * 0x2F4A17u & 0xFFFFFF));
        for (int32_t y = 0; y < source_height; ++y) {
            uint8_t* row = source->row(uint32_t(y));
            for (int32_t x = 0; x < source_width; ++x) {
                const uint32_t c = picture_colour(x, y);
                switch (source_bpp) {
                case 8: row[x] = uint8_t(x ^ y); break;
                case 16: {
                    const uint16_t p = uint16_t(windows::draw::pixel_format_t<16>::from_rgb(c));
                    std::memcpy(row + 2 * x, &p, 2);
                    break;
                }
                case 24:
                    row[3 * x] = uint8_t(c), row[3 * x + 1] = uint8_t(c >> 8),
                            row[3 * x + 2] = uint8_t(c >> 16);
                    break;
                default: std::memcpy(row + 4 * x, &c, 4);
                }
            }
        }
    }
};

void copy_blit(benchmark::State& state) {
    const uint32_t from = uint32_t(state.range(0)), to = uint32_t(state.range(1));
    const int32_t scale = int32_t(state.range(2));
    rig_t rig(from, to, width / scale, height / scale);
    const rect_t all{0, 0, width, height}, source{0, 0, width / scale, height / scale};
    const windows::drawing_ops_t* row = rig.dc->drawing_row;
    const uint8_t slot = windows::drawing_row_of_bpp[from];
    for (auto _ : state) {
        row->blit_from[slot](*rig.dc, rig.source, all, source, windows::srccopy);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(width) * height);
}
BENCHMARK(copy_blit)
    ->ArgNames({"from", "to", "scale"})
    ->Args({8, 32, 1})
    ->Args({8, 32, 2})
    ->Args({16, 32, 1})
    ->Args({24, 32, 1})
    ->Args({32, 32, 1})
    ->Args({32, 8, 1})
    ->Args({16, 8, 1})
    ->Unit(benchmark::kMicrosecond);

// 32 into 8 bpp searching the colour table for every pixel.
void copy_blit_32_to_8_uncached(benchmark::State& state) {
    rig_t rig(32, 8, width, height);
    const rect_t all{0, 0, width, height};
    for (auto _ : state) {
        windows::draw::copy_blit<32, 8>(*rig.dc, *rig.destination, *rig.source, all, all,
                                        windows::draw::nearest_search_t::mode::uncached);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(width) * height);
}
BENCHMARK(copy_blit_32_to_8_uncached)->Unit(benchmark::kMillisecond);

// One colour at a time into an 8 bpp bitmap's index, as a brush, pen, text
// colour or SetPixel realises it: 4,096 different colours per iteration.
void realise_colour_8bpp(benchmark::State& state) {
    rig_t rig(32, 8, 1, 1);
    const bitmap_t& d = *rig.destination;
    uint32_t sum = 0;
    for (auto _ : state) {
        for (uint32_t i = 0; i < 4096; ++i)
            sum += windows::draw::pixel_format_t<8>::value_of(d, i * 0x9E3779B1u);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 4096);
}
BENCHMARK(realise_colour_8bpp)->Unit(benchmark::kMicrosecond);

// Building the inverse colour table of a 256-colour table (what the first
// 8 bpp conversion after a palette change costs).
void inverse_table_build(benchmark::State& state) {
    rig_t rig(32, 8, 1, 1);
    for (auto _ : state) {
        const auto table = windows::inverse_colour_table_t::build(rig.destination->colour_table());
        benchmark::DoNotOptimize(table->index_of(0));
    }
}
BENCHMARK(inverse_table_build)->Unit(benchmark::kMicrosecond);

void memcpy_destination_bytes(benchmark::State& state) {
    const size_t bytes = size_t(width) * height * 4;
    std::vector<uint8_t> from(bytes, 0x5A), to(bytes);
    for (auto _ : state) {
        benchmark::DoNotOptimize(from.data());
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(width) * height);
}
BENCHMARK(memcpy_destination_bytes)->Unit(benchmark::kMicrosecond);

// pixman's SRC composite into a8r8g8b8 from the same source formats (8 bpp
// as an indexed image over the same table), the doubled one through a
// nearest-filter scale.
void pixman_src(benchmark::State& state) {
    const uint32_t from = uint32_t(state.range(0));
    const int32_t scale = int32_t(state.range(1));
    rig_t rig(from, 32, width / scale, height / scale);
    const bitmap_t& s = *rig.source;
    const pixman_format_code_t format = from == 8    ? PIXMAN_c8
                                        : from == 16 ? PIXMAN_r5g6b5
                                        : from == 24 ? PIXMAN_r8g8b8
                                                     : PIXMAN_a8r8g8b8;
    // pixman wants its rows top-down: the last stored row first with a
    // negative stride is not allowed, so the source is read as stored
    // (upside down, which costs nothing).
    pixman_image_t* source = pixman_image_create_bits(
        format, int(s.width()), int(s.rows()), reinterpret_cast<uint32_t*>(s.pixels.host), int(s.stride));
    pixman_indexed_t indexed{};
    if (from == 8) {
        for (uint32_t i = 0; i < 256; ++i)
            indexed.rgba[i] = s.colour_table()[i];
        pixman_image_set_indexed(source, &indexed);
    }
    if (scale != 1) {
        pixman_transform_t transform;
        pixman_transform_init_scale(&transform, pixman_double_to_fixed(1.0 / scale),
                                    pixman_double_to_fixed(1.0 / scale));
        pixman_image_set_transform(source, &transform);
        pixman_image_set_filter(source, PIXMAN_FILTER_NEAREST, nullptr, 0);
    }
    const bitmap_t& d = *rig.destination;
    pixman_image_t* destination = pixman_image_create_bits(
        PIXMAN_a8r8g8b8, width, height, reinterpret_cast<uint32_t*>(d.pixels.host), int(d.stride));
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_SRC, source, nullptr, destination, 0, 0, 0, 0, 0, 0, width,
                                 height);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(destination);
    pixman_image_unref(source);
    state.SetItemsProcessed(state.iterations() * int64_t(width) * height);
}
BENCHMARK(pixman_src)
    ->ArgNames({"from", "scale"})
    ->Args({8, 1})
    ->Args({8, 2})
    ->Args({16, 1})
    ->Args({24, 1})
    ->Args({32, 1})
    ->Unit(benchmark::kMicrosecond);

} // namespace
