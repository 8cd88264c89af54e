// Guest threads: creating, ending, suspending and prioritising them, their
// exit codes and their thread-local storage.
#include "windows/kernel/threads.h"
#include "windows/kernel/kernel_api.h"

#include <algorithm>
#include <utility>

#include "i386/i386.h"
#include "windows/core/address_space.h"
#include "windows/core/cothread.h"
#include "windows/core/dispatcher.h"
#include "windows/core/guest_calls.h"
#include "windows/core/internal_module.h"
#include "windows/core/machine.h"
#include "windows/core/module.h"
#include "windows/core/objects.h"
#include "windows/core/process.h"
#include "windows/core/scheduler.h"
#include "windows/core/thread.h"
#include "windows/core/win_constants/errors.h"
#include "windows/core/win_constants/kernel.h"
#include "windows/kernel/kernel_state.h"
#include "windows/user/user_api.h"

namespace windows {

namespace {

// The desktop process: the one that owns the desktop thread, or before there
// is one, the first process the machine started. It never ends with its
// threads.
bool is_desktop_process(const windows_t& machine, const process_t* process) {
    if (machine.handles.desktop_thread) return machine.handles.desktop_thread->process.get() == process;
    return !machine.processes.empty() && machine.processes.front().get() == process;
}

} // namespace

live_handle_t<thread_t> thread_of(windows_process_t& process, uint32_t handle, bool pseudo) {
    if (pseudo && handle == current_thread_handle) return process.current_thread;
    if (!process.handles) return {};
    return live_handle_t<thread_t>(process.handles, handle);
}

// --- Creating a thread ------------------------------------------------------------------------

uint32_t CreateThread(windows_process_t& process, uint32_t, uint32_t stack_size, uint32_t start,
                      uint32_t parameter, uint32_t flags, uint32_t id_pointer) {
    uint32_t size = stack_size ? stack_size : default_stack_size;
    // The first thread of a 16-bit task runs on the program's own stack.
    const bool own_stack = !process.is_16bit || !process.threads.empty();
    guest_block_t stack;
    if (own_stack) {
        size = std::clamp(size, minimum_stack_size,
                          process.is_16bit ? maximum_stack_size_16 : maximum_stack_size_32);
        stack = guest_block_t(process, size);
    }
    const uint32_t id = process.next_identifier();
    live_handle_t<process_t> owner(process.machine ? process.machine->current() : nullptr);
    auto object = std::make_unique<thread_t>(process, std::move(owner), std::move(stack), id,
                                             (flags & create_suspended) ? 1 : 0);
    thread_t* thread = object.get();
    const uint32_t handle = process.handles ? process.handles->allocate(std::move(object)) : 0;
    if (!handle) {
        process.set_last_error(error_not_enough_memory);
        return 0;
    }
    // Two pins: the handle's, and the one the thread's own exit drops.
    thread->pin();

    i386::register_file_t& state = thread->context;
    init_thread_context(process, state);
    state.regs[0] = parameter;
    state.regs[3] = start;
    state.regs[5] = flags;
    if (!process.is_16bit) {
        state.regs[4] = thread->stack.address + thread->stack.size;
        state.eip = process.kernel_state->thread_start_stub;
    } else {
        // The program's module keeps the initial SS:SP and the entry CS:IP.
        auto program = process.modules.find(process.program_base);
        const module_t* module = program != process.modules.end() ? program->second.get() : nullptr;
        const uint32_t initial_stack = module ? module->initial_stack : 0;
        load_segment(process, state, i386::seg_ds, uint16_t(initial_stack >> 16));
        load_segment(process, state, i386::seg_es, uint16_t(initial_stack >> 16));
        uint32_t code = start;
        if (!own_stack) {
            load_segment(process, state, i386::seg_ss, uint16_t(initial_stack >> 16));
            state.regs[4] = initial_stack & 0xFFFF;
            // The task starts through the thread-start stub, whose attach
            // call sets up the task and enters the entry point (EBX).
            const uint32_t stub = process.kernel_state->thread_start_stub;
            code = stub ? stub : module ? module->entry : 0;
        } else {
            const uint16_t selector =
                alloc_selectors(process.descriptor_host, thread->stack.address, thread->stack.size, false);
            load_segment(process, state, i386::seg_ss, selector);
            state.regs[4] = thread->stack.size & 0xFFFF;
        }
        load_segment(process, state, i386::seg_cs, uint16_t(code >> 16));
        state.eip = code & 0xFFFF;
    }

    if (id_pointer) process.cpu->write_linear32(id_pointer, id);
    live_handle_t<thread_t> reference(process.handles, handle);
    process.threads.push_back(reference);
    if (process.machine) process.machine->update_priority(std::move(reference), true);
    return handle;
}

// --- Ending a thread --------------------------------------------------------------------------

uint32_t exit_thread(windows_process_t& process) {
    live_handle_t<thread_t> reference = process.current_thread;
    thread_t* thread = reference.get();
    if (!thread) return 0;
    thread->exit_cleanup();
    // A thread's windows end with it. Each destruction takes the window out
    // of the list; one that stays (refused) ends the loop rather than
    // repeating it.
    while (!thread->owned_windows.empty()) {
        const uint32_t first = thread->owned_windows.front().handle;
        DestroyWindow(process, first);
        if (!thread->owned_windows.empty() && thread->owned_windows.front().handle == first) break;
    }
    if (process.machine) process.machine->release_foreground(thread);

    // The thread's pending calls other than the running one will never
    // resume: their cothreads unwind and go.
    std::vector<cothread_t*> calls = std::move(thread->cothreads);
    thread->cothreads.clear();
    if (process.machine && process.machine->cothreads) {
        const fiber_t* running = process.machine->fibers ? process.machine->fibers->current : nullptr;
        for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
            if ((*it)->fiber != running) process.machine->cothreads->destroy(*it);
        }
    }

    for (auto it = process.threads.begin(); it != process.threads.end(); ++it) {
        if (it->get() == thread) {
            live_handle_t<thread_t> entry = std::move(*it);
            process.threads.erase(it);
            break;
        }
    }
    if (process.machine) process.machine->dequeue_thread(thread->handle);
    thread->unpin();
    if (process.current_thread.get() == thread) process.current_thread.reset();

    if (process.closing || !process.machine) return 0;
    // A process whose last thread ends ends with it, with that thread's exit
    // code; otherwise the best ready thread takes the CPU.
    process_t* owner = thread->process.get();
    if (process.threads.empty() && owner && !owner->exited && !is_desktop_process(*process.machine, owner)) {
        owner->exit_code = thread->exit_code;
        process.machine->terminate_process(live_handle_t<process_t>(owner));
    } else {
        process.machine->set_current_thread(scheduling::request_best);
    }
    return 0;
}

uint32_t TerminateThread(windows_process_t& process, uint32_t handle, uint32_t exit_code) {
    live_handle_t<thread_t> target = thread_of(process, handle, false);
    if (!target) return 0;
    target->exit_code = exit_code;
    if (target->exited) return 1;
    // The thread belongs to the process that ends it.
    windows_process_t* environment = target->process ? target->process->environment.get() : nullptr;
    if (!environment) environment = &process;
    live_handle_t<thread_t> previous = environment->current_thread;
    environment->current_thread = target;
    exit_thread(*environment);
    if (previous.get() != target.get()) environment->current_thread = std::move(previous);
    return 1;
}

uint32_t GetExitCodeThread(windows_process_t& process, uint32_t handle, uint32_t pointer) {
    live_handle_t<thread_t> thread = thread_of(process, handle, false);
    if (!thread) return 0;
    process.cpu->write_linear32(pointer, thread->exited ? thread->exit_code : still_active);
    return 1;
}

uint32_t SetThreadPriority(windows_process_t& process, uint32_t handle, int32_t priority) {
    live_handle_t<thread_t> thread = thread_of(process, handle, true);
    if (!thread) return 0;
    thread->relative_priority = std::clamp(priority, -3, 3);
    if (process.machine) process.machine->update_priority(std::move(thread), false);
    return 1;
}

// --- The kernel32 thread rows' implementations ------------------------------------------------

uint32_t ExitThread(windows_process_t& process, uint32_t exit_code) {
    if (thread_t* thread = process.current_thread.get()) thread->exit_code = exit_code;
    call_dll_entry_points(process, dll_thread_detach);
    return exit_thread(process);
}

uint32_t GetThreadPriority(windows_process_t& process, uint32_t handle) {
    live_handle_t<thread_t> thread = thread_of(process, handle, true);
    return thread ? uint32_t(thread->relative_priority) : thread_priority_error_return;
}

uint32_t SuspendThread(windows_process_t& process, uint32_t handle) {
    live_handle_t<thread_t> thread = thread_of(process, handle, false);
    if (!thread) {
        process.set_last_error(error_invalid_handle);
        return 0xFFFFFFFF;
    }
    // The scheduler passes over a suspended thread at its next decision.
    return thread->suspend_count++;
}

uint32_t ResumeThread(windows_process_t& process, uint32_t handle) {
    live_handle_t<thread_t> thread = thread_of(process, handle, false);
    if (!thread) {
        process.set_last_error(error_invalid_handle);
        return 0xFFFFFFFF;
    }
    const uint32_t previous = thread->suspend_count;
    if (previous != 0) --thread->suspend_count;
    return previous;
}

uint32_t SetThreadAffinityMask(windows_process_t& process, uint32_t handle, uint32_t) {
    // One emulated processor: the mask changes nothing.
    return thread_of(process, handle, true) ? 1 : 0;
}

uint32_t GetCurrentThread(windows_process_t&) {
    return current_thread_handle;
}

uint32_t GetCurrentThreadId(windows_process_t& process) {
    return process.current_thread ? process.current_thread->thread_id : 0;
}

uint32_t DisableThreadLibraryCalls(windows_process_t& process, uint32_t module) {
    auto found = process.modules.find(module & ~3u);
    if (found == process.modules.end() || !found->second) {
        process.set_last_error(error_invalid_handle);
        return 0;
    }
    found->second->no_thread_notifications = 1;
    return 1;
}

uint32_t TlsAlloc(windows_process_t& process) {
    // Every slot lies in the TEB; an index past its end would write beyond it.
    if (process.kernel_state->next_tls_index > teb::last_tls_index) {
        process.set_last_error(error_no_more_items);
        return tls_out_of_indexes;
    }
    const uint32_t index = process.kernel_state->next_tls_index++;
    if (thread_t* thread = process.current_thread.get()) thread->set_tls_value(index, 0);
    return index;
}

uint32_t TlsGetValue(windows_process_t& process, uint32_t index) {
    if (index >= process.kernel_state->next_tls_index) {
        process.set_last_error(error_invalid_parameter);
        return 0;
    }
    process.set_last_error(0);
    return process.current_thread ? process.current_thread->tls_value(index) : 0;
}

uint32_t TlsSetValue(windows_process_t& process, uint32_t index, uint32_t value) {
    if (index >= process.kernel_state->next_tls_index) {
        process.set_last_error(error_invalid_parameter);
        return 0;
    }
    if (thread_t* thread = process.current_thread.get()) thread->set_tls_value(index, value);
    return 1;
}

} // namespace windows
