// Drawing slots on random bitmaps under random clip lists: every depth,
// widths down to one pixel (rows of four bytes), both row orders, origins
// anywhere in the 32-bit range, band lists of any form (empty, end marker
// first, spans outside the bitmap, no end marker, negative span counts).
// Pixel blocks are heap blocks of the image's exact size, so a loop that
// strays past the last row is caught. After every call the bitmap is marked
// modified, every count in the handle table is where it was and no row's
// bytes past its last pixel have changed.
//
// Input: the bitmap's depth, width, height and order, leading colour-table
// entries, the band list, the DC origin, the pen's style and colour, the
// icon rendering's size and pixels, a second bitmap's depth, width, height,
// order and colour-table length (blits come from it or from the bitmap
// itself), then calls of one byte (which) and their arguments until the
// input ends.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "input_reader.h"
#include "windows/core/handles.h"
#include "windows/gdi/dc.h"
#include "windows/gdi/draw/drawing_ops.h"
#include "windows/gdi/draw/span_fill.h"
#include "windows/gdi/gdi_objects.h"
#include "windows/gdi/icon.h"
#include "windows/gdi/raster_fonts.h"
#include "windows/gdi/regions.h"

namespace {

using windows::bitmap_t;
using windows::dc_t;
using windows::handle_table_t;
using windows::live_handle_t;
using windows::point_t;
using windows::rect_t;

struct reader_t : fuzz_input::reader_t {
    // Mostly small coordinates around the bitmap, sometimes the extremes.
    int32_t coordinate() {
        const uint8_t kind = byte();
        switch (kind & 7) {
        case 0: return int32_t(word());
        case 1: return kind & 8 ? INT32_MAX - (kind >> 4) : INT32_MIN + (kind >> 4);
        default: return int32_t(byte()) - 48;
        }
    }
    rect_t rect() { return {coordinate(), coordinate(), coordinate(), coordinate()}; }
};

void check(bool condition) {
    if (!condition) __builtin_trap();
}

constexpr uint32_t depths[] = {1, 2, 4, 8, 16, 24, 32};

struct counts_t {
    uint32_t references;
    int32_t pins;
    bool operator==(const counts_t&) const = default;
};

std::vector<counts_t> counts(const handle_table_t& table) {
    std::vector<counts_t> all;
    for (const auto& slot : table.slots)
        if (slot.object) all.push_back({slot.object->references, slot.object->pins});
    return all;
}

template <uint32_t Bpp>
void span_call(reader_t& in, const bitmap_t& bitmap) {
    const int32_t y = in.coordinate(), x0 = in.coordinate(), x1 = in.coordinate();
    const uint32_t value = in.word();
    if constexpr (Bpp == 24) {
        windows::draw::fill_span_24bpp(bitmap, in.rect(), y, x0, x1, value);
    } else {
        windows::draw::fill_span<Bpp>(bitmap, y, x0, x1, value);
    }
}

void span_call(uint32_t bpp, reader_t& in, const bitmap_t& bitmap) {
    switch (bpp) {
    case 1: return span_call<1>(in, bitmap);
    case 2: return span_call<2>(in, bitmap);
    case 4: return span_call<4>(in, bitmap);
    case 8: return span_call<8>(in, bitmap);
    case 16: return span_call<16>(in, bitmap);
    case 24: return span_call<24>(in, bitmap);
    default: return span_call<32>(in, bitmap);
    }
}

// Text of up to 16 code units (mostly letters, prefixes and line breaks)
// laid out in the DC's font, the records sometimes altered to reach past
// the text, drawn with the input's flags and first line.
void text_call(reader_t& in, dc_t& dc, const rect_t& r, uint32_t flags, uint32_t first) {
    static const char16_t alphabet[] = u"AW&&..i  \r\n";
    qel::wstring_t text;
    for (uint32_t n = in.byte() % 17; n > 0; --n) {
        const uint8_t kind = in.byte();
        text += kind < 200 ? alphabet[kind % 12] : char16_t(in.word());
    }
    std::vector<windows::text_line_t> lines;
    if (dc.font) dc.font->layout_text(text, lines, int32_t(uint32_t(r.right) - uint32_t(r.left)), flags);
    if (!lines.empty() && (in.byte() & 3) == 0)
        lines[in.byte() % lines.size()] = {int32_t(in.word()), in.word(), int32_t(in.word()),
                                           uint8_t(in.byte() & 1)};
    dc.background_mode = flags & 0x10 ? 2 : 1;
    dc.drawing_row->draw_text_lines(dc, r, text, lines, first % 4, flags);
}

// The shapes (rectangle, rounded rectangle, pie, chord, polygon; which 4 to
// 8) with a pen of the input's width and style and a solid or hollow brush,
// the pen in colour a and the brush in b. Polygons get up to 20 points, past
// the 16 the slot takes.
void shape_call(uint8_t which, reader_t& in, handle_table_t& table, dc_t& dc, const rect_t& r, uint32_t a,
                uint32_t b) {
    const int32_t width = int32_t(in.byte()) - 8;
    const uint32_t style = in.byte() % 7;
    live_handle_t<windows::pen_t> pen(
        &table, table.allocate(std::make_unique<windows::pen_t>(&table, style, width, 0, a)));
    live_handle_t<windows::brush_t> brush(
        &table, table.allocate(std::make_unique<windows::brush_t>(&table, in.byte() & 1, b, 0)));
    const uint32_t pen_handle = pen.handle, brush_handle = brush.handle;
    const windows::drawing_ops_t* row = dc.drawing_row;
    switch (which) {
    case 4: row->draw_rectangle(dc, r, pen, brush); break;
    case 5: row->draw_round_rect(dc, r, in.coordinate(), in.coordinate(), pen, brush); break;
    case 6:
        row->draw_pie(dc, r, in.coordinate(), in.coordinate(), in.coordinate(), in.coordinate(), pen, brush);
        break;
    case 7:
        row->draw_chord(dc, r, in.coordinate(), in.coordinate(), in.coordinate(), in.coordinate(), pen,
                        brush);
        break;
    default: {
        point_t points[20];
        const int32_t count = in.byte() % 21;
        for (int32_t i = 0; i < count; ++i)
            points[i] = {in.coordinate(), in.coordinate()};
        row->draw_polygon(dc, points, count, pen, brush);
    }
    }
    pen.reset();
    brush.reset();
    table.close(pen_handle);
    table.close(brush_handle);
}

// Slot 14 + row of the source, as dc_t::blit calls it, but with rectangles
// straight from the input (empty, inverted, outside either bitmap).
void blit_call(reader_t& in, dc_t& dc, const live_handle_t<bitmap_t>& source,
               const live_handle_t<bitmap_t>& target) {
    const rect_t to = in.rect(), from = in.rect();
    const uint32_t rop = in.byte() & 1 ? 0xCC0020 : in.word();
    source->modified = 0;
    const uint8_t slot = windows::drawing_row_of_bpp[source->bits_per_pixel()];
    dc.drawing_row->blit_from[slot](dc, source, to, from, rop);
    check(source->modified == 1 && target->modified == 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    reader_t in{{data, size}};
    const uint32_t bpp = depths[in.byte() % 7];
    const int32_t width = in.byte() % 80 + 1, height = in.byte() % 7;
    const bool bottom_up = in.byte() & 1;

    handle_table_t table;
    auto screen = bitmap_t::create(&table, 4, 4, 32, windows::guest_block_t(), false);
    table.keep_permanently(table.screen_bitmap,
                           live_handle_t<bitmap_t>(&table, table.allocate(std::move(screen))));
    live_handle_t<dc_t> window(&table, table.allocate(std::make_unique<dc_t>(&table, 0, false)));
    live_handle_t<dc_t> dc(&table,
                           table.allocate(dc_t::create_compatible(*window, windows::guest_block_t())));
    window.reset();
    auto made = bitmap_t::create(&table, width, height, bpp, windows::guest_block_t(), bottom_up);
    check(made != nullptr);
    live_handle_t<bitmap_t> bitmap(&table, table.allocate(std::move(made)));
    dc->select_bitmap(bitmap).reset();
    for (uint32_t i = 0; i < bitmap->pixels.size; ++i)
        bitmap->pixels.host[i] = uint8_t(i * 37 + 11);
    // Some leading colour-table entries from the input; the rest keep the
    // new bitmap's black, zeros and white.
    for (uint32_t i = 0, given = in.byte() % 8; i < given && i < bitmap->colour_table().size(); ++i)
        bitmap->set_colour(i, in.word());

    // The band list, up to 40 values: coordinates, span counts and markers.
    std::vector<int32_t>& bands = dc->clip_region->bands;
    bands.clear();
    for (uint32_t n = in.byte() % 41; n > 0; --n) {
        const uint8_t kind = in.byte();
        bands.push_back(kind < 24   ? windows::rgn_t::end_marker
                        : kind < 48 ? int32_t(kind % 4) - 1
                                    : in.coordinate());
    }
    dc->origin = {in.coordinate(), in.coordinate()};
    dc->select_font(live_handle_t<windows::font_t>(&table, table.allocate(std::make_unique<windows::font_t>(
                                                               &table, u"System", 0, 400, 0, 0, 0))))
        .reset();

    // Bytes of each row past its last pixel: no drawing may touch them.
    const uint32_t used = uint32_t((uint64_t(width) * bpp + 7) / 8);
    std::vector<uint8_t> before(bitmap->pixels.host, bitmap->pixels.host + bitmap->pixels.size);
    const uint8_t last_bits = uint8_t(0xFF >> ((uint64_t(width) * bpp) % 8));
    const auto check_padding = [&] {
        for (uint32_t r = 0; r < uint32_t(height); ++r) {
            const uint8_t* row = bitmap->pixels.host + size_t(r) * bitmap->stride;
            const uint8_t* old = before.data() + size_t(r) * bitmap->stride;
            check(std::memcmp(row + used, old + used, bitmap->stride - used) == 0);
            if ((uint64_t(width) * bpp) % 8) check(((row[used - 1] ^ old[used - 1]) & last_bits) == 0);
        }
    };

    // A pen and an icon for the figures and images, made before the counts
    // are taken: the slots drop the references they are given. The icon's
    // rendering at 1 to 8 pixels a side is random, any alpha.
    live_handle_t<windows::pen_t> pen(
        &table, table.allocate(std::make_unique<windows::pen_t>(&table, in.byte() % 7, 1, 0, in.word())));
    live_handle_t<windows::icon_t> icon(
        &table, table.allocate(std::make_unique<windows::icon_t>(&table, live_handle_t<bitmap_t>(),
                                                                 live_handle_t<bitmap_t>(), 1, point_t{})));
    const int32_t side_x = in.byte() % 8 + 1, side_y = in.byte() % 8 + 1;
    {
        qel::direct_bitmap_t image(static_cast<uint32_t>(side_x), static_cast<uint32_t>(side_y));
        for (uint32_t& p : image.pixels)
            p = in.word();
        icon->renderings[uint64_t(side_x) << 32 | uint32_t(side_y)] = std::move(image);
    }

    // A second bitmap to blit from: its depth, shape and order from the
    // input, its pixels and colour table patterned (the table sometimes
    // shorter than its depth indexes).
    const uint32_t other_bpp = depths[in.byte() % 7];
    auto other_made = bitmap_t::create(&table, in.byte() % 40 + 1, in.byte() % 9 + 1, other_bpp,
                                       windows::guest_block_t(), in.byte() & 1);
    check(other_made != nullptr);
    live_handle_t<bitmap_t> other(&table, table.allocate(std::move(other_made)));
    for (uint32_t i = 0; i < other->pixels.size; ++i)
        other->pixels.host[i] = uint8_t(i * 53 + 7);
    for (uint32_t i = 0; i < other->colour_table().size(); ++i)
        other->set_colour(i, i * 0x01030507u);
    if (const uint8_t cut = in.byte(); cut < other->colour_table().size()) {
        other->edit_colour_table([&](std::vector<uint32_t>& t) {
            t.resize(cut);
            t.shrink_to_fit();
        });
    }

    const std::vector<counts_t> counted = counts(table);
    for (int call = 0; call < 64 && in.size; ++call) {
        bitmap->modified = 0;
        const uint8_t call_byte = in.byte();
        if (call_byte >= 0xE0) {
            // A blit from the other bitmap or from this one, SRCCOPY or any
            // code, with rectangles of any form.
            blit_call(in, *dc, call_byte & 1 ? bitmap : other, bitmap);
            check(bitmap->modified == 1);
            check(counts(table) == counted);
            check_padding();
            continue;
        }
        const uint8_t which = call_byte % 15;
        const rect_t r = in.rect();
        const uint32_t a = in.word(), b = in.word();
        // Images mostly at the rendering's own size, sometimes at any.
        const rect_t image_rect = a & 1 ? r
                                        : rect_t{r.left, r.top, int32_t(uint32_t(r.left) + uint32_t(side_x)),
                                                 int32_t(uint32_t(r.top) + uint32_t(side_y))};
        switch (which) {
        case 0: dc->drawing_row->fill_solid(*dc, r, a); break;
        case 1: dc->drawing_row->fill_checker(*dc, r, a, b, point_t{in.coordinate(), in.coordinate()}); break;
        case 2: dc->drawing_row->fill_gradient(*dc, r, a, b); break;
        case 3:
            span_call(bpp, in, *bitmap);
            bitmap->modified = 1;
            break;
        case 4:
        case 5:
        case 6:
        case 7:
        case 8: shape_call(which, in, table, *dc, r, a, b); break;
        case 9: text_call(in, *dc, r, a, b); break;
        case 10: dc->drawing_row->draw_focus_frame(*dc, r); break;
        case 11: dc->drawing_row->draw_frame(*dc, r, a, b); break;
        case 12: dc->drawing_row->draw_line(*dc, r.left, r.top, r.right, r.bottom, pen); break;
        case 13: {
            const rect_t source{in.coordinate(), in.coordinate(), 0, 0};
            dc->drawing_row->draw_image_masked(*dc, icon, image_rect, source);
            break;
        }
        default: {
            const rect_t source{in.coordinate(), in.coordinate(), 0, 0};
            dc->drawing_row->draw_image_alpha(*dc, icon, image_rect, source);
            break;
        }
        }
        check(bitmap->modified == 1);
        check(counts(table) == counted);
        check_padding();
    }
    dc->select_bitmap(live_handle_t<bitmap_t>()).reset();
    return 0;
}
