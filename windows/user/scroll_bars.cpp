// A window's built-in scroll bars and the scroll-bar functions. A window
// with WS_HSCROLL or WS_VSCROLL gets real "ScrollBar" windows, made on
// demand by the client-area computation and placed in 16-pixel strips below
// and to the right of the client area; a bar is hidden, not destroyed, when
// its style bit goes. The bars live in the window's two slots, outside its
// child list. The functions turn into SBM_ messages to those bars (or to a
// control for SB_CTL): the control keeps the range, page and position.
#include "windows/user/scroll_bars.h"
#include "windows/kernel/kernel_api.h"

#include <algorithm>
#include <memory>

#include "i386/i386.h"
#include "windows/core/cothread.h"
#include "windows/core/guest_strings.h"
#include "windows/core/machine.h"
#include "windows/core/process.h"
#include "windows/core/win_constants/controls.h"
#include "windows/core/win_constants/errors.h"
#include "windows/core/win_constants/messages.h"
#include "windows/core/win_constants/structures.h"
#include "windows/core/win_constants/styles.h"
#include "windows/core/win_constants/window_calls.h"
#include "windows/user/user_api.h"
#include "windows/user/user_ui_api.h"
#include "windows/user/window.h"

namespace windows {

namespace {

// SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED.
constexpr uint32_t swp_frame_only =
    swp_nosize | swp_nomove | swp_nozorder | swp_noactivate | swp_framechanged;

// The width of a vertical bar and the height of a horizontal one; also the side of the corner
// square left when both show.
constexpr int32_t thickness = 16;

// The bars are windows whose procedure is reached through the guest: only
// from a cothread.
bool guest_code_can_run(const windows_process_t& process) {
    // False with no machine or no fibers as well as on the main fiber; update_scroll_bars then
    // does nothing.
    return process.machine && process.machine->fibers && !process.machine->fibers->on_main();
}

// The slot's bar goes; the new one (or none) takes its place with a
// reference and a pin. The old bar loses exactly the slot's pin: once its
// pins are gone it closes, and it is released with its last reference.
void exchange(live_handle_t<wnd_t>& slot, live_handle_t<wnd_t> bar) {
    // The new bar is pinned before the old one is unpinned. Passing the bar already in the slot
    // therefore leaves its pins as they were, instead of dropping them to none for a moment and
    // closing it.
    live_handle_t<wnd_t> old = std::move(slot);
    if (bar) bar->pin();
    slot = std::move(bar);
    if (old) old->unpin();
}

// A SCROLLINFO on the guest stack: {28, mask, min, max, 0, pos, 0}.
struct scroll_info_block_t {
    // The words follow SCROLLINFO: cbSize, fMask, nMin, nMax, nPage, nPos, nTrackPos. The readers
    // below take nMin at 8, nMax at 0xC and nPos at 0x14.
    scroll_info_block_t(windows_process_t& process, uint32_t mask, int32_t min, int32_t max, int32_t pos)
        : block(process, scrollinfo_size) {
        const uint32_t words[7] = {scrollinfo_size, mask, uint32_t(min), uint32_t(max), 0, uint32_t(pos), 0};
        for (uint32_t i = 0; i < 7; ++i)
            process.cpu->write_linear32(block.address + 4 * i, words[i]);
    }
    guest_stack_temp_t block;
};

} // namespace

// Gives a copy of the slot for SB_HORZ or SB_VERT. Any other code, SB_BOTH and SB_CTL included,
// gives an empty handle.
live_handle_t<wnd_t> built_in_scroll_bar(const wnd_t& window, uint32_t bar) {
    if (bar == sb_horz) return window.horizontal_scroll_bar;
    if (bar == sb_vert) return window.vertical_scroll_bar;
    return {};
}

wnd_t& wnd_t::set_horizontal_scroll_bar(live_handle_t<wnd_t> bar) {
    exchange(horizontal_scroll_bar, std::move(bar));
    return *this;
}

wnd_t& wnd_t::set_vertical_scroll_bar(live_handle_t<wnd_t> bar) {
    exchange(vertical_scroll_bar, std::move(bar));
    return *this;
}

live_handle_t<wnd_t> create_scroll_bar(windows_process_t& process, uint32_t style, uint32_t parent) {
    // Without a registered "ScrollBar" class or a live parent, nothing is made and the handle is
    // empty.
    const live_handle_t<windowclass_t> window_class = find_window_class(process, u"ScrollBar");
    const live_handle_t<wnd_t> owner = process.find_window(parent);
    if (!window_class || !owner) return {};
    auto object = std::make_unique<wnd_t>(
        process.handles, uint32_t(std::clamp(window_class->window_extra, int32_t(0), max_window_extra)));
    object->window_class = window_class;
    object->thread = owner->thread;
    object->process = owner->process;
    object->set_long(window_long::window_procedure, window_class->window_procedure);
    object->set_long(window_long::instance, GetModuleHandle(process, nullptr));
    object->class_style = window_class->style;
    object->cursor = window_class->cursor;
    object->background = window_class->background;
    // When no handle can be allocated, 0 comes back and the bar is not made.
    const uint32_t handle = process.handles->allocate(std::move(object));
    if (!handle) return {};
    live_handle_t<wnd_t> bar(process.handles, handle);

    // The slot's pin is the bar's only one: the pin it was born with goes.
    if (style & sbs_vert)
        owner->set_vertical_scroll_bar(bar);
    else
        owner->set_horizontal_scroll_bar(bar);
    bar->unpin();
    // The bar is listed among its thread's owned windows, yet it stays out of the parent's child
    // list.
    if (thread_t* t = bar->thread.get()) t->owned_windows.push_back(bar);

    // The client edges move by the change in size, so the client keeps its place inside the frame.
    // For example, a bar born 0 wide with client.right 0 ends with client.right 16. Each change of
    // place, size or style is followed by invalidate_visible_region(false).
    bar->x = 0;
    bar->y = 0;
    bar->invalidate_visible_region(false);
    bar->client.right = wrapping_add(bar->client.right, wrapping_sub(thickness, bar->width));
    bar->client.bottom = wrapping_add(bar->client.bottom, wrapping_sub(thickness, bar->height));
    bar->width = thickness;
    bar->height = thickness;
    bar->invalidate_visible_region(false);
    bar->set_long(window_long::style, style);
    bar->invalidate_visible_region(false);
    bar->set_long(window_long::extended_style, 0);
    bar->invalidate_visible_region(false);
    // owner_handle names the parent, which the origin walk follows to place the bar in the
    // parent's client coordinates.
    bar->owner_handle = parent;
    bar->scroll_bar_child = 1;
    bar->invalidate_visible_region(false);

    {
        // The CREATESTRUCT is all zeros, and both answers are ignored: the bar is returned even if
        // its procedure refuses creation.
        guest_stack_temp_t create(process, createstruct_size);
        for (uint32_t i = 0; i < createstruct_size / 4; ++i)
            process.cpu->write_linear32(create.address + 4 * i, 0);
        SendMessageA(process, handle, wm_nccreate, 0, create.address);
        SendMessageA(process, handle, wm_create, 0, create.address);
    }
    return bar;
}

// Sending WM_CREATE and WM_WINDOWPOSCHANGED needs guest code, so nothing happens off a cothread.
// Returns 1 when any bar was moved, resized or shown.
uint32_t update_scroll_bars(windows_process_t& process, live_handle_t<wnd_t> window) {
    if (!window || !guest_code_can_run(process)) return 0;
    const int32_t width = wrapping_sub(window->client.right, window->client.left);
    const int32_t height = wrapping_sub(window->client.bottom, window->client.top);
    uint32_t placed = 0;
    // The horizontal bar is handled first, and the window's style is read afresh for each bar.
    for (const bool vertical : {false, true}) {
        const uint32_t bit = vertical ? ws_vscroll : ws_hscroll;
        live_handle_t<wnd_t>& slot = vertical ? window->vertical_scroll_bar : window->horizontal_scroll_bar;
        const uint32_t style = window->style();
        // With the style bit clear, a visible bar is hidden and repainted but kept in its slot. A
        // missing or already hidden bar is skipped.
        if (!(style & bit)) {
            live_handle_t<wnd_t> bar = slot;
            if (!bar || !bar->is_visible()) continue;
            bar->set_long(window_long::style, bar->style() & ~ws_visible);
            bar->invalidate_visible_region(false);
            invalidate_client_area(process, bar, true);
            continue;
        }
        // create_scroll_bar fills the slot itself, so the bar is read back from the window. If
        // creation failed the slot is empty and this direction is skipped.
        if (!slot) create_scroll_bar(process, ws_child | (vertical ? sbs_vert : 0), window.handle);
        live_handle_t<wnd_t> bar = vertical ? window->vertical_scroll_bar : window->horizontal_scroll_bar;
        if (!bar) continue;
        // For a 200×100 client with both bars, the horizontal one goes to (0, 100) at 184×16 and
        // the vertical one to (200, 0) at 16×84. That leaves a 16×16 corner, with both bars just
        // outside the client area.
        const bool both = (style & (ws_hscroll | ws_vscroll)) == (ws_hscroll | ws_vscroll);
        const int32_t x = vertical ? width : 0;
        const int32_t y = vertical ? 0 : height;
        const int32_t cx = vertical ? thickness : (both ? wrapping_sub(width, thickness) : width);
        const int32_t cy = vertical ? (both ? wrapping_sub(height, thickness) : height) : thickness;
        // A visible bar already in place gets no repaint and no message.
        if (bar->x == x && bar->y == y && bar->width == cx && bar->height == cy && bar->is_visible())
            continue;
        bar->x = x;
        bar->y = y;
        bar->invalidate_visible_region(false);
        bar->client.right = wrapping_add(bar->client.right, wrapping_sub(cx, bar->width));
        bar->client.bottom = wrapping_add(bar->client.bottom, wrapping_sub(cy, bar->height));
        bar->width = cx;
        bar->height = cy;
        bar->invalidate_visible_region(false);
        bar->set_long(window_long::style, bar->style() | ws_visible);
        bar->invalidate_visible_region(false);
        invalidate_client_area(process, bar, true);
        {
            // The WINDOWPOS words are hwnd, hwndInsertAfter, x, y, cx, cy and flags; the block
            // lives on the guest stack only for the send.
            guest_stack_temp_t block(process, windowpos_size);
            const uint32_t words[7] = {bar.handle,   0,           uint32_t(x), uint32_t(y), uint32_t(cx),
                                       uint32_t(cy), swp_nozorder};
            for (uint32_t i = 0; i < 7; ++i)
                process.cpu->write_linear32(block.address + 4 * i, words[i]);
            SendMessageA(process, bar.handle, wm_windowposchanged, 0, block.address);
        }
        placed = 1;
    }
    return placed;
}

// --- The scroll-bar functions ---

uint32_t GetScrollPos(windows_process_t& process, uint32_t window, uint32_t bar) {
    const live_handle_t<wnd_t> w = process.find_window(window);
    if (!w) {
        process.set_last_error(error_invalid_window_handle);
        return 0;
    }
    // SB_BOTH reads the horizontal bar. Both bars recurse as SB_CTL with the bar's own handle.
    if (bar == sb_horz || bar == sb_both)
        return GetScrollPos(process, w->horizontal_scroll_bar.handle, sb_ctl);
    if (bar == sb_vert) return GetScrollPos(process, w->vertical_scroll_bar.handle, sb_ctl);
    // An unknown bar code answers 0 without setting an error.
    if (bar != sb_ctl) return 0;
    scroll_info_block_t info(process, sif_pos, 0, 0, 0);
    // A failed SBM_GETSCROLLINFO also gives 0, which the caller cannot tell from position 0.
    if (SendMessageA(process, window, sbm_getscrollinfo, 0, info.block.address) == 0) return 0;
    return process.cpu->read_linear32(info.block.address + 0x14);
}

uint32_t GetScrollRange(windows_process_t& process, uint32_t window, uint32_t bar, uint32_t min_address,
                        uint32_t max_address) {
    const live_handle_t<wnd_t> w = process.find_window(window);
    if (!w) {
        process.set_last_error(error_invalid_window_handle);
        return 0;
    }
    if (bar == sb_horz || bar == sb_both)
        return GetScrollRange(process, w->horizontal_scroll_bar.handle, sb_ctl, min_address, max_address);
    if (bar == sb_vert)
        return GetScrollRange(process, w->vertical_scroll_bar.handle, sb_ctl, min_address, max_address);
    if (bar != sb_ctl) return 0;
    uint32_t min = 0, max = 0;
    {
        scroll_info_block_t info(process, sif_range, 0, 0, 0);
        if (SendMessageA(process, window, sbm_getscrollinfo, 0, info.block.address) == 0) return 0;
        min = process.cpu->read_linear32(info.block.address + 8);
        max = process.cpu->read_linear32(info.block.address + 0xC);
    }
    process.cpu->write_linear32(min_address, min);
    process.cpu->write_linear32(max_address, max);
    return 1;
}

uint32_t SetScrollPos(windows_process_t& process, uint32_t window, uint32_t bar, int32_t position,
                      uint32_t redraw) {
    const live_handle_t<wnd_t> w = process.find_window(window);
    if (!w) {
        process.set_last_error(error_invalid_window_handle);
        return 0;
    }
    if (bar == sb_horz)
        return SetScrollPos(process, w->horizontal_scroll_bar.handle, sb_ctl, position, redraw);
    if (bar == sb_vert) return SetScrollPos(process, w->vertical_scroll_bar.handle, sb_ctl, position, redraw);
    // SB_BOTH sets both bars, and the answer is the vertical bar's previous position.
    if (bar == sb_both) {
        SetScrollPos(process, w->horizontal_scroll_bar.handle, sb_ctl, position, redraw);
        return SetScrollPos(process, w->vertical_scroll_bar.handle, sb_ctl, position, redraw);
    }
    if (bar != sb_ctl) return 0;
    // The answer is the position before the change, as Windows gives it;
    // SBM_SETSCROLLINFO answers the one after.
    const uint32_t previous = GetScrollPos(process, window, sb_ctl);
    scroll_info_block_t info(process, sif_pos, 0, 0, position);
    SendMessageA(process, window, sbm_setscrollinfo, redraw, info.block.address);
    return previous;
}

uint32_t SetScrollRange(windows_process_t& process, uint32_t window, uint32_t bar, int32_t min, int32_t max,
                        uint32_t redraw) {
    const live_handle_t<wnd_t> w = process.find_window(window);
    if (!w) {
        process.set_last_error(error_invalid_window_handle);
        return 0;
    }
    if (bar == sb_horz)
        return SetScrollRange(process, w->horizontal_scroll_bar.handle, sb_ctl, min, max, redraw);
    if (bar == sb_vert)
        return SetScrollRange(process, w->vertical_scroll_bar.handle, sb_ctl, min, max, redraw);
    // SB_BOTH sets both ranges, and the answer is the vertical bar's SBM_SETSCROLLINFO result.
    if (bar == sb_both) {
        SetScrollRange(process, w->horizontal_scroll_bar.handle, sb_ctl, min, max, redraw);
        return SetScrollRange(process, w->vertical_scroll_bar.handle, sb_ctl, min, max, redraw);
    }
    if (bar != sb_ctl) return 0;
    // Only SIF_RANGE is in the mask, so the zero position word is not applied.
    scroll_info_block_t info(process, sif_range, min, max, 0);
    return SendMessageA(process, window, sbm_setscrollinfo, redraw, info.block.address);
}

uint32_t ShowScrollBar(windows_process_t& process, uint32_t window, uint32_t bar, uint32_t show) {
    const live_handle_t<wnd_t> w = process.find_window(window);
    if (!w) {
        process.set_last_error(error_invalid_window_handle);
        return 0;
    }
    uint32_t bits = 0;
    // SB_CTL shows or hides the control window itself. Unknown codes answer 1 and change nothing.
    switch (bar) {
    case sb_horz: bits = ws_hscroll; break;
    case sb_vert: bits = ws_vscroll; break;
    case sb_both: bits = ws_hscroll | ws_vscroll; break;
    case sb_ctl: return show_window_by_handle(process, window, show ? sw_show : sw_hide);
    default: return 1;
    }
    const uint32_t style = w->style();
    const uint32_t wanted = show ? style | bits : style & ~bits;
    // The style is written only when it changes, so a repeated call sends no frame change.
    if (wanted != style) {
        w->set_long(window_long::style, wanted);
        w->invalidate_visible_region(false);
        // The frame change recomputes the client area, and with it the bars.
        SetWindowPos(process, window, 0, 0, 0, 0, 0, swp_frame_only);
    }
    return 1;
}

uint32_t EnableScrollBar(windows_process_t& process, uint32_t window, uint32_t bar, uint32_t arrows) {
    const live_handle_t<wnd_t> w = process.find_window(window);
    if (!w) {
        process.set_last_error(error_invalid_window_handle);
        return 0;
    }
    const uint32_t style = w->style();
    const uint32_t horizontal = w->horizontal_scroll_bar.handle;
    const uint32_t vertical = w->vertical_scroll_bar.handle;
    // Arrow states go only to built-in bars whose style bit is set, and SB_CTL goes to the window
    // itself. The answer is 1 whatever the controls reply.
    if ((bar == sb_horz || bar == sb_both) && (style & ws_hscroll))
        SendMessageA(process, horizontal, sbm_enable_arrows, arrows, 0);
    if ((bar == sb_vert || bar == sb_both) && (style & ws_vscroll))
        SendMessageA(process, vertical, sbm_enable_arrows, arrows, 0);
    if (bar == sb_ctl) SendMessageA(process, window, sbm_enable_arrows, arrows, 0);
    return 1;
}

} // namespace windows
