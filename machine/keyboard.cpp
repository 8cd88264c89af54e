// The keyboard controller: the host's hand-over inbox, the scan-code queue
// with its pause markers, and paced delivery through port 60h and IRQ 1.
#include "machine/keyboard.h"

#include "machine/byte_ports.h"
#include "machine/pic.h"
#include "machine/ppi.h"
#include "machine/system.h"

namespace {

// Delivery rates, in timer periods per second.
constexpr uint32_t rate_next_byte = 240;
constexpr uint32_t rate_poll = 60;
// A pause marker holds the queue for a tenth of a second.
constexpr uint64_t pause_divisor = 10;

} // namespace

// Runs on any thread and only appends to the locked inbox. Nothing reaches the scan-code queue
// until take_host_events runs on the emulation thread, and events keep the order in which they
// were handed over.
void keyboard_t::set_key(uint8_t code, bool pressed) {
    std::lock_guard lock(inbox_mutex);
    inbox.push_back({code, pressed, false});
}

void keyboard_t::release_all() {
    std::lock_guard lock(inbox_mutex);
    // Posts a marker event that carries no key. take_host_events expands it into one release for
    // each key held at the moment the marker is processed, not at the moment it was posted.
    inbox.push_back({0, false, true});
}

bool keyboard_t::scan_code_waiting() {
    std::lock_guard lock(inbox_mutex);
    // Reads the atomic copy, because byte_ready_ is written only by the emulation thread and may
    // not be read from here.
    return !inbox.empty() || byte_offered.load(std::memory_order_acquire);
}

void keyboard_t::install() {
    using command_ports =
        chipset::byte_ports_t<keyboard_t, chipset::read_zero<keyboard_t>, chipset::write_ignored<keyboard_t>>;
    owner->map_ports(owner->claim_handler(this, command_ports::callbacks()), 0x64);
    delivery_timer = owner->timers.add("keyboard", [this](timers_t::id_t, uint64_t) { deliver(); });
    pause_timer = owner->timers.add("kbdelay", [this](timers_t::id_t, uint64_t) {
        // The marker is popped only if it still heads the queue. update_head then either offers
        // the byte behind it or, when another marker follows, re-arms this timer for another tenth
        // of a second.
        if (!queue_.empty() && queue_.front() == pause_marker) queue_.pop_front();
        update_head();
    });
}

void keyboard_t::take_host_events() {
    std::vector<host_event_t> events;
    {
        std::lock_guard lock(inbox_mutex);
        // The swap keeps the lock held only for the exchange, so queue_key and the listener run
        // without the mutex.
        events.swap(inbox);
    }
    for (const host_event_t& e : events) {
        if (!e.release_all) {
            queue_key(e.code, e.pressed);
            continue;
        }
        // A release for each set entry. queue_key clears that entry, so a second release-all in
        // the same batch adds nothing.
        for (unsigned code = 0; code < 256; ++code)
            if (key_state[code]) queue_key(uint8_t(code), false);
    }
}

void keyboard_t::queue_key(uint8_t code, bool pressed) {
    if (key_listener) {
        key_listener(code, pressed);
        // With a listener the queue is bypassed, but key_state is still kept so that release_all
        // can release the held keys through the listener.
        key_state[code] = pressed;
        return;
    }
    // Only a change from empty to non-empty moves the head; appending behind an existing head
    // leaves the offered byte as it is.
    const bool was_empty = queue_.empty();
    const uint8_t release = pressed ? 0 : release_bit;
    // The marker ignores pressed and does not touch key_state.
    if (code == pause_marker) {
        queue_.push_back(pause_marker);
    } else if (code & 0x80) {
        queue_.push_back(extended_prefix);
        queue_.push_back(uint8_t((code & 0x7F) | release));
        key_state[code] = pressed;
    } else {
        queue_.push_back(uint8_t(code | release));
        key_state[code] = pressed;
    }
    if (was_empty) update_head();
}

void keyboard_t::update_head() {
    if (queue_.empty()) {
        // byte_ready_ is true only while a real byte heads the queue. While a marker heads it,
        // deliver keeps polling until the pause timer pops the marker.
        byte_ready_ = false;
    } else if (queue_.front() == pause_marker) {
        byte_ready_ = false;
        if (pause_timer != timers_t::none)
            owner->timers.arm(pause_timer, owner->host->now() + owner->tick_frequency / pause_divisor, 0);
    } else {
        byte_ready_ = true;
    }
    byte_offered.store(byte_ready_, std::memory_order_release);
}

uint8_t keyboard_t::pop_byte() {
    // Without this guard a marker at the head would be handed to the guest as a byte.
    if (!byte_ready_) return 0;
    const uint8_t byte = queue_.front();
    queue_.pop_front();
    update_head();
    return byte;
}

void keyboard_t::schedule_delivery(uint32_t rate) {
    if (delivery_timer == timers_t::none) return;
    if (rate == 0)
        owner->timers.disarm(delivery_timer);
    else
        owner->timers.arm(delivery_timer, owner->host->now() + owner->tick_frequency / rate, 0);
}

void keyboard_t::acknowledge() {
    take_host_events();
    owner->ppi->port_a = 0xFF;
    // FFh in port A marks the slot as empty for deliver's acknowledged-or-not test.
    schedule_delivery(byte_ready_ ? rate_next_byte : rate_poll);
}

void keyboard_t::deliver() {
    take_host_events();
    ppi_t& ppi = *owner->ppi;
    // Port A still holds a byte, which means the guest read it (or never read it) but never
    // acknowledged it.
    if (ppi.port_a != 0xFF) {
        // Read but never acknowledged: the byte is dropped and the next one
        // follows.
        ppi.port_a = 0xFF;
        schedule_delivery(rate_next_byte);
        return;
    }
    if (!byte_ready_) {
        schedule_delivery(rate_poll);
        return;
    }
    ppi.port_a = pop_byte();
    // Raising and then lowering the line gives a single edge on IRQ 1 for each byte.
    owner->pic->set_irq_line(1, true);
    owner->pic->set_irq_line(1, false);
    // The guest's read or acknowledge re-arms the timer.
    schedule_delivery(0);
}
