// The per-process state of the multimedia DLL (winmm.dll, MMSYSTEM.DLL):
// wave output devices, the system sounds and PlaySound's generator, the
// volumes, the multimedia timers and their thread, and the open MCI
// devices. The process holds one (windows_process_t::winmm_state); only the
// files that read or change this state include this header, so a change
// here rebuilds them and not every user of the process.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "qel/string.h"
#include "windows/core/handles.h"

class digital_generator_t;

namespace windows {

class mci_device_t;
class thread_t;
class waveout_t;

struct winmm_state_t {
    std::vector<live_handle_t<waveout_t>> waveout_devices;
    // Guest addresses of the system sounds.
    uint32_t ding_sound = 0;
    uint32_t chord_sound = 0;
    uint32_t next_mci_device = 1000;
    uint32_t aux_volume = 0xFFFFFFFF;
    std::array<uint16_t, 2> playback_volume{256, 256};
    // The machine timer of the multimedia timers (255: none).
    uint8_t timer_id = 255;
    live_handle_t<thread_t> timer_thread;
    // A multimedia timer: its id, flags (10h/20h: the callback is an event
    // handle), callback and user data, whether it repeats, the expiries its
    // machine timer counted that the timer thread has not handled yet, and
    // that machine timer (255: none).
    struct multimedia_timer_t {
        uint32_t id = 0;
        uint32_t flags = 0;
        uint32_t callback = 0;
        uint32_t user_data = 0;
        uint8_t periodic = 0;
        uint32_t pending = 0;
        uint8_t system_timer = 255;
    };
    std::vector<multimedia_timer_t> multimedia_timers;
    // The open MCI devices by id, and the ids by name: every device's alias,
    // element and name (or type name), keys folded to lower case by ASCII
    // rules so that lookups ignore letter case.
    std::map<uint16_t, std::shared_ptr<mci_device_t>> mci_devices;
    std::map<qel::wstring_t, uint16_t> mci_names;
    // PlaySound's generator, made by the first sound.
    std::shared_ptr<digital_generator_t> sound_generator;
};

} // namespace windows
