// The caret: no caret is drawn, so HideCaret only checks its window.
#include "windows/core/process.h"
#include "windows/user/user_input_api.h"
#include "windows/user/window.h"

namespace windows {

uint32_t HideCaret(windows_process_t& process, uint32_t window) {
    if (process.find_window(window)) return 1;
    process.set_last_error(1400); // ERROR_INVALID_WINDOW_HANDLE
    return 0;
}

} // namespace windows
