// Fibers on Linux x86-64: the context switch, the stacks with their guard
// regions and the guard-region fault report.
#include "host/platform/fiber.h"

#include <cxxabi.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <mutex>

#include "host/platform/signal_stack.h"
#include "qel/exception.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BRANOX_FIBER_ASAN 1
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif
#if __has_feature(thread_sanitizer)
#define BRANOX_FIBER_TSAN 1
#include <sanitizer/tsan_interface.h>
#endif
#endif

#if !defined(__x86_64__)
#error "the fiber switch is written for x86-64"
#endif

// --- The switch ---------------------------------------------------------------------------
//
// fiber_switch (save, load): pushes the callee-saved registers and the two
// control words on the running stack, stores the stack pointer at *save,
// takes `load` as the stack pointer and pops the same frame from there. Its
// `ret` continues the other fiber in its own call of fiber_switch, or, for a
// fiber that has not run yet, at fiber_trampoline with the frame that create
// laid out. Nothing is kept below the stack pointer at any time.
//
// fiber_trampoline: the bottom frame of every created fiber. It calls
// R13 (R12); the return address is undefined for unwinders, so a backtrace
// or an exception ends here, and the call never returns.
extern "C" {
void branox_fiber_switch(void** save, void* load);
void branox_fiber_trampoline();
}

asm(R"(
    .text
    .p2align 4
    .globl branox_fiber_switch
    .hidden branox_fiber_switch
    .type branox_fiber_switch, @function
branox_fiber_switch:
    .cfi_startproc
    pushq %rbp
    pushq %rbx
    pushq %r12
    pushq %r13
    pushq %r14
    pushq %r15
    subq $8, %rsp
    stmxcsr (%rsp)
    fnstcw 4(%rsp)
    movq %rsp, (%rdi)
    movq %rsi, %rsp
    ldmxcsr (%rsp)
    fldcw 4(%rsp)
    addq $8, %rsp
    popq %r15
    popq %r14
    popq %r13
    popq %r12
    popq %rbx
    popq %rbp
    ret
    .cfi_endproc
    .size branox_fiber_switch, .-branox_fiber_switch

    .p2align 4
    .globl branox_fiber_trampoline
    .hidden branox_fiber_trampoline
    .type branox_fiber_trampoline, @function
branox_fiber_trampoline:
    .cfi_startproc
    .cfi_undefined %rip
    movq %r12, %rdi
    callq *%r13
    ud2
    .cfi_endproc
    .size branox_fiber_trampoline, .-branox_fiber_trampoline
)");

namespace host {

namespace {

// The exception state the C++ runtime keeps per thread (the same two leading
// fields in libstdc++ and libc++abi on x86-64).
struct eh_globals_t {
    void* caught_exceptions;
    unsigned int uncaught_exceptions;
};

// The runtime's lookup is a call into the shared library; the address is
// fixed for the thread's life, so it is asked once per thread.
thread_local eh_globals_t* thread_eh_globals = nullptr;

eh_globals_t* eh_globals() {
    eh_globals_t* globals = thread_eh_globals;
    if (!globals) [[unlikely]]
        thread_eh_globals = globals = reinterpret_cast<eh_globals_t*>(abi::__cxa_get_globals());
    return globals;
}

// Control words a new fiber starts with: the ABI's defaults (all exceptions
// masked, round to nearest; x87 in extended precision).
constexpr uint32_t default_mxcsr = 0x1F80;
constexpr uint16_t default_x87_control = 0x037F;

#if defined(BRANOX_FIBER_ASAN) || defined(BRANOX_FIBER_TSAN)
// Instrumented frames are several times larger.
constexpr size_t sanitizer_stack_factor = 4;
#else
constexpr size_t sanitizer_stack_factor = 1;
#endif

// Inaccessible bytes below every created stack. More than a page, so that a
// frame of a few kilobytes that steps over the end still lands inside.
constexpr size_t guard_bytes = 64 * 1024;

size_t host_page_size() {
    static const size_t size = size_t(sysconf(_SC_PAGESIZE));
    return size;
}

// --- Guard regions and the fault report -----------------------------------------------------
//
// The starts of the guard regions of all live stacks, readable from a signal
// handler (no locks): a slot holds 0 or the start of one region. A stack
// that finds no free slot is simply not recognised (its canary still is).
constexpr size_t guard_slot_count = 4096;
std::array<std::atomic<uintptr_t>, guard_slot_count> guard_slots{};

void register_guard(uintptr_t start) {
    for (std::atomic<uintptr_t>& slot : guard_slots) {
        uintptr_t expected = 0;
        if (slot.compare_exchange_strong(expected, start, std::memory_order_acq_rel)) return;
    }
}

void unregister_guard(uintptr_t start) {
    for (std::atomic<uintptr_t>& slot : guard_slots) {
        uintptr_t expected = start;
        if (slot.compare_exchange_strong(expected, 0, std::memory_order_acq_rel)) return;
    }
}

bool in_guard(uintptr_t address) {
    for (const std::atomic<uintptr_t>& slot : guard_slots) {
        const uintptr_t start = slot.load(std::memory_order_acquire);
        if (start != 0 && address >= start && address - start < guard_bytes) return true;
    }
    return false;
}

// The handler that was installed before ours; every fault that is not a
// guard-region hit goes on to it.
struct sigaction previous_segv_action;

void on_segv(int signal_number, siginfo_t* info, void* context) {
    if (in_guard(reinterpret_cast<uintptr_t>(info->si_addr))) {
        static constexpr char text[] = "Cothread stack overrun!\n";
        ssize_t written = write(STDERR_FILENO, text, sizeof text - 1);
        (void)written;
        abort();
    }
    const struct sigaction& previous = previous_segv_action;
    if (previous.sa_flags & SA_SIGINFO) {
        previous.sa_sigaction(signal_number, info, context);
        return;
    }
    if (previous.sa_handler == SIG_DFL || previous.sa_handler == SIG_IGN) {
        // Back to the default action: a fault happens again when the
        // instruction is restarted, and a sent signal is sent again.
        struct sigaction default_action = {};
        default_action.sa_handler = SIG_DFL;
        sigemptyset(&default_action.sa_mask);
        sigaction(SIGSEGV, &default_action, nullptr);
        if (info->si_code <= 0) raise(signal_number);
        return;
    }
    previous.sa_handler(signal_number);
}

void install_segv_handler() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action = {};
        action.sa_sigaction = on_segv;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        // The earlier handler is read first, so that it is known before
        // ours can run.
        sigaction(SIGSEGV, nullptr, &previous_segv_action);
        sigaction(SIGSEGV, &action, nullptr);
    });
}


#if defined(BRANOX_FIBER_ASAN)
// The fiber that the running one was switched from, so that a thread's own
// fiber learns its stack bounds when it is first left.
thread_local fiber_t* asan_switching_from = nullptr;
#endif

} // namespace

size_t fiber_t::stack_size_for(size_t requested) {
    const size_t page = host_page_size();
    const size_t rounded = (requested + page - 1) / page * page;
    return (rounded ? rounded : page) * sanitizer_stack_factor;
}

size_t fiber_t::guard_size() {
    return guard_bytes;
}

std::unique_ptr<fiber_t> fiber_t::from_thread() {
    // A fault on an exhausted fiber stack can only be reported on another
    // stack: every thread that runs fibers gets an alternate signal stack.
    ensure_alternate_signal_stack();
    std::unique_ptr<fiber_t> fiber(new fiber_t());
#if defined(BRANOX_FIBER_ASAN)
    // The thread's stack, until the first switch tells the real bounds of
    // whatever stack this is. Asked once per thread: for the main thread
    // the C library reads and parses the whole of /proc/self/maps, which a
    // process that builds a machine per input would otherwise pay each time.
    struct thread_stack_t {
        bool known = false;
        void* bottom = nullptr;
        size_t size = 0;
    };
    thread_local thread_stack_t thread_stack;
    if (!thread_stack.known) {
        thread_stack.known = true;
        pthread_attr_t attributes;
        if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
            if (pthread_attr_getstack(&attributes, &thread_stack.bottom, &thread_stack.size) != 0) {
                thread_stack.bottom = nullptr;
                thread_stack.size = 0;
            }
            pthread_attr_destroy(&attributes);
        }
    }
    fiber->asan_stack_bottom_ = thread_stack.bottom;
    fiber->asan_stack_size_ = thread_stack.size;
#endif
#if defined(BRANOX_FIBER_TSAN)
    fiber->tsan_fiber_ = __tsan_get_current_fiber();
#endif
    return fiber;
}

std::unique_ptr<fiber_t> fiber_t::create(size_t stack_size, start_t start, void* argument) {
    install_segv_handler();
    const size_t size = stack_size_for(stack_size);
    const size_t total = guard_bytes + size;
    void* p = mmap(nullptr, total, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) throw qel::string_exception_t("Unable to allocate a fiber stack of %zu bytes", size);
    uint8_t* mapping = static_cast<uint8_t*>(p);
    if (mprotect(mapping + guard_bytes, size, PROT_READ | PROT_WRITE) != 0) {
        munmap(p, total);
        throw qel::string_exception_t("Unable to allocate a fiber stack of %zu bytes", size);
    }

    std::unique_ptr<fiber_t> fiber(new fiber_t());
    fiber->created_ = true;
    fiber->start_ = start;
    fiber->argument_ = argument;
    fiber->mapping_ = mapping;
    fiber->mapping_size_ = total;
    fiber->stack_bottom_ = mapping + guard_bytes;
    fiber->stack_size_ = size;
    fiber->asan_stack_bottom_ = fiber->stack_bottom_;
    fiber->asan_stack_size_ = size;
#if defined(BRANOX_FIBER_TSAN)
    fiber->tsan_fiber_ = __tsan_create_fiber(0);
#endif

    // The frame fiber_switch pops on the first switch (lowest address
    // first): the control words, R15, R14, R13 = first_entry, R12 = the
    // fiber, RBX, RBP = 0, the return address = the trampoline. The stack
    // pointer after the `ret` is 16-byte aligned, as the trampoline's call
    // expects; 16 bytes stay free above it.
    uint64_t* frame = reinterpret_cast<uint64_t*>(fiber->stack_bottom_ + size - 80);
    frame[0] = default_mxcsr | uint64_t(default_x87_control) << 32;
    frame[1] = 0;
    frame[2] = 0;
    frame[3] = reinterpret_cast<uint64_t>(&fiber_t::first_entry);
    frame[4] = reinterpret_cast<uint64_t>(fiber.get());
    frame[5] = 0;
    frame[6] = 0;
    frame[7] = reinterpret_cast<uint64_t>(&branox_fiber_trampoline);
    frame[8] = 0;
    frame[9] = 0;
    fiber->saved_sp_ = frame;

    register_guard(reinterpret_cast<uintptr_t>(mapping));
    return fiber;
}

fiber_t::~fiber_t() {
    if (!created_) return;
    unregister_guard(reinterpret_cast<uintptr_t>(mapping_));
#if defined(BRANOX_FIBER_ASAN)
    // Frames that never returned leave their redzones poisoned; the next
    // mapping at these addresses must not inherit them.
    __asan_unpoison_memory_region(stack_bottom_, stack_size_);
#endif
#if defined(BRANOX_FIBER_TSAN)
    __tsan_destroy_fiber(tsan_fiber_);
#endif
    munmap(mapping_, mapping_size_);
}

void fiber_t::switch_to(fiber_t& from, fiber_t& to) {
    eh_globals_t* globals = eh_globals();
    from.caught_exceptions_ = globals->caught_exceptions;
    from.uncaught_exceptions_ = globals->uncaught_exceptions;
    globals->caught_exceptions = to.caught_exceptions_;
    globals->uncaught_exceptions = to.uncaught_exceptions_;
#if defined(BRANOX_FIBER_ASAN)
    asan_switching_from = &from;
    __sanitizer_start_switch_fiber(&from.asan_fake_stack_, to.asan_stack_bottom_, to.asan_stack_size_);
#endif
#if defined(BRANOX_FIBER_TSAN)
    __tsan_switch_to_fiber(to.tsan_fiber_, 0);
#endif
    branox_fiber_switch(&from.saved_sp_, to.saved_sp_);
    from.on_resume();
}

void fiber_t::exit_to(fiber_t& from, fiber_t& to) {
    from.finished_ = true;
    eh_globals_t* globals = eh_globals();
    globals->caught_exceptions = to.caught_exceptions_;
    globals->uncaught_exceptions = to.uncaught_exceptions_;
#if defined(BRANOX_FIBER_ASAN)
    asan_switching_from = &from;
    // No place for the fake stack: the sanitizer frees it.
    __sanitizer_start_switch_fiber(nullptr, to.asan_stack_bottom_, to.asan_stack_size_);
#endif
#if defined(BRANOX_FIBER_TSAN)
    __tsan_switch_to_fiber(to.tsan_fiber_, 0);
#endif
    branox_fiber_switch(&from.saved_sp_, to.saved_sp_);
    __builtin_trap();
}

void fiber_t::on_resume() {
#if defined(BRANOX_FIBER_ASAN)
    const void* bottom = nullptr;
    size_t size = 0;
    __sanitizer_finish_switch_fiber(asan_fake_stack_, &bottom, &size);
    asan_fake_stack_ = nullptr;
    fiber_t* previous = asan_switching_from;
    if (previous && !previous->created_ && bottom) {
        previous->asan_stack_bottom_ = bottom;
        previous->asan_stack_size_ = size;
    }
#endif
}

void fiber_t::first_entry(fiber_t* self) {
    self->on_resume();
    self->start_(self->argument_);
    static constexpr char text[] = "A fiber's start routine returned\n";
    ssize_t written = write(STDERR_FILENO, text, sizeof text - 1);
    (void)written;
    abort();
}

} // namespace host
