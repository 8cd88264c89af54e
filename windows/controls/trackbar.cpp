// The "msctls_trackbar32" class: a slider with a range, a position, line
// and page steps and tick marks, moved by the keys, by dragging its thumb
// and by holding the button in its channel (a page step at once, then one
// a second), reporting every move to its parent with WM_HSCROLL or
// WM_VSCROLL and a WM_NOTIFY.
#include "windows/controls/trackbar.h"

#include <algorithm>
#include <utility>

#include "i386/i386.h"
#include "machine/system.h"
#include "windows/controls/control_framework.h"
#include "windows/core/guest_strings.h"
#include "windows/core/process.h"
#include "windows/core/win_constants/controls.h"
#include "windows/core/win_constants/gdi.h"
#include "windows/core/win_constants/input.h"
#include "windows/core/win_constants/messages.h"
#include "windows/gdi/dc.h"
#include "windows/gdi/gdi_objects.h"
#include "windows/gdi/stock_objects.h"
#include "windows/user/keyboard.h"
#include "windows/user/user_ui_api.h"
#include "windows/user/user_api.h"

namespace windows {

namespace {

// The trackbar messages this trackbar does not serve: selection ranges,
// ticks of its own choosing, thumb and channel queries and tooltips.
constexpr std::array<unserved_message_t, 19> unserved = {{
    {0x403, "tbm_GETTIC"},         {0x404, "tbm_SETTIC"},         {0x409, "tbm_CLEARTICS"},
    {0x40A, "tbm_SETSEL"},         {0x40B, "tbm_SETSELSTART"},    {0x40C, "tbm_SETSELEND"},
    {0x40E, "tbm_GETPTICS"},       {0x40F, "tbm_GETTICPOS"},      {0x410, "tbm_GETNUMTICS"},
    {0x411, "tbm_GETSELSTART"},    {0x412, "tbm_GETSELEND"},      {0x413, "tbm_CLEARSEL"},
    {0x419, "tbm_GETTHUMBRECT"},   {0x41A, "tbm_GETCHANNELRECT"}, {0x41B, "tbm_SETTHUMBLENGTH"},
    {0x41C, "tbm_GETTHUMBLENGTH"}, {0x41D, "tbm_SETTOOLTIPS"},    {0x41E, "tbm_GETTOOLTIPS"},
    {0x41F, "tbm_SETTIPSIDE"},
}};

// Id of the channel-press repeat timer. press() takes the first page step at once through a
// WM_TIMER to itself, and page() then re-arms this timer every page_repeat_ms for each later step.
constexpr uint32_t page_timer = 1;
constexpr uint32_t page_repeat_ms = 1000;
// Five 32-bit words for the NMTRBTHUMBPOSCHANGING that notify() builds on the guest stack: the
// NMHDR's window, id and code, then the position and the reason.
constexpr uint32_t notify_record_size = 20;
// style() reads the window's style only when it has at least this many longs; otherwise every
// style bit reads as 0.
constexpr size_t longs_for_style = 3;

namespace drag {
// Only thumb lets drag_to() move the position. The two page modes are chosen by press() and read
// by page(). Any mode but idle makes release() kill the timer and let the capture go.
constexpr uint32_t idle = 0;
constexpr uint32_t thumb = 1;
// A press before the thumb: each step lowers the position and reports tb_pageup. page_up_to_max
// raises it and reports tb_pagedown.
constexpr uint32_t page_down_to_min = 2;
constexpr uint32_t page_up_to_max = 3;
} // namespace drag

namespace state {
// Set by WM_ENABLE with wparam 0 and by do_layout() whenever min >= max. paint() then draws the
// thumb checkered.
constexpr uint32_t disabled_look = 1;
constexpr uint32_t focus = 4;
} // namespace state

// Held in thumb_flags from a press on the thumb until release(); paint() checkers the thumb while
// it is set.
constexpr uint32_t thumb_held = 8;

// Plain values, so that paint() can copy a snapshot of them after guest code has run.
struct track_values_t {
    int32_t min = 0;
    int32_t max = 0;
    int32_t line_size = 1;
    int32_t page_size = 0;
    int32_t pos = 0;
    uint32_t drag_mode = drag::idle;
    int32_t tic_freq = 0;
    uint32_t state_flags = 0;
    rect_t inner_rect{};
    uint32_t thumb_flags = 0;
    rect_t thumb_rect{};
    rect_t channel_rect{};
    rect_t groove_rect{};
    point_t drag_offset{};
};

class track_data_t : public wnd_t::extra_t, public track_values_t {};

// max above the range, else min below it: an inverted range answers max.
int32_t clamp(const track_values_t& d, int64_t v) {
    if (v > d.max) return d.max;
    if (v < d.min) return d.min;
    return int32_t(v);
}

// Shrinks by `by` on all four sides; paint() uses it to step inward from the groove and the thumb
// frames.
rect_t inset(const rect_t& r, int32_t by) {
    return {r.left + by, r.top + by, r.right - by, r.bottom - by};
}

// Half-open: a point on the right or bottom edge is outside.
bool contains(const rect_t& r, int32_t x, int32_t y) {
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// The step of Page Up, Page Down and channel presses.
int64_t page_step(const track_values_t& d) {
    // With no page size set, a fifth of the range, taken in 64 bits so that max - min cannot
    // overflow. For example, min 0 and max 100 give a step of 20.
    return d.page_size ? int64_t(d.page_size) : (int64_t(d.max) - d.min) / 5;
}

// Indexed by the 4-bit values of the pointer glyphs: 1 shadow, 2 face, 3 highlight and 4 dark
// shadow. Entries 5 to 15 are left zero.
constexpr std::array<uint32_t, 16> glyph_colours = {control_colour::black, control_colour::shadow,
                                                    control_colour::face, control_colour::highlight,
                                                    control_colour::dark_shadow};

// An empty handle when the process's stock table has no black pen.
live_handle_t<pen_t> stock_black_pen(windows_process_t& process) {
    const auto& stock = process.handles->stock_objects;
    if (stock.size() > black_pen && stock[black_pen])
        return live_handle_t<pen_t>(process.handles, stock[black_pen].handle);
    return {};
}

// One message to one trackbar. The data is looked up again after anything
// that may run guest code (notifications, WM_CTLCOLORSTATIC, focus and
// capture changes, the repaint), because guest code may replace it.
class trackbar_t {
public:
    trackbar_t(windows_process_t& process, live_handle_t<wnd_t> window)
        : process(process), w(std::move(window)) {}

    uint32_t run(uint32_t message, uint32_t wparam, uint32_t lparam);

private:
    // Looked up on every call rather than kept, since guest code run in between may replace the
    // data.
    track_data_t* data() const { return control_data<track_data_t>(*w); }
    uint32_t style() const { return w->longs.size() >= longs_for_style ? w->style() : 0; }
    bool vertical() const { return (style() & tbs_vert) != 0; }
    // A message to itself, past any subclass.
    uint32_t self(uint32_t message, uint32_t wparam, uint32_t lparam) {
        return __TrackbarWndProc(process, w.handle, message, wparam, lparam);
    }
    void layout() { self(wm_windowposchanged, 0, 0); }
    void repaint() { invalidate_and_paint_client(process, w); }
    void layout_and_repaint() {
        layout();
        repaint();
    }

    void do_layout();
    void paint();
    void notify(uint32_t code);
    void key(uint32_t wparam);
    void press(uint32_t lparam);
    void page();
    void drag_to(uint32_t lparam);
    void release();

    windows_process_t& process;
    live_handle_t<wnd_t> w;
};

// Copies the four rectangles from trackbar_layout() for the current client size, style, range and
// position. It also ties the disabled look to an empty range: min 10 and max 10 set it, while min
// 0 and max 10 clear it, even after WM_ENABLE.
void trackbar_t::do_layout() {
    track_data_t* d = data();
    if (!d) return;
    const trackbar_layout_t l = trackbar_layout(
        w->client.right - w->client.left, w->client.bottom - w->client.top, style(), d->min, d->max, d->pos);
    d->inner_rect = l.outer;
    d->channel_rect = l.channel;
    d->groove_rect = l.groove;
    d->thumb_rect = l.thumb;
    if (d->min >= d->max)
        d->state_flags |= state::disabled_look;
    else
        d->state_flags &= ~state::disabled_look;
}

// WM_HSCROLL (WM_VSCROLL) and then WM_NOTIFY with a NMTRBTHUMBPOSCHANGING
// made on the guest stack; the layout and the repaint follow.
void trackbar_t::notify(uint32_t code) {
    track_data_t* d = data();
    if (!d) return;
    const int32_t pos = d->pos;
    const uint32_t parent = w->parent_handle();
    const bool carries_pos = code == tb_thumbtrack || code == tb_thumbposition;
    // The position travels in the high word only for the thumb codes. For example, tb_thumbtrack
    // at position 37 sends (37 << 16) | tb_thumbtrack, with the trackbar's handle as lparam.
    const uint32_t wparam = (carries_pos ? uint32_t(pos) << 16 : 0) | code;
    SendMessageA(process, parent, vertical() ? wm_vscroll : wm_hscroll, wparam, w.handle);
    {
        // The record lives only for this block, so its stack space is given back before the layout
        // and repaint run guest code again.
        guest_stack_temp_t block(process, notify_record_size);
        const uint32_t record[5] = {w.handle, w->get_id(), trbn_thumbposchanging, uint32_t(pos), code};
        for (uint32_t i = 0; i < 5; ++i)
            process.cpu->write_linear32(block.address + 4 * i, record[i]);
        SendMessageA(process, parent, wm_notify, 0, block.address);
    }
    layout_and_repaint();
}

void trackbar_t::key(uint32_t wparam) {
    track_data_t* d = data();
    // Keys outside Page Up through Down arrow are ignored.
    if (!d || wparam < vk_prior || wparam > vk_down) return;
    switch (wparam) {
    case vk_prior: d->pos = clamp(*d, int64_t(d->pos) - page_step(*d)); return notify(tb_pageup);
    case vk_next: d->pos = clamp(*d, int64_t(d->pos) + page_step(*d)); return notify(tb_pagedown);
    case vk_end: d->pos = d->max; return notify(tb_bottom);
    case vk_home: d->pos = d->min; return notify(tb_top);
    case vk_left:
    // Left and Up lower the position by one line step and only redraw.
    case vk_up: d->pos = clamp(*d, int64_t(d->pos) - d->line_size); return layout_and_repaint();
    case vk_right:
    case vk_down: d->pos = clamp(*d, int64_t(d->pos) + d->line_size); return notify(tb_linedown);
    default: return;
    }
}

void trackbar_t::press(uint32_t lparam) {
    SetFocus(process, w.handle);
    track_data_t* d = data();
    if (!d) return;
    d->drag_mode = drag::idle;
    // Coordinates are signed 16-bit halves, so 0xFFFE in the low word gives x = -2.
    const int32_t x = int16_t(lparam & 0xFFFF);
    const int32_t y = int16_t(lparam >> 16);
    // A press outside the outer rectangle still takes the focus, but leaves the mode idle.
    if (!contains(d->inner_rect, x, y)) return;
    const rect_t t = d->thumb_rect;
    if (contains(t, x, y)) {
        SetCapture(process, w.handle);
        if (!(d = data())) return;
        d->drag_mode = drag::thumb;
        // trackbar_layout() puts the thumb's leading edge 5 pixels before the point that stands
        // for the position, so this offset is measured from that point. With a thumb at left 40, a
        // press at x 47 stores 2. drag_to() then subtracts it, so the grabbed spot stays under the
        // pointer.
        d->drag_offset = {x - t.left - 5, y - t.top - 5};
        d->thumb_flags |= thumb_held;
        return repaint();
    }
    if (!contains(d->channel_rect, x, y)) return;
    SetCapture(process, w.handle);
    if (!(d = data())) return;
    // A press at or past the thumb's leading edge pages toward max; a press before it pages toward
    // min.
    const bool beyond = vertical() ? y >= t.top : x >= t.left;
    d->drag_mode = beyond ? drag::page_up_to_max : drag::page_down_to_min;
    // Takes the first page step now; page() arms the repeat.
    self(wm_timer, page_timer, 0);
}

// A page step toward the pointer's side, and the repeat armed again.
void trackbar_t::page() {
    track_data_t* d = data();
    if (!d) return;
    const uint32_t mode = d->drag_mode;
    uint32_t code = 0;
    if (mode == drag::page_down_to_min) {
        d->pos = clamp(*d, int64_t(d->pos) - page_step(*d));
        code = tb_pageup;
    } else if (mode == drag::page_up_to_max) {
        d->pos = clamp(*d, int64_t(d->pos) + page_step(*d));
        code = tb_pagedown;
    }
    // Re-armed on every step, so a held button steps once a second until release() kills the
    // timer.
    SetTimer(process, w.handle, page_timer, page_repeat_ms, 0);
    if (code) notify(code);
}

void trackbar_t::drag_to(uint32_t lparam) {
    track_data_t* d = data();
    // Moves are ignored unless the thumb is held; page modes follow only the timer.
    if (!d || d->drag_mode != drag::thumb) return;
    const int32_t x = int16_t(lparam & 0xFFFF);
    const int32_t y = int16_t(lparam >> 16);
    const rect_t& c = d->channel_rect;
    const bool v = vertical();
    // In 64 bits, as the pointer offset minus the stored offset can run past the channel;
    // trackbar_drag_position() clamps u to [0, length].
    const int64_t length = v ? int64_t(c.bottom) - c.top : int64_t(c.right) - c.left;
    const int64_t u = v ? int64_t(y) - d->drag_offset.y - c.top : int64_t(x) - d->drag_offset.x - c.left;
    const int32_t pos = trackbar_drag_position(d->min, d->max, d->pos, u, length);
    // Moves within the same position send nothing, so the parent hears only real changes.
    if (pos == d->pos) return;
    d->pos = pos;
    notify(tb_thumbtrack);
}

void trackbar_t::release() {
    track_data_t* d = data();
    if (!d || d->drag_mode == drag::idle) return;
    const uint32_t mode = d->drag_mode;
    // Idle before the capture goes: letting it go may send this trackbar
    // WM_CANCELMODE, which must find nothing left to end.
    d->drag_mode = drag::idle;
    KillTimer(process, w.handle, page_timer);
    ReleaseCapture(process);
    // Only a thumb drag ends with a report (tb_thumbposition). A channel press just redraws.
    if (mode == drag::thumb) {
        if (!(d = data())) return;
        d->thumb_flags &= ~thumb_held;
        return notify(tb_thumbposition);
    }
    layout_and_repaint();
}

void trackbar_t::paint() {
    paint_control(process, w.handle, [&](dc_t& dc, uint32_t dc_handle) {
        const int32_t width = w->client.right - w->client.left;
        const int32_t height = w->client.bottom - w->client.top;
        dc.fill_rect({0, 0, width, height},
                     control_brush(process, w->parent_handle(), wm_ctlcolorstatic, dc_handle, w.handle));
        // The brush came from guest code, which may have changed the data.
        const track_data_t* data_now = data();
        if (!data_now || !dc.drawing_row) return;
        // A snapshot, so every part below is drawn from the same values.
        const track_values_t d = *data_now;
        const drawing_ops_t& row = *dc.drawing_row;
        const uint32_t s = style();
        const bool v = (s & tbs_vert) != 0;
        const trackbar_sides_t sides = trackbar_sides(s);

        const rect_t& g = d.groove_rect;
        row.draw_frame(dc, g, control_colour::shadow, control_colour::highlight);
        row.draw_frame(dc, inset(g, 1), control_colour::dark_shadow, control_colour::face);

        // With ticks on one side only, the body gives up 5 pixels on that side; the pointer glyph
        // fills the gap. For example, a horizontal trackbar with ticks above moves body.top down
        // by 5.
        rect_t body = d.thumb_rect;
        if (sides.one()) {
            if (v)
                (sides.tl ? body.left : body.right) += sides.tl ? 5 : -5;
            else
                (sides.tl ? body.top : body.bottom) += sides.tl ? 5 : -5;
        }
        row.draw_frame(dc, body, control_colour::highlight, control_colour::dark_shadow);
        row.draw_frame(dc, inset(body, 1), control_colour::face, control_colour::shadow);
        const rect_t inner = inset(body, 2);
        // The same test picks the glyph variant drawn over the checkered body.
        const bool checker = (d.thumb_flags & thumb_held) || (d.state_flags & state::disabled_look);
        if (checker)
            row.fill_checker(dc, inner, control_colour::face, control_colour::highlight,
                             {inner.left + dc.origin.x, inner.top + dc.origin.y});
        else
            row.fill_solid(dc, inner, control_colour::face);

        if (sides.one()) {
            const trackbar_glyphs_t* glyphs = nullptr;
            int32_t gx = 0, gy = 0;
            // The thumb is 11 wide and inner starts 2 inside it, so gx = inner.left - 2 puts the
            // 11-pixel glyph flush with the thumb. The 7 glyph rows sit just outside the body on
            // the ticked side.
            if (!v && sides.tl) {
                glyphs = &trackbar_up_pointer;
                gx = inner.left - 2, gy = inner.top - 7;
            } else if (!v) {
                glyphs = &trackbar_down_pointer;
                gx = inner.left - 2, gy = inner.bottom;
            } else if (sides.tl) {
                glyphs = &trackbar_left_pointer;
                gx = inner.left - 7, gy = inner.top - 2;
            } else {
                glyphs = &trackbar_right_pointer;
                gx = inner.right, gy = inner.top - 2;
            }
            // The rows alternate normal and variant, so the offset of 1 and the stride of 2 select
            // the checkered variant's rows.
            dc.draw_glyph16(gx, gy, glyphs->data() + (checker ? 1 : 0), 2, glyph_colours.data());
        }

        if (!(s & tbs_noticks)) {
            const rect_t& r = d.inner_rect;
            const rect_t& c = d.channel_rect;
            // Along the axis: the channel's ends and length, and the part of
            // it the clip region can show.
            const int32_t start = v ? c.top : c.left;
            const int32_t end = v ? c.bottom : c.right;
            auto line = [&](int32_t along, int32_t a0, int32_t a1) {
                if (v)
                    dc.draw_line(a0, along, a1, along, stock_black_pen(process));
                else
                    dc.draw_line(along, a0, along, a1, stock_black_pen(process));
            };
            const int32_t near = v ? r.left : r.top;
            const int32_t far = v ? r.right : r.bottom;
            // Each end of the channel gets a tick on each ticked side, one pixel longer than the
            // intermediate ticks.
            for (const int32_t at : {start, end}) {
                if (sides.tl) line(at, near, near + 4);
                if (sides.br) line(at, far - 3, far + 1);
            }
            // The intermediate ticks are limited to the clip bounds, as offsets along the channel.
            // For example, channel left 12, origin 0 and clip bounds 100 to 150 give first 88 and
            // last 138.
            int64_t first = 0;
            int64_t last = int64_t(end) - start;
            if (dc.clip_region && !dc.clip_region->empty()) {
                const rect_t& b = dc.clip_region->bounds;
                const int64_t lo = v ? int64_t(b.top) - dc.origin.y : int64_t(b.left) - dc.origin.x;
                const int64_t hi = v ? int64_t(b.bottom) - dc.origin.y : int64_t(b.right) - dc.origin.x;
                first = std::max<int64_t>(first, lo - start);
                last = std::min<int64_t>(last, hi - start);
            }
            trackbar_ticks(d.min, d.max, d.tic_freq, int64_t(end) - start, first, last, [&](int64_t p) {
                const int32_t at = int32_t(start + p);
                line(at, near, near + 3);
                line(at, far - 3, far);
            });
        }

        if ((d.state_flags & state::focus) && !(w->ui_state & uisf_hidefocus))
            row.draw_focus_frame(dc, {0, 0, width, height});
    });
}

// The window procedure has already checked that the data exists, so d is not null here.
uint32_t trackbar_t::run(uint32_t message, uint32_t wparam, uint32_t lparam) {
    track_data_t* d = data();
    switch (message) {
    // Stops a repeat still pending from a channel press.
    case wm_destroy: KillTimer(process, w.handle, page_timer); return 0;
    case wm_setfocus:
        d->state_flags |= state::focus;
        repaint();
        return 0;
    case wm_killfocus:
        d->state_flags &= ~state::focus;
        repaint();
        return 0;
    case wm_enable:
        if (wparam)
            d->state_flags &= ~state::disabled_look;
        else
            d->state_flags |= state::disabled_look;
        repaint();
        return 0;
    case wm_paint: paint(); return 0;
    case wm_cancelmode:
    case wm_lbuttonup: release(); return 0;
    case wm_windowposchanged: do_layout(); return 0;
    // Asks a dialog to pass the arrow keys to the trackbar rather than move the focus.
    case wm_getdlgcode: return dlgc_wantarrows;
    case wm_keydown: key(wparam); return 0;
    case wm_timer:
        if (wparam == page_timer) page();
        return 0;
    case wm_updateuistate:
        // The default procedure updates ui_state first, so the repaint shows or hides the focus
        // frame as it now should.
        DefWindowProcA(process, w.handle, message, wparam, lparam);
        repaint();
        return 0;
    case wm_mousemove: drag_to(lparam); return 0;
    case wm_lbuttondown: press(lparam); return 0;
    // Signed values go back as their 32-bit patterns, so -1 returns 0xFFFFFFFF.
    case tbm_getpos: return uint32_t(d->pos);
    case tbm_getrangemin: return uint32_t(d->min);
    case tbm_getrangemax: return uint32_t(d->max);
    case tbm_setpos:
    case tbm_setrange:
    case tbm_setrangemin:
    case tbm_setrangemax:
        if (message == tbm_setpos) {
            d->pos = int32_t(lparam);
        } else if (message == tbm_setrange) {
            // Both bounds are unsigned 16-bit halves. For example, 0x00640005 gives min 5 and max
            // 100. A high below low sets max to low, which leaves an empty range and so the
            // disabled look.
            const uint32_t low = lparam & 0xFFFF;
            const uint32_t high = lparam >> 16;
            d->min = int32_t(low);
            d->max = int32_t(low < high ? high : low);
        } else if (message == tbm_setrangemin) {
            d->min = int32_t(lparam);
        } else {
            d->max = int32_t(lparam);
        }
        // After any of the four, the position is clamped into the range. For example, a position
        // of 50 becomes 30 after TBM_SETRANGEMAX 30.
        d->pos = clamp(*d, d->pos);
        layout();
        // wparam is the redraw flag; the layout is redone either way.
        if (wparam) repaint();
        return 0;
    case tbm_setticfreq:
        d->tic_freq = int32_t(wparam);
        layout_and_repaint();
        return 0;
    // Returns the previous page size.
    case tbm_setpagesize: return uint32_t(std::exchange(d->page_size, int32_t(lparam)));
    case tbm_getpagesize: return uint32_t(d->page_size);
    case tbm_setlinesize: return uint32_t(std::exchange(d->line_size, int32_t(lparam)));
    case tbm_getlinesize: return uint32_t(d->line_size);
    default: break;
    }
    // Messages in the unserved list go to stop_on_unserved(); the rest go to DefWindowProcA unless
    // it returns true.
    if (stop_on_unserved(process, unserved, message, wparam, lparam, "%s %Xh,%Xh")) return 0;
    return DefWindowProcA(process, w.handle, message, wparam, lparam);
}

} // namespace

// --- The window procedure ---

uint32_t __TrackbarWndProc(windows_process_t& process, uint32_t window, uint32_t message, uint32_t wparam,
                           uint32_t lparam) {
    live_handle_t<wnd_t> w = process.find_window(window);
    // A handle with no window goes straight to the default procedure.
    if (!w) return DefWindowProcA(process, window, message, wparam, lparam);
    if (message == wm_nccreate) {
        // Created at WM_NCCREATE; TBS_AUTOTICKS starts the tick frequency at 1, and without it no
        // intermediate ticks are drawn.
        track_data_t& d = make_control_data<track_data_t>(*w);
        const uint32_t style = w->longs.size() >= longs_for_style ? w->style() : 0;
        d.tic_freq = (style & tbs_autoticks) ? 1 : 0;
        return DefWindowProcA(process, window, message, wparam, lparam);
    }
    // Messages that come before WM_NCCREATE, or to a window without the data, get the default
    // handling.
    if (!control_data<track_data_t>(*w)) return DefWindowProcA(process, window, message, wparam, lparam);
    // A new trackbar_t for each message, holding only the process and the window.
    return trackbar_t(process, std::move(w)).run(message, wparam, lparam);
}

} // namespace windows
