// The "Button" class: push buttons, check boxes, radio buttons, group boxes,
// user and owner-drawn buttons. The state lives in the first window-extra
// dword, where guest code can read it with GetWindowLong(hwnd, 0), so the
// button has no data object of its own.
#include <array>
#include <cstring>

#include "i386/i386.h"
#include "machine/system.h"
#include "windows/controls/control_framework.h"
#include "windows/core/guest_strings.h"
#include "windows/core/process.h"
#include "windows/core/win_constants/controls.h"
#include "windows/core/win_constants/gdi.h"
#include "windows/core/win_constants/input.h"
#include "windows/core/win_constants/messages.h"
#include "windows/core/win_constants/styles.h"
#include "windows/core/win_constants/window_calls.h"
#include "windows/gdi/dc.h"
#include "windows/gdi/gdi_objects.h"
#include "windows/gdi/raster_fonts.h"
#include "windows/user/keyboard.h"
#include "windows/user/user_api.h"
#include "windows/user/user_ui_api.h"

namespace windows {

namespace {

// The state dword's bits.
namespace state {
// Implements the button procedure around a state dword: each message reads it into a working copy
// and changes that copy. At the end, the copy is stored and the client repainted only when it
// differs from what was read. The copy's disabled bit is rebuilt from WS_DISABLED on every
// message. Painting picks a drawer by the low four style bits; check boxes and radio buttons use
// 16 x 16 glyph tables built at compile time. Mouse and space-key clicks both end in
// button_auto_toggle. After calls that can send messages back to this button, the stored dword is
// read again so bits set meanwhile are kept.
constexpr uint32_t disabled = 0x01;
constexpr uint32_t focus = 0x04;
constexpr uint32_t pushed = 0x08;
constexpr uint32_t checked = 0x10;
constexpr uint32_t indeterminate = 0x20;
} // namespace state

// The style's bits of the text's alignment across and down the button.
constexpr uint32_t horizontal_alignment_mask = bs_left | bs_right;
// Both bits set, or neither, counts as centred: the painters compare the masked style against
// bs_top and bs_bottom alone and fall through to the centre for anything else.
constexpr uint32_t vertical_alignment_mask = bs_top | bs_bottom;

// The state dword sits at window-extra offset 0: the seventh long.
constexpr size_t longs_for_state = 7;
// With fewer longs than these counts, read_state answers 0, store_state drops the write and
// button_style answers 0, so a window of this class without the extra dword still runs as a button
// with no state.
constexpr size_t longs_for_style = 3;

// DRAWITEMSTRUCT of a button.
namespace drawitem {
// Twelve dwords, as filled by paint_owner_drawn.
constexpr uint32_t size = 48;
} // namespace drawitem

// --- The check-box and radio-button glyphs ---
//
// Nine 16 x 16 pictures per table at four bits a pixel, index 3 x check
// state (unchecked, checked, indeterminate) + look (normal, disabled,
// pushed); a row holds the nine pictures' rows in turn, the leftmost pixel
// in the top nibble. Pixel values index the controls' glyph colours.
constexpr uint8_t px_black = 0;
// These values index glyph_colours; px_clear is what blank_table leaves in every pixel that a
// glyph does not set.
constexpr uint8_t px_shadow = 1;
constexpr uint8_t px_face = 2;
constexpr uint8_t px_white = 3;
constexpr uint8_t px_clear = 15;

using glyph_table_t = std::array<uint64_t, 16 * 9>;

// Row y of glyph g is word y * 9 + g; pixel x sits at bit 4 * (15 - x). For example, x = 0 is the
// top nibble (shift 60) and x = 15 the bottom one (shift 0). Only that nibble is replaced.
constexpr void put_pixel(glyph_table_t& table, int glyph, int x, int y, uint8_t value) {
    uint64_t& word = table[size_t(y * 9 + glyph)];
    const int shift = 4 * (15 - x);
    word = (word & ~(uint64_t(0xF) << shift)) | uint64_t(value) << shift;
}

// All bits set makes every nibble 15, so each pixel starts as px_clear.
constexpr glyph_table_t blank_table() {
    glyph_table_t table{};
    for (uint64_t& word : table)
        word = ~uint64_t(0);
    return table;
}

// A 13 x 13 box at (1, 1): shadow over white, black over face, a 9 x 9
// well; a three-pixel-thick check mark or a 5 x 5 square inside.
constexpr glyph_table_t make_check_boxes() {
    // The frame's tests run in order, so a corner takes the first colour that matches. For
    // example, (0, 12) is shadow, not white, and (1, 11) is black, not face.
    glyph_table_t table = blank_table();
    constexpr int origin = 1;
    constexpr int check_x[7] = {1, 2, 3, 4, 5, 6, 7};
    constexpr int check_y[7] = {3, 4, 5, 4, 3, 2, 1};
    for (int glyph = 0; glyph < 9; ++glyph) {
        // check is 0 for unchecked, 1 for checked and 2 for indeterminate; glyph % 3 is the look,
        // and only the normal look (0) gets a white well.
        const int check = glyph / 3;
        const bool plain_well = glyph % 3 == 0;
        for (int y = 0; y < 13; ++y)
            for (int x = 0; x < 13; ++x) {
                uint8_t v = plain_well ? px_white : px_face;
                if (x == 0 || y == 0)
                    v = px_shadow;
                else if (x == 12 || y == 12)
                    v = px_white;
                else if (x == 1 || y == 1)
                    v = px_black;
                else if (x == 11 || y == 11)
                    v = px_face;
                put_pixel(table, glyph, origin + x, origin + y, v);
            }
        // The well starts two pixels into the box, at absolute 3. The check mark's columns 1 to 7
        // land at x 4 to 10. Each column is three pixels tall from its check_y, so the first
        // column covers rows 6 to 8.
        const int well = origin + 2;
        if (check == 1)
            for (int i = 0; i < 7; ++i)
                for (int t = 0; t < 3; ++t)
                    put_pixel(table, glyph, well + check_x[i], well + check_y[i] + t, px_black);
        // The indeterminate square covers well offsets 2 to 6, absolute x and y 5 to 9.
        if (check == 2)
            for (int y = 2; y < 7; ++y)
                for (int x = 2; x < 7; ++x)
                    put_pixel(table, glyph, well + x, well + y, px_black);
    }
    return table;
}

// A 12 x 12 circle at (2, 2): its outer ring shadow on the upper-left arc
// and white on the lower-right, its inner ring black and face, the well
// inside; a 4 x 4 dot without its corners, or a full 4 x 4 square.
constexpr glyph_table_t make_radio_buttons() {
    glyph_table_t table = blank_table();
    constexpr int origin = 2;
    for (int glyph = 0; glyph < 9; ++glyph) {
        const int check = glyph / 3;
        const bool plain_well = glyph % 3 == 0;
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 12; ++x) {
                // Twice the distance from the centre (5.5, 5.5), squared.
                const int d2 = (2 * x - 11) * (2 * x - 11) + (2 * y - 11) * (2 * y - 11);
                // The sign of x + y - 11 splits the circle along its anti-diagonal into the
                // shadowed upper-left and the lit lower-right half.
                const bool upper_left = x + y < 11;
                uint8_t v = px_clear;
                // Since d2 is the squared doubled distance, the outer ring covers distances 5 to 6
                // from the centre, the inner ring 4 to 5, and the well anything nearer. For
                // example, (0, 5) gives 121 + 1 = 122, so it is on the outer ring and is shadow
                // because 0 + 5 < 11. Pixels past 6 stay clear.
                if (d2 >= 100 && d2 < 144)
                    v = upper_left ? px_shadow : px_white;
                else if (d2 >= 64 && d2 < 100)
                    v = upper_left ? px_black : px_face;
                else if (d2 < 64)
                    v = plain_well ? px_white : px_face;
                if (v != px_clear) put_pixel(table, glyph, origin + x, origin + y, v);
            }
        // The mark spans x and y 4 to 7 inside the circle, absolute 6 to 9. For a checked button
        // the four corner pixels are skipped, leaving a rounded dot; for an indeterminate one all
        // sixteen are drawn.
        for (int y = 4; y < 8; ++y)
            for (int x = 4; x < 8; ++x) {
                const bool corner = (x == 4 || x == 7) && (y == 4 || y == 7);
                if (check == 2 || (check == 1 && !corner))
                    put_pixel(table, glyph, origin + x, origin + y, px_black);
            }
    }
    return table;
}

constexpr glyph_table_t check_box_glyphs = make_check_boxes();
constexpr glyph_table_t radio_button_glyphs = make_radio_buttons();

// Only indexes 0 to 4 are given, in the order of the px_ constants; the other eleven entries are
// zero.
constexpr std::array<uint32_t, 16> glyph_colours = {control_colour::black, control_colour::shadow,
                                                    control_colour::face, control_colour::highlight,
                                                    control_colour::dark_shadow};

bool is_radio(uint32_t type) {
    return type == bs_radiobutton || type == bs_autoradiobutton;
}

rect_t inset(const rect_t& r) {
    return {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
}

uint32_t read_state(const wnd_t& w) {
    // window_long::extra is offset 0 of the window-extra bytes, the dword that guest code reads
    // with GetWindowLong(hwnd, 0).
    return w.longs.size() >= longs_for_state ? w.get_long(window_long::extra) : 0;
}

void store_state(wnd_t& w, uint32_t value) {
    if (w.longs.size() >= longs_for_state) w.set_long(window_long::extra, value);
}

uint32_t button_style(const wnd_t& w) {
    return w.longs.size() >= longs_for_style ? w.style() : 0;
}

bool holds_capture(windows_process_t& process, const wnd_t& w) {
    // Compares window objects, not handles, so a stale or absent capture handle that finds no
    // window never matches this button.
    const live_handle_t<wnd_t> capture = process.find_window(GetCapture(process));
    return capture.get() == &w;
}

bool pointer_inside(const wnd_t& w, uint32_t lparam) {
    // The coordinates are signed 16-bit halves of lparam. For example, 0xFFFF0005 gives x = 5 and
    // y = -1, which lies outside. right and bottom are exclusive.
    const int32_t x = int16_t(lparam & 0xFFFF);
    const int32_t y = int16_t(lparam >> 16);
    const rect_t c = client_box(w);
    return x >= 0 && x < c.right && y >= 0 && y < c.bottom;
}

// The click: the automatic types change their check state (an automatic
// radio button unchecks the other radio buttons of its group first), then
// the parent hears BN_CLICKED once this message is done.
void button_auto_toggle(windows_process_t& process, const live_handle_t<wnd_t>& w, uint32_t& working) {
    const uint32_t type = button_style(*w) & 0xF;
    // BS_AUTO3STATE cycles unchecked to indeterminate, indeterminate to checked, and checked back
    // to unchecked.
    if (type == bs_autocheckbox) working ^= state::checked;
    if (type == bs_auto3state) {
        if (working & state::checked)
            working &= ~(state::checked | state::indeterminate);
        else if (working & state::indeterminate)
            working = (working & ~state::indeterminate) | state::checked;
        else
            working |= state::indeterminate;
    }
    if (type == bs_autoradiobutton) {
        const handle_table_t* table = process.handles;
        // The group begins at the last WS_GROUP window above this one.
        if (!(button_style(*w) & ws_group)) {
            live_handle_t<wnd_t> sibling = w->previous_sibling();
            // Each sibling that answers DLGC_RADIOBUTTON is unchecked through BM_SETCHECK, which
            // runs its own procedure and stores its own state. The walk stops at the first window
            // that answers otherwise, or after unchecking the WS_GROUP sibling. The step bound
            // ends the loop if the sibling chain ever loops back.
            for (uint32_t steps = 0; sibling && steps < handle_table_t::slot_count; ++steps) {
                if (SendMessageA(process, sibling.handle, wm_getdlgcode, 0, 0) != dlgc_radiobutton) break;
                SendMessageA(process, sibling.handle, bm_setcheck, 0, 0);
                if (button_style(*sibling) & ws_group) break;
                sibling = sibling->previous_sibling();
            }
        }
        // It ends before the next WS_GROUP window.
        live_handle_t<wnd_t> sibling(table, w->next_sibling);
        // Forward, a WS_GROUP sibling belongs to the next group, so it stops the walk before it is
        // unchecked. The raw next_sibling handle ends the walk at 0.
        for (uint32_t steps = 0; sibling && w->next_sibling && steps < handle_table_t::slot_count; ++steps) {
            if (SendMessageA(process, sibling.handle, wm_getdlgcode, 0, 0) != dlgc_radiobutton) break;
            if (button_style(*sibling) & ws_group) break;
            SendMessageA(process, sibling.handle, bm_setcheck, 0, 0);
            const uint32_t next = sibling->next_sibling;
            if (!next) break;
            sibling.assign_handle(table, next);
        }
        // Checked last, after every sibling's BM_SETCHECK, so this button is the only checked one
        // in its group.
        working |= state::checked;
    }
    // Clearing pushed here makes the end of the window procedure store and repaint the released
    // look.
    working &= ~state::pushed;
    notify_parent(process, *w, bn_clicked, true);
}

uint32_t check_state_of(uint32_t s) {
    // The checked bit wins when both are set. For example, state 0x30 reads as 1, 0x20 as 2 and
    // 0x00 as 0, the BM_GETCHECK values.
    return (s & state::checked) ? 1 : (s & state::indeterminate) ? 2 : 0;
}

// --- Painting ---

void paint_push_button(windows_process_t& process, dc_t& dc, const wnd_t& w, uint32_t s, uint32_t style) {
    using namespace control_colour;
    const drawing_ops_t& row = *dc.drawing_row;
    rect_t r = client_box(w);
    const bool pushed = (s & state::pushed) != 0;
    // A default push button gets an extra black ring, so its face is one pixel smaller on each
    // side.
    if ((style & 0xF) == bs_defpushbutton) {
        row.draw_frame(dc, r, black, black);
        r = inset(r);
    }
    // Raised takes two rings (highlight over dark shadow, then face over shadow); pushed takes one
    // shadow ring, so the pushed face is one pixel larger.
    if (!pushed) {
        row.draw_frame(dc, r, highlight, dark_shadow);
        r = inset(r);
        row.draw_frame(dc, r, face, shadow);
    } else {
        row.draw_frame(dc, r, shadow, shadow);
    }
    r = inset(r);
    row.fill_solid(dc, r, face);
    // The focus rectangle is taken before the text is offset for pushing, so it stays still while
    // the label moves.
    rect_t focus = r;
    uint32_t flags = (style & horizontal_alignment_mask) == bs_left    ? dt_left
                     : (style & horizontal_alignment_mask) == bs_right ? dt_right
                                                                       : dt_center;
    flags |= (style & vertical_alignment_mask) == bs_top      ? dt_top
             : (style & vertical_alignment_mask) == bs_bottom ? dt_bottom
                                                              : dt_vcenter;
    if (!(style & bs_multiline)) flags |= dt_singleline;
    // A pushed label is drawn one pixel right and down.
    if (pushed) r = {r.left + 1, r.top + 1, r.right + 1, r.bottom + 1};
    // The face colour behind the text, whatever mode the DC is in.
    dc.background_colour = face;
    dc.background_mode = transparent;
    rect_t out;
    draw_window_title_text(process, dc, w, r, flags, out);
    // The focus bit is read from the stored dword, and the frame sits one pixel inside the face.
    if ((read_state(w) & state::focus) && !(w.ui_state & uisf_hidefocus))
        row.draw_focus_frame(dc, inset(focus));
}

void paint_check_box(windows_process_t& process, dc_t& dc, const live_handle_t<wnd_t>& w, uint32_t dc_handle,
                     uint32_t s, uint32_t style) {
    const rect_t r = client_box(*w);
    // The whole client is filled with the brush the parent returns for WM_CTLCOLORBTN, so the
    // glyph and label sit on the parent's colour.
    dc.fill_rect(r, control_brush(process, w->parent_handle(), wm_ctlcolorbtn, dc_handle, w.handle));
    const uint32_t line = (style & bs_multiline) ? 0 : dt_singleline;
    // Text starts at x 20, to the right of the 16-pixel glyph drawn at x 0. A DT_CALCRECT pass
    // measures it first.
    rect_t t{20, r.top, r.right, r.bottom};
    rect_t measured;
    draw_window_title_text(process, dc, *w, t, dt_calcrect | line, measured);
    const int32_t text_height = measured.bottom - measured.top;
    const live_handle_t<font_t> font = control_font(process, *w);
    const int32_t h = font ? font->metrics.tmHeight : 16;
    // a and b centre the smaller of the 16-pixel glyph and the font's height against the larger.
    // For example, with h = 12, a = 2 and b = 0, so top-aligned text starts 2 pixels down and the
    // glyph at the top. With h = 20, a = 0 and b = 2.
    const int32_t a = std::max((16 - h) / 2, 0);
    const int32_t b = std::max((h - 16) / 2, 0);
    int32_t glyph_top;
    if ((style & vertical_alignment_mask) == bs_top) {
        t.top = r.top + a;
        glyph_top = r.top + b;
    } else if ((style & vertical_alignment_mask) == bs_bottom) {
        t.top = r.bottom - a - text_height;
        glyph_top = r.bottom - b - 16;
    } else {
        t.top = r.top + (r.bottom - r.top - text_height) / 2;
        glyph_top = r.top + (r.bottom - r.top - 16) / 2;
    }
    t.bottom = t.top + text_height;
    t.right = measured.right;
    const int32_t width = t.right - t.left;
    // Left alignment keeps the rectangle from x 20 to the measured right edge; the other two cases
    // move it by its measured width.
    if ((style & horizontal_alignment_mask) == bs_right) {
        t.left = r.right - width;
        t.right = r.right;
    } else if ((style & horizontal_alignment_mask) == bs_center) {
        t.left = (r.right - t.right) / 2;
        t.right = t.left + width;
    }
    // Disabled takes precedence over pushed. For example, a checked, pushed button uses glyph 3 *
    // 1 + 2 = 5, whose row y is word y * 9 + 5.
    const uint32_t look = (s & state::disabled) ? 1 : (s & state::pushed) ? 2 : 0;
    const glyph_table_t& glyphs = is_radio(style & 0xF) ? radio_button_glyphs : check_box_glyphs;
    dc.draw_glyph16(0, glyph_top, glyphs.data() + 3 * check_state_of(s) + look, 9, glyph_colours.data());
    rect_t o;
    draw_window_title_text(process, dc, *w, t, line, o);
    // Without a title there is no text to frame: no focus frame either.
    if ((read_state(*w) & state::focus) && !(w->ui_state & uisf_hidefocus) && !w->title.empty()) {
        // The frame grows around the drawn text, by 2 pixels up, right and down and 1 left, and is
        // kept inside the client on every side but the left.
        o.top = std::max(o.top - 2, r.top);
        o.left -= 1;
        o.right = std::min(o.right + 2, r.right);
        o.bottom = std::min(o.bottom + 2, r.bottom);
        dc.drawing_row->draw_focus_frame(dc, o);
    }
}

void paint_group_box(windows_process_t& process, dc_t& dc, const live_handle_t<wnd_t>& w,
                     uint32_t dc_handle) {
    using namespace control_colour;
    const live_handle_t<brush_t> brush =
        control_brush(process, w->parent_handle(), wm_ctlcolorbtn, dc_handle, w.handle);
    const live_handle_t<font_t> font = control_font(process, *w);
    const int32_t h = font ? font->metrics.tmHeight : 16;
    rect_t g = client_box(*w);
    // The frame's top edge runs through the middle of the title's line, h / 2 down.
    g.top = h / 2;
    // Two rings with swapped colours, the second one pixel inside, give the etched line.
    dc.drawing_row->draw_frame(dc, g, shadow, highlight);
    dc.drawing_row->draw_frame(dc, inset(g), highlight, shadow);
    if (w->title.empty()) return;
    const int64_t title_width =
        font ? font->text_width(std::u16string_view(w->title.data(), w->title.size())) : 0;
    // The brush fill from x 7 to 11 + title width clears the frame lines behind the title, and the
    // text is drawn from x 9. Without a font the width is 0, giving 11. The cap keeps the sum
    // inside int32.
    const int32_t label_right = int32_t(std::min<int64_t>(11 + title_width, INT32_MAX / 2));
    dc.fill_rect({7, 0, label_right, h}, brush);
    rect_t out;
    draw_window_title_text(process, dc, *w, {9, 0, label_right - 2, h}, 0, out);
}

void paint_owner_drawn(windows_process_t& process, const live_handle_t<wnd_t>& w, uint32_t dc_handle,
                       uint32_t s) {
    using namespace drawitem;
    const bool pushed = (s & state::pushed) != 0;
    const bool focused = (s & state::focus) != 0;
    const rect_t r = client_box(*w);
    // The DRAWITEMSTRUCT fields in order: CtlType, CtlID, itemID, itemAction, itemState, hwndItem,
    // hDC, rcItem's four edges, and itemData.
    const uint32_t fields[12] = {odt_button,
                                 w->get_id(),
                                 0,
                                 oda_drawentire | (pushed ? oda_select : 0) | (focused ? oda_focus : 0),
                                 (pushed ? ods_selected : 0) | ((s & state::disabled) ? ods_disabled : 0) |
                                     (focused ? ods_focus : 0),
                                 w.handle,
                                 dc_handle,
                                 uint32_t(r.left),
                                 uint32_t(r.top),
                                 uint32_t(r.right),
                                 uint32_t(r.bottom),
                                 0};
    // The block lives on the guest stack until this function returns, so it is valid for the whole
    // WM_DRAWITEM call that receives its address.
    guest_stack_temp_t block(process, size);
    for (uint32_t i = 0; i < 12; ++i)
        process.cpu->write_linear32(block.address + 4 * i, fields[i]);
    SendMessageA(process, w->parent_handle(), wm_drawitem, w->get_id(), block.address);
}

void paint_button(windows_process_t& process, const live_handle_t<wnd_t>& w, uint32_t s) {
    const uint32_t style = button_style(*w);
    paint_control(process, w.handle, [&](dc_t& dc, uint32_t dc_handle) {
        // The type is the low four style bits; any value without a case gets a single
        // highlight-over-black ring and nothing else.
        switch (style & 0xF) {
        case bs_pushbutton:
        case bs_defpushbutton: paint_push_button(process, dc, *w, s, style); break;
        case bs_checkbox:
        case bs_autocheckbox:
        case bs_radiobutton:
        case bs_3state:
        case bs_auto3state:
        case bs_autoradiobutton: paint_check_box(process, dc, w, dc_handle, s, style); break;
        case bs_groupbox: paint_group_box(process, dc, w, dc_handle); break;
        case bs_userbutton: notify_parent(process, *w, bn_paint); break;
        case bs_ownerdraw: paint_owner_drawn(process, w, dc_handle, s); break;
        default: {
            const rect_t c = client_box(*w);
            dc.drawing_row->draw_frame(dc, inset(c), control_colour::highlight, control_colour::black);
        }
        }
    });
}

} // namespace

uint32_t __ButtonWndProc(windows_process_t& process, uint32_t window, uint32_t message, uint32_t wparam,
                         uint32_t lparam) {
    live_handle_t<wnd_t> w = process.find_window(window);
    if (!w) return DefWindowProcA(process, window, message, wparam, lparam);
    uint32_t stored = read_state(*w);
    const uint32_t style = button_style(*w);
    // The disabled bit always comes from the style, so the stored bit never survives to the next
    // message; WM_ENABLE changes only this message's copy.
    uint32_t working = (stored & ~state::disabled) | ((style & ws_disabled) ? state::disabled : 0);
    const uint32_t type = style & 0xF;
    const bool disabled = (working & state::disabled) != 0;
    uint32_t result = 0;
    switch (message) {
    case wm_setfocus:
        if (style & bs_notify) notify_parent(process, *w, bn_setfocus);
        working |= state::focus;
        break;
    case wm_killfocus:
        if (style & bs_notify) notify_parent(process, *w, bn_killfocus);
        working &= ~state::focus;
        break;
    case wm_enable: working = wparam ? working & ~state::disabled : working | state::disabled; break;
    case wm_paint: paint_button(process, w, working); break;
    case wm_erasebkgnd: {
        if (type == bs_groupbox) break;
        live_handle_t<dc_t> dc(process.handles, wparam);
        // Nothing is filled for a missing DC or an empty clip region, and group boxes are never
        // erased.
        if (!dc || !dc->clip_region || dc->clip_region->empty()) break;
        // Asked of the parent, as painting asks it, so that a check box and
        // its erase agree on the colour.
        dc->fill_rect(client_box(*w),
                      control_brush(process, w->parent_handle(), wm_ctlcolorbtn, wparam, window));
        break;
    }
    case wm_cancelmode:
        if (holds_capture(process, *w)) {
            ReleaseCapture(process);
            // The capture change may have been answered by the button.
            stored = read_state(*w);
            // The re-read keeps bits that ReleaseCapture's messages stored, while disabled still
            // follows this message's copy.
            working = (stored & ~state::disabled) | (working & state::disabled);
            working &= ~state::pushed;
        }
        break;
    // Any working value differs from its complement, so the end always stores and repaints after a
    // style change.
    case wm_stylechanged: stored = ~working; break;
    case wm_nchittest:
        // HTTRANSPARENT lets clicks on a group box reach the windows beneath it.
        if (type == bs_groupbox) return httransparent;
        return DefWindowProcA(process, window, message, wparam, lparam);
    case wm_getdlgcode:
        result = type == bs_pushbutton      ? dlgc_undefpushbutton
                 : type == bs_defpushbutton ? dlgc_defpushbutton
                 : is_radio(type)           ? dlgc_radiobutton
                 : type == bs_groupbox      ? dlgc_static
                                            : dlgc_button;
        break;
    case bm_getcheck: result = check_state_of(working); break;
    case bm_setcheck:
        working &= ~(state::checked | state::indeterminate);
        // Any wparam other than 1 or 2 leaves the button unchecked.
        if (wparam == 1) working |= state::checked;
        if (wparam == 2) working |= state::indeterminate;
        break;
    case bm_getstate:
        // The check value sits in the low bits, with 4 for pushed and 8 for focus, as BM_GETSTATE
        // reports them.
        result = check_state_of(working) | ((working & state::pushed) ? 4 : 0) |
                 ((working & state::focus) ? 8 : 0);
        break;
    case bm_setstate: working = wparam ? working | state::pushed : working & ~state::pushed; break;
    case bm_setstyle:
        if ((style & 0xFFFF) != (wparam & 0xFFFF)) {
            // Only the low 16 bits of the style are replaced; the window-style high word is kept.
            SetWindowLongA(process, window, int32_t(gwl_style), (style & 0xFFFF0000) | (wparam & 0xFFFF));
            // WM_STYLECHANGED came back while the style was stored.
            stored = read_state(*w);
            working = (stored & ~state::disabled) | (working & state::disabled);
            // Flipping the stored checked bit makes it differ from working, which forces the store
            // and repaint at the end when lparam asks for a redraw.
            if (lparam) stored ^= state::checked;
        }
        break;
    case bm_click:
    case bm_getimage:
    case bm_setimage:
    case bm_setdontclick: {
        // names is indexed by the message's distance from bm_click, so its order follows the four
        // message numbers.
        static const char* const names[] = {"bm_CLICK", "bm_GETIMAGE", "bm_SETIMAGE", "bm_SETDONTCLICK"};
        if (process.system) process.system->fatal_error("%s", names[message - bm_click]);
        return 0;
    }
    case wm_keydown:
        if (!disabled && wparam == vk_space) working |= state::pushed;
        break;
    case wm_keyup:
        // The key-up runs the click even if no key-down pushed the button first;
        // button_auto_toggle also clears pushed.
        if (!disabled && wparam == vk_space) button_auto_toggle(process, w, working);
        break;
    case wm_updateuistate:
        DefWindowProcA(process, window, message, wparam, lparam);
        invalidate_and_paint_client(process, w);
        break;
    case wm_mousemove:
        if (holds_capture(process, *w))
            working = pointer_inside(*w, lparam) ? working | state::pushed : working & ~state::pushed;
        break;
    case wm_lbuttondown:
        if (disabled) break;
        SetFocus(process, window);
        SetCapture(process, window);
        // WM_SETFOCUS stored the focus bit while this message waited: start
        // again from what is stored now, so that the bit survives.
        stored = read_state(*w);
        working = (stored & ~state::disabled) | (working & state::disabled);
        working |= state::pushed;
        break;
    case wm_lbuttonup:
        // A release without capture (no press on this button, or capture lost) does nothing. The
        // click counts only when the pointer is still inside.
        if (!holds_capture(process, *w)) break;
        ReleaseCapture(process);
        stored = read_state(*w);
        working = (stored & ~state::disabled) | (working & state::disabled);
        working &= ~state::pushed;
        if (pointer_inside(*w, lparam)) button_auto_toggle(process, w, working);
        break;
    default: return DefWindowProcA(process, window, message, wparam, lparam);
    }
    // A radio button is a tab stop only while it is checked. The style long is written directly,
    // without WM_STYLECHANGED, and only the visible region is invalidated.
    if (is_radio(type) && w->longs.size() >= longs_for_style) {
        const uint32_t now = w->style();
        const uint32_t wanted = (working & state::checked) ? now | ws_tabstop : now & ~ws_tabstop;
        if (wanted != now) {
            w->set_long(window_long::style, wanted);
            w->invalidate_visible_region(false);
        }
    }
    // A window with too few longs never stores, and therefore never repaints here.
    if (working != stored && w->longs.size() >= longs_for_state) {
        store_state(*w, working);
        invalidate_and_paint_client(process, w);
    }
    return result;
}

} // namespace windows
