// The mouse and the cursor as a guest program sees them: button changes
// become raw input messages for the window's thread, mouse_event injects
// input as the host would, and each process keeps its own cursor image,
// display count and last reported position over the machine's one cursor
// position.
#include <algorithm>
#include <cmath>

#include "host/os_interface.h"
#include "i386/i386.h"
#include "machine/system.h"
#include "windows/core/machine.h"
#include "windows/core/process.h"
#include "windows/core/win_constants/input.h"
#include "windows/gdi/gdi_objects.h"
#include "windows/gdi/icon.h"
#include "windows/user/message_queue.h"
#include "windows/user/user_api.h"
#include "windows/user/user_input_api.h"
#include "windows/user/user_state.h"

namespace windows {

namespace {

// The button's virtual key and whether the message presses it, for the
// client button messages; 0 for any other message.
struct button_change_t {
    uint8_t vk = 0;
    bool down = false;
};

button_change_t button_change(uint32_t message) {
    switch (message) {
    case 0x201:
    case 0x203: return {0x01, true};
    case 0x202: return {0x01, false};
    case 0x204:
    case 0x206: return {0x02, true};
    case 0x205: return {0x02, false};
    case 0x207:
    case 0x209: return {0x04, true};
    case 0x208: return {0x04, false};
    default: return {};
    }
}

// The new cursor must reach the screen at the next retrace.
void mark_screen_changed(windows_process_t& process) {
    if (!process.machine) return;
    if (bitmap_t* screen = process.machine->handles.screen_bitmap.get()) screen->modified = 1;
    process.machine->directdraw_dirty = 1;
}

// Moves the host pointer to a fraction of the picture. Host operations of
// the pointer belong to the emulation thread, where every API call runs (a
// desktop host hands the move on to its own window thread).
void move_host_pointer(windows_process_t& process, float x, float y) {
    system_t* system = process.machine ? process.machine->system : nullptr;
    if (!system || !system->host) return;
    system->host->set_mouse(std::clamp(x, 0.0f, 1.0f), std::clamp(y, 0.0f, 1.0f));
}

// The foreground thread belongs to this process.
bool owns_foreground(const windows_process_t& process) {
    const thread_t* foreground = process.machine ? process.machine->foreground_thread.get() : nullptr;
    const process_t* owner = foreground ? foreground->process.get() : nullptr;
    return owner && owner->environment.get() == &process;
}

} // namespace

void post_mouse_message(windows_process_t& process, live_handle_t<thread_t> thread, uint32_t window,
                        uint32_t message) {
    if (!thread || !process.machine) return;
    const button_change_t change = button_change(message);
    if (change.vk) {
        uint8_t& state = process.user_state->async_key_state[change.vk];
        if (change.down && !(state & 0x80)) state ^= 1;
        state = uint8_t((state & 0x7F) | (change.down ? 0x80 : 0));
    }
    // Raw: the screen point and the raw mark; the thread's retrieval
    // hit-tests it and makes the client or non-client message of it.
    const uint32_t flags =
        mouse_key_flags(process.machine->mouse_buttons, process.user_state->async_key_state.data()) |
        raw_mouse_mark;
    const uint32_t position =
        (uint32_t(process.machine->cursor_y) << 16) | (uint32_t(process.machine->cursor_x) & 0xFFFF);
    post_queue_message(process, thread.handle, true, window, message, flags, position, 0);
    // The thread that gets mouse input is scheduled promptly.
    thread->priority_increment = 2;
    process.machine->update_priority(thread, false);
}

uint32_t mouse_event(windows_process_t& process, uint32_t flags, int32_t dx, int32_t dy, uint32_t, uint32_t) {
    if (!process.machine) return 0;
    int32_t x = process.machine->cursor_x, y = process.machine->cursor_y;
    // Only absolute moves: the mouse's own relative motion is not modelled.
    if ((flags & mouseeventf_move) && (flags & mouseeventf_absolute)) {
        const float nx = float(dx) * (1.0f / 65535.0f);
        const float ny = float(dy) * (1.0f / 65535.0f);
        move_host_pointer(process, nx, ny);
        x = int32_t(std::floor(float(process.machine->display_mode.width) * nx + 0.5f));
        y = int32_t(std::floor(float(process.machine->display_mode.height) * ny + 0.5f));
    }
    // An up flag wins over the down flag of its button in the same call.
    uint32_t buttons = process.machine->mouse_buttons;
    if (flags & mouseeventf_leftup)
        buttons &= ~1u;
    else if (flags & mouseeventf_leftdown)
        buttons |= 1u;
    if (flags & mouseeventf_rightdown) buttons |= 2u;
    if (flags & mouseeventf_rightup) buttons &= ~2u;
    if (flags & mouseeventf_middledown) buttons |= 4u;
    if (flags & mouseeventf_middleup) buttons &= ~4u;
    if (flags & mouseeventf_xdown) buttons |= 8u;
    if (flags & mouseeventf_xup) buttons &= ~8u;
    process.machine->post_mouse_input(x, y, buttons);
    return 0;
}

uint32_t SetCursor(windows_process_t& process, uint32_t cursor) {
    const uint32_t previous = process.user_state->current_cursor.handle;
    if (cursor != previous) {
        // The handle is kept even when it names no cursor; nothing is drawn
        // for it then.
        process.user_state->current_cursor.assign_handle(process.handles, cursor);
        mark_screen_changed(process);
    }
    return previous;
}

uint32_t GetCursor(windows_process_t& process) {
    return process.user_state->current_cursor.handle;
}

uint32_t ShowCursor(windows_process_t& process, uint32_t show) {
    if (show) {
        if (++process.user_state->cursor_show_count == 0) mark_screen_changed(process);
    } else {
        if (--process.user_state->cursor_show_count == -1) mark_screen_changed(process);
    }
    return uint32_t(process.user_state->cursor_show_count);
}

uint32_t ClipCursor(windows_process_t& process, uint32_t) {
    return 1;
}

uint32_t GetCursorPos(windows_process_t& process, uint32_t point) {
    process.user_state->last_cursor_x = process.machine ? process.machine->cursor_x : 0;
    process.user_state->last_cursor_y = process.machine ? process.machine->cursor_y : 0;
    process.cpu->write_linear32(point, uint32_t(process.user_state->last_cursor_x));
    process.cpu->write_linear32(point + 4, uint32_t(process.user_state->last_cursor_y));
    return 1;
}

uint32_t SetCursorPos(windows_process_t& process, int32_t x, int32_t y) {
    if (!process.machine || !owns_foreground(process)) return 0;
    // Programs that centre the cursor of a 640 x 480 screen every frame to
    // read relative motion would pin the host pointer there.
    if (x == 638 && y == 478) return 1;
    // Setting back the position just read does not move the host pointer.
    if (x == process.user_state->last_cursor_x && y == process.user_state->last_cursor_y) return 1;
    const uint32_t width = process.machine->display_mode.width;
    const uint32_t height = process.machine->display_mode.height;
    // Unsigned: a negative coordinate becomes the width or the height.
    x = int32_t(std::min(uint32_t(x), width));
    y = int32_t(std::min(uint32_t(y), height));
    process.machine->cursor_x = x;
    process.machine->cursor_y = y;
    if (width && height) move_host_pointer(process, float(x) / float(width), float(y) / float(height));
    return 1;
}

} // namespace windows
