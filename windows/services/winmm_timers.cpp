// The time, joystick and auxiliary-device functions of winmm.dll.
//
// A multimedia timer is an entry of the machine's timer list named "mmtimer";
// its expiry only counts the timer as due and wakes the process's internal
// timer thread, which calls the guest's procedure (or signals its event) on
// a guest thread. The host joystick is joystick 0; the one auxiliary device
// is the CD-audio output, whose volume is the process's CD playback volume.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "host/os_interface.h"
#include "i386/i386.h"
#include "machine/system.h"
#include "machine/timers.h"
#include "windows/core/dispatcher.h"
#include "windows/core/internal_module.h"
#include "windows/core/machine.h"
#include "windows/core/process.h"
#include "windows/core/thread.h"
#include "windows/core/win_constants/multimedia.h"
#include "windows/core/win_constants/structures.h"
#include "windows/services/winmm_api.h"
#include "windows/services/winmm_state.h"

namespace windows {

namespace {

// timeGetDevCaps' bounds, which timeSetEvent also enforces on its delay.
constexpr uint32_t period_min = 1;
constexpr uint32_t period_max = 100000;

// A guest thread at the highest priority that polls the clock is waiting
// for it: charge it time and end its slice so the machine's timers run.
constexpr uint64_t busy_wait_cost = 1000;
constexpr int32_t highest_priority = 15;

constexpr uint32_t axis_absent = 0x8000;

// dwPOV for the first hat's direction bits (0 up, 1 right, 2 down, 3 left),
// in hundredths of a degree; impossible combinations read as centred.
constexpr std::array<uint32_t, 16> pov_table = {65535, 0,     9000,  4500,  18000, 65535, 13500, 65535,
                                                27000, 31500, 65535, 65535, 22500, 65535, 65535, 65535};

void write_block(i386::i386_t& cpu, uint32_t address, const uint8_t* bytes, uint32_t size) {
    for (uint32_t i = 0; i < size; ++i)
        cpu.write_linear8(address + i, bytes[i]);
}

void put16(uint8_t* block, uint32_t offset, uint16_t value) {
    block[offset] = uint8_t(value);
    block[offset + 1] = uint8_t(value >> 8);
}

void put32(uint8_t* block, uint32_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        block[offset + i] = uint8_t(value >> (8 * i));
}

void put_text(uint8_t* block, uint32_t offset, std::string_view text) {
    std::memcpy(block + offset, text.data(), text.size());
}

// An axis value of -1.0 to just under 1.0 as a position 0-65535 (32768
// centred), in single precision as the joystick driver computes it.
uint32_t axis_position(float value) {
    const float position = std::floor(value * 32767.5f + 32768.0f);
    if (!(position >= 0.0f)) return 0;
    if (position > 65535.0f) return 65535;
    return uint32_t(position);
}

struct joystick_reading_t {
    host_joystick_state_t state;
    uint32_t axes = 0;
    uint32_t hats = 0;

    uint32_t axis(uint32_t index) const {
        return index < axes ? axis_position(state.axes[index]) : axis_absent;
    }
};

joystick_reading_t read_joystick(windows_process_t& process) {
    joystick_reading_t reading;
    if (process.machine) {
        reading.axes = std::min<uint32_t>(process.machine->joystick_axes, 8);
        reading.hats = process.machine->joystick_hats;
    }
    if (process.system && process.system->host) process.system->host->get_joystick(reading.state);
    return reading;
}

// The machine timer's callback: one more expiry for the timer thread, which
// is woken to handle it. The record is found by id, as the list may have
// grown or shrunk since the timer was set.
void mm_timer_wake_task(windows_process_t& process, uint32_t id) {
    if (!process.machine || process.machine->destroying) return;
    for (winmm_state_t::multimedia_timer_t& timer : process.winmm_state->multimedia_timers) {
        if (timer.id != id) continue;
        ++timer.pending;
        if (thread_t* thread = process.winmm_state->timer_thread.get()) {
            thread->wake();
            process.machine->set_current_thread(thread->handle);
        }
        return;
    }
}

} // namespace

// --- Implementations --------------------------------------------------------------------------

uint32_t winmm_time(windows_process_t& process) {
    if (thread_t* thread = process.current_thread.get();
        thread && thread->priority == highest_priority && process.cpu) {
        process.cpu->instruction_count += busy_wait_cost;
        process.cpu->keep_running = 0;
    }
    return process.machine ? uint32_t(process.machine->milliseconds()) : 0;
}

uint32_t timeSetEvent(windows_process_t& process, uint32_t uDelay, uint32_t, uint32_t lpTimeProc,
                      uint32_t dwUser, uint32_t fuEvent) {
    // A delay of 0 would make a periodic timer due once and hold its
    // machine timer for ever; beyond the documented bounds there is none.
    if (uDelay < period_min || uDelay > period_max || !process.system) return 0;
    windows_process_t* owner = &process;
    timers_t::id_t entry = timers_t::none;
    uint32_t id = 0;
    try {
        // The thread's own "mmtimer" entry may be the one that finds the
        // list full; its creation takes an id before the timer's.
        start_timer_thread(process);
        id = process.last_identifier + 4;
        entry = process.system->timers.add(
            "mmtimer", [owner, id](timers_t::id_t, uint64_t) { mm_timer_wake_task(*owner, id); });
    } catch (const qel::string_exception_t&) {
        // All of the machine's timers are taken: the guest learns it from
        // the 0 id, and the machine goes on.
        return 0;
    }
    process.last_identifier = id;
    winmm_state_t::multimedia_timer_t timer;
    timer.id = id;
    timer.flags = fuEvent;
    timer.callback = lpTimeProc;
    timer.user_data = dwUser;
    timer.periodic = uint8_t(fuEvent & time_periodic);
    timer.system_timer = entry;
    process.winmm_state->multimedia_timers.push_back(timer);
    // With at most 100,000 ms and a 1 GHz clock the product stays far below 2^64.
    const uint64_t delay = uint64_t(uDelay) * process.system->tick_frequency / 1000;
    process.system->timers.arm(entry, process.system->host->now() + delay, timer.periodic ? delay : 0);
    return id;
}

uint32_t timeKillEvent(windows_process_t& process, uint32_t uTimerID) {
    for (auto it = process.winmm_state->multimedia_timers.begin();
         it != process.winmm_state->multimedia_timers.end(); ++it) {
        if (it->id != uTimerID) continue;
        if (it->system_timer != timers_t::none && process.system)
            process.system->timers.remove(it->system_timer);
        process.winmm_state->multimedia_timers.erase(it);
        return mmsyserr_noerror;
    }
    return mmsyserr_invalparam;
}

uint32_t timeGetDevCaps(windows_process_t& process, uint32_t ptc, uint32_t) {
    process.cpu->write_linear32(ptc, period_min);
    process.cpu->write_linear32(ptc + 4, period_max);
    return mmsyserr_noerror;
}

uint32_t joyGetDevCapsA(windows_process_t& process, uint32_t uJoyID, uint32_t pjc, uint32_t cbjc) {
    if (uJoyID != 0) return mmsyserr_invalparam;
    const uint32_t buttons = process.machine ? process.machine->joystick_buttons : 0;
    const uint32_t hats = process.machine ? process.machine->joystick_hats : 0;
    const uint32_t axes = process.machine ? process.machine->joystick_axes : 0;
    std::array<uint8_t, joycapsa_size> caps{};
    put16(caps.data(), 0, 0x1234);
    put16(caps.data(), 2, 0x1234);
    put_text(caps.data(), 4, "Joystick");
    // X, Y and Z ranges.
    for (uint32_t i = 0; i < 3; ++i)
        put32(caps.data(), 40 + 8 * i, 0xFFFF);
    put32(caps.data(), 60, buttons);
    put32(caps.data(), 64, 10);
    put32(caps.data(), 68, 1000);
    // R, U and V ranges.
    for (uint32_t i = 0; i < 3; ++i)
        put32(caps.data(), 76 + 8 * i, 0xFFFF);
    uint32_t flags = 0;
    if (hats) flags |= 0x70; // has POV, four directions, continuous
    if (axes >= 3) flags |= 1;
    if (axes >= 4) flags |= 2;
    if (axes >= 5) flags |= 4;
    if (axes >= 6) flags |= 8;
    put32(caps.data(), 96, flags);
    put32(caps.data(), 100, axes);
    put32(caps.data(), 104, axes);
    put32(caps.data(), 108, buttons);
    put_text(caps.data(), 112, "Joystick");
    put_text(caps.data(), 144, "joystick");
    write_block(*process.cpu, pjc, caps.data(), std::min(cbjc, joycapsa_size));
    return mmsyserr_noerror;
}

uint32_t joyGetPos(windows_process_t& process, uint32_t uJoyID, uint32_t pji) {
    if (uJoyID != 0) return mmsyserr_invalparam;
    const joystick_reading_t reading = read_joystick(process);
    process.cpu->write_linear32(pji, reading.axis(0));
    process.cpu->write_linear32(pji + 4, reading.axis(1));
    process.cpu->write_linear32(pji + 8, reading.axis(2));
    process.cpu->write_linear32(pji + 12, reading.state.buttons);
    return mmsyserr_noerror;
}

uint32_t joyGetPosEx(windows_process_t& process, uint32_t uJoyID, uint32_t pji) {
    if (uJoyID != 0) return mmsyserr_invalparam;
    const joystick_reading_t reading = read_joystick(process);
    const uint32_t size = process.cpu->read_linear32(pji);
    const uint32_t flags = process.cpu->read_linear32(pji + 4);
    std::array<uint8_t, joyinfoex_size> info{};
    put32(info.data(), 0, size);
    put32(info.data(), 4, flags);
    // JOY_RETURNX to JOY_RETURNV: dwXpos to dwVpos.
    for (uint32_t axis = 0; axis < 6; ++axis)
        if (flags & (1u << axis)) put32(info.data(), 8 + 4 * axis, reading.axis(axis));
    if (flags & joy_returnbuttons) put32(info.data(), 32, reading.state.buttons);
    if (flags & joy_returnpov)
        put32(info.data(), 40, reading.hats ? pov_table[reading.state.hats[0] & 15] : joy_povcentered);
    write_block(*process.cpu, pji, info.data(), std::min(size, joyinfoex_size));
    return mmsyserr_noerror;
}

uint32_t auxSetVolume(windows_process_t& process, uint32_t, uint32_t dwVolume) {
    process.winmm_state->aux_volume = dwVolume;
    process.winmm_state->playback_volume[0] = uint16_t((dwVolume & 0xFFFF) * 256 / 65535);
    process.winmm_state->playback_volume[1] = uint16_t((dwVolume >> 16) * 256 / 65535);
    apply_cd_audio_volume(process);
    return mmsyserr_noerror;
}

// --- Handlers ---------------------------------------------------------------------------------

// Traced with the time it answers.
uint32_t timeGetTime(windows_process_t& process) {
    const uint32_t time = winmm_time(process);
    trace_api_call(process, process.log, time, 0);
    return time;
}

uint32_t timeBeginPeriod(windows_process_t& process, uint32_t period) {
    return period < 1 || period > 10 ? timerr_nocando : mmsyserr_noerror;
}

uint32_t timeEndPeriod(windows_process_t& process, uint32_t) {
    return mmsyserr_noerror;
}

uint32_t joyGetNumDevs(windows_process_t& process) {
    return process.machine && process.machine->joystick_axes > 0 ? 1 : 0;
}

uint32_t auxGetDevCapsA(windows_process_t& process, uint32_t id, uint32_t pac, uint32_t cbac) {
    if (id != 0) return mmsyserr_invalparam;
    std::array<uint8_t, auxcapsa_size> caps{};
    put16(caps.data(), 0, 0x2345);
    put16(caps.data(), 2, 0x2345);
    put32(caps.data(), 4, 0x10);
    put_text(caps.data(), 8, "CD Audio");
    put16(caps.data(), 40, 1); // AUXCAPS_CDAUDIO
    put32(caps.data(), 44, 3); // volume, left and right
    write_block(*process.cpu, pac, caps.data(), std::min(cbac, auxcapsa_size));
    return mmsyserr_noerror;
}

uint32_t auxGetVolume(windows_process_t& process, uint32_t, uint32_t volume) {
    process.cpu->write_linear32(volume, process.winmm_state->aux_volume);
    return mmsyserr_noerror;
}

} // namespace windows
