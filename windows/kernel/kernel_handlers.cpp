// KERNEL's export handlers: each reads its stdcall arguments from the guest
// stack (argument k at ESP + 4k), traces the call, passes the dwords unchanged
// to its implementation and returns the result, which becomes EAX.
//
// Here are the handlers that several exports share, and the registration list
// that binds KERNEL's handlers to the rows of the Win32 table. A row names its
// handler by the name of the first export it serves; the shared handlers serve
// rows of user32, ole32, comctl32 and wsock32 too.
#include "windows/core/dispatcher.h"
#include "windows/core/exports/export_table.h"
#include "windows/core/handler_registry.h"
#include "windows/core/process.h"

namespace windows {

uint32_t windows_process_t::return_argument_handler(const api_export_t&) {
    const uint32_t value = stack_argument(*this, 1);
    trace_api_call(*this, log, value, 0);
    return value;
}

uint32_t windows_process_t::return_true_handler(const api_export_t&) {
    const uint32_t value = stack_argument(*this, 1);
    trace_api_call(*this, log, value, 0);
    return 1;
}

uint32_t windows_process_t::return_false_handler(const api_export_t&) {
    const uint32_t value = stack_argument(*this, 1);
    trace_api_call(*this, log, value, 0);
    return 0;
}

uint32_t windows_process_t::no_op_handler(const api_export_t&) {
    trace_api_call(*this, log, 0, 0);
    return 0;
}

namespace {

constexpr handler_binding_t kernel_bindings[] = {
    // GlobalHandle, GlobalLock, SetHandleCount; GetLastActivePopup.
    {"GlobalHandle", &windows_process_t::return_argument_handler},
    // GlobalUnlock, TlsFree; SetMessageQueue.
    {"GlobalUnlock", &windows_process_t::return_true_handler},
    // IsDBCSLeadByte, SetErrorMode; IsIconic, CoInitialize.
    {"IsDBCSLeadByte", &windows_process_t::return_false_handler},
    // IsDebuggerPresent; InitCommonControls, CoUninitialize, WSACleanup.
    {"IsDebuggerPresent", &windows_process_t::no_op_handler},
};

} // namespace

std::span<const handler_binding_t> kernel_export_handlers() {
    return kernel_bindings;
}

} // namespace windows
