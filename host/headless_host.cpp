// The headless host: a virtual clock moved by the throttle, and captured
// output in place of a console and a window.
#include "host/headless_host.h"

#include <chrono>

#include "host/launch.h"
#include "host/platform/guest_memory.h"
#include "machine/system.h"
#include "qel/exception.h"

// Rejects rates under 1000 ticks per second because throttle(0) moves the clock by frequency /
// 1000 ticks, which would then be zero. The default of 1,000,000,000 gives steps of 1,000,000
// ticks.
headless_host_t::headless_host_t(uint64_t tick_frequency, qel::string_t program_folder, qel::string_t user_folder)
    : frequency(tick_frequency), program_folder_(std::move(program_folder)), user_folder_(std::move(user_folder)) {
    if (frequency < 1000) throw qel::string_exception_t("A host clock needs at least 1000 ticks per second");
}

// The emulation thread's lambda captures this, so it must finish before the members go. Destroying
// a joinable std::thread would call std::terminate.
headless_host_t::~headless_host_t() {
    if (emulation_thread.joinable()) emulation_thread.join();
}

// Stores the machine under the lock, because start_run reads it there and the emulation thread
// clears it there when a run ends.
bool headless_host_t::start(system_t* m) {
    {
        std::lock_guard lock(mutex);
        machine = m;
    }
    m->install_io_handlers();
    return true;
}

void headless_host_t::start_run(const qel::string_t& launch) {
    system_t* m;
    {
        std::lock_guard lock(mutex);
        m = machine;
        // Clears the previous run's error so that join_run reports only this run.
        pending_result = {};
    }
    if (!m) throw qel::string_exception_t("No machine was started on this host");
    // A run that has ended but was never joined still counts as joinable, so join_run or stop must
    // come between two runs.
    if (emulation_thread.joinable()) throw qel::string_exception_t("A machine is running on this host already");
    // The launch text is copied into the thread. When the run ends, the thread stores its error
    // and forgets the machine, so a later start_run throws unless start is called again.
    emulation_thread = std::thread([this, m, launch] {
        const qel::string_t error = run_launch(*m, launch);
        std::lock_guard lock(mutex);
        pending_result.error = error;
        machine = nullptr;
    });
}

// Waits for the thread and then copies the result under the lock. Without a started run it returns
// whatever the last reset or run left.
host_run_result_t headless_host_t::join_run() {
    if (emulation_thread.joinable()) emulation_thread.join();
    std::lock_guard lock(mutex);
    return pending_result;
}

// Blocks the calling thread for the whole run; the same result is both written into the argument
// and returned.
host_run_result_t& headless_host_t::run(host_run_result_t& result, const qel::string_t& launch) {
    start_run(launch);
    result = join_run();
    return result;
}

// Ignores hide_window. It ends nothing itself: it waits for a running launch to finish, then
// forgets the machine.
void headless_host_t::stop(bool) {
    if (emulation_thread.joinable()) emulation_thread.join();
    std::lock_guard lock(mutex);
    machine = nullptr;
}

// Every call is counted and reported to on_throttle before any of the three cases (paused wait,
// pending host work, clock move) is chosen; each case returns 0.
uint64_t headless_host_t::throttle(uint64_t until) {
    throttle_count.fetch_add(1, std::memory_order_acq_rel);
    if (on_throttle) on_throttle(until);
    // Polls every millisecond until set_paused(false) or until the machine's run state is no
    // longer running. With no machine, only a resume ends the wait.
    if (until == throttle_while_paused) {
        // The clock stands still while paused; the wait itself is real.
        for (;;) {
            if (!paused_.load(std::memory_order_acquire)) break;
            {
                std::lock_guard lock(mutex);
                if (machine && machine->run_state.load() != system_t::state_running) break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return 0;
    }
    bool host_work = false;
    {
        std::lock_guard lock(mutex);
        host_work = machine && machine->host_work_pending.load(std::memory_order_acquire);
    }
    if (host_work) {
        // Host work a guest thread waits for takes no emulated time: the
        // clock stands still and the wait is real, briefly, until the worker
        // is done and ends the idle wait.
        std::this_thread::sleep_for(std::chrono::microseconds(100));
        return 0;
    }
    // throttle(0) stands for one millisecond of emulated time. For example, 1,000,000 ticks at the
    // default rate.
    if (until == 0) {
        advance(frequency / 1000);
        return 0;
    }
    // On failure, compare_exchange_weak reloads current, so if another thread moved the clock past
    // until, the loop stops without moving it back. For example, with the clock at 500 and until
    // at 400, the clock stays at 500.
    uint64_t current = clock.load(std::memory_order_acquire);
    // Only forwards: a target in the past leaves the clock alone.
    while (current < until && !clock.compare_exchange_weak(current, until, std::memory_order_acq_rel)) {
    }
    return 0;
}

midi_backend_t* headless_host_t::create_midi_port_backend(system_t*, bool, const qel::string_t& port) {
    throw qel::string_exception_t("No MIDI output port \"%s\" on this host", port);
}

i386::i386_memory_interface_t* headless_host_t::reserve_guest_memory(uint64_t size) {
    return host::reserve_guest_memory(size);
}

// Lines -1, 0 and 1 map to slots 0 to 2, and other lines are ignored. A null text clears the line;
// the duration and icons are not kept.
void headless_host_t::show_message(int line, uint64_t, const std::vector<const qel::direct_bitmap_t*>*,
                                   const char* text) {
    if (line < -1 || line > 1) return;
    std::lock_guard lock(mutex);
    message_lines[line + 1] = text ? text : "";
}

// The completion runs on the caller's thread after the lock is released, so it may call back into
// the host.
void headless_host_t::post_feedback(const qel::string_t& text, std::function<void(bool)> completion) {
    {
        std::lock_guard lock(mutex);
        captured_feedback.push_back(text);
    }
    if (completion) completion(false);
}

// Only the title and text are kept, joined by a newline; the button labels are dropped.
void headless_host_t::message_box(const char* title, const char* text, const char*, const char*, const char*,
                                  std::function<void(int)> completion) {
    {
        std::lock_guard lock(mutex);
        qel::string_t box = title ? title : "";
        box += '\n';
        box += text ? text : "";
        captured_boxes.push_back(box);
    }
    if (completion) completion(0);
}

// Echoing happens even after truncation. A piece that would take the capture past 16 << 20 =
// 16,777,216 bytes is dropped whole, and the note is added once. Everything after it is dropped
// until clear_output.
void headless_host_t::capture(const qel::string_t& text) {
    std::lock_guard lock(mutex);
    if (echo) {
        std::fwrite(text.data(), 1, text.size(), echo);
        std::fflush(echo);
    }
    if (output_truncated) return;
    if (captured_output.size() + text.size() > output_capture_limit) {
        captured_output += "\n[output capture limit reached]\n";
        output_truncated = true;
        return;
    }
    captured_output += text;
}

void headless_host_t::print_text(const qel::string_t& text) {
    capture(text);
}

// The warning list keeps the bare text; only the console capture gets the prefix and newline.
void headless_host_t::warning_text(const qel::string_t& text) {
    {
        std::lock_guard lock(mutex);
        captured_warnings.push_back(text);
    }
    capture(qel::string_t("WARNING: ") + text + "\n");
}

// After recording, it throws so that [[noreturn]] holds; the exception reaches whoever called
// fatal_text.
void headless_host_t::fatal_text(const qel::string_t& text) {
    {
        std::lock_guard lock(mutex);
        captured_fatal.push_back(text);
    }
    capture(qel::string_t("FATAL ERROR: ") + text + "\n");
    throw qel::string_exception_t(text);
}

qel::string_t headless_host_t::output() const {
    std::lock_guard lock(mutex);
    return captured_output;
}

// Resets the truncation flag as well, so capture starts again from empty.
void headless_host_t::clear_output() {
    std::lock_guard lock(mutex);
    captured_output.clear();
    output_truncated = false;
}

std::vector<qel::string_t> headless_host_t::warnings() const {
    std::lock_guard lock(mutex);
    return captured_warnings;
}

std::vector<qel::string_t> headless_host_t::fatal_errors() const {
    std::lock_guard lock(mutex);
    return captured_fatal;
}

std::vector<qel::string_t> headless_host_t::feedback() const {
    std::lock_guard lock(mutex);
    return captured_feedback;
}

std::vector<qel::string_t> headless_host_t::message_boxes() const {
    std::lock_guard lock(mutex);
    return captured_boxes;
}

void headless_host_t::show_path(const qel::string_t& path) {
    std::lock_guard lock(mutex);
    captured_paths.push_back(path);
}

std::vector<qel::string_t> headless_host_t::shown_paths() const {
    std::lock_guard lock(mutex);
    return captured_paths;
}

// An out-of-range line returns empty without taking the lock.
qel::string_t headless_host_t::message_line(int line) const {
    if (line < -1 || line > 1) return {};
    std::lock_guard lock(mutex);
    return message_lines[line + 1];
}
