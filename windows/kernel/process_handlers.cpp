// What a running program learns about its own process, and its end:
// GetCommandLineA/W, GetStdHandle and ExitProcess.
#include "windows/kernel/process_handlers.h"

#include "i386/i386.h"
#include "windows/core/dispatcher.h"
#include "windows/core/machine.h"
#include "windows/core/objects.h"
#include "windows/core/process.h"
#include "windows/core/scheduler.h"

namespace windows {

namespace {

constexpr uint32_t invalid_handle_value = 0xFFFFFFFF;
constexpr uint32_t error_invalid_handle = 6;

} // namespace

void windows_process_t::end_process(uint32_t exit_code) {
    if (!machine) return;
    windows_t& m = *machine;
    // This environment's process object: the current one, as a rule.
    uint32_t handle = 0;
    for (const live_handle_t<process_t>& p : m.processes) {
        if (p && p->environment.get() == this) handle = p.handle;
    }
    if (!handle) return;
    ending = 1;
    if (process_t* object = m.handles.find<process_t>(handle)) object->exit_code = exit_code;
    if (handle == m.first_program) m.first_program_exit_code = exit_code;
    m.terminate_process(live_handle_t<process_t>(&m.handles, handle));
}

uint32_t windows_process_t::ExitProcess_handler(const api_export_t&) {
    if (ending) {
        // A thread of a process whose end is under way (its stack may be
        // gone): it stays here and gives the CPU away.
        cpu->eip -= 4;
        if (machine) machine->set_current_thread(scheduling::request_best);
        return 0;
    }
    const uint32_t code = stack_argument(*this, 1);
    trace_api_call(*this, log, code, 0);
    // Should the thread ever run again, it calls ExitProcess again instead of
    // returning to the program.
    cpu->eip -= 4;
    end_process(code);
    return 0;
}

uint32_t windows_process_t::GetCommandLineA_handler(const api_export_t&) {
    trace_api_call(*this, log, command_line_a, 0);
    return command_line_a;
}

uint32_t windows_process_t::GetCommandLineW_handler(const api_export_t&) {
    trace_api_call(*this, log, command_line_w, 0);
    return command_line_w;
}

uint32_t windows_process_t::GetStdHandle_handler(const api_export_t&) {
    const int32_t which = int32_t(stack_argument(*this, 1));
    trace_api_call(*this, log, uint32_t(which), 0);
    switch (which) {
    case standard_handle_t::input: return standard_input.handle;
    case standard_handle_t::output: return standard_output.handle;
    case standard_handle_t::error: return standard_error.handle;
    default: set_last_error(error_invalid_handle); return invalid_handle_value;
    }
}

namespace {

constexpr handler_binding_t process_bindings[] = {
    {"ExitProcess", &windows_process_t::ExitProcess_handler},
    {"GetCommandLineA", &windows_process_t::GetCommandLineA_handler},
    {"GetCommandLineW", &windows_process_t::GetCommandLineW_handler},
    {"GetStdHandle", &windows_process_t::GetStdHandle_handler},
    {"WriteFile", &windows_process_t::WriteFile_handler},
    {"WriteConsoleA", &windows_process_t::WriteConsoleA_handler},
    {"WriteConsoleW", &windows_process_t::WriteConsoleW_handler},
};

} // namespace

std::span<const handler_binding_t> process_export_handlers() {
    return process_bindings;
}

} // namespace windows
