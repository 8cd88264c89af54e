// The Windows machine: what all emulated Windows processes of one machine
// share. It owns the handle table with every Windows object and the list of
// living processes, and knows which process the CPU runs.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "i386/log_type.h"
#include "machine/windows_environment.h"
#include "qel/bitmap.h"
#include "qel/string.h"
#include "windows/core/cothread.h"
#include "windows/core/directx_links.h"
#include "windows/core/handles.h"
#include "windows/core/objects.h"
#include "windows/core/thread.h"
#include "windows/services/registry_store.h"

class system_t;
class video_device_t;
struct video_frame_t;

namespace i386 {
class i386_t;
} // namespace i386

namespace windows {

class icon_t;

// An emulated screen mode.
struct display_mode_t {
    uint32_t width = 640;
    uint32_t height = 480;
    uint32_t bits_per_pixel = 32;
    uint32_t refresh_rate = 60;
    bool operator==(const display_mode_t&) const = default;
};

// A rectangle of the screen: left, top, right, bottom.
struct screen_rect_t {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

// The machine builds it through the factory this library registers
// (make_windows_machine) and holds it as its windows_environment_t.
class windows_t final : public windows_environment_t {
public:
    // `system` may be null for a machine without host services (tests); log
    // channels then come from the machine's own list.
    explicit windows_t(system_t* system);
    ~windows_t() override;
    windows_t(const windows_t&) = delete;
    windows_t& operator=(const windows_t&) = delete;

    // --- Machine start, programs and the host (machine.cpp) ---

    // Starts a program in a new process: its path, the command-line tail,
    // the current directory and environment variables (UTF-8). Starts the
    // machine's timers and the desktop process first when this is the first
    // program. Returns the process handle; qel::string_exception_t "Failed to
    // create process" when the program yields no first thread, and the
    // bounds error of is_ne_executable for a missing or too short file.
    uint32_t create_process(const qel::string_t& path, const qel::wstring_t& tail, const qel::string_t& cwd,
                            const std::map<qel::string_t, qel::string_t>& environment) override;
    // The launch's programs: the first becomes first_program below.
    void record_launched_program(uint32_t process) override;
    program_result_t program_result() const override;
    // The "scheduler" and "audio" timers, the key listener and the desktop
    // process with its thread; once, from the first create_process.
    void start_timers();
    // The stock GDI objects and the caption and menu fonts, once.
    void create_stock_objects();
    // The "audio" timer's work, every 20 ms: the waveOut and DirectSound
    // ticks of every process.
    void audio_tick();
    // The keyboard's key listener: host key events queue here for the
    // retrace handler.
    void queue_host_key(uint8_t code, bool pressed);
    // The host's close request for the game window (any thread). False when
    // the game window is not closed by the game ("win32crop" is not "true"):
    // the host then stops the game itself. Otherwise the request is handed
    // to the emulation thread, which at the next scheduler tick asks the
    // target window to close (take_close_request).
    bool request_close();
    // Emulation thread: a close request handed over, carried out.
    void take_close_request();

    // --- Composition, retrace and display modes (composition.cpp) ---

    // The retrace edges of the video output: at the start, host input is
    // routed, the vertical-blank events are set and a frame is asked for
    // when the screen changed.
    void vsync(bool begin);
    // Composes the frame: the screen bitmap or the active window's
    // fullscreen primary, cropped to the game's window under "win32crop",
    // the cursor on top. False, with the frame untouched, without a
    // foreground thread or an active window.
    bool render(video_frame_t& frame);
    // Draws a cursor image (bit 31 set: opaque colour; clear: the low 24 bits
    // are exclusive-ored) at the cursor position, clipped to the frame.
    void draw_cursor(video_frame_t& frame, const icon_t& cursor, const qel::direct_bitmap_t& image);
    // Applies a display mode: the screen bitmap and the desktop window take
    // its size (the bitmap is only reallocated, black, when the size
    // changes), DirectDraw surfaces lose their memory, every visible
    // top-level window repaints. The current mode again does nothing.
    void set_display_mode(const display_mode_t& mode);
    // Invalidates the client areas of all visible top-level windows.
    void repaint_top_level_windows();
    // Hands the desktop's depth and the render worker count to the system's
    // figures, which the host's title reads (constructor, mode changes and
    // every retrace, so a mode set any other way shows within a frame).
    void publish_title_figures();
    // 16-bit RGB565 value -> 32-bit colour, built at the first 16-bit frame.
    std::vector<uint32_t> rgb565_table;
    // The DirectX objects' side of composition and input (never null).
    std::unique_ptr<directx_links_t> directx;

    // --- Host input and window lookup (user/host_input.cpp) ---

    // One host key event ((pressed ? 100h : 0) | scan code), with key_mutex
    // held: to the focus window at the press, to the same window at the
    // release.
    void route_key_event(uint16_t event);
    // Polls the host mouse once (retrace start): DirectInput mouse state,
    // cursor movement and button messages.
    void poll_host_mouse();
    // Moves the emulated cursor to (x, y), clamped to the display mode, and
    // posts the button changes of `buttons` (bit 0 left, 1 right, 2 middle)
    // to the capture window or the window under the point.
    void post_mouse_input(int32_t x, int32_t y, uint32_t buttons);
    // The window under a screen point: the deepest visible, enabled window
    // whose rectangle holds it (a disabled child answers for its parent).
    // With `start`, the search begins after that window among its siblings.
    // Empty without a desktop window.
    live_handle_t<wnd_t> window_from_point(int32_t x, int32_t y, const live_handle_t<wnd_t>& start = {});
    // Per scan code, the window its last key-down went to.
    std::array<uint32_t, 256> key_targets{};
    // Per scan code, whether that key-down went to the active window for want
    // of a focus window (its release is then a system key too).
    std::array<bool, 256> key_without_focus{};
    // Seconds since 1970 at construction (the system time services add to it).
    int64_t start_time = 0;
    display_mode_t display_mode;
    display_mode_t default_display_mode;
    // The hardware palette of the 8-bit display modes as RealizePalette of a
    // screen DC left it (PALETTEENTRY order): empty until the first such
    // realization, which starts from the default palette.
    std::vector<uint32_t> system_palette;
    screen_rect_t compose_rect{0, 0, 640, 480};
    uint8_t directdraw_dirty = 0;
    uint8_t in_retrace = 0;
    int32_t cursor_x = 0;
    int32_t cursor_y = 0;
    uint8_t last_input_mouse = 1;
    uint32_t mouse_buttons = 0;
    // Host key events ((pressed ? 100h : 0) | scan code), queued by the key
    // listener and drained at the retrace start, under key_mutex.
    std::vector<uint16_t> key_events;
    std::mutex key_mutex;
    // RegisterWindowMessage's numbers, from C000h.
    std::map<qel::wstring_t, uint32_t> window_messages;
    uint32_t next_window_message = 0xC000;
    uint8_t audio_timer = 255;
    uint8_t joystick_buttons = 0;
    uint8_t joystick_hats = 0;
    uint8_t joystick_axes = 0;
    uint8_t render_option = 0;
    uint32_t render_threads = 2;
    // The machine's display device while the machine has a video output: it
    // hands retrace edges and frame requests to vsync and render.
    std::unique_ptr<video_device_t> display;

    // The log channel of that name: the system's, created when missing.
    log_type_t* get_log_type(const char* name);
    // The emulated millisecond clock: host ticks since the machine was built,
    // in milliseconds (0 without a host).
    uint64_t milliseconds() const;
    // The process object of the current process, or null.
    process_t* current() const { return handles.find<process_t>(current_process); }
    // Makes the process of handle `process` (0: none) current: its id becomes
    // the tag of new handles, and its CPU object the machine's current one,
    // never behind in cycles. Returns the previous process's handle
    // (scheduler.cpp).
    uint32_t set_current_process(uint32_t process);

    // --- Scheduler of guest threads (scheduler.cpp) ---
    //
    // Scheduling requests: 0 or 1 the best runnable thread (the running one
    // included), 2 the best runnable thread other than the running one, any
    // other value the handle of a thread. Switches happen only between guest
    // instructions on the main fiber: a request made on a cothread is kept in
    // deferred_switch and carried out after the service (finish_service);
    // one made on the main fiber ends the run slice and completes when the
    // run loop handles its idle request (complete_pending_switch).

    // Asks for a switch (see above).
    void set_current_thread(uint32_t request);
    // Switches now: to a thread of the current process at once, to another
    // process's thread at the next stop at privilege level 3.
    void switch_thread(uint32_t request);
    // The pending switch to selected_thread, when the CPU is at privilege
    // level 3; true when it switched. Also ends the processes whose
    // termination waited until they were no longer current.
    bool complete_pending_switch();
    // The best runnable thread: highest priority first, in list order;
    // waits are polled at the current millisecond. Without one: the running
    // thread, or when that has exited the first queued thread that may run
    // once its wait is tested again; else none.
    live_handle_t<thread_t> next_ready_thread(bool skip_running);
    // Charges quantum units to a thread; true when it asked for a switch.
    bool charge_quantum(live_handle_t<thread_t> thread, int32_t units);
    // Recomputes a thread's priority and (re)queues it: true when it moved or
    // `force` (which also sends it to the end of its list) was given.
    bool update_priority(live_handle_t<thread_t> thread, bool force);
    // Ends a process: at once when it is not current (true), else once
    // another process is current (false). The last program process to end
    // ends the machine (run state 3).
    bool terminate_process(live_handle_t<process_t> process);
    // Takes a thread off the ready lists.
    void dequeue_thread(uint32_t thread);
    void set_foreground_thread(live_handle_t<thread_t> thread);
    // The desktop thread takes the foreground back from an ending thread.
    void release_foreground(const thread_t* ending);
    // The host tick at which a guest thread can next run while all are
    // blocked: the earliest wait deadline, or the earliest timer that can
    // wake one (not the scheduler's quantum tick, nor the audio tick, the
    // retrace, the keyboard tick or the CD-ROM drive's disc watch while
    // nothing listens to them); 0 when a
    // thread can run now or waits for host work; all ones when nothing but
    // another host thread can wake one.
    uint64_t next_wake_tick() const;
    // The "scheduler" timer's work, every quantum_ticks host ticks.
    void scheduler_tick();
    // The router around every Windows service: no switch asked before it; a
    // switch asked on a cothread during it is made after it.
    void begin_service() { deferred_switch = 0; }
    void finish_service();
    // The CPU object that runs guest code now (null without a system).
    i386::i386_t* current_cpu() const;
    // True while a cothread runs (an API handler), not the main fiber.
    bool on_cothread() const;

    // One list per priority 0-15; a thread is in the list of its priority
    // from its creation to its exit.
    std::array<std::vector<live_handle_t<thread_t>>, 16> ready_lists;
    // The thread whose registers are in the CPU (a thread of the current
    // process), the one chosen to run next while a switch is pending, and
    // the one that owns the active window.
    live_handle_t<thread_t> running_thread;
    live_handle_t<thread_t> selected_thread;
    live_handle_t<thread_t> foreground_thread;
    uint32_t deferred_switch = 0;
    // Processes whose end was asked while they were current.
    std::deque<live_handle_t<process_t>> pending_terminations;
    // The highest cycle count a process's CPU was left at: no CPU object
    // made current runs behind it.
    uint64_t cycle_floor = 0;
    uint8_t scheduler_timer = 255;
    // Host ticks per scheduler tick (10 ms).
    uint64_t quantum_ticks = 0;

    system_t* system;
    // Set first thing in destruction; guest blocks freed from then on leave
    // their memory alone, and the machine's callbacks do nothing.
    bool destroying = false;
    handle_table_t handles;
    // The guest registry all processes share: loaded from C:\REGISTRY.REG
    // and the game description's entries when the machine is built.
    registry_t registry;
    // Every living process in start order (the desktop process first).
    std::vector<live_handle_t<process_t>> processes;
    uint16_t next_process_id = 1;
    // Handle of the process whose CPU state and address space the CPU runs.
    uint32_t current_process = 0;
    uint64_t start_ticks = 0;
    log_type_t* log = nullptr;
    log_type_t* message_log = nullptr;
    log_type_t* memory_log = nullptr;
    log_type_t* sound_log = nullptr;
    log_type_t* longcall_log = nullptr;
    log_type_t* rendertiming_log = nullptr;
    log_type_t* patches_log = nullptr;

    // --- The router and the cothreads (dispatcher.cpp) ---

    // The machine's router for custom opcodes from 100h (system_t's Windows
    // service): FF00h-FFFFh are the interrupt stubs, every other number an
    // API call of the current process (dispatch_api_call).
    void service(uint16_t number);
    // The interrupt stubs (services FF00h-FFFFh, interrupts.cpp): CPU faults
    // of the current process become its structured exceptions; the PCI BIOS
    // probe is answered "not present"; anything else stops the machine.
    void handle_interrupt(uint8_t vector);
    // The first program the machine started (its process handle, set by the
    // program start) and the exit code it ended with: the machine's result.
    uint32_t first_program = 0;
    uint32_t first_program_exit_code = 0;
    // What ended the first program when a fault nothing handled did: the
    // exception's code and name and where it happened, as one line of text;
    // empty when the program ended on its own.
    qel::string_t first_program_fault;
    // The machine's fibers: the emulation thread's own and one per cothread.
    // A Windows machine owns them because only it runs handlers on fibers.
    std::unique_ptr<fiber_set_t> fibers;
    // The free and busy cothreads; each runs its calls through run_api_handler.
    // Released first in destruction, while the processes of parked calls live.
    std::unique_ptr<cothread_pool_t> cothreads;

private:
    // Channels of a machine without a system.
    std::vector<std::unique_ptr<log_type_t>> own_logs;
};

// The factory the machine builds a "win32" machine's environment with,
// registered in every program that links this library
// (environment_registration.cpp).
std::unique_ptr<windows_environment_t> make_windows_machine(system_t& system);

// The Windows machine of a "win32" system; null on any other machine.
windows_t* windows_of(const system_t& system);

} // namespace windows
