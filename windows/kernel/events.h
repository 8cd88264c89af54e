// Events as guests and the rest of the environment signal them, and the
// waking of a waiter that every signal and release shares.
#pragma once

#include <cstdint>

namespace windows {

class windows_t;
class syncobj_t;

// SetEvent on the machine's table: the event of `handle` (any process's; the
// tag is not compared) becomes signalled and its first waiting thread gets a
// priority increment of 1. False when the handle names no event.
bool set_event(windows_t& machine, uint32_t handle);

// The first waiting thread of `object` gets a priority increment of 1 and is
// requeued, preempting the running thread when it now ranks higher. Only
// that one is woken, for manual-reset events too: the others see the new
// state when their own wait is next polled. Its entry stays listed.
void wake_first_waiter(windows_t& machine, syncobj_t& object);

} // namespace windows
