// Guest threads: what the kernel's thread services share with the rest of the
// Windows environment. The services themselves are free functions declared
// in kernel/kernel_api.h (CreateThread, ExitThread, TerminateThread,
// GetExitCodeThread, SetThreadPriority, the TLS calls and the other kernel32
// thread rows), in threads.cpp.
#pragma once

#include <cstdint>

#include "windows/core/win_constants/kernel.h"

namespace windows {

// Stack sizes: the default, and the bounds a requested size is brought into.
inline constexpr uint32_t default_stack_size = 0x10000;
inline constexpr uint32_t minimum_stack_size = 0x1000;
inline constexpr uint32_t maximum_stack_size_32 = 0x100000;
inline constexpr uint32_t maximum_stack_size_16 = 0x10000;

} // namespace windows
