// The host's keyboard and mouse as Windows programs see them: key events
// become key messages for the focus window with the key states USER keeps,
// the host pointer becomes the emulated cursor and button messages for the
// window under it; and the hit test that finds that window.
#include <algorithm>
#include <cmath>

#include "host/os_interface.h"
#include "machine/system.h"
#include "windows/core/machine.h"
#include "windows/core/objects.h"
#include "windows/core/process.h"
#include "windows/core/win_constants/input.h"
#include "windows/core/win_constants/messages.h"
#include "windows/directx/directx_state.h"
#include "windows/kernel/events.h"
#include "windows/user/keyboard.h"
#include "windows/user/message_queue.h"
#include "windows/user/user_input_api.h"
#include "windows/user/user_state.h"
#include "windows/user/window.h"

namespace windows {

namespace {

// Scan code (80h and above: E0-prefixed keys) to virtual key, the left and
// right modifier keys with their own codes.
uint8_t scan_to_vk(uint8_t scan) {
    return virtual_key_maps[3][scan];
}

constexpr uint8_t alt_flags = 0x30;

// Every key and mouse message of the host goes to a thread's input queue
// here, and only here, through the queue's own limit.
void queue_input_message(thread_t& thread, const guest_message_t& message) {
    post_input_message(thread, message);
}

windows_process_t* owner_environment(const wnd_t& window) {
    const thread_t* thread = window.thread.get();
    process_t* process = thread ? thread->process.get() : nullptr;
    return process ? process->environment.get() : nullptr;
}

} // namespace

// --- Keys ---------------------------------------------------------------------------

void windows_t::route_key_event(uint16_t event) {
    const uint8_t scan = uint8_t(event & 0xFF);
    const bool pressed = (event >> 8) != 0;
    thread_t* foreground = foreground_thread.get();
    if (pressed) {
        if (!foreground) return;
        process_t* process = foreground->process.get();
        if (!process || !process->environment) return;
        // With no window holding the focus, keys go to the active window as
        // system keys, as Windows posts them.
        live_handle_t<wnd_t> target = foreground->focus_window;
        const bool system_key = !target && foreground->active_window;
        if (system_key) target = foreground->active_window;
        key_targets[scan] = target ? target.handle : 0;
        key_without_focus[scan] = system_key;
        post_key_input(*process->environment, target, scan, true, system_key);
        return;
    }
    // The release goes where the press went, even when the focus moved.
    live_handle_t<wnd_t> target(&handles, key_targets[scan]);
    bool system_key = target && key_without_focus[scan];
    if (!target && foreground) target = foreground->focus_window;
    if (!target && foreground) {
        target = foreground->active_window;
        system_key = bool(target);
    }
    if (!target) {
        // No window to tell, but the key is up all the same: the foreground
        // process's key states learn it, as they learnt the press.
        process_t* process = foreground ? foreground->process.get() : nullptr;
        if (process && process->environment) post_key_input(*process->environment, {}, scan, false, false);
        return;
    }
    if (windows_process_t* environment = owner_environment(*target))
        post_key_input(*environment, target, scan, false, system_key);
}

void post_key_input(windows_process_t& process, const live_handle_t<wnd_t>& window, uint8_t scan,
                    bool pressed, bool system_key) {
    const uint8_t vk = scan_to_vk(scan);
    uint8_t key = vk;
    const bool alt_before = (process.user_state->modifier_keys & alt_flags) != 0;
    if (vk >= vk_lshift && vk <= vk_rmenu) {
        const uint8_t bit = uint8_t(1u << (vk - vk_lshift));
        process.user_state->modifier_keys = uint8_t(pressed ? process.user_state->modifier_keys | bit
                                                            : process.user_state->modifier_keys & ~bit);
        key = uint8_t(vk_shift + (vk - vk_lshift) / 2);
    }
    const bool system_message = alt_before || vk == 0xA4 || vk == vk_rmenu || system_key;
    uint32_t count;
    if (pressed) {
        count = ++process.user_state->key_words[vk];
    } else {
        process.user_state->key_words[vk] = 0;
        count = 1;
    }
    const uint32_t lparam = (count & 0xFFFF) | uint32_t(scan & 0x7F) << 16 | (scan >= 0x80 ? 1u << 24 : 0) |
                            ((process.user_state->modifier_keys & alt_flags) ? 1u << 29 : 0) |
                            ((process.user_state->async_key_state[vk] & 0x80) ? 1u << 30 : 0) |
                            (pressed ? 0 : 1u << 31);
    if (window && (!window->is_disabled() || !pressed)) {
        if (thread_t* thread = window->thread.get(); thread && !thread->exited) {
            guest_message_t message;
            message.hwnd = window.handle;
            message.message =
                system_message ? (pressed ? wm_syskeydown : wm_syskeyup) : (pressed ? wm_keydown : wm_keyup);
            message.wparam = key;
            message.lparam = lparam;
            message.time = uint32_t(process.machine->milliseconds());
            message.x = process.machine->cursor_x;
            message.y = process.machine->cursor_y;
            queue_input_message(*thread, message);
            // Input gives the receiving thread a short boost, as for a
            // foreground window.
            thread->priority_increment = 2;
            process.machine->update_priority(live_handle_t<thread_t>(thread), false);
        }
    }
    // The generic modifier with its left or right twin; the toggle bit
    // turns at each press, not at the host's repeats.
    update_key_state(process.user_state->async_key_state, key, scan, pressed);
    const uint8_t state = pressed ? 0x80 : 0;
    if (process.directx_state->directinput_keys[scan] != state) {
        process.directx_state->directinput_keys[scan] = state;
        thread_t* foreground = process.machine->foreground_thread.get();
        if (foreground && foreground->active_window)
            process.machine->directx->keyboard_record(*foreground->active_window, scan, state,
                                                      process.machine->milliseconds());
    }
}

// --- The mouse ------------------------------------------------------------------------

void windows_t::poll_host_mouse() {
    if (!system || !system->host) return;
    thread_t* foreground = foreground_thread.get();
    const wnd_t* active = foreground ? foreground->active_window.get() : nullptr;
    const bool relative = active && directx->mouse_relative(*active);
    host_mouse_state_t state;
    system->host->get_mouse(state, relative);
    if (active) directx->mouse_state(*active, state, milliseconds());
    int32_t x = cursor_x, y = cursor_y;
    if (!relative) {
        // Single precision, as the picture's fractions come.
        x = compose_rect.left +
            int32_t(std::floor(float(compose_rect.right - compose_rect.left) * state.x + 0.5f));
        y = compose_rect.top + int32_t(std::floor(float(compose_rect.bottom - compose_rect.top) * state.y + 0.5f));
    }
    const uint32_t buttons = state.buttons & 0xFF;
    if (x != cursor_x || y != cursor_y || buttons != mouse_buttons) post_mouse_input(x, y, buttons);
}

void windows_t::post_mouse_input(int32_t x, int32_t y, uint32_t buttons) {
    x = std::clamp<int32_t>(x, 0, int32_t(display_mode.width) - 1);
    y = std::clamp<int32_t>(y, 0, int32_t(display_mode.height) - 1);
    thread_t* foreground = foreground_thread.get();
    live_handle_t<wnd_t> target = foreground ? foreground->capture_window : live_handle_t<wnd_t>();
    if (!target) target = window_from_point(x, y);
    if (!target) return;
    thread_t* thread = target->thread.get();
    windows_process_t* environment = owner_environment(*target);
    if (!thread || !environment) return;
    if (x != cursor_x || y != cursor_y) {
        thread->mouse_moved = 1;
        if (thread->queue_event) set_event(*this, thread->queue_event.handle);
        // A shown cursor must be drawn at its new place.
        if (environment->user_state->cursor_show_count >= 0) {
            if (bitmap_t* screen = handles.screen_bitmap.get()) screen->modified = 1;
            directdraw_dirty = 1;
        }
    }
    cursor_x = x;
    cursor_y = y;
    const uint32_t changed = mouse_buttons ^ buttons;
    mouse_buttons = buttons;
    // Left, right, middle: bits 0-2.
    static constexpr uint32_t down_messages[3] = {0x201, 0x204, 0x207};
    for (int bit = 0; bit < 3; ++bit) {
        if (!(changed & (1u << bit))) continue;
        const bool down = (buttons & (1u << bit)) != 0;
        post_mouse_message(*environment, live_handle_t<thread_t>(thread), target.handle,
                           down_messages[bit] + (down ? 0 : 1));
    }
}

uint8_t scan_code_of_virtual_key(uint8_t vk) {
    // The generic modifiers come from their left-hand keys.
    if (vk >= vk_shift && vk <= vk_shift + 2) vk = uint8_t(vk_lshift + 2 * (vk - vk_shift));
    if (vk == 0) return 0;
    // The page, arrow, Home, End, Insert and Delete keys are the grey ones
    // (E0h-prefixed): the keypad's keys share their virtual keys but type
    // digits through TranslateMessage while Num Lock is on.
    const bool grey = (vk >= 0x21 && vk <= 0x28) || vk == 0x2D || vk == 0x2E;
    if (grey)
        for (unsigned scan = 0x81; scan < 256; ++scan)
            if (scan_to_vk(uint8_t(scan)) == vk) return uint8_t(scan);
    for (unsigned scan = 1; scan < 256; ++scan)
        if (scan_to_vk(uint8_t(scan)) == vk) return uint8_t(scan);
    return 0;
}

uint32_t mouse_key_flags(uint32_t host_buttons, const uint8_t* async_key_state) {
    uint32_t flags = host_buttons & 3;
    if (async_key_state[0x01] & 0x80) flags |= mk_lbutton;
    if (async_key_state[0x02] & 0x80) flags |= mk_rbutton;
    if (async_key_state[0x04] & 0x80) flags |= mk_mbutton;
    if (async_key_state[0x10] & 0x80) flags |= mk_shift;
    if (async_key_state[0x11] & 0x80) flags |= mk_control;
    return flags;
}

// --- Window lookup -------------------------------------------------------------------

live_handle_t<wnd_t> child_from_point(const wnd_t& parent, point_t p, const wnd_t* skip) {
    const handle_table_t* table = parent.owner;
    live_handle_t<wnd_t> c(table, skip ? skip->next_sibling : parent.first_child);
    for (uint32_t steps = 0; c && steps < handle_table_t::slot_count; ++steps) {
        if (p.x >= c->x && p.x < c->x + c->width && p.y >= c->y && p.y < c->y + c->height) return c;
        c = live_handle_t<wnd_t>(table, c->next_sibling);
    }
    return live_handle_t<wnd_t>(const_cast<wnd_t*>(&parent));
}

live_handle_t<wnd_t> windows_t::window_from_point(int32_t x, int32_t y, const live_handle_t<wnd_t>& start) {
    live_handle_t<wnd_t> parent = handles.desktop_window;
    if (!parent) return {};
    point_t p{x, y};
    live_handle_t<wnd_t> skip;
    if (start) {
        parent = start->parent();
        if (!parent) return {};
        const point_t origin = parent->client_origin();
        p = {x - origin.x, y - origin.y};
        skip = start;
    }
    // Each step either descends or moves along a child list; a guest's
    // rewritten links cannot make it run longer than every window twice.
    for (uint32_t steps = 0; steps < 2 * handle_table_t::slot_count; ++steps) {
        live_handle_t<wnd_t> c = child_from_point(*parent, p, skip.get());
        const bool same = c.get() == parent.get();
        if (!c->is_visible()) {
            // A hidden window whose own children were scanned: nothing of
            // it is on the screen.
            if (same) return {};
            skip = std::move(c);
            continue;
        }
        if (c->is_disabled()) return c->is_child() && !same ? parent : c;
        if (same) return c;
        p = {p.x - c->x - c->client.left, p.y - c->y - c->client.top};
        parent = std::move(c);
        skip.reset();
    }
    return {};
}

bool window_shown(const wnd_t& window) {
    const wnd_t* w = &window;
    live_handle_t<wnd_t> hold;
    for (uint32_t steps = 0; steps < handle_table_t::slot_count; ++steps) {
        if (!w->is_visible()) return false;
        if (!w->is_child()) return true;
        hold = w->parent();
        if (!hold) return false;
        w = hold.get();
    }
    return false;
}

} // namespace windows
