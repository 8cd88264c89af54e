// The list box's work on the host: LB_ADDSTRING of 1,000 sorted items with
// the repaint that follows each one, and one repaint of a 10,000-item list,
// drawn in the System font into a 200 x 320 client (20 rows) of a 32-bit
// memory DC. Each runs twice: as the list box paints (rows down to the
// client bottom) and, for comparison, drawing every row from the top index
// to the end and leaving the clip region to discard those below.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>

#include "gdi_dc_rig.h"
#include "windows/controls/list_box.h"
#include "windows/gdi/raster_fonts.h"

namespace {

using windows::font_t;
using windows::live_handle_t;

constexpr int32_t width = 200, height = 320;

struct rig_t : gdi_dc_rig_t {
    rig_t() : gdi_dc_rig_t(width, height, 32) {
        dc->select_font(live_handle_t<font_t>(&table, table.allocate(std::make_unique<font_t>(
                                                          &table, u"System", 16, 700, 0, 0, 0))))
            .reset();
        dc->clip_region->set_rect({0, 0, width, height});
    }
    windows::listbox_paint_t how(bool stop_at_bottom) const {
        windows::listbox_paint_t h;
        h.width = width;
        h.height = stop_at_bottom ? height : INT32_MAX;
        h.item_height = int32_t(dc->font->metrics.tmHeight);
        return h;
    }
};

// Item texts that do not arrive in order: "item " and a scrambled number.
qel::wstring_t item_text(uint32_t i) {
    std::u16string s = u"item ";
    for (char c : std::to_string((i * 7919u) % 100000u))
        s.push_back(char16_t(c));
    return qel::wstring_t(s);
}

void add_1000_sorted(benchmark::State& state) {
    rig_t rig;
    const windows::listbox_paint_t how = rig.how(state.range(0) != 0);
    for (auto _ : state) {
        windows::listbox_data_t data;
        for (uint32_t i = 0; i < 1000; ++i) {
            windows::listbox_item_t item(item_text(i));
            const size_t at = windows::sorted_insert_index(data.items, item.key);
            data.items.insert(data.items.begin() + ptrdiff_t(at), std::move(item));
            windows::paint_listbox_items(*rig.dc, data, how);
        }
        benchmark::DoNotOptimize(data.items.data());
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(add_1000_sorted)->ArgName("stop_at_bottom")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void repaint_10000(benchmark::State& state) {
    rig_t rig;
    const windows::listbox_paint_t how = rig.how(state.range(0) != 0);
    windows::listbox_data_t data;
    for (uint32_t i = 0; i < 10000; ++i)
        data.items.emplace_back(item_text(i));
    data.items[3].flags = 1;
    for (auto _ : state) {
        windows::paint_listbox_items(*rig.dc, data, how);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(repaint_10000)->ArgName("stop_at_bottom")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

} // namespace
