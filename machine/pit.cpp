// The interval timer: counts from the host clock, the control and counter
// ports, and channel 0's tick.
#include "machine/pit.h"

#include "machine/byte_ports.h"
#include "machine/pic.h"
#include "machine/ppi.h"
#include "machine/system.h"

namespace {

using u128 = unsigned __int128;

// Control word fields.
constexpr uint8_t control_bcd = 0x01;
// Control word layout: bit 0 BCD, bits 1-3 the mode, bits 4-5 the access mode, bits 6-7 the
// channel.
constexpr unsigned control_mode_shift = 1;
constexpr unsigned control_access_shift = 4;
constexpr unsigned control_channel_shift = 6;

// Access value 0 is not a byte order but a latch command: write_control then copies the current
// count into `latch` and keeps the channel's access mode.
constexpr uint8_t access_latch = 0;
constexpr uint8_t access_low = 1;
constexpr uint8_t access_high = 2;
constexpr uint8_t access_word = 3;

// A count of 0 stands for 65,536.
uint32_t full_count(uint16_t count) {
    return count ? count : 0x10000;
}

// Adapts write_control to the port-callback shape; the port number is ignored because there is a
// single control port.
void control_write(pit_t& pit, uint32_t, uint8_t value) {
    pit.write_control(value);
}

} // namespace

pit_t::pit_t(system_t* owner)
    : component_t(owner), log(owner->get_log_type("pit")), base_time(owner->host->now()) {
    for (unsigned i = 0; i < 4; ++i)
        channels[i].channel = uint8_t(i);
}

// Host time since construction, converted to input ticks through a 128-bit product so the
// multiplication cannot overflow; if tick_frequency were 1,000,000 and input_frequency 1,193,182,
// then 1,000 host ticks would give 1,193 ticks, truncated.
uint64_t pit_t::pit_ticks() const {
    const uint64_t elapsed = owner->host->now() - base_time;
    return uint64_t(u128(elapsed) * input_frequency / owner->tick_frequency);
}

// The inverse of pit_ticks, with base_time added back, so the result is an absolute host time that
// timers.arm accepts.
uint64_t pit_t::host_ticks_of(uint64_t ticks) const {
    return uint64_t(u128(ticks) * owner->tick_frequency / input_frequency) + base_time;
}

// With port_shift 1, counter ports are indexed by port >> 1, so 44h is channel 2 as 42h is with
// shift 0; the control port lands at 46h instead of 43h.
void pit_t::install() {
    port_shift = owner->config.osenv == osenv_t::fmtowns ? 1 : 0;
    using counter_ports = chipset::byte_ports_t<pit_t, &pit_t::read_counter, &pit_t::write_counter>;
    using control_ports = chipset::byte_ports_t<pit_t, chipset::read_zero<pit_t>, control_write>;
    const i386::io_handler_t* counters = owner->claim_handler(this, counter_ports::callbacks());
    const i386::io_handler_t* control = owner->claim_handler(this, control_ports::callbacks());
    owner->map_ports(counters, 0x40, 3u << port_shift);
    owner->map_ports(control, 0x40 + (3u << port_shift));
    // Only channel 0 gets a host timer; the other channels keep no timer id, so arm_timer does
    // nothing for them.
    channels[0].timer_id = owner->timers.add("pit", [this](timers_t::id_t, uint64_t) { on_timer(); });
    const uint64_t now = pit_ticks();
    for (unsigned i = 0; i < 3; ++i) {
        channels[i].mode = 3;
        channels[i].access = access_word;
        channels[i].period_start = now;
        load_count(i, 0);
    }
}

// Example: mode 3 with count 1,000 after 300 ticks doubles elapsed to 600 and returns 400; mode 2
// with count 100, reload 50 and 130 ticks returns 50 - (30 % 50) = 20.
uint16_t pit_t::current_count(unsigned channel) {
    const channel_t& c = channels[channel & 3];
    if (!c.gate || !c.loaded) return c.held;
    uint64_t elapsed = pit_ticks() - c.period_start;
    // Mode 3 counts down by two.
    if (c.mode == 3) elapsed *= 2;
    const uint32_t n = full_count(c.period_count);
    if (elapsed <= n) return uint16_t(n - elapsed);
    // Mode 0 stays at its terminal count.
    if (c.mode == 0) return 0;
    const uint32_t r = full_count(c.reload);
    return uint16_t(r - (elapsed - n) % r);
}

// Clearing `loaded` makes the next count write take load_count's first-count path, which restarts
// the period clock and rearms the timer.
void pit_t::power_on() {
    for (unsigned i = 0; i < 3; ++i) {
        channel_t& c = channels[i];
        c.loaded = false;
        c.mode = 0;
        c.held = c.period_count = c.reload = 0;
        c.latch = 0;
        if (c.timer_id != timers_t::none) owner->timers.disarm(c.timer_id);
    }
}

// The deadline is the end of the current period, converted to host time.
void pit_t::arm_timer(channel_t& c) {
    if (c.timer_id == timers_t::none || !c.loaded) return;
    owner->timers.arm(c.timer_id, host_ticks_of(c.period_start + full_count(c.period_count)), 0);
}

void pit_t::load_count(unsigned channel, uint16_t count) {
    channel_t& c = channels[channel & 3];
    if (!c.loaded) {
        // The first count starts the counter.
        c.loaded = true;
        c.held = c.period_count = c.reload = count;
        c.period_start = pit_ticks();
        if (c.gate) arm_timer(c);
        if (c.channel == 2) owner->ppi->speaker_divisor(full_count(c.reload));
        return;
    }
    if (c.mode == 0) {
        // The new count takes effect at once.
        c.held = c.period_count = c.reload = count;
    } else {
        // The running period finishes with the old count.
        c.period_count = current_count(channel);
        c.reload = count;
    }
    c.period_start = pit_ticks();
    if (c.gate) arm_timer(c);
    if (c.channel == 2) owner->ppi->speaker_divisor(full_count(c.reload));
}

// IRQ0 is pulsed as an edge; if the previous request is still pending, the controller counts it as
// a missed edge.
void pit_t::on_timer() {
    owner->pic->set_irq_line(0, true);
    owner->pic->set_irq_line(0, false);
    channel_t& c = channels[0];
    if (c.mode == 0) {
        // One interrupt per loaded count.
        c.held = 0;
        return;
    }
    // The next period starts where this one ended, not when the callback ran.
    c.period_start += full_count(c.period_count);
    c.period_count = c.reload;
    arm_timer(c);
}

// Gate low freezes the count into `held`; gate high starts a fresh period from that held value.
void pit_t::set_gate(bool high) {
    channel_t& c = channels[2];
    if (high == (c.gate != 0)) return;
    if (high) {
        // Counting resumes from the held value.
        c.gate = 1;
        c.period_start = pit_ticks();
        c.period_count = c.held;
    } else {
        c.held = current_count(2);
        c.gate = 0;
    }
}

// Reads return bytes of `latch`, which changes only on a latch command, not of the live count.
uint8_t pit_t::read_counter(uint32_t port) {
    channel_t& c = channels[(port >> port_shift) & 3];
    switch (c.access) {
    case access_low: return uint8_t(c.latch);
    case access_high: return uint8_t(c.latch >> 8);
    case access_word: {
        // Successive reads alternate low and high bytes.
        const uint8_t low = uint8_t(c.latch);
        // Swapping the bytes makes the next read return the high byte, and a third read the low
        // byte again.
        c.latch = uint16_t((c.latch >> 8) | (c.latch << 8));
        return low;
    }
    default: return 0;
    }
}

void pit_t::write_counter(uint32_t port, uint8_t value) {
    channel_t& c = channels[(port >> port_shift) & 3];
    uint16_t count;
    switch (c.access) {
    case access_low: count = value; break;
    case access_high: count = uint16_t(value << 8); break;
    case access_word:
        // write_control sets this flag to 1, so the first byte toggles it to 0 and is saved as the
        // low byte; writing 34h then 12h gives count 1234h.
        write_lsb_next ^= 1;
        if (write_lsb_next == 0) {
            saved_lsb = value;
            return;
        }
        count = uint16_t((value << 8) | saved_lsb);
        break;
    default: return;
    }
    // Writing the running count again changes nothing, except in mode 0,
    // where every write starts a new count, and the first count after power-on.
    if (count != c.reload || c.mode == 0 || !c.loaded) load_count(c.channel, count);
}

// Modes 6 and 7 fold onto 2 and 3 because 6 & 3 = 2 and 7 & 3 = 3.
void pit_t::write_control(uint8_t value) {
    channel_t& c = channels[value >> control_channel_shift];
    const uint8_t access = (value >> control_access_shift) & 3;
    if (access == access_latch) {
        c.latch = current_count(c.channel);
    } else {
        c.period_start = pit_ticks();
        c.bcd = value & control_bcd;
        if (c.bcd) owner->fatal_error("Unhandled PIT BCD mode");
        uint8_t mode = (value >> control_mode_shift) & 7;
        // Modes 6 and 7 are 2 and 3.
        if (mode >= 6) mode &= 3;
        c.mode = mode;
        c.access = access;
    }
    // Resets the byte pairing so the next counter write is taken as the low byte.
    if (access == access_word) write_lsb_next = 1;
}
