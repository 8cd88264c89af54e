// The least of mouse capture, what the caption buttons need: SetCapture and
// ReleaseCapture as the system defines them, without the rest of activation
// and focus.
//
// Capture belongs to the thread in the foreground: input retrieval sends
// every mouse message to that thread's capture window. A capture set by a
// thread in the background waits until its thread comes to the front.
#include "windows/core/machine.h"
#include "windows/core/process.h"
#include "windows/user/window.h"

namespace windows {

namespace {

constexpr uint32_t wm_capturechanged = 0x0215;
constexpr uint32_t error_invalid_window_handle = 1400;
constexpr uint32_t error_window_of_other_thread = 1408;

// The foreground thread's capture window (empty: none).
live_handle_t<wnd_t> foreground_capture(const windows_process_t& process) {
    thread_t* foreground = process.machine ? process.machine->foreground_thread.get() : nullptr;
    return foreground ? foreground->capture_window : live_handle_t<wnd_t>();
}

} // namespace

uint32_t windows_process_t::SetCapture(uint32_t window) {
    const live_handle_t<wnd_t> previous = foreground_capture(*this);
    // Handles of 16-bit programs carry no tag: the slot decides.
    if (previous && (window & 0xFFFF) == (previous.handle & 0xFFFF)) return window;
    live_handle_t<wnd_t> w;
    if (window) {
        w = find_window(window);
        if (!w) {
            set_last_error(error_invalid_window_handle);
            return 0;
        }
        if (w->thread.get() != current_thread.get()) {
            set_last_error(error_window_of_other_thread);
            return 0;
        }
    }
    if (thread_t* thread = current_thread.get()) thread->capture_window = w;
    if (previous) SendMessageA(previous.handle, wm_capturechanged, 0, window);
    return previous.handle;
}

uint32_t windows_process_t::ReleaseCapture() {
    const live_handle_t<wnd_t> previous = foreground_capture(*this);
    if (thread_t* thread = current_thread.get()) thread->capture_window.reset();
    if (previous) SendMessageA(previous.handle, wm_capturechanged, 0, 0);
    return 1;
}

} // namespace windows
