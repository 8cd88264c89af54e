// Guest threads: what the kernel's thread services share with the rest of the
// Windows environment. The services themselves are free functions declared
// in kernel/kernel_api.h (CreateThread, ExitThread, TerminateThread,
// GetExitCodeThread, SetThreadPriority, the TLS calls and the other kernel32
// thread rows), in threads.cpp.
#pragma once

#include <cstdint>

namespace windows {

// GetCurrentThread's pseudo-handle.
inline constexpr uint32_t current_thread_handle = 0xFFFFFFFE;
// CreateThread's creation flag: the thread starts suspended.
inline constexpr uint32_t create_suspended = 0x4;
// GetExitCodeThread's code of a thread that has not ended.
inline constexpr uint32_t still_active = 259;
// GetThreadPriority's answer for a handle that names no thread.
inline constexpr uint32_t thread_priority_error = 0x7FFFFFFF;
// TlsAlloc's answer when no index is left.
inline constexpr uint32_t tls_out_of_indexes = 0xFFFFFFFF;

// Stack sizes: the default, and the bounds a requested size is brought into.
inline constexpr uint32_t default_stack_size = 0x10000;
inline constexpr uint32_t minimum_stack_size = 0x1000;
inline constexpr uint32_t maximum_stack_size_32 = 0x100000;
inline constexpr uint32_t maximum_stack_size_16 = 0x10000;

} // namespace windows
