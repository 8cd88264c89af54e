// A host without a window, for tests and command-line tools.
//
// Its clock is virtual: it stands still until the machine's throttle moves it
// to the tick the run loop asks for (a millisecond for throttle(0)), so
// emulated time follows the instruction count exactly and timers fire at the
// same instruction counts on every run, however fast the host is. A test may
// also move the clock itself (advance, set_now).
//
// Console output, warnings, fatal errors, feedback reports, on-screen messages
// and message boxes are captured (and echoed to a stream when asked); input is
// neutral unless a test scripts it (no buttons, centred axes, mouse at 0,0);
// nothing is presented.
#pragma once

#include <atomic>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "host/os_interface.h"

class headless_host_t : public os_interface_t {
public:
    // Captured console text beyond this many bytes is dropped (a note says so).
    static constexpr size_t output_capture_limit = 16u << 20;

    explicit headless_host_t(uint64_t tick_frequency = 1'000'000'000, qel::string_t program_folder = ".",
                             qel::string_t user_folder = ".");
    ~headless_host_t() override;
    headless_host_t(const headless_host_t&) = delete;
    headless_host_t& operator=(const headless_host_t&) = delete;

    // --- os_interface_t ---

    // Installs the machine's handlers (exceptions reach the caller).
    bool start(system_t* machine) override;
    // start_run, then join_run.
    host_run_result_t& run(host_run_result_t& result, const qel::string_t& launch) override;
    void stop(bool hide_window) override;
    void request_present() override {}
    void show_message(int line, uint64_t duration, const std::vector<const qel::direct_bitmap_t*>* icons,
                      const char* text) override;
    cdda_backend_t* open_cd_drive(system_t*, const qel::string_t&) override { return nullptr; }
    // There are no host MIDI ports: throws.
    midi_backend_t* create_midi_port_backend(system_t* machine, bool mt32_music, const qel::string_t& port) override;
    bool get_mt32emu_service(mt32emu_service_i&) override { return false; }
    void get_mouse(host_mouse_state_t& state, bool relative) override {
        state = relative ? mouse_relative : mouse_absolute;
    }
    // Moves the scripted pointer, as a desktop host warps its own.
    void set_mouse(float x, float y) override {
        mouse_absolute.x = x;
        mouse_absolute.y = y;
    }
    void get_joystick(host_joystick_state_t& state) override { state = joystick; }
    void joystick_caps(int& buttons, int& hats, int& axes) override { buttons = hats = axes = 0; }
    uint64_t now() override { return clock.load(std::memory_order_acquire); }
    uint64_t tick_frequency() override { return frequency; }
    uint64_t throttle(uint64_t until) override;
    qel::string_t program_folder() override { return program_folder_; }
    qel::string_t user_folder() override { return user_folder_; }
    std::vector<qel::string_t> game_search_roots() override { return {}; }
    bool is_cd_drive(const qel::string_t&) override { return false; }
    // Recorded (any thread).
    void show_path(const qel::string_t& path) override;
    // A real reservation: the flat model works headless too.
    i386::i386_memory_interface_t* reserve_guest_memory(uint64_t size) override;
    // Recorded; the completion hears that nothing was delivered.
    void post_feedback(const qel::string_t& text, std::function<void(bool)> completion) override;
    // Recorded; the completion receives button 0 at once.
    void message_box(const char* title, const char* text, const char* button0, const char* button1,
                     const char* button2, std::function<void(int)> completion) override;

    // --- Running on a thread of its own ---

    // Starts the emulation thread running the machine's launch text; returns
    // at once. The caller may then request exits or pauses from its thread.
    void start_run(const qel::string_t& launch);
    // Waits for the emulation thread and returns what run would have.
    host_run_result_t join_run();

    // --- The virtual clock ---

    void advance(uint64_t ticks) { clock.fetch_add(ticks, std::memory_order_acq_rel); }
    void set_now(uint64_t ticks) { clock.store(ticks, std::memory_order_release); }
    // While paused, throttle_while_paused blocks (in real time) until resume
    // or until the machine's run state leaves 0; the clock stands still.
    void set_paused(bool paused) { paused_.store(paused, std::memory_order_release); }
    // Called with each throttle target before the clock moves (emulation
    // thread); tests record slices and pacing with it.
    std::function<void(uint64_t until)> on_throttle;
    // Sets the state get_joystick reports (before the machine runs).
    host_joystick_state_t joystick;
    // The mouse a test scripts (while the machine is not running, or from its
    // emulation thread): the relative totals and the absolute pointer that
    // get_mouse reports; buttons are set in both.
    host_mouse_state_t mouse_relative;
    host_mouse_state_t mouse_absolute;

    // --- What was captured (copies, any thread) ---

    qel::string_t output() const;
    void clear_output();
    std::vector<qel::string_t> warnings() const;
    std::vector<qel::string_t> fatal_errors() const;
    std::vector<qel::string_t> feedback() const;
    std::vector<qel::string_t> message_boxes() const; // title, a newline, the text
    std::vector<qel::string_t> shown_paths() const;
    // The text now shown on message line -1, 0 or 1 (empty when clear).
    qel::string_t message_line(int line) const;
    uint64_t throttle_calls() const { return throttle_count.load(std::memory_order_acquire); }
    // Also write console output, warnings and fatal errors to this stream
    // (null: capture only).
    void echo_to(std::FILE* stream) { echo = stream; }

protected:
    void print_text(const qel::string_t& text) override;
    void warning_text(const qel::string_t& text) override;
    [[noreturn]] void fatal_text(const qel::string_t& text) override;

private:
    void capture(const qel::string_t& text);

    const uint64_t frequency;
    const qel::string_t program_folder_;
    const qel::string_t user_folder_;
    std::atomic<uint64_t> clock{0};
    std::atomic<bool> paused_{false};
    std::atomic<uint64_t> throttle_count{0};
    std::FILE* echo = nullptr;

    // Guards the machine pointer, the run result and everything captured.
    mutable std::mutex mutex;
    system_t* machine = nullptr;
    std::thread emulation_thread;
    host_run_result_t pending_result;
    qel::string_t captured_output;
    bool output_truncated = false;
    std::vector<qel::string_t> captured_warnings;
    std::vector<qel::string_t> captured_fatal;
    std::vector<qel::string_t> captured_feedback;
    std::vector<qel::string_t> captured_boxes;
    std::vector<qel::string_t> captured_paths;
    qel::string_t message_lines[3];
};
