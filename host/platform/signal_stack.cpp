/*
 * Gives a thread, on request, a 64 KiB alternate signal stack held in a thread-local record. A
 * thread that already has an enabled alternate stack keeps it. At thread exit the record's
 * destructor disables the stack if it is still installed, then unmaps it.
 */
#include "host/platform/signal_stack.h"

#include <signal.h>
#include <sys/mman.h>

#include <cstddef>

namespace host {

namespace {

struct alternate_signal_stack_t {
    void* memory = nullptr;
    size_t size = 0;

    ~alternate_signal_stack_t() {
        if (!memory) return;
        stack_t current = {};
        // If another stack has been installed since, it is left in place and only this memory is
        // released.
        if (sigaltstack(nullptr, &current) == 0 && current.ss_sp == memory) {
            stack_t off = {};
            off.ss_flags = SS_DISABLE;
            sigaltstack(&off, nullptr);
        }
        munmap(memory, size);
    }
};

thread_local alternate_signal_stack_t thread_signal_stack;

} // namespace

void ensure_alternate_signal_stack() {
    alternate_signal_stack_t& own = thread_signal_stack;
    stack_t current = {};
    if (own.memory || (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE))) return;
    const size_t bytes = 64 * 1024;
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return;
    stack_t s = {};
    s.ss_sp = p;
    s.ss_size = bytes;
    if (sigaltstack(&s, nullptr) != 0) {
        munmap(p, bytes);
        return;
    }
    own.memory = p;
    own.size = bytes;
}

} // namespace host
