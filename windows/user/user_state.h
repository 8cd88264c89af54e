// The per-process state of the window manager (user32.dll, USER.EXE): the
// keyboard's key states, the mouse cursor and its clip, the registered window
// classes, the loaded cursors and icons, the cached DCs and system colour
// brushes, the focus, the window the menu loop tracks and what the message
// retrieval keeps between calls. The process holds one
// (windows_process_t::user_state); only the files that read or change this
// state include this header, so a change here rebuilds them and not every
// user of the process.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <unordered_map>
#include <vector>

#include "windows/core/handles.h"

namespace windows {

class brush_t;
class dc_t;
class icon_t;
class windowclass_t;

// The members keep the order they had among the process's own, so that their
// references still drop in the same order when the process goes.
struct user_state_t {
    // The window that received the last converted mouse message (compared
    // in its low 16 bits).
    uint32_t hover_window = 0;
    // Windows that the next retrieval pass destroys (EndDialog's).
    std::deque<uint32_t> deferred_destroy;
    // The results EndDialog gave dialogs that were not running a modal loop
    // yet (or at all), by handle: a modal loop whose dialog was ended during
    // WM_INITDIALOG returns it. Dropped with the deferred destruction.
    std::unordered_map<uint32_t, uint32_t> ended_dialog_results;
    // Released cache DCs, a stack: ReleaseDC pushes, GetDCEx pops.
    std::vector<live_handle_t<dc_t>> dc_cache;
    // The parent whose WM_PAINT a child's BeginPaint is sending.
    live_handle_t<wnd_t> painting_parent;
    // The position GetCursorPos reported last.
    int32_t last_cursor_x = 0;
    int32_t last_cursor_y = 0;
    // SystemParametersInfo actions already reported as unknown.
    std::vector<uint32_t> unknown_spi_actions;
    uint8_t message_loop_seen = 0;
    // The modifier, repeat, asynchronous and scan-code states that host key
    // events keep (post_key_input, user/user_input_api.h).
    uint8_t modifier_keys = 0;
    std::array<uint8_t, 256> async_key_state{};
    std::array<uint8_t, 256> key_state{};
    std::array<uint16_t, 256> key_words{};
    uint8_t active = 1;
    std::vector<live_handle_t<windowclass_t>> window_classes;
    live_handle_t<windowclass_t> button_class;
    live_handle_t<windowclass_t> dialog_class;
    live_handle_t<icon_t> current_cursor;
    int32_t cursor_show_count = 0;
    // ClipCursor: left, top, right, bottom.
    std::array<int32_t, 4> cursor_clip{0, 0, 640, 480};
    std::map<uint32_t, live_handle_t<icon_t>> cursors;
    std::map<uint32_t, live_handle_t<icon_t>> icons;
    // GetSysColorBrush's cache.
    std::array<live_handle_t<brush_t>, 32> system_colour_brushes;
    // Cleared the first time an activation of this process hands the
    // foreground to another thread: a new process's first window may take
    // the foreground without a click.
    uint8_t foreground_grant = 1;
    // The window whose menu is being tracked (empty outside the loop).
    live_handle_t<wnd_t> menu_tracking_window;
};

} // namespace windows
