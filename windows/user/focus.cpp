// The least of focus and of the window tree that other USER functions and
// guest programs ask for before activation and window lookup are built:
// the calling thread's focus window and the desktop window.
#include "windows/core/handles.h"
#include "windows/core/process.h"
#include "windows/core/thread.h"
#include "windows/user/window.h"

namespace windows {

uint32_t windows_process_t::GetFocus() {
    const thread_t* thread = current_thread.get();
    return thread && thread->focus_window ? thread->focus_window.handle : 0;
}

uint32_t windows_process_t::GetDesktopWindow() {
    return handles && handles->desktop_window ? handles->desktop_window.handle : 0;
}

} // namespace windows
