// The internal block of a process, the DLL notifications of starting threads,
// and the idle and timer threads.
#include "windows/core/internal_module.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "host/os_interface.h"
#include "i386/i386.h"
#include "machine/system.h"
#include "qel/exception.h"
#include "windows/core/address_space.h"
#include "windows/core/dispatcher.h"
#include "windows/core/guest_calls.h"
#include "windows/core/machine.h"
#include "windows/core/module.h"
#include "windows/core/process.h"
#include "windows/core/scheduler.h"
#include "windows/core/thread.h"
#include "windows/core/win_constants/kernel.h"
#include "windows/core/win_constants/multimedia.h"
#include "windows/kernel/kernel_api.h"
#include "windows/kernel/kernel_state.h"
#include "windows/kernel/sync_objects.h"
#include "windows/services/waveout.h"
#include "windows/services/winmm_api.h"
#include "windows/services/winmm_state.h"

namespace windows {

namespace {

constexpr const char* internal_module_name = "**internal.dll";

void store32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

uint32_t export_of(const windows_process_t& process, const char* module_name, const char* export_name) {
    const module_t* module = find_module(process, module_name);
    return module ? module->find_export(export_name) : 0;
}

// The 32-bit block: the thread-start stub calls the attach export and
// ExitThread through their stubs, relative to where each CALL ends.
void write_block32(uint8_t* code, uint32_t block, uint32_t attach, uint32_t exit_thread) {
    code[0x00] = 0x50; // PUSH EAX: the routine's parameter
    code[0x01] = 0xE8; // CALL __InternalThreadAttach
    store32(code + 0x02, attach - (block + 0x06));
    code[0x06] = 0xFF; // CALL EBX: the routine, which removes its parameter
    code[0x07] = 0xD3;
    code[0x08] = 0x50; // PUSH EAX: its result is the exit code
    code[0x09] = 0xE8; // CALL ExitThread
    store32(code + 0x0A, exit_thread - (block + 0x0E));
    code[0x0E] = 0xCC; // never reached
    const uint8_t tail[] = {
        0x0F, 0x0B, 0xFF, 0xEF, // 0Fh: UD2, service EFFFh (return from guest code)
        0xC3,                   // RET
        0xCC,                   // 14h: INT3 (debug break)
        0xC3,                   // RET
    };
    std::memcpy(code + internal_block::return_from_guest_32, tail, sizeof tail);
}

// The 16-bit block. A task's first thread pushes its entry point (EBX, a far
// pointer) and the attach export returns to it with the RETF after its call.
void write_block16(uint8_t* code, uint32_t attach) {
    code[0x00] = 0x66; // PUSH EBX (32-bit push of the entry's far pointer)
    code[0x01] = 0x53;
    code[0x02] = 0x9A; // CALL FAR __INTERNALTHREADATTACH: offset, then selector
    store32(code + 0x03, attach);
    code[0x07] = 0xCB; // RETF: on to the far pointer pushed first
    const uint8_t tail[] = {
        0x0F, 0x0B, 0xFF, 0xEF, // 08h: UD2, service EFFFh
        0xCB,                   // RETF
        0xCC,                   // 0Dh: INT3 (debug break)
        0xCB,                   // RETF
    };
    std::memcpy(code + internal_block::return_from_guest_16, tail, sizeof tail);
}

// Marks a multimedia timer's event signalled and lets the first thread
// waiting on it run sooner; a pulse leaves the event unsignalled again.
void signal_timer_event(windows_process_t& process, uint32_t handle, bool pulse) {
    if (!process.handles) return;
    live_handle_t<event_t> event(process.handles, handle);
    if (!event) return;
    event->signalled = 1;
    if (!event->waiters.empty()) {
        live_handle_t<thread_t> waiter = event->waiters.front();
        if (waiter) {
            waiter->priority_increment = 1;
            if (process.machine) process.machine->update_priority(waiter, false);
            // A pulse takes the signal back before the waiter's wait is
            // tested again, which would leave it waiting for ever: the
            // waiter tests its wait now, while the event is signalled.
            if (pulse && waiter->is_waiting()) {
                const uint64_t now = process.machine ? process.machine->milliseconds() : 0;
                waiter->poll_wait(now);
            }
        }
    }
    if (pulse) {
        live_handle_t<event_t> again(process.handles, handle);
        if (again) again->signalled = 0;
    }
}

} // namespace

// --- The block --------------------------------------------------------------------------------

void build_internal_module(windows_process_t& process) {
    const virtual_range_t range = process.alloc_virtual(internal_block::size, 0);
    if (!range.host) throw qel::file_error_t("Unable to allocate block for the internal module");
    uint8_t* code = range.host;
    const std::span<const uint8_t> sort = guest_sort_routine();

    if (!process.is_16bit) {
        const uint32_t block = range.start;
        write_block32(code, block, export_of(process, internal_module_name, "__InternalThreadAttach"),
                      export_of(process, "kernel32.dll", "ExitThread"));
        std::memcpy(code + internal_block::sort_routine_32, sort.data(), sort.size());
        process.kernel_state->thread_start_stub = block + internal_block::thread_start_32;
        process.return_from_guest_stub = block + internal_block::return_from_guest_32;
        process.kernel_state->debug_break_stub = block + internal_block::debug_break_32;
        process.guest_sort_routine = block + internal_block::sort_routine_32;
        // Guests that import msvcrt's qsort by name run the routine itself.
        if (module_t* msvcrt = find_module(process, "msvcrt.dll"))
            msvcrt->add_export(process.guest_sort_routine, "qsort", 0);
        return;
    }

    // 16-bit code reaches the block through a code selector of its own.
    const uint16_t selector = process.descriptor_host ? alloc_selectors(process.descriptor_host, range.start,
                                                                        internal_block::size, true)
                                                      : 0;
    if (!selector) {
        process.free_virtual(range.start);
        throw qel::file_error_t("Unable to allocate block for the internal module");
    }
    const uint32_t block = uint32_t(selector) << 16;
    write_block16(code, export_of(process, internal_module_name, "__INTERNALTHREADATTACH"));
    std::memcpy(code + internal_block::sort_routine_16, sort.data(), sort.size());
    process.kernel_state->thread_start_stub = block | internal_block::thread_start_16;
    process.return_from_guest_stub = block | internal_block::return_from_guest_16;
    process.kernel_state->debug_break_stub = block | internal_block::debug_break_16;
    process.guest_sort_routine = block | internal_block::sort_routine_16;
}

uint32_t internal_export_address(windows_process_t& process, const char* name) {
    return name ? export_of(process, internal_module_name, name) : 0;
}

// --- DLL notifications ------------------------------------------------------------------------

uint32_t call_dll_entry_points(windows_process_t& process, uint32_t reason) {
    struct target_t {
        uint32_t entry;
        uint32_t base;
    };
    // Collected first: an entry point may load or free modules.
    std::vector<target_t> targets;
    // The entry points of a 16-bit process's modules are 16-bit far pointers,
    // which its own start-up code calls.
    if (!process.is_16bit) {
        for (const auto& [base, module] : process.modules) {
            if (!module || base == process.program_base || module->entry == 0) continue;
            if (reason >= dll_thread_attach && module->no_thread_notifications) continue;
            targets.push_back({module->entry, base});
        }
    }
    for (const target_t& target : targets) {
        const uint32_t args[] = {target.base, reason, 0};
        call_guest32(process, target.entry, args, 3);
    }
    return process.cpu ? process.cpu->regs[0] : 0;
}

// --- The idle thread --------------------------------------------------------------------------

void idle_thread_main(windows_process_t& process) {
    // The idle thread runs only when no other thread is ready: the run loop
    // may sleep until the next timer, and the slice ends now. A closing
    // process no longer yields, so the thread then ends.
    while (!process.closing) {
        if (system_t* system = process.system) {
            if (system->jump_idle_time && process.machine) system->idle_wake_tick = process.machine->next_wake_tick();
            system->request_idle(system_t::idle_sleep_briefly);
        }
        yield_cothread(process, "Idle", scheduling::request_best, 0);
    }
}

// --- The timer thread -------------------------------------------------------------------------

void start_timer_thread(windows_process_t& process) {
    if (process.winmm_state->timer_thread && !process.winmm_state->timer_thread->exited) return;
    if (process.winmm_state->timer_id == timers_t::none && process.system) {
        // The "mmtimer" entry wakes the timer thread when its next piece of
        // work is due. The process frees it when it shuts down.
        windows_process_t* owner = &process;
        process.winmm_state->timer_id =
            process.system->timers.add("mmtimer", [owner](timers_t::id_t, uint64_t) {
                thread_t* thread = owner->winmm_state->timer_thread.get();
                if (!thread || !owner->machine || owner->machine->destroying) return;
                thread->wake();
                owner->machine->set_current_thread(thread->handle);
            });
    }
    const char* routine = process.is_16bit ? "__INTERNALTIMERTHREAD" : "__InternalTimerThread";
    const uint32_t handle =
        CreateThread(process, 0, 0x1000, internal_export_address(process, routine), 0, 0, 0);
    if (!handle) return;
    process.winmm_state->timer_thread = live_handle_t<thread_t>(process.handles, handle);
    SetThreadPriority(process, handle, 3);
}

void release_process_timers(windows_process_t& process) {
    for (winmm_state_t::multimedia_timer_t& timer : process.winmm_state->multimedia_timers) {
        if (timer.system_timer != timers_t::none && process.system)
            process.system->timers.remove(timer.system_timer);
        timer.system_timer = timers_t::none;
    }
    process.winmm_state->multimedia_timers.clear();
    if (process.winmm_state->timer_id != timers_t::none && process.system)
        process.system->timers.remove(process.winmm_state->timer_id);
    process.winmm_state->timer_id = timers_t::none;
}

bool run_timer_work(windows_process_t& process) {
    bool work = false;
    std::vector<winmm_state_t::multimedia_timer_t>& timers = process.winmm_state->multimedia_timers;
    // By index: a callback may set or kill timers, which changes the list.
    for (size_t i = 0; i < timers.size() && !process.closing;) {
        if (timers[i].pending == 0) {
            ++i;
            continue;
        }
        --timers[i].pending;
        const winmm_state_t::multimedia_timer_t timer = timers[i];
        if (!timer.periodic) {
            // A one-shot timer is done with its one expiry.
            if (timer.system_timer != timers_t::none && process.system)
                process.system->timers.remove(timer.system_timer);
            timers.erase(timers.begin() + ptrdiff_t(i));
        } else {
            ++i;
        }
        if (timer.flags & (time_callback_event_set | time_callback_event_pulse)) {
            signal_timer_event(process, timer.callback, (timer.flags & time_callback_event_pulse) != 0);
        } else if (timer.callback & 0x80000000) {
            // TimeProc (id, 0, user data, 0, 0) of a 16-bit program.
            const uint16_t high = uint16_t(timer.user_data >> 16), low = uint16_t(timer.user_data);
            const uint16_t words[] = {uint16_t(timer.id), 0, high, low, 0, 0, 0, 0};
            call_guest16(process, timer.callback, words, 8);
        } else {
            const uint32_t args[] = {timer.id, 0, timer.user_data, 0, 0};
            call_guest32(process, timer.callback, args, 5);
        }
        work = true;
    }
    return work;
}

void timer_thread_main(windows_process_t& process) {
    while (!process.closing) {
        // The MCI sequencers send what is due and lower this to their next
        // event; the multimedia timers and the waveOut devices wake the
        // thread themselves.
        uint64_t next = timers_t::disarmed;
        if (process.system && process.system->host)
            update_mci_sequencers(process, process.system->host->now(), process.system->tick_frequency, next);
        const bool delivered = deliver_waveout_done(process);
        const bool work = run_timer_work(process) || delivered;
        if (process.winmm_state->timer_id != timers_t::none && process.system)
            process.system->timers.arm(process.winmm_state->timer_id, next, 0);
        if (work) continue;

        // Nothing to do: wait, without objects or deadline, until a timer
        // moves the deadline to 0.
        if (thread_t* thread = process.current_thread.get()) {
            std::vector<live_handle_t<syncobj_t>> entries = std::move(thread->wait_list);
            thread->wait_list.clear();
            entries.clear();
            thread->wait_all = 0;
            thread->waiting = 1;
            thread->wait_deadline.store(thread_t::no_deadline, std::memory_order_release);
        }
        yield_cothread(process, "Timer", scheduling::request_best, 0);
    }
}

// --- Exported calls ---------------------------------------------------------------------------

// The thread-start stub leaves the creation flags in EBP, not on the stack:
// traced here.
uint32_t internal_thread_attach(windows_process_t& process) {
    const uint32_t flags = process.cpu->regs[5];
    trace_api_call2(process, process.log, flags);
    if (flags & thread_flag_process_attach)
        call_dll_entry_points(process, dll_process_attach);
    else if (!(flags & thread_flag_no_notification))
        call_dll_entry_points(process, dll_thread_attach);
    return 0;
}

uint32_t internal_idle_thread(windows_process_t& process) {
    idle_thread_main(process);
    return 0;
}

uint32_t internal_timer_thread(windows_process_t& process) {
    timer_thread_main(process);
    return 0;
}

} // namespace windows
