// The window frame: the border width of a style, the rectangle a frame
// adds (AdjustWindowRectEx and the window's own), painting the non-client
// area in the classic 3D look, the non-client hit test, and the embossed
// text of disabled controls and menu items.
//
// Frame geometry lives in window coordinates (origin at the window's
// top-left corner). The painter records where it put the caption, its
// buttons and the menu bar in the window's frame parts; the hit test and
// the default window procedure read them back, so a click always meets
// what was last drawn.
#include "windows/user/frame.h"

#include <utility>

#include "i386/i386.h"
#include "windows/core/machine.h"
#include "windows/core/process.h"
#include "windows/core/win_constants/directx.h"
#include "windows/core/win_constants/gdi.h"
#include "windows/core/win_constants/messages.h"
#include "windows/core/win_constants/styles.h"
#include "windows/core/win_constants/window_calls.h"
#include "windows/directx/directdraw.h"
#include "windows/gdi/dc.h"
#include "windows/gdi/guest_rect.h"
#include "windows/gdi/icon.h"
#include "windows/user/menu.h"
#include "windows/user/metrics.h"
#include "windows/user/user_api.h"
#include "windows/user/window.h"

namespace windows {

namespace {

// The bit adjust_window_rect tests in the window_procedure long to choose the 16-bit border
// widths.
constexpr uint32_t sixteen_bit_procedure = 0x80000000;
constexpr uint32_t mf_grayed_or_disabled = mf_grayed | mf_disabled;

constexpr uint32_t black = 0xFF000000;
constexpr uint32_t white = 0xFFFFFFFF;
constexpr uint32_t face = 0xFFD4D0C8;
constexpr uint32_t shadow = 0xFF808080;

rect_t inset(const rect_t& r) {
    return {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
}

// Example: a 32-bit window with a caption style (border 3) and a menu grows by 3 on the left,
// right and bottom, and by 3 + caption_height + menu_bar_height at the top. Wrapping arithmetic
// keeps extreme guest values from overflowing.
rect_t grown(rect_t r, uint32_t style, bool menu, bool sixteen_bit) {
    const int32_t b = frame_border_width(style, sixteen_bit);
    const int32_t caption = (style & ws_caption) == ws_caption ? caption_height : 0;
    r.left = wrapping_sub(r.left, b);
    r.top = wrapping_sub(r.top, b + caption + (menu ? menu_bar_height : 0));
    r.right = wrapping_add(r.right, b);
    r.bottom = wrapping_add(r.bottom, b);
    return r;
}

// The first colour paints the top and left edges, the second the bottom and right.
void frame(dc_t& dc, const rect_t& r, uint32_t top_left, uint32_t bottom_right) {
    dc.drawing_row->draw_frame(dc, r, top_left, bottom_right);
}

// The maximize and minimize images: pressed, else normal, or disabled for
// a button the style leaves out.
uint32_t button_image(bool enabled, bool pressed) {
    // A button the style leaves out is drawn disabled whatever its pressed flag says.
    if (!enabled) return caption_image::disabled;
    return pressed ? caption_image::pressed : caption_image::normal;
}

} // namespace

// --- Geometry ----------------------------------------------------------------------------------

int32_t frame_border_width(uint32_t style, bool sixteen_bit) {
    // Case by case: no border or caption gives 0; a plain border gives 1; a thick frame combined
    // with a dialog frame or a border gives 4; every other kind gives 3.
    const uint32_t kind = style & (ws_caption | ws_thickframe);
    if (kind == 0) return 0;
    if (kind == ws_border) return 1;
    // 16-bit Windows draws a caption with a single line and a dialog frame
    // without any border unless the window is sizable.
    if (sixteen_bit && !(style & ws_thickframe)) return int32_t(kind >> 23);
    if (kind == (ws_dlgframe | ws_thickframe) || kind == (ws_border | ws_thickframe)) return 4;
    return 3;
}

void wnd_t::adjust_window_rect(rect_t& r) const {
    // The window's own procedure long decides the 16-bit case, and the presence of a menu decides
    // the menu bar.
    const bool sixteen_bit = (get_long(window_long::window_procedure) & sixteen_bit_procedure) != 0;
    r = grown(r, style(), static_cast<bool>(menu), sixteen_bit);
}

uint32_t AdjustWindowRectEx(windows_process_t& process, uint32_t rect, uint32_t style, uint32_t menu,
                            uint32_t) {
    // The extended style is ignored, the 16-bit case comes from the process, and the result is
    // always 1.
    write_guest_rect(*process.cpu, rect,
                     grown(read_guest_rect(*process.cpu, rect), style, menu != 0, process.is_16bit != 0));
    return 1;
}

uint32_t AdjustWindowRect(windows_process_t& process, uint32_t rect, uint32_t style, uint32_t menu) {
    return AdjustWindowRectEx(process, rect, style, menu, 0);
}

// --- Painting ------------------------------------------------------------------------------------

live_handle_t<dc_t> make_window_frame_dc(windows_process_t& process, const live_handle_t<wnd_t>& window) {
    // The DC's origin is the window's top-left corner in the coordinates its clip uses. The clip
    // is the whole window rectangle cut to its visible region. A failed allocation gives an empty
    // handle.
    if (!window || !process.handles) return {};
    auto fresh = std::make_unique<dc_t>(process.handles, window.handle, false);
    const point_t o = window->parent_client_origin();
    fresh->origin = {wrapping_add(o.x, window->x), wrapping_add(o.y, window->y)};
    if (fresh->clip_region) {
        fresh->clip_region->set_rect({fresh->origin.x, fresh->origin.y,
                                      wrapping_add(fresh->origin.x, window->width),
                                      wrapping_add(fresh->origin.y, window->height)});
        fresh->clip_region->intersect(window->visible_region());
    }
    const uint32_t handle = process.handles->allocate(std::move(fresh));
    if (!handle) return {};
    return live_handle_t<dc_t>(process.handles, handle);
}

void draw_window_frame(windows_process_t& process, live_handle_t<wnd_t> window,
                       live_handle_t<dc_t> dc_reference) {
    // Nothing is drawn without a drawing row, since every primitive below goes through it.
    if (!window || !dc_reference || !dc_reference->drawing_row) return;
    wnd_t& w = *window;
    dc_t& dc = *dc_reference;
    const uint32_t style = w.style();
    rect_t r{0, 0, w.width, w.height};

    // 1. The border rings, outside in.
    const int32_t b = w.client.left;
    if (b == 1) {
        frame(dc, r, black, black);
    } else if (b >= 3) {
        frame(dc, r, face, black);
        r = inset(r);
        frame(dc, r, white, shadow);
        r = inset(r);
        frame(dc, r, face, face);
        if (b == 4) {
            r = inset(r);
            frame(dc, r, face, face);
        }
    }
    r = inset(r);

    // 2. Active is what the user sees as active: the foreground thread's
    // active window, whatever WM_NCACTIVATE said.
    auto& parts = w.frame_parts;
    // Cleared on every paint, so a window that lost its caption style keeps no stale caption
    // rectangle for the hit test.
    parts[frame_part::caption].rect = {};
    const thread_t* foreground = process.machine ? process.machine->foreground_thread.get() : nullptr;
    const bool active = foreground && foreground->active_window.get() == &w;

    // 3. The caption.
    if ((style & ws_caption) == ws_caption) {
        const rect_t c{r.left, r.top, r.right, r.top + caption_height};
        parts[frame_part::caption].rect = c;
        // The gradient is used only above 8 bits per pixel; otherwise the caption is a solid
        // system colour.
        const bool deep = process.machine && process.machine->display_mode.bits_per_pixel > 8;
        if (deep)
            dc.drawing_row->fill_gradient(dc, c, active ? 0x0A246A : 0x808080, active ? 0xA6CAF0 : 0xC0C0C0);
        else
            dc.drawing_row->fill_solid(
                dc, c, system_color_table[active ? color_activecaption : color_inactivecaption]);

        rect_t q = inset(c);
        // The small icon is preferred. It is drawn only with a system menu, at 16x16, and the
        // title text then starts 18 pixels further right.
        live_handle_t<icon_t> icon(process.handles, w.small_icon ? w.small_icon : w.icon);
        if ((style & ws_sysmenu) && icon) {
            parts[frame_part::system_menu].rect = {q.left, q.top, q.left + 16, q.top + 16};
            dc.draw_icon(parts[frame_part::system_menu].rect, std::move(icon));
            q.left += 18;
        }
        icon.reset();
        q = inset(q);

        if (style & ws_sysmenu) {
            auto& close = parts[frame_part::close];
            close.rect = {q.right - 16, q.top, q.right, q.bottom};
            draw_caption_button(dc, close.rect.left, close.rect.top, caption_glyph_t::close,
                                (close.flags & frame_part::pressed) ? caption_image::pressed
                                                                    : caption_image::normal);
            q.right = close.rect.left - 2;
            if (style & (ws_minimizebox | ws_maximizebox)) {
                auto& maximize = parts[frame_part::maximize];
                // The maximize part is 18 wide. For example, with q.right at 100, maximize spans
                // 84 to 102 and minimize spans 68 to 86.
                maximize.rect = {q.right - 16, q.top, q.right + 2, q.bottom};
                draw_caption_button(
                    dc, maximize.rect.left, maximize.rect.top, caption_glyph_t::maximize,
                    button_image(style & ws_maximizebox, maximize.flags & frame_part::pressed));
                // The minimize part reaches 2 pixels into the maximize one;
                // the hit test gives those to the maximize button.
                auto& minimize = parts[frame_part::minimize];
                minimize.rect = {maximize.rect.left - 16, maximize.rect.top, maximize.rect.right - 16,
                                 maximize.rect.bottom};
                draw_caption_button(
                    dc, minimize.rect.left, minimize.rect.top, caption_glyph_t::minimize,
                    button_image(style & ws_minimizebox, minimize.flags & frame_part::pressed));
                // The title text is clipped to end where the leftmost button begins.
                q.right = minimize.rect.left;
            }
        }

        live_handle_t<font_t> previous = dc.select_font(live_handle_t<font_t>(process.handles->caption_font));
        dc.background_mode = transparent;
        dc.text_colour = system_color_table[active ? color_captiontext : color_inactivecaptiontext];
        rect_t out;
        // The title is drawn in the caption font as a single line on a transparent background, and
        // the previous font is selected back afterwards.
        dc.draw_text(q, get_window_text_string(process, window), dt_singleline, out);
        dc.select_font(std::move(previous));
        // Moved below the caption so that the menu bar sits directly under it.
        r.top += caption_height;
    }

    // 4. The menu bar, its menu laid out as a bar.
    parts[frame_part::menu_bar].rect = {};
    if (w.menu) {
        const rect_t m{r.left, r.top, r.right, r.top + menu_bar_height};
        parts[frame_part::menu_bar].rect = m;
        dc.drawing_row->fill_solid(dc, m, face);
        live_handle_t<font_t> previous = dc.select_font(live_handle_t<font_t>(process.handles->menu_font));
        draw_menu_bar_items(dc, m, menu_bar_items(*process.handles, w.menu.handle), w.hot_menu_item,
                            parts[frame_part::menu_bar].flags & frame_part::pressed, active);
        dc.select_font(std::move(previous));
    }
}

// Item layouts are offsets from the bar's top-left corner. The hot item is framed raised, or
// sunken and shifted one pixel when pressed. The label is inset 6 pixels across and 2 down;
// inactive windows draw it in the shadow colour, and grayed or disabled items are embossed. The
// background mode is left transparent.
void draw_menu_bar_items(dc_t& dc, const rect_t& bar, std::span<const menu_bar_item_t> items, int32_t hot,
                         bool pressed, bool active) {
    dc.background_mode = transparent;
    const uint32_t text_colour = active ? black : shadow;
    for (size_t i = 0; i < items.size(); ++i) {
        const menu_bar_item_t& item = items[i];
        rect_t t{bar.left + item.layout.left, bar.top + item.layout.top + 1, bar.left + item.layout.right,
                 bar.top + item.layout.bottom};
        if (int32_t(i) == hot) {
            if (pressed) {
                frame(dc, t, shadow, white);
                t.left += 1;
                t.top += 1;
            } else {
                frame(dc, t, white, shadow);
            }
        }
        t.left += 6;
        t.top += 2;
        rect_t out;
        if (item.flags & mf_grayed_or_disabled) {
            draw_control_text(dc, t, item.label, true, dt_singleline | dt_hideprefix, out);
        } else {
            dc.text_colour = text_colour;
            dc.draw_text(t, item.label, dt_singleline | dt_hideprefix, out);
        }
    }
}

void draw_control_text(dc_t& dc, const rect_t& r, const qel::wstring_t& text, bool disabled, uint32_t flags,
                       rect_t& out) {
    if (!disabled) {
        dc.draw_text(r, text, flags, out);
        return;
    }
    // Disabled text is drawn twice: in white shifted one pixel down and right, then in shadow at
    // the given place. The caller's background mode is put back only when it is transparent or
    // opaque; otherwise it stays transparent.
    const uint32_t colour = dc.text_colour;
    const uint32_t mode = dc.background_mode;
    dc.text_colour = white;
    dc.draw_text({r.left + 1, r.top + 1, r.right + 1, r.bottom + 1}, text, flags, out);
    dc.background_mode = transparent;
    dc.text_colour = shadow;
    dc.draw_text(r, text, flags, out);
    if (mode == transparent || mode == opaque) dc.background_mode = mode;
    dc.text_colour = colour | 0xFF000000;
}

// --- Hit testing ---------------------------------------------------------------------------------

uint32_t nonclient_hit_test(windows_process_t& process, point_t point, live_handle_t<wnd_t> window) {
    if (!window) return htnowhere;
    const wnd_t& w = *window;
    // A DirectDraw window in exclusive fullscreen without the normal flag and with a primary
    // surface treats every point as client.
    if (const directdraw_t* dd = w.directdraw.get())
        if (dd->exclusive_fullscreen() && !(dd->cooperative_flags & ddscl::normal) && dd->primary)
            return htclient;
    const uint32_t style = w.style();
    const int32_t h = w.client.left;
    const point_t o = w.parent_client_origin();
    // 64-bit arithmetic: the point and the window's place are guest values.
    const int64_t e = int64_t(point.x) - (int64_t(o.x) + w.x);
    const int64_t f = int64_t(point.y) - (int64_t(o.y) + w.y);
    const int64_t width = w.width, height = w.height;
    if (e >= h && e < w.client.right && f >= w.client.top && f < w.client.bottom) return htclient;
    // Corner zones reach 16 pixels past the border along each edge. Example: with h 3 and height
    // 200, a point with e below 3 is the top-left corner for f up to 18, the left edge through f
    // 181, and the bottom-left corner below that.
    if (e < h) return f < h + 16 ? httopleft : f <= height - h - 16 ? htleft : htbottomleft;
    if (e >= width - h) return f < h + 16 ? httopright : f <= height - h - 16 ? htright : htbottomright;
    if (f < h) return e < h + 16 ? httopleft : e <= width - h - 16 ? httop : httopright;
    if (f >= height - h) return e < h + 16 ? htbottomleft : e <= width - h - 16 ? htbottom : htbottomright;
    // A part's rectangle is half-open: its right and bottom edges fall outside.
    const auto in_part = [&](uint32_t part) {
        const rect_t& r = w.frame_parts[part].rect;
        return e >= r.left && e < r.right && f >= r.top && f < r.bottom;
    };
    // The caption parts count only while the style has a caption, so rectangles kept from an
    // earlier caption style are ignored. Maximize is tested before minimize, which gives it their
    // two shared pixels.
    if ((style & ws_caption) == ws_caption) {
        if (in_part(frame_part::system_menu)) return htsysmenu;
        if (in_part(frame_part::close)) return htclose;
        if (in_part(frame_part::maximize)) return htmaxbutton;
        if (in_part(frame_part::minimize)) return htminbutton;
        if (in_part(frame_part::caption)) return htcaption;
    }
    if (w.menu && in_part(frame_part::menu_bar)) return htmenu;
    // The scroll bars are the band between the client area and the border, to the right of or
    // below the client.
    if ((style & ws_vscroll) && e >= w.client.right) return htvscroll;
    if ((style & ws_hscroll) && f >= w.client.bottom) return hthscroll;
    return htnowhere;
}

} // namespace windows
