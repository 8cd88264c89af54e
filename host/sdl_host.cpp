/*
 * Hosts an emulated machine on SDL: it owns the window, renderer, cursors, keyboard, mouse and
 * joystick input, audio output, settings persistence and feedback reports. The constructor
 * registers three custom SDL event types, prepares the install folder and reports a changed
 * version. After that, start() attaches a machine, run() launches run_launch on an emulation
 * thread and runs the UI loop on the calling thread until SDL_QUIT arrives, and stop() joins that
 * thread and releases the machine's resources. run_ui_loop drives a front end with no machine.
 * Other threads reach the UI thread by pushing present, warp and message-box events; shared state
 * sits behind host_mutex, view_mutex, feedback_mutex or atomics.
 */
#include "host/sdl_host.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "audio/midi_port.h"
#include "audio/mixer.h"
#include "filesystem/filesystem.h"
#include "frontend/ui/font.h"
#include "host/launch.h"
#include "host/platform/crash_handler.h"
#include "host/platform/signal_stack.h"
#include "host/platform/guest_memory.h"
#include "host/platform/midi_ports.h"
#include "machine/system.h"
#include "qel/exception.h"
#include "qel/settings.h"

namespace {

// The two ints of a pointer warp travel in the event's data pointers.
void* int_as_pointer(int value) {
    // Widening through intptr_t lets the int round-trip through pointer_as_int unchanged,
    // negatives included: -5 goes out as -5 and comes back as -5.
    return reinterpret_cast<void*>(intptr_t(value));
}

int pointer_as_int(void* pointer) {
    return int(reinterpret_cast<intptr_t>(pointer));
}

// SDL_RegisterEvents returns (Uint32)-1 once the user event range is used up; throwing with SDL's
// error stops construction instead of pushing events with an invalid type.
uint32_t register_event() {
    uint32_t type = SDL_RegisterEvents(1);
    if (type == uint32_t(-1)) throw qel::string_exception_t("SDL has no user events left: %s", SDL_GetError());
    return type;
}

} // namespace

// When web.transport is null an offline transport takes its place, so http_request never has to
// test web_transport. ui_thread records the constructing thread.
os_interface_sdl_base_t::os_interface_sdl_base_t(qel::string_t program_folder, qel::string_t user_folder,
                                                 filesystem_base_t* resources, qel::settings_t* settings,
                                                 web_access_t web)
    : resources(resources), settings(settings), program_folder_(std::move(program_folder)),
      user_folder_(std::move(user_folder)), ui_thread(std::this_thread::get_id()),
      web_transport(web.transport ? std::move(web.transport) : std::make_unique<host::offline_web_transport_t>()),
      feedback_url(std::move(web.feedback_url)), sdl_version_text(host::linked_sdl_version()) {
    // The types must exist before anything can call request_present, push_warp or message_box,
    // which push events of these types.
    present_event_type = register_event();
    warp_event_type = register_event();
    message_box_event_type = register_event();
    ensure_install_folder();
    if (settings != nullptr) {
        {
            // The inner block closes this section before report_version_change opens its own,
            // since a section holds the settings' lock.
            qel::settings_section_t global(*settings);
            load_telemetry_id(global);
        }
        report_version_change();
    }
    // No window exists yet, so the view takes its size from window_settings and reports a zero
    // output size.
    refresh_view();
}

// Shows the hint on line -1 for three seconds counted in clock ticks; a "uihelp3" setting of
// "false" turns it off.
void os_interface_sdl_base_t::show_menu_hint() {
    if (settings == nullptr) return;
    const qel::settings_section_t global(*settings);
    if (qel::string_t(global.get_string("uihelp3", "")) == "false") return;
    show_message(-1, 3 * clock.tick_frequency(), nullptr,
                 "Use Alt+U or F12 to display menus while the game is running.");
}

// --- Telemetry and feedback -------------------------------------------------------

void os_interface_sdl_base_t::load_telemetry_id(const qel::settings_section_t& section) {
    // The id comes from the section, the wall-clock seconds and the host counter. It is stored
    // with release ordering for telemetry_id() readers on other threads, and if deriving it
    // changed the settings they are saved at once.
    const uint64_t calendar = uint64_t(std::time(nullptr));
    telemetry_id_.store(host::derive_telemetry_id(section, calendar, now()), std::memory_order_release);
    if (settings != nullptr && settings->is_changed()) settings->save();
}

// Only called when settings is non-null. An unchanged "lastversion" sends nothing; otherwise a
// report goes out, and the new version is recorded only once delivery succeeds, so a failed report
// is tried again on the next start.
void os_interface_sdl_base_t::report_version_change() {
    qel::string_t last;
    {
        qel::settings_section_t global(*settings);
        last = global.get_string("lastversion", "");
    }
    if (last == version) return;
    post_feedback("Version change: " + last + " -> " + version,
                  [this](bool delivered) { store_last_version(delivered); });
}

void os_interface_sdl_base_t::store_last_version(bool delivered) {
    // Runs on the request's thread: the section holds the settings' lock.
    if (!delivered || settings == nullptr) return;
    // A temporary section is enough: the value is written and the lock released at the end of this
    // statement.
    qel::settings_section_t(*settings).set_string("lastversion", version);
}

void os_interface_sdl_base_t::set_feedback_game(const qel::string_t& full_id) {
    // Locked because post_feedback reads feedback_game, possibly from another thread.
    std::lock_guard lock(feedback_mutex);
    feedback_game = full_id;
}

// The completion runs synchronously with false when no report is made; otherwise it runs later on
// the request's worker thread with true for any status below 300.
void os_interface_sdl_base_t::post_feedback(const qel::string_t& text, std::function<void(bool)> completion) {
    const uint32_t id = telemetry_id();
    // With telemetry off nothing leaves the program, not even anonymously.
    if (id == 0 || feedback_url.empty()) {
        if (completion) completion(false);
        return;
    }
    host::feedback_sender_t sender;
    sender.telemetry_id = id;
    sender.sdl_version = sdl_version_text;
    {
        std::lock_guard lock(feedback_mutex);
        // Copied under the lock so a concurrent set_feedback_game cannot change the string
        // mid-copy.
        sender.game_id = feedback_game;
    }
    const qel::string_t json = host::feedback_json(sender, text);
    std::vector<uint8_t> body(json.begin(), json.end());
    // The URL is captured by value for the error message, because the callback runs after this
    // call returns. For example, status 204 reports true, while 404 reports false and prints an
    // error.
    http_request_async(feedback_url, std::move(body),
                       [url = feedback_url, completion = std::move(completion)](uint32_t status,
                                                                                 const std::vector<uint8_t>&) {
                           if (completion) completion(status < 300);
                           if (status >= 300)
                               std::fprintf(stderr, "Error %d attempting to contact %s\n", int(status), url.c_str());
                       });
}

void os_interface_sdl_base_t::http_request_async(
    const qel::string_t& url, std::vector<uint8_t> body,
    std::function<void(uint32_t status, const std::vector<uint8_t>& body)> completion) {
    // The body is moved into the task, and the completion runs on the web_requests worker, not on
    // the UI thread.
    web_requests.start([this, url, body = std::move(body), completion = std::move(completion)] {
        http_result_t result;
        http_request(result, url, body);
        if (completion) completion(result.status, result.body);
    });
}

void os_interface_sdl_base_t::report_unexpected_exception() {
    // done is shared so the callback can still store to it if the wait below gives up first.
    auto done = std::make_shared<std::atomic<bool>>(false);
    post_feedback("Unexpected exception caught\n" + backtrace(),
                  [done](bool) { done->store(true, std::memory_order_release); });
    // Answered before the call returned: nothing was posted, nothing to wait for.
    if (web_requests.held() == 0 && done->load(std::memory_order_acquire)) return;
    static constexpr char spinner[] = "|/-\\";
    // Waits at most 50 × 100 ms, five seconds, while drawing a four-character spinner on stderr;
    // step % 4 cycles through it.
    for (int step = 0; step < 50 && !done->load(std::memory_order_acquire); ++step) {
        std::fprintf(stderr, "Logging error... %c\r", spinner[step % 4]);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::fprintf(stderr, "Done                 \n");
}

// A non-empty "installpath" setting wins; otherwise the folder is "install" under the user folder.
qel::string_t os_interface_sdl_base_t::install_folder() {
    if (settings != nullptr) {
        qel::settings_section_t global(*settings);
        const char* chosen = global.get_string("installpath", nullptr);
        if (chosen != nullptr && *chosen != 0) return chosen;
    }
    return (std::filesystem::path(user_folder_.c_str()) / "install").string();
}

void os_interface_sdl_base_t::ensure_install_folder() {
    // An unusable folder is not an error here; installing into it reports one.
    std::error_code ignored;
    std::filesystem::path folder(install_folder().c_str());
    // create_directories also makes any missing parent folders; errors go to ignored.
    if (!std::filesystem::is_directory(folder, ignored)) std::filesystem::create_directories(folder, ignored);
}

os_interface_sdl_base_t::~os_interface_sdl_base_t() {
    // Their completions reach into this host.
    web_requests.wait_all();
    // Audio closes before the window, overlays and cursors are torn down.
    audio.close();
    joystick.close();
    close_all_overlays();
    close_window();
    for (SDL_Cursor* cursor : {arrow_cursor, hand_cursor, blank_cursor})
        if (cursor != nullptr) SDL_FreeCursor(cursor);
    // run() joins its thread; this only covers a run left by an exception.
    if (emulation_thread.joinable()) emulation_thread.join();
}

// --- A game's life -----------------------------------------------------------

bool os_interface_sdl_base_t::start(system_t* machine) {
    // Everything runs under host_mutex, so the UI thread sees either the old game's state or the
    // fully reset new one.
    std::lock_guard lock(host_mutex);
    machine_.store(machine, std::memory_order_release);
    paused.store(false, std::memory_order_release);
    restart_requested = false;
    auto_pause_active = false;
    swallow_next_quit = false;
    // A new machine starts with its idle patches in place.
    idle_patch_mode = 0;
    error_text.clear();
    // Loaded before the window opens, so the first frame can draw them.
    load_overlay_images();
    joystick.open();
    try {
        open_window();
        machine->install_io_handlers();
    } catch (...) {
        // The caller learns why and destroys the machine: forget it here.
        joystick.close();
        machine_.store(nullptr, std::memory_order_release);
        throw;
    }
    // Menus are built only after the window and the machine's I/O handlers are in place; a failure
    // above never reaches here.
    build_in_game_menu();
    build_options_menu();
    build_volume_menu();
    if (game_configuration != nullptr) build_configure_game_menu(*game_configuration);
    build_hercules_menu();
    apply_volumes();
    // The source is set before open, so the first callback already renders from this machine.
    // start either returns true or throws.
    audio.set_paused(false);
    audio.set_source(&machine_audio);
    audio.open();
    return true;
}

// Requires a started machine and no running emulation thread; each precondition throws a
// descriptive exception.
host_run_result_t& os_interface_sdl_base_t::run(host_run_result_t& result, const qel::string_t& launch) {
    system_t* m = machine();
    if (m == nullptr) throw qel::string_exception_t("No machine was started on this host");
    if (emulation_thread.joinable()) throw qel::string_exception_t("A machine is running on this host already");

    emulation_thread = std::thread([this, m, launch] {
        // run_launch's error text and the cleared machine are published under host_mutex. The
        // pushed SDL_QUIT then wakes the UI loop, which may be blocked in SDL_WaitEventTimeout.
        host::ensure_alternate_signal_stack();
        const qel::string_t error = run_launch(*m, launch);
        {
            std::lock_guard lock(host_mutex);
            error_text = error;
            machine_.store(nullptr, std::memory_order_release);
        }
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
    });

    // The UI loop: events as they come, a tick 60 times a second, until the
    // emulation thread has finished and said so with a quit event.
    const uint64_t period = std::max<uint64_t>(clock.tick_frequency() / 60, 1);
    // period is the tick count of one sixtieth of a second, at least 1 for slow clocks: at
    // 1,000,000 ticks per second it is 16,666.
    uint64_t next_tick = clock.counter() + period;
    {
        std::lock_guard lock(host_mutex);
        show_menu_hint();
        begin_input(now());
    }
    for (;;) {
        uint64_t counter = clock.counter();
        if (counter >= next_tick) {
            std::lock_guard lock(host_mutex);
            ui_tick();
            // A loop that fell far behind starts counting again from now.
            next_tick = counter - next_tick > period ? counter + period : next_tick + period;
            continue;
        }
        // The +1 keeps the integer division from cutting the wait short and spinning: 8,333 ticks
        // left at 1 MHz give 8 + 1 = 9 ms.
        int wait_ms = int((next_tick - counter) * 1000 / clock.tick_frequency()) + 1;
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, wait_ms) == 0) continue;
        std::lock_guard lock(host_mutex);
        // A true result ends the loop. request_exit's quit can end it before run_launch returns,
        // which is why the join below waits.
        if (handle_event(event)) break;
    }
    emulation_thread.join();

    std::lock_guard lock(host_mutex);
    // Read under the lock because the emulation thread writes error_text.
    result.restart_requested = restart_requested;
    result.error = error_text;
    return result;
}

// Runs the front end with no machine: pointer capture is released, arrow and hand cursors are
// created once and kept, and the window opens before the first refresh.
bool os_interface_sdl_base_t::run_ui_loop(os_interface_uionly_t& front_end) {
    {
        std::lock_guard lock(host_mutex);
        front_end_ = &front_end;
        machine_.store(nullptr, std::memory_order_release);
        drop_queued_events();
        SDL_SetRelativeMouseMode(SDL_FALSE);
        captured = false;
        load_overlay_images();
        if (arrow_cursor == nullptr) arrow_cursor = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
        if (hand_cursor == nullptr) hand_cursor = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_HAND);
        if (arrow_cursor != nullptr) SDL_SetCursor(arrow_cursor);
        current_cursor = arrow_cursor;
        // A zero duration with null text clears each of the message lines -1, 0 and 1.
        for (int line = -1; line <= 1; ++line) show_message(line, 0, nullptr, nullptr);
        open_window();
        front_end.refresh();
        update_overlay(-1);
    }
    const uint64_t period = std::max<uint64_t>(clock.tick_frequency() / 60, 1);
    uint64_t next_tick = clock.counter() + period;
    {
        std::lock_guard lock(host_mutex);
        begin_input(now());
    }
    for (;;) {
        const uint64_t counter = clock.counter();
        if (counter >= next_tick) {
            std::lock_guard lock(host_mutex);
            // Unlike ui_tick, this loop saves changed settings on any tick without a once-a-second
            // limit.
            if (settings != nullptr && settings->is_changed()) settings->save();
            // The hand cursor shows while some element is hovered (hovered_id not -1), and
            // SDL_SetCursor is only called when the wanted cursor differs.
            SDL_Cursor* wanted = hovered_id != -1 ? hand_cursor : arrow_cursor;
            if (wanted != nullptr && wanted != current_cursor) {
                SDL_SetCursor(wanted);
                current_cursor = wanted;
            }
            if (lines.expire(counter)) update_overlay(-1);
            front_end.tick();
            // Uses the same catch-up rule as run(): more than one period late restarts the count
            // from now.
            next_tick = counter - next_tick > period ? counter + period : next_tick + period;
            continue;
        }
        const int wait_ms = int((next_tick - counter) * 1000 / clock.tick_frequency()) + 1;
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, wait_ms) == 0) continue;
        std::lock_guard lock(host_mutex);
        if (handle_event(event)) break;
    }
    std::lock_guard lock(host_mutex);
    // Events queued for the front end are dropped so they cannot reach whatever runs next.
    drop_queued_events();
    close_all_overlays();
    // The tree is the front end's: nothing of it stays in the drawn list
    // once the loop has let it go.
    front_end_ = nullptr;
    overlay_root.dirty = true;
    overlay_root.children.clear();
    if (settings != nullptr && settings->is_changed()) settings->save();
    return true;
}

void os_interface_sdl_base_t::stop(bool hide_window) {
    // Joined first, so the machine no longer runs while its resources are released below.
    if (emulation_thread.joinable()) emulation_thread.join();
    // Closing waits for a running callback, so the machine may be destroyed
    // once this returns.
    audio.close();
    audio.set_source(nullptr);
    joystick.close();
    {
        std::lock_guard lock(host_mutex);
        close_all_overlays();
        // The pointer is handed back if the game had captured it.
        if (captured) {
            SDL_SetRelativeMouseMode(SDL_FALSE);
            captured = false;
        }
        floppy_media.clear();
        cdrom_media.clear();
        machine_.store(nullptr, std::memory_order_release);
        // Saved while the window still exists, because the position and size are read from it.
        save_window_settings();
        if (settings != nullptr && settings->is_changed()) settings->save();
    }
    set_paused(false);
    // With hide_window false the window stays visible for the next loop to reuse.
    if (hide_window && window != nullptr) SDL_HideWindow(window);

    // Keys still held when the game ends: wait (at most a second) for their
    // releases, so none reaches the next loop as a stray key-up.
    uint64_t deadline = clock.counter() + clock.tick_frequency();
    while (keys.any_down()) {
        uint64_t counter = clock.counter();
        if (counter >= deadline) break;
        SDL_Event event;
        int wait_ms = int((deadline - counter) * 1000 / clock.tick_frequency()) + 1;
        if (SDL_WaitEventTimeout(&event, wait_ms) == 0) continue;
        // Scancodes are masked to their low byte for the key tracker; only key events change it.
        if (event.type == SDL_KEYDOWN) keys.press(event.key.keysym.scancode & 0xFF);
        if (event.type == SDL_KEYUP) keys.release(event.key.keysym.scancode & 0xFF);
        // A drop event owns an SDL-allocated string, and since this loop consumes the event it
        // must free that string.
        if (event.type == SDL_DROPFILE || event.type == SDL_DROPTEXT) SDL_free(event.drop.file);
    }
}

// Clears both pause sources and unpauses so the machine is not held paused while it exits.
void os_interface_sdl_base_t::request_exit(bool restart) {
    std::lock_guard lock(host_mutex);
    system_t* m = machine();
    if (m != nullptr) m->request_exit(system_t::state_exit_requested);
    user_pause = false;
    auto_pause_active = false;
    update_pause();
    set_paused(false);
    close_all_overlays();
    // The message lasts an hour in clock ticks, which in practice means until the window goes.
    show_message(0, 3600 * clock.tick_frequency(), nullptr, restart ? "Restarting\xE2\x80\xA6" : "Exiting\xE2\x80\xA6");
    restart_requested = restart;
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
}

void os_interface_sdl_base_t::set_paused(bool pause) {
    // exchange returns the old value: setting the state it already has does nothing, so listeners
    // and audio are told only of real changes.
    if (paused.exchange(pause, std::memory_order_acq_rel) == pause) return;
    audio.set_paused(pause);
    if (pause) {
        system_t* m = machine();
        // Only pausing asks a running machine to idle; resuming needs no request.
        if (m != nullptr) m->request_idle(system_t::idle_pause);
    }
    on_pause_changed(pause);
    // The picture is drawn dimmed (or bright again).
    request_present();
}

void os_interface_sdl_base_t::load_overlay_images() {
    if (resources == nullptr) return;
    // Without them the logo and the volume gauges show '?': the window goes
    // on, and the reason is said once.
    try {
        // The loader reads each image through resources, capped at the given size limit.
        load_ui_images([this](const qel::string_t& path,
                              size_t limit) { return resources->load_file(path, limit); },
                       "I:\\png");
    } catch (const std::exception& e) {
        // overlay_images_failed makes the message print once however often loading is retried.
        if (!overlay_images_failed) std::fprintf(stderr, "The overlay's pictures were not loaded: %s\n", e.what());
        overlay_images_failed = true;
    }
}

void os_interface_sdl_base_t::drop_queued_events() {
    // The range covers SDL's built-in types and the three registered ones.
    SDL_FlushEvents(SDL_FIRSTEVENT, 0xFFFF);
    // A present asked for and dropped here would leave its flag set, and
    // every later request would wait for an event that never comes: the
    // window would keep its last picture for good. It is asked for again.
    if (present_requested.exchange(false, std::memory_order_acq_rel)) request_present();
}

// --- Output ------------------------------------------------------------------

void os_interface_sdl_base_t::request_present() {
    // One event in flight at a time; the UI thread clears the flag.
    if (present_requested.exchange(true, std::memory_order_acq_rel)) return;
    // The event carries no data; its type alone asks the UI thread to present.
    SDL_Event event{};
    event.type = present_event_type;
    SDL_PushEvent(&event);
}

void os_interface_sdl_base_t::show_message(int line, uint64_t duration,
                                           const std::vector<const qel::direct_bitmap_t*>* icons, const char* text) {
    // The duration is in clock ticks and starts at the current counter value.
    lines.show(line, duration, icons, text, clock.counter(), clock.tick_frequency());
}

midi_backend_t* os_interface_sdl_base_t::create_midi_port_backend(system_t* machine, bool mt32_music,
                                                                   const qel::string_t& port) {
    // Returns a newly allocated backend that the caller owns.
    return new midi_osi_backend_t(machine, platform::open_midi_driver(), mt32_music, port);
}

bool os_interface_sdl_base_t::get_mt32emu_service(mt32emu_service_i& service) {
    // Loaded once per process, on first use here rather than at start-up:
    // only MT-32 games ask.
    service.functions = platform::load_mt32emu(program_folder_);
    // False when the library could not be loaded; the caller then has no MT-32 emulation.
    return service.functions != nullptr;
}

std::vector<os_interface_sdl_base_t::midi_port_t> os_interface_sdl_base_t::list_midi_ports() {
    std::vector<midi_port_t> ports;
    // Each entry's name is moved out of the platform list along with its kind.
    for (platform::midi_port_entry_t& entry : platform::list_midi_ports())
        ports.push_back({std::move(entry.name), entry.kind});
    return ports;
}

void os_interface_sdl_base_t::show_path(const qel::string_t& path) {
    // Shown with no buttons and no completion, like open_url below.
    message_box("PATH LOCATION", (qel::string_t("The location is:\n") + path).c_str(), nullptr, nullptr, nullptr, {});
}

void os_interface_sdl_base_t::open_url(const qel::string_t& url) {
    message_box("CAN'T OPEN BROWSER", (qel::string_t("Failed to open the URL:\n") + url).c_str(), nullptr, nullptr,
                nullptr, {});
}

os_interface_sdl_base_t::http_result_t& os_interface_sdl_base_t::http_request(http_result_t& result,
                                                                              const qel::string_t& url,
                                                                              const std::vector<uint8_t>& body) {
    qel::string_t host_name, path;
    // The host part goes into the request headers; the path is not used further here.
    host::split_url(url, host_name, path);
    result = web_transport->send(url, host::request_headers(host_name, body), body);
    // Bodies longer than max_response_bytes are cut to that length, and shrink_to_fit hands the
    // excess capacity back.
    if (result.body.size() > host::max_response_bytes) {
        result.body.resize(host::max_response_bytes);
        result.body.shrink_to_fit();
    }
    return result;
}

i386::i386_memory_interface_t* os_interface_sdl_base_t::reserve_guest_memory(uint64_t size) {
    return host::reserve_guest_memory(size);
}

void os_interface_sdl_base_t::message_box(const char* title, const char* text, const char* button0,
                                          const char* button1, const char* button2,
                                          std::function<void(int)> completion) {
    // The box is queued first and the event then wakes the UI thread to show it.
    boxes.post(title, text, button0, button1, button2, std::move(completion));
    SDL_Event event{};
    event.type = message_box_event_type;
    SDL_PushEvent(&event);
}

void os_interface_sdl_base_t::print_text(const qel::string_t& text) {
    console_.write(text);
}

void os_interface_sdl_base_t::warning_text(const qel::string_t& raw) {
    qel::string_t text = host::trim_report(raw);
    print("WARNING: %s\n", text.c_str());
    // While a machine runs or the window is open the box is queued without blocking; otherwise SDL
    // shows a modal box with no parent window.
    if (machine() != nullptr || window_open.load(std::memory_order_acquire))
        message_box("WARNING", text.c_str(), "OK", nullptr, nullptr, {});
    else
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_WARNING, "WARNING", text.c_str(), nullptr);
}

void os_interface_sdl_base_t::fatal_text(const qel::string_t& raw) {
    qel::string_t text = host::trim_report(raw);
    print("FATAL ERROR: %s\n", text.c_str());
    // Does not return; the trimmed text travels in the exception.
    throw qel::string_exception_t(text);
}

// --- Input -------------------------------------------------------------------

void os_interface_sdl_base_t::get_mouse(host_mouse_state_t& state, bool relative) {
    // The reading is mapped against the current game rectangle; state is zeroed first so unset
    // fields are zero.
    host::mouse_reading_t reading = mouse.poll(relative, game_rect(), clock.counter());
    state = {};
    state.buttons = reading.buttons;
    state.x = reading.x;
    state.y = reading.y;
}

void os_interface_sdl_base_t::set_mouse(float x, float y) {
    int window_x, window_y;
    mouse.place(x, y, game_rect(), clock.counter(), window_x, window_y);
    // In relative mode only the game's position changes, and the host pointer is left where it is.
    if (SDL_GetRelativeMouseMode()) return;
    push_warp(window_x, window_y);
}

void os_interface_sdl_base_t::push_warp(int x, int y) {
    // Only the UI thread moves the host pointer.
    SDL_Event event{};
    event.type = warp_event_type;
    // Each coordinate rides in one pointer field; warp_coordinate unpacks them.
    event.user.data1 = int_as_pointer(x);
    event.user.data2 = int_as_pointer(y);
    SDL_PushEvent(&event);
}

int os_interface_sdl_base_t::warp_coordinate(const SDL_UserEvent& event, int which) {
    // which 0 selects x from data1, anything else y from data2.
    return pointer_as_int(which == 0 ? event.data1 : event.data2);
}

void os_interface_sdl_base_t::get_joystick(host_joystick_state_t& state) {
    host::joystick_reading_t reading = joystick.read();
    // Zeroed first, then buttons, hats and axes are copied from the reading.
    state = {};
    state.buttons = reading.buttons;
    std::copy(std::begin(reading.hats), std::end(reading.hats), state.hats);
    std::copy(std::begin(reading.axes), std::end(reading.axes), state.axes);
}

void os_interface_sdl_base_t::joystick_caps(int& buttons, int& hats, int& axes) {
    buttons = joystick.button_count();
    hats = joystick.hat_count();
    axes = joystick.axis_count();
}

// --- Time --------------------------------------------------------------------

uint64_t os_interface_sdl_base_t::throttle(uint64_t until) {
    // The predicate is true only when the host is paused and the machine is in state_running.
    return clock.throttle(until, [this] {
        system_t* m = machine();
        return paused.load(std::memory_order_acquire) && m != nullptr &&
               m->run_state.load(std::memory_order_acquire) == system_t::state_running;
    });
}

// --- Audio -------------------------------------------------------------------

bool os_interface_sdl_base_t::machine_audio_t::ready() {
    system_t* m = owner.machine();
    // Audio is pulled only while a machine exists and is running.
    return m != nullptr && m->run_state.load(std::memory_order_acquire) == system_t::state_running;
}

void os_interface_sdl_base_t::machine_audio_t::render(float* out, uint32_t frames) {
    // Read with acquire ordering, as mixer_ is swapped from other threads.
    audio_mixer_t* mixer = owner.mixer_.load(std::memory_order_acquire);
    if (mixer != nullptr)
        mixer->render(out, frames);
    else
        std::fill(out, out + size_t(frames) * host::audio_output_t::channels, 0.0f);
}

// --- UI thread ---------------------------------------------------------------

void os_interface_sdl_base_t::ui_tick() {
    const uint64_t c = clock.counter();
    const uint64_t frequency = clock.tick_frequency();
    // Changed settings reach the disk (atomically: settings_t::save), at
    // most once a second, so that dragging the window is not a stream of
    // file writes, and a disk that refuses them is not retried every tick.
    if (settings != nullptr && c - last_settings_save >= frequency && settings->is_changed()) {
        last_settings_save = c;
        settings->save();
    }
    // Auto-pause: a game in a window that went to the background pauses,
    // unless a key is still on its way to it; back in front, it resumes
    // once that key has been taken.
    if (system_t* m = machine()) {
        // waiting is true while the emulated keyboard still holds a scan code that the machine has
        // not read.
        const bool waiting = m->keyboard && m->keyboard->scan_code_waiting();
        if (!window_inactive && auto_pause_active && !waiting) auto_pause_active = false;
        if (!is_paused() && !waiting && window_settings.auto_pause && window_inactive) auto_pause_active = true;
    }
    // The cursor is updated only when update_mouse_capture returns false.
    if (!update_mouse_capture(c)) update_cursor(c);
    // A picture that has not changed for half a second is drawn again, so
    // that message lines and the pause dimming show on a still frame.
    if (c - last_present > frequency / 2) request_present();
    if (lines.expire(c)) update_overlay(-1);
    // Runs after the auto-pause flag may have changed above, so the pause state follows it on the
    // same tick.
    update_pause();
    if (window != nullptr) {
        qel::string_t title = build_title();
        // The title is compared first so SDL_SetWindowTitle runs only when the text changes.
        if (title != shown_title) {
            shown_title = title;
            SDL_SetWindowTitle(window, shown_title.c_str());
        }
    }
}

void os_interface_sdl_base_t::close_window() {
    // Cleared first so warning_text falls back to SDL's standalone box once the window is going.
    window_open.store(false, std::memory_order_release);
    release_overlay_textures();
    // Textures go before the renderer that made them, and the renderer before its window; each
    // pointer is nulled to allow reopening.
    if (screen_texture != nullptr) SDL_DestroyTexture(screen_texture);
    screen_texture = nullptr;
    if (renderer != nullptr) SDL_DestroyRenderer(renderer);
    renderer = nullptr;
    if (window != nullptr) SDL_DestroyWindow(window);
    window = nullptr;
    refresh_view();
}

void os_interface_sdl_base_t::load_window_settings() {
    if (settings == nullptr) return;
    qel::settings_section_t global(*settings);
    // Window settings come from the global section and the game's own section, named by
    // game_section.
    qel::settings_section_t game(*settings, game_section.c_str());
    window_settings.load(global, game);
    refresh_view();
}

void os_interface_sdl_base_t::save_window_settings() {
    // Skipped while the window mode is changing or no window exists, so transient sizes are not
    // recorded.
    if (window_mode_changing || window == nullptr) return;
    host::rect_t r;
    SDL_GetWindowPosition(window, &r.x, &r.y);
    SDL_GetWindowSize(window, &r.width, &r.height);
    uint32_t flags = SDL_GetWindowFlags(window);
    // The full mask is compared because SDL_WINDOW_FULLSCREEN_DESKTOP includes the
    // SDL_WINDOW_FULLSCREEN bit: exclusive fullscreen alone does not match.
    bool fullscreen = (flags & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP;
    bool maximized = (flags & SDL_WINDOW_MAXIMIZED) != 0;
    window_settings.record_window(r, fullscreen, maximized, window_maximized);
    refresh_view();
    if (settings == nullptr) return;
    // Always written to the game's section, and to the global section as well while a machine is
    // running.
    window_settings.write(qel::settings_section_t(*settings, game_section.c_str()), fullscreen, maximized);
    if (machine() != nullptr) window_settings.write(qel::settings_section_t(*settings), fullscreen, maximized);
}

host::rect_t os_interface_sdl_base_t::display_bounds_for_rect(host::rect_t r) {
    std::vector<host::rect_t> displays;
    // Collects the usable bounds of each display in SDL's index order.
    for (int i = 0, n = SDL_GetNumVideoDisplays(); i < n; ++i) {
        SDL_Rect b{};
        SDL_GetDisplayUsableBounds(i, &b);
        displays.push_back({b.x, b.y, b.w, b.h});
    }
    int chosen = host::display_for_rect(r, displays);
    // An index outside the list yields an empty rectangle.
    return chosen < int(displays.size()) ? displays[chosen] : host::rect_t{};
}

// The snapshot is built without the lock and swapped in under view_mutex, so view_snapshot readers
// on other threads get all fields from one update.
void os_interface_sdl_base_t::refresh_view() {
    view_t v;
    v.window_width = window_settings.bounds.width;
    v.window_height = window_settings.bounds.height;
    if (window != nullptr) {
        SDL_GetWindowSize(window, &v.window_width, &v.window_height);
        v.maximized_or_fullscreen = (SDL_GetWindowFlags(window) & (SDL_WINDOW_MAXIMIZED | SDL_WINDOW_FULLSCREEN)) != 0;
    }
    // The output size is 0 × 0 when there is no renderer or the query fails; callers then fall
    // back to the window size.
    if (renderer == nullptr || SDL_GetRendererOutputSize(renderer, &v.output_width, &v.output_height) != 0)
        v.output_width = v.output_height = 0;
    v.integral = window_settings.integral;
    v.fixed_aspect = window_settings.fixed_aspect;
    v.scale_max = window_settings.scale_max;
    std::lock_guard lock(view_mutex);
    view = v;
}

os_interface_sdl_base_t::view_t os_interface_sdl_base_t::view_snapshot() {
    std::lock_guard lock(view_mutex);
    return view;
}

host::rect_t os_interface_sdl_base_t::raw_frame_size() const {
    // The frame last converted; until the machine's first picture, the
    // common 320 x 200 mode.
    const uint32_t shown = shown_frame.load(std::memory_order_acquire);
    // Width is in the upper 16 bits and height in the lower: 640 × 480 is stored as 0x028001E0.
    int width = int(shown >> 16), height = int(shown & 0xFFFF);
    if (width == 0 || height == 0) width = 320, height = 200;
    return {0, 0, width, height};
}

host::rect_t os_interface_sdl_base_t::frame_display_size() {
    // With no machine the front end lays out a fixed 320 × 240 frame.
    if (machine() == nullptr) return {0, 0, 320, 240};
    const host::rect_t raw = raw_frame_size();
    return host::frame_display_size(raw.width, raw.height, view_snapshot().fixed_aspect, false);
}

int os_interface_sdl_base_t::integral_scale() {
    view_t v = view_snapshot();
    // Output pixels are preferred, since on a scaled display they can differ from window units.
    int ow = v.output_width > 0 ? v.output_width : v.window_width;
    int oh = v.output_height > 0 ? v.output_height : v.window_height;
    host::rect_t frame = frame_display_size();
    return host::integral_scale(ow, oh, frame.width, frame.height, v.scale_max, v.maximized_or_fullscreen);
}

host::rect_t os_interface_sdl_base_t::game_rect() {
    view_t v = view_snapshot();
    host::rect_t frame = frame_display_size();
    // Without a machine, scaling is always integral.
    bool integral = v.integral || machine() == nullptr;
    return host::game_rect(v.window_width, v.window_height, v.output_width, v.output_height, frame.width,
                           frame.height, integral, integral ? integral_scale() : 0);
}

host::rect_t os_interface_sdl_base_t::output_to_window_rect(host::rect_t r) {
    view_t v = view_snapshot();
    // Converts a rectangle from renderer output pixels to window coordinates using the current
    // view snapshot.
    return host::output_to_window_rect(r, v.window_width, v.window_height, v.output_width, v.output_height);
}
