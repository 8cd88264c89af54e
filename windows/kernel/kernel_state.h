// The per-process state of KERNEL32's own calls: the unhandled-exception
// filter and the exception blocks its return reads (core/exceptions.cpp), the
// next TLS index, and the internal block's thread-start and debug-break stubs
// that CreateThread and DebugBreak send threads to. The process holds one
// (windows_process_t::kernel_state); only the files that read or change this
// state include this header, so a change here rebuilds them and not every
// user of the process.
#pragma once

#include <cstdint>
#include <map>

namespace windows {

struct kernel_state_t {
    // SetUnhandledExceptionFilter's function; the process's stubs start it
    // at kernel32's own UnhandledExceptionFilter.
    uint32_t exception_filter = 0;
    // The exception block of each thread's latest raised exception, by
    // thread id: a guest's own exception filter returns with its argument
    // removed, so its block is found here rather than from ESP.
    std::map<uint32_t, uint32_t> exception_blocks;
    // TlsAlloc's next index; it starts at teb::first_tls_index.
    uint32_t next_tls_index = 12;
    // Guest address of the code every new thread starts at (push EAX; call
    // __InternalThreadAttach; call EBX; push EAX; call ExitThread), and of
    // the debug-break stub (INT3; RET); far pointers in a 16-bit process.
    // The internal module (core/internal_module.cpp) writes both.
    uint32_t thread_start_stub = 0;
    uint32_t debug_break_stub = 0;
};

} // namespace windows
