// Alternate signal stacks: a fault on an exhausted or corrupt stack (a
// fiber's guard region, a crash) can only be handled on another stack.
#pragma once

namespace host {

// Gives the calling thread a 64 KB alternate signal stack unless it already
// has one (of its own or set by someone else); the stack goes when the thread
// ends. Room for a handler's own frames and the unwinder's.
void ensure_alternate_signal_stack();

} // namespace host
