// The registration list of the kernel32 thread, thread-local storage and wait
// rows: the handler names of the Win32 table and their member functions.
#include "windows/core/exports/export_table.h"
#include "windows/core/process.h"
#include "windows/kernel/threads.h"

namespace windows {

namespace {

constexpr handler_binding_t thread_bindings[] = {
    {"DisableThreadLibraryCalls", &windows_process_t::DisableThreadLibraryCalls_handler},
    {"ExitThread", &windows_process_t::ExitThread_handler},
    {"GetCurrentThread", &windows_process_t::GetCurrentThread_handler},
    {"GetCurrentThreadId", &windows_process_t::GetCurrentThreadId_handler},
    {"GetThreadPriority", &windows_process_t::GetThreadPriority_handler},
    {"ResumeThread", &windows_process_t::ResumeThread_handler},
    {"SetThreadAffinityMask", &windows_process_t::SetThreadAffinityMask_handler},
    {"SuspendThread", &windows_process_t::SuspendThread_handler},
    {"TlsAlloc", &windows_process_t::TlsAlloc_handler},
    {"TlsGetValue", &windows_process_t::TlsGetValue_handler},
    {"TlsSetValue", &windows_process_t::TlsSetValue_handler},
    {"Sleep", &windows_process_t::Sleep_handler},
    {"WaitForMultipleObjects", &windows_process_t::WaitForMultipleObjects_handler},
    {"WaitForSingleObject", &windows_process_t::WaitForSingleObject_handler},
};

} // namespace

std::span<const handler_binding_t> thread_export_handlers() {
    return thread_bindings;
}

} // namespace windows
