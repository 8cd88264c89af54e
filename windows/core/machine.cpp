#include "windows/core/machine.h"

#include "machine/system.h"
#include "windows/core/dispatcher.h"
#include "windows/core/handler_registry.h"

namespace windows {

windows_t::windows_t(system_t* system) : system(system) {
    if (system && system->host) start_ticks = system->host->now();
    log = get_log_type("win32");
    message_log = get_log_type("win32-msg");
    memory_log = get_log_type("win32-memory");
    sound_log = get_log_type("win32-sound");
    longcall_log = get_log_type("win32-longcall");
    rendertiming_log = get_log_type("win32-rendertiming");
    patches_log = get_log_type("win32-patches");
    // The export tables reach their handlers before the first process (once
    // per program).
    bind_all_export_handlers();
    // Cothreads: every API call runs its handler on one of them.
    fibers = std::make_unique<fiber_set_t>();
    cothreads = std::make_unique<cothread_pool_t>(
        *fibers, [](cothread_t& cothread) { run_api_handler(*cothread.process, cothread, *cothread.row); });
    // The router sends every custom opcode from 100h here.
    if (system) system->windows_service = [this](uint16_t number) { service(number); };
    // Every idle request of the run loop first completes a pending switch of
    // guest threads.
    if (system) system->windows_idle = [this] { complete_pending_switch(); };
}

windows_t::~windows_t() {
    destroying = true;
    if (system) system->windows_service = nullptr;
    if (system) system->windows_idle = nullptr;
    // Parked calls unwind while their processes still exist.
    cothreads.reset();
    // No process is current from here on, so each one ends at once: the
    // newest first, then those whose end was pending.
    current_process = 0;
    running_thread.reset();
    selected_thread.reset();
    foreground_thread.reset();
    while (!processes.empty()) {
        live_handle_t<process_t> process = std::move(processes.back());
        processes.pop_back();
        terminate_process(std::move(process));
    }
    while (!pending_terminations.empty()) {
        live_handle_t<process_t> process = std::move(pending_terminations.front());
        pending_terminations.pop_front();
        terminate_process(std::move(process));
    }
    for (std::vector<live_handle_t<thread_t>>& list : ready_lists)
        list.clear();
    running_thread.reset();
    selected_thread.reset();
    foreground_thread.reset();
    handles.close_all();
}

log_type_t* windows_t::get_log_type(const char* name) {
    if (system) return system->get_log_type(name);
    for (auto& channel : own_logs) {
        if (std::string_view(channel->name) == name) return channel.get();
    }
    own_logs.push_back(std::make_unique<log_type_t>(name));
    return own_logs.back().get();
}

uint64_t windows_t::milliseconds() const {
    if (!system || !system->host || system->tick_frequency == 0) return 0;
    uint64_t elapsed = system->host->now() - start_ticks;
    return elapsed * 1000 / system->tick_frequency;
}

} // namespace windows
