// DirectSound playback: the host-tick clock of a playing buffer, the pieces
// it hands its generator one lead ahead, the notifications those pieces
// pass, the generator pool, the "audio" timer's run and the methods that
// start, stop, read and move the position.
//
// The clock: a playing buffer keeps the host tick at which its position 0
// would have played (the clock origin). Frames elapsed since then are
// (now - origin) x rate / ticks per second; the submission target is that
// many frames in bytes plus the lead. Everything submitted is counted from
// the origin without reduction, so the offset in the buffer is that count
// modulo the size. Products of ticks and rates are taken in 128 bits: with
// nanosecond ticks a 64-bit product would wrap after a few days of playing.
#include <algorithm>

#include "audio/digital.h"
#include "i386/i386.h"
#include "machine/system.h"
#include "windows/core/machine.h"
#include "windows/core/process.h"
#include "windows/core/win_constants/results.h"
#include "windows/directx/directsound.h"
#include "windows/directx/dsound_api.h"
#include "windows/directx/guest_com.h"
#include "windows/kernel/events.h"

namespace windows {

namespace {

using u128 = unsigned __int128;

// Host ticks for `frames` frames at `rate` (a rate of 0 never plays),
// rounded up: an origin that many ticks back gives exactly `frames` elapsed
// frames now. Rounded down, a tick frequency that is no multiple of the rate
// would leave the clock one frame short, and the first piece after Play or
// SetCurrentPosition one frame short of the lead.
uint64_t ticks_for_frames(uint64_t frames, uint64_t ticks_per_second, uint32_t rate) {
    return rate ? uint64_t((u128(frames) * ticks_per_second + rate - 1) / rate) : 0;
}

// The digital generator's format byte: stereo only for exactly two
// channels, signed 16-bit only for exactly 16 bits, else unsigned 8-bit.
uint8_t block_format(const ds_format_t& format) {
    uint8_t bits = format.channels == 2 ? digital_format_stereo : 0;
    if (format.bits_per_sample == 16) bits |= digital_format_16bit | digital_format_signed;
    return bits;
}

} // namespace

// --- The clock ---------------------------------------------------------------------------------

uint64_t ds_buffer_t::host_now() const {
    const windows_process_t* process = directsound ? directsound->process : nullptr;
    return process && process->system && process->system->host ? process->system->host->now() : 0;
}

uint64_t ds_buffer_t::ticks_per_second() const {
    const windows_process_t* process = directsound ? directsound->process : nullptr;
    return process && process->system && process->system->tick_frequency ? process->system->tick_frequency
                                                                         : 1;
}

uint64_t ds_buffer_t::elapsed_frames(uint64_t now) const {
    return uint64_t(u128(now - clock_origin) * format.samples_per_sec / ticks_per_second());
}

// --- Submission --------------------------------------------------------------------------------

void ds_buffer_t::update_position(bool force, uint64_t now) {
    const uint32_t size = buffer_size();
    if (!generator || size == 0) return;
    const uint32_t align = std::max<uint32_t>(format.block_align, 1);
    const int64_t wanted = int64_t(u128(align) * elapsed_frames(now) + lead);
    const uint64_t target = wanted < 0 ? 0 : uint64_t(wanted);
    if (target < submitted) submitted = target;
    uint64_t due = target - submitted;
    // After a stall (a long modal wait, a paused host) at most one lead and
    // one buffer's worth is handed over; the skipped bytes are never heard.
    const uint64_t most = uint64_t(lead) + size;
    if (due > most) {
        submitted = target - most;
        due = most;
    }
    if (due < dsound::minimum_piece && !force) return;
    if (due == 0) {
        submitted = target;
        return;
    }
    windows_process_t* process = directsound->process;
    const uint64_t block_event = digital_block_event(block_format(format), format.samples_per_sec);
    uint32_t offset = uint32_t(submitted % size);
    for (;;) {
        const uint32_t length = uint32_t(std::min<uint64_t>(due, size - offset));
        generator->post_event_guest_data(block_event, *process->cpu, base_address() + offset, length,
                                         ~uint64_t(0));
        const uint32_t end = offset + length;
        const uint32_t wrapped = end < size ? end : 0;
        due -= length;
        // An offset fires in the piece that moves the submission past it; 0
        // and the offsets at or past the end (DSBPN_OFFSETSTOP) fire when a
        // piece reaches the end of the buffer.
        for (size_t i = 0; i < notifications.size(); ++i) {
            const uint32_t o = notifications[i].offset;
            const bool passed = (o == 0 && wrapped == 0) || (offset < o && (wrapped >= o || wrapped == 0));
            if (passed && process->machine) set_event(*process->machine, notifications[i].event);
        }
        if (!looping && wrapped == 0) {
            stop(true);
            submitted = size;
            return;
        }
        if (due == 0) break;
        offset = wrapped;
    }
    submitted = target;
}

void ds_buffer_t::stop(bool end_reached) {
    if (!generator) return;
    const uint32_t size = buffer_size();
    if (size) {
        const int64_t frames = std::max(start_frame, int64_t(elapsed_frames(host_now())));
        submitted = uint64_t(u128(std::max<uint32_t>(format.block_align, 1)) * uint64_t(frames) % size);
    } else {
        submitted = 0;
    }
    clock_origin = 0;
    generator->post_event(end_reached ? digital_event_force_start : digital_event_stop);
    if (directsound) directsound->release_generator(*this);
    generator = nullptr;
}

void ds_buffer_t::start() {
    if (generator || !directsound) return;
    const uint32_t size = buffer_size();
    const uint32_t align = std::max<uint32_t>(format.block_align, 1);
    // A buffer that played to its end starts again at 0.
    uint64_t c = submitted;
    if (c >= size) c = 0;
    generator = directsound->acquire_generator(*this);
    if (!generator) return;
    submitted = c;
    start_frame = int64_t(c / align);
    post_volume_pan();
    generator->post_event(digital_event_resume_trim);
    const uint64_t now = host_now();
    clock_origin = now - ticks_for_frames(c / align, ticks_per_second(), format.samples_per_sec);
    update_position(true, now);
}

void ds_buffer_t::positions(uint32_t& play, uint32_t& write) {
    update_position(true);
    const uint32_t size = buffer_size();
    if (size == 0) {
        play = write = 0;
        return;
    }
    const uint32_t align = std::max<uint32_t>(format.block_align, 1);
    const uint64_t frames = playing() ? elapsed_frames(host_now()) : submitted / align;
    const int64_t f = std::max(start_frame, int64_t(frames));
    play = uint32_t(u128(align) * uint64_t(f) % size);
    write = (lead + play) % size;
}

void ds_buffer_t::move_position(uint32_t position) {
    const uint32_t size = buffer_size();
    // A buffer without memory has no offset to keep: it simply remembers
    // the value, as a stopped buffer does.
    if (!playing() || size == 0) {
        submitted = position;
        return;
    }
    const uint64_t now = host_now();
    update_position(true, now);
    // The new position is kept at least one lead from the origin, in whole
    // buffer lengths, so that the clock never starts before it.
    uint64_t p = position;
    if (p < lead) p += (uint64_t(lead) - p + size - 1) / size * size;
    const uint32_t align = std::max<uint32_t>(format.block_align, 1);
    submitted = p;
    clock_origin = now - ticks_for_frames((p - lead) / align, ticks_per_second(), format.samples_per_sec);
    start_frame = int64_t(p / align);
}

void ds_buffer_t::rebase_rate(uint32_t new_rate) {
    const uint32_t align = std::max<uint32_t>(format.block_align, 1);
    clock_origin = host_now() - ticks_for_frames(submitted / align, ticks_per_second(), new_rate);
}

// --- The pool and the timer --------------------------------------------------------------------

digital_generator_t* directsound_t::acquire_generator(ds_buffer_t& buffer) {
    for (ds_generator_slot_t& slot : pool)
        if (slot.owner.base() == &buffer) return slot.generator.get();
    for (ds_generator_slot_t& slot : pool) {
        if (slot.owner) continue;
        slot.owner = live_handle_t<ds_buffer_t>(&buffer);
        return slot.generator.get();
    }
    if (!process || !process->system || !process->system->mixer) return nullptr;
    ds_generator_slot_t slot;
    slot.generator = std::make_unique<digital_generator_t>(*process->system->mixer);
    slot.owner = live_handle_t<ds_buffer_t>(&buffer);
    pool.push_back(std::move(slot));
    return pool.back().generator.get();
}

void directsound_t::release_generator(ds_buffer_t& buffer) {
    for (ds_generator_slot_t& slot : pool)
        if (slot.owner.base() == &buffer) slot.owner.reset();
}

void directsound_t::stream_buffers() {
    for (size_t i = 0; i < pool.size(); ++i) {
        // Held for the update: a buffer that runs out leaves its slot.
        const live_handle_t<ds_buffer_t> buffer = pool[i].owner;
        if (buffer && buffer->generator && buffer->buffer_size()) buffer->update_position(false);
    }
}

// --- IDirectSoundBuffer's playback methods ----------------------------------------------------

uint32_t IDSB_Play(windows_process_t& process, uint32_t self, uint32_t, uint32_t, uint32_t flags) {
    const live_handle_t<ds_buffer_t> buffer = resolve_com<ds_buffer_t>(process, self);
    if (!buffer) return hresult::invalid_arg;
    buffer->looping = (flags & dsound::dsbplay_looping) ? 1 : 0;
    if (!buffer->playing()) buffer->start();
    return hresult::ok;
}

uint32_t IDSB_Stop(windows_process_t& process, uint32_t self) {
    const live_handle_t<ds_buffer_t> buffer = resolve_com<ds_buffer_t>(process, self);
    if (!buffer) return hresult::invalid_arg;
    buffer->stop(false);
    return hresult::ok;
}

uint32_t IDSB_GetStatus(windows_process_t& process, uint32_t self, uint32_t status) {
    const live_handle_t<ds_buffer_t> buffer = resolve_com<ds_buffer_t>(process, self);
    if (!buffer) return hresult::invalid_arg;
    if (status == 0) return hresult::invalid_arg;
    uint32_t value = 0;
    if (buffer->playing())
        value = dsound::dsbstatus_playing | (buffer->looping ? dsound::dsbstatus_looping : 0);
    process.cpu->write_linear32(status, value);
    return hresult::ok;
}

uint32_t IDSB_GetCurrentPosition(windows_process_t& process, uint32_t self, uint32_t play_cursor,
                                 uint32_t write_cursor) {
    const live_handle_t<ds_buffer_t> buffer = resolve_com<ds_buffer_t>(process, self);
    if (!buffer) return hresult::invalid_arg;
    uint32_t play = 0, write = 0;
    buffer->positions(play, write);
    if (play_cursor) process.cpu->write_linear32(play_cursor, play);
    if (write_cursor) process.cpu->write_linear32(write_cursor, write);
    return hresult::ok;
}

uint32_t IDSB_SetCurrentPosition(windows_process_t& process, uint32_t self, uint32_t position) {
    const live_handle_t<ds_buffer_t> buffer = resolve_com<ds_buffer_t>(process, self);
    if (!buffer) return hresult::invalid_arg;
    buffer->move_position(position);
    return hresult::ok;
}

} // namespace windows
