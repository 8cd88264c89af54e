// The emulated machine. system_t owns the CPU with guest memory, the timer
// list and every device; it implements the CPU's callbacks (the custom opcode
// that enters every high-level service, interrupt acknowledge, IRET, HLT,
// divide overflow), runs the run loop in timed slices, and reaches the desktop
// only through its host (os_interface_t).
//
// Life: constructed on the UI thread from a machine_config_t; the host's start
// installs the port handlers (install_io_handlers); the host's run calls
// launch on the emulation thread; the host stops the thread; the UI thread
// destroys the machine.
//
// How a device plugs in (see the numbered steps in system.cpp):
//   - it becomes a member here, built in `assemble` and released in
//     `teardown` at the place its step names (one place for both orders);
//   - ports: in its install step, claim_handler (a record with its context and
//     six callbacks), then map_ports for the ports it answers;
//   - time: timers.add (name, callback) once, then timers.arm / disarm with
//     ticks from host->now() and tick_frequency; sound devices take
//     audio_clock;
//   - high-level services: register_service (number below 100h, handler) for
//     the custom opcode its guest stubs execute;
//   - logging: get_log_type (name) once, then print through system_t::printf
//     when the channel's level reaches the message's threshold (2 traces).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "host/os_interface.h"
#include "i386/i386.h"
#include "i386/log_type.h"
#include "machine/audio_clock.h"
#include "machine/bios.h"
#include "machine/dma.h"
#include "machine/dos.h"
#include "machine/ems.h"
#include "machine/idle_patches.h"
#include "machine/keyboard.h"
#include "machine/machine_config.h"
#include "machine/mouse.h"
#include "machine/mscdex.h"
#include "machine/pic.h"
#include "machine/pit.h"
#include "machine/ppi.h"
#include "machine/timers.h"
#include "machine/windows_figures.h"

class video_output_t;
class video_services_t;
class audio_mixer_t;
class sound_blaster_t;
class speaker_t;
class tandy_generator_t;
class cms_t;
class adlib_t;
class mpu401_t;
class cdda_generator_t;
class cga_t;
class hercules_t;
class tandy_t;
class vga_t;
class fmtowns_t;
class windows_environment_t;

class system_t : public i386::i386_interface_t {
public:
    // Run states.
    static constexpr int32_t state_running = 0;
    static constexpr int32_t state_exit_requested = 1;
    static constexpr int32_t state_stop_now = 2;
    static constexpr int32_t state_program_ended = 3;
    static constexpr int32_t state_failed = 4;

    // Idle requests, in rising order.
    static constexpr int32_t idle_none = 0;
    static constexpr int32_t idle_end_slice = 1;
    static constexpr int32_t idle_sleep_briefly = 2;
    static constexpr int32_t idle_until_timer = 3;
    static constexpr int32_t idle_pause = 4;

    // A high-level service behind a custom opcode below 100h.
    using service_t = std::function<void()>;

    // Builds the machine for the configuration's osenv. A part that throws
    // leaves no partial machine: what was built is torn down and the exception
    // reaches the caller.
    explicit system_t(const machine_config_t& config);
    ~system_t() override;
    system_t(const system_t&) = delete;
    system_t& operator=(const system_t&) = delete;

    os_interface_t* const host;
    const machine_config_t config;

    // --- Logging and reports (the thread that calls them) ---

    // The channel of that name, created at level 1 when missing; its address
    // stays valid for the machine's life.
    log_type_t* get_log_type(const char* name);
    // The channel or null.
    log_type_t* find_log_type(const char* name);
    // Formatted, then host->print.
    void printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // The fatal report: feedback posted, recent instructions and registers
    // printed, "FATAL ERROR: %s\n" through the host, which throws; the run
    // loop then marks the machine failed. Every "Unimplemented" goes here.
    [[noreturn]] void fatal_error(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // A null format clears on-screen message line `line` (-1, 0 or 1).
    void show_message(int line, uint64_t duration, const std::vector<const qel::direct_bitmap_t*>* icons,
                      const char* format, ...) __attribute__((format(printf, 5, 6)));

    // --- Running (emulation thread unless noted) ---

    // Instructions per second of emulated time: the configuration's mips x 1,000,000.
    uint32_t cpu_clock() const { return cpu_clock_; }
    // Runs the configuration's launch text. The launch interpreter (program
    // loading, DOS commands) plugs in here; until it exists an empty text runs
    // the program already placed in guest memory through one run loop, and any
    // other text is reported as unimplemented.
    void launch(const qel::string_t& text);
    // Starts a program of the launch text on DOS with the guest environment
    // (COMSPEC, BLASTER, then the description's variables) in the drives'
    // current directory; throws what the loader throws.
    bool start_program(const qel::string_t& path, const qel::string_t& arguments);
    // Runs slices until the run state is 2 or more; an exception leaves with
    // the state 4.
    void run_loop();
    // Any thread: the run state becomes `state` at once, and the "Exit" timer
    // stops the machine one host second later unless it stops earlier.
    void request_exit(int32_t state);
    // Any thread: raises the idle request to at least `level`. On the
    // emulation thread it also ends the interpreter's current run; from
    // another thread the loop sees it at the end of the slice.
    void request_idle(int32_t level);
    // Consumes the idle request (run loop).
    void idle_wait();
    // Fires the due timers; true when any fired.
    bool run_due_timers();
    // The run loop stops (state 2) when the CPU's instruction count reaches
    // this; all ones: no limit. For tools and tests.
    uint64_t instruction_limit = ~uint64_t(0);
    // Set where nothing paces the clock in real time and no one waits for
    // the run (the API fuzzer): when every guest thread is blocked, the idle
    // handling may move the clock straight to the next wake-up instead of a
    // millisecond a turn. A machine a person watches keeps real time.
    bool jump_idle_time = false;
    // That next wake-up in host ticks, left by the Windows idle thread for
    // the idle wait it asks for (0: none).
    uint64_t idle_wake_tick = 0;

    // --- Ports, timers and services for the devices ---

    // UI thread, once, before the emulation thread starts: installs every
    // device's ports, the traced ports, the game port and the "Exit" timer.
    void install_io_handlers();
    // The first free handler record, with `context` and the six callbacks of
    // `callbacks`; "Out of handlers!" is fatal.
    i386::io_handler_t* claim_handler(void* context, const i386::io_handler_t& callbacks);
    // Points `count` ports from `first` at the record. A port that another
    // record answers already throws: two devices never share a port silently.
    void map_ports(const i386::io_handler_t* record, uint32_t first, uint32_t count = 1);
    // The service of custom opcode `number` (below 100h). Registering a number
    // twice, or one the router serves itself (02h, 11h, 25h), throws.
    void register_service(uint16_t number, service_t service);
    void unregister_service(uint16_t number);
    bool has_service(uint16_t number) const;
    // Services from 100h up: the FM Towns BIOS calls (0E00h-0FFFh on an
    // "fmtowns" machine) and the Windows stubs plug in here.
    std::function<void(uint16_t)> fmtowns_service;
    std::function<void(uint16_t)> windows_service;
    // The Windows machine's guest-thread switch, completed first at every
    // idle request.
    std::function<void()> windows_idle;
    // The interrupt controllers plug in here: the vector to deliver (0: none)
    // and the replay of missed edges after a slice and at the outermost IRET.
    std::function<uint8_t()> acknowledge_source;
    std::function<void()> replay_missed_edges;

    // --- The CPU's callbacks (i386_interface_t) ---

    i386::i386_memory_interface_t* create_memory_interface(uint64_t size) override;
    log_type_t* log_type(const char* name) override;
    void error(const char* format, ...) override __attribute__((format(printf, 2, 3)));
    uint8_t acknowledge_interrupt() override;
    void on_iret() override;
    void halt() override;
    void custom_opcode(uint16_t service) override;
    int64_t divide_overflow(bool is_signed, int width, uint64_t default_quotient) override;
    // At a patched branch: the branch's own bytes, after asking the run loop
    // to sleep when the loop is about to repeat.
    uint16_t idle_trap(uint16_t word) override;

    // --- Idle-loop patches (idle_patches.cpp) ---

    // Compiles the configuration's idle entries (install_io_handlers); a bad
    // one throws, so the machine does not start.
    void compile_idle_patterns();
    // Looks for a known loop where the guest was interrupted and patches it.
    void check_idle();
    void add_idle_point(uint32_t pattern, uint32_t start);
    // Any thread: below 2 the patches are in place, from 2 on they are
    // removed (and idle sleeping is off). Guest memory changes on the
    // emulation thread only, at the end of its current slice.
    void apply_idle_patches(uint8_t mode);
    std::vector<idle_pattern_t> idle_patterns;
    std::vector<idle_point_t> idle_points;

    // --- Game port 201h ---

    uint8_t joystick_read();
    void joystick_write();
    bool joystick_active(uint64_t now) const;

    // --- State ---

    struct cpu_deleter_t {
        void operator()(i386::i386_t* cpu) const { cpu->destroy(); }
    };
    std::unique_ptr<i386::i386_t, cpu_deleter_t> cpu;
    // A CPU object with guest memory of its own (paged with ram_size bytes,
    // or flat), for a Windows process; null when the paged block cannot be
    // had. The caller destroys it with destroy_cpu.
    i386::i386_t* create_cpu(uint32_t ram_size, bool flat);
    // Destroys a CPU object create_cpu made; with reuse_cpu_storage its
    // storage is kept for the next.
    void destroy_cpu(i386::i386_t* cpu);
    // The CPU object that runs guest code now: `cpu`, or on a Windows
    // machine the CPU object of the process whose thread runs. The run loop
    // and the custom-opcode router use it.
    i386::i386_t* current_cpu = nullptr;
    timers_t timers;
    // The clock the mixer and the sound generators are built with.
    machine_audio_clock_t audio_clock{*this};
    // The display: the output with its retrace timers, and the adapter the
    // video flags chose. They and every other display device (the FM Towns
    // display, the Windows machine's) reach the machine through
    // video_services, the video library's view of it.
    std::unique_ptr<video_services_t> video_services;
    std::unique_ptr<video_output_t> video_output;
    std::unique_ptr<cga_t> cga;
    std::unique_ptr<hercules_t> hercules;
    std::unique_ptr<tandy_t> tandy;
    std::unique_ptr<vga_t> vga; // EGA, VGA and SVGA
    // The chipset; null where the machine kind lacks the device.
    std::unique_ptr<pic_t> pic;
    std::unique_ptr<ppi_t> ppi;
    std::unique_ptr<keyboard_t> keyboard;
    std::unique_ptr<bios_t> bios;
    std::unique_ptr<pit_t> pit;
    std::unique_ptr<dma_t> dma;
    // The sound: the mixer every generator registers with (the host renders
    // it on its audio thread), and the sound cards the audio flags name.
    std::unique_ptr<audio_mixer_t> mixer;
    // The PC speaker (every PC machine), the Tandy sound chip ("tandy"
    // machines), the CMS card, and the AdLib card unless a Sound Blaster 16
    // answers at its ports.
    std::unique_ptr<speaker_t> speaker;
    std::unique_ptr<tandy_generator_t> tandy_sound;
    std::unique_ptr<cms_t> cms;
    std::unique_ptr<adlib_t> adlib;
    std::unique_ptr<sound_blaster_t> sound_blaster;
    // The MIDI device: with the mt32 or gmidi audio flag.
    std::unique_ptr<mpu401_t> midi;
    // CD audio, made on first use (MSCDEX's first play request, the FM Towns
    // CD BIOS): its source is whatever drive D: of the mount table offers.
    std::unique_ptr<cdda_generator_t> cdda;
    // The CD-audio generator, created when missing. Emulation thread.
    cdda_generator_t& cd_audio();
    // Any thread: the player's CD-audio gain (0 to 1). The generator hears it
    // as a gain event; before the emulation thread has made the generator
    // the gain waits here and is posted the moment it is made, so a level
    // chosen early is not lost.
    void set_cd_audio_gain(float gain);
    // Any thread: whether the CD-audio generator exists yet (the host shows
    // its gauge only then).
    bool has_cd_audio() const { return cdda_published.load(std::memory_order_acquire) != nullptr; }
    // Gives MSCDEX its audio: the generator above, made when first asked for.
    void connect_cd_audio();
    std::unique_ptr<dos_t> dos; // "dos" and "fmtowns" machines
    // The FM Towns machine ("fmtowns"): the display device, the FM Towns
    // ports and sound, and the BIOS behind services 0E00h-0FFFh.
    std::unique_ptr<fmtowns_t> fmtowns;
    // Expanded memory: "dos" machines with RAM past the first megabyte.
    std::unique_ptr<ems_t> ems;
    std::unique_ptr<mouse_t> mouse; // every machine
    // INT 2Fh with the CD-ROM extensions: machines with DOS. A "win32"
    // machine has the drive without DOS's side (no device header, no INT
    // 2Fh): its CD-audio player and disc watch.
    std::unique_ptr<mscdex_t> mscdex;
    // The Windows machine: "win32" machines. Its processes' cothreads belong
    // to the emulation thread, so a host ends it there (release_windows)
    // once the run is over; teardown releases it when that did not happen.
    // The machine sees it through its own interface (windows_environment.h);
    // windows::windows_of gives the Windows library's own type.
    std::unique_ptr<windows_environment_t> windows;
    // Emulation thread, after the run loop: destroys the Windows machine.
    void release_windows();
    // What the Windows machine publishes for the window title (any thread).
    windows_figures_t windows_figures;
    // Any thread: the host's close request for a Windows game's window.
    // False when the game does not close its own window ("win32crop" is not
    // "true"): the host then stops the game itself. Otherwise the request
    // waits here for the Windows machine's next scheduler tick, so the host
    // never touches the machine, which its emulation thread may be ending.
    bool request_windows_close();
    std::atomic<bool> windows_close_requested{false};
    // The machine's result on "win32": whether the launch started a Windows
    // program, and the exit code its first program ended with (ExitProcess),
    // kept here when the launch releases the Windows machine.
    bool windows_program_started = false;
    uint32_t windows_exit_code = 0;
    // When a fault that nothing handled ended that program: the exception
    // and its address in one line (else empty).
    std::string windows_fault;

    std::atomic<bool> run_loop_active{false};
    uint8_t interrupt_nesting = 0;
    std::atomic<std::thread::id> emulation_thread_id;
    std::atomic<int32_t> run_state{state_running};
    timers_t::id_t exit_timer = timers_t::none;
    std::atomic<int32_t> idle_request{idle_none};
    // Host work that a guest thread is waiting for (the Windows machine's
    // blocking host calls), counted by the workers: a host with a virtual
    // clock holds its clock still until they are done, so that the work
    // takes no emulated time.
    std::atomic<uint32_t> host_work_pending{0};
    // HLT with interrupts enabled: the CPU waits (EIP past the HLT) until an
    // interrupt is delivered.
    bool halted = false;
    const uint64_t tick_frequency;
    // Refreshed about once a second: instructions in the last window, then
    // idle, sleep and throttle microseconds per second. Read by the UI thread.
    std::atomic<uint32_t> stats[4] = {};
    uint8_t joystick_buttons = 0;
    uint64_t joystick_axes[4] = {};
    // Log types by name, in byte order.
    std::map<std::string, log_type_t, std::less<>> log_types;
    log_type_t* joystick_log = nullptr;
    log_type_t* spinloop_log = nullptr;
    // Ports 70h, 71h, 76h, 77h, 92h, 93h and 3F2h are traced at level 2.
    log_type_t* ports_log = nullptr;
    // 2 and above: no idle sleeping or patches; 3 and above: no throttling
    // either. Emulation thread (apply_idle_patches changes it).
    uint8_t idle_mode = 0;
    uint64_t idle_ticks = 0;
    uint64_t sleep_ticks = 0;
    uint64_t throttle_ticks = 0;

private:
    // The generator as other threads see it: set once it is fully built,
    // cleared before it goes. Posting to it and the waiting gain are guarded
    // by `cd_record_lock`, so a gain is either posted to the generator or
    // kept for it, never both or neither.
    std::mutex cd_record_lock;
    std::atomic<cdda_generator_t*> cdda_published{nullptr};
    float cd_gain_waiting = -1.0f; // under cd_record_lock; negative: none
    // The build and destroy orders, side by side in system.cpp.
    void assemble();
    void teardown();
    // The "Exit" timer armed by another thread, handed over (0: none).
    void take_exit_request();
    void arm_exit_timer(uint64_t expiry);
    bool on_emulation_thread() const;
    void idle_sleep(uint64_t until);
    void credit_instructions(uint64_t ticks);
    void absolute_disk_read();
    void write_visited_listing();
    // Where CS:EIP points, as a linear address.
    uint32_t code_address() const;
    void take_idle_mode_request();
    void write_idle_patches(uint8_t mode);

    const uint32_t cpu_clock_;
    std::atomic<uint64_t> pending_exit_expiry{0};
    // An idle mode another thread asked for (-1: none).
    std::atomic<int32_t> requested_idle_mode{-1};
    bool io_installed = false;
    service_t services[0x100];
};
