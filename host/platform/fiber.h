// Fibers on Linux x86-64: cooperative execution contexts of one host thread,
// each with its own stack, switched by a few instructions of our own.
//
// A switch saves what the System V ABI asks a callee to preserve (RBX, RBP,
// R12-R15, RSP, the control bits of MXCSR and the x87 control word) and
// nothing else: no signal mask, no system call. The C++ runtime's per-thread
// exception state (the exceptions being caught and the count of those in
// flight) is exchanged too, so a fiber that switches away inside a catch
// block or a destructor run by unwinding finds its own state again, and
// std::uncaught_exceptions() answers for the running fiber alone.
//
// Stacks are mmap'd with an inaccessible guard region below them. A fiber
// that runs off the bottom of its stack faults in the guard region; a
// SIGSEGV handler (chained in front of any handler installed before it, and
// run on an alternate signal stack) recognises the address, prints
// "Cothread stack overrun!" and aborts. Every other fault goes on to the
// handler that was there before.
//
// Under AddressSanitizer and ThreadSanitizer each switch is announced to the
// sanitizer, and stacks are larger, since instrumented frames are.
//
// Everything here is used by the one thread that owns the fibers; a fiber
// never moves to another thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace host {

class fiber_t {
public:
    using start_t = void (*)(void* argument);

    // The calling thread (or the fiber running on it) as a fiber, so that it
    // can be switched away from and back to. Also gives the thread an
    // alternate signal stack when it has none, so that a guard-region fault
    // can still be reported.
    static std::unique_ptr<fiber_t> from_thread();
    // A new fiber whose stack offers at least `stack_size` bytes (rounded up
    // to whole pages, and multiplied under the sanitizers). When first
    // switched to it runs start(argument), which must never return (a fiber
    // ends by exit_to). Throws qel::string_exception_t when the host refuses
    // the memory.
    static std::unique_ptr<fiber_t> create(size_t stack_size, start_t start, void* argument);
    // A created fiber is freed with its stack; it must not be the running one.
    ~fiber_t();
    fiber_t(const fiber_t&) = delete;
    fiber_t& operator=(const fiber_t&) = delete;

    // Suspends `from`, which must be the running fiber, and continues `to`
    // where it stopped (or at its start). Returns when some fiber switches
    // back to `from`.
    static void switch_to(fiber_t& from, fiber_t& to);
    // The same for a fiber that is done: `from` never runs again (its
    // sanitizer state is dropped) and may then be destroyed.
    [[noreturn]] static void exit_to(fiber_t& from, fiber_t& to);

    // The usable stack of a created fiber, [stack_bottom, stack_bottom +
    // stack_size); null and 0 for a thread's own fiber.
    uint8_t* stack_bottom() const { return stack_bottom_; }
    size_t stack_size() const { return created_ ? stack_size_ : 0; }
    bool created() const { return created_; }
    // True once the fiber has left through exit_to.
    bool finished() const { return finished_; }

    // The stack a created fiber gets for a request of `requested` bytes.
    static size_t stack_size_for(size_t requested);
    // Bytes of the inaccessible region below every created stack.
    static size_t guard_size();

private:
    fiber_t() = default;
    static void first_entry(fiber_t* self);
    void on_resume();

    // Saved stack pointer of a suspended fiber (the rest is on its stack).
    void* saved_sp_ = nullptr;
    // The C++ runtime's exception state of this fiber while it is suspended.
    void* caught_exceptions_ = nullptr;
    unsigned int uncaught_exceptions_ = 0;

    bool created_ = false;
    bool finished_ = false;
    start_t start_ = nullptr;
    void* argument_ = nullptr;
    uint8_t* mapping_ = nullptr; // guard region + stack, as mmap'd
    size_t mapping_size_ = 0;
    uint8_t* stack_bottom_ = nullptr;
    size_t stack_size_ = 0;

    // Sanitizer bookkeeping (unused in plain builds): AddressSanitizer's fake
    // stack of the suspended fiber and the bounds of its real stack (learned
    // at the first switch for a thread's own fiber), ThreadSanitizer's fiber.
    [[maybe_unused]] void* asan_fake_stack_ = nullptr;
    const void* asan_stack_bottom_ = nullptr;
    size_t asan_stack_size_ = 0;
    [[maybe_unused]] void* tsan_fiber_ = nullptr;
};

} // namespace host
