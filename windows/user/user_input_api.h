// Keyboard state and translation, the mouse, the cursor and the caret, and the
// host's key events: free functions taking the process first (the user32
// export rows name the API ones as "::name"), declared apart from the window
// manager so that a change to input handling rebuilds only its users.
#pragma once

#include <cstdint>

#include "windows/core/handles.h"

namespace windows {

class windows_process_t;
class wnd_t;
class thread_t;
struct api_export_t;
struct guest_message_t;

// --- Keyboard state and translation (user/keyboard.cpp) ---

// The synchronous key states follow the messages the guest removes:
// key messages and client-area button messages (a double click is a
// press); anything else changes nothing.
void update_key_state_for_message(windows_process_t& process, const guest_message_t& message);
// A key's state byte as a signed byte widened: negative while down,
// bit 0 the toggle.
uint32_t GetAsyncKeyState(windows_process_t& process, uint32_t key);
uint32_t GetKeyState(windows_process_t& process, uint32_t key);
// The 256 synchronous states to `buffer`; 1.
uint32_t GetKeyboardState(windows_process_t& process, uint32_t buffer);
// 4 (the enhanced 101/102-key keyboard) for type 0, else 0.
uint32_t GetKeyboardType(windows_process_t& process, uint32_t type);
// The map of type & 3 at code & FFh; the A and W rows share it.
uint32_t MapVirtualKeyA(windows_process_t& process, uint32_t code, uint32_t type);
uint32_t OemKeyScan(windows_process_t& process, uint32_t character);
// WM_CHAR (WM_SYSCHAR) for a key-down's character from the keyboard
// table (Ctrl, else Shift, else plain; Caps Lock and Alt ignored); 1
// for the four key messages, else 0.
uint32_t TranslateMessage(windows_process_t& process, uint32_t message);
// The character of the key of scan code `scan` in the state array at
// `states`, stored as one byte; 1, or 0 for none.
uint32_t ToAscii(windows_process_t& process, uint32_t vk, uint32_t scan, uint32_t states, uint32_t buffer,
                 uint32_t flags);
// The key's name by the lParam of its key message; the GetKeyNameTextW
// row shares the handler and stores UTF-16.
uint32_t GetKeyNameTextA(windows_process_t& process, const api_export_t& row, uint32_t lparam,
                         uint32_t buffer, uint32_t size);

// --- Mouse, cursor and caret (user/mouse_cursor.cpp, user/caret.cpp) ---

// One changed button for the window's thread (the reference is
// consumed): the asynchronous key state, the raw input message with the
// cursor position, and the thread's input boost.
void post_mouse_message(windows_process_t& process, live_handle_t<thread_t> thread, uint32_t window,
                        uint32_t message);
// Absolute moves and button changes, through the machine's mouse
// routing as host input; 0.
uint32_t mouse_event(windows_process_t& process, uint32_t flags, int32_t dx, int32_t dy, uint32_t data,
                     uint32_t extra);
// The previous cursor handle.
uint32_t SetCursor(windows_process_t& process, uint32_t cursor);
uint32_t GetCursor(windows_process_t& process);
// The new display count; the cursor is drawn while it is 0 or more.
uint32_t ShowCursor(windows_process_t& process, uint32_t show);
// 1; the cursor is never confined.
uint32_t ClipCursor(windows_process_t& process, uint32_t rect);
uint32_t GetCursorPos(windows_process_t& process, uint32_t point);
// 1, or 0 when another process owns the foreground.
uint32_t SetCursorPos(windows_process_t& process, int32_t x, int32_t y);
// 1, or 0 with last error 1400: no caret is drawn.
uint32_t HideCaret(windows_process_t& process, uint32_t window);

// --- One host key event in this process (user/host_input.cpp) ---

// One host key event in this process (user/host_input.cpp): the key
// message to `window` (none: state only), the modifier, repeat,
// asynchronous and scan-code states, and the DirectInput record.
// `system_key`: the window is the active one and no window has the
// focus, so the key comes as WM_SYSKEYDOWN/WM_SYSKEYUP.
void post_key_input(windows_process_t& process, const live_handle_t<wnd_t>& window, uint8_t scan,
                    bool pressed, bool system_key);

} // namespace windows
