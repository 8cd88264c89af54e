// The Windows machine: what all emulated Windows processes of one machine
// share. It owns the handle table with every Windows object and the list of
// living processes, and knows which process the CPU runs.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <vector>

#include "i386/log_type.h"
#include "windows/core/cothread.h"
#include "windows/core/handles.h"
#include "windows/core/objects.h"
#include "windows/core/thread.h"

class system_t;

namespace i386 {
class i386_t;
} // namespace i386

namespace windows {

class windows_t {
public:
    // `system` may be null for a machine without host services (tests); log
    // channels then come from the machine's own list.
    explicit windows_t(system_t* system);
    ~windows_t();
    windows_t(const windows_t&) = delete;
    windows_t& operator=(const windows_t&) = delete;

    // The log channel of that name: the system's, created when missing.
    log_type_t* get_log_type(const char* name);
    // The emulated millisecond clock: host ticks since the machine was built,
    // in milliseconds (0 without a host).
    uint64_t milliseconds() const;
    // The process object of the current process, or null.
    process_t* current() const { return handles.find<process_t>(current_process); }
    // Makes the process of handle `process` (0: none) current: its id becomes
    // the tag of new handles, and its CPU object the machine's current one,
    // never behind in cycles. Returns the previous process's handle
    // (scheduler.cpp).
    uint32_t set_current_process(uint32_t process);

    // --- Scheduler of guest threads (scheduler.cpp) ---
    //
    // Scheduling requests: 0 or 1 the best runnable thread (the running one
    // included), 2 the best runnable thread other than the running one, any
    // other value the handle of a thread. Switches happen only between guest
    // instructions on the main fiber: a request made on a cothread is kept in
    // deferred_switch and carried out after the service (finish_service);
    // one made on the main fiber ends the run slice and completes when the
    // run loop handles its idle request (complete_pending_switch).

    // Asks for a switch (see above).
    void set_current_thread(uint32_t request);
    // Switches now: to a thread of the current process at once, to another
    // process's thread at the next stop at privilege level 3.
    void switch_thread(uint32_t request);
    // The pending switch to selected_thread, when the CPU is at privilege
    // level 3; true when it switched. Also ends the processes whose
    // termination waited until they were no longer current.
    bool complete_pending_switch();
    // The best runnable thread: highest priority first, in list order;
    // waits are polled at the current millisecond. Without one: the running
    // thread, or when that has exited the first queued thread that may run
    // once its wait is tested again; else none.
    live_handle_t<thread_t> next_ready_thread(bool skip_running);
    // Charges quantum units to a thread; true when it asked for a switch.
    bool charge_quantum(live_handle_t<thread_t> thread, int32_t units);
    // Recomputes a thread's priority and (re)queues it: true when it moved or
    // `force` (which also sends it to the end of its list) was given.
    bool update_priority(live_handle_t<thread_t> thread, bool force);
    // Ends a process: at once when it is not current (true), else once
    // another process is current (false). The last program process to end
    // ends the machine (run state 3).
    bool terminate_process(live_handle_t<process_t> process);
    // Takes a thread off the ready lists.
    void dequeue_thread(uint32_t thread);
    void set_foreground_thread(live_handle_t<thread_t> thread);
    // The "scheduler" timer's work, every quantum_ticks host ticks.
    void scheduler_tick();
    // The router around every Windows service: no switch asked before it; a
    // switch asked on a cothread during it is made after it.
    void begin_service() { deferred_switch = 0; }
    void finish_service();
    // The CPU object that runs guest code now (null without a system).
    i386::i386_t* current_cpu() const;
    // True while a cothread runs (an API handler), not the main fiber.
    bool on_cothread() const;

    // One list per priority 0-15; a thread is in the list of its priority
    // from its creation to its exit.
    std::array<std::vector<live_handle_t<thread_t>>, 16> ready_lists;
    // The thread whose registers are in the CPU (a thread of the current
    // process), the one chosen to run next while a switch is pending, and
    // the one that owns the active window.
    live_handle_t<thread_t> running_thread;
    live_handle_t<thread_t> selected_thread;
    live_handle_t<thread_t> foreground_thread;
    uint32_t deferred_switch = 0;
    // Processes whose end was asked while they were current.
    std::deque<live_handle_t<process_t>> pending_terminations;
    // The highest cycle count a process's CPU was left at: no CPU object
    // made current runs behind it.
    uint64_t cycle_floor = 0;
    uint8_t scheduler_timer = 255;
    // Host ticks per scheduler tick (10 ms).
    uint64_t quantum_ticks = 0;

    system_t* system;
    // Set first thing in destruction; guest blocks freed from then on leave
    // their memory alone, and the machine's callbacks do nothing.
    bool destroying = false;
    handle_table_t handles;
    // Every living process in start order (the desktop process first).
    std::vector<live_handle_t<process_t>> processes;
    uint16_t next_process_id = 1;
    // Handle of the process whose CPU state and address space the CPU runs.
    uint32_t current_process = 0;
    uint64_t start_ticks = 0;
    log_type_t* log = nullptr;
    log_type_t* message_log = nullptr;
    log_type_t* memory_log = nullptr;
    log_type_t* sound_log = nullptr;
    log_type_t* longcall_log = nullptr;
    log_type_t* rendertiming_log = nullptr;
    log_type_t* patches_log = nullptr;

    // --- The router and the cothreads (dispatcher.cpp) ---

    // The machine's router for custom opcodes from 100h (system_t's Windows
    // service): FF00h-FFFFh are the interrupt stubs, every other number an
    // API call of the current process (dispatch_api_call).
    void service(uint16_t number);
    // The machine's fibers: the emulation thread's own and one per cothread.
    // A Windows machine owns them because only it runs handlers on fibers.
    std::unique_ptr<fiber_set_t> fibers;
    // The free and busy cothreads; each runs its calls through run_api_handler.
    // Released first in destruction, while the processes of parked calls live.
    std::unique_ptr<cothread_pool_t> cothreads;

private:
    // Channels of a machine without a system.
    std::vector<std::unique_ptr<log_type_t>> own_logs;
};

} // namespace windows
