// The implementations that several exports share: their rows name one handler
// (after the first export it serves), and the rows of user32, ole32, comctl32
// and wsock32 that answer the same way share it too.
#include "windows/kernel/kernel_api.h"

namespace windows {

// GlobalHandle, GlobalLock, SetHandleCount; GetLastActivePopup.
uint32_t return_argument(windows_process_t&, uint32_t value) {
    return value;
}

// GlobalUnlock, TlsFree; SetMessageQueue.
uint32_t return_true(windows_process_t&, uint32_t) {
    return 1;
}

// IsDBCSLeadByte, SetErrorMode; IsIconic, CoInitialize.
uint32_t return_false(windows_process_t&, uint32_t) {
    return 0;
}

// IsDebuggerPresent; InitCommonControls, CoUninitialize, WSACleanup.
uint32_t no_op(windows_process_t&) {
    return 0;
}

} // namespace windows
