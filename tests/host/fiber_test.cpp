// Host fibers: what a switch keeps per fiber (callee-saved registers, the SSE
// and x87 control words, the C++ exception state), stacks and their guard
// regions, and the report of a guard-region fault.
#include "host/platform/fiber.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// Set only under AddressSanitizer or ThreadSanitizer; the stack-size test then expects four times
// the page-rounded request.
#define FIBER_TEST_SANITIZED 1
#endif
#endif

namespace {

using host::fiber_t;

// switch_with_registers (in, out, do_switch, context): loads RBX, RBP and
// R12-R15 from in[0..5], calls do_switch (context) with those values live,
// and stores the six registers to out[0..5] when the call returns. Written in
// assembly so that the values are in the registers across the switch, not
// in the compiler's spill slots.
extern "C" void fiber_test_switch_with_registers(const uint64_t* in, uint64_t* out, void (*do_switch)(void*),
                                                 void* context);
// RSI, the out pointer, is pushed with the six callee-saved registers so it survives the call.
// do_switch goes to RAX and in goes to R11, both scratch registers, because RDI must become
// context. Seven pushes plus the return address are 64 bytes, so RSP is 16-byte aligned at the
// callq.
asm(R"(
    .text
    .p2align 4
    .globl fiber_test_switch_with_registers
    .hidden fiber_test_switch_with_registers
    .type fiber_test_switch_with_registers, @function
fiber_test_switch_with_registers:
    pushq %rbp
    pushq %rbx
    pushq %r12
    pushq %r13
    pushq %r14
    pushq %r15
    pushq %rsi
    movq %rdx, %rax
    movq %rdi, %r11
    movq %rcx, %rdi
    movq 0(%r11), %rbx
    movq 8(%r11), %rbp
    movq 16(%r11), %r12
    movq 24(%r11), %r13
    movq 32(%r11), %r14
    movq 40(%r11), %r15
    callq *%rax
    popq %rsi
    movq %rbx, 0(%rsi)
    movq %rbp, 8(%rsi)
    movq %r12, 16(%rsi)
    movq %r13, 24(%rsi)
    movq %r14, 32(%rsi)
    movq %r15, 40(%rsi)
    popq %r15
    popq %r14
    popq %r13
    popq %r12
    popq %rbx
    popq %rbp
    ret
    .size fiber_test_switch_with_registers, .-fiber_test_switch_with_registers
)");

using registers_t = std::array<uint64_t, 6>;

// Passed as void* so the two switch helpers fit the do_switch signature of the assembly routine.
struct pair_t {
    std::unique_ptr<fiber_t> main;
    std::unique_ptr<fiber_t> fiber;
};

// Returns only when some fiber switches back to main; by then main's registers must hold its
// pattern again.
void switch_main_to_fiber(void* context) {
    pair_t* p = static_cast<pair_t*>(context);
    fiber_t::switch_to(*p->main, *p->fiber);
}

// The fiber's side of the handshake: suspends the fiber inside its assembly call until main's next
// round resumes it.
void switch_fiber_to_main(void* context) {
    pair_t* p = static_cast<pair_t*>(context);
    fiber_t::switch_to(*p->fiber, *p->main);
}

// Distinct values per side and round; none looks like a stack address.
registers_t pattern(uint64_t side, uint64_t round) {
    registers_t r;
    // Bits 56 and up hold the side, bits 40-47 hold the register index plus one, and the low bits
    // hold the round. For example, side 0xA0, register 2, round 7 gives 0xA000030000000007, so no
    // two registers, sides or rounds below 2^40 share a value.
    for (uint64_t i = 0; i < r.size(); ++i) r[i] = side << 56 | (i + 1) << 40 | round;
    return r;
}

// The fiber loops this many times. Main loops once more because its first switch only starts the
// fiber.
constexpr int register_rounds = 1000;

struct register_rig_t {
    pair_t pair;
    int fiber_mismatches = 0;
    int fiber_rounds = 0;
};

void register_fiber(void* argument) {
    register_rig_t* rig = static_cast<register_rig_t*>(argument);
    // Each round the fiber loads its own pattern and parks inside the assembly call. Main then
    // loads different values before resuming it, so any leak shows up as a mismatch.
    for (int round = 0; round < register_rounds; ++round) {
        const registers_t in = pattern(0xF1, uint64_t(round));
        registers_t out{};
        fiber_test_switch_with_registers(in.data(), out.data(), switch_fiber_to_main, &rig->pair);
        if (out != in) ++rig->fiber_mismatches;
        ++rig->fiber_rounds;
    }
    // Reached on main's last switch; main's assembly call then returns normally, and finished()
    // becomes true.
    fiber_t::exit_to(*rig->pair.fiber, *rig->pair.main);
}

TEST(HostFiber, SwitchesKeepCalleeSavedRegistersOfEachSide) {
    register_rig_t rig;
    rig.pair.main = fiber_t::from_thread();
    rig.pair.fiber = fiber_t::create(64 * 1024, register_fiber, &rig);
    int main_mismatches = 0;
    // Round 0 starts the fiber, rounds 1 to 999 each resume one fiber round, and round 1000 lets
    // the fiber leave its loop and exit. That makes 1001 switches against the fiber's 1000 rounds.
    for (int round = 0; round <= register_rounds; ++round) {
        const registers_t in = pattern(0xA0, uint64_t(round));
        registers_t out{};
        fiber_test_switch_with_registers(in.data(), out.data(), switch_main_to_fiber, &rig.pair);
        if (out != in) ++main_mismatches;
    }
    EXPECT_EQ(main_mismatches, 0);
    EXPECT_EQ(rig.fiber_mismatches, 0);
    EXPECT_EQ(rig.fiber_rounds, register_rounds);
    EXPECT_TRUE(rig.pair.fiber->finished());
}

// --- Control words -------------------------------------------------------------------------

uint32_t read_mxcsr() {
    uint32_t value;
    // These instructions take only memory operands. volatile keeps the reads and writes in program
    // order relative to the switches.
    asm volatile("stmxcsr %0" : "=m"(value));
    return value;
}
void write_mxcsr(uint32_t value) {
    asm volatile("ldmxcsr %0" : : "m"(value));
}
uint16_t read_x87_control() {
    uint16_t value;
    asm volatile("fnstcw %0" : "=m"(value));
    return value;
}
void write_x87_control(uint16_t value) {
    asm volatile("fldcw %0" : : "m"(value));
}

// Rounding control: MXCSR bits 13-14, x87 control word bits 10-11
// (00 nearest, 01 down, 10 up, 11 toward zero).
constexpr uint32_t mxcsr_down = 0x1F80 | 0x2000;
// The MXCSR value the test expects as the default, with bit 13 (down) or bit 14 (up) set.
constexpr uint32_t mxcsr_up = 0x1F80 | 0x4000;
// x87 precision control: bits 8-9 (00 single, 10 double, 11 extended).
constexpr uint16_t x87_chop_single = 0x0C7F; // toward zero, 24-bit
// Bit 11 alone in the rounding field gives up, and bit 9 alone in the precision field gives
// double. x87_chop_single sets both rounding bits and clears precision.
constexpr uint16_t x87_up_double = 0x0A7F;   // up, 53-bit

// The volatile operands keep the compiler from folding 1/3 at build time, so the division runs
// under the current MXCSR rounding.
float divide(float a, float b) {
    volatile float x = a, y = b;
    return x / y;
}

// first_mxcsr and first_x87 capture what the fiber sees before it writes anything; quotient is 1/3
// rounded up on the fiber's side.
struct control_rig_t {
    pair_t pair;
    uint32_t first_mxcsr = 0;
    uint16_t first_x87 = 0;
    int mismatches = 0;
    float quotient = 0;
};

void control_fiber(void* argument) {
    control_rig_t* rig = static_cast<control_rig_t*>(argument);
    rig->first_mxcsr = read_mxcsr();
    rig->first_x87 = read_x87_control();
    write_mxcsr(mxcsr_up);
    write_x87_control(x87_up_double);
    // After each resume, the fiber checks that main's down/single words did not replace its own
    // up/double words.
    for (int round = 0; round < 100; ++round) {
        fiber_t::switch_to(*rig->pair.fiber, *rig->pair.main);
        // The low six MXCSR bits are sticky exception flags that arithmetic may set, so only the
        // control bits are compared.
        if ((read_mxcsr() & 0xFFC0) != mxcsr_up || read_x87_control() != x87_up_double) ++rig->mismatches;
    }
    rig->quotient = divide(1.0f, 3.0f);
    fiber_t::exit_to(*rig->pair.fiber, *rig->pair.main);
}

TEST(HostFiber, EachFiberKeepsItsRoundingAndPrecision) {
    // Saved so the thread's original words are back in place for later tests.
    const uint32_t saved_mxcsr = read_mxcsr();
    const uint16_t saved_x87 = read_x87_control();
    control_rig_t rig;
    rig.pair.main = fiber_t::from_thread();
    rig.pair.fiber = fiber_t::create(64 * 1024, control_fiber, &rig);
    // Main changes its words after creating the fiber but before the fiber first runs, so first_*
    // prove the fiber does not pick up its creator's current words.
    write_mxcsr(mxcsr_down);
    write_x87_control(x87_chop_single);
    int main_mismatches = 0;
    // Round 100 resumes the fiber after its 100th park; it then computes its quotient and exits.
    for (int round = 0; round <= 100; ++round) {
        fiber_t::switch_to(*rig.pair.main, *rig.pair.fiber);
        if ((read_mxcsr() & 0xFFC0) != mxcsr_down || read_x87_control() != x87_chop_single) ++main_mismatches;
    }
    const float down = divide(1.0f, 3.0f);
    write_mxcsr(saved_mxcsr);
    write_x87_control(saved_x87);

    // A new fiber starts with the ABI's defaults, not with its creator's words.
    EXPECT_EQ(rig.first_mxcsr & 0xFFC0, 0x1F80u);
    EXPECT_EQ(rig.first_x87, 0x037F);
    EXPECT_EQ(main_mismatches, 0);
    EXPECT_EQ(rig.mismatches, 0);
    // 1/3 is not representable: rounding up and down give neighbours.
    EXPECT_LT(down, rig.quotient);
    // The up-rounded fiber result must be exactly the next float above main's down-rounded one.
    EXPECT_EQ(std::nextafter(down, 1.0f), rig.quotient);
}

// --- Exception state ----------------------------------------------------------------------------

std::string current_message() {
    // Rethrowing the handled exception is how its what() is read; "(none)" means nothing is being
    // handled on the current fiber.
    try {
        if (std::exception_ptr e = std::current_exception()) std::rethrow_exception(e);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(none)";
}

struct exception_rig_t {
    pair_t pair;
    std::string fiber_sees_in_catch;
    std::string fiber_sees_after_catch;
    // -1 until the destructor runs during unwinding.
    int fiber_uncaught_in_destructor = -1;
};

struct switch_in_destructor_t {
    exception_rig_t* rig;
    // Runs while "unwinding" is in flight, so the count is 1. It then parks the fiber in the
    // middle of stack unwinding.
    ~switch_in_destructor_t() {
        rig->fiber_uncaught_in_destructor = std::uncaught_exceptions();
        fiber_t::switch_to(*rig->pair.fiber, *rig->pair.main);
    }
};

void exception_fiber(void* argument) {
    exception_rig_t* rig = static_cast<exception_rig_t*>(argument);
    try {
        throw std::runtime_error("fiber");
    } catch (const std::exception&) {
        // Parked inside the catch; main throws and catches meanwhile.
        fiber_t::switch_to(*rig->pair.fiber, *rig->pair.main);
        // Main has meanwhile been inside its own catch of "main", yet this fiber must still see
        // "fiber".
        rig->fiber_sees_in_catch = current_message();
    }
    // Leaving the catch ends handling, so "(none)" is expected here.
    rig->fiber_sees_after_catch = current_message();
    try {
        switch_in_destructor_t parked_while_unwinding{rig};
        throw std::runtime_error("unwinding");
    } catch (const std::exception&) {
    }
    fiber_t::exit_to(*rig->pair.fiber, *rig->pair.main);
}

// Order: the fiber parks in its catch; main throws and, inside its catch, resumes the fiber. The
// fiber reads its message, leaves the catch, throws again and parks in the destructor. Back in
// main, its own message and a zero uncaught count show per-fiber state.
TEST(HostFiber, EachFiberHasItsOwnExceptionState) {
    exception_rig_t rig;
    rig.pair.main = fiber_t::from_thread();
    rig.pair.fiber = fiber_t::create(64 * 1024, exception_fiber, &rig);
    fiber_t::switch_to(*rig.pair.main, *rig.pair.fiber);
    // The fiber is inside its catch block; main is not.
    EXPECT_EQ(current_message(), "(none)");
    std::string main_sees_in_catch;
    try {
        throw std::logic_error("main");
    } catch (const std::exception&) {
        fiber_t::switch_to(*rig.pair.main, *rig.pair.fiber);
        // The fiber left its catch block meanwhile and is now unwinding.
        main_sees_in_catch = current_message();
        // Zero even though the fiber has an exception in flight, because the count is kept per
        // fiber.
        EXPECT_EQ(std::uncaught_exceptions(), 0);
    }
    EXPECT_EQ(main_sees_in_catch, "main");
    EXPECT_EQ(rig.fiber_sees_in_catch, "fiber");
    EXPECT_EQ(rig.fiber_sees_after_catch, "(none)");
    EXPECT_EQ(rig.fiber_uncaught_in_destructor, 1);
    // Resumes the destructor; unwinding finishes into the empty catch and the fiber exits.
    fiber_t::switch_to(*rig.pair.main, *rig.pair.fiber);
    EXPECT_TRUE(rig.pair.fiber->finished());
    EXPECT_EQ(current_message(), "(none)");
}

// --- Nesting -------------------------------------------------------------------------------

struct nest_rig_t {
    // trail records the order of events: a lowercase letter for a first run, uppercase after a
    // resume, and "!" for outer's last step.
    std::unique_ptr<fiber_t> main, outer, inner;
    std::string trail;
};

void inner_fiber(void* argument) {
    nest_rig_t* rig = static_cast<nest_rig_t*>(argument);
    rig->trail += "i";
    fiber_t::switch_to(*rig->inner, *rig->outer);
    rig->trail += "I";
    // Exits to main, not to outer, which created it and is still parked.
    fiber_t::exit_to(*rig->inner, *rig->main);
}

void outer_fiber(void* argument) {
    nest_rig_t* rig = static_cast<nest_rig_t*>(argument);
    rig->trail += "o";
    // A fiber made by a fiber.
    rig->inner = fiber_t::create(64 * 1024, inner_fiber, rig);
    fiber_t::switch_to(*rig->outer, *rig->inner);
    rig->trail += "O";
    // Outer parks here while main runs inner to its end; "!" is added only after main resumes it.
    fiber_t::switch_to(*rig->outer, *rig->main);
    rig->trail += "!";
    fiber_t::exit_to(*rig->outer, *rig->main);
}

TEST(HostFiber, AFiberCreatesAndRunsAnother) {
    nest_rig_t rig;
    rig.main = fiber_t::from_thread();
    rig.outer = fiber_t::create(64 * 1024, outer_fiber, &rig);
    fiber_t::switch_to(*rig.main, *rig.outer);
    // o and i come from the first runs; O comes from outer after inner switches back to it.
    EXPECT_EQ(rig.trail, "oiO");
    fiber_t::switch_to(*rig.main, *rig.inner);
    EXPECT_EQ(rig.trail, "oiOI");
    EXPECT_TRUE(rig.inner->finished());
    // Inner is destroyed while outer, its creator, is still suspended.
    rig.inner.reset();
    fiber_t::switch_to(*rig.main, *rig.outer);
    EXPECT_EQ(rig.trail, "oiOI!");
    EXPECT_TRUE(rig.outer->finished());
}

// --- Stacks ---------------------------------------------------------------------------------

void never_run(void*) {}

TEST(HostFiber, StackOffersTheRequestAndMoreUnderSanitizers) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
#if defined(FIBER_TEST_SANITIZED)
    const size_t factor = 4;
#else
    const size_t factor = 1;
#endif
    struct case_t {
        size_t requested, expected;
    };
    // The request is rounded up to whole pages, then multiplied under sanitizers. For example,
    // with 4096-byte pages, 65537 becomes 69632 and 1 becomes 4096.
    const case_t cases[] = {
        {65536, 65536 * factor},
        {65537, (65536 + page) * factor},
        {1, page * factor},
    };
    for (const case_t& c : cases) {
        std::unique_ptr<fiber_t> fiber = fiber_t::create(c.requested, never_run, nullptr);
        EXPECT_EQ(fiber->stack_size(), c.expected) << c.requested;
        EXPECT_EQ(fiber_t::stack_size_for(c.requested), c.expected) << c.requested;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(fiber->stack_bottom()) % page, 0u);
        EXPECT_TRUE(fiber->created());
        EXPECT_FALSE(fiber->finished());
        // The whole stack is usable memory.
        volatile uint8_t* bottom = fiber->stack_bottom();
        // Touching the first and last byte shows both ends of the reported stack are mapped and
        // writable.
        bottom[0] = 1;
        bottom[fiber->stack_size() - 1] = 2;
    }
    // The thread's own fiber owns no stack, so it reports not created, size 0 and a null bottom.
    std::unique_ptr<fiber_t> thread = fiber_t::from_thread();
    EXPECT_FALSE(thread->created());
    EXPECT_EQ(thread->stack_size(), 0u);
    EXPECT_EQ(thread->stack_bottom(), nullptr);
}

// --- Guard region -------------------------------------------------------------------------------

__attribute__((noinline)) int run_off_the_stack(int depth) {
    // Each level holds a 512-byte block that the empty asm forces into memory. A 64 KiB stack is
    // therefore exhausted after about 128 levels.
    volatile char block[512];
    block[0] = char(depth);
    if (depth > 100'000'000) return 0; // far beyond any stack here
    asm volatile("" : : "r"(block) : "memory");
    // Adding after the call keeps it from becoming a tail call, so every level keeps its frame.
    return run_off_the_stack(depth + 1) + block[0];
}

struct overrun_rig_t {
    std::unique_ptr<fiber_t> main, fiber;
};

void overrunning_fiber(void*) {
    run_off_the_stack(0);
}

TEST(HostFiberDeathTest, RunningOffTheStackIsReportedAsOverrun) {
    // The threadsafe style re-executes the test binary for the death test instead of forking the
    // running state.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            overrun_rig_t rig;
            rig.main = fiber_t::from_thread();
            rig.fiber = fiber_t::create(64 * 1024, overrunning_fiber, &rig);
            fiber_t::switch_to(*rig.main, *rig.fiber);
        },
        "Cothread stack overrun!");
}

TEST(HostFiberDeathTest, AWriteIntoTheGuardRegionIsReportedAsOverrun) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            std::unique_ptr<fiber_t> main = fiber_t::from_thread();
            std::unique_ptr<fiber_t> fiber = fiber_t::create(64 * 1024, never_run, nullptr);
            volatile uint8_t* below = fiber->stack_bottom() - fiber_t::guard_size();
            *below = 1;
        },
        "Cothread stack overrun!");
}

// Uses only write and _exit, which are allowed in a signal handler; exit code 3 and the text
// identify it.
void earlier_handler(int) {
    static constexpr char text[] = "the earlier handler ran\n";
    ssize_t written = write(STDERR_FILENO, text, sizeof text - 1);
    (void)written;
    _exit(3);
}

// The handler is installed before the fibers. The fault is on a PROT_NONE page outside any guard
// region, and exit code 3 shows it was passed on.
TEST(HostFiberDeathTest, OtherFaultsGoToTheHandlerInstalledBefore) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            struct sigaction action = {};
            action.sa_handler = earlier_handler;
            sigemptyset(&action.sa_mask);
            sigaction(SIGSEGV, &action, nullptr);
            std::unique_ptr<fiber_t> main = fiber_t::from_thread();
            std::unique_ptr<fiber_t> fiber = fiber_t::create(64 * 1024, never_run, nullptr);
            void* p = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            *static_cast<volatile uint8_t*>(p) = 1;
        },
        testing::ExitedWithCode(3), "the earlier handler ran");
}

} // namespace
