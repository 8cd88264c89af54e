// Waits of guest threads: what a wait records, how it is polled and the
// wait-and-yield loop every waiting service ends in.
//
// A service that must wait fills the calling thread's wait (its objects, its
// deadline on the machine's millisecond clock) and runs the loop
// (windows_process_t::wait_and_yield), which gives the CPU to the scheduler
// until thread_t::poll_wait ends the wait. The scheduler polls every waiting
// thread it considers, so a thread whose wait has ended runs again with the
// wait's result. Waiting costs no host thread.
//
// Results: the index of the object that ended the wait; 128 + the index of an
// entry whose handle named no waitable object; 258 when the time was up.
#pragma once

#include <cstdint>

#include "windows/core/win_constants/kernel.h"

namespace windows {

// The most handles one WaitForMultipleObjects takes.
inline constexpr uint32_t maximum_wait_objects = 64;

// The deadline of a wait of `timeout` milliseconds from `now`.
inline constexpr uint64_t wait_deadline(uint64_t now, uint32_t timeout) {
    return timeout == infinite ? ~uint64_t(0) : now + timeout;
}

} // namespace windows
