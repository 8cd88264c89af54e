// The "SysTabControl32" class: one row of text tabs over a bevelled body,
// chosen by a click or by the arrow, Home and End keys. The parent hears of
// a change through WM_NOTIFY, first TCN_SELCHANGING (a non-zero answer
// keeps the present tab) and then TCN_SELCHANGE. The body is the guest's:
// property pages and option dialogs put their own windows there, and the
// control draws only its frame.
#include "windows/controls/tab_control.h"

#include <algorithm>
#include <array>
#include <limits>

#include "i386/i386.h"
#include "machine/system.h"
#include "windows/core/guest_strings.h"
#include "windows/core/process.h"
#include "windows/core/win_constants/controls.h"
#include "windows/core/win_constants/gdi.h"
#include "windows/core/win_constants/input.h"
#include "windows/core/win_constants/messages.h"
#include "windows/gdi/dc.h"
#include "windows/gdi/draw/drawing_ops.h"
#include "windows/gdi/gdi_objects.h"
#include "windows/gdi/raster_fonts.h"
#include "windows/gdi/stock_objects.h"
#include "windows/user/keyboard.h"
#include "windows/user/user_api.h"
#include "windows/user/user_ui_api.h"

namespace windows {

namespace {

// The tab-control messages this control does not serve: a guest that needs
// them wants images, tooltips, several rows or items read back and removed.
constexpr std::array<unserved_message_t, 24> unserved = {{
    {0x1302, "tcm_GETIMAGELIST"},     {0x1303, "tcm_SETIMAGELIST"},  {0x1305, "tcm_GETITEMA"},
    {0x1306, "tcm_SETITEMA"},         {0x1308, "tcm_DELETEITEM"},    {0x1309, "tcm_DELETEALLITEMS"},
    {0x130A, "tcm_GETITEMRECT"},      {0x130D, "tcm_HITTEST"},       {0x130E, "tcm_SETITEMEXTRA"},
    {0x1328, "tcm_ADJUSTRECT"},       {0x1329, "tcm_SETITEMSIZE"},   {0x132A, "tcm_REMOVEIMAGE"},
    {0x132B, "tcm_SETPADDING"},       {0x132C, "tcm_GETROWCOUNT"},   {0x132D, "tcm_GETTOOLTIPS"},
    {0x132E, "tcm_SETTOOLTIPS"},      {0x132F, "tcm_GETCURFOCUS"},   {0x1330, "tcm_SETCURFOCUS"},
    {0x1332, "tcm_DESELECTALL"},      {0x1333, "tcm_HIGHLIGHTITEM"}, {0x1334, "tcm_SETEXTENDEDSTYLE"},
    {0x1335, "tcm_GETEXTENDEDSTYLE"}, {0x133C, "tcm_GETITEMW"},      {0x133D, "tcm_SETITEMW"},
}};

constexpr int32_t fallback_font_height = 16;

int32_t clamp32(int64_t v) {
    return int32_t(
        std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// One message to one tab control. The data is looked up again after
// anything that may run guest code: the parent's answer to a notification,
// or a subclass of the control itself, may change the tabs or replace the
// window's data.
class tab_control_t {
public:
    tab_control_t(windows_process_t& process, live_handle_t<wnd_t> window)
        : process(process), w(std::move(window)) {}

    uint32_t run(uint32_t message, uint32_t wparam, uint32_t lparam);

private:
    tab_data_t* data() const { return control_data<tab_data_t>(*w); }
    void repaint() { invalidate_and_paint_client(process, w); }
    uint32_t self(uint32_t message, uint32_t wparam, uint32_t lparam) {
        return SendMessageA(process, w.handle, message, wparam, lparam);
    }
    // WM_NOTIFY with wParam 0 and an NMHDR on the guest stack; the parent's
    // answer.
    uint32_t notify(uint32_t parent, uint32_t code);
    uint32_t insert(uint32_t index, uint32_t address, bool wide);
    uint32_t select(uint32_t index);
    void key(uint32_t code);
    void click(uint32_t lparam);
    void paint();

    windows_process_t& process;
    live_handle_t<wnd_t> w;
};

uint32_t tab_control_t::notify(uint32_t parent, uint32_t code) {
    guest_stack_temp_t header(process, 12);
    process.cpu->write_linear32(header.address, w.handle);
    process.cpu->write_linear32(header.address + 4, w->get_id());
    process.cpu->write_linear32(header.address + 8, code);
    return SendMessageA(process, parent, wm_notify, 0, header.address);
}

uint32_t tab_control_t::insert(uint32_t index, uint32_t address, bool wide) {
    const uint32_t mask = process.cpu->read_linear32(address);
    const uint32_t text_address = process.cpu->read_linear32(address + 12);
    tab_item_t item;
    if ((mask & tcif_text) && text_address)
        item.text =
            wide ? read_guest_string_w(process, text_address) : read_guest_string_a(process, text_address);
    if (mask & tcif_image) item.image = int32_t(process.cpu->read_linear32(address + 20));
    if (mask & tcif_param) item.lparam = process.cpu->read_linear32(address + 24);
    tab_data_t* d = data();
    if (!d) return 0;
    const size_t at = std::min<size_t>(index, d->items.size());
    d->items.insert(d->items.begin() + ptrdiff_t(at), std::move(item));
    // The layout step is TCM_SETMINTABWIDTH's, called directly: no subclass
    // sees it.
    run(tcm_setmintabwidth, 0, uint32_t(d->min_tab_width));
    return uint32_t(at);
}

uint32_t tab_control_t::select(uint32_t index) {
    tab_data_t* d = data();
    if (!d || index >= d->items.size() || index == uint32_t(d->cur_sel)) return 0;
    // A top-level tab control's parent is the desktop window; only the
    // desktop itself has none.
    const uint32_t parent = w->parent_handle();
    if (parent && notify(parent, tcn_selchanging) != 0) return 0;
    if (!(d = data())) return 0;
    d->cur_sel = int32_t(index);
    if (parent) notify(parent, tcn_selchange);
    repaint();
    return 0;
}

void tab_control_t::key(uint32_t code) {
    const tab_data_t* d = data();
    if (!d) return;
    const uint32_t count = uint32_t(d->items.size());
    const uint32_t current = uint32_t(d->cur_sel);
    switch (code) {
    case vk_end:
        if (current != count - 1) self(tcm_setcursel, count - 1, 0);
        break;
    case vk_home:
        if (current != 0) self(tcm_setcursel, 0, 0);
        break;
    case vk_left:
        if (d->cur_sel >= 1) self(tcm_setcursel, current - 1, 0);
        break;
    case vk_right:
        // Unsigned: no selection (-1) never moves right.
        if (current < count - 1) self(tcm_setcursel, current + 1, 0);
        break;
    default: break;
    }
}

void tab_control_t::click(uint32_t lparam) {
    SetFocus(process, w.handle);
    // The focus change ran guest code: the tabs are looked at afresh.
    const tab_data_t* d = data();
    if (!d) return;
    const int32_t x = int16_t(lparam & 0xFFFF);
    const int32_t y = int16_t(lparam >> 16);
    for (size_t i = 0; i < d->items.size(); ++i) {
        const rect_t& r = d->items[i].rect;
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) {
            self(tcm_setcursel, uint32_t(i), 0);
            return;
        }
    }
}

void tab_control_t::paint() {
    paint_control(process, w.handle, [&](dc_t& dc, uint32_t) {
        const tab_data_t* d = data();
        if (!d || !dc.drawing_row) return;
        const drawing_ops_t& row = *dc.drawing_row;
        live_handle_t<font_t> font = control_font(process, *w);
        const int32_t fh = tab_font_height(font.get());
        live_handle_t<font_t> previous;
        const bool has_font = bool(font);
        if (has_font) previous = dc.select_font(std::move(font));
        const rect_t client = client_box(*w);
        const int32_t width = client.right;
        const int32_t height = client.bottom;

        row.draw_frame(dc, {0, fh + 6, width, height}, control_colour::highlight,
                       control_colour::dark_shadow);
        row.draw_frame(dc, {1, fh + 7, width - 1, height - 1}, control_colour::face, control_colour::shadow);
        row.fill_solid(dc, {0, 0, width, fh + 6}, control_colour::face);
        dc.text_colour = control_colour::black;
        dc.background_mode = transparent;

        live_handle_t<pen_t> white;
        const auto& stock = process.handles->stock_objects;
        if (stock.size() > white_pen && stock[white_pen])
            white.assign_handle(process.handles, stock[white_pen].handle);
        // Made for this paint alone: without their creation pin they go when
        // the last reference does.
        live_handle_t<pen_t> face_pen, dark_pen, shadow_pen;
        create_pen(process.handles, face_pen, 0, control_colour::face, 1);
        create_pen(process.handles, dark_pen, 0, control_colour::dark_shadow, 1);
        create_pen(process.handles, shadow_pen, 0, control_colour::shadow, 1);
        unpin(face_pen);
        unpin(dark_pen);
        unpin(shadow_pen);

        const int64_t selected = d->cur_sel;
        const bool show_focus = (d->state_flags & tab_state::focus) && !(w->ui_state & uisf_hidefocus);
        for (size_t n = 0; n < d->items.size(); ++n) {
            const tab_item_t& it = d->items[n];
            const rect_t r = it.rect;
            // The row only grows to the right, and nothing of a tab shows
            // left of its rect less 2: the rest is past the client's edge.
            if (int64_t(r.left) - 2 >= width) break;
            const int64_t i = int64_t(n);
            const bool is_selected = i == selected;
            rect_t out;
            dc.draw_text({r.left + 6, r.top + (is_selected ? 1 : 2), r.right, r.bottom}, it.text,
                         dt_singleline_noprefix, out);
            rect_t o = r;
            if (is_selected) {
                o = {clamp32(int64_t(r.left) - 2), clamp32(int64_t(r.top) - 2), clamp32(int64_t(r.right) + 2),
                     clamp32(int64_t(r.bottom) + 1)};
                if (show_focus) row.draw_focus_frame(dc, {r.left + 1, r.top, r.right - 1, r.bottom - 1});
            }
            if (i != selected + 1) {
                dc.draw_line(o.left, o.bottom - 1, o.left, o.top + 2, white);
                dc.draw_line(o.left, o.top + 2, o.left + 2, o.top, white);
            }
            dc.draw_line(o.left + 2, o.top, o.right - 3, o.top, white);
            if (i + 1 != selected) {
                dc.draw_line(o.right - 2, o.top + 1, o.right - 1, o.top + 2, dark_pen);
                dc.draw_line(o.right - 1, o.top + 2, o.right - 1, o.bottom - 1, dark_pen);
                dc.draw_line(o.right - 2, o.top + 2, o.right - 2, o.bottom - 1, shadow_pen);
            }
            if (is_selected) dc.draw_line(o.left + 1, o.bottom - 1, o.right - 2, o.bottom - 1, face_pen);
        }
        if (has_font) dc.select_font(std::move(previous));
    });
}

uint32_t tab_control_t::run(uint32_t message, uint32_t wparam, uint32_t lparam) {
    tab_data_t* d = data();
    switch (message) {
    case wm_setfocus:
        d->state_flags |= tab_state::focus;
        repaint();
        return 0;
    case wm_killfocus:
        d->state_flags &= ~tab_state::focus;
        repaint();
        return 0;
    case wm_enable:
        d->state_flags = (d->state_flags & ~tab_state::disabled) | (wparam == 0 ? tab_state::disabled : 0);
        repaint();
        return 0;
    case wm_paint: paint(); return 0;
    case wm_getdlgcode: return dlgc_wantarrows;
    case wm_keydown: key(wparam); return 0;
    case wm_updateuistate:
        DefWindowProcA(process, w.handle, message, wparam, lparam);
        repaint();
        return 0;
    case wm_lbuttondown: click(lparam); return 0;
    case tcm_getitemcount: return uint32_t(d->items.size());
    case tcm_insertitema: return insert(wparam, lparam, false);
    case tcm_insertitemw: return insert(wparam, lparam, true);
    case tcm_getcursel: return uint32_t(d->cur_sel);
    case tcm_setcursel: return select(wparam);
    case tcm_setmintabwidth: {
        d->min_tab_width = int32_t(lparam);
        live_handle_t<font_t> font = control_font(process, *w);
        layout_tabs(d->items, font.get(), d->min_tab_width);
        return 0;
    }
    default: break;
    }
    if (stop_on_unserved(process, unserved, message, wparam, lparam)) return 0;
    return DefWindowProcA(process, w.handle, message, wparam, lparam);
}

} // namespace

int32_t tab_font_height(const font_t* font) {
    if (!font) return fallback_font_height;
    return int16_t(font->metrics.tmHeight);
}

void layout_tabs(std::vector<tab_item_t>& items, const font_t* font, int32_t min_width) {
    const int32_t bottom = clamp32(int64_t(tab_font_height(font)) + 6);
    int64_t x = 2;
    for (tab_item_t& item : items) {
        const int64_t text = font ? font->text_width(item.text) : 0;
        const int64_t w = std::max<int64_t>(text + 12, min_width);
        item.rect = {clamp32(x), 2, clamp32(x + w), bottom};
        x = std::min<int64_t>(x + w, std::numeric_limits<int32_t>::max());
    }
}

uint32_t __TabWndProc(windows_process_t& process, uint32_t window, uint32_t message, uint32_t wparam,
                      uint32_t lparam) {
    live_handle_t<wnd_t> w = process.find_window(window);
    if (!w) return DefWindowProcA(process, window, message, wparam, lparam);
    if (message == wm_nccreate) {
        make_control_data<tab_data_t>(*w);
        return 1;
    }
    if (!control_data<tab_data_t>(*w)) return DefWindowProcA(process, window, message, wparam, lparam);
    return tab_control_t(process, std::move(w)).run(message, wparam, lparam);
}

} // namespace windows
