// The frame every built-in control procedure shares, and the members of
// the window that the controls use.
#include "windows/controls/control_framework.h"

#include "i386/i386.h"
#include "machine/system.h"
#include "windows/core/guest_strings.h"
#include "windows/core/process.h"
#include "windows/core/win_constants/controls.h"
#include "windows/core/win_constants/gdi.h"
#include "windows/core/win_constants/messages.h"
#include "windows/core/win_constants/structures.h"
#include "windows/core/win_constants/styles.h"
#include "windows/gdi/dc.h"
#include "windows/gdi/gdi_objects.h"
#include "windows/gdi/guest_rect.h"
#include "windows/gdi/raster_fonts.h"
#include "windows/gdi/stock_objects.h"
#include "windows/user/frame.h"
#include "windows/user/scroll_bars.h"
#include "windows/user/user_api.h"

namespace windows {

namespace {

constexpr uint32_t ws_dlgframe_or_thickframe = ws_dlgframe | ws_thickframe;

// Longs of the fixed part a member needs before it reads one.
constexpr size_t longs_for_style = 3;
constexpr size_t longs_for_id = 4;

// Coordinates wrap in 32 bits: a guest's RECT may hold any values.
int32_t wrapped_add(int32_t a, int32_t b) {
    // Adding as unsigned keeps overflow defined: INT32_MAX plus 1 gives INT32_MIN instead of
    // undefined behaviour.
    return int32_t(uint32_t(a) + uint32_t(b));
}

rect_t inset(const rect_t& r, int32_t by) {
    // Left and top move in by `by` and right and bottom by the same amount, so inset({0,0,100,50},
    // 3) is {3,3,97,47}.
    return {wrapped_add(r.left, by), wrapped_add(r.top, by), wrapped_add(r.right, -by),
            wrapped_add(r.bottom, -by)};
}

} // namespace

// --- Window members ---

uint32_t wnd_t::get_id() const {
    // A window whose longs stop short of the id slot answers 0, which notify_parent then sends as
    // the identifier.
    return longs.size() >= longs_for_id ? get_long(window_long::id) : 0;
}

wnd_t& wnd_t::set_style(uint32_t new_style) {
    // Without a style slot nothing is stored, and the region is invalidated with false because no
    // visibility change can be seen.
    if (longs.size() < longs_for_style) return invalidate_visible_region(false);
    const uint32_t old = style();
    set_long(window_long::style, new_style);
    // The argument is true only when WS_VISIBLE differs between the old and the new style.
    return invalidate_visible_region(((old ^ new_style) & ws_visible) != 0);
}

wnd_t& wnd_t::set_extra(std::unique_ptr<extra_t>& data) {
    // Passing the window's own slot would move its object into `old` and destroy it, leaving the
    // slot empty.
    if (&data == &extra) return *this;
    // The old object goes after the slot holds the new one: its destructor
    // may release handles whose release reaches this window again.
    std::unique_ptr<extra_t> old = std::move(extra);
    extra = std::move(data);
    data.reset();
    old.reset();
    return *this;
}

rect_t wnd_t::rect_to_screen(const rect_t& r) const {
    const point_t o = parent_client_origin();
    // Every edge moves by the same origin, so the rectangle keeps its size.
    return {r.left + o.x, r.top + o.y, r.right + o.x, r.bottom + o.y};
}

// --- Shared operations ---

rect_t client_box(const wnd_t& window) {
    // A client of {10,20,110,70} gives {0,0,100,50}.
    return {0, 0, window.client.right - window.client.left, window.client.bottom - window.client.top};
}

rect_t control_client_rect(uint32_t style, rect_t r) {
    // The steps add up: WS_BORDER with WS_VSCROLL on {0,0,100,50} gives {2,2,98,48}, then
    // {2,2,82,48}.
    if (style & ws_dlgframe_or_thickframe) r = inset(r, 3);
    if (style & ws_border) r = inset(r, 2);
    if (style & ws_vscroll) r.right = wrapped_add(r.right, -16);
    if (style & ws_hscroll) r.bottom = wrapped_add(r.bottom, -16);
    return r;
}

void invalidate_and_paint_client(windows_process_t& process, const live_handle_t<wnd_t>& window) {
    // A handle whose window is gone paints nothing.
    if (!window) return;
    invalidate_and_paint(process, window, client_box(*window));
}

void draw_control_border(windows_process_t& process, const live_handle_t<wnd_t>& window, dc_t& dc,
                         rect_t& r) {
    if (!window) return;
    // Without a style slot the style counts as 0, so no ring is drawn and no bar is repainted.
    const uint32_t style = window->longs.size() >= longs_for_style ? window->style() : 0;
    // Each ring is one pixel: it is drawn only when the DC has a drawing row, but `r` shrinks
    // either way, so `r` ends at the rectangle control_client_rect gives.
    auto ring = [&](uint32_t first, uint32_t second) {
        if (dc.drawing_row) dc.drawing_row->draw_frame(dc, r, first, second);
        r = inset(r, 1);
    };
    using namespace control_colour;
    // Three rings here match the 3-pixel frame inset and the two below match the 2-pixel WS_BORDER
    // inset.
    if (style & ws_dlgframe_or_thickframe) {
        ring(face, black);
        ring(highlight, shadow);
        ring(face, face);
    }
    if (style & ws_border) {
        ring(shadow, highlight);
        ring(dark_shadow, face);
    }
    // The scroll bars are windows of their own and are repainted through their own WM_PAINT, not
    // drawn into `dc`.
    if (style & ws_vscroll) invalidate_and_paint_client(process, window->vertical_scroll_bar);
    if (style & ws_hscroll) invalidate_and_paint_client(process, window->horizontal_scroll_bar);
}

void draw_window_title_text(windows_process_t& process, dc_t& dc, const wnd_t& window, const rect_t& r,
                            uint32_t flags, rect_t& out) {
    // `out` starts as a zero-height strip at the top of `r`.
    out = {r.left, r.top, r.right, r.top};
    if (window.title.empty()) return;
    // DT_HIDEPREFIX keeps the access-key underline from being drawn when the window's keyboard
    // cues hide accelerators.
    if (window.ui_state & uisf_hideaccel) flags |= dt_hideprefix;
    live_handle_t<font_t> font(process.handles, window.font);
    live_handle_t<font_t> previous;
    const bool selected = bool(font);
    if (selected) previous = dc.select_font(std::move(font));
    // A window without a style slot counts as enabled.
    const bool disabled = window.longs.size() >= longs_for_style && (window.style() & ws_disabled);
    draw_control_text(dc, r, window.title, disabled, flags, out);
    // The DC's font is put back only when one was swapped in, so the DC is left as it was found.
    if (selected) dc.select_font(std::move(previous));
}

live_handle_t<font_t> control_font(windows_process_t& process, const wnd_t& window) {
    live_handle_t<font_t> font(process.handles, window.font);
    if (font) return font;
    const auto& stock = process.handles->stock_objects;
    // The bounds check guards a stock list too short to hold SYSTEM_FONT.
    if (stock.size() > system_font && stock[system_font])
        return live_handle_t<font_t>(process.handles, stock[system_font].handle);
    return {};
}

live_handle_t<brush_t> control_brush(windows_process_t& process, uint32_t target, uint32_t message,
                                     uint32_t dc, uint32_t control) {
    // Any answer is taken as a handle; 0 or a handle that is no live brush leaves `brush` empty
    // and falls through.
    live_handle_t<brush_t> brush(process.handles, SendMessageA(process, target, message, dc, control));
    if (brush) return brush;
    brush.assign_handle(process.handles, DefWindowProcA(process, target, message, dc, control));
    if (brush) return brush;
    const auto& stock = process.handles->stock_objects;
    if (stock.size() > ltgray_brush && stock[ltgray_brush])
        brush.assign_handle(process.handles, stock[ltgray_brush].handle);
    return brush;
}

void notify_parent(windows_process_t& process, const wnd_t& window, uint32_t code, bool post) {
    // The id is cut to 16 bits: id 0x1234 with code 1 gives wParam 0x00011234.
    const uint32_t wparam = (window.get_id() & 0xFFFF) | code << 16;
    // In the 16-bit form lParam is the handle's low word with the code above it.
    if (post && process.is_16bit) {
        // A 16-bit process's queue holds its messages in their 16-bit form,
        // which its procedures are given as they are: the id alone, and the
        // control's handle with the code in lParam.
        PostMessageA(process, window.parent_handle(), wm_command, window.get_id() & 0xFFFF,
                     (window.handle & 0xFFFF) | code << 16);
    } else if (post)
        PostMessageA(process, window.parent_handle(), wm_command, wparam, window.handle);
    else
        SendMessageA(process, window.parent_handle(), wm_command, wparam, window.handle);
}

uint32_t control_nccalcsize(windows_process_t& process, const wnd_t& window, uint32_t wparam, uint32_t rect,
                            int32_t extra) {
    // Only the wParam-0 form with a bare RECT is served; the answer is 0 in both cases.
    if (wparam != 0) {
        if (process.system) process.system->fatal_error("WM_NCCALCSIZE called with wparam != 0");
        return 0;
    }
    const uint32_t style = window.longs.size() >= longs_for_style ? window.style() : 0;
    // For WS_BORDER and extra 1, {0,0,100,20} becomes {2,2,98,18} and then {3,3,97,17}.
    const rect_t r = inset(control_client_rect(style, read_guest_rect(*process.cpu, rect)), extra);
    write_guest_rect(*process.cpu, rect, r);
    return 0;
}

bool stop_on_unserved(windows_process_t& process, std::span<const unserved_message_t> table, uint32_t message,
                      uint32_t wparam, uint32_t lparam, const char* format) {
    // The first entry naming the message is used.
    for (const unserved_message_t& u : table)
        if (u.message == message) {
            if (process.system) {
                qel::string_t text;
                text.format(format, u.text, wparam, lparam);
                process.system->fatal_error("%s", text.c_str());
            }
            // True is answered even when no system is attached to report to, so the caller still
            // fails the message.
            return true;
        }
    return false;
}

// --- The paint frame ---

namespace detail {

struct paint_block_t {
    // The PAINTSTRUCT's room on the guest stack lasts as long as this block.
    explicit paint_block_t(windows_process_t& process) : stack(process, paintstruct_size) {}
    guest_stack_temp_t stack;
    live_handle_t<dc_t> dc;
};

paint_frame_t::paint_frame_t(windows_process_t& process, uint32_t window) : process(process), window(window) {
    block = std::make_unique<paint_block_t>(process);
    address = block->stack.address;
    // The block is zeroed first so it holds no leftover stack bytes.
    const uint8_t zeros[paintstruct_size] = {};
    process.cpu->write_linear(address, zeros, paintstruct_size);
    dc_handle = BeginPaint(process, window, address);
    block->dc.assign_handle(process.handles, dc_handle);
    // When there is no drawing row or the clip region is empty, `dc` stays null and the body is
    // skipped, but the destructor still calls EndPaint.
    if (block->dc && block->dc->drawing_row && block->dc->clip_region && !block->dc->clip_region->empty())
        dc = block->dc.get();
}

paint_frame_t::~paint_frame_t() {
    // The DC reference is dropped before EndPaint is given the window, and the stack block is
    // released only after EndPaint, which gets its `address`.
    dc = nullptr;
    block->dc.reset();
    EndPaint(process, window, address);
    // The stack block goes last.
    block.reset();
}

} // namespace detail

void send_vertical_bar_info(windows_process_t& process, const wnd_t& window, uint32_t mask, int32_t max,
                            int32_t page) {
    const live_handle_t<wnd_t> bar = built_in_scroll_bar(window, sb_vert);
    // Only a built-in vertical bar is updated; a window without one gets nothing.
    if (!bar) return;
    guest_stack_temp_t info(process, scrollinfo_size);
    // These are the seven SCROLLINFO dwords in order: size, mask, min 0, max, page, pos 0 and
    // track position 0.
    const uint32_t fields[7] = {scrollinfo_size, mask, 0, uint32_t(max), uint32_t(page), 0, 0};
    for (uint32_t i = 0; i < 7; ++i)
        process.cpu->write_linear32(info.address + 4 * i, fields[i]);
    // wParam 1 asks the bar to redraw.
    SendMessageA(process, bar.handle, sbm_setscrollinfo, 1, info.address);
}

} // namespace windows
