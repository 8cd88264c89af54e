// The "ListBox" class: a single-selection list of text items with a
// vertical scroll bar, the arrow, Home, End, Return and Escape keys, and
// mouse tracking with the pointer captured and an auto-scroll timer. The
// drop-down of a combo box holds one of these and switches it into the
// tracking modes that make a press, a drag and a release choose an item.
#include "windows/controls/list_box.h"

#include <algorithm>
#include <array>

#include "machine/system.h"
#include "windows/core/guest_strings.h"
#include "windows/core/machine.h"
#include "windows/core/process.h"
#include "windows/core/win_constants/controls.h"
#include "windows/core/win_constants/gdi.h"
#include "windows/core/win_constants/input.h"
#include "windows/core/win_constants/messages.h"
#include "windows/gdi/dc.h"
#include "windows/gdi/gdi_objects.h"
#include "windows/gdi/raster_fonts.h"
#include "windows/user/keyboard.h"
#include "windows/user/scroll_bars.h"
#include "windows/user/user_api.h"
#include "windows/user/user_ui_api.h"

namespace windows {

namespace {

// The list-box messages this list box does not serve: a guest that relies
// on them needs more than a single-selection text list.
constexpr std::array<unserved_message_t, 27> unserved = {{
    {0x183, "lb_SELITEMRANGEEX"},
    {0x185, "lb_SETSEL"},
    {0x187, "lb_GETSEL"},
    {0x18C, "lb_SELECTSTRING"},
    {0x18D, "lb_DIR"},
    {0x18E, "lb_GETTOPINDEX"},
    {0x190, "lb_GETSELCOUNT"},
    {0x191, "lb_GETSELITEMS"},
    {0x192, "lb_SETTABSTOPS"},
    {0x193, "lb_GETHORIZONTALEXTENT"},
    {0x194, "lb_SETHORIZONTALEXTENT"},
    {0x195, "lb_SETCOLUMNWIDTH"},
    {0x196, "lb_ADDFILE"},
    {0x197, "lb_SETTOPINDEX"},
    {0x198, "lb_GETITEMRECT"},
    {0x19B, "lb_SELITEMRANGE"},
    {0x19C, "lb_SETANCHORINDEX"},
    {0x19D, "lb_GETANCHORINDEX"},
    {0x19E, "lb_SETCARETINDEX"},
    {0x19F, "lb_GETCARETINDEX"},
    {0x1A0, "lb_SETITEMHEIGHT"},
    {0x1A1, "lb_GETITEMHEIGHT"},
    {0x1A5, "lb_SETLOCALE"},
    {0x1A6, "lb_GETLOCALE"},
    {0x1A7, "lb_SETCOUNT"},
    {0x1A8, "lb_INITSTORAGE"},
    {0x1A9, "lb_ITEMFROMPOINT"},
}};

// LB_GETTEXT gives no buffer size, so the copy into the guest's buffer at lParam is bounded by
// this figure instead.
constexpr uint32_t gettext_buffer = 100000;
// The id of the auto-scroll timer for SetTimer and KillTimer, also passed as wParam when the list
// sends itself WM_TIMER at once. run answers any WM_TIMER with auto_scroll, whatever its id.
constexpr uint32_t autoscroll_timer = 1;
// The auto-scroll period: while the button is held with the pointer above or below the list, it
// moves by at most one line per 125 ms, eight lines a second.
constexpr uint32_t autoscroll_ms = 125;
// Bit 0 of listbox_item_t::flags; set_cursel keeps it on at most one item.
constexpr uint32_t selected = 1;
// style() reads the window's style only when its longs array holds at least this many entries;
// otherwise every style bit counts as clear.
constexpr size_t longs_for_style = 3;
// The item height of a list box whose font is missing altogether.
constexpr int32_t fallback_item_height = 16;

// Focused selection: the selection colour, without alpha so that the row
// writes it as the colour value the deep screen shows; on 8-bit screens
// the navy of the 16-colour palette.
constexpr uint32_t selection_fill_deep = 0x000A246A;
// The selection colour on screens of 8 bits or fewer. It is used both as the row fill and as the
// text background there.
constexpr uint32_t selection_fill_shallow = 0xFF000080;
// The text background behind focused selected text on deep screens: the selection colour with the
// top byte set, the form in which the DC's colour fields are kept and restored.
constexpr uint32_t selection_background_deep = 0xFF0A246A;
// White text for a focused selected item.
constexpr uint32_t selection_text = 0xFFFFFFFF;

// The bars' side of the scroll-bar update: show or hide the vertical bar as
// the items need, hand it the range and page, and hide the horizontal one.
void update_vertical_bar(windows_process_t& process, const live_handle_t<wnd_t>& window,
                         const listbox_bar_t& bar) {
    // ShowScrollBar takes only the handle. The liveness check comes after it, so the bar's range
    // and the horizontal hide are skipped once the handle no longer names a live window.
    ShowScrollBar(process, window.handle, sb_vert, bar.needed ? 1 : 0);
    if (!window) return;
    // The range runs 0 to bar.max with one page of bar.page rows. For example, 10 items with 6
    // visible rows give max 4 and page 6.
    send_vertical_bar_info(process, *window, sif_range_page, bar.max, bar.page);
    ShowScrollBar(process, window.handle, sb_horz, 0);
}

void set_vertical_bar_position(windows_process_t& process, const live_handle_t<wnd_t>& window,
                               int32_t position) {
    // The last argument asks the bar to redraw with its thumb at the new first row.
    SetScrollPos(process, window.handle, sb_vert, position, 1);
}

// Narrows a 64-bit row figure to int32 by saturating at the int32 limits instead of wrapping.
int32_t clamp_to_int(int64_t v) {
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// One message to one list box. The data is looked up again after anything
// that may run guest code (notifications, WM_CTLCOLORLISTBOX, the repaint),
// because guest code may empty or replace it.
class list_box_t {
public:
    // Holds the process and the live window handle for the length of a single message; the list's
    // data is not cached but fetched through data() each time.
    list_box_t(windows_process_t& process, live_handle_t<wnd_t> window)
        : process(process), w(std::move(window)) {}

    uint32_t run(uint32_t message, uint32_t wparam, uint32_t lparam);

private:
    // Null once the control data is gone. Callers check it again after any step that can run guest
    // code.
    listbox_data_t* data() const { return control_data<listbox_data_t>(*w); }
    uint32_t style() const { return w->longs.size() >= longs_for_style ? w->style() : 0; }
    bool notifies() const { return (style() & lbs_notify) != 0; }
    int32_t client_width() const { return w->client.right - w->client.left; }
    int32_t client_height() const { return w->client.bottom - w->client.top; }
    // The font is looked up on each call, so the row height follows the current WM_SETFONT font.
    // listbox_item_height never returns zero or less, so visible() cannot divide by zero.
    int32_t item_height() const {
        const live_handle_t<font_t> font = listbox_window_font(process, *w);
        return listbox_item_height(font.get());
    }
    // Only whole rows count: a client 100 pixels high with 16-pixel items gives 6, and the
    // part-row at the bottom is left out.
    int32_t visible() const { return client_height() / item_height(); }
    // A message to itself, past any subclass.
    uint32_t self(uint32_t message, uint32_t wparam, uint32_t lparam) {
        // Calls the procedure directly, so LB_GETCURSEL, LB_SETCURSEL and WM_TIMER sent to itself
        // never reach a subclass procedure.
        return __ListboxWndProc(process, w.handle, message, wparam, lparam);
    }
    void repaint() { invalidate_and_paint_client(process, w); }
    void notify(uint32_t code) { notify_parent(process, *w, code); }

    void update_scroll_bar(bool change);
    uint32_t add_string(uint32_t lparam);
    uint32_t insert_string(uint32_t wparam, uint32_t lparam);
    uint32_t set_cursel(uint32_t wparam);
    void scroll(uint32_t wparam);
    void paint();
    uint32_t key(uint32_t wparam);
    uint32_t mouse(uint32_t message, uint32_t wparam, uint32_t lparam);
    uint32_t end_tracking();
    void auto_scroll();
    uint32_t non_client_paint(uint32_t region);

    windows_process_t& process;
    live_handle_t<wnd_t> w;
};

// With `change` set (the items changed), the list is repainted every time. Otherwise it is
// repainted only when the vertical bar appears or disappears, or when a horizontal bar was showing
// and is now hidden.
void list_box_t::update_scroll_bar(bool change) {
    listbox_data_t* d = data();
    if (!d) return;
    const listbox_bar_t bar = listbox_vertical_bar(int32_t(d->items.size()), visible());
    // Read before update_vertical_bar runs, so that a change in the bar's visibility can be
    // detected.
    const bool was_shown = w->vertical_scroll_bar && w->vertical_scroll_bar->is_visible();
    const bool repaint_asked = change || bar.needed != was_shown;
    // Read before update_vertical_bar hides the horizontal bar, so that its removal still leads to
    // a repaint.
    const bool horizontal_shown = w->horizontal_scroll_bar && w->horizontal_scroll_bar->is_visible();
    update_vertical_bar(process, w, bar);
    if (horizontal_shown || repaint_asked) repaint();
}

// The guest string is read before the data is fetched. Under LBS_SORT the item goes before the
// first greater key, so equal keys stay in arrival order. For keys "b","d", adding "C" (key "c")
// gives index 1, which is returned.
uint32_t list_box_t::add_string(uint32_t lparam) {
    listbox_item_t item(read_guest_string_a(process, lparam));
    listbox_data_t* d = data();
    if (!d) return lb_err;
    const size_t at = (style() & lbs_sort) ? sorted_insert_index(d->items, item.key) : d->items.size();
    d->items.insert(d->items.begin() + ptrdiff_t(at), std::move(item));
    update_scroll_bar(true);
    return uint32_t(at);
}

// A wParam past the end appends. That includes -1 seen as 0xFFFFFFFF: with 3 items, the item goes
// in at 3.
uint32_t list_box_t::insert_string(uint32_t wparam, uint32_t lparam) {
    listbox_item_t item(read_guest_string_a(process, lparam));
    listbox_data_t* d = data();
    if (!d) return lb_err;
    const size_t at = wparam < d->items.size() ? wparam : d->items.size();
    d->items.insert(d->items.begin() + ptrdiff_t(at), std::move(item));
    update_scroll_bar(true);
    return uint32_t(at);
}

// Sets the selected bit on item wParam and clears it on every other item. An out-of-range wParam
// such as -1 therefore clears the whole selection, still repaints, and returns LB_ERR.
uint32_t list_box_t::set_cursel(uint32_t wparam) {
    listbox_data_t* d = data();
    if (!d) return lb_err;
    for (size_t i = 0; i < d->items.size(); ++i) {
        if (i == wparam)
            d->items[i].flags |= selected;
        else
            d->items[i].flags &= ~selected;
    }
    const bool in_range = wparam < d->items.size();
    if (in_range) {
        // Brought into view without clamping: the row is at the top when it
        // was above, at the bottom when it was below.
        const int64_t index = wparam;
        const int64_t rows = visible();
        // An item above the first visible row becomes the new first row.
        if (index < d->top_index) {
            d->top_index = int32_t(index);
            set_vertical_bar_position(process, w, d->top_index);
        } else if (index > int64_t(d->top_index) + rows - 1) {
            d->top_index = clamp_to_int(index - rows + 1);
            set_vertical_bar_position(process, w, d->top_index);
        }
    }
    // Repainted even when nothing scrolled, since the selection marks may have moved.
    repaint();
    return in_range ? wparam : lb_err;
}

// The new first row comes from scrolled_first_row, given the scroll code in wParam, the current
// top row, the item count and the rows per page. The bar's thumb is then moved to match, and the
// list repainted.
void list_box_t::scroll(uint32_t wparam) {
    listbox_data_t* d = data();
    if (!d) return;
    const int64_t count = int64_t(d->items.size());
    const int64_t rows = visible();
    d->top_index = scrolled_first_row(wparam, d->top_index, count, rows);
    set_vertical_bar_position(process, w, d->top_index);
    repaint();
}

void list_box_t::paint() {
    // The client is cleared with the brush the parent returns for WM_CTLCOLORLISTBOX before the
    // items are drawn over it.
    paint_control(process, w.handle, [&](dc_t& dc, uint32_t dc_handle) {
        const int32_t width = client_width();
        const int32_t height = client_height();
        dc.fill_rect({0, 0, width, height},
                     control_brush(process, w->parent_handle(), wm_ctlcolorlistbox, dc_handle, w.handle));
        // The brush came from guest code, which may have changed the list.
        const listbox_data_t* d = data();
        if (!d) return;
        live_handle_t<font_t> font = listbox_window_font(process, *w);
        listbox_paint_t how;
        how.width = width;
        how.height = height;
        how.item_height = listbox_item_height(font.get());
        how.focus = (d->state_flags & listbox_state::focus) != 0;
        // A process without a machine is painted as deep. The choice picks the selection colours
        // in paint_listbox_items.
        how.deep = !process.machine || process.machine->display_mode.bits_per_pixel > 8;
        how.hide_focus = (w->ui_state & uisf_hidefocus) != 0;
        // Without any font, nothing is selected into the DC and the items draw in whatever font it
        // holds.
        const bool has_font = bool(font);
        live_handle_t<font_t> previous;
        if (has_font) previous = dc.select_font(std::move(font));
        paint_listbox_items(dc, *d, how);
        // Puts back the DC's previous font, so the selection lasts only for the item drawing.
        if (has_font) dc.select_font(std::move(previous));
    });
}

// Return reports a choice only while the list is tracking for a drop-down. Escape sends
// LBN_SELCANCEL without regard to LBS_NOTIFY. The navigation keys compute a target index from the
// current selection; other keys do nothing.
uint32_t list_box_t::key(uint32_t wparam) {
    listbox_data_t* d = data();
    if (!d) return 0;
    if (wparam == vk_return) {
        if (d->track_mode != track_mode::ordinary) notify(lbn_combo_choose);
        return 0;
    }
    if (wparam == vk_escape) {
        notify(lbn_selcancel);
        return 0;
    }
    // The current selection is asked for through the procedure, and the data fetched again
    // afterwards.
    const int32_t cur = int32_t(self(lb_getcursel, 0, 0));
    d = data();
    if (!d) return 0;
    const int32_t count = int32_t(d->items.size());
    int32_t target = 0;
    switch (wparam) {
    // End on an empty list gives -1, which equals the current selection of -1, so nothing happens.
    case vk_end: target = count - 1; break;
    case vk_home: target = 0; break;
    case vk_left:
    case vk_up:
        if (cur >= 0) {
            // Up or Left on the first item changes nothing.
            if (cur < 1) return 0;
            target = cur - 1;
        }
        break;
    case vk_right:
    case vk_down:
        if (cur >= 0) {
            // Down or Right on the last item changes nothing.
            if (cur >= count - 1) return 0;
            target = cur + 1;
        }
        break;
    default: return 0;
    }
    // Without a selection the arrows go to the first item even when that
    // is where End or Home would have stayed.
    const bool arrow = wparam >= vk_left && wparam <= vk_down;
    // For example, with no selection (cur -1), Down gives target 0 and selects it. With item 0
    // selected, Home gives target 0 == cur and returns.
    if ((!arrow || cur >= 0) && target == cur) return 0;
    self(lb_setcursel, uint32_t(target), 0);
    // Only a list box with LBS_NOTIFY hears of the change.
    if (notifies()) notify(lbn_selchange);
    return 0;
}

// Releases the capture, stops the auto-scroll timer, and clears timer_armed so that the next drag
// past the edges can arm it again.
uint32_t list_box_t::end_tracking() {
    ReleaseCapture(process);
    KillTimer(process, w.handle, autoscroll_timer);
    if (listbox_data_t* d = data()) d->timer_armed = 0;
    return 0;
}

// A press takes focus and capture. Every other message is ignored unless this list holds the
// capture, so moves over an uncaptured list change nothing.
uint32_t list_box_t::mouse(uint32_t message, uint32_t wparam, uint32_t lparam) {
    if (message == wm_lbuttondown) {
        SetFocus(process, w.handle);
        SetCapture(process, w.handle);
    }
    if (GetCapture(process) != w.handle) return 0;
    listbox_data_t* d = data();
    if (!d) return 0;
    // Coordinates are signed 16-bit values, so points left of or above the client come out
    // negative.
    const int32_t x = int16_t(lparam & 0xFFFF);
    const int32_t y = int16_t(lparam >> 16);
    const int32_t width = client_width();
    const int32_t height = client_height();
    const bool inside = x >= 0 && x < width && y >= 0 && y < height;
    uint32_t mode = d->track_mode;
    // Only in the released mode are presses and moves outside the client handed on to the list's
    // own scroll bars.
    if (mode == track_mode::released && !inside) {
        // Presses and moves over the list's own bars belong to the bars.
        const bool vertical = x >= width;
        const live_handle_t<wnd_t>& bar = vertical ? w->vertical_scroll_bar : w->horizontal_scroll_bar;
        if (bar) {
            // Coordinates are made relative to the bar. With a client width of 100, the point
            // (105, 20) reaches the vertical bar as (5, 20).
            const int32_t bx = vertical ? x - width : x;
            const int32_t by = vertical ? y : y - height;
            if (bx >= 0 && bx < bar->client.right - bar->client.left && by >= 0 &&
                by < bar->client.bottom - bar->client.top)
                return SendMessageA(process, bar.handle, message, wparam,
                                    uint32_t(uint16_t(by)) << 16 | uint16_t(bx));
        }
    } else if (mode == track_mode::opened && inside) {
        // The opening press of a drop-down, still held, has come into the list: selection now
        // follows the pointer.
        d->track_mode = mode = track_mode::pressed;
    }
    // The ordinary, released and pressed modes (0 to 2) track the pointer; opened and sliding do
    // not.
    if (mode <= track_mode::pressed) {
        // Clamps y into the client, so a pointer above or below picks the top or bottom visible
        // row.
        const int32_t yc = y > height - 1 ? height - 1 : (y < 0 ? 0 : y);
        const int32_t cur = int32_t(self(lb_getcursel, 0, 0));
        d = data();
        if (!d) return 0;
        const int64_t count = int64_t(d->items.size());
        // For example, y 40 with 16-pixel items and top row 3 gives 40 / 16 + 3 = 5, clamped below
        // to the last item.
        const int64_t index = int64_t(yc / item_height()) + d->top_index;
        int32_t chosen = count == 0 ? -1 : int32_t(std::clamp<int64_t>(index, 0, count - 1));
        // Outside the client, a drop-down list in pressed mode drops its selection, while one in
        // released mode keeps what it has.
        if (mode != track_mode::ordinary && !inside) chosen = mode == track_mode::pressed ? -1 : cur;
        if (chosen != cur) {
            self(lb_setcursel, uint32_t(chosen), 0);
            if (notifies()) notify(lbn_selchange);
        }
        d = data();
        if (!d) return 0;
        // The first drag past the top or bottom with the button held scrolls one line at once,
        // then arms the timer to repeat. timer_armed stops each later move from re-arming it.
        if ((wparam & mk_lbutton) && (y < 0 || y >= height) && !d->timer_armed) {
            self(wm_timer, autoscroll_timer, 0);
            SetTimer(process, w.handle, autoscroll_timer, autoscroll_ms, 0);
            if ((d = data())) d->timer_armed = 1;
        }
    }
    switch (message) {
    case wm_lbuttonup:
        // The end of a press in an ordinary list box.
        if (mode == track_mode::ordinary) return end_tracking();
        // The release of the press that opened the drop-down: the list keeps the capture and
        // waits, in released mode, for a click.
        if (mode == track_mode::opened || mode == track_mode::sliding) {
            if ((d = data())) d->track_mode = track_mode::released;
            return 0;
        }
        // A release outside the list chooses nothing: the selection is cleared before the choice
        // is reported.
        if (!inside) self(lb_setcursel, lb_err, 0);
        notify(lbn_combo_choose);
        return end_tracking();
    case wm_cancelmode: return end_tracking();
    default: return 0;
    }
}

// Compares the machine's pointer y with the client's screen origin. Above the client, it scrolls
// one line up; at or below its bottom, one line down; inside, nothing. The WM_VSCROLL goes through
// SendMessageA, so a subclass sees it.
void list_box_t::auto_scroll() {
    if (!process.machine) return;
    const point_t origin = w->client_origin();
    const int32_t pointer_y = process.machine->cursor_y;
    if (pointer_y < origin.y)
        SendMessageA(process, w.handle, wm_vscroll, sb_lineup, 0);
    else if (int64_t(pointer_y) >= int64_t(origin.y) + client_height())
        SendMessageA(process, w.handle, wm_vscroll, sb_linedown, 0);
}

uint32_t list_box_t::non_client_paint(uint32_t region) {
    // Gets a window DC limited to the update region passed in wParam. The border is drawn over the
    // whole window rectangle, and only when the DC has a drawing row.
    const uint32_t hdc = GetDCEx(process, w.handle, region, dcx_window_cache_intersectrgn);
    if (live_handle_t<dc_t> dc(process.handles, hdc); dc && dc->drawing_row) {
        rect_t r{0, 0, w->width, w->height};
        draw_control_border(process, w, *dc, r);
    }
    ReleaseDC(process, w.handle, hdc);
    return 0;
}

uint32_t list_box_t::run(uint32_t message, uint32_t wparam, uint32_t lparam) {
    // Non-null on entry: __ListboxWndProc constructs this class only when the control data exists.
    // Cases that notify first fetch it again.
    listbox_data_t* d = data();
    switch (message) {
    // A resize repaints only if the bar's visibility changes or a horizontal bar was showing.
    case wm_size: update_scroll_bar(false); return 0;
    case wm_setfocus:
        // The parent is notified before the focus flag is set. The data is fetched again because
        // the notification runs guest code.
        if (notifies()) notify(lbn_setfocus);
        if ((d = data())) d->state_flags |= listbox_state::focus;
        repaint();
        return 0;
    case wm_killfocus:
        if (notifies()) notify(lbn_killfocus);
        if ((d = data())) d->state_flags &= ~listbox_state::focus;
        repaint();
        return 0;
    case wm_enable:
        if (wparam == 0)
            d->state_flags |= listbox_state::disabled;
        else
            d->state_flags &= ~listbox_state::disabled;
        repaint();
        return 0;
    case wm_paint: paint(); return 0;
    case wm_cancelmode: return mouse(message, wparam, lparam);
    case wm_mouseactivate:
        // While the list tracks for a drop-down, a click on it does not activate its window.
        if (d->track_mode != track_mode::ordinary) return ma_noactivate;
        return DefWindowProcA(process, w.handle, message, wparam, lparam);
    case wm_nccalcsize: return control_nccalcsize(process, *w, wparam, lparam, 0);
    case wm_ncpaint: return non_client_paint(wparam);
    // Asks a dialog to pass arrow keys and characters here instead of using them to navigate.
    case wm_getdlgcode: return dlgc_wantarrows_wantchars;
    case wm_keydown: return key(wparam);
    case wm_timer: auto_scroll(); return 0;
    case wm_vscroll: scroll(wparam); return 0;
    case wm_updateuistate:
        DefWindowProcA(process, w.handle, message, wparam, lparam);
        repaint();
        return 0;
    case wm_mousemove:
    case wm_lbuttondown:
    case wm_lbuttonup: return mouse(message, wparam, lparam);
    // A double-click only notifies, and only with LBS_NOTIFY; the selection came from the
    // preceding press.
    case wm_lbuttondblclk:
        if (notifies()) notify(lbn_dblclk);
        return 0;
    case lb_addstring: return add_string(lparam);
    case lb_insertstring: return insert_string(wparam, lparam);
    case lb_deletestring: {
        uint32_t result = lb_err;
        // Returns the count left after the erase, or LB_ERR when out of range. The scroll bar is
        // updated either way, and top_index is not adjusted.
        if (wparam < d->items.size()) {
            d->items.erase(d->items.begin() + ptrdiff_t(wparam));
            result = uint32_t(d->items.size());
        }
        update_scroll_bar(true);
        return result;
    }
    case lb_resetcontent:
        d->items.clear();
        update_scroll_bar(true);
        return 0;
    case lb_setcursel: return set_cursel(wparam);
    // The highest selected index, or -1 cast to unsigned when nothing is selected.
    case lb_getcursel: return uint32_t(d->current_selection());
    case lb_gettext: {
        if (wparam >= d->items.size()) return lb_err;
        const qel::wstring_t text = d->items[wparam].text;
        return write_guest_string_a(process, lparam, gettext_buffer, text);
    }
    case lb_gettextlen:
        if (wparam >= d->items.size()) return lb_err;
        // The length in UTF-16 units of the stored text.
        return uint32_t(d->items[wparam].text.size());
    case lb_getcount: return uint32_t(d->items.size());
    case lb_findstring:
    case lb_findstringexact: {
        // Lower-cased to match the stored keys. The search starts after wParam and wraps: with 5
        // items and wParam 2, it checks 3, 4, 0, 1, 2.
        qel::wstring_t text = read_guest_string_a(process, lparam);
        text.make_lower();
        if (!(d = data())) return lb_err;
        return uint32_t(find_item(d->items, wparam, text, message == lb_findstringexact));
    }
    case lb_getitemdata:
        if (wparam >= d->items.size()) return lb_err;
        return d->items[wparam].data;
    case lb_setitemdata:
        // wParam LB_ERR (-1) sets the data of every item and returns 0.
        if (wparam == lb_err) {
            for (listbox_item_t& item : d->items)
                item.data = lparam;
            return 0;
        }
        if (wparam >= d->items.size()) return lb_err;
        d->items[wparam].data = lparam;
        return 0;
    default: break;
    }
    // A message listed as unserved is answered LB_ERR when stop_on_unserved says so; everything
    // else goes to DefWindowProcA.
    if (stop_on_unserved(process, unserved, message, wparam, lparam)) return lb_err;
    return DefWindowProcA(process, w.handle, message, wparam, lparam);
}

} // namespace

// --- Items and the shared pieces ---

listbox_item_t::listbox_item_t(const qel::wstring_t& text) : text(text), key(text) {
    // The key is the lower-cased text, so sorting and finding ignore case in the form make_lower
    // gives.
    key.make_lower();
}

listbox_item_t::~listbox_item_t() {
    key.clear();
    text.clear();
}

// Searches from the last item down, so with several selected bits set, the highest index wins.
int32_t listbox_data_t::current_selection() const {
    for (size_t i = items.size(); i-- > 0;)
        if (items[i].flags & selected) return int32_t(i);
    return -1;
}

live_handle_t<font_t> listbox_window_font(windows_process_t& process, const wnd_t& window) {
    return control_font(process, window);
}

int32_t listbox_item_height(const font_t* font) {
    if (!font) return fallback_item_height;
    // tmHeight is read as a signed 16-bit value. Zero or negative heights fall back to 16, so a
    // row count never divides by zero.
    const int32_t h = int16_t(font->metrics.tmHeight);
    return h > 0 ? h : fallback_item_height;
}

// For example, 10 items with 6 visible give needed, max 4, page 6. Three items give not needed and
// max 0. The difference is taken in 64 bits, so extreme counts cannot overflow.
listbox_bar_t listbox_vertical_bar(int32_t count, int32_t visible) {
    listbox_bar_t bar;
    bar.needed = count > visible;
    const int64_t range = int64_t(count) - visible;
    bar.max = range > 0 ? int32_t(range) : 0;
    bar.page = visible;
    return bar;
}

// Draws nothing when the DC has no drawing row. Rows start at top_index (never below 0) and stop
// at the first row whose top is at or below the client bottom.
void paint_listbox_items(dc_t& dc, const listbox_data_t& data, const listbox_paint_t& how) {
    if (!dc.drawing_row) return;
    const drawing_ops_t& row = *dc.drawing_row;
    const int64_t h = how.item_height;
    const int64_t count = int64_t(data.items.size());
    // Rows below the client bottom would only be clipped away: a long list
    // costs what its visible rows cost.
    for (int64_t i = std::max<int64_t>(data.top_index, 0); i < count; ++i) {
        const int64_t y = (i - data.top_index) * h;
        if (y >= how.height) break;
        const rect_t item{0, int32_t(y), how.width, int32_t(y + h)};
        // Text is inset by 2 pixels on each side of the row.
        const rect_t text_rect{2, item.top, how.width - 2, item.bottom};
        const listbox_item_t& it = data.items[size_t(i)];
        rect_t out;
        if (!(it.flags & selected)) {
            dc.draw_text(text_rect, it.text, dt_singleline_noprefix, out);
        } else if (how.focus) {
            row.fill_solid(dc, item, how.deep ? selection_fill_deep : selection_fill_shallow);
            const uint32_t text_colour = dc.text_colour;
            const uint32_t background = dc.background_colour;
            dc.text_colour = selection_text;
            dc.background_colour = how.deep ? selection_background_deep : selection_fill_shallow;
            dc.draw_text(text_rect, it.text, dt_singleline_noprefix, out);
            dc.text_colour = text_colour | 0xFF000000;
            dc.background_colour = background | 0xFF000000;
            if (!how.hide_focus) row.draw_focus_frame(dc, item);
        } else {
            row.fill_solid(dc, item, control_colour::face);
            const uint32_t background = dc.background_colour;
            dc.background_colour = control_colour::face;
            dc.draw_text(text_rect, it.text, dt_singleline_noprefix, out);
            dc.background_colour = background | 0xFF000000;
        }
    }
}

// --- The window procedure ---

uint32_t __ListboxWndProc(windows_process_t& process, uint32_t window, uint32_t message, uint32_t wparam,
                          uint32_t lparam) {
    // A handle that names no window, or a window without list-box data, goes to DefWindowProcA.
    // The data is created at WM_NCCREATE, before any other message can reach run.
    live_handle_t<wnd_t> w = process.find_window(window);
    if (!w) return DefWindowProcA(process, window, message, wparam, lparam);
    if (message == wm_nccreate) {
        make_control_data<listbox_data_t>(*w);
        return DefWindowProcA(process, window, message, wparam, lparam);
    }
    if (!control_data<listbox_data_t>(*w)) return DefWindowProcA(process, window, message, wparam, lparam);
    return list_box_t(process, std::move(w)).run(message, wparam, lparam);
}

} // namespace windows
