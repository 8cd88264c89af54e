// Resume points for host code that touches the flat window directly.
//
// A host fault inside a flat CPU's 4 GB window, on a page the guest never
// committed, is the guest's page fault. Returning from the signal handler
// would run the faulting host instruction again and fault again, so the
// host's handler only resumes at a point the code registered: that code runs
// its memory accesses through run_resumable, and a claimed fault jumps back
// to it with the #PF recorded.
//
// The body is left by a jump, not by unwinding: it must not own anything
// that needs a destructor (plain copies between the window and host buffers).
#pragma once

#include <csetjmp>

namespace i386 {

struct fault_resume_t {
    sigjmp_buf jump;
    fault_resume_t* previous = nullptr;
};

// The innermost resume point of the calling thread; null outside one.
extern constinit thread_local fault_resume_t* fault_resume_top;

// Runs `body`; true when it ran to its end, false when a fault the CPU core
// claimed cut it short (the guest's #PF is then pending on that CPU).
template <typename F>
bool run_resumable(F&& body) {
    fault_resume_t point;
    point.previous = fault_resume_top;
    // The signal mask is saved and restored: the jump leaves a handler that
    // runs with the fault's signal blocked.
    if (sigsetjmp(point.jump, 1) != 0) {
        fault_resume_top = point.previous;
        return false;
    }
    fault_resume_top = &point;
    try {
        body();
    } catch (...) {
        fault_resume_top = point.previous;
        throw;
    }
    fault_resume_top = point.previous;
    return true;
}

} // namespace i386
