// The machine's video output and the display device that draws into it.
//
// Every machine has one video output. It owns the frame, paces vertical
// retrace at 60 Hz with three entries of the machine's timer list ("vsync+"
// at 92/100 of each period, "vsync-" at its end, "span" for retries), decides
// when the device renders, and hands finished pictures to the host.
//
// Two threads meet here. The emulation thread renders: timer callbacks, port
// handlers and services call request_frame, which only ever try-locks the
// frame, so the emulation never waits for the host; a busy frame is retried a
// millisecond later. The host's UI thread takes the frame's lock in
// output_size and copy_to_host. Device writes set the frame's atomic dirty
// flag and never render.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "i386/i386.h"
#include "video/frame.h"
#include "video/scale.h"
#include "video/video_services.h"

class video_output_t;
struct log_type_t;

// The display a machine shows: a PC adapter, the FM Towns display or the
// Windows machine. Constructing one makes it the output's device.
class video_device_t {
public:
    video_device_t(video_services_t& services, video_output_t& output);
    // The output forgets a device that goes away.
    virtual ~video_device_t();
    video_device_t(const video_device_t&) = delete;
    video_device_t& operator=(const video_device_t&) = delete;

    // A video BIOS call (INT 10h) with the guest's registers. The base prints
    // "INT 10h called\n" and changes nothing.
    virtual void int10(i386::i386_t& cpu);
    // Sets the frame's format and draws the current picture, with the frame
    // locked; true when a picture was produced.
    virtual bool render(video_frame_t& frame) = 0;
    // A retrace edge: true at its start, false at its end.
    virtual void vsync(bool begin) = 0;

    video_services_t& services;
    log_type_t* log; // "video"
    video_output_t& output;
};

class video_output_t {
public:
    // Builds the frame (320 x 200 at 4 bits, dirty), adds the "span", "vsync+"
    // and "vsync-" timers and arms the two retrace timers.
    explicit video_output_t(video_services_t& services);
    // Frees the three timers.
    ~video_output_t();
    video_output_t(const video_output_t&) = delete;
    video_output_t& operator=(const video_output_t&) = delete;

    // Emulation thread. Renders through the device when the frame is dirty
    // (force: in any case), unless the host holds the frame; then "span"
    // retries 1 ms later when that comes before the next retrace. A machine
    // built without pictures draws none.
    void request_frame(bool force);
    // Emulation thread. The retrace bit of the adapters' status ports: the
    // current state, except that when a whole pulse (or gap) passed since the
    // previous poll the opposite is reported, so that a program waiting for
    // the start and then the end of retrace never misses one.
    bool retrace_poll();

    // UI thread: the size of the picture copy_to_host writes.
    output_size_t output_size(uint32_t mode, bool aspect);
    // UI thread: clears `ready`, then converts the picture into the host's
    // pixels (see frame_converter_t::convert). Returns true.
    bool copy_to_host(uint32_t mode, bool aspect, uint32_t* destination, size_t pitch);

    // The retrace edges (the timer callbacks).
    void on_vsync_begin();
    void on_vsync_end();

    video_services_t& services;
    log_type_t* log; // "video-timer"
    video_device_t* device = nullptr;
    video_services_t::timer_id_t span_timer = video_services_t::no_timer;
    video_services_t::timer_id_t vsync_begin_timer = video_services_t::no_timer;
    video_services_t::timer_id_t vsync_end_timer = video_services_t::no_timer;
    uint64_t period = 0; // host ticks per retrace: a sixtieth of a second

    uint32_t vsync_count = 0;
    bool in_retrace = false;
    bool reported_retrace = false;
    bool retrace_changed = false;

    video_frame_t frame;
    frame_converter_t converter; // UI thread, under the frame's lock

    // Advisory statistics; the host reads and clears them without a lock.
    std::atomic<uint32_t> frames_presented{0}; // renders that left a picture
    std::atomic<uint32_t> frames_skipped{0};   // requests that found the frame locked
    std::atomic<uint32_t> render_ticks{0};     // host ticks spent in render
};
