// The "ComboBox" class and its drop-down window class "ComboLBox". The
// combo box keeps its own items and shows the current one; a press or
// Alt+Down opens a drop-down below it that slides open over 200 ms and
// holds an ordinary list box filled from those items; choosing in that list
// sets the combo box's selection and closes the drop-down. The three
// procedures call one another synchronously, so a choice runs as one chain:
// list box, drop-down window, combo box and its parent.
#include "windows/controls/combo_box.h"

#include <algorithm>
#include <array>

#include "i386/i386.h"
#include "machine/system.h"
#include "windows/controls/list_box.h"
#include "windows/core/guest_strings.h"
#include "windows/core/machine.h"
#include "windows/core/process.h"
#include "windows/core/win_constants/controls.h"
#include "windows/core/win_constants/gdi.h"
#include "windows/core/win_constants/input.h"
#include "windows/core/win_constants/messages.h"
#include "windows/core/win_constants/styles.h"
#include "windows/core/win_constants/window_calls.h"
#include "windows/gdi/dc.h"
#include "windows/gdi/gdi_objects.h"
#include "windows/gdi/guest_rect.h"
#include "windows/gdi/raster_fonts.h"
#include "windows/kernel/kernel_api.h"
#include "windows/user/keyboard.h"
#include "windows/user/user_api.h"
#include "windows/user/user_ui_api.h"

namespace windows {

namespace {

// The combo-box messages of edit fields, permanent lists and item heights
// that a drop-down list without an edit field does not serve.
constexpr std::array<unserved_message_t, 24> unserved = {{
    {0x140, "GETEDITSEL"},
    {0x141, "LIMITTEXT"},
    {0x142, "SETEDITSEL"},
    {0x144, "DELETESTRING"},
    {0x145, "DIR"},
    {0x148, "GETLBTEXT"},
    {0x149, "GETLBTEXTLEN"},
    {0x14A, "INSERTSTRING"},
    {0x14D, "SELECTSTRING"},
    {0x152, "GETDROPPEDCONTROLRECT"},
    {0x153, "SETITEMHEIGHT"},
    {0x154, "GETITEMHEIGHT"},
    {0x155, "SETEXTENDEDUI"},
    {0x156, "GETEXTENDEDUI"},
    {0x157, "GETDROPPEDSTATE"},
    {0x159, "SETLOCALE"},
    {0x15A, "GETLOCALE"},
    {0x15B, "GETTOPINDEX"},
    {0x15C, "SETTOPINDEX"},
    {0x15D, "GETHORIZONTALEXTENT"},
    {0x15E, "SETHORIZONTALEXTENT"},
    {0x15F, "GETDROPPEDWIDTH"},
    {0x160, "SETDROPPEDWIDTH"},
    {0x161, "INITSTORAGE"},
}};

// Implements a drop-down-list combo box and its sliding list, with combobox_data_t shared between
// the two procedures. The combo box keeps the items, the selection, the focus and disabled flags,
// the drop-down handle and the slide's start tick and rectangle. The drop-down keeps the combo box
// and its list box in its two longs. Opening sends CBN_DROPDOWN and creates the drop-down; its
// WM_NCCREATE starts a 16 ms timer, fills a list box and captures the pointer, and timer ticks
// grow it for 200 ms. Since any sent message can run guest code, combo data is fetched again after
// such calls.
constexpr uint32_t ws_scroll_bars = ws_vscroll | ws_hscroll;
constexpr uint32_t swp_nomove_nozorder_noactivate = swp_nomove | swp_nozorder | swp_noactivate;
// Leaving out SWP_NOZORDER lets the HWND_TOPMOST insert-after handle take effect when the
// drop-down is shown.
constexpr uint32_t swp_show_topmost = swp_nosize | swp_nomove | swp_noactivate | swp_showwindow;
// SWP_HIDEWINDOW | SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE.
constexpr uint32_t swp_hide = swp_nosize | swp_nomove | swp_nozorder | swp_noactivate | swp_hidewindow;
constexpr uint32_t dropdown_style = ws_child | ws_clipsiblings | ws_border;
constexpr uint32_t dropdown_extended_style = ws_ex_topmost;
constexpr uint32_t list_style = ws_child | ws_visible | lbs_notify;
constexpr uint32_t slide_timer = 1;
constexpr uint32_t slide_step_ms = 16;
// slide_step turns elapsed milliseconds into a share of slide_ms; with a 16 ms timer, about 13
// ticks reach full height.
constexpr uint32_t slide_ms = 200;
constexpr uint32_t uisf_hidefocus_hideaccel = uisf_hidefocus | uisf_hideaccel;
constexpr size_t longs_for_style = 3;
// The drop-down's two longs: the combo box and the list box inside.
constexpr uint32_t long_combo = window_long::extra;
// The second dword of the window-extra bytes.
constexpr uint32_t long_list = window_long::extra + 4;

constexpr uint32_t selection_fill_deep = 0x000A246A;
constexpr uint32_t selection_fill_shallow = 0xFF000080;
constexpr uint32_t selection_background_deep = 0xFF0A246A;
constexpr uint32_t selection_text = 0xFFFFFFFF;

// The arrow of the button: the scroll bar's down arrow, a black triangle
// on rows 6 to 9 (columns 4-10, 5-9, 6-8, 7), one pixel right and down
// while pressed. Four-bit pixels, the leftmost in the top nibble; 15 is
// transparent, 0 indexes black in the glyph colours.
using glyph_t = std::array<uint64_t, 16>;
// Rows start all 15, which is transparent; each triangle pixel's nibble is cleared to 0, black.
// Row 6 + k covers columns 4 + k to 10 - k, so row 6 has seven pixels and row 9 one. shift moves
// the whole shape right and down.
constexpr glyph_t make_arrow(int shift) {
    glyph_t rows{};
    for (uint64_t& row : rows)
        row = ~uint64_t(0);
    for (int k = 0; k < 4; ++k) {
        const int y = 6 + k + shift;
        for (int x = 4 + k + shift; x <= 10 - k + shift; ++x)
            rows[size_t(y)] &= ~(uint64_t(0xF) << (4 * (15 - x)));
    }
    return rows;
}
constexpr glyph_t arrow_raised = make_arrow(0);
constexpr glyph_t arrow_pressed = make_arrow(1);
constexpr uint32_t glyph_colours[16] = {control_colour::black, control_colour::shadow, control_colour::face,
                                        control_colour::highlight, control_colour::dark_shadow};

rect_t inset(const rect_t& r, int32_t by) {
    return {r.left + by, r.top + by, r.right - by, r.bottom - by};
}

uint32_t style_of(const wnd_t& w) {
    return w.longs.size() >= longs_for_style ? w.style() : 0;
}

int32_t item_height_of(windows_process_t& process, const wnd_t& w) {
    const live_handle_t<font_t> font = listbox_window_font(process, w);
    return listbox_item_height(font.get());
}

// The combo box a drop-down belongs to: the window in its long 0 when that
// is a live combo box (it holds a combo box's data) which has this
// drop-down open, or is opening or closing one. Anything else (a guest's
// own "ComboLBox" naming some other window, a combo box destroyed or
// re-created while its list was open) leaves the drop-down without one.
live_handle_t<wnd_t> owning_combo(windows_process_t& process, const wnd_t& dropdown) {
    const uint32_t handle = dropdown.get_long(long_combo);
    if (!handle) return {};
    live_handle_t<wnd_t> combo = process.find_window(handle);
    if (!combo) return {};
    const combobox_data_t* d = control_data<combobox_data_t>(*combo);
    if (!d) return {};
    // Opening and closing are checked because the drop-down receives messages during create_window
    // and DestroyWindow, while dropdown does not yet or no longer hold its handle.
    if (d->opening || d->closing || (d->dropdown && d->dropdown.handle == dropdown.handle)) return combo;
    return {};
}

combobox_data_t* combo_data(const live_handle_t<wnd_t>& combo) {
    // An empty handle gives no data, so callers need only one null test.
    return combo ? control_data<combobox_data_t>(*combo) : nullptr;
}

// One message to one combo box. The data is looked up again after anything
// that may run guest code.
class combo_box_t {
public:
    // Built afresh for each message, so no pointer into the data outlives the message.
    combo_box_t(windows_process_t& process, live_handle_t<wnd_t> window)
        : process(process), w(std::move(window)) {}

    uint32_t run(uint32_t message, uint32_t wparam, uint32_t lparam);

private:
    combobox_data_t* data() const { return control_data<combobox_data_t>(*w); }
    int32_t client_width() const { return w->client.right - w->client.left; }
    int32_t client_height() const { return w->client.bottom - w->client.top; }
    void repaint() { invalidate_and_paint_client(process, w); }
    void notify(uint32_t code) { notify_parent(process, *w, code); }
    // Sends to this combo box's own procedure by direct call, not through the message queue.
    uint32_t self(uint32_t message, uint32_t wparam, uint32_t lparam) {
        return __ComboboxWndProc(process, w.handle, message, wparam, lparam);
    }

    void fit_height();
    uint32_t non_client_size(uint32_t wparam, uint32_t rect);
    uint32_t non_client_paint(uint32_t region);
    void paint();
    uint32_t key(uint32_t wparam);
    uint32_t show_dropdown(bool open);
    uint32_t add_string(uint32_t lparam);

    windows_process_t& process;
    live_handle_t<wnd_t> w;
};

void combo_box_t::fit_height() {
    // What the frame takes from an empty rectangle, top and bottom.
    const rect_t inside = control_client_rect(style_of(*w), {0, 0, 0, 0});
    const int32_t frame = inside.top - inside.bottom;
    SetWindowPos(process, w.handle, 0, 0, 0, w->width, item_height_of(process, *w) + 8 + frame,
                 swp_nomove_nozorder);
}

uint32_t combo_box_t::non_client_size(uint32_t wparam, uint32_t rect) {
    if (wparam != 0) {
        if (process.system) process.system->fatal_error("WM_NCCALCSIZE called with wparam != 0");
        return 0;
    }
    // A combo box never has scroll bars of its own.
    w->set_style(style_of(*w) & ~ws_scroll_bars);
    rect_t r = read_guest_rect(*process.cpu, rect);
    // The proposed window height is kept as dropped_height, which show_dropdown later turns into
    // the list's height.
    if (combobox_data_t* d = data()) d->dropped_height = r.bottom - r.top;
    const uint32_t style = style_of(*w);
    r = control_client_rect(style, r);
    // A bordered box loses 2 more pixels left and right and 1 top and bottom, which
    // non_client_paint repaints as two rings.
    if (style & ws_border) r = {r.left + 2, r.top + 1, r.right - 2, r.bottom - 1};
    write_guest_rect(*process.cpu, rect, r);
    return 0;
}

uint32_t combo_box_t::non_client_paint(uint32_t region) {
    const uint32_t hdc = GetDCEx(process, w.handle, region, dcx_window_cache_intersectrgn);
    if (live_handle_t<dc_t> dc(process.handles, hdc); dc && dc->drawing_row) {
        rect_t r{0, 0, w->width, w->height};
        draw_control_border(process, w, *dc, r);
        if (style_of(*w) & ws_border) {
            const combobox_data_t* d = data();
            // The two rings use the face colour when disabled and the highlight otherwise; the
            // second is narrowed only left and right.
            const uint32_t c = d && (d->state_flags & combobox_state::disabled) ? control_colour::face
                                                                                : control_colour::highlight;
            dc->drawing_row->draw_frame(*dc, r, c, c);
            dc->drawing_row->draw_frame(*dc, {r.left + 1, r.top, r.right - 1, r.bottom}, c, c);
        }
    }
    // Released even when the DC lookup failed.
    ReleaseDC(process, w.handle, hdc);
    return 0;
}

void combo_box_t::paint() {
    paint_control(process, w.handle, [&](dc_t& dc, uint32_t dc_handle) {
        using namespace control_colour;
        const combobox_data_t* d = data();
        const bool disabled = d && (d->state_flags & combobox_state::disabled);
        // A 32-bit process asks WM_CTLCOLORSTATIC for a disabled box; otherwise the parent is
        // asked WM_CTLCOLOREDIT.
        const uint32_t message = disabled && !process.is_16bit ? wm_ctlcolorstatic : wm_ctlcoloredit;
        live_handle_t<brush_t> brush =
            control_brush(process, w->parent_handle(), message, dc_handle, w.handle);
        // Asking the parent for a brush may run guest code, so the data is fetched again and
        // painting stops if the combo box lost it.
        d = data();
        if (!d) return;
        const drawing_ops_t& row = *dc.drawing_row;
        const int32_t W = client_width();
        const int32_t H = client_height();
        // Three rings, shadow over highlight, dark shadow over face, then highlight, leave a
        // 3-pixel sunken border; the field inside is filled with the parent's brush.
        rect_t ring{0, 0, W, H};
        row.draw_frame(dc, ring, shadow, highlight);
        ring = inset(ring, 1);
        row.draw_frame(dc, ring, dark_shadow, face);
        ring = inset(ring, 1);
        row.draw_frame(dc, ring, highlight, highlight);
        dc.fill_rect({3, 3, W - 3, H - 3}, std::move(brush));

        live_handle_t<font_t> font = listbox_window_font(process, *w);
        const bool has_font = bool(font);
        live_handle_t<font_t> previous;
        if (has_font) previous = dc.select_font(std::move(font));

        // A square button at the right of the field.
        const int32_t side = (H - 3) - 3;
        // The button is square, as wide as the field is tall. For example, with W = 100 and H =
        // 24, side = 18 and r = 79, so the button's outer rectangle is {79, 2, 98, 22}, and text
        // runs from x 4 to 79.
        const int32_t r = (W - 3) - side;
        // No selection, or an index past the items, shows an empty text.
        const qel::wstring_t text = d->cur_sel >= 0 && size_t(d->cur_sel) < d->items.size()
                                        ? d->items[size_t(d->cur_sel)].text
                                        : qel::wstring_t();
        const rect_t text_rect{4, 4, r, H - 2};
        rect_t out;
        if (!(d->state_flags & combobox_state::focus)) {
            dc.draw_text(text_rect, text, dt_singleline_noprefix, out);
        } else {
            // Without a machine the deep colours are used, the same as a display of more than 8
            // bits a pixel.
            const bool deep = !process.machine || process.machine->display_mode.bits_per_pixel > 8;
            const rect_t field{3, 3, r - 1, H - 3};
            row.fill_solid(dc, field, deep ? selection_fill_deep : selection_fill_shallow);
            const uint32_t text_colour = dc.text_colour;
            const uint32_t background = dc.background_colour;
            dc.text_colour = selection_text;
            dc.background_colour = deep ? selection_background_deep : selection_fill_shallow;
            dc.draw_text(text_rect, text, dt_singleline_noprefix, out);
            // The DC's colours are put back after the selected text, so later drawing in this DC
            // does not inherit the selection colours.
            dc.text_colour = text_colour | 0xFF000000;
            dc.background_colour = background | 0xFF000000;
            if (!(w->ui_state & uisf_hidefocus)) row.draw_focus_frame(dc, field);
        }

        const rect_t outer{r, 2, W - 2, H - 2};
        // The button looks pressed while a slide is running, from create_dropdown until slide_step
        // clears the start tick.
        const bool pressed = d->drop_start_tick != 0;
        if (pressed) {
            row.draw_frame(dc, outer, shadow, shadow);
            row.fill_solid(dc, inset(outer, 1), face);
        } else {
            row.draw_frame(dc, outer, face, dark_shadow);
            row.draw_frame(dc, inset(outer, 1), highlight, shadow);
            row.fill_solid(dc, inset(outer, 2), face);
        }
        const rect_t inner{r + 2, 4, W - 4, H - 4};
        // The 16 x 16 arrow is centred in the button's inner rectangle.
        const int32_t gx = inner.left + (inner.right - inner.left) / 2 - 8;
        const int32_t gy = inner.top + (inner.bottom - inner.top) / 2 - 8;
        dc.draw_glyph16(gx, gy, (pressed ? arrow_pressed : arrow_raised).data(), 1, glyph_colours);

        if (has_font) dc.select_font(std::move(previous));
    });
}

uint32_t combo_box_t::key(uint32_t wparam) {
    combobox_data_t* d = data();
    // d is never null here: the window procedure only builds this object after finding the data.
    const int32_t count = int32_t(d->items.size());
    switch (wparam) {
    case vk_left:
    case vk_up:
        // Up or left with nothing selected picks the last item and stops at item 0. With no items,
        // the selection stays -1. No notification goes to the parent.
        if (d->cur_sel == -1)
            d->cur_sel = count - 1;
        else if (d->cur_sel > 0)
            --d->cur_sel;
        break;
    case vk_right:
    case vk_down:
        // Down or right with nothing selected picks item 0 and stops at the last item. For
        // example, with three items it stops at 2.
        if (d->cur_sel == -1)
            d->cur_sel = 0;
        else if (int64_t(d->cur_sel) + 1 < count)
            ++d->cur_sel;
        break;
    // Other keys neither repaint nor reach DefWindowProcA.
    default: return 0;
    }
    repaint();
    return 0;
}

uint32_t combo_box_t::add_string(uint32_t lparam) {
    combobox_item_t item(read_guest_string_a(process, lparam));
    combobox_data_t* d = data();
    if (!d) return cb_err;
    // A sorted box inserts by the lower-case key; others append. The return value is the index the
    // item took.
    const size_t at = (style_of(*w) & cbs_sort) ? sorted_insert_index(d->items, item.key) : d->items.size();
    d->items.insert(d->items.begin() + ptrdiff_t(at), std::move(item));
    repaint();
    return uint32_t(at);
}

uint32_t combo_box_t::show_dropdown(bool open) {
    combobox_data_t* d = data();
    if (open && !d->dropdown) {
        // The parent hears CBN_DROPDOWN first and may open, close or destroy the box meanwhile, so
        // the data and drop-down are checked again.
        notify(cbn_dropdown);
        d = data();
        if (!d || d->dropdown) {
            repaint();
            return 0;
        }
        // The drop-down starts at the combo box's bottom-left on screen with the same width; it is
        // a child of the desktop, and the combo's handle goes in as the creation parameter.
        const rect_t screen = w->rect_to_screen({w->x, w->y, w->x + w->width, w->y + w->height});
        const int32_t height = combobox_drop_height(d->dropped_height, w->height, item_height_of(process, *w),
                                                    int32_t(std::min<size_t>(d->items.size(), INT32_MAX)),
                                                    (style_of(*w) & cbs_nointegralheight) != 0);
        const uint32_t desktop = process.handles->desktop_window.handle;
        // Raised before create_window, so owning_combo accepts the new window during its
        // WM_NCCREATE, before dropdown holds it.
        d->opening = 1;
        live_handle_t<wnd_t> made = create_window(
            process, dropdown_style, dropdown_extended_style, qel::wstring_t(u"ComboLBox"), qel::wstring_t(),
            screen.left, screen.bottom, screen.right - screen.left, height, desktop, 0, 0, w.handle);
        d = data();
        if (d) {
            d->opening = 0;
            d->dropdown = made;
        }
        if (made) {
            SetWindowPos(process, made.handle, uint32_t(hwnd_topmost), 0, 0, 0, 0, swp_show_topmost);
            SetFocus(process, made.handle);
            // The drop-down takes the combo box's focus and accelerator hiding, set or cleared
            // together.
            const uint32_t action = (w->ui_state & uisf_hidefocus_hideaccel) ? uis_set : uis_clear;
            SendMessageA(process, made.handle, wm_updateuistate, uisf_hidefocus_hideaccel << 16 | action, 0);
        }
    } else if (!open && d->dropdown) {
        // Emptied first: a CB_SHOWDROPDOWN (FALSE) that arrives while the
        // window is being destroyed finds the list closed.
        const uint32_t handle = d->dropdown.handle;
        d->dropdown.reset();
        d->closing = 1;
        // The focus goes back to the combo box and CBN_CLOSEUP is sent only after the window is
        // gone.
        DestroyWindow(process, handle);
        if ((d = data())) d->closing = 0;
        SetFocus(process, w.handle);
        notify(cbn_closeup);
    }
    repaint();
    return 0;
}

uint32_t combo_box_t::run(uint32_t message, uint32_t wparam, uint32_t lparam) {
    combobox_data_t* d = data();
    switch (message) {
    case wm_setfocus:
        notify(cbn_setfocus);
        // The parent is told before the flag changes, and the data is fetched again because that
        // notification runs guest code.
        if ((d = data())) d->state_flags |= combobox_state::focus;
        repaint();
        return 0;
    case wm_killfocus:
        notify(cbn_killfocus);
        if ((d = data())) d->state_flags &= ~combobox_state::focus;
        repaint();
        return 0;
    case wm_enable:
        // WM_ENABLE with wparam 0 disables; any other value enables.
        if (wparam == 0)
            d->state_flags |= combobox_state::disabled;
        else
            d->state_flags &= ~combobox_state::disabled;
        repaint();
        return 0;
    case wm_paint: paint(); return 0;
    case wm_setfont: {
        const uint32_t result = DefWindowProcA(process, w.handle, message, wparam, lparam);
        // DefWindowProcA takes the font first; fit_height then sizes the box to the new item
        // height.
        fit_height();
        repaint();
        return result;
    }
    case wm_nccalcsize: return non_client_size(wparam, lparam);
    case wm_ncpaint: return non_client_paint(wparam);
    case wm_getdlgcode: return dlgc_wantarrows;
    case wm_keydown: return key(wparam);
    case wm_syskeydown:
        // Only Alt+Down opens the list; it goes through CB_SHOWDROPDOWN like a press.
        if (wparam == vk_down) SendMessageA(process, w.handle, cb_showdropdown, 1, 0);
        return 0;
    case wm_updateuistate:
        DefWindowProcA(process, w.handle, message, wparam, lparam);
        repaint();
        return 0;
    // A press toggles: it closes an open list and opens a closed one.
    case wm_lbuttondown: SendMessageA(process, w.handle, cb_showdropdown, d->dropdown ? 0 : 1, 0); return 0;
    case cb_addstring: return add_string(lparam);
    case cb_getcount: return uint32_t(d->items.size());
    // No selection returns -1 as 0xFFFFFFFF.
    case cb_getcursel: return uint32_t(d->cur_sel);
    case cb_resetcontent:
        d->items.clear();
        repaint();
        return 0;
    case cb_findstring:
    case cb_findstringexact: {
        qel::wstring_t text = read_guest_string_a(process, lparam);
        text.make_lower();
        if (!(d = data())) return cb_err;
        // Matching uses the lower-cased text against each item's key; wparam is passed on as the
        // starting index.
        return uint32_t(find_item(d->items, wparam, text, message == cb_findstringexact));
    }
    case cb_setcursel:
        // An index past the items clears the selection to -1, and that -1 is returned.
        d->cur_sel = wparam < d->items.size() ? int32_t(wparam) : -1;
        repaint();
        if (!(d = data())) return cb_err;
        return uint32_t(d->cur_sel);
    case cb_showdropdown: return show_dropdown(wparam != 0);
    case cb_getitemdata:
        if (wparam >= d->items.size()) return cb_err;
        return d->items[wparam].data;
    case cb_setitemdata:
        if (wparam >= d->items.size()) return cb_err;
        d->items[wparam].data = lparam;
        repaint();
        return 0;
    default: break;
    }
    // When stop_on_unserved reports the message as one of the table's, the answer is CB_ERR;
    // anything else goes to DefWindowProcA.
    if (stop_on_unserved(process, unserved, message, wparam, lparam, "cb_%s %Xh, %Xh\n")) return cb_err;
    return DefWindowProcA(process, w.handle, message, wparam, lparam);
}

// --- The drop-down window ---

// WM_NCCREATE of a drop-down: it takes the combo box from its creation
// parameter, starts the slide, makes its list box and fills it.
uint32_t create_dropdown(windows_process_t& process, const live_handle_t<wnd_t>& w, uint32_t createstruct) {
    // The first dword of CREATESTRUCT is lpCreateParams, where show_dropdown put the combo box's
    // handle.
    const uint32_t combo_handle = process.cpu->read_linear32(createstruct);
    w->set_long(long_combo, combo_handle);
    live_handle_t<wnd_t> combo = owning_combo(process, *w);
    combobox_data_t* d = combo_data(combo);
    if (!d) return DefWindowProcA(process, w.handle, wm_nccreate, 0, createstruct);
    // The recorded tick and full rectangle drive slide_step. The window then starts 2 pixels tall
    // and grows from there.
    d->drop_start_tick = get_tick_count(process);
    d->drop_rect = {w->x, w->y, w->x + w->width, w->y + w->height};
    const rect_t drop = d->drop_rect;
    SetTimer(process, w.handle, slide_timer, slide_step_ms, 0);
    SetWindowPos(process, w.handle, 0, 0, 0, w->width, 2, swp_nomove_nozorder_noactivate);
    // Placed where the drop-down was made; the first slide step moves it to
    // the drop-down's left edge.
    live_handle_t<wnd_t> list = create_window(
        process, list_style, 0, qel::wstring_t(u"ListBox"), qel::wstring_t(), drop.left + 1, drop.top + 1,
        (drop.right - drop.left) - 2, (drop.bottom - drop.top) - 2, w.handle, 0, 0, 0);
    if (list) {
        w->set_long(long_list, list.handle);
        // The sliding mode lets slide_step tell when the list becomes opened.
        if (listbox_data_t* ld = control_data<listbox_data_t>(*list)) ld->track_mode = track_mode::sliding;
        const live_handle_t<font_t> font = listbox_window_font(process, *combo);
        SendMessageA(process, list.handle, wm_setfont, font ? font.handle : 0, 0);
        // Each item is re-read from the combo's data, since every LB_ADDSTRING can run guest code
        // that changes or removes it. Each string is copied into a fresh guest stack block one
        // byte longer than the text, for the terminator.
        for (size_t i = 0;; ++i) {
            d = combo_data(combo);
            if (!d || i >= d->items.size()) break;
            const qel::wstring_t text = d->items[i].text;
            guest_stack_temp_t block(process, uint32_t(text.size()) + 1);
            write_guest_string_a(process, block.address, uint32_t(text.size()) + 1, text);
            SendMessageA(process, list.handle, lb_addstring, 0, block.address);
        }
        d = combo_data(combo);
        SendMessageA(process, list.handle, lb_setcursel, d ? uint32_t(d->cur_sel) : cb_err, 1);
        // The list box takes the pointer, so a click anywhere reaches it.
        SetCapture(process, list.handle);
    }
    return DefWindowProcA(process, w.handle, wm_nccreate, 0, createstruct);
}

// A drop-down whose combo box is gone: it hides itself and lets go of the
// pointer, so that the player is not left with a list that takes every
// click and chooses for nothing. It then is a plain window.
void hide_orphan(windows_process_t& process, const live_handle_t<wnd_t>& w) {
    const uint32_t list = w->get_long(long_list);
    // Cleared first, so later messages to this window no longer call hide_orphan.
    w->set_long(long_list, 0);
    KillTimer(process, w.handle, slide_timer);
    if (list && GetCapture(process) == list) ReleaseCapture(process);
    if (w->is_visible()) SetWindowPos(process, w.handle, 0, 0, 0, 0, 0, swp_hide);
}

void slide_step(windows_process_t& process, const live_handle_t<wnd_t>& w,
                const live_handle_t<wnd_t>& combo) {
    combobox_data_t* d = combo_data(combo);
    if (!d) return;
    // 64-bit, so that a long-open list does not wrap back to a short one.
    const uint64_t elapsed = uint32_t(get_tick_count(process) - d->drop_start_tick);
    // p is the percentage shown. For example, 50 ms out of 200 gives p = 25; with a 100-pixel
    // span, 25 rows show.
    const int64_t p = int64_t(std::min<uint64_t>(elapsed * 100 / slide_ms, 100));
    const int64_t span = int64_t(d->drop_rect.bottom) - d->drop_rect.top;
    const int32_t shown = int32_t(span * p / 100);
    live_handle_t<wnd_t> list = process.find_window(w->get_long(long_list));
    if (list) {
        list->x = 0;
        // The list keeps its full height and is moved up by the hidden part, y = 25 - 100 = -75 in
        // the example, so its bottom rows show first as the window grows.
        list->y = int32_t(shown - span);
        list->invalidate_visible_region(false);
    }
    SetWindowPos(process, w.handle, 0, 0, 0, w->width, shown, swp_nomove_nozorder_noactivate);
    if (p < 100) return;
    KillTimer(process, w.handle, slide_timer);
    // Clearing the start tick raises the combo's button, which the repaint shows; the list changes
    // from sliding to opened only when it has not left sliding mode meanwhile.
    if ((d = combo_data(combo))) d->drop_start_tick = 0;
    invalidate_and_paint_client(process, combo);
    if (list)
        if (listbox_data_t* ld = control_data<listbox_data_t>(*list);
            ld && ld->track_mode == track_mode::sliding)
            ld->track_mode = track_mode::opened;
}

void choose(windows_process_t& process, uint32_t list, const live_handle_t<wnd_t>& combo) {
    // With no selection in the list, the parent hears CBN_SELENDCANCEL; otherwise the combo box
    // takes the index first, then CBN_SELENDOK goes out.
    const uint32_t sel = SendMessageA(process, list, lb_getcursel, 0, 0);
    uint32_t code = cbn_selendcancel;
    if (sel != cb_err) {
        SendMessageA(process, combo.handle, cb_setcursel, sel, 0);
        code = cbn_selendok;
    }
    notify_parent(process, *combo, code);
    // The drop-down is closed and the focus returned to the combo box after the parent has heard
    // the outcome.
    SendMessageA(process, combo.handle, cb_showdropdown, 0, 0);
    SetFocus(process, combo.handle);
}

} // namespace

// --- Items and shared pieces ---

combobox_item_t::combobox_item_t(const qel::wstring_t& text) : text(text), key(text) {
    // The lower-cased key is what sorting and CB_FINDSTRING compare against.
    key.make_lower();
}

combobox_item_t::~combobox_item_t() {
    key.clear();
    text.clear();
}

combobox_data_t::~combobox_data_t() {
    dropdown.reset();
    items.clear();
}

int32_t combobox_drop_height(int32_t dropped_height, int32_t window_height, int32_t item_height,
                             int32_t count, bool no_integral_height) {
    int64_t extra = int64_t(dropped_height) - window_height;
    // The part below the closed box is at least 48 pixels; below 49 it becomes 48.
    if (extra < 49) extra = 48;
    const int64_t h = item_height > 0 ? item_height : 1;
    // Unless integral height is off, the extra is rounded up to whole items plus 2. For example,
    // dropped 200, window 24 and item 16 give 176, then 178.
    int64_t height = no_integral_height ? extra : (extra + h - 1) / h * h + 2;
    // Fewer items shrink it to fit them: 5 items make 5 * 16 + 2 = 82. With no items the height is
    // not capped. An item height of 0 or less counts as 1.
    if (count > 0 && int64_t(count) * h + 2 < height) height = int64_t(count) * h + 2;
    return int32_t(std::clamp<int64_t>(height, INT32_MIN, INT32_MAX));
}

// --- The window procedures ---

uint32_t __ComboboxWndProc(windows_process_t& process, uint32_t window, uint32_t message, uint32_t wparam,
                           uint32_t lparam) {
    live_handle_t<wnd_t> w = process.find_window(window);
    if (!w) return DefWindowProcA(process, window, message, wparam, lparam);
    if (message == wm_nccreate) {
        make_control_data<combobox_data_t>(*w);
        // A WM_SETFONT with no font fits the height to the default font right after the data is
        // made; returning 1 lets creation continue.
        __ComboboxWndProc(process, window, wm_setfont, 0, 0);
        return 1;
    }
    // Without its data the window is handled as a plain window.
    if (!control_data<combobox_data_t>(*w)) return DefWindowProcA(process, window, message, wparam, lparam);
    return combo_box_t(process, std::move(w)).run(message, wparam, lparam);
}

uint32_t __ComboLboxWndProc(windows_process_t& process, uint32_t window, uint32_t message, uint32_t wparam,
                            uint32_t lparam) {
    live_handle_t<wnd_t> w = process.find_window(window);
    if (!w) return DefWindowProcA(process, window, message, wparam, lparam);
    if (message == wm_nccreate) return create_dropdown(process, w, lparam);
    // A window that holds no combo box, such as one a guest created of this class itself, is a
    // plain window.
    if (!w->get_long(long_combo)) return DefWindowProcA(process, window, message, wparam, lparam);
    const live_handle_t<wnd_t> combo = owning_combo(process, *w);
    if (!combo) {
        // Only a drop-down that a combo box filled has a list to let go of.
        if (w->get_long(long_list)) hide_orphan(process, w);
        return DefWindowProcA(process, window, message, wparam, lparam);
    }
    const uint32_t list = w->get_long(long_list);
    switch (message) {
    // The list box keeps the focus whenever the drop-down gets it.
    case wm_setfocus: SetFocus(process, list); return 0;
    case wm_command:
        // Only commands from its own list box are handled; others go to DefWindowProcA.
        if (lparam != list || !list) return DefWindowProcA(process, window, message, wparam, lparam);
        switch (wparam >> 16) {
        // A change in the list is passed on as CBN_SELCHANGE without changing the combo's
        // selection, which choose sets only at the end.
        case lbn_selchange: notify_parent(process, *combo, cbn_selchange); break;
        case lbn_selcancel:
        case lbn_killfocus: SendMessageA(process, combo.handle, cb_showdropdown, 0, 0); break;
        case lbn_combo_choose: choose(process, list, combo); break;
        default: break;
        }
        return 0;
    // Any timer message advances the slide, whatever its id.
    case wm_timer: slide_step(process, w, combo); return 0;
    default: return DefWindowProcA(process, window, message, wparam, lparam);
    }
}

} // namespace windows
