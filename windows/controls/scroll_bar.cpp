// The "ScrollBar" class: stand-alone SBS_HORZ and SBS_VERT controls and the
// built-in bars USER makes for WS_HSCROLL and WS_VSCROLL windows. The bar
// keeps a range, a page and a position, lays out its arrows, page areas and
// thumb, follows the mouse with capture, repeats arrow and page presses on
// timer 1 and reports everything to its parent; it never moves its own
// position on a click or a drag: the parent answers with SBM_SETPOS or
// SetScrollPos.
#include <algorithm>
#include <array>

#include "i386/i386.h"
#include "windows/controls/control_framework.h"
#include "windows/controls/scroll_bar_layout.h"
#include "windows/core/process.h"
#include "windows/core/win_constants/controls.h"
#include "windows/core/win_constants/input.h"
#include "windows/core/win_constants/messages.h"
#include "windows/core/win_constants/window_calls.h"
#include "windows/gdi/dc.h"
#include "windows/gdi/gdi_objects.h"
#include "windows/kernel/kernel_api.h"
#include "windows/user/keyboard.h"
#include "windows/user/scroll_bars.h"
#include "windows/user/user_api.h"
#include "windows/user/user_ui_api.h"

namespace windows {

namespace {

// Repeats arrow and page presses: the first notice is sent straight from the button-down, the next
// one 400 ms later, and after that one every 25 ms.
constexpr uint32_t repeat_timer = 1;
// Fires every 100 ms once focus comes; each tick repaints, so the thumb's checker shows or hides
// at each 500 ms step of the tick count. It is killed on WM_DESTROY.
constexpr uint32_t blink_timer = 2;
// The style is read only when the window holds at least this many longs; otherwise bar_style gives
// 0, which is a horizontal bar.
constexpr size_t longs_for_style = 3;

// --- The arrow glyphs ---
//
// Four tables (up, down, left, right) of three 16 x 16 pictures at four
// bits a pixel: normal, disabled, pushed; a row holds the three pictures'
// rows in turn, the leftmost pixel in the top nibble.
constexpr uint8_t px_black = 0;
// Pixel values index glyph_colours: 0 is black, 1 is shadow (the disabled picture), and 15 is left
// transparent.
constexpr uint8_t px_shadow = 1;

using arrow_table_t = std::array<uint64_t, 16 * 3>;

// Row y of picture `glyph` is word y * 3 + glyph. Pixel x sits at shift 4 * (15 - x): x 0 at bit
// 60, x 7 at bit 32, x 15 at bit 0.
constexpr void put_pixel(arrow_table_t& table, int glyph, int x, int y, uint8_t value) {
    uint64_t& word = table[size_t(y * 3 + glyph)];
    const int shift = 4 * (15 - x);
    word = (word & ~(uint64_t(0xF) << shift)) | uint64_t(value) << shift;
}

// A filled triangle 7 pixels wide and 4 deep in the middle of the cell:
// its base row is 7 pixels, its tip 1. `direction` 0 up, 1 down, 2 left,
// 3 right.
constexpr arrow_table_t make_arrows(int direction) {
    // Every pixel starts as 15, which the glyph drawing leaves transparent.
    arrow_table_t table{};
    // Every nibble becomes 15.
    for (uint64_t& word : table)
        word = ~uint64_t(0);
    for (int glyph = 0; glyph < 3; ++glyph) {
        // The disabled picture uses shadow; the pushed picture is the black triangle moved one
        // pixel right and one down.
        const uint8_t colour = glyph == 1 ? px_shadow : px_black;
        const int shift = glyph == 2 ? 1 : 0;
        for (int row = 0; row < 4; ++row) {
            // Row 0 is the tip.
            const int depth = direction == 0 || direction == 2 ? 6 + row : 9 - row;
            for (int across = 7 - row; across <= 7 + row; ++across) {
                const bool vertical = direction < 2;
                // Left and right swap the axes: the left arrow's tip is at x 6 and the right
                // arrow's at x 9.
                const int x = (vertical ? across : depth) + shift;
                const int y = (vertical ? depth : across) + shift;
                put_pixel(table, glyph, x, y, colour);
            }
        }
    }
    return table;
}

constexpr arrow_table_t up_arrows = make_arrows(0);
constexpr arrow_table_t down_arrows = make_arrows(1);
constexpr arrow_table_t left_arrows = make_arrows(2);
constexpr arrow_table_t right_arrows = make_arrows(3);

// Index i colours glyph pixel value i.
constexpr std::array<uint32_t, 16> glyph_colours = {control_colour::black, control_colour::shadow,
                                                    control_colour::face, control_colour::highlight,
                                                    control_colour::dark_shadow};

// Layout state plus the glyph tables that lay_out picks for the bar's direction; the defaults suit
// a vertical bar.
class scroll_data_t : public wnd_t::extra_t, public scroll_state_t {
public:
    const arrow_table_t* first_glyphs = &up_arrows;
    const arrow_table_t* second_glyphs = &down_arrows;
};

uint32_t bar_style(const wnd_t& w) {
    return w.longs.size() >= longs_for_style ? w.style() : 0;
}

// Painting reads only the parts, so this must run after any change to range, position, page, arrow
// flags or size before the bar is painted again.
void lay_out(const wnd_t& w, scroll_data_t& d) {
    lay_out_scroll_bar(d, bar_style(w), client_box(w));
    const bool vertical = (bar_style(w) & sbs_vert) != 0;
    d.first_glyphs = vertical ? &up_arrows : &left_arrows;
    d.second_glyphs = vertical ? &down_arrows : &right_arrows;
}

rect_t inset(const rect_t& r) {
    return {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
}

bool contains(const rect_t& r, int32_t x, int32_t y) {
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// Only the low 16 bits of the handles are compared. While the parent holds the capture, the bar
// neither takes it nor releases it.
bool parent_holds_capture(windows_process_t& process, const wnd_t& w) {
    return ((GetCapture(process) ^ w.parent_handle()) & 0xFFFF) == 0;
}

// WM_HSCROLL or WM_VSCROLL to the parent; a window's own bar names no
// control in lParam.
void notify(windows_process_t& process, const live_handle_t<wnd_t>& w, uint32_t code, int32_t position) {
    // The position goes in the high word and the code in the low word; position 300 with code 5
    // gives 0x012C0005. A negative position keeps only its low 16 bits.
    const uint32_t message = (bar_style(*w) & sbs_vert) ? wm_vscroll : wm_hscroll;
    // The bar of a window with WS_HSCROLL or WS_VSCROLL is marked scroll_bar_child and sends 0.
    const uint32_t lparam = w->scroll_bar_child ? 0 : w.handle;
    SendMessageA(process, w->parent_handle(), message, (uint32_t(position) << 16) | (code & 0xFFFF), lparam);
}

void draw_arrow(dc_t& dc, const scroll_part_t& part, const arrow_table_t& glyphs) {
    const bool pressed = (part.state & part_state::pressed) != 0;
    rect_t r = part.rect;
    // Pressed: a flat shadow frame and a one-pixel face border. Otherwise two raised frames.
    // Either way, the glyph is centred in the rectangle that is left.
    if (pressed) {
        dc.drawing_row->draw_frame(dc, r, control_colour::shadow, control_colour::shadow);
        r = inset(r);
        dc.drawing_row->fill_solid(dc, r, control_colour::face);
        r = inset(r);
    } else {
        dc.drawing_row->draw_frame(dc, r, control_colour::face, control_colour::dark_shadow);
        r = inset(r);
        dc.drawing_row->draw_frame(dc, r, control_colour::highlight, control_colour::shadow);
        r = inset(r);
        dc.drawing_row->fill_solid(dc, r, control_colour::face);
    }
    // Unavailable wins over pressed. data() + look, read with a stride of 3, walks the rows of
    // that one picture.
    const uint32_t look = (part.state & part_state::unavailable) ? 1 : pressed ? 2 : 0;
    // Centres the 16 x 16 cell; for left 2 and right 14, x is 2 + 6 - 8 = 0.
    const int32_t x = r.left + (r.right - r.left) / 2 - 8;
    const int32_t y = r.top + (r.bottom - r.top) / 2 - 8;
    dc.draw_glyph16(x, y, glyphs.data() + look, 3, glyph_colours.data());
}

void draw_page_area(dc_t& dc, const scroll_part_t& part) {
    // Pressed: a checker whose two colours are both dark shadow, which is a solid fill. Otherwise
    // a highlight and face dither.
    if (part.state & part_state::pressed)
        dc.drawing_row->fill_checker(dc, part.rect, control_colour::dark_shadow, control_colour::dark_shadow,
                                     {0, 0});
    else
        dc.drawing_row->fill_checker(dc, part.rect, control_colour::highlight, control_colour::face, {0, 0});
}

void draw_thumb(windows_process_t& process, dc_t& dc, const scroll_part_t& part, bool focused,
                bool hide_focus) {
    rect_t r = part.rect;
    dc.drawing_row->draw_frame(dc, r, control_colour::face, control_colour::dark_shadow);
    r = inset(r);
    dc.drawing_row->draw_frame(dc, r, control_colour::highlight, control_colour::shadow);
    r = inset(r);
    // The focus checker shows only in even half-seconds of the tick count, which the blink timer's
    // repaints make visible.
    if (focused && !hide_focus && (get_tick_count(process) / 500) % 2 == 0)
        dc.drawing_row->fill_checker(dc, r, control_colour::face, control_colour::black, {0, 0});
    else
        dc.drawing_row->fill_solid(dc, r, control_colour::face);
}

// Paints from a copy of the parts: the parent's WM_CTLCOLORSCROLLBAR answer
// and BeginPaint's messages may run guest code.
void paint_bar(windows_process_t& process, const live_handle_t<wnd_t>& w, const scroll_data_t& d) {
    // The glyph references stay valid through guest code because they name the static tables.
    const std::array<scroll_part_t, 6> parts = d.parts;
    const arrow_table_t& first = *d.first_glyphs;
    const arrow_table_t& second = *d.second_glyphs;
    const bool hide_focus = (w->ui_state & uisf_hidefocus) != 0;
    const uint32_t parent = w->parent_handle();
    paint_control(process, w.handle, [&](dc_t& dc, uint32_t dc_handle) {
        // Asked for its brush as Windows does, but the bar paints with its
        // own colours.
        control_brush(process, parent, wm_ctlcolorscrollbar, dc_handle, w.handle);
        // Part 0 is the whole bar, 1 the first arrow, 2 the page area before the thumb, 3 the
        // thumb, 4 the page area after it and 5 the second arrow.
        auto shown = [&](size_t i) { return !(parts[i].state & part_state::invisible); };
        if (shown(1)) draw_arrow(dc, parts[1], first);
        if (shown(2)) draw_page_area(dc, parts[2]);
        if (shown(3))
            draw_thumb(process, dc, parts[3], (parts[0].state & part_state::focused) != 0, hide_focus);
        if (shown(4)) draw_page_area(dc, parts[4]);
        if (shown(5)) draw_arrow(dc, parts[5], second);
    });
}

void repaint(windows_process_t& process, const live_handle_t<wnd_t>& w) {
    invalidate_and_paint_client(process, w);
}

// Raised to min when below it, then lowered to max when the value is above
// max: a reversed range (SIF_RANGE does not order) keeps the order of the
// two tests.
int32_t clamp_position(int32_t value, int32_t min, int32_t max) {
    // With min 10 and max 0: a value of 5 is raised to 10, then lowered to 0 because it is above
    // max; -5 stays at 10. Values above max give max, and all other values give min.
    int32_t p = value < min ? min : value;
    if (value > max) p = max;
    return p;
}

// Creation: a bar aligned to one side is at least 16 pixels thick there
// (plus its frame); it is widened or made taller, never shrunk.
void size_on_creation(windows_process_t& process, const live_handle_t<wnd_t>& w) {
    const uint32_t style = bar_style(*w);
    const bool vertical = (style & sbs_vert) != 0;
    const bool aligned = (style & (sbs_topalign | sbs_bottomalign)) != 0;
    // On an empty rectangle this gives the frame's insets, so left minus right adds the frame on
    // both sides: a one-pixel frame (left 1, right -1) asks for 18.
    const rect_t frame = control_client_rect(style, {0, 0, 0, 0});
    int64_t wanted_width = 0, wanted_height = 0;
    if (aligned && vertical) wanted_width = 16 + int64_t(frame.left) - frame.right;
    if (aligned && !vertical) wanted_height = 16 + int64_t(frame.top) - frame.bottom;
    if (w->width < wanted_width)
        SetWindowPos(process, w.handle, 0, 0, 0, int32_t(wanted_width), w->height, swp_nomove_nozorder);
    if (w->height < wanted_height)
        SetWindowPos(process, w.handle, 0, 0, 0, w->width, int32_t(wanted_height), swp_nomove_nozorder);
}

} // namespace

uint32_t __ScrollbarWndProc(windows_process_t& process, uint32_t window, uint32_t message, uint32_t wparam,
                            uint32_t lparam) {
    live_handle_t<wnd_t> w = process.find_window(window);
    if (!w) return DefWindowProcA(process, window, message, wparam, lparam);
    if (message == wm_nccreate) {
        // Returning 1 lets creation go on.
        make_control_data<scroll_data_t>(*w);
        size_on_creation(process, w);
        return 1;
    }
    scroll_data_t* d = control_data<scroll_data_t>(*w);
    // Messages that come before WM_NCCREATE has made the data go to DefWindowProcA.
    if (!d) return DefWindowProcA(process, window, message, wparam, lparam);
    const bool vertical = (bar_style(*w) & sbs_vert) != 0;
    switch (message) {
    case wm_destroy:
        KillTimer(process, window, repeat_timer);
        KillTimer(process, window, blink_timer);
        return 0;
    case wm_setfocus:
        d->parts[0].state |= part_state::focused;
        // The blink timer starts with focus; WM_KILLFOCUS only clears the flag.
        SetTimer(process, window, blink_timer, 100, 0);
        repaint(process, w);
        return 0;
    case wm_killfocus:
        d->parts[0].state &= ~part_state::focused;
        repaint(process, w);
        return 0;
    case wm_enable:
        if (wparam == 0)
            d->parts[0].state |= part_state::unavailable;
        else
            d->parts[0].state &= ~part_state::unavailable;
        repaint(process, w);
        return 0;
    case wm_paint: paint_bar(process, w, *d); return 0;
    // The parts follow every move and resize.
    case wm_windowposchanged: lay_out(*w, *d); return 0;
    case wm_getdlgcode: return dlgc_wantarrows;
    case sbm_setpos:
        d->pos = clamp_position(int32_t(wparam), d->min, d->max);
        lay_out(*w, *d);
        // lParam is the redraw flag.
        if (lparam) repaint(process, w);
        return 0;
    case sbm_getpos: return uint32_t(d->pos);
    case sbm_setrange:
    case sbm_setrangeredraw:
        d->min = int32_t(wparam);
        // max is never below min: a range of (10, 5) becomes 10 to 10, and the position is clamped
        // into the new range.
        d->max = int32_t(lparam) > int32_t(wparam) ? int32_t(lparam) : int32_t(wparam);
        d->pos = clamp_position(d->pos, d->min, d->max);
        lay_out(*w, *d);
        if (message == sbm_setrangeredraw) repaint(process, w);
        return 0;
    case sbm_getrange:
        // A null address is the guest's own fault: the write then faults in
        // guest memory, as the real control's would.
        process.cpu->write_linear32(wparam, uint32_t(d->min));
        process.cpu->write_linear32(lparam, uint32_t(d->max));
        return 0;
    case sbm_enable_arrows:
        // Stored for lay_out, which decides from them which arrows are unavailable.
        d->arrow_flags = wparam;
        lay_out(*w, *d);
        repaint(process, w);
        return 0;
    case sbm_setscrollinfo: {
        // SCROLLINFO layout: fMask at 4, nMin at 8, nMax at 12, nPage at 16, nPos at 20 and
        // nTrackPos at 24.
        const uint32_t mask = process.cpu->read_linear32(lparam + 4);
        if (mask & sif_range) {
            d->min = int32_t(process.cpu->read_linear32(lparam + 8));
            // The range is taken unordered here, so clamp_position's rule for a reversed range
            // applies.
            d->max = int32_t(process.cpu->read_linear32(lparam + 12));
        }
        if (mask & sif_page) d->page = process.cpu->read_linear32(lparam + 16);
        if (mask & sif_pos) {
            // The range is read first, so a call carrying both flags clamps the position against
            // the new range.
            d->pos = clamp_position(int32_t(process.cpu->read_linear32(lparam + 20)), d->min, d->max);
        }
        // Only ever set here, never cleared.
        if (mask & sif_disablenoscroll) d->disable_when_empty = 1;
        lay_out(*w, *d);
        // Read before the repaint, which may run guest code.
        const int32_t answer = d->pos;
        if (wparam) repaint(process, w);
        return uint32_t(answer);
    }
    case sbm_getscrollinfo: {
        const uint32_t mask = process.cpu->read_linear32(lparam + 4);
        if (mask & sif_page) process.cpu->write_linear32(lparam + 0x10, d->page);
        if (mask & sif_pos) process.cpu->write_linear32(lparam + 0x14, uint32_t(d->pos));
        // Fields whose mask bit is clear are left untouched.
        if (mask & sif_trackpos) process.cpu->write_linear32(lparam + 0x18, uint32_t(d->track_pos));
        if (mask & sif_range) {
            process.cpu->write_linear32(lparam + 8, uint32_t(d->min));
            process.cpu->write_linear32(lparam + 0xC, uint32_t(d->max));
        }
        return 1;
    }
    case sbm_getscrollbarinfo: {
        // Fifteen dwords, 60 bytes, are written from lParam on.
        const std::array<uint32_t, 15> record = scroll_bar_info(*d, vertical);
        for (size_t i = 0; i < record.size(); ++i)
            process.cpu->write_linear32(lparam + uint32_t(4 * i), record[i]);
        return 0;
    }
    case wm_keydown:
        switch (wparam) {
        // Keys only notify; the parent moves the position. Home and End ask for SB_THUMBPOSITION
        // at min and max.
        case vk_prior: notify(process, w, sb_pageup, 0); break;
        case vk_next: notify(process, w, sb_pagedown, 0); break;
        case vk_end: notify(process, w, sb_thumbposition, d->max); break;
        case vk_home: notify(process, w, sb_thumbposition, d->min); break;
        case vk_left:
        case vk_up: notify(process, w, sb_lineup, 0); break;
        case vk_right:
        case vk_down: notify(process, w, sb_linedown, 0); break;
        default: break;
        }
        return 0;
    case wm_timer:
        if (wparam == blink_timer) {
            repaint(process, w);
        } else if (wparam == repeat_timer) {
            const uint32_t active = d->active_part;
            // While the pointer is off the pressed part, ticks send nothing but the timer keeps
            // running, so repeating resumes when the pointer comes back.
            if (active < 1 || active > 5 || !(d->parts[active].state & part_state::pressed)) return 0;
            static constexpr uint32_t codes[6] = {0, sb_lineup, sb_pageup, 0, sb_pagedown, sb_linedown};
            const uint32_t count = d->repeat_count++;
            notify(process, w, codes[active], 0);
            // Count 0 is the direct call from the button-down and sets 400 ms; count 1 sets 25 ms;
            // later ticks keep that timer.
            if (count == 0) SetTimer(process, window, repeat_timer, 400, 0);
            if (count == 1) SetTimer(process, window, repeat_timer, 25, 0);
        }
        return 0;
    case wm_updateuistate:
        // DefWindowProcA updates ui_state first, which paint_bar then reads for the focus cue.
        DefWindowProcA(process, window, message, wparam, lparam);
        repaint(process, w);
        return 0;
    case wm_lbuttondown: {
        d->active_part = 0;
        // Signed 16-bit client coordinates: 0xFFFF is -1.
        const int32_t x = int16_t(lparam & 0xFFFF);
        const int32_t y = int16_t(lparam >> 16);
        if (!contains(d->parts[0].rect, x, y)) return 0;
        const uint32_t part = scroll_hit_test(*d, x, y, (wparam & mk_shift) != 0);
        // Part 0 means nothing was hit; an unavailable part, such as a disabled arrow, ignores the
        // press.
        if (part == 0 || (d->parts[part].state & part_state::unavailable)) return 0;
        d->active_part = part;
        if (!parent_holds_capture(process, *w)) SetCapture(process, window);
        // The capture change may have run guest code: the data is looked
        // up again.
        d = control_data<scroll_data_t>(*w);
        // If the data went away, or another press replaced active_part during the capture change,
        // this press is dropped.
        if (!d || d->active_part != part) return 0;
        d->parts[part].state |= part_state::pressed;
        const rect_t r = d->parts[part].rect;
        if (contains(r, x, y)) {
            // Where the pointer grips the part, kept for the thumb drag in track_thumb.
            d->drag_offset = {x - r.left, y - r.top};
            invalidate_and_paint(process, w, d->parts[0].rect);
        } else {
            // A Shift press on a page area takes the thumb by its middle
            // and moves it under the pointer at once.
            const rect_t t = d->parts[3].rect;
            d->drag_offset = {(t.right - t.left) / 2, (t.bottom - t.top) / 2};
            // With the thumb active, this nested WM_MOUSEMOVE runs the tracking branch, moving the
            // thumb and sending SB_THUMBTRACK at once.
            __ScrollbarWndProc(process, window, wm_mousemove, wparam, lparam);
        }
        // Arrows and page areas send their first notice now through a direct WM_TIMER, which also
        // starts timer 1.
        if (part != 3) {
            // The nested calls may run guest code, so the data is looked up again.
            d = control_data<scroll_data_t>(*w);
            if (!d) return 0;
            d->repeat_count = 0;
            __ScrollbarWndProc(process, window, wm_timer, repeat_timer, 0);
        }
        return 0;
    }
    case wm_mousemove:
    case wm_lbuttonup:
    case wm_cancelmode: {
        const uint32_t part = d->active_part;
        if (part < 1 || part > 5) return 0;
        const int32_t x = int16_t(lparam & 0xFFFF);
        const int32_t y = int16_t(lparam >> 16);
        // WM_CANCELMODE counts as the pointer being outside.
        const bool inside = message != wm_cancelmode && contains(d->parts[part].rect, x, y);
        const bool was_pressed = (d->parts[part].state & part_state::pressed) != 0;
        if (message == wm_mousemove && part == 3) {
            // The parent gets track_pos through SB_THUMBTRACK, while pos itself stays where it is.
            track_thumb(*d, vertical, x, y);
            lay_out(*w, *d);
            const int32_t track = d->track_pos;
            notify(process, w, sb_thumbtrack, track);
        } else if (message == wm_mousemove) {
            // Leaving an arrow or page area unpresses it and coming back presses it again, which
            // pauses and resumes the repeat.
            if (inside)
                d->parts[part].state |= part_state::pressed;
            else
                d->parts[part].state &= ~part_state::pressed;
        } else {
            // Button-up and cancel end the repeat and release the capture, unless the parent holds
            // it.
            KillTimer(process, window, repeat_timer);
            if (!parent_holds_capture(process, *w)) ReleaseCapture(process);
            d = control_data<scroll_data_t>(*w);
            if (!d) return 0;
            // drag_pos is set back to -1 whenever a press ends; any other value here sends
            // SB_THUMBPOSITION at the tracked position.
            if (part == 3 && d->drag_pos != -1) {
                const int32_t track = d->track_pos;
                notify(process, w, sb_thumbposition, track);
                d = control_data<scroll_data_t>(*w);
                if (!d) return 0;
            }
            d->active_part = 0;
            d->drag_pos = -1;
            d->parts[part].state &= ~part_state::pressed;
            lay_out(*w, *d);
        }
        d = control_data<scroll_data_t>(*w);
        if (!d) return 0;
        const bool now_pressed = (d->parts[part].state & part_state::pressed) != 0;
        // The bar is repainted when the pressed look changed, and always for the thumb, whose
        // place may have moved.
        if (now_pressed != was_pressed || part == 3) repaint(process, w);
        return 0;
    }
    default: return DefWindowProcA(process, window, message, wparam, lparam);
    }
}

} // namespace windows
