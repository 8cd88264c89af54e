// The menu loop: a modal loop on the calling guest thread that follows the
// mouse over the menu bar and the popup menus it opens (windows of class
// "#32768", one per nesting level, reused while the loop runs), and ends
// with a chosen command or a cancel. Menus are driven by the mouse only;
// keyboard and other messages are dispatched as usual while it runs.
//
// The mouse is not captured: the popups belong to this thread, so their
// messages arrive in this loop, which looks at every mouse message before
// deciding whether to dispatch it.
#include <array>

#include "i386/i386.h"
#include "windows/core/guest_strings.h"
#include "windows/core/machine.h"
#include "windows/core/process.h"
#include "windows/core/win_constants/messages.h"
#include "windows/core/win_constants/structures.h"
#include "windows/core/win_constants/styles.h"
#include "windows/core/win_constants/window_calls.h"
#include "windows/gdi/raster_fonts.h"
#include "windows/user/frame.h"
#include "windows/user/menu.h"
#include "windows/user/user_api.h"
#include "windows/user/user_input_api.h"
#include "windows/user/user_state.h"
#include "windows/user/user_ui_api.h"
#include "windows/user/window.h"
#include "windows/win16/win16_state.h"

namespace windows {

namespace {

// Popups are borderd children of the desktop. open_popup makes each window 6 pixels larger than
// its layout and puts the items 3 pixels in from each side.
constexpr uint32_t popup_style = ws_child | ws_clipsiblings | ws_border;
// Hides the popup without moving it. The window stays for reuse, and open_popup places it again.
constexpr uint32_t swp_hide = swp_nosize | swp_nomove | swp_hidewindow;
// Shows the popup without taking activation from the tracked window.
constexpr uint32_t swp_noactivate_show = swp_noactivate | swp_showwindow;
// The bar and seven nested popups.
constexpr size_t level_count = 8;
// The button-down level before any press was seen in the loop.
constexpr int32_t no_level = 100;

// Level 0 is the bar in the tracked window; level k>0 is the popup showing a submenu. `rect` is
// the items area in screen coordinates, and each item's rect is an offset inside it. `selected` is
// -1 for none. A window stays in its slot after its level closes, and is destroyed only when the
// loop ends.
struct menu_level_t {
    live_handle_t<menu_t> menu;
    live_handle_t<wnd_t> window;
    rect_t rect{0, 0, 0, 0};
    int32_t selected = -1;
};

// Right and bottom edges are excluded, so a point on a shared edge falls to one item only.
bool holds(const rect_t& r, int32_t x, int32_t y) {
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// Returns the first item whose rect holds the point, relative to the menu's origin; -1 when none
// does.
int32_t item_at(const menu_t& menu, int32_t x, int32_t y) {
    for (size_t i = 0; i < menu.items.size(); ++i)
        if (holds(menu.items[i].rect, x, y)) return int32_t(i);
    return -1;
}

void clear_hilite(menu_t& menu) {
    for (menu_item_t& item : menu.items)
        item.flags &= ~mf_hilite;
}

// The seven 32-bit words of a MSG, in order: hwnd, message, wParam, lParam, time, pt.x, pt.y, at
// offsets 0 to 24.
guest_message_t read_message(i386::i386_t& cpu, uint32_t at) {
    guest_message_t m;
    m.hwnd = cpu.read_linear32(at);
    m.message = cpu.read_linear32(at + 4);
    m.wparam = cpu.read_linear32(at + 8);
    m.lparam = cpu.read_linear32(at + 12);
    m.time = cpu.read_linear32(at + 16);
    m.x = int32_t(cpu.read_linear32(at + 20));
    m.y = int32_t(cpu.read_linear32(at + 24));
    return m;
}

void write_message(i386::i386_t& cpu, uint32_t at, const guest_message_t& m) {
    const uint32_t words[7] = {m.hwnd, m.message, m.wparam, m.lparam, m.time, uint32_t(m.x), uint32_t(m.y)};
    for (uint32_t i = 0; i < 7; ++i)
        cpu.write_linear32(at + 4 * i, words[i]);
}

bool is_mouse_message(uint32_t message) {
    // The client mouse range, plus A0h to ACh, which starts at WM_NCMOUSEMOVE.
    return (message >= wm_mousemove && message <= wm_mouselast) || (message >= 0xA0 && message <= 0xAC);
}

// The menu bar's screen rectangle: frame part 6 from the window's corner.
rect_t menu_bar_screen_rect(const wnd_t& w) {
    // The window's position is relative to its parent's client origin, and the part's rect is
    // relative to the window's corner. For example, origin (0,0), window at (100,50) and bar
    // {4,23,196,42} give {104,73,296,92}.
    const point_t o = w.parent_client_origin();
    const rect_t& r = w.frame_parts[frame_part::menu_bar].rect;
    const int32_t x = o.x + w.x, y = o.y + w.y;
    return {r.left + x, r.top + y, r.right + x, r.bottom + y};
}

int32_t menu_font_height(const handle_table_t& table) {
    const font_t* font = table.menu_font.get();
    // Without a menu font the height is 0, and popups are laid out with it.
    return font ? font->metrics.tmHeight : 0;
}

} // namespace

// Lays the bar out again and hit-tests it at a screen point. The loop keeps the last item that
// holds the point. The non-client area is repainted only when the hot item changes, so moves
// within one item send no WM_NCPAINT. The result is -1 for no window, no live menu, or no item.
int32_t menu_bar_item_from_point(windows_process_t& process, uint32_t window, point_t point) {
    live_handle_t<wnd_t> w = process.find_window(window);
    if (!w) return -1;
    int32_t index = -1;
    if (menu_t* menu = process.handles->find<menu_t>(w->menu.handle); menu && w->menu) {
        menu->layout(false, 0);
        const rect_t bar = menu_bar_screen_rect(*w);
        const int32_t x = point.x - bar.left, y = point.y - bar.top;
        for (size_t i = 0; i < menu->items.size(); ++i)
            if (holds(menu->items[i].rect, x, y)) index = int32_t(i);
    }
    if (index != w->hot_menu_item) {
        w->hot_menu_item = index;
        SendMessageA(process, w.handle, wm_ncpaint, 1, 0);
    }
    return index;
}

// The loop saves the tracking state and opens level 0 as the bar. It then runs a GetMessage loop,
// and afterwards destroys the popups and restores the state. A chosen command is sent as
// WM_COMMAND only at the very end.
void track_menu(windows_process_t& process, uint32_t window) {
    live_handle_t<wnd_t> tracked = process.find_window(window);
    // SC_MOUSEMENU reaches a window without a menu too: nothing to track.
    if (!tracked || !tracked->menu || !process.handles->find<menu_t>(tracked->menu.handle)) return;
    const uint32_t hwnd = tracked.handle;
    const uint32_t bar_menu = tracked->menu.handle;

    // Any capture is dropped, so mouse messages go by position to the bar and the popups.
    ReleaseCapture(process);
    process.user_state->menu_tracking_window = tracked;
    // The earlier value is restored after the loop, so an enclosing tracked menu is not lost.
    const uint32_t previous_tracked_menu = process.win16_state->tracked_menu;
    process.win16_state->tracked_menu = bar_menu;
    SendMessageA(process, hwnd, wm_entermenuloop, 0, 0);
    SendMessageA(process, hwnd, wm_initmenu, bar_menu, 0);

    std::array<menu_level_t, level_count> levels;
    // Levels 0 to open-1 are shown; at the start only the bar is.
    size_t open = 1;
    levels[0].menu.assign_handle(process.handles, bar_menu);
    levels[0].window = tracked;
    if (levels[0].menu) {
        levels[0].menu->layout(false, 0);
        clear_hilite(*levels[0].menu);
    }
    levels[0].rect = menu_bar_screen_rect(*tracked);
    // The bar is drawn pressed while the loop runs, and is cleared after it.
    tracked->frame_parts[frame_part::menu_bar].flags |= frame_part::pressed;
    tracked->pressed_frame_part = uint8_t(frame_part::menu_bar);

    const int32_t font_height = menu_font_height(*process.handles);
    const uint32_t desktop = process.handles->desktop_window.handle;

    // Opens level `at` + 1 for item `index` of level `at`: false when it
    // stays closed (no menu behind the item, no level left, no window).
    const auto open_popup = [&](size_t at, int32_t index) {
        const size_t next = at + 1;
        if (next >= level_count || !levels[at].menu) return false;
        // The item is a copy, not a reference: WM_INITMENUPOPUP runs guest code that may append to
        // this menu and move its items.
        const menu_item_t item = levels[at].menu->items[size_t(index)];
        // A popup item's id is its submenu handle. A destroyed submenu keeps the level closed.
        live_handle_t<menu_t> sub(process.handles, item.id);
        if (!sub) return false;
        menu_level_t& level = levels[next];
        level.menu = sub;
        clear_hilite(*sub);
        SendMessageA(process, hwnd, wm_initmenupopup, sub.handle, uint32_t(index));
        if (level.window) {
            // The reused window moves: what it covered of the tracked
            // window is drawn again.
            invalidate_client_area(process, tracked, true);
        } else {
            level.window = create_window(process, popup_style, ws_ex_topmost, qel::wstring_t(u"#32768"),
                                         qel::wstring_t(), 0, 0, 0, 0, desktop, 0, 0, 0);
            if (!level.window) {
                level.menu.reset();
                return false;
            }
        }
        // The window carries the handle of the menu it shows.
        level.window->set_long(window_long::extra, sub.handle);
        level.selected = -1;
        const auto [width, height] = sub->layout(true, font_height);
        const rect_t& from = levels[at].rect;
        // From the bar, a popup opens below the item, at its left edge. From a popup, it opens to
        // the item's right, at its top. For example, a bar rect at (104,73) and an item
        // {40,0,80,19} give ax=144, ay=92, and a level rect starting at (147,95).
        const int32_t ax = from.left + (at == 0 ? item.rect.left : item.rect.right);
        const int32_t ay = from.top + (at == 0 ? item.rect.bottom : item.rect.top);
        level.rect = {ax + 3, ay + 3, ax + 3 + width, ay + 3 + height};
        SetWindowPos(process, level.window.handle, uint32_t(hwnd_topmost), ax, ay, width + 6, height + 6,
                     swp_noactivate_show);
        // The popup's frame and items are drawn now.
        invalidate_client_area(process, level.window, true);
        erase_window(process, level.window, false);
        return true;
    };
    // What a closed popup covered of the tracked window is drawn again (the
    // bar is repainted with the hot item anyway).
    const auto close_level = [&](size_t k) {
        menu_level_t& level = levels[k];
        if (level.window) {
            // The window is hidden, not destroyed, so a later open at this level can reuse it.
            SetWindowPos(process, level.window.handle, 0, 0, 0, 0, 0, swp_hide);
            invalidate_client_area(process, tracked, true);
        }
        SendMessageA(process, hwnd, wm_uninitmenupopup, level.menu.handle, 0);
    };

    // The MSG sits on the guest stack, because GetMessage, the hook, TranslateMessage and
    // DispatchMessage all take a guest address.
    guest_stack_temp_t buffer(process, msg_size);
    guest_message_t first;
    first.hwnd = hwnd;
    first.message = wm_nclbuttondown;
    first.x = process.machine ? process.machine->cursor_x : 0;
    first.y = process.machine ? process.machine->cursor_y : 0;
    // The first pass handles a made-up WM_NCLBUTTONDOWN at the cursor, so the press that started
    // tracking selects the bar item under it.
    write_message(*process.cpu, buffer.address, first);

    // This is the level of a press seen inside the loop. The made-up first press never sets it, so
    // the release that follows the opening press leaves the menu open.
    int32_t down_level = no_level;
    bool chosen = false;
    uint32_t chosen_id = 0;
    bool quit = false;
    uint32_t quit_code = 0;
    for (bool first_pass = true;; first_pass = false) {
        if (!first_pass) {
            // When GetMessage returns 0, the loop ends. Only a WM_QUIT is kept, to be posted again
            // later.
            if (GetMessage(process, buffer.address, 0, 0, 0) == 0) {
                const guest_message_t m = read_message(*process.cpu, buffer.address);
                if (m.message == wm_quit) {
                    quit = true;
                    quit_code = m.wparam;
                }
                break;
            }
            TranslateMessage(process, buffer.address);
        }
        const guest_message_t m = read_message(*process.cpu, buffer.address);
        bool end = false;
        // A nonzero hook result means the hook took the message, so the loop skips it. Idle and
        // end are still checked.
        if (call_hook(process, wh_msgfilter, msgf_menu, 0, buffer.address) == 0) {
            live_handle_t<wnd_t> target = process.find_window(m.hwnd);
            const bool ours = target && (target.get() == tracked.get() || target->has_ancestor(hwnd));
            int32_t level_hit = -1, index = -1;
            if (is_mouse_message(m.message)) {
                if (target && target->has_ancestor(hwnd))
                    SetCursor(process, process.user_state->cursors[idc_arrow].handle);
                // The lowest open level that holds the point wins, starting with the bar.
                for (size_t k = 0; k < open; ++k)
                    if (levels[k].menu && holds(levels[k].rect, m.x, m.y)) {
                        level_hit = int32_t(k);
                        break;
                    }
                if (level_hit >= 0) {
                    menu_level_t& level = levels[size_t(level_hit)];
                    menu_t& menu = *level.menu;
                    index = item_at(menu, m.x - level.rect.left, m.y - level.rect.top);
                    // On the bar, a point between items keeps the selection, so the open popup
                    // stays while the mouse crosses gaps.
                    if (index != level.selected && !(level_hit == 0 && index == -1)) {
                        level.selected = index;
                        clear_hilite(menu);
                        uint32_t wparam, lparam = level.menu.handle;
                        bool opens = false;
                        if (index >= 0) {
                            menu_item_t& item = menu.items[size_t(index)];
                            if (!(item.flags & mf_separator)) item.flags |= mf_hilite;
                            opens = (item.flags & mf_popup) != 0;
                            // The low word is the command id, or the index for a popup item. The
                            // high word is the item flags with MF_MOUSESELECT.
                            wparam =
                                (opens ? uint32_t(index) : item.id) | ((item.flags | mf_mouseselect) << 16);
                        } else {
                            // Only levels of 1 or more reach here, so `parent` exists. The message
                            // names the parent's selected index and the parent's menu.
                            const menu_level_t& parent = levels[size_t(level_hit) - 1];
                            wparam = uint32_t(parent.selected) | 0x80900000u;
                            lparam = parent.menu.handle;
                        }
                        SendMessageA(process, hwnd, wm_menuselect, wparam, lparam);
                        const size_t was_open = open;
                        // Deeper levels close deepest first, and an opening item adds one more
                        // level. For example, with was_open 3 and a popup item hit on the bar,
                        // open becomes 2 and only level 2 closes, since level 1 was reused.
                        open = size_t(level_hit) + 1;
                        if (opens && open_popup(size_t(level_hit), index)) open = size_t(level_hit) + 2;
                        for (size_t k = was_open; k-- > open;)
                            close_level(k);
                        if (level_hit == 0) {
                            tracked->hot_menu_item = index;
                            SendMessageA(process, hwnd, wm_ncpaint, 1, 0);
                        } else {
                            invalidate_client_area(process, level.window, true);
                        }
                    }
                }
                // When the point is off every item, the deepest popup loses its highlight. Its
                // parents keep theirs, so the open path stays visible.
                if (index == -1 && open >= 2 && levels[open - 1].selected != -1) {
                    menu_level_t& deepest = levels[open - 1];
                    deepest.selected = -1;
                    if (deepest.menu) clear_hilite(*deepest.menu);
                    invalidate_client_area(process, deepest.window, true);
                }
            }
            const bool item_under = level_hit >= 0 && index >= 0;
            switch (m.message) {
            // A left press outside any item ends the loop. A press on an item records its level,
            // except on the made-up first pass.
            case 0x201:
            case 0xA1:
                if (!item_under)
                    end = true;
                else if (!first_pass)
                    down_level = level_hit;
                break;
            // A right or middle press, client or non-client, ends the loop.
            case 0x204:
            case 0x207:
            case 0xA4:
            case 0xA7: end = true; break;
            // A release outside every item ends the loop. A release on an enabled item that is not
            // a popup chooses it. A release on a bar item after a press on the bar inside the loop
            // closes the menu; on other popup or disabled items the loop goes on.
            case 0x202:
            case 0x205:
            case 0x208:
            case 0xA2:
            case 0xA5:
            case 0xA8:
                if (!item_under) {
                    end = true;
                } else if (const menu_t& menu = *levels[size_t(level_hit)].menu;
                           size_t(index) < menu.items.size() &&
                           !(menu.items[size_t(index)].flags & (mf_popup | mf_disabled))) {
                    chosen = true;
                    chosen_id = menu.items[size_t(index)].id;
                    end = true;
                } else if (down_level == 0 && level_hit == 0) {
                    end = true;
                }
                break;
            case wm_mousemove:
            case wm_ncmousemove:
            case wm_setcursor:
                // Moves over the tracked window or its children are kept from them; other windows
                // get theirs.
                if (!ours) DispatchMessage(process, buffer.address);
                break;
            case wm_cancelmode:
                // A WM_CANCELMODE is dispatched and still ends the loop.
                end = true;
                DispatchMessage(process, buffer.address);
                break;
            default:
                // Double clicks and everything that is not the mouse's.
                DispatchMessage(process, buffer.address);
                break;
            }
        }
        // When the queue is empty after a message, the owner gets WM_ENTERIDLE, even on the last
        // pass.
        if (!PeekMessage(process, buffer.address, 0, 0, 0, pm_noremove))
            SendMessageA(process, hwnd, wm_enteridle, msgf_menu, hwnd);
        if (end) break;
    }

    // Every popup window made goes, each announced once more.
    for (size_t k = 1; k < level_count; ++k) {
        // Every popup window ever made is destroyed here, even when its level had already closed.
        if (!levels[k].window) continue;
        DestroyWindow(process, levels[k].window.handle);
        invalidate_client_area(process, tracked, true);
        SendMessageA(process, hwnd, wm_uninitmenupopup, levels[k].menu.handle, 0);
    }
    tracked->hot_menu_item = -1;
    tracked->frame_parts[frame_part::menu_bar].flags &= ~frame_part::pressed;
    tracked->pressed_frame_part = 0;
    // The bar is repainted unpressed, with no hot item, before WM_CANCELMODE and WM_EXITMENULOOP.
    SendMessageA(process, hwnd, wm_ncpaint, 1, 0);
    SendMessageA(process, hwnd, wm_cancelmode, 0, 0);
    SendMessageA(process, hwnd, wm_exitmenuloop, 0, 0);
    process.user_state->menu_tracking_window.reset();
    process.win16_state->tracked_menu = previous_tracked_menu;
    // The loop took the program's WM_QUIT: it is the program's loop that
    // must see it.
    if (quit) PostQuitMessage(process, quit_code);
    // The command goes last, once every piece of loop state is restored. Its wParam is the id
    // alone, and its lParam is 0.
    if (chosen) SendMessageA(process, hwnd, wm_command, chosen_id, 0);
}

} // namespace windows
