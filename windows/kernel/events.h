// Events as the rest of the environment signals them: the vertical-blank
// event of every process, queue events of message queues.
#pragma once

#include <cstdint>

namespace windows {

class windows_t;

// SetEvent on the machine's table: the event of `handle` (any process's; the
// tag is not compared) becomes signalled and its first waiting thread gets a
// priority increment of 1. False when the handle names no event.
bool set_event(windows_t& machine, uint32_t handle);

} // namespace windows
