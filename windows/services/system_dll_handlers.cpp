// The entry points of ole32 (CoCreateInstance), winspool (EnumPrinters),
// comdlg32 (GetFileTitle), shell32 (FindExecutable, ShellExecuteEx),
// version.dll and wsock32 that games and installers call at start-up. All
// but the socket handlers pass the guest addresses on unchanged; those do
// their work here: there is no network, so every socket is refused and only
// the byte-order helpers compute something.
#include "windows/core/dispatcher.h"
#include "windows/core/exports/export_table.h"
#include "windows/core/handler_registry.h"
#include "windows/core/process.h"
#include "windows/core/thread.h"

namespace windows {

namespace {

constexpr uint32_t socket_error = 0xFFFFFFFF; // SOCKET_ERROR and INVALID_SOCKET
constexpr uint32_t wsaenetdown = 10050;
constexpr uint32_t wsaeinval = 10022;

} // namespace

uint32_t windows_process_t::closesocket(uint32_t) {
    return socket_error;
}

// ntohl too: the same swap.
uint32_t windows_process_t::htonl_handler(const api_export_t&) {
    const uint32_t x = stack_argument(*this, 1);
    trace_api_call(*this, log, x, 0);
    return (x & 0xFF) << 24 | (x & 0xFF00) << 8 | (x >> 8 & 0xFF00) | x >> 24;
}

// ntohs too. Only the low 16 bits count; the result's upper half is 0.
uint32_t windows_process_t::htons_handler(const api_export_t&) {
    const uint32_t x = stack_argument(*this, 1);
    trace_api_call(*this, log, x, 0);
    return (x & 0xFF) << 8 | (x >> 8 & 0xFF);
}

uint32_t windows_process_t::socket(uint32_t, uint32_t, uint32_t) {
    if (thread_t* thread = current_thread.get()) thread->socket_error = wsaenetdown;
    return socket_error;
}

// No socket can exist, so there is nothing to select on: the call fails.
// (Answering the error code itself as the result, neither 0 nor
// SOCKET_ERROR, would read as success to a program that tests for
// SOCKET_ERROR.)
uint32_t windows_process_t::WSAAsyncSelect_handler(const api_export_t&) {
    trace_api_call(*this, log, stack_argument(*this, 1), stack_argument(*this, 3));
    if (thread_t* thread = current_thread.get()) thread->socket_error = wsaeinval;
    return socket_error;
}

uint32_t windows_process_t::WSAGetLastError_handler(const api_export_t&) {
    const thread_t* thread = current_thread.get();
    const uint32_t error = thread ? thread->socket_error : 0;
    trace_api_call(*this, log, error, 0);
    return error;
}

// comdlg32, shell32 and version.dll: the guest addresses go on unchanged.

// The open and save dialogs: one implementation, told which form by the
// save flag.
uint32_t windows_process_t::GetOpenFileNameA_handler(const api_export_t&) {
    trace_api_call(*this, log, stack_argument(*this, 1), 0);
    return GetOpenFileNameA(stack_argument(*this, 1), 0);
}

uint32_t windows_process_t::GetOpenFileNameW_handler(const api_export_t&) {
    trace_api_call(*this, log, stack_argument(*this, 1), 0);
    return GetOpenFileNameW(stack_argument(*this, 1), 0);
}

uint32_t windows_process_t::GetSaveFileNameA_handler(const api_export_t&) {
    trace_api_call(*this, log, stack_argument(*this, 1), 1);
    return GetOpenFileNameA(stack_argument(*this, 1), 1);
}

uint32_t windows_process_t::GetSaveFileNameW_handler(const api_export_t&) {
    trace_api_call(*this, log, stack_argument(*this, 1), 1);
    return GetOpenFileNameW(stack_argument(*this, 1), 1);
}

// The launch traces itself once it has read its structure.
uint32_t windows_process_t::ShellExecuteExA_handler(const api_export_t&) {
    return ShellExecuteExA(stack_argument(*this, 1));
}

uint32_t windows_process_t::ShellExecuteExW_handler(const api_export_t&) {
    return ShellExecuteExW(stack_argument(*this, 1));
}

namespace {

constexpr handler_binding_t system_dll_bindings[] = {
    {"htonl", &windows_process_t::htonl_handler},
    {"htons", &windows_process_t::htons_handler},
    {"WSAAsyncSelect", &windows_process_t::WSAAsyncSelect_handler},
    {"WSAGetLastError", &windows_process_t::WSAGetLastError_handler},
    {"GetOpenFileNameA", &windows_process_t::GetOpenFileNameA_handler},
    {"GetOpenFileNameW", &windows_process_t::GetOpenFileNameW_handler},
    {"GetSaveFileNameA", &windows_process_t::GetSaveFileNameA_handler},
    {"GetSaveFileNameW", &windows_process_t::GetSaveFileNameW_handler},
    {"ShellExecuteExA", &windows_process_t::ShellExecuteExA_handler},
    {"ShellExecuteExW", &windows_process_t::ShellExecuteExW_handler},
};

} // namespace

std::span<const handler_binding_t> system_dll_export_handlers() {
    return system_dll_bindings;
}

} // namespace windows
