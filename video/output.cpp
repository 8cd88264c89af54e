/*
 * Formats messages for the machine's services and paces the video output. The output's constructor
 * adds three timers whose callbacks mark retrace edges or retry a render. request_frame, on the
 * emulation thread, try-locks the frame, renders through the attached device and asks the host to
 * present. The host takes the same frame mutex in output_size and copy_to_host, and the atomic
 * dirty and ready flags carry the hand-off between the two threads.
 */
#include "video/output.h"

#include <cstdarg>
#include <mutex>

#include "host/os_interface.h"

video_services_t::~video_services_t() = default;

// The variadic arguments are formatted into one string with vappendf, and the whole text goes to
// print in a single call.
void video_services_t::printf(const char* format, ...) {
    qel::string_t text;
    va_list args;
    va_start(args, format);
    text.vappendf(format, args);
    va_end(args);
    print(text);
}

// Same formatting as printf, but the finished text goes to fatal.
void video_services_t::fatal_error(const char* format, ...) {
    qel::string_t text;
    va_list args;
    va_start(args, format);
    text.vappendf(format, args);
    va_end(args);
    fatal(text);
}

// Because a device registers itself here, the output renders through whichever device was
// constructed for it last.
video_device_t::video_device_t(video_services_t& services, video_output_t& output)
    : services(services), log(services.get_log_type("video")), output(output) {
    output.device = this;
}

video_device_t::~video_device_t() {
    // The pointer is cleared only if it still names this device, so destroying a device that a
    // newer one replaced leaves the newer one attached.
    if (output.device == this) output.device = nullptr;
}

void video_device_t::int10(i386::i386_t&) {
    services.printf("INT 10h called\n");
}

video_output_t::video_output_t(video_services_t& services)
    : services(services), log(services.get_log_type("video-timer")) {
    frame.set_format(320, 200, 4);
    using timer_id_t = video_services_t::timer_id_t;
    span_timer = services.add_timer("span", [this](timer_id_t, uint64_t) { request_frame(false); });
    vsync_begin_timer = services.add_timer("vsync+", [this](timer_id_t, uint64_t) { on_vsync_begin(); });
    vsync_end_timer = services.add_timer("vsync-", [this](timer_id_t, uint64_t) { on_vsync_end(); });
    // Retrace is the last 8 % of every sixtieth of a second.
    period = services.tick_frequency / 60;
    const uint64_t now = services.host.now();
    // Example: with a tick frequency of 1,000,000 the period is 16,666. Retrace begins at now +
    // 15,332 and ends at now + 16,666, and both repeat every 16,666 ticks, so in_retrace is true
    // for 1,334 ticks per period.
    services.arm_timer(vsync_begin_timer, now + period * 92 / 100, period);
    services.arm_timer(vsync_end_timer, now + period, period);
}

video_output_t::~video_output_t() {
    // Only timers that were added are removed; an id still equal to no_timer is skipped.
    for (video_services_t::timer_id_t id : {span_timer, vsync_begin_timer, vsync_end_timer})
        if (id != video_services_t::no_timer) services.remove_timer(id);
}

void video_output_t::on_vsync_begin() {
    ++vsync_count;
    in_retrace = true;
    retrace_changed = true;
    if (device) device->vsync(true);
}

void video_output_t::on_vsync_end() {
    in_retrace = false;
    retrace_changed = true;
    if (device) device->vsync(false);
}

// Example: the last poll saw no retrace, then both edges fired before this poll. in_retrace is
// false again but retrace_changed is set, so true is returned once, and the next poll, with no
// change, returns false. reported_retrace keeps the raw state, not the answer.
bool video_output_t::retrace_poll() {
    bool reported = in_retrace;
    if (in_retrace == reported_retrace && retrace_changed) reported = !in_retrace;
    reported_retrace = in_retrace;
    retrace_changed = false;
    return reported;
}

void video_output_t::request_frame(bool force) {
    if (!services.config.pictures) return;
    // A forced request marks the frame dirty so the check below passes even when nothing changed.
    if (force) frame.dirty.exchange(true, std::memory_order_acq_rel);
    if (!frame.dirty.load(std::memory_order_acquire)) return;

    std::unique_lock lock(frame.mutex, std::try_to_lock);
    if (!lock.owns_lock()) {
        // The host is copying the picture: try again shortly, unless the next
        // retrace comes first and asks anyway.
        const uint64_t retry = services.host.now() + services.tick_frequency / 1000;
        if (retry < services.timer_expiry(vsync_begin_timer)) services.arm_timer(span_timer, retry, 0);
        // Counted for every request that met a held lock, whether or not a retry was armed.
        frames_skipped.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    // Dirty is cleared before rendering, so a mark_dirty that lands during the render leaves the
    // frame dirty for the next request instead of being lost.
    frame.dirty.exchange(false, std::memory_order_acq_rel);
    const uint64_t t0 = services.host.now();
    const bool drawn = device && device->render(frame);
    render_ticks.fetch_add(uint32_t(services.host.now() - t0), std::memory_order_relaxed);
    if (drawn) frame.ready.exchange(true, std::memory_order_acq_rel);
    // The lock is released before announcing, so the host can take it as soon as it is asked to
    // present.
    lock.unlock();

    // A picture the host has not collected yet is announced again.
    if (frame.ready.load(std::memory_order_acquire)) {
        frames_presented.fetch_add(1, std::memory_order_relaxed);
        services.host.request_present();
    }
}

output_size_t video_output_t::output_size(uint32_t mode, bool aspect) {
    std::lock_guard lock(frame.mutex);
    return frame_converter_t::output_size(frame, mode, aspect);
}

bool video_output_t::copy_to_host(uint32_t mode, bool aspect, uint32_t* destination, size_t pitch) {
    // Ready is cleared before waiting for the lock. A render that finishes while this thread waits
    // sets it again, and request_frame then announces that picture anew.
    frame.ready.exchange(false, std::memory_order_acq_rel);
    std::lock_guard lock(frame.mutex);
    converter.convert(frame, mode, aspect, destination, pitch);
    return true;
}
