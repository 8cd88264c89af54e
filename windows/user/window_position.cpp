// Showing, hiding, moving, sizing and reordering windows: ShowWindow and
// SetWindowPos with the messages that tell the guest of each change, the
// repainting of what changed, and the deferred-positioning lists.
//
// Neither operation applies minimum or maximum sizes: the default window
// procedure does that in WM_WINDOWPOSCHANGING, and turns WM_WINDOWPOSCHANGED
// into WM_MOVE and WM_SIZE.
#include "windows/user/window_position.h"

#include <iterator>
#include <memory>

#include "i386/i386.h"
#include "windows/core/guest_strings.h"
#include "windows/core/machine.h"
#include "windows/core/process.h"
#include "windows/core/win_constants/errors.h"
#include "windows/core/win_constants/messages.h"
#include "windows/core/win_constants/structures.h"
#include "windows/core/win_constants/styles.h"
#include "windows/core/win_constants/window_calls.h"
#include "windows/gdi/dc.h"
#include "windows/user/message_queue.h"
#include "windows/user/user_api.h"
#include "windows/user/user_ui_api.h"
#include "windows/user/window.h"

namespace windows {

namespace {

// Indexed by the show command, each rule gives the style bits to clear, the bits to set and
// whether the command activates, and ShowWindow takes (old & ~clear) | set. For example,
// SW_SHOWMINIMIZED on a hidden, maximised window clears WS_MAXIMIZE and sets WS_MINIMIZE and
// WS_VISIBLE.
constexpr show_rule_t show_rules[] = {
    {ws_visible, 0, false},                         // SW_HIDE
    {ws_minimize | ws_maximize, ws_visible, true},  // SW_SHOWNORMAL
    {ws_maximize, ws_minimize | ws_visible, true},  // SW_SHOWMINIMIZED
    {ws_minimize, ws_maximize | ws_visible, true},  // SW_SHOWMAXIMIZED
    {ws_minimize | ws_maximize, ws_visible, false}, // SW_SHOWNOACTIVATE
    {0, ws_visible, true},                          // SW_SHOW
    {ws_visible | ws_maximize, ws_minimize, false}, // SW_MINIMIZE
    {ws_maximize, ws_minimize | ws_visible, false}, // SW_SHOWMINNOACTIVE
    {0, ws_visible, false},                         // SW_SHOWNA
    {ws_minimize | ws_maximize, ws_visible, true},  // SW_RESTORE
    {ws_minimize | ws_maximize, ws_visible, true},  // SW_SHOWDEFAULT
    {ws_visible | ws_maximize, ws_minimize, false}, // SW_FORCEMINIMIZE
};

// Used as the insert-after value that leaves the window where it is in the z-order; 0 when nothing
// lies above it.
uint32_t previous_sibling_handle(const wnd_t& window) {
    live_handle_t<wnd_t> above = window.previous_sibling();
    return above ? above.handle : 0;
}

// x and y are relative to the parent's client origin, so the rectangle is too. Right and bottom
// use wrapping addition, so huge sizes wrap instead of overflowing: x 10 and width 100 give right
// 110.
rect_t rect_of(const wnd_t& window) {
    return {window.x, window.y, wrapping_add(window.x, window.width), wrapping_add(window.y, window.height)};
}

// Hook chains are indexed by hook id plus one. A call with no current thread counts as unhooked,
// so no rectangle block is built for a hook that cannot run.
bool has_cbt_hook(const windows_process_t& process) {
    const thread_t* thread = process.current_thread.get();
    return thread && !thread->hook_chains[uint32_t(wh_cbt) + 1].empty();
}

} // namespace

// Commands are unsigned, so one bound check covers every value; nullptr makes ShowWindow report an
// invalid show command.
const show_rule_t* show_rule(uint32_t command) {
    return command < std::size(show_rules) ? &show_rules[command] : nullptr;
}

// The region a move or hide leaves behind is the whole old rectangle if the window is now hidden,
// else the old rectangle minus the new one. An empty old rectangle leaves nothing. Old
// (0,0,100,100) and new (50,0,150,100), still visible, give (0,0,50,100).
void uncovered_area(rgn_t& out, const rect_t& old_rect, const rect_t& new_rect, bool visible_now) {
    if (old_rect.empty()) {
        out.set_empty();
        return;
    }
    out.set_rect(old_rect);
    if (visible_now) out.subtract_rect(new_rect);
}

// The four special values always pass. A value whose low word matches the window's own handle
// counts as the window itself and fails. Any other value must name a live window with the same
// parent.
bool insert_after_is_sound(const wnd_t& window, uint32_t value) {
    const int32_t special = int32_t(value);
    if (special == hwnd_top || special == hwnd_bottom || special == hwnd_topmost || special == hwnd_notopmost)
        return true;
    if ((value & 0xFFFF) == (window.handle & 0xFFFF)) return false;
    live_handle_t<wnd_t> other(window.owner, value);
    return other && other->parent_handle() == window.parent_handle();
}

// Guest messages and hooks run guest code, so they are only sent off the main fiber with a current
// thread and a CPU. Otherwise the state still changes, silently.
bool placement_messages_allowed(const windows_process_t& process) {
    return process.machine && process.machine->fibers && !process.machine->fibers->on_main() &&
           process.current_thread && process.cpu;
}

// Writes a WINDOWPOS as seven dwords on the guest stack (hwnd, insert-after, x, y, cx, cy, flags)
// and always sends the ANSI message. With read_back, the procedure's edits are copied back into
// pos, which is how WM_WINDOWPOSCHANGING can change a placement.
uint32_t send_window_pos(windows_process_t& process, uint32_t message, window_pos_t& pos, bool read_back) {
    i386::i386_t& cpu = *process.cpu;
    guest_stack_temp_t block(process, windowpos_size);
    const uint32_t words[7] = {pos.hwnd,         pos.insert_after, uint32_t(pos.x), uint32_t(pos.y),
                               uint32_t(pos.cx), uint32_t(pos.cy), pos.flags};
    for (uint32_t i = 0; i < 7; ++i)
        cpu.write_linear32(block.address + 4 * i, words[i]);
    const uint32_t result = SendMessageA(process, pos.hwnd, message, 0, block.address);
    if (read_back) {
        pos.hwnd = cpu.read_linear32(block.address);
        pos.insert_after = cpu.read_linear32(block.address + 4);
        pos.x = int32_t(cpu.read_linear32(block.address + 8));
        pos.y = int32_t(cpu.read_linear32(block.address + 12));
        pos.cx = int32_t(cpu.read_linear32(block.address + 16));
        pos.cy = int32_t(cpu.read_linear32(block.address + 20));
        pos.flags = cpu.read_linear32(block.address + 24);
    }
    return result;
}

// Debug text for the handle: its hex value, then the object's kind.
void windowposlist_t::describe(qel::string_t& out, uint32_t value) const {
    out.appendf("%Xh[WindowPosList]", value);
}

// --- ShowWindow -----------------------------------------------------------------------

uint32_t ShowWindow(windows_process_t& process, live_handle_t<wnd_t> window, uint32_t command) {
    // The result is the visibility before the call, 1 or 0, on every return path, an invalid
    // command included.
    const uint32_t old_style = window->style();
    const uint32_t was_visible = (old_style & ws_visible) ? 1 : 0;
    const show_rule_t* rule = show_rule(command);
    if (!rule) {
        process.set_last_error(error_invalid_show_command);
        return was_visible;
    }
    uint32_t style = (old_style & ~rule->clear) | rule->set;
    bool activate = rule->activates;
    const bool child = (old_style & ws_child) != 0;
    bool position_messages = true;
    // A child never activates, and it gets position messages only while its parent is shown.
    if (child) {
        activate = false;
        live_handle_t<wnd_t> parent = window->parent();
        position_messages = parent && window_shown(*parent);
    }
    // Without a change of visibility nothing changes, not even the
    // minimised and maximised bits.
    if (((style ^ old_style) & ws_visible) == 0) return was_visible;
    const bool messages = placement_messages_allowed(process);
    const uint32_t hwnd = window.handle;

    // The CBT hook hears of a minimise or maximise only when those bits actually change; its
    // return value does not stop the show.
    if (messages && ((style ^ old_style) & (ws_minimize | ws_maximize)))
        call_hook(process, wh_cbt, hcbt_minmax, hwnd, command);
    // Sent before any state changes: wParam is 1 for showing and 0 for hiding.
    if (messages) SendMessageA(process, hwnd, wm_showwindow, (style & ws_visible) ? 1 : 0, 0);

    const bool showing = (style & ws_visible) != 0;
    window_pos_t pos;
    pos.hwnd = hwnd;
    // An activating show asks for the top; any other keeps the window after its present upper
    // sibling, so it does not move.
    pos.insert_after =
        window->resolve_insert_after(activate ? hwnd_top : int32_t(previous_sibling_handle(*window)));
    pos.flags = swp_nosize | swp_nomove;
    if (showing && !activate) pos.flags |= swp_noactivate;
    pos.flags |= showing ? swp_showwindow : swp_hidewindow;
    if (child) pos.flags |= swp_nozorder;
    // Read back, so the procedure may rewrite the flags, including turning the show into a hide.
    if (messages && position_messages) send_window_pos(process, wm_windowposchanging, pos, true);

    // The guest may have turned the show into a hide or the reverse.
    if (pos.flags & swp_showwindow)
        style |= ws_visible;
    else if (pos.flags & swp_hidewindow)
        style &= ~ws_visible;
    // SWP_NOACTIVATE written by the procedure cancels activation; the visibility test is then
    // repeated on the edited result.
    if (pos.flags & swp_noactivate) activate = false;
    if (((style ^ old_style) & ws_visible) == 0) return was_visible;
    const bool hiding = !(style & ws_visible);

    // The style is stored before the capture, focus and activation changes below, so the guest
    // code they run sees the new visibility.
    window->set_long(window_long::style, style);
    window->invalidate_visible_region(true);

    // Taken before a hide releases activation, so the test further down still sees the window that
    // was foreground-active beforehand.
    live_handle_t<wnd_t> foreground_active;
    if (process.machine && process.machine->foreground_thread)
        foreground_active = process.machine->foreground_thread->active_window;

    if (hiding) {
        // A hidden window holds no capture, focus or activation.
        live_handle_t<thread_t> owner = window->thread;
        if (owner) {
            if (owner->capture_window.get() == window.get()) ReleaseCapture(process);
            if (owner->focus_window.get() == window.get()) SetFocus(process, 0);
            // On the foreground thread, activation moves on through activate_window with no
            // window; on another thread, the active window is simply cleared.
            if (owner->active_window.get() == window.get()) {
                if (process.machine && process.machine->foreground_thread.get() == owner.get())
                    activate_window(process, {}, false);
                else
                    owner->active_window.reset();
            }
        }
    }

    // pos is refilled with the current placement for WM_WINDOWPOSCHANGED, whatever the procedure
    // wrote earlier.
    pos.x = window->x;
    pos.y = window->y;
    pos.cx = window->width;
    pos.cy = window->height;
    pos.insert_after = previous_sibling_handle(*window);
    pos.flags |= swp_nozorder | swp_client_not_sized | swp_client_not_moved;

    // Top-level windows and children of the desktop. Showing invalidates the client area and may
    // activate; insert_after is then read again because activation can reorder. Hiding exposes the
    // window rectangle moved by the parent's client origin: origin (0,0), x 10, y 20, 100 by 50
    // gives (10,20,110,70).
    if (!child || window->is_desktop_child()) {
        if (!hiding) {
            invalidate_client_area(process, window, false);
            if (activate) {
                activate_window(process, window, false);
                pos.insert_after = previous_sibling_handle(*window);
            }
            if (messages) erase_window(process, window, false);
        } else {
            const point_t origin = window->parent_client_origin();
            rgn_t exposed;
            exposed.set_rect({wrapping_add(origin.x, pos.x), wrapping_add(origin.y, pos.y),
                              wrapping_add(wrapping_add(origin.x, pos.x), pos.cx),
                              wrapping_add(wrapping_add(origin.y, pos.y), pos.cy)});
            if (messages) invalidate_exposed_area(process, exposed, hwnd);
            if (foreground_active.get() == window.get()) activate_window(process, {}, true);
        }
    } else if (live_handle_t<wnd_t> parent = window->parent()) {
        // For children of other windows, hiding repaints the parent's client area and showing
        // repaints the child's.
        if (hiding) {
            invalidate_client_area(process, parent, true);
        } else {
            invalidate_client_area(process, window, true);
            if (messages && window_shown(*parent)) {
                // The parent's background under the child, erased now so
                // that the child is drawn over a clean area.
                const rect_t area = rect_of(*window);
                // The DC clip is narrowed to the child's rectangle in screen terms, so
                // WM_ERASEBKGND paints only beneath the child. That area is then taken out of the
                // parent's update region so it is not erased twice.
                const uint32_t hdc = get_window_or_client_dc(process, parent.handle);
                if (live_handle_t<dc_t> dc(process.handles, hdc); dc && dc->clip_region)
                    dc->clip_region->intersect_rect(parent->client_rect_to_screen(area));
                SendMessageA(process, parent.handle, wm_erasebkgnd, hdc, 0);
                parent->update_region.subtract_rect(area);
                ReleaseDC(process, parent.handle, hdc);
            }
        }
    }

    if (messages && position_messages) send_window_pos(process, wm_windowposchanged, pos, false);
    // Packed as two 16-bit words, with the width or x in the low word: 640 by 480 gives 01E00280h.
    if (messages && !(window->style() & ws_child)) {
        // The window rectangle, not the client rectangle.
        SendMessageA(process, hwnd, wm_size, 0,
                     uint32_t(window->height) << 16 | (uint32_t(window->width) & 0xFFFF));
        SendMessageA(process, hwnd, wm_move, 0, uint32_t(window->y) << 16 | (uint32_t(window->x) & 0xFFFF));
    }
    return was_visible;
}

// An unknown handle returns 0 without setting a last error.
uint32_t show_window_by_handle(windows_process_t& process, uint32_t window, uint32_t command) {
    live_handle_t<wnd_t> target = process.find_window(window);
    if (!target) return 0;
    return ShowWindow(process, std::move(target), command);
}

// --- SetWindowPos ---------------------------------------------------------------------

uint32_t SetWindowPos(windows_process_t& process, uint32_t window, uint32_t insert_after_value, int32_t x,
                      int32_t y, int32_t width, int32_t height, uint32_t flags) {
    // An unknown handle returns 0 without setting a last error.
    live_handle_t<wnd_t> target = process.find_window(window);
    if (!target) return 0;
    const bool messages = placement_messages_allowed(process);
    // Old rectangle, previous sibling, visibility and activeness are captured before any guest
    // code runs; later steps compare against them.
    const rect_t old_rect = rect_of(*target);
    const uint32_t previous = previous_sibling_handle(*target);
    const bool was_visible = target->is_visible();
    const bool is_active =
        process.current_thread && target.get() == process.current_thread->active_window.get();

    // An activating call puts the window in front whatever was asked.
    int32_t after = int32_t(insert_after_value);
    // SWP_NOZORDER alone on an inactive window still yields HWND_TOP here, but the reorder test
    // below honours SWP_NOZORDER, so the window does not move.
    if (!(flags & (swp_nozorder | swp_noactivate)) &&
        (after == hwnd_topmost || after == hwnd_notopmost || is_active))
        after = hwnd_top;
    if (!(flags & swp_noactivate) && !is_active) after = hwnd_top;
    window_pos_t pos{target.handle, target->resolve_insert_after(after), x, y, width, height, flags};

    // SWP_NOSENDCHANGING skips the message; everything below reads pos, so edits made by the
    // procedure take effect.
    if (messages && !(flags & swp_nosendchanging)) send_window_pos(process, wm_windowposchanging, pos, true);
    const bool framechanged = (pos.flags & swp_framechanged) != 0;
    const bool resize = !(pos.flags & swp_nosize) && (pos.cx != target->width || pos.cy != target->height);
    const bool move = !(pos.flags & swp_nomove) && (pos.x != target->x || pos.y != target->y);
    // An insert-after value that is the window itself or no sibling of it
    // (a guest's WM_WINDOWPOSCHANGING may write anything there) leaves the
    // z-order as it is, as SWP_NOZORDER would.
    const bool reorder = !(pos.flags & swp_nozorder) && pos.insert_after != previous &&
                         insert_after_is_sound(*target, pos.insert_after);

    // The rectangle after the change, keeping the unchanged parts: SWP_NOMOVE with cx 200 on a
    // window at (10,10) gives left 10, right 210.
    rect_t placed{move ? pos.x : target->x, move ? pos.y : target->y, 0, 0};
    placed.right = wrapping_add(placed.left, resize ? pos.cx : target->width);
    placed.bottom = wrapping_add(placed.top, resize ? pos.cy : target->height);

    if (messages && (move || resize) && has_cbt_hook(process)) {
        i386::i386_t& cpu = *process.cpu;
        guest_stack_temp_t block(process, 16);
        const uint32_t words[4] = {uint32_t(placed.left), uint32_t(placed.top), uint32_t(placed.right),
                                   uint32_t(placed.bottom)};
        for (uint32_t i = 0; i < 4; ++i)
            cpu.write_linear32(block.address + 4 * i, words[i]);
        // A nonzero hook result cancels the whole call before any state changes. Otherwise the
        // hook's edited rectangle replaces the placement, and width is right minus left with
        // wrapping.
        if (call_hook(process, wh_cbt, hcbt_movesize, target.handle, block.address) != 0) return 0;
        placed = {int32_t(cpu.read_linear32(block.address)), int32_t(cpu.read_linear32(block.address + 4)),
                  int32_t(cpu.read_linear32(block.address + 8)),
                  int32_t(cpu.read_linear32(block.address + 12))};
        pos.x = placed.left;
        pos.y = placed.top;
        pos.cx = wrapping_sub(placed.right, placed.left);
        pos.cy = wrapping_sub(placed.bottom, placed.top);
    }

    // Show and hide count only when they change the current visibility.
    const bool visible = target->is_visible();
    const bool hide = (pos.flags & swp_hidewindow) && visible;
    const bool show = (pos.flags & swp_showwindow) && !visible;
    const bool activate = !(pos.flags & swp_noactivate) && !target->is_child();
    // An activation of a window that is not yet active reports 0 as insert-after.
    if (activate && !is_active) pos.insert_after = 0;
    // Recomputed because the hook may have changed pos. Unchanged parts get SWP_NOMOVE and
    // SWP_NOSIZE, so WM_WINDOWPOSCHANGED reports only real changes.
    const bool moved = !(pos.flags & swp_nomove) && (pos.x != target->x || pos.y != target->y);
    const bool resized = !(pos.flags & swp_nosize) && (pos.cx != target->width || pos.cy != target->height);
    if (!moved) pos.flags |= swp_nomove;
    if (!resized) pos.flags |= swp_nosize;

    if (show || hide) {
        const uint32_t style = target->style();
        target->set_long(window_long::style, show ? style | ws_visible : style & ~ws_visible);
        target->invalidate_visible_region(true);
    }
    if (reorder) target->set_z_order(int32_t(pos.insert_after));
    if (resized) {
        // The client rectangle keeps its margins: width 100 to 150 moves client.right from 96 to
        // 146.
        target->client.right = wrapping_add(target->client.right, wrapping_sub(pos.cx, target->width));
        target->client.bottom = wrapping_add(target->client.bottom, wrapping_sub(pos.cy, target->height));
        target->width = pos.cx;
        target->height = pos.cy;
        target->invalidate_visible_region(false);
    }
    if (moved) {
        target->x = pos.x;
        target->y = pos.y;
        target->invalidate_visible_region(false);
    }

    // Redraw follows the caller's flags, not those the procedure wrote back.
    const bool redraw = !(flags & swp_noredraw);
    const bool changed = resized || moved || framechanged || show;
    if (changed && redraw) invalidate_client_area(process, target, true);

    // Non-children activate unless SWP_NOACTIVATE is set; hiding the active window passes
    // activation on.
    if (activate)
        activate_window(process, target, false);
    else if (hide && is_active)
        activate_window(process, {}, true);

    if ((resized || framechanged) && messages) recalc_client_area(process, target, rect_of(*target));

    // A child moved or sized inside the foreground thread's active top-level window hears
    // WM_CHILDACTIVATE.
    if (messages && target->is_child() && (moved || resized) && process.machine &&
        process.machine->foreground_thread) {
        live_handle_t<wnd_t> top = target->top_level_window();
        if (top && top.get() == process.machine->foreground_thread->active_window.get())
            SendMessageA(process, target.handle, wm_childactivate, 0, 0);
    }

    // Only a window that was visible before leaves an area to repaint. A child of another window
    // invalidates its parent in parent coordinates; other windows have the region moved by the
    // parent's client origin first.
    if (redraw && was_visible) {
        rgn_t uncovered;
        uncovered_area(uncovered, old_rect, rect_of(*target), target->is_visible());
        if (target->is_child() && !target->is_desktop_child()) {
            if (live_handle_t<wnd_t> parent = target->parent())
                invalidate_window(process, parent, uncovered, true);
        } else if (!uncovered.empty()) {
            const point_t origin = target->parent_client_origin();
            uncovered.offset(origin.x, origin.y);
            if (messages) invalidate_exposed_area(process, uncovered, target.handle);
        }
    }

    if (messages && changed && redraw && !target->is_child()) erase_window(process, target, false);
    // A pure reorder sends no WM_WINDOWPOSCHANGED, and the call returns 1 even when nothing
    // changed.
    if (messages && (changed || hide)) send_window_pos(process, wm_windowposchanged, pos, false);
    return 1;
}

uint32_t MoveWindow(windows_process_t& process, uint32_t window, int32_t x, int32_t y, int32_t width,
                    int32_t height, uint32_t repaint) {
    // Never reorders or activates: the insert-after value 0 is overridden by SWP_NOZORDER, and
    // repaint 0 adds SWP_NOREDRAW.
    const uint32_t flags = swp_nozorder | swp_noactivate | (repaint ? 0 : swp_noredraw);
    return SetWindowPos(process, window, 0, x, y, width, height, flags);
}

uint32_t BringWindowToTop(windows_process_t& process, uint32_t window) {
    // Without SWP_NOACTIVATE, this also activates the window.
    return SetWindowPos(process, window, uint32_t(hwnd_top), 0, 0, 0, 0, swp_nosize | swp_nomove);
}

uint32_t ShowOwnedPopups(windows_process_t& process, uint32_t window, uint32_t) {
    // Only checks the handle; the second argument is ignored.
    if (process.find_window(window)) return 1;
    process.set_last_error(error_invalid_window_handle);
    return 0;
}

// --- Deferred positioning -------------------------------------------------------------

uint32_t BeginDeferWindowPos(windows_process_t& process, uint32_t) {
    // Each list is a handle-table object; 0 with ERROR_NOT_ENOUGH_MEMORY when the table is full.
    // The count hint is ignored.
    const uint32_t list = process.handles->allocate(std::make_unique<windowposlist_t>(process.handles));
    if (!list) process.set_last_error(error_not_enough_memory);
    return list;
}

uint32_t DeferWindowPos(windows_process_t& process, uint32_t list, uint32_t window,
                        uint32_t insert_after_value, int32_t x, int32_t y, int32_t width, int32_t height,
                        uint32_t flags) {
    // An invalid list sets ERROR_INVALID_PARAMETER but still returns the list value unchanged.
    // Entries are kept in call order, and the window is not checked until the list runs.
    live_handle_t<windowposlist_t> positions(process.handles, list);
    if (!positions)
        process.set_last_error(error_invalid_parameter);
    else
        positions->entries.push_back({window, insert_after_value, x, y, width, height, flags});
    return list;
}

uint32_t EndDeferWindowPos(windows_process_t& process, uint32_t list) {
    live_handle_t<windowposlist_t> positions(process.handles, list);
    if (!positions) {
        process.set_last_error(error_invalid_parameter);
        return 0;
    }
    // The count is read again before each step: a procedure may add to the
    // list while it runs.
    for (size_t i = 0; i < positions->entries.size(); ++i) {
        // Copied, because a procedure that adds to the list may reallocate the vector during
        // SetWindowPos.
        const window_pos_t entry = positions->entries[i];
        SetWindowPos(process, entry.hwnd, entry.insert_after, entry.x, entry.y, entry.cx, entry.cy,
                     entry.flags);
    }
    // Nothing uses a list after it has run: its slot goes back to the table
    // (a program that begins a list every frame would otherwise fill it).
    process.handles->close(list, handle_type::windowposlist);
    // Returns 1 whatever the individual SetWindowPos calls returned.
    return 1;
}

} // namespace windows
