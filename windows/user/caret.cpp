// The caret: no caret is drawn, so HideCaret only checks its window.
#include "windows/core/process.h"
#include "windows/user/window.h"

namespace windows {

uint32_t windows_process_t::HideCaret(uint32_t window) {
    if (find_window(window)) return 1;
    set_last_error(1400); // ERROR_INVALID_WINDOW_HANDLE
    return 0;
}

} // namespace windows
