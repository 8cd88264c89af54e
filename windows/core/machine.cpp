#include "windows/core/machine.h"

#include <algorithm>
#include <ctime>

#include "filesystem/collection.h"
#include "machine/system.h"
#include "qel/exception.h"
#include "qel/vpath.h"
#include "video/output.h"
#include "windows/core/dispatcher.h"
#include "windows/core/executable_kind.h"
#include "windows/core/handler_registry.h"
#include "windows/core/process.h"
#include "windows/core/process_setup.h"
#include "windows/core/scheduler.h"
#include "windows/core/win_constants/messages.h"
#include "windows/core/win_constants/styles.h"
#include "windows/directx/directsound.h"
#include "windows/directx/directx_links.h"
#include "windows/directx/directx_state.h"
#include "windows/gdi/stock_objects.h"
#include "windows/kernel/events.h"
#include "windows/services/waveout.h"
#include "windows/services/winmm_state.h"
#include "windows/user/window.h"

namespace windows {

namespace {

// The machine's display: the video output's device while a Windows machine
// runs. Composition belongs to the machine, so both slots forward there.
class display_device_t final : public video_device_t {
public:
    display_device_t(windows_t& machine, system_t& system)
        : video_device_t(*system.video_services, *system.video_output), machine(machine) {}
    bool render(video_frame_t& frame) override { return machine.render(frame); }
    void vsync(bool begin) override { machine.vsync(begin); }

private:
    windows_t& machine;
};

// The first bytes of a program file (at most 4096); empty when the file does
// not open or is empty.
std::vector<uint8_t> read_program_header(filesystem_collection_t* mounts, const qel::string_t& path) {
    std::vector<uint8_t> header;
    if (!mounts) return header;
    std::unique_ptr<qel::file_interface_t> file = mounts->open(path, open_read);
    if (!file) return header;
    const uint64_t size = file->size();
    if (size == 0) return header;
    header.resize(size_t(std::min<uint64_t>(size, 4096)));
    const uint32_t got = file->read(header.data(), uint32_t(header.size()));
    header.resize(got);
    return header;
}

// A new CPU object takes over the debugging the machine's current one does,
// so a trace or profile asked for on the command line covers every process.
void inherit_debug_state(const i386::i386_t& from, i386::i386_t& to) {
    if (!from.profile_counts.empty()) to.enable_profile(uint32_t(from.profile_counts.size()));
    if (!from.history_snapshots.empty())
        to.enable_history(uint32_t(from.history_snapshots.size()), true);
    else if (!from.history_eips.empty())
        to.enable_history(uint32_t(from.history_eips.size()), false);
    else if (from.hook_type & 1)
        to.set_hook(to.hook_type | 1);
}

} // namespace

windows_t::windows_t(system_t* system) : system(system) {
    if (system && system->host) start_ticks = system->host->now();
    log = get_log_type("win32");
    message_log = get_log_type("win32-msg");
    memory_log = get_log_type("win32-memory");
    sound_log = get_log_type("win32-sound");
    longcall_log = get_log_type("win32-longcall");
    rendertiming_log = get_log_type("win32-rendertiming");
    patches_log = get_log_type("win32-patches");
    start_time = int64_t(std::time(nullptr));
    directx = make_directx_links();
    if (system) quantum_ticks = system->tick_frequency * 10 / 1000;
    publish_title_figures();
    // The machine is the display of its system.
    if (system && system->video_output && system->config.osenv == osenv_t::win32)
        display = std::make_unique<display_device_t>(*this, *system);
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
    // The guest registry: the game's file, then the description's entries on
    // top of it (which writes the file back when they changed it).
    if (system && system->config.mounts) {
        const registry_load_t loaded = registry.load(*system->config.mounts);
        if (loaded == registry_load_t::not_a_registry && log->output)
            log->output("C:\\REGISTRY.REG is no UTF-16 registry file; the registry starts empty\n");
        else if (loaded == registry_load_t::unreadable && log->output)
            log->output("C:\\REGISTRY.REG could not be read; the registry starts empty\n");
        registry.apply_defaults(system->config.registry, *system->config.mounts);
    }
}

windows_t::~windows_t() {
    // The last picture stays in the video output after the machine: what the
    // host's window goes on showing and what a headless run writes out.
    if (display && system->video_output && handles.screen_bitmap) system->video_output->request_frame(true);
    destroying = true;
    display.reset();
    if (system && system->keyboard && scheduler_timer != 255) system->keyboard->key_listener = nullptr;
    // The system may outlive this machine (released at the end of a run), so
    // its timers must not call back into it.
    if (system && scheduler_timer != 255) system->timers.remove(scheduler_timer);
    if (system && audio_timer != 255) system->timers.remove(audio_timer);
    // The desktop window and the screen bitmap go with the desktop process's
    // handles below; the table's references to them must not outlive them.
    handles.desktop_window.reset();
    handles.screen_bitmap.reset();
    // Threads hold their windows and windows their threads; the processes'
    // handles are released newest first, whatever holds them, so the
    // threads' window references go first.
    // (Collected first: a dropped reference may release a window.)
    std::vector<live_handle_t<thread_t>> threads;
    for (const std::unique_ptr<handle_base_t>& object : handles.objects) {
        if (object && object->type == handle_type::thread)
            threads.emplace_back(static_cast<thread_t*>(object.get()));
    }
    for (live_handle_t<thread_t>& thread : threads) {
        thread->active_window.reset();
        thread->focus_window.reset();
        thread->capture_window.reset();
        thread->owned_windows.clear();
    }
    threads.clear();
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
    // In 128 bits: with nanosecond ticks the 64-bit product would wrap after
    // five hours.
    return uint64_t((unsigned __int128)elapsed * 1000 / system->tick_frequency);
}

// --- Machine start and programs -------------------------------------------------------

void windows_t::start_timers() {
    if (scheduler_timer != 255) return;
    if (!system) throw qel::string_exception_t("A Windows machine without a system runs no programs");
    // From now on host keys come here instead of to the keyboard controller.
    if (system->keyboard)
        system->keyboard->key_listener = [this](uint8_t code, bool pressed) { queue_host_key(code, pressed); };
    const uint64_t now = system->host->now();
    // A close request of the host is taken up at the tick, on this thread.
    scheduler_timer = system->timers.add("scheduler", [this](uint8_t, uint64_t) {
        take_close_request();
        scheduler_tick();
    });
    system->timers.arm(scheduler_timer, now + quantum_ticks, quantum_ticks);
    const uint64_t audio_period = system->tick_frequency / 50;
    audio_timer = system->timers.add("audio", [this](uint8_t, uint64_t) { audio_tick(); });
    system->timers.arm(audio_timer, now + audio_period, audio_period);
    int buttons = 0, hats = 0, axes = 0;
    system->host->joystick_caps(buttons, hats, axes);
    joystick_buttons = uint8_t(std::clamp(buttons, 0, 255));
    joystick_hats = uint8_t(std::clamp(hats, 0, 255));
    joystick_axes = uint8_t(std::clamp(axes, 0, 255));
    // Machine-wide and before any process, so that they take the first
    // handles whatever the programs do.
    create_stock_objects();

    // The desktop process runs on the machine's own CPU object.
    auto environment = std::make_unique<windows_process_t>(this, system->current_cpu, false);
    windows_process_t& desktop = *environment;
    const uint16_t id = next_process_id++;
    const uint32_t handle = handles.allocate(
        std::make_unique<process_t>(&handles, id, 0, live_handle_t<process_t>(current()), std::move(environment)));
    if (!handle) throw qel::string_exception_t("Failed to create process");
    // Listed at once, so that a failing start still ends it before the
    // handles its environment refers to.
    processes.emplace_back(&handles, handle);
    set_current_process(handle);
    live_handle_t<thread_t> thread = start_desktop_thread(desktop);
    switch_thread(thread.handle);
    set_foreground_thread(std::move(thread));
}

void windows_t::record_launched_program(uint32_t process) {
    if (!first_program) first_program = process;
}

windows_environment_t::program_result_t windows_t::program_result() const {
    return {first_program != 0, first_program_exit_code, first_program_fault.c_str()};
}

std::unique_ptr<windows_environment_t> make_windows_machine(system_t& system) {
    return std::make_unique<windows_t>(&system);
}

// Every Windows environment a machine holds was made by the factory above,
// so the machine's is this library's windows_t.
windows_t* windows_of(const system_t& system) {
    return static_cast<windows_t*>(system.windows.get());
}

uint32_t windows_t::create_process(const qel::string_t& path, const qel::wstring_t& tail, const qel::string_t& cwd,
                                   const std::map<qel::string_t, qel::string_t>& environment_variables) {
    if (scheduler_timer == 255) start_timers();
    const uint32_t parent = current_process;
    const std::vector<uint8_t> header = read_program_header(system->config.mounts, path);
    if (header.empty()) {
        // Named with its drive and folders, as the DOS machine names a
        // program it cannot open.
        vpath_t full(path);
        full.make_absolute(cwd);
        throw qel::file_error_t("Failed to open EXE file %s", full.c_str());
    }
    const bool ne = is_ne_executable(header);

    i386::i386_t* cpu = system->create_cpu(0, !ne);
    if (!cpu) throw qel::string_exception_t("Failed to create process");
    if (system->current_cpu) inherit_debug_state(*system->current_cpu, *cpu);
    std::unique_ptr<windows_process_t> environment;
    try {
        environment = std::make_unique<windows_process_t>(this, cpu, ne);
    } catch (...) {
        system->destroy_cpu(cpu);
        throw;
    }
    windows_process_t& process = *environment;
    const uint16_t id = next_process_id++;
    const uint32_t handle = handles.allocate(std::make_unique<process_t>(
        &handles, id, 0, live_handle_t<process_t>(&handles, parent), std::move(environment)));
    if (!handle) throw qel::string_exception_t("Failed to create process");

    live_handle_t<thread_t> first_thread;
    set_current_process(handle);
    try {
        first_thread = start_process(process, path, tail, cwd, environment_variables);
    } catch (...) {
        set_current_process(parent);
        terminate_process(live_handle_t<process_t>(&handles, handle));
        throw;
    }
    set_current_process(parent);
    if (!first_thread) {
        terminate_process(live_handle_t<process_t>(&handles, handle));
        throw qel::string_exception_t("Failed to create process");
    }
    processes.emplace_back(&handles, handle);
    return handle;
}

void windows_t::create_stock_objects() {
    if (handles.stock_objects.empty()) windows::create_stock_objects(handles);
}

void windows_t::audio_tick() {
    if (destroying || !system || !system->host) return;
    // Each process takes the host time once and ticks its wave devices in
    // list order; then its DirectSound objects stream their buffers, each
    // buffer reading the clock afresh.
    for (size_t i = 0; i < processes.size(); ++i) {
        process_t* process = processes[i].get();
        if (!process || !process->environment) continue;
        windows_process_t& environment = *process->environment;
        update_waveout_devices(environment, system->host->now());
        for (size_t k = 0; k < environment.directx_state->directsound_objects.size(); ++k) {
            const live_handle_t<directsound_t> object = environment.directx_state->directsound_objects[k];
            if (object) object->stream_buffers();
        }
    }
}

void windows_t::queue_host_key(uint8_t code, bool pressed) {
    if (destroying) return;
    std::lock_guard hold(key_mutex);
    key_events.push_back(uint16_t((pressed ? 0x100 : 0) | code));
}

bool windows_t::request_close() {
    // The windows belong to the emulation thread: it walks them at its next
    // scheduler tick.
    return system && system->request_windows_close();
}

void windows_t::take_close_request() {
    if (destroying || !system || !system->windows_close_requested.exchange(false, std::memory_order_acq_rel))
        return;
    thread_t* foreground = foreground_thread.get();
    live_handle_t<wnd_t> target = foreground ? foreground->active_window : live_handle_t<wnd_t>();
    if (target) target = target->top_level_window();
    // Owners are followed up to the window that owns the rest; a window seen
    // before ends the walk (owner handles are guest data and may loop).
    std::vector<const wnd_t*> seen;
    while (target && !(target->style() & ws_child) && target->owner_handle != 0) {
        seen.push_back(target.get());
        live_handle_t<wnd_t> owner(&handles, target->owner_handle);
        if (!owner) {
            target.reset();
            break;
        }
        if (std::find(seen.begin(), seen.end(), owner.get()) != seen.end()) break;
        target = std::move(owner);
    }
    if (!target) {
        // No window to ask: the game ends as when the host closes it.
        system->request_exit(system_t::state_exit_requested);
        return;
    }
    if (target->style() & ws_disabled) {
        // A modal state: the window answers with its default sound (played
        // once the sound services exist).
        const process_t* owner = foreground ? foreground->process.get() : nullptr;
        const uint32_t ding = owner && owner->environment ? owner->environment->winmm_state->ding_sound : 0;
        // PlaySound with SND_MEMORY comes with the sound services; until then
        // the sound is only traced.
        if (ding && sound_log && sound_log->level >= 2)
            system->printf("Close refused by disabled window %Xh: default sound at %08Xh\n", target.handle, ding);
        return;
    }
    post_window_message(*this, target, wm_syscommand, sc_close, 0);
}

} // namespace windows
