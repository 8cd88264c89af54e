// The host: the one door between the emulated machine (and the game manager)
// and the operating system. Window, input, clock, audio device, folders, MIDI
// ports, CD drives, message boxes, console output and error reports all go
// through one host object; the machine never calls the operating system
// itself. The desktop host is built on SDL; headless_host_t (beside this file)
// serves tests and command-line tools with a virtual clock.
//
// Threads: the UI thread is the one that created the host. The machine's
// emulation thread calls the input and clock operations and the report
// operations; now(), tick_frequency(), show_message(), print() and the report
// operations may be called from any thread.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <functional>
#include <vector>

#include "qel/string.h"
#include "qel/bitmap.h"

class system_t;
class cdda_backend_t;
class midi_backend_t;
union mt32emu_service_i;


namespace i386 {
class i386_memory_interface_t;
} // namespace i386

// What the host's mouse poll reports.
struct host_mouse_state_t {
    // Bit 0 left, 1 right, 2 middle, 3 and 4 the extra buttons, 5 any other;
    // buttons pressed and released since the last poll are included.
    uint32_t buttons = 0;
    uint32_t reserved = 0;
    // Relative polls: accumulated motion divided by the game picture's width
    // and height (callers take differences). Absolute polls: the pointer in
    // the picture as fractions 0.0-1.0.
    float x = 0;
    float y = 0;
};

// What the host's joystick poll reports: all zero without a joystick.
struct host_joystick_state_t {
    uint32_t buttons = 0; // bit i: button i held
    uint8_t hats[4] = {};
    float axes[8] = {}; // -1.0 to about 1.0; 0 is centred
};

// The outcome of running a game (os_interface_t::run).
struct host_run_result_t {
    bool restart_requested = false;
    qel::string_t error; // text of the exception that ended the run; empty when none
};

class os_interface_t {
public:
    // throttle's argument that waits out a pause instead of sleeping towards a tick.
    static constexpr uint64_t throttle_while_paused = ~uint64_t(0);

    virtual ~os_interface_t() = default;

    // --- A game's life (UI thread) ---

    // Prepares the host for a machine (joystick, window, audio device) and
    // installs the machine's port handlers (system_t::install_io_handlers)
    // before any emulation thread exists. A failure of the installation is
    // thrown to the caller.
    virtual bool start(system_t* machine) = 0;
    // Runs the machine's launch text (system_t::launch) on an emulation thread
    // until it ends; the message of an exception that escapes it lands in the
    // result's error text. The host's machine pointer is cleared when the
    // emulation thread is done.
    virtual host_run_result_t& run(host_run_result_t& result, const qel::string_t& launch) = 0;
    // Ends a game: audio and joystick closed, settings saved.
    virtual void stop(bool hide_window) = 0;

    // --- Output (any thread) ---

    // Asks the UI thread to present the latest frame.
    virtual void request_present() = 0;
    // Sets (text) or clears (null text) on-screen message line -1, 0 or 1 for
    // `duration` host ticks; `icons` are inline images, may be null.
    virtual void show_message(int line, uint64_t duration, const std::vector<const qel::direct_bitmap_t*>* icons,
                              const char* text) = 0;

    // --- Devices the sound and CD-audio code asks for ---

    // The host's own CD drive as a CD-audio source; null when there is none.
    virtual cdda_backend_t* open_cd_drive(system_t* machine, const qel::string_t& drive) = 0;
    // A MIDI output on a host port; throws when no port opens.
    virtual midi_backend_t* create_midi_port_backend(system_t* machine, bool mt32_music,
                                                     const qel::string_t& port) = 0;
    // The MT-32 emulation library's service interface when it is loaded.
    virtual bool get_mt32emu_service(mt32emu_service_i& service) = 0;

    // --- Input (emulation thread) ---

    virtual void get_mouse(host_mouse_state_t& state, bool relative) = 0;
    // Moves the host pointer to a point of the game picture (fractions 0-1).
    virtual void set_mouse(float x, float y) = 0;
    virtual void get_joystick(host_joystick_state_t& state) = 0;
    virtual void joystick_caps(int& buttons, int& hats, int& axes) = 0;

    // --- Time ---

    // Host ticks, paused time excluded; never decreases.
    virtual uint64_t now() = 0;
    virtual uint64_t tick_frequency() = 0;
    // Emulation thread only. Sleeps towards the tick `until` (callers loop on
    // now() until it is reached); 0 sleeps about one millisecond;
    // throttle_while_paused waits while the host is paused and the machine's
    // run state is 0, and returns the ticks spent paused.
    virtual uint64_t throttle(uint64_t until) = 0;

    // --- Folders and the desktop ---

    virtual qel::string_t program_folder() = 0;
    virtual qel::string_t user_folder() = 0;
    virtual std::vector<qel::string_t> game_search_roots() = 0;
    virtual bool is_cd_drive(const qel::string_t& path) = 0;
    virtual void show_path(const qel::string_t& path) = 0;
    // The flat memory model's host reservation of `size` bytes, or null (the
    // machine then uses the paged model). Ownership passes to the caller.
    virtual i386::i386_memory_interface_t* reserve_guest_memory(uint64_t size) = 0;

    // --- Reports (any thread) ---

    // Posts a feedback report; the completion (may be empty) learns whether
    // it was delivered.
    virtual void post_feedback(const qel::string_t& text, std::function<void(bool delivered)> completion) = 0;
    // Queues a modal message box with up to three buttons (null = absent); the
    // completion (may be empty) receives the chosen button's index.
    virtual void message_box(const char* title, const char* text, const char* button0, const char* button1,
                             const char* button2, std::function<void(int button)> completion) = 0;

    // printf-style front ends of the three console operations.
    // print: the text to standard output (the host caps the total).
    void print(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // warning: "WARNING: %s\n" and a message box.
    void warning(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // fatal: "FATAL ERROR: %s\n", then throws qel::string_exception_t with the
    // text; never returns.
    [[noreturn]] void fatal(const char* format, ...) __attribute__((format(printf, 2, 3)));

protected:
    // What the front ends call with the formatted text.
    virtual void print_text(const qel::string_t& text) = 0;
    virtual void warning_text(const qel::string_t& text) = 0;
    [[noreturn]] virtual void fatal_text(const qel::string_t& text) = 0;
};

// The front ends live here, not in the host library, so that the machine can
// report through any host without linking one.
inline void os_interface_t::print(const char* format, ...) {
    qel::string_t text;
    va_list args;
    va_start(args, format);
    text.vappendf(format, args);
    va_end(args);
    print_text(text);
}

inline void os_interface_t::warning(const char* format, ...) {
    qel::string_t text;
    va_list args;
    va_start(args, format);
    text.vappendf(format, args);
    va_end(args);
    warning_text(text);
}

inline void os_interface_t::fatal(const char* format, ...) {
    qel::string_t text;
    va_list args;
    va_start(args, format);
    text.vappendf(format, args);
    va_end(args);
    fatal_text(text);
}
