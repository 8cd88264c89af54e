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
#include "windows/kernel/events.h"
#include "windows/user/message_queue.h"
#include "windows/user/window.h"

namespace windows {

namespace {

// Scan code (80h and above: E0-prefixed keys) to virtual key. The modifier
// keys give their side-specific codes A0h-A5h.
constexpr uint8_t scan_to_vk[256] = {
    0x00, 0x1B, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x30, 0xBD, 0xBB, 0x08, 0x09, // 0
    0x51, 0x57, 0x45, 0x52, 0x54, 0x59, 0x55, 0x49, 0x4F, 0x50, 0xDB, 0xDD, 0x0D, 0xA2, 0x41, 0x53, // 1
    0x44, 0x46, 0x47, 0x48, 0x4A, 0x4B, 0x4C, 0xBA, 0xDE, 0xC0, 0xA0, 0xDC, 0x5A, 0x58, 0x43, 0x56, // 2
    0x42, 0x4E, 0x4D, 0xBC, 0xBE, 0xBF, 0xA1, 0x6A, 0xA4, 0x20, 0x14, 0x70, 0x71, 0x72, 0x73, 0x74, // 3
    0x75, 0x76, 0x77, 0x78, 0x79, 0x90, 0x91, 0x24, 0x26, 0x21, 0x6D, 0x25, 0x0C, 0x27, 0x6B, 0x23, // 4
    0x28, 0x22, 0x2D, 0x2E, 0x2C, 0x00, 0xE2, 0x7A, 0x7B, 0x0C, 0xEE, 0xF1, 0xEA, 0xF9, 0xF5, 0xF3, // 5
    0x00, 0x00, 0xFB, 0x2F, 0x7C, 0x7D, 0x7E, 0x7F, 0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0xED, // 6
    0x00, 0xE9, 0x00, 0xC1, 0x00, 0x00, 0x87, 0x00, 0x00, 0x00, 0x00, 0xEB, 0x09, 0x00, 0xC2, 0x00, // 7
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // 8
    0xB1, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xB0, 0x00, 0x00, 0x0D, 0xA3, 0x00, 0x00, // 9
    0xAD, 0xB7, 0xB3, 0x00, 0xB2, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xAE, 0x00, // A
    0xAF, 0x00, 0xAC, 0x00, 0x00, 0x6F, 0x00, 0x2C, 0xA5, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // B
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x24, 0x26, 0x21, 0x00, 0x25, 0x00, 0x27, 0x00, 0x23, // C
    0x28, 0x22, 0x2D, 0x2E, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x5B, 0x5C, 0x5D, 0x00, 0x5F, // D
    0x00, 0x00, 0x00, 0x00, 0x00, 0xAA, 0xAB, 0xA8, 0xA9, 0xA7, 0xA6, 0xB6, 0xB4, 0xB5, 0x00, 0x00, // E
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // F
};

constexpr uint32_t wm_keydown = 0x100;
constexpr uint32_t wm_keyup = 0x101;
constexpr uint32_t wm_syskeydown = 0x104;
constexpr uint32_t wm_syskeyup = 0x105;
constexpr uint8_t vk_shift = 0x10;
constexpr uint8_t vk_lshift = 0xA0;
constexpr uint8_t vk_rmenu = 0xA5;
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

// GetAsyncKeyState's bits for one key: bit 0 toggles at each press (not at
// the host's repeats), bit 7 follows the key.
void update_async_state(uint8_t& state, bool pressed) {
    if (pressed && !(state & 0x80)) state ^= 1;
    state = uint8_t((state & 0x7F) | (pressed ? 0x80 : 0));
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
        const live_handle_t<wnd_t> focus = foreground->focus_window;
        key_targets[scan] = focus ? focus.handle : 0;
        process->environment->post_key_input(focus, scan, true);
        return;
    }
    // The release goes where the press went, even when the focus moved.
    live_handle_t<wnd_t> target(&handles, key_targets[scan]);
    if (!target && foreground) target = foreground->focus_window;
    if (!target && foreground) target = foreground->active_window;
    if (!target) return;
    if (windows_process_t* environment = owner_environment(*target))
        environment->post_key_input(target, scan, false);
}

void windows_process_t::post_key_input(const live_handle_t<wnd_t>& window, uint8_t scan, bool pressed) {
    const uint8_t vk = scan_to_vk[scan];
    uint8_t key = vk;
    const bool alt_before = (modifier_keys & alt_flags) != 0;
    if (vk >= vk_lshift && vk <= vk_rmenu) {
        const uint8_t bit = uint8_t(1u << (vk - vk_lshift));
        modifier_keys = uint8_t(pressed ? modifier_keys | bit : modifier_keys & ~bit);
        key = uint8_t(vk_shift + (vk - vk_lshift) / 2);
    }
    const bool alt = alt_before || vk == 0xA4 || vk == vk_rmenu;
    uint32_t count;
    if (pressed) {
        count = ++key_words[vk];
    } else {
        key_words[vk] = 0;
        count = 1;
    }
    const uint32_t lparam = (count & 0xFFFF) | uint32_t(scan & 0x7F) << 16 | (scan >= 0x80 ? 1u << 24 : 0) |
                            ((modifier_keys & alt_flags) ? 1u << 29 : 0) |
                            ((async_key_state[vk] & 0x80) ? 1u << 30 : 0) | (pressed ? 0 : 1u << 31);
    if (window && (!window->is_disabled() || !pressed)) {
        if (thread_t* thread = window->thread.get(); thread && !thread->exited) {
            guest_message_t message;
            message.hwnd = window.handle;
            message.message = alt ? (pressed ? wm_syskeydown : wm_syskeyup) : (pressed ? wm_keydown : wm_keyup);
            message.wparam = key;
            message.lparam = lparam;
            message.time = uint32_t(machine->milliseconds());
            message.x = machine->cursor_x;
            message.y = machine->cursor_y;
            queue_input_message(*thread, message);
            // Input gives the receiving thread a short boost, as for a
            // foreground window.
            thread->priority_increment = 2;
            machine->update_priority(live_handle_t<thread_t>(thread), false);
        }
    }
    update_async_state(async_key_state[key], pressed);
    if (key != vk) update_async_state(async_key_state[vk], pressed);
    const uint8_t state = pressed ? 0x80 : 0;
    if (directinput_keys[scan] != state) {
        directinput_keys[scan] = state;
        thread_t* foreground = machine->foreground_thread.get();
        if (foreground && foreground->active_window)
            machine->directx->keyboard_record(*foreground->active_window, scan, state, machine->milliseconds());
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
        if (environment->cursor_show_count >= 0) {
            if (bitmap_t* screen = handles.screen_bitmap.get()) screen->modified = 1;
            directdraw_dirty = 1;
        }
    }
    cursor_x = x;
    cursor_y = y;
    const uint32_t changed = mouse_buttons ^ buttons;
    mouse_buttons = buttons;
    // Left, right, middle: bits 0-2, their virtual keys 1, 2 and 4.
    static constexpr uint32_t down_messages[3] = {0x201, 0x204, 0x207};
    static constexpr uint8_t button_keys[3] = {0x01, 0x02, 0x04};
    for (int bit = 0; bit < 3; ++bit) {
        if (!(changed & (1u << bit))) continue;
        const bool down = (buttons & (1u << bit)) != 0;
        update_async_state(environment->async_key_state[button_keys[bit]], down);
        // Raw: the screen point and the raw mark; the thread's retrieval
        // hit-tests it and makes the client or non-client message of it.
        guest_message_t message;
        message.hwnd = target.handle;
        message.message = down_messages[bit] + (down ? 0 : 1);
        message.wparam = mouse_key_flags(buttons, environment->async_key_state.data()) | raw_mouse_mark;
        message.lparam = uint32_t(uint16_t(x)) | uint32_t(uint16_t(y)) << 16;
        message.time = uint32_t(milliseconds());
        message.x = x;
        message.y = y;
        queue_input_message(*thread, message);
        // The thread that gets mouse input is scheduled promptly.
        thread->priority_increment = 2;
        update_priority(live_handle_t<thread_t>(thread), false);
    }
}

uint8_t scan_code_of_virtual_key(uint8_t vk) {
    // The generic modifiers come from their left-hand keys.
    if (vk >= vk_shift && vk <= vk_shift + 2) vk = uint8_t(vk_lshift + 2 * (vk - vk_shift));
    if (vk == 0) return 0;
    for (unsigned scan = 1; scan < 256; ++scan)
        if (scan_to_vk[scan] == vk) return uint8_t(scan);
    return 0;
}

uint32_t mouse_key_flags(uint32_t host_buttons, const uint8_t* async_key_state) {
    constexpr uint32_t mk_lbutton = 1, mk_rbutton = 2, mk_shift = 4, mk_control = 8, mk_mbutton = 0x10;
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
