// The GDI drawing and query calls. Pixels come from the DC's row of the
// drawing-operation table, which adds the DC origin and clips; only SetPixel,
// GetPixel, the source side of the blits and the clip-box queries convert
// between logical and device coordinates here. Everything runs on the
// emulation thread, blits included: the source and destination objects and
// the guest memory under them are shared with every other guest thread.
#include "windows/gdi/gdi_api.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <vector>

#include "i386/i386.h"
#include "machine/system.h"
#include "windows/core/machine.h"
#include "windows/core/process.h"
#include "windows/core/win_constants/gdi.h"
#include "windows/gdi/dc.h"
#include "windows/gdi/draw/raster_blits.h"
#include "windows/gdi/gdi_objects.h"
#include "windows/gdi/guest_rect.h"
#include "windows/gdi/regions.h"
#include "windows/gdi/stock_objects.h"
#include "windows/user/metrics.h"

namespace windows {

namespace {

constexpr uint32_t polygon_limit = 16;

uint32_t swap_red_blue(uint32_t colour) {
    return (colour & 0xFF00FF00u) | (colour & 0xFF) << 16 | (colour >> 16 & 0xFF);
}

// A 64-bit intermediate back to 32 bits, saturating.
int32_t fit(int64_t value) {
    return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// The clip box in logical coordinates: the clip region's bounds ({0,0,0,0}
// when empty) less the origin.
rect_t clip_box(const dc_t& dc) {
    rect_t box;
    if (dc.clip_region && !dc.clip_region->bands.empty()) box = dc.clip_region->bounds;
    return {wrapping_sub(box.left, dc.origin.x), wrapping_sub(box.top, dc.origin.y),
            wrapping_sub(box.right, dc.origin.x), wrapping_sub(box.bottom, dc.origin.y)};
}

// Whether device point (x, y) lies in the DC's clip region and its bitmap.
bool point_visible(const dc_t& dc, int32_t x, int32_t y) {
    if (!dc.bitmap || !dc.clip_region) return false;
    const bitmap_t& bitmap = *dc.bitmap;
    if (x < 0 || y < 0 || uint32_t(x) >= bitmap.width() || uint32_t(y) >= bitmap.rows()) return false;
    const rgn_t& region = *dc.clip_region;
    if (region.empty()) return false;
    if (x < region.bounds.left || x >= region.bounds.right || y < region.bounds.top ||
        y >= region.bounds.bottom)
        return false;
    for (const int32_t* band = region.bands.data(); band[0] != rgn_t::end_marker; band = next_band(band)) {
        if (y >= band[1]) continue;
        if (band[0] > y) return false;
        const int32_t* span = band + 3;
        for (int32_t k = 0; k < band[2]; ++k, span += 2)
            if (span[0] <= x && x < span[1]) return true;
        return false;
    }
    return false;
}

// The stock brush `index`, as a handle (0 when the stock list lacks it).
uint32_t stock_brush(const handle_table_t& table, size_t index) {
    if (index >= table.stock_objects.size()) return 0;
    const handle_base_t* object = table.stock_objects[index].base();
    return object && object->type == handle_type::brush ? table.stock_objects[index].handle : 0;
}

// BLACKNESS and WHITENESS look at neither source nor pattern: a fill of
// {x, y, x + cx, y + cy} with the stock black or white brush, the same for
// BitBlt and PatBlt.
void fill_black_or_white(handle_table_t* handles, dc_t& dc, int32_t x, int32_t y, int32_t cx, int32_t cy,
                         bool white) {
    live_handle_t<brush_t> brush(handles, stock_brush(*handles, white ? white_brush : black_brush));
    dc.fill_rect({x, y, wrapping_add(x, cx), wrapping_add(y, cy)}, std::move(brush));
}

// A blit's negative extent reaches left of (or above) its origin: the area
// is the one of the positive extent from the far corner, as Windows orders
// a blit's rectangle. `also` (the source's origin) moves with it.
void order_extent(int32_t& origin, int32_t& extent, int32_t& also) {
    if (extent >= 0) return;
    origin = wrapping_add(origin, extent);
    also = wrapping_add(also, extent);
    extent = int32_t(0u - uint32_t(extent));
}

// A ternary raster operation's index (bits 16 to 23 of the code) is its
// truth table: bit 4p + 2s + d is the result for pattern bit p, source bit s
// and destination bit d.
constexpr uint32_t rop_index(uint32_t rop) {
    return (rop >> 16) & 0xFF;
}

// Whether the result never depends on the source bit.
constexpr bool rop_ignores_source(uint32_t index) {
    return ((index >> 2) & 0x33) == (index & 0x33);
}

// The source of a blit: the bitmap selected into the source DC and the
// source rectangle in the bitmap's coordinates, 64-bit because the values
// are the guest's. The caller cuts the rectangle to the bitmap, moving its
// destination with the cut, and then blits what is left.
struct blit_source_t {
    live_handle_t<dc_t> dc;
    live_handle_t<bitmap_t> bitmap;
    int64_t left = 0, top = 0, right = 0, bottom = 0;

    // No bitmap when `hdc` is not a DC or has none selected.
    blit_source_t(handle_table_t* handles, uint32_t hdc, int32_t x, int32_t y, int32_t width, int32_t height)
        : dc(handles, hdc) {
        if (!dc || !dc->bitmap) return;
        bitmap = live_handle_t<bitmap_t>(static_cast<const live_handle_t<bitmap_t>&>(dc->bitmap));
        left = int64_t(x) + dc->origin.x;
        top = int64_t(y) + dc->origin.y;
        right = left + width;
        bottom = top + height;
    }

    // The blit onto (x, y, w, h) of `destination`, unless the cut left no
    // source.
    void blit_to(dc_t& destination, int64_t x, int64_t y, int64_t w, int64_t h, uint32_t rop) {
        if (left >= right || top >= bottom) return;
        const rect_t to{fit(x), fit(y), fit(x + w), fit(y + h)};
        const rect_t from{int32_t(left), int32_t(top), int32_t(right), int32_t(bottom)};
        destination.blit(to, std::move(bitmap), from, rop);
    }
};

// A figure outlined with the DC's pen and filled with its brush by one of the
// figure slots of the DC's row, which adds the origin and clips; 0 when the
// handle names no DC.
template <class Slot, class... Args>
uint32_t draw_figure(const live_handle_t<dc_t>& dc, Slot drawing_ops_t::*slot, const Args&... args) {
    if (!dc) return 0;
    live_handle_t<pen_t> pen(static_cast<const live_handle_t<pen_t>&>(dc->pen));
    live_handle_t<brush_t> brush(static_cast<const live_handle_t<brush_t>&>(dc->brush));
    (dc->drawing_row->*slot)(*dc, args..., std::move(pen), std::move(brush));
    return 1;
}

} // namespace

uint32_t BitBlt(windows_process_t& process, uint32_t hdc, int32_t x, int32_t y, int32_t cx, int32_t cy,
                uint32_t hdc_source, int32_t x_source, int32_t y_source, uint32_t rop) {
    live_handle_t<dc_t> dc(process.handles, hdc);
    if (!dc) return 0;
    // An operation that never looks at the source (BLACKNESS, DSTINVERT,
    // PATCOPY, PATINVERT and the rest) is PatBlt's work; the source DC, null
    // or not, plays no part.
    if (rop_ignores_source(rop_index(rop))) return PatBlt(process, hdc, x, y, cx, cy, rop);
    order_extent(x, cx, x_source);
    order_extent(y, cy, y_source);
    blit_source_t source(process.handles, hdc_source, x_source, y_source, cx, cy);
    if (!source.bitmap) return 0;
    // The source rectangle is cut to the bitmap and the destination moves
    // with it.
    int64_t &left = source.left, &top = source.top, &right = source.right, &bottom = source.bottom;
    int64_t dx = x, dy = y, w = cx, h = cy;
    const int64_t width = source.bitmap->header.biWidth;
    const int64_t height = source.bitmap->rows();
    if (left < 0) {
        dx -= left;
        w += left;
        left = 0;
    }
    if (right > width) {
        w += width - right;
        right = width;
    }
    if (top < 0) {
        dy -= top;
        h += top;
        top = 0;
    }
    if (bottom > height) {
        h += height - bottom;
        bottom = height;
    }
    if (w > 0 && h > 0) source.blit_to(*dc, dx, dy, w, h, rop);
    return 1;
}

uint32_t StretchBlt(windows_process_t& process, uint32_t hdc, int32_t x, int32_t y, int32_t width,
                    int32_t height, uint32_t hdc_source, int32_t x_source, int32_t y_source,
                    int32_t source_width, int32_t source_height, uint32_t rop) {
    live_handle_t<dc_t> dc(process.handles, hdc);
    if (!dc) return 0;
    blit_source_t source(process.handles, hdc_source, x_source, y_source, source_width, source_height);
    if (!source.bitmap) return 0;
    int64_t &left = source.left, &top = source.top, &right = source.right, &bottom = source.bottom;
    int64_t dx = x, dy = y, w = width, h = height;
    const int64_t sw = source_width, sh = source_height;
    const int64_t bitmap_width = source.bitmap->header.biWidth;
    const int64_t bitmap_height = source.bitmap->rows();
    // A cut of the source moves the destination by the cut scaled to the
    // destination's size.
    // The product is taken in 128 bits and the result kept within 2^40, far
    // outside any bitmap, so the sums after it stay defined for any guest
    // values (negative sizes included).
    auto scaled = [](int64_t cut, int64_t to, int64_t from) -> int64_t {
        if (!from) return 0;
        const __int128 product = __int128(cut) * to / from;
        constexpr int64_t limit = int64_t(1) << 40;
        return int64_t(std::clamp<__int128>(product, -limit, limit));
    };
    if (left < 0) {
        const int64_t moved = scaled(-left, w, sw);
        dx += moved;
        w -= moved;
        left = 0;
    }
    if (right > bitmap_width) {
        w -= scaled(right - bitmap_width, w, sw);
        right = bitmap_width;
    }
    if (top < 0) {
        const int64_t moved = scaled(-top, h, sh);
        dy += moved;
        h -= moved;
        top = 0;
    }
    if (bottom > bitmap_height) {
        h -= scaled(bottom - bitmap_height, h, sh);
        bottom = bitmap_height;
    }
    source.blit_to(*dc, dx, dy, w, h, rop);
    return 1;
}

uint32_t PatBlt(windows_process_t& process, uint32_t hdc, int32_t x, int32_t y, int32_t width, int32_t height,
                uint32_t rop) {
    live_handle_t<dc_t> dc(process.handles, hdc);
    if (!dc) return 0;
    int32_t unused = 0;
    order_extent(x, width, unused);
    order_extent(y, height, unused);
    const uint32_t index = rop_index(rop);
    if (!rop_ignores_source(index)) {
        // PatBlt has no source to give such an operation.
        if (process.system) process.system->fatal_error("Unsupported PatBlt ROP %08X\n", rop);
        return 1;
    }
    if (index == rop_index(blackness) || index == rop_index(whiteness)) {
        fill_black_or_white(process.handles, *dc, x, y, width, height, index == rop_index(whiteness));
        return 1;
    }
    const rect_t r{x, y, wrapping_add(x, width), wrapping_add(y, height)};
    if (index == rop_index(patcopy)) {
        dc->fill_rect(r, live_handle_t<brush_t>(static_cast<const live_handle_t<brush_t>&>(dc->brush)));
        return 1;
    }
    // The blit slot's raster operation takes the pattern from the DC's brush
    // and never reads this source: one pixel, stretched over the rectangle
    // only because a blit needs one.
    std::unique_ptr<bitmap_t> unread = bitmap_t::create(nullptr, 1, 1, 1, guest_block_t(), false);
    if (!unread) return 1;
    dc->blit(r, live_handle_t<bitmap_t>(unread.get()), rect_t{0, 0, 1, 1}, rop);
    return 1;
}

uint32_t FillRect(windows_process_t& process, uint32_t hdc, uint32_t rect, uint32_t hbr) {
    live_handle_t<dc_t> dc(process.handles, hdc);
    if (!dc) return 0;
    const rect_t r = read_guest_rect(*process.cpu, rect);
    dc->fill_rect(r, brush_or_system_colour(process, hbr));
    return 1;
}

uint32_t FrameRect(windows_process_t& process, uint32_t hdc, uint32_t rect, uint32_t hbr) {
    live_handle_t<dc_t> dc(process.handles, hdc);
    if (!dc) return 0;
    const rect_t r = read_guest_rect(*process.cpu, rect);
    live_handle_t<brush_t> brush(process.handles, hbr);
    if (brush && brush->style != bs_null) dc->drawing_row->draw_frame(*dc, r, brush->colour, brush->colour);
    return 1;
}

uint32_t MoveToEx(windows_process_t& process, uint32_t hdc, int32_t x, int32_t y, uint32_t previous) {
    live_handle_t<dc_t> dc(process.handles, hdc);
    if (!dc) return 0;
    const point_t old = dc->current_position;
    dc->current_position = {x, y};
    if (previous) {
        process.cpu->write_linear32(previous, uint32_t(old.x));
        process.cpu->write_linear32(previous + 4, uint32_t(old.y));
    }
    return 1;
}

uint32_t LineTo(windows_process_t& process, uint32_t hdc, int32_t x, int32_t y) {
    live_handle_t<dc_t> dc(process.handles, hdc);
    if (!dc) return 0;
    live_handle_t<pen_t> pen(static_cast<const live_handle_t<pen_t>&>(dc->pen));
    dc->drawing_row->draw_line(*dc, dc->current_position.x, dc->current_position.y, x, y, std::move(pen));
    dc->current_position = {x, y};
    return 1;
}

uint32_t Polyline(windows_process_t& process, uint32_t hdc, uint32_t points, uint32_t count) {
    live_handle_t<dc_t> dc(process.handles, hdc);
    if (!dc || int32_t(count) < 2) return 0;
    int32_t x0 = int32_t(process.cpu->read_linear32(points));
    int32_t y0 = int32_t(process.cpu->read_linear32(points + 4));
    for (uint32_t i = 1; i < count; ++i) {
        const uint32_t at = points + 8 * i;
        const int32_t x1 = int32_t(process.cpu->read_linear32(at));
        const int32_t y1 = int32_t(process.cpu->read_linear32(at + 4));
        live_handle_t<pen_t> pen(static_cast<const live_handle_t<pen_t>&>(dc->pen));
        dc->drawing_row->draw_line(*dc, x0, y0, x1, y1, std::move(pen));
        x0 = x1;
        y0 = y1;
    }
    return 1;
}

uint32_t Polygon(windows_process_t& process, uint32_t hdc, uint32_t points, uint32_t count) {
    live_handle_t<dc_t> dc(process.handles, hdc);
    if (!dc) return 0;
    // The count is unsigned: a negative one is a huge one, not a small one.
    if (count > polygon_limit) {
        if (process.system) process.system->fatal_error("Large Polygon (%d)", int32_t(count));
        return 1;
    }
    if (count < 2) return 1;
    std::array<point_t, polygon_limit> buffer{};
    for (uint32_t i = 0; i < count; ++i) {
        if (process.is_16bit) {
            const uint32_t pair = process.cpu->read_linear32(points + 4 * i);
            buffer[i] = {int32_t(int16_t(pair & 0xFFFF)), int32_t(int16_t(pair >> 16))};
        } else {
            buffer[i] = {int32_t(process.cpu->read_linear32(points + 8 * i)),
                         int32_t(process.cpu->read_linear32(points + 8 * i + 4))};
        }
    }
    return draw_figure(dc, &drawing_ops_t::draw_polygon, buffer.data(), int32_t(count));
}

uint32_t Rectangle(windows_process_t& process, uint32_t hdc, int32_t left, int32_t top, int32_t right,
                   int32_t bottom) {
    return draw_figure(live_handle_t<dc_t>(process.handles, hdc), &drawing_ops_t::draw_rectangle,
                       rect_t{left, top, right, bottom});
}

uint32_t RoundRect(windows_process_t& process, uint32_t hdc, int32_t left, int32_t top, int32_t right,
                   int32_t bottom, int32_t width, int32_t height) {
    return draw_figure(live_handle_t<dc_t>(process.handles, hdc), &drawing_ops_t::draw_round_rect,
                       rect_t{left, top, right, bottom}, width, height);
}

uint32_t Pie(windows_process_t& process, uint32_t hdc, int32_t left, int32_t top, int32_t right,
             int32_t bottom, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    return draw_figure(live_handle_t<dc_t>(process.handles, hdc), &drawing_ops_t::draw_pie,
                       rect_t{left, top, right, bottom}, x1, y1, x2, y2);
}

uint32_t Chord(windows_process_t& process, uint32_t hdc, int32_t left, int32_t top, int32_t right,
               int32_t bottom, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    return draw_figure(live_handle_t<dc_t>(process.handles, hdc), &drawing_ops_t::draw_chord,
                       rect_t{left, top, right, bottom}, x1, y1, x2, y2);
}

uint32_t SetPixel(windows_process_t& process, uint32_t hdc, int32_t x, int32_t y, uint32_t colorref) {
    live_handle_t<dc_t> dc(process.handles, hdc);
    if (!dc) return clr_invalid;
    const int32_t px = wrapping_add(x, dc->origin.x);
    const int32_t py = wrapping_add(y, dc->origin.y);
    if (!point_visible(*dc, px, py)) return clr_invalid;
    bitmap_t& bitmap = *dc->bitmap;
    uint8_t* row = bitmap.row(uint32_t(py));
    if (!row) return clr_invalid;
    const uint32_t argb = swap_red_blue(colorref);
    const uint32_t bpp = bitmap.bits_per_pixel();
    uint32_t set = argb;
    switch (bpp) {
    case 1:
    case 2:
    case 4:
    case 8: {
        const uint32_t index = bitmap.nearest_index(argb);
        set = index < bitmap.colour_table().size() ? bitmap.colour_table()[index] : 0;
        const uint32_t bit = uint32_t(px) * bpp;
        uint8_t& byte = row[bit / 8];
        const uint32_t shift = 8 - bpp - bit % 8;
        const uint32_t mask = ((1u << bpp) - 1) << shift;
        byte = uint8_t((byte & ~mask) | ((index << shift) & mask));
        break;
    }
    case 16: {
        const uint16_t value =
            uint16_t((argb >> 19 & 0x1F) << 11 | (argb >> 10 & 0x3F) << 5 | (argb >> 3 & 0x1F));
        row[2 * px] = uint8_t(value);
        row[2 * px + 1] = uint8_t(value >> 8);
        set = argb & 0x00F8FCF8u;
        break;
    }
    case 32: {
        // The COLORREF's top byte (palette flags) does not reach the pixel.
        uint8_t* p = row + 4 * size_t(px);
        for (int i = 0; i < 3; ++i)
            p[i] = uint8_t(argb >> (8 * i));
        p[3] = 0;
        break;
    }
    default: return clr_invalid;
    }
    bitmap.modified = 1;
    return swap_red_blue(set) & 0x00FFFFFFu;
}

uint32_t GetPixel(windows_process_t& process, uint32_t hdc, int32_t x, int32_t y) {
    live_handle_t<dc_t> dc(process.handles, hdc);
    if (!dc) return clr_invalid;
    const int32_t px = wrapping_add(x, dc->origin.x);
    const int32_t py = wrapping_add(y, dc->origin.y);
    if (!point_visible(*dc, px, py)) return clr_invalid;
    const bitmap_t& bitmap = *dc->bitmap;
    const uint8_t* row = bitmap.row(uint32_t(py));
    if (!row) return clr_invalid;
    const uint32_t bpp = bitmap.bits_per_pixel();
    uint32_t argb = 0;
    switch (bpp) {
    case 1:
    case 2:
    case 4:
    case 8: {
        const uint32_t bit = uint32_t(px) * bpp;
        const uint32_t index = row[bit / 8] >> (8 - bpp - bit % 8) & ((1u << bpp) - 1);
        argb = index < bitmap.colour_table().size() ? bitmap.colour_table()[index] : 0;
        break;
    }
    case 32: {
        const uint8_t* p = row + 4 * size_t(px);
        argb = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        break;
    }
    default:
        if (process.system) process.system->fatal_error("Unsupported bitmap depth in GetPixel");
        return clr_invalid;
    }
    return swap_red_blue(argb) & 0x00FFFFFFu;
}

uint32_t ScrollDC(windows_process_t& process, uint32_t hdc, int32_t dx, int32_t dy, uint32_t scroll,
                  uint32_t clip, uint32_t update_region, uint32_t update) {
    live_handle_t<dc_t> dc(process.handles, hdc);
    if (!dc) return 0;
    const rect_t box = clip_box(*dc);
    const rect_t s = scroll ? read_guest_rect(*process.cpu, scroll) : box;
    rect_t c = clip ? read_guest_rect(*process.cpu, clip) : box;
    c = {std::max(c.left, s.left), std::max(c.top, s.top), std::min(c.right, s.right),
         std::min(c.bottom, s.bottom)};
    live_handle_t<gdirgn_t> region(process.handles, update_region);
    if (region) region->set_rect(c);
    rect_t u = c;
    // 64-bit sums: every value here is the guest's.
    if (std::llabs(int64_t(dx)) >= int64_t(s.right) - s.left ||
        std::llabs(int64_t(dy)) >= int64_t(s.bottom) - s.top)
        return 1;
    const int64_t source_left = std::max<int64_t>(int64_t(c.left) - dx, c.left);
    const int64_t source_top = std::max<int64_t>(int64_t(c.top) - dy, c.top);
    const rect_t d{fit(source_left + dx), fit(source_top + dy),
                   fit(std::min<int64_t>(c.right, int64_t(c.right) - dx) + dx),
                   fit(std::min<int64_t>(c.bottom, int64_t(c.bottom) - dy) + dy)};
    if (region) {
        region->subtract_rect(d);
        u = region->empty() ? rect_t{} : region->bounds;
    } else if (dx == 0) {
        if (dy < 0)
            u.top = d.bottom;
        else
            u.bottom = d.top;
    } else if (dy == 0) {
        if (dx < 0)
            u.left = d.right;
        else
            u.right = d.left;
    }
    region.reset();
    if (update) write_guest_rect(*process.cpu, update, u);
    return BitBlt(process, hdc, d.left, d.top, fit(int64_t(d.right) - d.left), fit(int64_t(d.bottom) - d.top),
                  hdc, fit(source_left), fit(source_top), srccopy);
}

uint32_t GetClipBox(windows_process_t& process, uint32_t hdc, uint32_t rect) {
    live_handle_t<dc_t> dc(process.handles, hdc);
    if (!dc) return 0;
    write_guest_rect(*process.cpu, rect, clip_box(*dc));
    if (!dc->clip_region || dc->clip_region->bands.empty()) return 1;
    return dc->clip_region->bands.size() == 6 ? 2 : 3;
}

uint32_t GetDeviceCaps(windows_process_t& process, uint32_t hdc, int32_t index) {
    live_handle_t<dc_t> dc(process.handles, hdc);
    if (!dc) return 0;
    const display_mode_t& mode = process.machine->display_mode;
    const uint32_t bpp = mode.bits_per_pixel;
    const bool deep = bpp > 8;
    switch (index) {
    case 0: return 0x5001;
    case 2: return 1;
    case 4: return 320;
    case 6: return 240;
    case 8: return mode.width;
    case 10: return mode.height;
    case 12: return bpp;
    case 14: return 1;
    case 16: return uint32_t(-1);
    case 18: return deep ? uint32_t(-1) : 100;
    case 20: return 0;
    case 22: return 0;
    case 24: return deep ? uint32_t(-1) : 20;
    case 26: return 0;
    case 28: return 0x1FF;
    case 30: return 0xFE;
    case 32: return 0xFF;
    case 34: return 0x7807;
    case 36: return 1;
    case 38: return deep ? 0x7E99 : 0x7F99;
    case 40: return 36;
    case 42: return 36;
    case 44: return 51;
    case 88: return 96;
    case 90: return 96;
    case 104: return deep ? 0 : 1u << bpp;
    case 106: return 20;
    case 108: return bpp >= 24 ? 24 : bpp == 16 ? 16 : 18;
    case 116: return 60;
    case 117: return mode.height;
    case 118: return mode.width;
    case 119: return 0;
    case 120: return 0;
    case 121: return deep ? 0 : 2;
    default:
        if (process.system) process.system->fatal_error("Unsupported GetDeviceCaps index %d", index);
        return 0;
    }
}

} // namespace windows
