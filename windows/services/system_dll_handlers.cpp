// The entry points of ole32 (CoCreateInstance), winspool (EnumPrinters),
// comdlg32 (GetFileTitle), shell32 (FindExecutable, ShellExecuteEx),
// version.dll and wsock32 that games and installers call at start-up. All
// but the socket handlers pass the guest addresses on unchanged; those do
// their work here: there is no network, so every socket is refused and only
// the byte-order helpers compute something.
#include "windows/core/dispatcher.h"
#include "windows/core/process.h"
#include "windows/core/thread.h"
#include "windows/core/win_constants/errors.h"
#include "windows/services/system_api.h"

namespace windows {

uint32_t closesocket(windows_process_t& process, uint32_t) {
    return socket_error;
}

// ntohl too: the same swap.
uint32_t wsock_htonl(windows_process_t&, uint32_t x) {
    return (x & 0xFF) << 24 | (x & 0xFF00) << 8 | (x >> 8 & 0xFF00) | x >> 24;
}

// ntohs too. Only the low 16 bits count; the result's upper half is 0.
uint32_t wsock_htons(windows_process_t&, uint32_t x) {
    return (x & 0xFF) << 8 | (x >> 8 & 0xFF);
}

uint32_t socket(windows_process_t& process, uint32_t, uint32_t, uint32_t) {
    if (thread_t* thread = process.current_thread.get()) thread->socket_error = wsaenetdown;
    return socket_error;
}

// No socket can exist, so there is nothing to select on: the call fails.
// (Answering the error code itself as the result, neither 0 nor
// SOCKET_ERROR, would read as success to a program that tests for
// SOCKET_ERROR.)
uint32_t WSAAsyncSelect(windows_process_t& process, uint32_t, uint32_t, uint32_t, uint32_t) {
    if (thread_t* thread = process.current_thread.get()) thread->socket_error = wsaeinval;
    return socket_error;
}

// Traced with the error it answers, which is on no stack.
uint32_t WSAGetLastError(windows_process_t& process) {
    const thread_t* thread = process.current_thread.get();
    const uint32_t error = thread ? thread->socket_error : 0;
    trace_api_call(process, process.log, error, 0);
    return error;
}

// comdlg32, shell32 and version.dll: the guest addresses go on unchanged.

// The open and save dialogs: one implementation, told which form by the
// save flag.
uint32_t GetOpenFileNameA(windows_process_t& process, uint32_t ofn) {
    return open_file_name_a(process, ofn, 0);
}

uint32_t GetOpenFileNameW(windows_process_t& process, uint32_t ofn) {
    return open_file_name_w(process, ofn, 0);
}

uint32_t GetSaveFileNameA(windows_process_t& process, uint32_t ofn) {
    return open_file_name_a(process, ofn, 1);
}

uint32_t GetSaveFileNameW(windows_process_t& process, uint32_t ofn) {
    return open_file_name_w(process, ofn, 1);
}

} // namespace windows
