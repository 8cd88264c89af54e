// The keyboard side of the 8042: host key events become PC scan codes that
// are offered one byte at a time at port 60h, each with an IRQ 1 pulse. The
// controller's command port 64h is a stub (reads 0, writes ignored).
//
// Delivery is paced by the timer list: once a byte is offered the next one
// follows 1/240 s after the guest acknowledged it (port 61h bit 7 rising, or
// the BIOS), or 1/240 s after its last read of port 60h (the unread byte is
// then dropped); a byte neither read nor acknowledged holds back the queue.
// With nothing queued the delivery timer polls at 60 Hz.
//
// Threads: the UI thread only hands key events over (set_key, release_all)
// through a locked inbox; the emulation thread takes them from there when it
// delivers, so the scan-code queue, the key state, the listener and the
// timers are touched on the emulation thread alone.
//
// Host codes: the set-1 scan code in bits 0-6, bit 7 set for the extended
// keys that send an E0h prefix; FFh is a pause marker that holds the bytes
// behind it for 100 ms.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "machine/component.h"
#include "machine/timers.h"

class keyboard_t : public component_t {
public:
    static constexpr uint8_t pause_marker = 0xFF;
    static constexpr uint8_t extended_prefix = 0xE0;
    static constexpr uint8_t release_bit = 0x80;

    explicit keyboard_t(system_t* owner) : component_t(owner) {}

    // --- Any thread ---

    // A key went down or up.
    void set_key(uint8_t code, bool pressed);
    // Every held key goes up (the window lost the keyboard).
    void release_all();
    // A scan code is still on its way to the game: handed over and not yet
    // taken, or offered at port 60h. The host does not pause a game then.
    bool scan_code_waiting();

    // --- Emulation thread ---

    // Port 64h and the "keyboard" and "kbdelay" timers.
    void install();
    // Takes the host's events into the scan-code queue (or the listener).
    void take_host_events();
    // The guest took the byte: port A empties and the next byte is offered
    // 1/240 s later (1/60 s when none is ready).
    void acknowledge();
    // Arms the delivery timer 1/rate s ahead; 0 disarms it.
    void schedule_delivery(uint32_t rate);
    // The delivery timer.
    void deliver();
    // The head byte when one is ready, else 0.
    uint8_t pop_byte();
    bool byte_ready() const { return byte_ready_; }
    const std::deque<uint8_t>& queue() const { return queue_; }
    bool key_held(uint8_t code) const { return key_state[code] != 0; }

    // Replaces the queue (the Windows machine): called with (code, pressed)
    // on the emulation thread.
    std::function<void(uint8_t code, bool pressed)> key_listener;

    // The BIOS key word of scan code sc in a shift state (1 shift, 2 caps
    // lock, 3 ctrl, 4 alt, anything else none); above 58h, sc x 256.
    static uint16_t key_word(uint8_t sc, uint8_t state);

    timers_t::id_t delivery_timer = timers_t::none;
    timers_t::id_t pause_timer = timers_t::none;

private:
    struct host_event_t {
        uint8_t code;
        bool pressed;
        bool release_all;
    };

    void queue_key(uint8_t code, bool pressed);
    void update_head();

    std::mutex inbox_mutex;
    std::vector<host_event_t> inbox;
    bool byte_ready_ = false;
    // byte_ready_ for other threads.
    std::atomic<bool> byte_offered{false};
    std::deque<uint8_t> queue_;
    uint8_t key_state[256] = {};
};
