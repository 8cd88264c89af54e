// The 8254 interval timer with its three counters: channel 0 drives IRQ 0
// (the system tick), channel 1 is there for programs that touch it, channel 2
// drives the PC speaker together with port 61h.
//
// Nothing ticks in emulated cycles: a counter's value is computed on demand
// from the host clock, in input ticks at 1,193,181 per second counted from the
// timer's creation, and channel 0's interrupts come from one timer-list entry
// re-armed for the end of each counting period. Each period starts where the
// last one ended, so a late callback never stretches the guest's tick rate.
//
// Emulation thread only.
#pragma once

#include <cstdint>

#include "i386/log_type.h"
#include "machine/component.h"
#include "machine/timers.h"

class pit_t : public component_t {
public:
    static constexpr uint64_t input_frequency = 1'193'181;

    struct channel_t {
        uint8_t channel = 0; // 0-3; 3 is the spare record
        uint8_t mode = 0;    // counter mode 0-5
        uint8_t bcd = 0;
        uint8_t access = 0;        // 0 latch, 1 low byte, 2 high byte, 3 low then high
        uint8_t gate = 1;          // 1 counting, 0 held (channel 2 only changes)
        bool loaded = true;        // false from power-on until the first count is written
        uint16_t latch = 0;        // what counter reads return
        uint16_t held = 0;         // the count while the gate is low; the mode 0 count
        uint16_t reload = 0;       // the count last written; 0 stands for 65,536
        uint16_t period_count = 0; // the running period's count; 0 stands for 65,536
        uint64_t period_start = 0; // in input ticks
        timers_t::id_t timer_id = timers_t::none;
    };

    explicit pit_t(system_t* owner);

    // Ports (40h-43h on the PC, 40h-46h in steps of two on the FM Towns),
    // the "pit" timer, and every channel in mode 3 with 65,536, so channel 0
    // interrupts at about 18.2 Hz until a program reprograms it.
    void install();
    // The power-on state, for a guest that is its own BIOS: no channel counts
    // (nor interrupts) until a control word and a count are written.
    void power_on();

    // Input ticks since creation, and the host tick of an input tick. Both
    // products are taken in 128 bits: at a 1 GHz host clock a 64-bit product
    // of ticks and 1,193,181 overflows after about 4.3 hours.
    uint64_t pit_ticks() const;
    uint64_t host_ticks_of(uint64_t pit_ticks) const;

    uint16_t current_count(unsigned channel);
    void load_count(unsigned channel, uint16_t count);
    // Channel 2's gate, driven by port 61h bit 0.
    void set_gate(bool high);

    uint8_t read_counter(uint32_t port);
    void write_counter(uint32_t port, uint8_t value);
    void write_control(uint8_t value);

    log_type_t* log;
    const uint64_t base_time;
    uint8_t port_shift = 0;
    uint8_t write_lsb_next = 0;
    uint8_t saved_lsb = 0;
    channel_t channels[4];

private:
    void on_timer();
    void arm_timer(channel_t& c);
};
