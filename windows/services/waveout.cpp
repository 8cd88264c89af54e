// The wave-output device and the waveOut functions of winmm.dll.
//
// Completion is host-tick arithmetic: buffers are timed back to back from
// the moment the first buffer of an idle device is written, at the open
// format's bytes per second, and the "audio" timer completes the front
// buffer at the first tick at or after its end. The generator is fed the
// same bytes at once and plays them as the mixer asks; the two clocks are
// never compared.
#include "windows/services/waveout.h"
#include "windows/kernel/kernel_api.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "audio/digital.h"
#include "audio/mixer.h"
#include "host/os_interface.h"
#include "i386/i386.h"
#include "machine/system.h"
#include "windows/core/dispatcher.h"
#include "windows/core/guest_calls.h"
#include "windows/core/guest_strings.h"
#include "windows/core/internal_module.h"
#include "windows/core/machine.h"
#include "windows/core/objects.h"
#include "windows/core/process.h"
#include "windows/core/thread.h"
#include "windows/core/win_constants/multimedia.h"
#include "windows/core/win_constants/structures.h"
#include "windows/services/winmm_api.h"
#include "windows/services/winmm_state.h"
#include "windows/user/user_api.h"

namespace windows {

namespace {

constexpr uint32_t max_rate = 192000;

// A guest pointer with bit 31 set is a 16:16 far pointer of a Win16 program.
uint32_t linear_of(windows_process_t& process, uint32_t pointer) {
    return pointer & 0x80000000 ? far_to_linear(process, pointer) : pointer;
}

// Whether [address, address + length) lies in one allocation of the
// process's guest memory.
bool mapped(const windows_process_t& process, uint32_t address, uint32_t length) {
    if (length == 0) return true;
    if (uint64_t(address) + length > 0x100000000ull) return false;
    return process.address_space.find_region(address, length).end != 0;
}

void wake_timer_thread(windows_process_t& process) {
    thread_t* thread = process.winmm_state->timer_thread.get();
    if (!thread || !process.machine || process.machine->destroying) return;
    thread->wake();
    process.machine->set_current_thread(thread->handle);
}

uint64_t host_now(const windows_process_t& process) {
    return process.system && process.system->host ? process.system->host->now() : 0;
}

} // namespace

// --- The device -------------------------------------------------------------------------------

waveout_t::waveout_t(handle_table_t* table, windows_process_t* process, uint32_t rate, uint8_t channels,
                     uint8_t bits, uint32_t callback_kind, uint32_t callback, uint32_t instance)
    : handle_base_t(table, type_id, category_id), process(process), rate(rate), channels(channels),
      bits(bits), callback(callback), callback_kind(callback_kind), instance(instance) {
    if (process && process->system && process->system->mixer) {
        generator = std::make_unique<digital_generator_t>(*process->system->mixer);
        // Both channels at half gain, and playing as soon as data arrives.
        generator->post_event(digital_channel_gain_event(0x8000, 0x8000));
        generator->post_event(digital_event_resume_trim);
    }
}

waveout_t::~waveout_t() = default;

void waveout_t::describe(qel::string_t& out, uint32_t value) const {
    out.appendf("%Xh[WaveOut]", value);
}

void waveout_t::on_close() {
    if (!process) return;
    std::vector<live_handle_t<waveout_t>>& list = process->winmm_state->waveout_devices;
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->base() != this) continue;
        // Moved out first: dropping the reference may not run while the
        // entry is still in the list.
        live_handle_t<waveout_t> entry = std::move(*it);
        list.erase(it);
        return;
    }
}

uint64_t waveout_t::bytes_per_second() const {
    return (uint64_t(bits) * channels * rate) >> 3;
}

void waveout_t::submit_buffer(uint32_t header, uint32_t data, uint32_t length) {
    i386::i386_t& cpu = *process->cpu;
    const uint32_t linear = linear_of(*process, header);
    cpu.write_linear32(linear + waveout::header_flags,
                       cpu.read_linear32(linear + waveout::header_flags) & ~whdr_done);
    const bool idle = header_queue.empty();
    header_queue.push_back({header, length});
    queued_bytes += length;
    if (generator && length) {
        uint8_t format = channels == 2 ? digital_format_stereo : 0;
        if (bits == 16) format |= digital_format_16bit | digital_format_signed;
        generator->post_event_guest_data(digital_block_event(format, rate), cpu, data, length, ~uint64_t(0));
    }
    if (!idle) return;
    // An idle device starts timing now. A paused one keeps the whole buffer
    // for its restart, as the generator keeps its audio.
    const uint64_t now = host_now(*process);
    done_time = now;
    schedule_next_done();
    if (pause_left) pause_left = std::max<uint64_t>(done_time - now, 1);
}

bool waveout_t::is_queued(uint32_t linear) const {
    return std::any_of(header_queue.begin(), header_queue.end(), [&](const waveout::queued_header_t& queued) {
        return linear_of(*process, queued.header) == linear;
    });
}

void waveout_t::schedule_next_done() {
    if (header_queue.empty()) {
        done_time = 0;
        return;
    }
    const uint32_t front = linear_of(*process, header_queue.front().header);
    const uint32_t length = process->cpu->read_linear32(front + waveout::header_length);
    bytes_started += length;
    const uint64_t frequency = process->system ? process->system->tick_frequency : 0;
    // 128 bits: a length of up to 4 GB times the tick frequency.
    done_time += uint64_t((unsigned __int128)length * frequency / bytes_per_second());
}

void waveout_t::update(uint64_t now) {
    if (pause_left) return;
    // Every buffer whose end has come completes: a stream of buffers
    // shorter than the tick must not fall behind the audio it feeds.
    bool completed = false;
    while (!header_queue.empty() && now >= done_time) {
        const uint32_t header = header_queue.front().header;
        i386::i386_t& cpu = *process->cpu;
        const uint32_t linear = linear_of(*process, header);
        cpu.write_linear32(linear + waveout::header_flags,
                           cpu.read_linear32(linear + waveout::header_flags) | whdr_done);
        if (callback_kind != callback_none) {
            done_queue.push_back(header);
            completed = true;
        }
        queued_bytes -= header_queue.front().length;
        header_queue.pop_front();
        schedule_next_done();
    }
    if (completed) wake_timer_thread(*process);
}

uint32_t waveout_t::played_bytes(uint64_t now) const {
    // The part of the front buffer still to play: frozen while paused.
    uint64_t left = 0;
    if (!header_queue.empty()) left = pause_left ? pause_left : (now < done_time ? done_time - now : 0);
    const uint64_t frequency = process->system ? process->system->tick_frequency : 0;
    if (left == 0 || frequency == 0) return bytes_started;
    const uint64_t remaining = uint64_t((unsigned __int128)bytes_per_second() * left / frequency);
    return remaining > bytes_started ? bytes_started : bytes_started - uint32_t(remaining);
}

void waveout_t::pause(uint64_t now) {
    if (pause_left) return;
    if (generator) generator->post_event(digital_event_pause);
    pause_left = !header_queue.empty() && now < done_time ? done_time - now : 1;
}

void waveout_t::restart(uint64_t now) {
    if (!pause_left) return;
    if (generator) generator->post_event(digital_event_resume);
    // With nothing queued there is nothing to time: the next write starts
    // the clock afresh.
    done_time = header_queue.empty() ? 0 : now + pause_left;
    pause_left = 0;
}

void waveout_t::reset() {
    if (generator) {
        generator->post_event(digital_event_stop);
        // A paused device stays silent until its restart.
        if (!pause_left) generator->post_event(digital_event_resume);
    }
    i386::i386_t& cpu = *process->cpu;
    for (const waveout::queued_header_t& queued : header_queue) {
        const uint32_t linear = linear_of(*process, queued.header);
        cpu.write_linear32(linear + waveout::header_flags,
                           cpu.read_linear32(linear + waveout::header_flags) | whdr_done);
        if (callback_kind != callback_none) done_queue.push_back(queued.header);
    }
    header_queue.clear();
    queued_bytes = 0;
    done_time = 0;
}

void update_waveout_devices(windows_process_t& process, uint64_t now) {
    // By index: nothing here calls the guest, but the list is the guest's.
    for (size_t i = 0; i < process.winmm_state->waveout_devices.size(); ++i)
        if (waveout_t* device = process.winmm_state->waveout_devices[i].get()) device->update(now);
}

bool deliver_waveout_done(windows_process_t& process) {
    bool delivered = false;
    // By index, each device held while its callback runs: a callback may
    // open, write to or close devices.
    for (size_t i = 0; i < process.winmm_state->waveout_devices.size() && !process.closing; ++i) {
        live_handle_t<waveout_t> device = process.winmm_state->waveout_devices[i];
        if (!device || device->done_queue.empty()) continue;
        const uint32_t header = device->done_queue.front();
        device->done_queue.pop_front();
        if (header == 0) continue;
        waveout_notify(process, std::move(device), wom_done, header);
        delivered = true;
    }
    return delivered;
}

// --- Notifications ----------------------------------------------------------------------------

void waveout_notify(windows_process_t& process, live_handle_t<waveout_t> device, uint32_t message,
                    uint32_t param1) {
    if (!device) return;
    const uint32_t hwo = device.handle;
    const uint32_t callback = device->callback;
    switch (device->callback_kind) {
    case callback_window: PostMessageA(process, callback, message, hwo, param1); break;
    case callback_thread: {
        // Programs pass a thread id, as documented; a thread handle is
        // taken as well.
        live_handle_t<thread_t> thread = find_thread_by_id(process, callback);
        const uint32_t target = thread ? thread.handle : callback;
        post_queue_message(process, target, false, 0, message, hwo, param1,
                           process.machine ? uint32_t(process.machine->milliseconds()) : 0);
        break;
    }
    case callback_function:
        if (callback & 0x80000000) {
            const uint32_t instance = device->instance;
            const uint16_t words[] = {uint16_t(hwo),
                                      uint16_t(message),
                                      uint16_t(instance >> 16),
                                      uint16_t(instance),
                                      uint16_t(param1 >> 16),
                                      uint16_t(param1),
                                      0,
                                      0};
            call_guest16(process, callback, words, 8);
        } else {
            const uint32_t args[] = {hwo, message, device->instance, param1, 0};
            call_guest32(process, callback, args, 5);
        }
        break;
    case callback_event:
        if (message == wom_done) SetEvent(process, callback);
        break;
    default: break;
    }
}

// --- Implementations --------------------------------------------------------------------------

uint32_t waveOutGetDevCapsA(windows_process_t& process, uint32_t uDeviceID, uint32_t pwoc, uint32_t cbwoc) {
    if (uDeviceID != 0 && uDeviceID != wave_mapper) return mmsyserr_baddeviceid;
    std::array<uint8_t, waveoutcapsa_size> caps{};
    const auto put16 = [&](uint32_t offset, uint16_t value) {
        caps[offset] = uint8_t(value);
        caps[offset + 1] = uint8_t(value >> 8);
    };
    const auto put32 = [&](uint32_t offset, uint32_t value) {
        put16(offset, uint16_t(value));
        put16(offset + 2, uint16_t(value >> 16));
    };
    put16(0, 0x1234);
    put16(2, 0x5678);
    put32(4, 0x0100);
    constexpr std::string_view name = "BRANOX Driver";
    std::memcpy(caps.data() + 8, name.data(), name.size());
    put32(40, 0x0FFF); // every rate, 8 and 16 bits, mono and stereo
    put16(44, 2);
    put32(48, 0x0F); // pitch, playback rate, volume, left and right volume
    // Only what the guest made room for.
    const uint32_t size = std::min(cbwoc, waveoutcapsa_size);
    if (size && !mapped(process, linear_of(process, pwoc), size)) return mmsyserr_invalparam;
    process.cpu->write_linear(linear_of(process, pwoc), caps.data(), size);
    return mmsyserr_noerror;
}

uint32_t waveOutOpen(windows_process_t& process, uint32_t phwo, uint32_t uDeviceID, uint32_t pwfx,
                     uint32_t dwCallback, uint32_t dwInstance, uint32_t fdwOpen) {
    if (uDeviceID != 0 && uDeviceID != wave_mapper) return mmsyserr_baddeviceid;
    const uint32_t format = linear_of(process, pwfx);
    // The fields read of a WAVEFORMATEX: a PCMWAVEFORMAT is enough.
    if (!mapped(process, format, pcmwaveformat_size)) return mmsyserr_invalparam;
    const uint16_t tag = process.cpu->read_linear16(format);
    const uint16_t channels = process.cpu->read_linear16(format + 2);
    const uint32_t rate = process.cpu->read_linear32(format + 4);
    const uint16_t bits = process.cpu->read_linear16(format + 14);
    // Only what the device plays: a zero bit or channel count or rate would
    // make the bytes per second 0, which the completion time divides by.
    if (tag != wave_format_pcm || (bits != 8 && bits != 16) || (channels != 1 && channels != 2) ||
        rate == 0 || rate > max_rate)
        return waverr_badformat;
    if (fdwOpen & wave_format_query) return mmsyserr_noerror;
    const uint32_t handle_address = linear_of(process, phwo);
    // A 16-bit caller's HWAVEOUT is one word: the word after it is the
    // caller's and stays as it was.
    const uint32_t handle_size = process.is_16bit ? 2 : 4;
    if (!mapped(process, handle_address, handle_size)) return mmsyserr_invalparam;

    const uint32_t kind = (fdwOpen >> 16) & 7;
    const uint32_t hwo = process.handles->allocate(std::make_unique<waveout_t>(
        process.handles, &process, rate, uint8_t(channels), uint8_t(bits), kind, dwCallback, dwInstance));
    if (!hwo) return mmsyserr_nomem;
    process.winmm_state->waveout_devices.emplace_back(process.handles, hwo);
    if (process.is_16bit)
        process.cpu->write_linear16(handle_address, uint16_t(hwo));
    else
        process.cpu->write_linear32(handle_address, hwo);
    if (kind != callback_none) {
        start_timer_thread(process);
        waveout_notify(process, live_handle_t<waveout_t>(process.handles, hwo), wom_open, 0);
    }
    return mmsyserr_noerror;
}

uint32_t waveOutClose(windows_process_t& process, uint32_t hwo) {
    live_handle_t<waveout_t> device(process.handles, hwo);
    if (!device) return mmsyserr_invalhandle;
    // Buffers still queued are dropped with the generator, unnotified.
    waveout_notify(process, device, wom_close, 0);
    if (!process.handles->close(device.handle, waveout_t::type_id)) return mmsyserr_invalhandle;
    return mmsyserr_noerror;
}

uint32_t waveOutPrepareHeader(windows_process_t& process, uint32_t hwo, uint32_t pwh, uint32_t) {
    live_handle_t<waveout_t> device(process.handles, hwo);
    if (!device) return mmsyserr_invalhandle;
    const uint32_t header = linear_of(process, pwh);
    if (!mapped(process, header, wavehdr_size)) return mmsyserr_invalparam;
    const uint32_t flags = process.cpu->read_linear32(header + waveout::header_flags);
    process.cpu->write_linear32(header + waveout::header_flags, flags | whdr_prepared);
    return mmsyserr_noerror;
}

uint32_t waveOutUnprepareHeader(windows_process_t& process, uint32_t hwo, uint32_t pwh, uint32_t) {
    live_handle_t<waveout_t> device(process.handles, hwo);
    if (!device) return mmsyserr_invalhandle;
    const uint32_t header = linear_of(process, pwh);
    if (!mapped(process, header, wavehdr_size)) return mmsyserr_invalparam;
    // A queued buffer stays the program's to keep: freeing it now would let
    // its completion write into freed memory.
    if (device->is_queued(header)) return waverr_stillplaying;
    const uint32_t flags = process.cpu->read_linear32(header + waveout::header_flags);
    process.cpu->write_linear32(header + waveout::header_flags, flags & ~(whdr_done | whdr_prepared));
    return mmsyserr_noerror;
}

uint32_t waveOutWrite(windows_process_t& process, uint32_t hwo, uint32_t pwh, uint32_t) {
    live_handle_t<waveout_t> device(process.handles, hwo);
    if (!device) return mmsyserr_invalhandle;
    const uint32_t header = linear_of(process, pwh);
    if (!mapped(process, header, wavehdr_size)) return mmsyserr_invalparam;
    const uint32_t data = linear_of(process, process.cpu->read_linear32(header + waveout::header_data));
    const uint32_t length = process.cpu->read_linear32(header + waveout::header_length);
    // The whole buffer is copied at once: it must exist, and be of a size
    // that a stream could use.
    if (length > waveout::max_buffer_bytes || !mapped(process, data, length)) return mmsyserr_invalparam;
    // A header that is still queued belongs to the driver, as on Windows:
    // writing it again would queue the same buffer twice.
    if (device->is_queued(header)) return waverr_stillplaying;
    // Every queued byte is a host copy: the process's total stays bounded.
    uint64_t queued = 0;
    for (const live_handle_t<waveout_t>& open : process.winmm_state->waveout_devices)
        if (open) queued += open->queued_bytes;
    if (queued + length > waveout::max_queued_bytes) return mmsyserr_nomem;
    device->submit_buffer(pwh, data, length);
    return mmsyserr_noerror;
}

uint32_t waveOutPause(windows_process_t& process, uint32_t hwo) {
    live_handle_t<waveout_t> device(process.handles, hwo);
    if (!device) return mmsyserr_invalhandle;
    device->pause(host_now(process));
    return mmsyserr_noerror;
}

uint32_t waveOutRestart(windows_process_t& process, uint32_t hwo) {
    live_handle_t<waveout_t> device(process.handles, hwo);
    if (!device) return mmsyserr_invalhandle;
    device->restart(host_now(process));
    return mmsyserr_noerror;
}

uint32_t waveOutReset(windows_process_t& process, uint32_t hwo) {
    live_handle_t<waveout_t> device(process.handles, hwo);
    if (!device) return mmsyserr_invalhandle;
    device->reset();
    if (device->callback_kind == callback_none) return mmsyserr_noerror;
    // Every completion, those already waiting first, reaches the program
    // before the call returns. Each entry leaves the queue before its
    // callback, which may write, reset or close.
    while (!device->done_queue.empty() && !process.closing) {
        const uint32_t header = device->done_queue.front();
        device->done_queue.pop_front();
        if (header == 0) break;
        waveout_notify(process, device, wom_done, header);
    }
    if (process.machine) process.machine->set_current_thread(1);
    return mmsyserr_noerror;
}

uint32_t waveOutGetPosition(windows_process_t& process, uint32_t hwo, uint32_t pmmt, uint32_t) {
    live_handle_t<waveout_t> device(process.handles, hwo);
    if (!device) return mmsyserr_invalhandle;
    const uint32_t time = linear_of(process, pmmt);
    const uint32_t union_offset = process.is_16bit ? 2 : 4;
    if (!mapped(process, time, union_offset + 4)) return mmsyserr_invalparam;
    uint32_t type = process.is_16bit ? process.cpu->read_linear16(time) : process.cpu->read_linear32(time);
    const uint32_t played = device->played_bytes(host_now(process));
    // Samples are counted per channel, as sample frames: a stereo frame is
    // one sample, and byte positions are taken down to a whole frame.
    const uint32_t frame_bytes = uint32_t(device->bits >> 3) * device->channels;
    if (type != time_samples && type != time_bytes) {
        // The driver answers a format it does not keep with one it keeps,
        // and says which in wType.
        if (!device->position_type_logged && process.sound_log && process.sound_log->level >= 1) {
            device->position_type_logged = true;
            qel::string_t text;
            text.appendf("waveOutGetPosition: type %u answered in bytes\n", type);
            process.sound_log->output(text.c_str());
        }
        type = time_bytes;
        if (process.is_16bit)
            process.cpu->write_linear16(time, uint16_t(type));
        else
            process.cpu->write_linear32(time, type);
    }
    const uint32_t value = type == time_samples ? played / frame_bytes : played & (0u - frame_bytes);
    process.cpu->write_linear32(time + union_offset, value);
    return mmsyserr_noerror;
}

} // namespace windows
