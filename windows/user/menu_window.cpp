// The popup menu windows' procedure ("#32768"): a 3-pixel raised frame
// around the item area, the items drawn from the menu in window long 0, and
// no activation by a click. The menu loop lays the menu out before it shows
// the window, so the items' rectangles are the client coordinates here.
#include "i386/i386.h"
#include "machine/system.h"
#include "windows/core/guest_strings.h"
#include "windows/core/machine.h"
#include "windows/core/process.h"
#include "windows/core/win_constants/gdi.h"
#include "windows/core/win_constants/messages.h"
#include "windows/core/win_constants/window_calls.h"
#include "windows/gdi/dc.h"
#include "windows/gdi/draw/drawing_ops.h"
#include "windows/gdi/raster_fonts.h"
#include "windows/user/frame.h"
#include "windows/user/menu.h"
#include "windows/user/metrics.h"
#include "windows/user/user_api.h"
#include "windows/user/user_ui_api.h"
#include "windows/user/window.h"

namespace windows {

namespace {

// Menu text is drawn on one line; "&" marks are dropped and the letter after them is not
// underlined.
constexpr uint32_t dt_singleline_hideprefix = dt_singleline | dt_hideprefix;

constexpr uint32_t black = 0xFF000000;
constexpr uint32_t white = 0xFFFFFFFF;
constexpr uint32_t face = 0xFFD4D0C8;
constexpr uint32_t shadow = 0xFF808080;
constexpr uint32_t dark_shadow = 0xFF404040;

// Rows of the check mark: x 5-11 of rows 5 to 11 (pixel x in the nibble
// 15 - x of the word), every other pixel transparent.
constexpr std::array<uint64_t, 16> make_check_mark() {
    // Every row starts with all 16 nibbles set. Each run then clears the nibbles of its pixels: x
    // 5 shifts 0xF by 4 × 10, clearing bits 40 to 43.
    std::array<uint64_t, 16> rows{};
    struct run_t {
        int y, from, to;
    };
    constexpr run_t runs[] = {{5, 5, 5},   {6, 5, 6},  {7, 5, 7},   {7, 11, 11}, {8, 6, 8},
                              {8, 10, 11}, {9, 7, 11}, {10, 8, 10}, {11, 9, 9}};
    for (int y = 0; y < 16; ++y)
        rows[size_t(y)] = ~uint64_t(0);
    for (const run_t& r : runs)
        for (int x = r.from; x <= r.to; ++x)
            rows[size_t(r.y)] &= ~(uint64_t(0xF) << (4 * (15 - x)));
    return rows;
}

// The glyph is built once, at compile time.
constexpr std::array<uint64_t, 16> check_mark = make_check_mark();

void draw_item_text(dc_t& dc, const rect_t& r, const qel::wstring_t& text, bool embossed) {
    rect_t out;
    // The rectangle the call reports back is not needed here and is discarded.
    draw_control_text(dc, r, text, embossed, dt_singleline_hideprefix, out);
}

} // namespace

// Gives other code the same glyph rows that the popup paints beside checked items.
const std::array<uint64_t, 16>& check_mark_glyph() {
    return check_mark;
}

uint32_t menu_window_procedure(windows_process_t& process, uint32_t window, uint32_t message, uint32_t wparam,
                               uint32_t lparam) {
    live_handle_t<wnd_t> w = process.find_window(window);
    // A handle that names no live window goes straight to the default procedure.
    if (!w) return DefWindowProcA(process, window, message, wparam, lparam);
    switch (message) {
    case wm_nccreate: return DefWindowProcA(process, window, message, wparam, lparam);
    case wm_nccalcsize: {
        // Only the form where lparam points at a single rectangle is handled. The other form stops
        // the machine with a fatal error.
        if (wparam != 0) {
            if (process.system) process.system->fatal_error("WM_NCCALCSIZE called with wparam != 0");
            return 0;
        }
        // The four 32-bit fields at lparam are left, top, right and bottom. The first two grow by
        // 3 and the last two shrink by 3, so the window rectangle {0, 0, 100, 50} gives the client
        // {3, 3, 97, 47}.
        for (uint32_t i = 0; i < 4; ++i) {
            const uint32_t v = process.cpu->read_linear32(lparam + 4 * i);
            process.cpu->write_linear32(lparam + 4 * i, i < 2 ? v + 3 : v - 3);
        }
        return 0;
    }
    case wm_ncpaint: {
        // wparam passes the update region on, to be intersected with the window DC.
        const uint32_t hdc = GetDCEx(process, window, wparam, dcx_window_cache_intersectrgn);
        if (live_handle_t<dc_t> dc(process.handles, hdc); dc && dc->drawing_row) {
            // Each pass draws one one-pixel ring with its colour pair and then insets the
            // rectangle by one. The three rings fill exactly the 3 pixels that WM_NCCALCSIZE took
            // off each side.
            rect_t r{0, 0, w->width, w->height};
            const uint32_t colours[3][2] = {{face, dark_shadow}, {white, shadow}, {face, face}};
            for (const auto& c : colours) {
                dc->drawing_row->draw_frame(*dc, r, c[0], c[1]);
                r = {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
            }
        }
        // The DC is released whether or not its handle proved live.
        ReleaseDC(process, window, hdc);
        return 0;
    }
    case wm_erasebkgnd: {
        // wparam is the DC to erase. The fill covers the client's width and height from 0,0, and
        // nothing is filled when the clip region is empty.
        live_handle_t<dc_t> dc(process.handles, wparam);
        if (dc && dc->drawing_row && dc->clip_region && !dc->clip_region->empty())
            dc->drawing_row->fill_solid(
                *dc, {0, 0, w->client.right - w->client.left, w->client.bottom - w->client.top}, face);
        return 0;
    }
    // A click on the popup never activates it, so the active window stays as it was.
    case wm_mouseactivate: return ma_noactivate;
    case wm_paint: {
        // 64 bytes on the guest stack hold the structure that BeginPaint fills and EndPaint reads
        // back.
        guest_stack_temp_t paint(process, 64);
        const uint32_t hdc = BeginPaint(process, window, paint.address);
        live_handle_t<dc_t> dc(process.handles, hdc);
        // If window long 0 names no menu, nothing is drawn, but BeginPaint and EndPaint still come
        // in a pair.
        menu_t* menu = process.handles->find<menu_t>(w->get_long(window_long::extra));
        if (dc && dc->clip_region && !dc->clip_region->empty() && menu && dc->drawing_row) {
            // In transparent mode, text keeps the highlight or face fill already under it.
            dc->background_colour = face;
            dc->background_mode = transparent;
            // The menu font stays selected for the whole loop, and the earlier font is put back
            // afterwards.
            live_handle_t<font_t> previous =
                dc->select_font(live_handle_t<font_t>(process.handles->menu_font));
            // The highlight fill colour is chosen by whether the display has more than 8 bits per
            // pixel.
            const bool deep = process.machine && process.machine->display_mode.bits_per_pixel > 8;
            // Items may be appended while painting runs guest code nowhere
            // here, but the list is walked by index all the same.
            for (size_t i = 0; i < menu->items.size(); ++i) {
                const menu_item_t& item = menu->items[i];
                const rect_t& r = item.rect;
                if (item.flags & mf_separator) {
                    // A separator is a two-pixel line starting 4 pixels below its rectangle's top,
                    // inset by one pixel at each end.
                    dc->drawing_row->draw_frame(*dc, {r.left + 1, r.top + 4, r.right - 1, r.top + 6}, shadow,
                                                white);
                    continue;
                }
                const bool hilite = (item.flags & mf_hilite) != 0;
                const bool grey = (item.flags & (mf_grayed | mf_disabled)) != 0;
                bool embossed = false;
                if (hilite) {
                    dc->drawing_row->fill_solid(*dc, r, deep ? 0x000A246A : 0xFF000080);
                    // The system colour is ORed with an opaque alpha byte, as the other colours
                    // here carry one.
                    dc->text_colour =
                        system_color_table[grey ? color_graytext : color_highlighttext] | 0xFF000000;
                } else {
                    dc->text_colour = black;
                    // A greyed item that is not highlighted is drawn embossed. A highlighted
                    // greyed item uses the grey-text colour instead.
                    embossed = grey;
                }
                if (item.flags & mf_checked) {
                    // Only the first entry is set, since the glyph is drawn with a colour count of
                    // 1.
                    const uint32_t colours[16] = {hilite ? white : black};
                    dc->draw_glyph16(r.left, r.top + 1, check_mark.data(), 1, colours);
                }
                // The label starts 17 pixels in, past the check-mark column, and 2 pixels down.
                draw_item_text(*dc, {r.left + 17, r.top + 2, r.right, r.bottom}, item.label, embossed);
                // The accelerator text starts after the widest label plus an 8-pixel gap, so
                // accelerators line up across items. With a label_column_width of 60 they start at
                // r.left + 85.
                if (!item.accelerator_text.empty())
                    draw_item_text(
                        *dc,
                        {r.left + 17 + int32_t(menu->label_column_width) + 8, r.top + 2, r.right, r.bottom},
                        item.accelerator_text, embossed);
            }
            dc->select_font(std::move(previous));
        }
        // This procedure's hold on the DC is dropped before EndPaint gives the DC back.
        dc.reset();
        EndPaint(process, window, paint.address);
        return 0;
    }
    default: return DefWindowProcA(process, window, message, wparam, lparam);
    }
}

} // namespace windows
