// What a running program learns about its own process, and its end: its
// command line and start-up information, standard handles, id and pseudo
// handle, priority class, affinity and version, and ExitProcess.
#include "windows/kernel/kernel_api.h"

#include "i386/i386.h"
#include "windows/core/dispatcher.h"
#include "windows/core/machine.h"
#include "windows/core/objects.h"
#include "windows/core/process.h"
#include "windows/core/scheduler.h"
#include "windows/core/win_constants/errors.h"
#include "windows/core/win_constants/kernel.h"
#include "windows/core/win_constants/structures.h"
#include "windows/kernel/threads.h"

namespace windows {

namespace {

// The three standard-handle fields end the structure.
constexpr uint32_t startup_info_handles = 56;

} // namespace

process_t* windows_process_t::own_process() const {
    if (!machine) return nullptr;
    if (process_t* current = machine->current(); current && current->environment.get() == this)
        return current;
    for (const live_handle_t<process_t>& p : machine->processes) {
        if (p && p->environment.get() == this) return p.get();
    }
    return nullptr;
}

uint32_t exit_current_process(windows_process_t& process, uint32_t exit_code) {
    // The thread repeats its DOS terminate request should it ever run again.
    process.cpu->eip -= 4;
    if (process.ending) {
        // Its end is under way: it stays here and gives the CPU away.
        if (process.machine) process.machine->set_current_thread(scheduling::request_best);
        return 0;
    }
    end_process(process, exit_code);
    return 0;
}

void end_process(windows_process_t& process, uint32_t exit_code) {
    if (!process.machine) return;
    windows_t& m = *process.machine;
    // This environment's process object: the current one, as a rule.
    uint32_t handle = 0;
    for (const live_handle_t<process_t>& p : m.processes) {
        if (p && p->environment.get() == &process) handle = p.handle;
    }
    if (!handle) return;
    process.ending = 1;
    if (process_t* object = m.handles.find<process_t>(handle)) object->exit_code = exit_code;
    if (handle == m.first_program) m.first_program_exit_code = exit_code;
    m.terminate_process(live_handle_t<process_t>(&m.handles, handle));
}

// Its row hands it no words: a thread of a process whose end is under way
// calls it again, and its argument must not be read from a stack that may be
// gone by then.
uint32_t ExitProcess(windows_process_t& process) {
    if (process.ending) {
        // That thread stays here and gives the CPU away.
        process.cpu->eip -= 4;
        if (process.machine) process.machine->set_current_thread(scheduling::request_best);
        return 0;
    }
    const uint32_t code = stack_argument(process, 1);
    trace_api_call(process, process.log, code, 0);
    // Should the thread ever run again, it calls ExitProcess again instead of
    // returning to the program.
    process.cpu->eip -= 4;
    end_process(process, code);
    return 0;
}

// Traced with the address it answers, as the other calls that read no
// argument and answer the process's own state.
uint32_t GetCommandLineA(windows_process_t& process) {
    trace_api_call(process, process.log, process.command_line_a, 0);
    return process.command_line_a;
}

uint32_t GetCommandLineW(windows_process_t& process) {
    trace_api_call(process, process.log, process.command_line_w, 0);
    return process.command_line_w;
}

uint32_t GetStdHandle(windows_process_t& process, int32_t which) {
    switch (which) {
    case std_input_handle: return process.standard_input.handle;
    case std_output_handle: return process.standard_output.handle;
    case std_error_handle: return process.standard_error.handle;
    default: process.set_last_error(error_invalid_handle); return invalid_handle_value;
    }
}

uint32_t GetCurrentProcess(windows_process_t& process) {
    return current_process_handle;
}

uint32_t GetCurrentProcessId(windows_process_t& process) {
    const process_t* own = process.own_process();
    const uint32_t id = own ? own->process_id : 0;
    trace_api_call(process, process.log, id, 0);
    return id;
}

uint32_t GetStartupInfoA(windows_process_t& process, uint32_t address) {
    // Whatever the process was started with: no window placement, no title,
    // and standard handles that say "none" (the real ones come from
    // GetStdHandle).
    uint8_t info[startupinfo_size] = {};
    info[0] = uint8_t(startupinfo_size);
    for (uint32_t offset = startup_info_handles; offset < startupinfo_size; ++offset)
        info[offset] = 0xFF;
    process.cpu->write_linear(address, info, startupinfo_size);
    return 0;
}

namespace {

// The process a process handle of these calls names: the caller's own for
// the pseudo handle, else a process object of the handle table.
process_t* process_of_handle(windows_process_t& caller, uint32_t handle) {
    if (handle == current_process_handle) return caller.own_process();
    return caller.handles ? caller.handles->find<process_t>(handle) : nullptr;
}

} // namespace

uint32_t SetPriorityClass(windows_process_t& process, uint32_t process_handle, uint32_t priority_class) {
    process_t* target = process_of_handle(process, process_handle);
    if (!target) {
        process.set_last_error(error_invalid_parameter);
        return 0;
    }
    // The creation flags keep the class the process_handle was made with.
    target->priority_class = process_t::priority_class_of(priority_class);
    if (!target->exited && target->environment && process.machine) {
        // Copied first: a thread raised above the running one may be
        // switched to, and the list must not change under the walk.
        const std::vector<live_handle_t<thread_t>> threads = target->environment->threads;
        for (const live_handle_t<thread_t>& thread : threads)
            process.machine->update_priority(thread, false);
    }
    return 1;
}

uint32_t GetProcessAffinityMask(windows_process_t& process, uint32_t process_handle, uint32_t process_mask,
                                uint32_t system_mask) {
    if (!process_of_handle(process, process_handle)) {
        process.set_last_error(error_invalid_parameter);
        return 0;
    }
    // One emulated processor.
    if (process_mask) process.cpu->write_linear32(process_mask, 1);
    if (system_mask) process.cpu->write_linear32(system_mask, 1);
    return 1;
}

uint32_t GetExitCodeProcess(windows_process_t& process, uint32_t process_handle, uint32_t code) {
    const process_t* target = process_of_handle(process, process_handle);
    if (!target) {
        process.set_last_error(error_invalid_handle);
        return 0;
    }
    // STILL_ACTIVE until the process_handle has ended, its exit code from then on.
    if (code) process.cpu->write_linear32(code, target->exited ? target->exit_code : still_active);
    return 1;
}

uint32_t GetProcessVersion(windows_process_t& process, uint32_t id) {
    // Another process's version would need its modules; not even the
    // caller's own id is taken for 0.
    if (id != 0) fatal_report(process.machine, "Unsupported GetProcessVersion\n");
    const auto found = process.modules.find(process.program_base & ~3u);
    return found != process.modules.end() && found->second ? found->second->version : 0;
}

} // namespace windows
