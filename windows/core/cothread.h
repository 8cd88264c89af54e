// Cothreads: the fibers on which the emulation thread runs API handlers.
//
// Every API call of a guest runs its handler on a cothread, a fiber of the
// emulation thread with a stack of its own, so that a handler can stop in the
// middle (to wait, or to call back into guest code) while the CPU goes on
// running on the main fiber, and be resumed later where it stopped. The CPU
// loop, the custom-opcode router and the dispatcher run on the main fiber;
// handlers, host-to-guest calls and the internal threads' bodies run on
// cothreads. Fibers are cooperative: exactly one runs, and control changes
// only in fiber_set_t::switch_to.
//
// fiber_set_t holds the machine's fibers: the main record (the emulation
// thread's own fiber, made at the first call) and every created fiber, whose
// lowest stack word holds a canary tested at every switch away from it. An
// overrun further down faults at once in the stack's guard region, which the
// host reports as "Cothread stack overrun!".
//
// cothread_pool_t holds the cothreads: a free list used as a stack (the last
// one is taken first) and a busy list of those whose call has not finished
// (running or parked), in the order they were taken. The pool grows by one
// cothread whenever a call finds the free list empty and never shrinks while
// the machine runs. The busy list has a bound (max_busy): every call that
// waits on guest code keeps its cothread, so a window procedure that sends
// itself a message from every message would otherwise take host stacks
// until the host's memory or its count of mappings ran out. The dispatcher
// stops the machine before a call would pass the bound.
//
// Life of a cothread: idle (free list, no process) -> taken and run (busy) ->
// its handler finishes (process cleared, back to the free list) or parks
// (stays busy until the dispatcher resumes it). Destroying a parked cothread
// unwinds its handler first: the switch at which it parked throws a private
// exception, so the destructors of its frames run, and the cothread's body
// ends. Nothing is ever deleted with live frames on its stack.
//
// No exception crosses a fiber's entry: the start routine of every fiber
// catches what escapes and keeps its text (failure); the fiber then ends and
// control goes back to the main fiber, where run() raises the text.
//
// Everything here runs on the emulation thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "host/platform/fiber.h"
#include "qel/string.h"

class fiber_set_t;

// One fiber of the machine.
struct fiber_t {
    // The host fiber; for the main record the emulation thread's own, null
    // until the first fiber is created.
    std::unique_ptr<host::fiber_t> fiber;
    // The 64-bit word at the bottom of this fiber's stack; null for the main record.
    uint64_t* canary = nullptr;
    // 8-byte words from the top of the stack down to the canary; 0 for the main record.
    uint32_t stack_depth = 0;
    // What the fiber runs, with `argument`; null marks the main record.
    void (*entry)(void* argument) = nullptr;
    void* argument = nullptr;

    // The set that owns the record.
    fiber_set_t* set = nullptr;
    // The fiber has run at least once.
    bool started = false;
    // The fiber is being destroyed: its park point throws, and its last
    // switch goes to return_to, the fiber that destroys it.
    bool cancelled = false;
    fiber_t* return_to = nullptr;
    // The text of an exception that ended the fiber.
    qel::string_t failure;

    // The fiber has run to its end and will never run again.
    bool ended() const { return fiber && fiber->finished(); }
};

// The machine's fibers. Must be used and destroyed on the thread that made it,
// and destroyed on its main fiber.
class fiber_set_t {
public:
    // Stack of every created fiber (more under the sanitizers).
    static constexpr uint32_t stack_size = 0x10000;
    static constexpr uint32_t default_stack_depth = stack_size / 8;
    static constexpr uint64_t canary_value = 0xFACEBEEFFACEBEEFull;

    fiber_set_t();
    // Destroys every created fiber (unwinding the ones that have started and
    // not ended), then the main record.
    ~fiber_set_t();
    fiber_set_t(const fiber_set_t&) = delete;
    fiber_set_t& operator=(const fiber_set_t&) = delete;

    // The record of the fiber that runs now.
    fiber_t* current;
    // The emulation thread's own fiber.
    const std::unique_ptr<fiber_t> main;
    // Every created fiber, in order of creation.
    std::vector<std::unique_ptr<fiber_t>> fibers;

    bool on_main() const { return current == main.get(); }

    // Continues `target` where it stopped; returns when a fiber switches back.
    // Nothing happens when the target is the current fiber. Leaving a created
    // fiber whose canary was overwritten raises qel::string_exception_t
    // "Cothread stack overrun!" on it, and no switch is made. On a fiber
    // being destroyed the switch throws the unwinding exception instead (or,
    // from a destructor already run by unwinding, returns at once).
    void switch_to(fiber_t* target);
    // A new fiber that runs entry(argument) when first switched to; converts
    // the emulation thread first when no fiber exists yet. The set owns it.
    fiber_t* create(void (*entry)(void* argument), void* argument);
    // Unwinds the fiber when it has started and not ended, then erases and
    // frees its record. Nothing for a null pointer, the main record or a
    // record not in the set; the running fiber cannot be destroyed.
    void destroy(fiber_t* record);

private:
    static void start(void* record);
    // The switch itself, without the canary and cancellation tests.
    void transfer(fiber_t* from, fiber_t* target);
};

namespace windows {

class windows_process_t;
struct api_export_t;
class cothread_pool_t;

// The record of a fiber that runs pending API calls.
class cothread_t {
public:
    // Releases the cothread: a parked one is unwound first; its fiber record
    // is destroyed. Must not be the running cothread.
    ~cothread_t();
    cothread_t(const cothread_t&) = delete;
    cothread_t& operator=(const cothread_t&) = delete;

    fiber_set_t* const fibers;
    // Owned by the fiber set.
    fiber_t* fiber = nullptr;
    // The process whose call runs here; null while idle and once the call has finished.
    windows_process_t* process = nullptr;
    // The export row being run.
    const api_export_t* row = nullptr;

    // Parks the cothread: switches to the main fiber and returns when the
    // dispatcher resumes it. The caller stores its resume point first.
    void park() { fibers->switch_to(fibers->main.get()); }
    // True while the cothread is being destroyed. A runner that catches every
    // exception must rethrow when this is set, and leave the state of the
    // process alone: the exception is the unwinding of a cancelled call.
    bool cancelling() const { return fiber && fiber->cancelled; }

private:
    friend class cothread_pool_t;
    using runner_t = std::function<void(cothread_t&)>;
    cothread_t(fiber_set_t& fibers, const runner_t& runner) : fibers(&fibers), runner_(runner) {}
    // The body of every cothread: runs the call, marks it finished, switches
    // to the main fiber; again at every resumption. Never returns.
    static void body(void* cothread);

    const runner_t& runner_;
};

// The machine's cothreads: the free and the busy list.
class cothread_pool_t {
public:
    // Runs one call on its cothread (run_api_handler): reads the cothread's
    // process and row, and returns when the call has finished.
    using runner_t = std::function<void(cothread_t&)>;

    // The fiber set must outlive the pool.
    cothread_pool_t(fiber_set_t& fibers, runner_t runner);
    // Releases every cothread of the free list, then of the busy list
    // (innermost first); parked ones are unwound. Must run on the main fiber.
    ~cothread_pool_t();
    cothread_pool_t(const cothread_pool_t&) = delete;
    cothread_pool_t& operator=(const cothread_pool_t&) = delete;

    // Calls of all guest threads that may wait at once: far deeper than any
    // program nests its calls, and 4,096 host stacks of 64 KB are still a
    // small part of the host's memory.
    static constexpr size_t max_busy = 4096;
    // Whether a further call would pass max_busy.
    bool full() const { return busy_.size() >= max_busy; }

    // Moves the last cothread of the free list to the end of the busy list,
    // first making a new one when the free list is empty.
    cothread_t* take();
    // On the main fiber: stores the process and the row in a busy cothread
    // and switches to it, which starts the call or continues it where it
    // parked. When control comes back the cothread is given back if its call
    // has finished. When the cothread's fiber ended with an exception, the
    // cothread is destroyed and the exception's text raised here as
    // qel::string_exception_t.
    void run(cothread_t* cothread, windows_process_t* process, const api_export_t* row);
    // Moves a busy cothread whose call has finished (process null) to the end
    // of the free list; a parked one stays busy.
    void give_back(cothread_t* cothread);
    // Takes the cothread out of its list and releases it (unwinding it when
    // parked). Nothing when the cothread is in neither list; the running
    // cothread cannot be destroyed.
    void destroy(cothread_t* cothread);
    // Destroys every busy cothread that serves `process`, except the running one.
    void destroy_process(const windows_process_t* process);

    const std::vector<std::unique_ptr<cothread_t>>& free_cothreads() const { return free_; }
    const std::vector<std::unique_ptr<cothread_t>>& busy_cothreads() const { return busy_; }
    fiber_set_t& fibers() const { return fibers_; }

private:
    fiber_set_t& fibers_;
    runner_t runner_;
    std::vector<std::unique_ptr<cothread_t>> free_;
    std::vector<std::unique_ptr<cothread_t>> busy_;
};

} // namespace windows
