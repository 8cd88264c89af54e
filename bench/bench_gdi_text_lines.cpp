// Text lines through a memory DC: 2,000 glyphs of the System font (25 lines
// of 80 characters) drawn on a 640 x 480 bitmap of 8 and of 32 bits per
// pixel, in OPAQUE and in TRANSPARENT mode, clip region one rectangle. Items
// are glyphs, so items_per_second reads as glyphs per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gdi_dc_rig.h"
#include "windows/gdi/raster_fonts.h"

namespace {

using windows::font_t;
using windows::live_handle_t;

constexpr int32_t width = 640, height = 480;
constexpr int lines = 25, per_line = 80;

struct rig_t : gdi_dc_rig_t {
    explicit rig_t(uint32_t bpp) : gdi_dc_rig_t(width, height, bpp) {
        dc->select_font(live_handle_t<font_t>(
                            &table, table.allocate(std::make_unique<font_t>(&table, u"System", 8, 400, 0, 0, 0))))
            .reset();
        dc->clip_region->set_rect({0, 0, width, height});
    }
};

void text_lines(benchmark::State& state) {
    rig_t rig(uint32_t(state.range(0)));
    rig.dc->background_mode = uint32_t(state.range(1));
    rig.dc->text_colour = 0xFF000000;
    rig.dc->background_colour = 0xFFFFFFFF;
    // Printable ASCII in turn, each line ending in CR LF.
    std::u16string text;
    for (int l = 0; l < lines; ++l) {
        for (int c = 0; c < per_line; ++c)
            text += char16_t(u'!' + (l * per_line + c) % 94);
        text += u"\r\n";
    }
    const qel::wstring_t wide(text);
    std::vector<windows::text_line_t> laid_out;
    rig.dc->font->layout_text(text, laid_out, 0, 0);
    const windows::rect_t all{0, 0, width, height};
    for (auto _ : state) {
        rig.dc->drawing_row->draw_text_lines(*rig.dc, all, wide, laid_out, 0, 0);
        benchmark::ClobberMemory();
    }
    state.counters["lines"] = double(laid_out.size());
    state.SetItemsProcessed(state.iterations() * int64_t(lines) * per_line);
}
// Mode 2 is OPAQUE, 1 TRANSPARENT.
BENCHMARK(text_lines)->ArgNames({"bpp", "mode"})->ArgsProduct({{8, 32}, {2, 1}})->Unit(benchmark::kMicrosecond);

} // namespace
