// The built-in raster fonts and icon renderings:
//   CreateFont: a font_t bound to its row (matching, metrics, the shared
//   65,536-entry glyph index), and the same with a private index built per
//   font as a yardstick of what sharing saves;
//   LayoutParagraph: word wrap of a 400-character paragraph in MS Sans Serif;
//   IconCacheHit / IconScaleMiss: a cursor asked at a cached size (each frame
//   of the desktop) against one scaled anew.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "windows/core/handles.h"
#include "windows/gdi/icon.h"
#include "windows/gdi/raster_fonts.h"

namespace {

void CreateFont(benchmark::State& state) {
    windows::handle_table_t table;
    for (auto _ : state) {
        windows::font_t font(&table, u"MS Sans Serif", -11, 400, 0, 0, 0);
        benchmark::DoNotOptimize(font.glyph_index);
    }
}
BENCHMARK(CreateFont);

void CreateFontPrivateIndex(benchmark::State& state) {
    windows::handle_table_t table;
    for (auto _ : state) {
        windows::font_t font(&table, u"MS Sans Serif", -11, 400, 0, 0, 0);
        auto index = std::make_unique<std::array<uint16_t, 65536>>();
        index->fill(0);
        for (size_t k = 0; font.raster_font->glyphs[k].code; ++k)
            (*index)[font.raster_font->glyphs[k].code] = uint16_t(k + 1);
        benchmark::DoNotOptimize(index->data());
    }
}
BENCHMARK(CreateFontPrivateIndex);

void LayoutParagraph(benchmark::State& state) {
    windows::handle_table_t table;
    windows::font_t font(&table, u"MS Sans Serif", 8, 400, 0, 0, 0);
    std::u16string text;
    while (text.size() < 400) text += u"The quick brown fox jumps over the &lazy dog. ";
    std::vector<windows::text_line_t> lines;
    for (auto _ : state) {
        font.layout_text(text, lines, 200, 0);
        benchmark::DoNotOptimize(lines.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(text.size()));
}
BENCHMARK(LayoutParagraph);

windows::live_handle_t<windows::icon_t> make_cursor(windows::handle_table_t& table) {
    auto mask = windows::bitmap_t::create(&table, 32, 64, 1, windows::guest_block_t(), false);
    for (uint32_t y = 0; y < 32; ++y) std::memset(mask->row(y), y & 1 ? 0x0F : 0xF0, mask->stride);
    windows::live_handle_t<windows::bitmap_t> mask_ref(&table, table.allocate(std::move(mask)));
    return windows::live_handle_t<windows::icon_t>(
        &table, table.allocate(std::make_unique<windows::icon_t>(&table, windows::live_handle_t<windows::bitmap_t>(),
                                                                  std::move(mask_ref), 0, windows::point_t{})));
}

void IconCacheHit(benchmark::State& state) {
    windows::handle_table_t table;
    auto cursor = make_cursor(table);
    cursor->argb_image(48, 48);
    for (auto _ : state) benchmark::DoNotOptimize(&cursor->argb_image(48, 48));
}
BENCHMARK(IconCacheHit);

void IconScaleMiss(benchmark::State& state) {
    windows::handle_table_t table;
    auto cursor = make_cursor(table);
    uint32_t size = 40;
    for (auto _ : state) {
        // Six sizes in turn: more than the cache keeps, so every call scales.
        size = size == 45 ? 40 : size + 1;
        benchmark::DoNotOptimize(&cursor->argb_image(size, size));
    }
}
BENCHMARK(IconScaleMiss);

} // namespace
